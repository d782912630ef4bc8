// The command-line options of the program and of stratflow-post: one table, from which the
// parser, the option lists of --help and the files' run attributes all come.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.hpp"
#include "common/parameters.hpp"
#include "common/state.hpp"

namespace strat {

// Which program reads the command line: stratflow takes every option, stratflow-post those
// of the table's rows marked for it.
enum class Tool { program, post };

// What a command line asks for: a run with its parameters, the option list, or
// nothing, with the one line that says why.
struct CommandLine {
  enum Outcome { run, help, refused };
  Outcome outcome = run;
  Parameters params;
  std::string message;                // refused: "***<option> <value>: <reason>***"
  std::vector<std::string> operands;  // the arguments after the options
  std::vector<std::string> given;     // the options given, by name without "--"
  std::vector<std::string> values;    // the value of each, as given ("" for a switch)
};

// Whether the option name (without "--") was given.
inline bool was_given(const CommandLine& c, const std::string& name) {
  for (const std::string& g : c.given)
    if (g == name) return true;
  return false;
}

struct Option;

// The values read so far from a command line: the parameters, and what the
// viscosity, the diffusivity and the cadences follow from once all are read.
struct Reading {
  Parameters p;
  float prandtl = 1.0f;
  bool has_prandtl = false, has_kappa = false;
  bool has_initial = false;
  bool help = false;
  // The rows read, each with its value as given, for the cross-checks.
  std::vector<std::pair<const Option*, std::string>> given;
};

// The bounds of --wall-time, which the run's clock (stopping.hpp) keeps to. The largest budget
// taken, in seconds (about 31 years):
constexpr double longest_wall_time = 1e9;
// and what a checkpoint is given before one has been timed: 2 s, and the state of every process
// (they share one file system) written at 50 MB/s. A budget must exceed it.
inline double untimed_checkpoint_seconds() {
  return 2.0 + static_cast<double>(state_block_count) * block_bytes() * procs / 50e6;
}

// One end of a numeric option's range: none, or a number that the value may equal (closed) or
// not (open), or instead of a number the value of another option, named by its row, which the
// value may equal (compared once every option is read; until then the value's type bounds it).
struct Bound {
  enum Kind { none, open, closed };
  Kind kind = none;
  double number = 0.0;
  const char* option = nullptr;
};
namespace bound {
constexpr Bound open(double number) { return {Bound::open, number, nullptr}; }
constexpr Bound closed(double number) { return {Bound::closed, number, nullptr}; }
constexpr Bound option(const char* name) { return {Bound::closed, 0.0, name}; }
}  // namespace bound

// The values a numeric option takes: reals (single precision, the bounds compared as the
// floats nearest them) or whole numbers (within the type that holds them too), between two
// bounds. From it come the check and the range's text, which --help and the README show and a
// refusal states alike, in the placeholders' terms: "RE > 0", "10⁻⁹ ≤ DT ≤ 1000", "1 ≤ K ≤ N".
struct Range {
  enum Number { none, real, whole };
  Number number = none;
  Bound lower = {}, upper = {};
};
constexpr Range real_range(Bound lower, Bound upper = {}) { return {Range::real, lower, upper}; }
constexpr Range whole_range(Bound lower, Bound upper = {}) { return {Range::whole, lower, upper}; }

// The values an option takes: a number's range, or words; and their text, in the placeholder's
// terms ("" for a switch), which for a range is its own text followed by `after`
// (", as SECONDS or H:MM:SS"), put together by the table.
struct Allowed {
  Range range;
  std::string text;
  Allowed(const char* words) : text(words) {}
  Allowed(std::string words) : text(std::move(words)) {}
  Allowed(Range numbers, std::string after = "") : range(numbers), text(std::move(after)) {}
};

// One option: a row of the table.
struct Option {
  const char* name;           // without "--"
  const char* value;          // its value's placeholder; nullptr: it takes none
  const char* unit;           // UDUNITS; "1": a pure number; "": not a quantity
  std::string default_text;   // the value without the option
  const char* build_default;  // the build option whose value the default is, or nullptr
  Allowed allowed;            // the values it takes
  std::string why;            // the reason for them (a refusal's), or what the switch does
  const char* help;           // what it sets
  const char* attribute;      // the run attribute that records it (files.hpp), or nullptr
  bool post;                  // stratflow-post takes it too
  const char* post_help;      // what it means to stratflow-post when not the same, or nullptr
  // Reads the value given as text into r; throws a refusal naming `shown` (the option as
  // given) when the value is not allowed. nullptr: the value is a number of the range's kind,
  // judged by it and stored in the member below.
  void (*read)(const Option& row, Reading& r, std::string_view shown, std::string_view text);
  // The recorded value: exactly one member is set for a row with an attribute. A text is
  // recorded only when it is not empty, and is none of the run_attribute_names,
  // which are numbers.
  float Parameters::*real;
  int Parameters::*count;
  std::uint32_t Parameters::*word;
  std::string Parameters::*text;
  // Or a set of fields (files::fields), recorded as the text of their names (files::field_list).
  std::uint32_t Parameters::*set;
  // What a step computes from: a resumed run must have the value its checkpoint was made with
  // (the checkpoint holds the bits of the physics it forms: checkpoint.hpp).
  bool physics = false;
  // Or a choice (choices.hpp): the name of p's value in its table, recorded as that text.
  const char* (*choice)(const Parameters& p) = nullptr;
};

// The table, in the order --help lists it.
const std::vector<Option>& options();

// The options of the physics rows, as "--re, --prandtl, --kappa, --g, --dt" (the refusals that
// name them).
std::string physics_options();

// The row of an option name (without "--"), or nullptr.
const Option* find_option(std::string_view name);

// The row's range as --help shows it and its refusals state it ("1 ≤ K ≤ N"), or "" when it has
// none; with p, a bound that is another option's value is followed by the value p holds
// ("1 ≤ K ≤ N = 200").
std::string range_text(const Option& row, const Parameters* p = nullptr);

// Reads the options (options_help lists them) from argv[1..argc-1]; every
// process reads the same line and comes to the same answer. Options end at the
// first argument that is not one, or at "--"; the rest are operands, which the
// caller judges. argv is left as it is.
//   ν = 1/Re; κ = ν/Pr (--prandtl) or as given (--kappa), else ν.
CommandLine parse_parameters(int argc, char** argv, Tool tool = Tool::program);

// The options of tool with their defaults, units and ranges, each line starting with a
// blank; the program and stratflow-post put their own usage line above.
std::string options_help(Tool tool = Tool::program);
inline std::string parameters_help() { return options_help(Tool::program); }

// The table as the rows of a Markdown table: option, default, unit, allowed, why,
// recorded as, stratflow-post (the README holds them).
std::string options_markdown();

// An option that a command line gives another value than its default: its row, and the value
// as the console states it. A number or a set of fields is the value in force, a number in the
// shortest form that reads back as the same value and the fields in the table's order; any other
// value is the text as given (the initial state with only the keys given); a switch is "on".
struct Departure {
  const Option* row;
  std::string value;
};

// The options of the command line c whose values differ from their defaults, in the table's
// order (the run's console states them after its banner).
std::vector<Departure> departures(const CommandLine& c);

// Seconds from a time budget as given (--wall-time): SECONDS (whole or decimal) or H:MM:SS.
// Returns a negative value when the text is neither; the range is the caller's to judge.
double wall_time_seconds(std::string_view text);

// The values the run's attributes record (files::put_run_attributes), in the table's order; the
// diagnostics' cadences are not among them, as the files write them in places of their own
// (files::RunShape, diagnostics_file.cpp).
std::vector<files::Recorded> recorded(const Parameters& p);

// Every attribute of the run's that holds a number (and the choices' names), in the order
// files::put_run_attributes writes them: the options' and then files::derived_attributes
// (diagnostics.nc's profiles_every is its own).
const std::vector<std::string>& run_attribute_names();

// Judges a value that a file records under the row's attribute, given as text, as the
// option would judge it: returns the refusal's text naming `shown` (e.g.
// "steps = 0: out of range: ..."), or empty after storing the value in p.
std::string read_recorded(const Option& row, const std::string& shown, const std::string& text,
                          Parameters& p);

}  // namespace strat

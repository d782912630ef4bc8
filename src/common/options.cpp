// The option table, and the command line read by it.
#include "common/options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "common/choices.hpp"
#include "common/files.hpp"
#include "common/initial_state.hpp"

namespace strat {
namespace {

// A refusal: the option as given, its value if any, and the reason.
struct Refusal {
  std::string text;
};

std::string quoted(std::string_view option, std::string_view value) {
  return std::string(option) + " " + std::string(value);
}

// The float nearest to a decimal, or a refusal naming option: the whole text
// must be a finite number ("+" allowed in front).
float to_float(std::string_view option, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  float value = 0.0f;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || end != digits.data() + digits.size() ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    throw Refusal{quoted(option, text) + ": not a number"};
  if (error == std::errc::result_out_of_range || !std::isfinite(value))
    throw Refusal{quoted(option, text) + ": not a finite single-precision number"};
  return value;
}

// A whole number, or a refusal naming option: the whole text must be one ("+" allowed in
// front). false: more digits than a long long holds, out of any option's range.
bool to_integer(std::string_view option, std::string_view text, long long& value) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || end != digits.data() + digits.size() ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    throw Refusal{quoted(option, text) + ": not a whole number"};
  return error != std::errc::result_out_of_range;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number of few enough digits to be exact in a double.
double whole(std::string_view digits) {
  double value = 0.0;
  for (char c : digits) value = value * 10.0 + (c - '0');
  return value;
}

constexpr int int_max = std::numeric_limits<int>::max();
constexpr std::uint32_t word_max = std::numeric_limits<std::uint32_t>::max();

// A bound as --help shows it: the shortest decimal that reads back as it, a power of ten in
// the form 10⁻⁹ where that is the shorter (1000 stays).
std::string bound_text(double number) {
  char text[32];
  const std::string plain(text, std::to_chars(text, text + sizeof text, number).ptr);
  const std::size_t e = plain.find('e');
  if (e == std::string::npos) return plain;
  static const char* const superscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string power = plain.substr(0, e) == "1" ? "10" : plain.substr(0, e) + "·10";
  std::size_t k = e + 1;
  if (plain[k] == '-') power += "⁻";
  if (plain[k] == '-' || plain[k] == '+') ++k;
  while (k + 1 < plain.size() && plain[k] == '0') ++k;
  for (; k < plain.size(); ++k) power += superscripts[plain[k] - '0'];
  return power;
}

// The value a row's member holds in p, as a double (exact for each kind).
double value_of(const Option& row, const Parameters& p) {
  if (row.real) return p.*row.real;
  if (row.count) return p.*row.count;
  if (row.word) return p.*row.word;
  return 0.0;
}

const Option* row_named(const std::vector<Option>& table, const char* name) {
  for (const Option& o : table)
    if (std::string_view(name) == o.name) return &o;
  return nullptr;
}

// The range's text (range_text) from the rows of table.
std::string range_text(const Option& row, const std::vector<Option>& table, const Parameters* p) {
  const Range& range = row.allowed.range;
  const auto end = [&](const Bound& b) {
    if (!b.option) return bound_text(b.number);
    const Option* other = row_named(table, b.option);
    std::string text = other ? other->value : b.option;
    if (p && other) text += " = " + bound_text(value_of(*other, *p));
    return text;
  };
  const std::string x = row.value ? row.value : row.name;
  const bool lower = range.lower.kind != Bound::none, upper = range.upper.kind != Bound::none;
  const auto below = [](const Bound& b) { return b.kind == Bound::open ? " < " : " ≤ "; };
  if (lower && upper)
    return end(range.lower) + below(range.lower) + x + below(range.upper) + end(range.upper);
  if (lower) return x + (range.lower.kind == Bound::open ? " > " : " ≥ ") + end(range.lower);
  if (upper) return x + below(range.upper) + end(range.upper);
  return "";
}

// Whether value is within the range's bounds of numbers, compared in T (a real's float); a bound
// of another option's value is finish()'s to judge.
template <class T>
bool within(const Range& range, T value) {
  const Bound &lo = range.lower, &hi = range.upper;
  const T low = static_cast<T>(lo.number), high = static_cast<T>(hi.number);
  if (lo.kind != Bound::none && !lo.option &&
      !(lo.kind == Bound::open ? value > low : value >= low))
    return false;
  if (hi.kind != Bound::none && !hi.option &&
      !(hi.kind == Bound::open ? value < high : value <= high))
    return false;
  return true;
}

// The refusal of a value out of the row's range, with the row's reason:
// "--re 0: out of range: RE > 0 (the viscosity is ν = 1/RE)"; with p, stating the value of
// another option that bounds it.
Refusal out_of_range(const Option& row, std::string_view option, std::string_view text,
                     const Parameters* p = nullptr) {
  return Refusal{quoted(option, text) + ": out of range: " + range_text(row, p) +
                 (row.why.empty() ? "" : " (" + row.why + ")")};
}

// A real of the row's range.
float ranged_real(const Option& row, std::string_view option, std::string_view text) {
  const float value = to_float(option, text);
  if (!within(row.allowed.range, value)) throw out_of_range(row, option, text);
  return value;
}

// A whole number of the row's range and of its member's type.
long long ranged_whole(const Option& row, std::string_view option, std::string_view text) {
  long long value = 0;
  const long long smallest = row.word ? 0 : std::numeric_limits<int>::min();
  const long long largest = row.word ? word_max : int_max;
  if (!to_integer(option, text, value) || value < smallest || value > largest ||
      !within(row.allowed.range, static_cast<double>(value)))
    throw out_of_range(row, option, text);
  return value;
}

// A number of the row's range into its member.
void read_number(const Option& row, Reading& r, std::string_view option, std::string_view text) {
  if (row.allowed.range.number == Range::real) {
    if (row.real) r.p.*row.real = ranged_real(row, option, text);
  } else if (row.allowed.range.number == Range::whole) {
    const long long value = ranged_whole(row, option, text);
    if (row.count) r.p.*row.count = static_cast<int>(value);
    if (row.word) r.p.*row.word = static_cast<std::uint32_t>(value);
  }
}

void read_row(const Option& row, Reading& r, std::string_view option, std::string_view text) {
  if (row.read)
    row.read(row, r, option, text);
  else
    read_number(row, r, option, text);
}

// The value of the row named name as given, or nullptr when it was not.
const std::string* given_text(const Reading& r, std::string_view name) {
  for (const auto& [row, text] : r.given)
    if (name == row->name) return &text;
  return nullptr;
}

// A value as --help and the README show it: %g of the float.
std::string shown(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// A set of fields: names of files::fields separated by commas, each at most once, the density
// among them (the run checks and carries on from its snapshot); any order.
std::uint32_t read_fields(std::string_view option, std::string_view text) {
  std::string names;
  for (const files::FieldName& f : files::fields)
    names.append(names.empty() ? "" : ", ").append(f.name);
  if (text.empty())
    throw Refusal{quoted(option, text) + ": no field named (give some of " + names +
                  ", separated by commas)"};
  std::uint32_t set = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    if (name.empty())
      throw Refusal{quoted(option, text) + ": an empty name (separate the names by single commas)"};
    int k = 0;
    while (k < files::field_count && name != files::fields[k].name) ++k;
    if (k == files::field_count)
      throw Refusal{quoted(option, text) + ": unknown field " + std::string(name) +
                    " (the fields: " + names + ")"};
    if (files::has_field(set, k))
      throw Refusal{quoted(option, text) + ": " + std::string(name) + " is named twice"};
    set |= 1u << k;
    start = end + 1;
  }
  if (!files::has_field(set, 0))
    throw Refusal{quoted(option, text) + ": the density is always written: list it too (" +
                  files::field_list(set | files::density_only) + ")"};
  return set;
}

// The value of the choice named text in table, or a refusal naming option: "not <what> (a or b)".
template <class Value, std::size_t size>
Value read_choice(const Choice<Value> (&table)[size], const char* what, std::string_view option,
                  std::string_view text) {
  if (const Choice<Value>* c = find_choice(table, text)) return c->value;
  throw Refusal{quoted(option, text) + ": not " + what + " (" + names_of(table, ", ", " or ") +
                ")"};
}

// What the grid's and the box's options mean to stratflow-post.
constexpr const char* post_grid =
    "the run's, which its files must fit; diagnostics.nc beside them gives it instead";

std::vector<Option> make_table() {
  namespace a = files::attribute;
  using P = Parameters;
  using bound::closed, bound::open;
  return {
      {"nx", "NX", "1", std::to_string(STRATFLOW_N), "STRATFLOW_N",
       whole_range(closed(64), closed(46340)),
       "a multiple of 4, as every row starts aligned for the transforms; dx = LX/NX",
       "grid points in x, over the period", nullptr, true, post_grid, nullptr, nullptr, &P::nx,
       nullptr, nullptr, nullptr},
      {"ny", "NY", "1", std::to_string(STRATFLOW_N), "STRATFLOW_N",
       whole_range(closed(8), closed(46340)),
       "the two wall rows among them, each process at least 3 rows",
       "grid points in y, between the walls", nullptr, true, post_grid, nullptr, nullptr, &P::ny,
       nullptr, nullptr, nullptr},
      {"lx", "LX", "m", shown(two_pi), nullptr, real_range(open(0)),
       "the period: dx = LX/NX, the x-wavenumbers 2π·k/LX", "length of the box in x", nullptr, true,
       post_grid, nullptr, &P::lx, nullptr, nullptr, nullptr, nullptr},
      {"ly", "LY", "m", "2π(1 − 1/NY)", nullptr, real_range(open(0)),
       "dy = LY/(NY − 1), the walls at y = dy and y = LY + dy, the same for every grid; without "
       "it dy = 2π/NY, the walls (NY − 1)·dy apart, as the standard run has them",
       "distance between the walls", nullptr, true, post_grid, nullptr, &P::ly, nullptr, nullptr,
       nullptr, nullptr},
      {"re", "RE", "1", shown(defaults::re), nullptr, real_range(open(0)),
       "the viscosity is ν = 1/RE", "Reynolds number", a::reynolds_number, true, nullptr, nullptr,
       &P::re, nullptr, nullptr, nullptr, nullptr, true},
      {"prandtl", "PR", "1", "1", nullptr, real_range(open(0)),
       "the density diffusivity is κ = ν/PR", "Prandtl number", nullptr, true, nullptr,
       [](const Option& row, Reading& r, std::string_view o, std::string_view t) {
         if (r.has_kappa)
           throw Refusal{std::string(o) +
                         ": --kappa sets the diffusivity already; give one of the two"};
         r.prandtl = ranged_real(row, o, t);
         r.has_prandtl = true;
       },
       nullptr, nullptr, nullptr, nullptr, nullptr, true},
      {"kappa", "KAPPA", "m2 s-1", "ν", nullptr, real_range(closed(0)),
       "κ itself, instead of --prandtl; 0: the density does not diffuse", "density diffusivity",
       a::diffusivity, true, nullptr,
       [](const Option& row, Reading& r, std::string_view o, std::string_view t) {
         if (r.has_prandtl)
           throw Refusal{std::string(o) +
                         ": --prandtl sets the diffusivity already; give one of the two"};
         r.p.kappa = ranged_real(row, o, t);
         r.has_kappa = true;
       },
       &P::kappa, nullptr, nullptr, nullptr, nullptr, true},
      {"g", "G", "m s-2", shown(defaults::g), nullptr, real_range(closed(0)),
       "gravity points towards the bottom wall; 0 turns the buoyancy off",
       "gravitational acceleration", a::gravity, true, nullptr, nullptr, &P::g, nullptr, nullptr,
       nullptr, nullptr, true},
      {"dt", "DT", "s", shown(defaults::dt), nullptr, real_range(closed(1e-9), closed(1000)),
       "time must advance; within these bounds every step·DT is an exact decimal fraction, "
       "which the files' time axis holds",
       "time step", a::dt, true, nullptr, nullptr, &P::dt, nullptr, nullptr, nullptr, nullptr,
       true},
      {"steps", "N", "1", std::to_string(nt), "STRATFLOW_NT",
       whole_range(closed(1), closed(int_max)), "a run takes at least one step",
       "time steps of the run", a::steps, true, nullptr, nullptr, nullptr, &P::steps, nullptr,
       nullptr, nullptr},
      {"snapshot-every", "K", "1", std::to_string(plot_freq), "STRATFLOW_PLOT_FREQ",
       whole_range(closed(1), bound::option("steps")),
       "a run writes at least one snapshot; the files hold N/K records",
       "steps between density snapshots", a::snapshot_every, true, nullptr, nullptr, nullptr,
       &P::snapshot_every, nullptr, nullptr, nullptr},
      {"fields", "LIST", "", "density", nullptr,
       "density, u, v, vorticity, pressure, by commas, each once, density among them",
       "every snapshot writes these to the per-process files; the density always, as the run "
       "checks it and carries on from its snapshot; the others are read from the state and "
       "change nothing of the run",
       "fields every snapshot writes", a::fields, true,
       "the files tell which fields the run wrote: taken with the run's other options, and "
       "changes nothing here",
       [](const Option&, Reading& r, std::string_view o, std::string_view t) {
         r.p.fields = read_fields(o, t);
       },
       nullptr, nullptr, nullptr, nullptr, &P::fields},
      {"checkpoint-every", "C", "1", std::to_string(checkpoint_freq), "STRATFLOW_CHECKPOINT_FREQ",
       whole_range(closed(0), bound::option("steps")),
       "0 writes none, and a longer cadence would write none either; a resumed run may take "
       "another one",
       "steps between checkpoints of the whole state", a::checkpoint_every, true, nullptr, nullptr,
       nullptr, &P::checkpoint_every, nullptr, nullptr, nullptr},
      {"diagnostics-every", "D", "1", std::to_string(diag_freq), "STRATFLOW_DIAG_FREQ",
       whole_range(closed(0), bound::option("steps")),
       "diagnostics.nc records the initial state and every D-th step; 0 writes no "
       "diagnostics.nc; a resumed run must take the cadence of the diagnostics.nc it carries on, "
       "whose records are one time axis",
       "steps between diagnostics records", a::diagnostics_every, true,
       "diagnostics.nc records it, and one given must agree; density.nc records the cadence of the "
       "diagnostics.nc beside the files, 0 without one",
       nullptr, nullptr, &P::diagnostics_every, nullptr, nullptr, nullptr},
      {"profiles-every", "P", "1", std::to_string(profile_freq), "STRATFLOW_PROFILE_FREQ",
       Allowed(whole_range(closed(0), bound::option("steps")), ", a multiple of D"),
       "every P-th step's diagnostics record carries them (the others hold NaN there); 0: none; "
       "a resumed run must take the cadence of the diagnostics.nc it carries on",
       "steps between the diagnostics records that carry the profiles, spectra and background "
       "energy",
       a::profiles_every, true, "diagnostics.nc records it, and one given must agree", nullptr,
       nullptr, &P::profiles_every, nullptr, nullptr, nullptr},
      {"wall-time", "T", "s", "none", nullptr,
       Allowed(real_range(open(0), closed(longest_wall_time)), ", as SECONDS or H:MM:SS"),
       "the run writes a checkpoint and stops (status 7) after the last step that leaves time "
       "for another and a checkpoint; a budget must exceed what a checkpoint is given before "
       "one has been timed; a resumed run may take another one",
       "time budget of the launch, counted from its start", nullptr, true,
       "taken with the run's other options, and changes nothing here",
       [](const Option& row, Reading& r, std::string_view o, std::string_view t) {
         // Seconds in a double, which the range's bounds are compared in; the refusal
         // states the unit, as the value may be H:MM:SS.
         const double seconds = wall_time_seconds(t);
         if (seconds < 0.0)
           throw Refusal{quoted(o, t) + ": not a time (SECONDS, or H:MM:SS as 1:30:00)"};
         if (!within(row.allowed.range, seconds))
           throw Refusal{quoted(o, t) + ": out of range: " + range_text(row) + " seconds"};
         if (seconds <= untimed_checkpoint_seconds())
           throw Refusal{quoted(o, t) + ": too short for a step and a checkpoint (a checkpoint " +
                         "is given " + shown(static_cast<float>(untimed_checkpoint_seconds())) +
                         " s before one has been timed)"};
         r.p.wall_time = seconds;
       },
       nullptr, nullptr, nullptr, nullptr, nullptr},
      {"amplitude", "A", "1", shown(defaults::amplitude), nullptr, real_range(closed(0), closed(1)),
       "the lighter wall row's density, 1 − A·r with r < 1, stays positive",
       "largest departure of a wall row's density from 1", a::amplitude, true, nullptr, nullptr,
       &P::amplitude, nullptr, nullptr, nullptr, nullptr},
      {"seed", "S", "", std::to_string(defaults::seed), nullptr,
       whole_range(closed(0), closed(word_max)),
       "rank r's generator starts from r·86345 + S, taken to 32 bits",
       "seed of the wall perturbation", a::seed, true, nullptr, nullptr, nullptr, nullptr, &P::seed,
       nullptr, nullptr},
      {"initial", "STATE", "", name_of(initial_kinds, InitialKind::walls), nullptr,
       initial_names() + ", each with its keys: NAME,KEY=VALUE,...",
       "the state the run starts from: walls, the standard start (with --amplitude and --seed, "
       "which shape only it); a density interface, a linear profile, a lock exchange, a shear "
       "flow, or u, v and density from a NetCDF file on the run's grid; a resumed run takes its "
       "checkpoint's state instead (docs/initial.md)",
       "initial state", a::initial, true,
       "recorded in density.nc as given; the file of file=PATH is not read",
       [](const Option&, Reading& r, std::string_view o, std::string_view t) {
         InitialState state;
         const std::string problem = read_initial(t, state);
         if (!problem.empty()) throw Refusal{quoted(o, t) + ": " + problem};
         r.p.initial = initial_text(state);
         r.has_initial = state.kind != InitialKind::walls;
       },
       nullptr, nullptr, nullptr, &P::initial, nullptr},
      {"scheme", "NAME", "", schemes[0].name, nullptr, names_of(schemes),
       meanings_of(schemes) + "; a resumed run must name the scheme it began with",
       "time-stepping scheme", a::scheme, true, nullptr,
       [](const Option&, Reading& r, std::string_view o, std::string_view t) {
         r.p.scheme = read_choice(schemes, "a scheme", o, t);
       },
       nullptr, nullptr, nullptr, nullptr, nullptr, false,
       [](const Parameters& p) { return name_of(schemes, p.scheme); }},
      {"density-walls", "NAME", "", density_walls[0].name, nullptr, names_of(density_walls),
       meanings_of(density_walls) + "; a resumed run must name the walls it began with",
       "density condition at the walls", a::density_walls, true, nullptr,
       [](const Option&, Reading& r, std::string_view o, std::string_view t) {
         r.p.density_walls = read_choice(density_walls, "a wall condition", o, t);
       },
       nullptr, nullptr, nullptr, nullptr, nullptr, false,
       [](const Parameters& p) { return name_of(density_walls, p.density_walls); }},
      {"resume", nullptr, "", "off", nullptr, "",
       "goes on from the newest checkpoints, which must be of a run with the same snapshot "
       "cadence, fields and physics; with another --steps, at least the steps done, the run is carried "
       "on to that length (the checkpoint cadence may differ)",
       "resume a stopped run, or carry a run on", nullptr, true,
       "the run was resumed: taken with the run's other options, and changes nothing here",
       [](const Option&, Reading& r, std::string_view, std::string_view) { r.p.resume = true; },
       nullptr, nullptr, nullptr, nullptr, nullptr},
      {"keep-checkpoint", nullptr, "", "off", nullptr, "",
       "a run that ends by itself writes a checkpoint after its last step and keeps it, so that "
       "--resume --steps can carry it on; a resumed run may take it or not",
       "keep the last checkpoint", nullptr, true,
       "taken with the run's other options, and changes nothing here",
       [](const Option&, Reading& r, std::string_view, std::string_view) {
         r.p.keep_checkpoint = true;
       },
       nullptr, nullptr, nullptr, nullptr, nullptr},
      {"help", nullptr, "", "off", nullptr, "", "", "this list", nullptr, true, nullptr,
       [](const Option&, Reading& r, std::string_view, std::string_view) { r.help = true; },
       nullptr, nullptr, nullptr, nullptr, nullptr},
  };
}

// text as lines of at most width characters (where its words allow), each after indent blanks
// but the first, which continues the line it is appended to.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out, line;
  std::size_t start = 0;
  std::size_t used = indent;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // Characters, not bytes: UTF-8 continuation bytes take no column.
    std::size_t columns = 0;
    for (unsigned char c : word) columns += (c & 0xC0) != 0x80;
    if (!line.empty() && used + 1 + columns > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
      used = indent;
    }
    if (!line.empty()) {
      line += ' ';
      ++used;
    }
    line += word;
    used += columns;
    start = end + 1;
  }
  return out + line + "\n";
}

bool taken_by(const Option& o, Tool tool) { return tool == Tool::program || o.post; }

// Whether the files write the row's attribute in a place of its own rather than among the
// options' values: the diagnostics' cadence among files::derived_attributes, the profiles' after
// the texts and in diagnostics.nc only, where the files have always had them.
bool placed_apart(const Option& o) {
  const std::string_view name = o.attribute;
  if (name == files::attribute::profiles_every) return true;
  for (const char* derived : files::derived_attributes)
    if (name == derived) return true;
  return false;
}

// The cross-checks once every option is read, and the values that follow from others.
void finish(Reading& r) {
  Parameters& p = r.p;
  // The grid, on any process count (the launch's is judged when it is known).
  if (const char* problem = domain_problem(p.nx, p.ny); *problem != '\0')
    throw Refusal{"--nx " + std::to_string(p.nx) + " --ny " + std::to_string(p.ny) + ": " +
                  problem};
  // The spacings of a box too small or too large for single precision.
  if (const Spacing s = spacing(p.nx, p.ny, p.lx, p.ly);
      !(s.dx > 0.0f) || !(s.dy > 0.0f) || !std::isfinite(s.inv_dy2) || !(s.inv_dy2 > 0.0f) ||
      !std::isfinite(s.kscale))
    throw Refusal{"--lx " + shown(p.lx) + (p.ly > 0.0f ? " --ly " + shown(p.ly) : "") +
                  ": the grid's spacings do not fit single precision"};
  // A value bounded by another option's (the cadences by the length) once both are known: one
  // given must keep to it.
  for (const auto& [row, text] : r.given) {
    const Bound &lower = row->allowed.range.lower, &upper = row->allowed.range.upper;
    const double value = value_of(*row, p);
    if ((lower.option && value < value_of(*find_option(lower.option), p)) ||
        (upper.option && value > value_of(*find_option(upper.option), p)))
      throw out_of_range(*row, std::string("--") + row->name, text, &p);
  }
  // The profiles, spectra and background energy go in diagnostics records.
  if (p.diagnostics_every > 0 && p.profiles_every % p.diagnostics_every != 0) {
    const std::string d = std::to_string(p.diagnostics_every),
                      every = std::to_string(p.profiles_every);
    if (given_text(r, "profiles-every"))
      throw Refusal{quoted("--profiles-every", every) + ": not a multiple of --diagnostics-every " +
                    d + " (the profiles, spectra and background energy go in its records)"};
    throw Refusal{quoted("--diagnostics-every", d) + ": the profiles' default cadence, " + every +
                  " steps, is not a multiple of it; give --profiles-every too (a multiple of " + d +
                  ", or 0)"};
  }
  // The build's snapshot cadence must fit the run as well (the build's checkpoint cadence may
  // exceed a short run, which then writes none).
  if (p.snapshot_every > p.steps) {
    const std::string* steps = given_text(r, "steps");
    throw Refusal{quoted("--steps", steps ? *steps : "") + ": fewer than the " +
                  std::to_string(p.snapshot_every) +
                  " steps between snapshots; give --snapshot-every too"};
  }
  // The wall rows' amplitude and seed would be silently ignored by any other start.
  const bool amplitude = given_text(r, "amplitude"), seed = given_text(r, "seed");
  if (r.has_initial && (amplitude || seed))
    throw Refusal{std::string(amplitude ? "--amplitude" : "--seed") +
                  ": shapes only the standard start (--initial walls); the state --initial " +
                  "names has keys of its own"};
  // The standard scheme moves density into the wall rows and out of them: no
  // wall row of it can hold the total.
  if (p.density_walls == DensityWalls::insulating && p.scheme != Scheme::consistent)
    throw Refusal{quoted("--density-walls", name_of(density_walls, p.density_walls)) +
                  ": needs --scheme " + name_of(schemes, Scheme::consistent) + " (the " +
                  name_of(schemes, p.scheme) +
                  " scheme's transport passes density through the wall rows)"};
  // ν = 1/Re, κ = ν/Pr or as given; the standard run's values when neither is.
  p.ni = 1.0f / p.re;
  if (!r.has_kappa) p.kappa = r.has_prandtl ? p.ni / r.prandtl : p.ni;
  // Extreme values may still overflow a coefficient of the step.
  const Coefficients c = coefficients(p);
  const float all[] = {c.dtl,
                       c.inv_dt,
                       c.gdt,
                       c.velocity.implicit,
                       c.velocity.off_diagonal,
                       c.density.implicit,
                       c.density.off_diagonal};
  for (float f : all)
    if (!std::isfinite(f))
      throw Refusal{physics_options() +
                    ": these values overflow a coefficient of the time step in single precision"};
}

}  // namespace

double wall_time_seconds(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    // SECONDS, perhaps with a fraction.
    const std::size_t point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    if (!all_digits(integer) || integer.size() > 12) return -1.0;
    if (point == std::string_view::npos) return whole(integer);
    const std::string_view fraction = text.substr(point + 1);
    if (!all_digits(fraction) || fraction.size() > 9) return -1.0;
    double scale = 1.0;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10.0;
    return whole(integer) + whole(fraction) / scale;
  }
  // H:MM:SS: minutes and seconds in two digits each, below 60.
  const std::string_view hours = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 1);
  if (!all_digits(hours) || hours.size() > 9 || rest.size() != 5 || rest[2] != ':') return -1.0;
  const std::string_view minutes = rest.substr(0, 2), seconds = rest.substr(3);
  if (!all_digits(minutes) || !all_digits(seconds) || whole(minutes) >= 60.0 ||
      whole(seconds) >= 60.0)
    return -1.0;
  return whole(hours) * 3600.0 + whole(minutes) * 60.0 + whole(seconds);
}

const std::vector<Option>& options() {
  static const std::vector<Option> table = [] {
    std::vector<Option> rows = make_table();
    for (Option& o : rows)
      if (o.allowed.range.number != Range::none)
        o.allowed.text = range_text(o, rows, nullptr) + o.allowed.text;
    return rows;
  }();
  return table;
}

std::string range_text(const Option& row, const Parameters* p) {
  return range_text(row, options(), p);
}

std::string physics_options() {
  std::string text;
  for (const Option& o : options())
    if (o.physics) text.append(text.empty() ? "--" : ", --").append(o.name);
  return text;
}

const Option* find_option(std::string_view name) {
  for (const Option& o : options())
    if (name == o.name) return &o;
  return nullptr;
}

namespace {

// The grid a command line gives, read ahead of its other options, which are judged on it (the
// states of --initial lie between its walls and within its wavenumbers): --nx and --ny as far as
// they are valid; the options' own reading judges them again in their turn.
void set_domain_ahead(int argc, char** argv) {
  int x_points = STRATFLOW_N, y_points = STRATFLOW_N;
  float period = two_pi, wall_distance = 0.0f;
  // The value of the option `name` at argv[k] (as --name VALUE or --name=VALUE), or empty.
  const auto value_of = [&](int k, std::string_view name) -> std::string_view {
    const std::string_view arg = argv[k];
    if (arg == name && k + 1 < argc) return argv[k + 1];
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
      return arg.substr(name.size() + 1);
    return {};
  };
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]) == "--") break;
    for (auto [name, to] : {std::pair{std::string_view("--nx"), &x_points},
                            std::pair{std::string_view("--ny"), &y_points}}) {
      const std::string_view value = value_of(k, name);
      int v = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (!value.empty() && error == std::errc{} && end == value.data() + value.size()) *to = v;
    }
    for (auto [name, to] : {std::pair{std::string_view("--lx"), &period},
                            std::pair{std::string_view("--ly"), &wall_distance}}) {
      std::string_view value = value_of(k, name);
      if (!value.empty() && value.front() == '+') value.remove_prefix(1);
      float v = 0.0f;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (!value.empty() && error == std::errc{} && end == value.data() + value.size() &&
          std::isfinite(v) && v > 0.0f)
        *to = v;
    }
  }
  if (*domain_problem(x_points, y_points) == '\0')
    set_domain(x_points, y_points, period, wall_distance);
}

}  // namespace

CommandLine parse_parameters(int argc, char** argv, Tool tool) {
  CommandLine cl;
  Reading r;
  std::vector<const Option*> seen;
  if (tool == Tool::program) set_domain_ahead(argc, argv);
  try {
    int k = 1;
    for (; k < argc; ++k) {
      const std::string_view arg = argv[k];
      if (arg == "--") {
        ++k;
        break;
      }
      // "-" alone, and anything not starting with "-", is the first operand.
      if (arg.size() < 2 || arg.front() != '-') break;
      const std::string name(arg.substr(0, arg.find('=')));
      const bool inline_value = arg.find('=') != std::string_view::npos;
      const Option* row = nullptr;
      if (arg == "-h") {
        row = find_option("help");
      } else if (arg.starts_with("--")) {
        const std::string_view bare = std::string_view(name).substr(2);
        const Option* found = find_option(bare);
        if (found && taken_by(*found, tool)) row = found;
        if (!row) {
          // A prefix of exactly one name is the abbreviation some programs take; this
          // one wants the whole name.
          int prefixes = 0;
          for (const Option& o : options())
            if (taken_by(o, tool) && !bare.empty() && std::string_view(o.name).starts_with(bare))
              ++prefixes;
          if (prefixes == 1)
            throw Refusal{name +
                          ": unknown option (--help lists the options; none is abbreviated)"};
        }
      }
      if (!row) throw Refusal{name + ": unknown option (--help lists the options)"};
      std::string value;
      if (!row->value) {
        if (inline_value) throw Refusal{name + ": takes no value"};
      } else if (inline_value) {
        value = std::string(arg.substr(arg.find('=') + 1));
      } else if (k + 1 < argc) {
        value = argv[++k];
      } else {
        throw Refusal{name + ": needs a value"};
      }
      for (const Option* s : seen)
        if (s == row) throw Refusal{name + ": given twice"};
      seen.push_back(row);
      read_row(*row, r, name, value);
      r.given.emplace_back(row, value);
      cl.values.push_back(value);
    }
    for (; k < argc; ++k) cl.operands.emplace_back(argv[k]);
    for (const Option* s : seen) cl.given.emplace_back(s->name);
    finish(r);
    // The program always states where it starts, in its files too; stratflow-post records
    // the state only when told it.
    if (tool == Tool::program && r.p.initial.empty()) r.p.initial = initial_text(InitialState{});
    if (r.help) cl.outcome = CommandLine::help;
  } catch (const Refusal& refusal) {
    cl.outcome = CommandLine::refused;
    cl.message = "***" + refusal.text + "***";
  }
  cl.params = r.p;
  return cl;
}

std::string options_help(Tool tool) {
  std::string text =
      " Options, each at most once, as --name VALUE or --name=VALUE; without any, the standard\n"
      " run. Units are the model's: lengths in m, time in s.\n";
  for (const Option& o : options()) {
    if (!taken_by(o, tool)) continue;
    std::string head = std::string("   --") + o.name + (o.value ? std::string(" ") + o.value : "");
    head.resize(std::max<std::size_t>(head.size() + 1, 24), ' ');
    std::string what = o.help;
    if (*o.unit && std::string_view(o.unit) != "1") what += std::string(" in ") + o.unit;
    if (o.value) {
      what += " (default " + o.default_text;
      if (o.build_default) what += std::string(", the build's ") + o.build_default;
      what += ")";
    }
    text += head + wrapped(what, 24, 100);
    const std::string why = tool == Tool::post && o.post_help ? o.post_help : o.why;
    const std::string rule = !o.allowed.text.empty() ? o.allowed.text + ": " + why : why;
    if (!rule.empty()) text += std::string(24, ' ') + wrapped(rule, 24, 100);
  }
  return text;
}

std::string options_markdown() {
  std::string text =
      "| option | default | unit | allowed | why | recorded as | stratflow-post |\n"
      "|---|---|---|---|---|---|---|\n";
  for (const Option& o : options()) {
    std::string def = o.default_text;
    if (o.build_default) def += std::string(" (`") + o.build_default + "`)";
    text += std::string("| `--") + o.name + (o.value ? std::string(" ") + o.value : "") + "` | " +
            def + " | " + o.unit + " | " + o.allowed.text + " | " + o.why + " | " +
            (o.attribute ? std::string("`") + o.attribute + "`" : "") + " | " +
            (!o.post       ? "no"
             : o.post_help ? std::string("yes: ") + o.post_help
                           : "yes") +
            " |\n";
  }
  return text;
}

std::vector<Departure> departures(const CommandLine& c) {
  const Parameters standard;
  // The value in force of a row that holds a number or a set; empty for any other.
  const auto in_force = [](const Option& o, const Parameters& p) -> std::string {
    char text[32];
    if (o.real) return std::string(text, std::to_chars(text, text + sizeof text, p.*o.real).ptr);
    if (o.count) return std::to_string(p.*o.count);
    if (o.word) return std::to_string(p.*o.word);
    if (o.set) return files::field_list(p.*o.set);
    return "";
  };
  std::vector<Departure> out;
  for (const Option& o : options()) {
    std::size_t k = 0;
    while (k < c.given.size() && c.given[k] != o.name) ++k;
    if (k == c.given.size()) continue;
    std::string value = in_force(o, c.params);
    if (!value.empty()) {
      if (value != in_force(o, standard)) out.push_back({&o, value});
    } else {
      value = o.value ? c.values[k] : "on";
      if (value != o.default_text) out.push_back({&o, value});
    }
  }
  return out;
}

std::vector<files::Recorded> recorded(const Parameters& p) {
  using R = files::Recorded;
  std::vector<R> out;
  for (const Option& o : options()) {
    if (!o.attribute || placed_apart(o)) continue;
    if (o.choice) out.push_back({o.attribute, R::name, 0.0, o.choice(p)});
    if (o.real) out.push_back({o.attribute, R::real, p.*o.real, {}});
    if (o.count) out.push_back({o.attribute, R::count, static_cast<double>(p.*o.count), {}});
    if (o.word) out.push_back({o.attribute, R::word, static_cast<double>(p.*o.word), {}});
    if (o.set) out.push_back({o.attribute, R::name, 0.0, files::field_list(p.*o.set)});
    if (o.text) out.push_back({o.attribute, R::text, 0.0, p.*o.text});
  }
  return out;
}

const std::vector<std::string>& run_attribute_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Option& o : options())
      if (o.attribute && !o.text && !placed_apart(o)) all.emplace_back(o.attribute);
    for (const char* name : files::derived_attributes) all.emplace_back(name);
    return all;
  }();
  return names;
}

std::string read_recorded(const Option& row, const std::string& shown, const std::string& text,
                          Parameters& p) {
  Reading r;
  try {
    read_row(row, r, shown, text);
  } catch (const Refusal& refusal) {
    return refusal.text;
  }
  if (row.real) p.*row.real = r.p.*row.real;
  if (row.count) p.*row.count = r.p.*row.count;
  if (row.word) p.*row.word = r.p.*row.word;
  if (row.text) p.*row.text = r.p.*row.text;
  if (row.set) p.*row.set = r.p.*row.set;
  return "";
}

}  // namespace strat

// Reading a run's options: the values they give, the coefficients formed from them, and refusals.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/choices.hpp"
#include "common/files.hpp"
#include "common/options.hpp"
#include "numerics/scheme.hpp"

using namespace strat;

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// parse_parameters of "stratflow" followed by args.
template <class Args>
CommandLine parse(const Args& args) {
  std::vector<std::string> text{"stratflow"};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : text) argv.push_back(t.data());
  const std::vector<std::string> before = text;
  CommandLine c = parse_parameters(static_cast<int>(argv.size()), argv.data());
  // The arguments are left as they were, in their order.
  for (std::size_t k = 0; k < text.size(); ++k) EXPECT_EQ(argv[k], text[k].data());
  EXPECT_EQ(text, before);
  return c;
}
CommandLine parse(std::initializer_list<const char*> args) {
  return parse<std::initializer_list<const char*>>(args);
}

TEST(Options, NoneGiveTheStandardRunBitForBit) {
  const CommandLine c = parse({});
  ASSERT_EQ(c.outcome, CommandLine::run);
  const Parameters standard;
  EXPECT_EQ(bits(c.params.re), bits(1024.0f));
  EXPECT_EQ(bits(c.params.ni), bits(defaults::ni));  // 1/Re formed at run time
  EXPECT_EQ(bits(c.params.kappa), bits(defaults::kappa));
  EXPECT_EQ(bits(c.params.g), bits(defaults::g));
  EXPECT_EQ(bits(c.params.dt), bits(defaults::dt));
  EXPECT_EQ(c.params.steps, nt);
  EXPECT_EQ(c.params.snapshot_every, plot_freq);
  EXPECT_EQ(bits(c.params.amplitude), bits(0.5f));
  EXPECT_EQ(c.params.seed, 23456u);
  EXPECT_FALSE(c.params.resume);
  EXPECT_TRUE(c.operands.empty());
  EXPECT_TRUE(c.given.empty());
  // And so the standard run's coefficients, shared diffusion systems included.
  const Coefficients got = coefficients(c.params), want = coefficients(standard);
  for (const auto& [a, b] : {std::pair{got.dtl, want.dtl},
                             {got.dts, want.dts},
                             {got.inv_dt, want.inv_dt},
                             {got.gdt, want.gdt},
                             {got.velocity.off_diagonal, want.velocity.off_diagonal}})
    EXPECT_EQ(bits(a), bits(b));
  EXPECT_TRUE(same_bits(got.velocity, got.density));
}

TEST(Options, EachValueIsTheFloatNearestItsDecimal) {
  struct Case {
    std::vector<const char*> args;
    float re, ni, kappa, g, dt;
    int steps, every;
  };
  const float nu = 1.0f / 1024.0f;
  // Laid out by hand: one case a line, wrapped only where it does not fit.
  // clang-format off
  const Case cases[] = {
      // The defaults written out change nothing.
      {{"--re", "1024", "--prandtl", "1", "--g", "9.81", "--dt", "0.002"},
       1024.0f, nu, nu, 9.81f, 0.002f, nt, plot_freq},
      {{"--re", "2048"}, 2048.0f, 1.0f / 2048.0f, 1.0f / 2048.0f, 9.81f, 0.002f, nt, plot_freq},
      {{"--re=2048", "--prandtl=7"}, 2048.0f, 1.0f / 2048.0f, (1.0f / 2048.0f) / 7.0f, 9.81f,
       0.002f, nt, plot_freq},
      {{"--prandtl", "7", "--re", "2048"}, 2048.0f, 1.0f / 2048.0f, (1.0f / 2048.0f) / 7.0f,
       9.81f, 0.002f, nt, plot_freq},
      {{"--kappa", "1e-4"}, 1024.0f, nu, 1e-4f, 9.81f, 0.002f, nt, plot_freq},
      {{"--kappa", "0"}, 1024.0f, nu, 0.0f, 9.81f, 0.002f, nt, plot_freq},
      {{"--g", "+4.905", "--dt", "0.001"}, 1024.0f, nu, nu, 4.905f, 0.001f, nt, plot_freq},
      {{"--g", "0"}, 1024.0f, nu, nu, 0.0f, 0.002f, nt, plot_freq},
      {{"--steps", "20", "--snapshot-every", "10"}, 1024.0f, nu, nu, 9.81f, 0.002f, 20, 10},
      {{"--snapshot-every", "7", "--steps", "7"}, 1024.0f, nu, nu, 9.81f, 0.002f, 7, 7},
      {{"--steps", "2147483647"}, 1024.0f, nu, nu, 9.81f, 0.002f, 2147483647, plot_freq},
      {{"--dt", "1e-9"}, 1024.0f, nu, nu, 9.81f, 1e-9f, nt, plot_freq},
      {{"--dt", "1000"}, 1024.0f, nu, nu, 9.81f, 1000.0f, nt, plot_freq},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const CommandLine got = parse(c.args);
    ASSERT_EQ(got.outcome, CommandLine::run) << got.message;
    EXPECT_EQ(bits(got.params.re), bits(c.re));
    EXPECT_EQ(bits(got.params.ni), bits(c.ni));
    EXPECT_EQ(bits(got.params.kappa), bits(c.kappa));
    EXPECT_EQ(bits(got.params.g), bits(c.g));
    EXPECT_EQ(bits(got.params.dt), bits(c.dt));
    EXPECT_EQ(got.params.steps, c.steps);
    EXPECT_EQ(got.params.snapshot_every, c.every);
  }
}

TEST(Options, CheckpointCadence) {
  // The build's by default, even beyond a short run (which then writes none); one
  // given runs from 0 (none) to the run's length.
  EXPECT_EQ(parse({}).params.checkpoint_every, checkpoint_freq);
  EXPECT_EQ(parse({"--steps", "20", "--snapshot-every", "10"}).params.checkpoint_every,
            checkpoint_freq);
  for (const auto& [args, want] :
       {std::pair{std::vector<const char*>{"--checkpoint-every", "0"}, 0},
        {{"--checkpoint-every", "500"}, 500},
        {{"--steps", "20", "--snapshot-every", "10", "--checkpoint-every=20"}, 20}}) {
    const CommandLine c = parse(args);
    ASSERT_EQ(c.outcome, CommandLine::run) << c.message;
    EXPECT_EQ(c.params.checkpoint_every, want);
  }
  const std::string checkpoint_why =
      " (0 writes none, and a longer cadence would write none either; a resumed run may take "
      "another one)***";
  const std::pair<std::vector<const char*>, std::string> refused[] = {
      {{"--checkpoint-every", "-1"},
       "***--checkpoint-every -1: out of range: 0 ≤ C ≤ N" + checkpoint_why},
      {{"--steps", "20", "--snapshot-every", "10", "--checkpoint-every", "30"},
       "***--checkpoint-every 30: out of range: 0 ≤ C ≤ N = 20" + checkpoint_why},
      {{"--checkpoint-every", "1.5"}, "***--checkpoint-every 1.5: not a whole number***"},
  };
  for (const auto& [args, message] : refused) {
    const CommandLine c = parse(args);
    EXPECT_EQ(c.outcome, CommandLine::refused);
    EXPECT_EQ(c.message, message);
  }
}

// The diagnostics' cadence and that of the records with the profiles: the build's by default,
// 0 for none, each at most the run's length, and the profiles' a multiple of the diagnostics'
// (they go in its records), whichever of the two is given.
TEST(Options, DiagnosticsCadences) {
  struct Taken {
    std::vector<const char*> args;
    int diagnostics, profiles;
  };
  const Taken taken[] = {
      {{}, diag_freq, profile_freq},
      {{"--diagnostics-every", "0"}, 0, profile_freq},  // no records: nothing to divide
      {{"--diagnostics-every", "0", "--profiles-every", "7"}, 0, 7},
      {{"--diagnostics-every", "5", "--profiles-every", "10", "--steps", "20", "--snapshot-every",
        "10"},
       5,
       10},
      {{"--diagnostics-every=7", "--profiles-every=7"}, 7, 7},
      {{"--diagnostics-every", "3", "--profiles-every", "0"}, 3, 0},
      {{"--steps", "20", "--snapshot-every", "10", "--diagnostics-every", "20", "--profiles-every",
        "20"},
       20,
       20},
  };
  for (const Taken& t : taken) {
    std::string line;
    for (const char* a : t.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const CommandLine c = parse(t.args);
    ASSERT_EQ(c.outcome, CommandLine::run) << c.message;
    EXPECT_EQ(c.params.diagnostics_every, t.diagnostics);
    EXPECT_EQ(c.params.profiles_every, t.profiles);
  }
  const std::string d_why =
      " (diagnostics.nc records the initial state and every D-th step; 0 writes no "
      "diagnostics.nc; a resumed run must take the cadence of the diagnostics.nc it carries on, "
      "whose records are one time axis)***";
  const std::string p_why =
      " (every P-th step's diagnostics record carries them (the others hold NaN there); 0: none; "
      "a resumed run must take the cadence of the diagnostics.nc it carries on)***";
  const std::string multiple =
      " (the profiles, spectra and background energy go in its records)***";
  struct Refused {
    std::vector<const char*> args;
    std::string message;
  };
  std::vector<Refused> refused = {
      {{"--diagnostics-every", "5", "--profiles-every", "12"},
       "***--profiles-every 12: not a multiple of --diagnostics-every 5" + multiple},
      {{"--profiles-every", "10", "--diagnostics-every", "20"},
       "***--profiles-every 10: not a multiple of --diagnostics-every 20" + multiple},
      {{"--diagnostics-every", "-1"}, "***--diagnostics-every -1: out of range: 0 ≤ D ≤ N" + d_why},
      {{"--steps", "20", "--snapshot-every", "10", "--diagnostics-every", "30"},
       "***--diagnostics-every 30: out of range: 0 ≤ D ≤ N = 20" + d_why},
      {{"--steps", "50", "--snapshot-every", "10", "--diagnostics-every", "10", "--profiles-every",
        "100"},
       "***--profiles-every 100: out of range: 0 ≤ P ≤ N = 50" + p_why},
      {{"--profiles-every", "-100"}, "***--profiles-every -100: out of range: 0 ≤ P ≤ N" + p_why},
      {{"--profiles-every", "1.5"}, "***--profiles-every 1.5: not a whole number***"},
      {{"--diagnostics-every", "ten"}, "***--diagnostics-every ten: not a whole number***"},
  };
  // A cadence given alone must divide the build's cadence of the profiles.
  if (profile_freq % 7 != 0)
    refused.push_back({{"--diagnostics-every", "7"},
                       "***--diagnostics-every 7: the profiles' default cadence, " +
                           std::to_string(profile_freq) +
                           " steps, is not a multiple of it; give --profiles-every too (a "
                           "multiple of 7, or 0)***"});
  for (const Refused& r : refused) {
    std::string line;
    for (const char* a : r.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const CommandLine c = parse(r.args);
    EXPECT_EQ(c.outcome, CommandLine::refused);
    EXPECT_EQ(c.message, r.message);
  }
  // The files write both in the places they have always had, not among the options' values.
  for (const files::Recorded& v : recorded(Parameters{}))
    EXPECT_TRUE(std::string_view(v.attribute) != files::attribute::diagnostics_every &&
                std::string_view(v.attribute) != files::attribute::profiles_every)
        << v.attribute;
  int named = 0;
  for (const std::string& name : run_attribute_names())
    named += name == files::attribute::diagnostics_every;
  EXPECT_EQ(named, 1);
}

TEST(Options, StratflowPostTakesTheRowsMarkedForIt) {
  const auto post = [](std::vector<std::string> args) {
    args.insert(args.begin(), "stratflow-post");
    std::vector<char*> argv;
    for (std::string& t : args) argv.push_back(t.data());
    return parse_parameters(static_cast<int>(argv.size()), argv.data(), Tool::post);
  };
  const CommandLine taken = post({"--re", "2048", "--checkpoint-every", "0", "--seed", "7", "DIR"});
  ASSERT_EQ(taken.outcome, CommandLine::run) << taken.message;
  EXPECT_EQ(taken.params.re, 2048.0f);
  EXPECT_EQ(taken.params.seed, 7u);
  EXPECT_EQ(taken.operands, std::vector<std::string>{"DIR"});
  // It takes the run's command line as it was, --resume included, which means
  // nothing to it; and its list says so.
  EXPECT_EQ(post({"--resume", "DIR"}).outcome, CommandLine::run);
  EXPECT_EQ(post({"--help"}).outcome, CommandLine::help);
  const std::string help = options_help(Tool::post);
  EXPECT_NE(help.find("the run was resumed"), std::string::npos);
  EXPECT_EQ(parameters_help().find("the run was resumed"), std::string::npos);
  EXPECT_NE(help.find("--checkpoint-every C"), std::string::npos);
  // An option it did not take would be refused like an unknown one.
  for (const Option& o : options()) {
    if (o.post) continue;
    EXPECT_EQ(post({std::string("--") + o.name}).message,
              std::string("***--") + o.name + ": unknown option (--help lists the options)***");
  }
}

// The table of schemes is looked up by the Scheme value: each row in its place, with a step
// and a maker of its work, under the name --scheme takes.
TEST(Options, EverySchemeHasItsRowInTheTableUnderItsName) {
  const Scheme all[] = {Scheme::standard, Scheme::consistent};
  ASSERT_EQ(scheme_table().size(), std::size(all));
  for (const Scheme s : all) {
    const SchemeEntry& e = scheme_entry(s);
    EXPECT_EQ(e.scheme, s);
    EXPECT_NE(e.step, nullptr);
    EXPECT_NE(e.make_work, nullptr);
    const char* name = name_of(schemes, s);
    ASSERT_NE(name, nullptr);
    const CommandLine c = parse({"--scheme", name});
    ASSERT_EQ(c.outcome, CommandLine::run) << name << ": " << c.message;
    EXPECT_EQ(c.params.scheme, s) << name;
  }
}

TEST(Options, AmplitudeSeedResumeAndOperands) {
  const CommandLine c = parse({"--amplitude", "0.25", "--seed", "4294967295", "--resume", "DIR"});
  ASSERT_EQ(c.outcome, CommandLine::run) << c.message;
  EXPECT_EQ(c.params.amplitude, 0.25f);
  EXPECT_EQ(c.params.seed, 4294967295u);
  EXPECT_TRUE(c.params.resume);
  EXPECT_EQ(c.operands, std::vector<std::string>{"DIR"});
  EXPECT_EQ(c.given, (std::vector<std::string>{"amplitude", "seed", "resume"}));
  EXPECT_TRUE(was_given(c, "seed"));
  EXPECT_FALSE(was_given(c, "dt"));
  // Options end at the first operand, or at "--".
  const CommandLine after = parse({"DIR", "--dt", "0.001"});
  EXPECT_EQ(after.outcome, CommandLine::run);
  EXPECT_EQ(after.params.dt, 0.002f);
  EXPECT_EQ(after.operands, (std::vector<std::string>{"DIR", "--dt", "0.001"}));
  const CommandLine dashes = parse({"--g", "1", "--", "--dt"});
  EXPECT_EQ(dashes.params.g, 1.0f);
  EXPECT_EQ(dashes.operands, std::vector<std::string>{"--dt"});
  EXPECT_EQ(parse({"--help"}).outcome, CommandLine::help);
  EXPECT_EQ(parse({"-h"}).outcome, CommandLine::help);
}

TEST(Options, RefusalsNameTheOptionAndTheReason) {
  struct Case {
    std::vector<const char*> args;
    std::string message;
  };
  const std::string steps_range = "1 ≤ N ≤ 2147483647 (a run takes at least one step)";
  const std::string dt_range =
      "10⁻⁹ ≤ DT ≤ 1000 (time must advance; within these bounds every step·DT is an exact decimal "
      "fraction, which the files' time axis holds)";
  const std::string snapshot_why =
      " (a run writes at least one snapshot; the files hold N/K records)***";
  const Case cases[] = {
      {{"--re", "abc"}, "***--re abc: not a number***"},
      {{"--re", ""}, "***--re : not a number***"},
      {{"--re", "12x"}, "***--re 12x: not a number***"},
      {{"--re", "nan"}, "***--re nan: not a finite single-precision number***"},
      {{"--re", "1e39"}, "***--re 1e39: not a finite single-precision number***"},
      {{"--re", "0"}, "***--re 0: out of range: RE > 0 (the viscosity is ν = 1/RE)***"},
      {{"--re", "-5"}, "***--re -5: out of range: RE > 0 (the viscosity is ν = 1/RE)***"},
      {{"--prandtl", "0"},
       "***--prandtl 0: out of range: PR > 0 (the density diffusivity is κ = ν/PR)***"},
      {{"--kappa", "-1e-3"},
       "***--kappa -1e-3: out of range: KAPPA ≥ 0 (κ itself, instead of --prandtl; 0: the "
       "density does not diffuse)***"},
      {{"--g", "-9.81"},
       "***--g -9.81: out of range: G ≥ 0 (gravity points towards the bottom wall; 0 turns the "
       "buoyancy off)***"},
      {{"--dt", "0"}, "***--dt 0: out of range: " + dt_range + "***"},
      {{"--dt", "1001"}, "***--dt 1001: out of range: " + dt_range + "***"},
      {{"--steps", "0"}, "***--steps 0: out of range: " + steps_range + "***"},
      {{"--steps", "2147483648"}, "***--steps 2147483648: out of range: " + steps_range + "***"},
      {{"--steps", "99999999999999999999"},
       "***--steps 99999999999999999999: out of range: " + steps_range + "***"},
      {{"--steps", "2.5"}, "***--steps 2.5: not a whole number***"},
      {{"--steps", "200", "--snapshot-every", "300"},
       "***--snapshot-every 300: out of range: 1 ≤ K ≤ N = 200" + snapshot_why},
      {{"--snapshot-every", "0"}, "***--snapshot-every 0: out of range: 1 ≤ K ≤ N" + snapshot_why},
      {{"--snapshot-every=3000000000"},
       "***--snapshot-every 3000000000: out of range: 1 ≤ K ≤ N" + snapshot_why},
      {{"--amplitude", "1.5"},
       "***--amplitude 1.5: out of range: 0 ≤ A ≤ 1 (the lighter wall row's density, 1 − A·r "
       "with r < 1, stays positive)***"},
      {{"--seed", "-1"},
       "***--seed -1: out of range: 0 ≤ S ≤ 4294967295 (rank r's generator starts from r·86345 "
       "+ S, taken to 32 bits)***"},
      {{"--bogus"}, "***--bogus: unknown option (--help lists the options)***"},
      {{"-x"}, "***-x: unknown option (--help lists the options)***"},
      {{"--st", "20"},
       "***--st: unknown option (--help lists the options; none is abbreviated)***"},
      {{"--s", "20"}, "***--s: unknown option (--help lists the options)***"},  // 3 names
      {{"--dt"}, "***--dt: needs a value***"},
      {{"--help=yes"}, "***--help: takes no value***"},
      {{"--resume=yes"}, "***--resume: takes no value***"},
      {{"--resume", "--resume"}, "***--resume: given twice***"},
      {{"-rx"}, "***-rx: unknown option (--help lists the options)***"},
      {{"--dt", "0.001", "--dt", "0.001"}, "***--dt: given twice***"},
      {{"--dt=0.001", "--g", "1", "--dt", "0.002"}, "***--dt: given twice***"},
      {{"--prandtl", "7", "--kappa", "1e-4"},
       "***--kappa: --prandtl sets the diffusivity already; give one of the two***"},
      {{"--kappa", "1e-4", "--prandtl", "7"},
       "***--prandtl: --kappa sets the diffusivity already; give one of the two***"},
      {{"--re", "2e-38"},
       "***--re, --prandtl, --kappa, --g, --dt: these values overflow a coefficient of the time "
       "step in single precision***"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const CommandLine got = parse(c.args);
    EXPECT_EQ(got.outcome, CommandLine::refused);
    EXPECT_EQ(got.message, c.message);
  }
  // Fewer steps than the build's cadence, without a cadence of their own.
  if (plot_freq > 1) {
    std::string steps = std::to_string(plot_freq - 1);
    std::vector<std::string> text{"stratflow", "--steps", steps};
    std::vector<char*> argv;
    for (std::string& t : text) argv.push_back(t.data());
    const CommandLine got = parse_parameters(3, argv.data());
    EXPECT_EQ(got.outcome, CommandLine::refused);
    EXPECT_EQ(got.message, "***--steps " + steps + ": fewer than the " + std::to_string(plot_freq) +
                               " steps between snapshots; give --snapshot-every too***");
  }
}

// Each range is judged as --help states it: a value just beyond a bound of numbers (the bound
// itself where it is open) is refused with that text, a value at a closed bound is not refused
// as out of range; the cadences' bound by --steps is the cross-check's.
TEST(Options, EachRangeRefusesWhatItsTextExcludes) {
  // The value's text: a real as the float nearest it, a whole number (and --wall-time's
  // seconds) in digits.
  const auto text_of = [](const Option& o, double value) {
    if (o.allowed.range.number == Range::whole || std::string_view(o.name) == "wall-time")
      return std::to_string(static_cast<long long>(value));
    char text[32];
    return std::string(text,
                       std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr);
  };
  int bounds = 0;
  for (const Option& o : options()) {
    if (o.allowed.range.number == Range::none) continue;
    EXPECT_TRUE(o.allowed.text.starts_with(range_text(o))) << o.name << ": " << o.allowed.text;
    for (const auto& [b, outward] :
         {std::pair{o.allowed.range.lower, -1.0}, {o.allowed.range.upper, 1.0}}) {
      if (b.kind == Bound::none || b.option) continue;
      ++bounds;
      const double beyond =
          b.kind == Bound::open ? b.number
          : o.allowed.range.number == Range::whole
              ? b.number + outward
              : std::nextafter(static_cast<float>(b.number), static_cast<float>(outward * 1e38));
      const std::string option = std::string("--") + o.name, value = text_of(o, beyond);
      SCOPED_TRACE(option + " " + value);
      const CommandLine out = parse(std::vector<std::string>{option, value});
      EXPECT_EQ(out.outcome, CommandLine::refused);
      EXPECT_TRUE(out.message.starts_with("***" + option + " " + value +
                                          ": out of range: " + range_text(o)))
          << out.message;
      if (b.kind == Bound::closed) {
        const CommandLine at = parse(std::vector<std::string>{option, text_of(o, b.number)});
        EXPECT_EQ(at.message.find("out of range"), std::string::npos) << at.message;
      }
    }
  }
  EXPECT_GE(bounds, 15);
}

// A row read by its range alone needs a member of the range's kind to hold the value, and a
// bound of another option's value a row that holds a number.
TEST(Options, EachRangeFitsItsRow) {
  for (const Option& o : options()) {
    SCOPED_TRACE(o.name);
    const Range& r = o.allowed.range;
    if (r.number == Range::none) {
      EXPECT_NE(o.read, nullptr);
      continue;
    }
    ASSERT_NE(o.value, nullptr);
    if (!o.read) {
      EXPECT_TRUE(r.number == Range::real ? o.real != nullptr : o.count || o.word);
    }
    if (r.number == Range::whole) {
      EXPECT_EQ(o.real, nullptr);
      const double largest = o.word ? 4294967295.0 : 2147483647.0;
      for (const Bound& b : {r.lower, r.upper})
        if (b.kind != Bound::none && !b.option) {
          EXPECT_EQ(b.number, std::floor(b.number));
          EXPECT_LE(b.number, largest);
          EXPECT_GE(b.number, o.word ? 0.0 : -2147483648.0);
        }
    }
    for (const Bound& b : {r.lower, r.upper})
      if (b.option) {
        const Option* other = find_option(b.option);
        ASSERT_NE(other, nullptr) << b.option;
        EXPECT_TRUE(other->real || other->count || other->word) << b.option;
      }
  }
}

TEST(Options, OtherPhysicsGiveTheDensityItsOwnDiffusion) {
  // κ = ν/Pr differs from ν, so its weights do; at Pr = 1 they are ν's bit for bit.
  const CommandLine seven = parse({"--re", "2048", "--prandtl", "7"});
  const Coefficients c = coefficients(seven.params);
  EXPECT_FALSE(same_bits(c.velocity, c.density));
  EXPECT_EQ(bits(c.density.implicit), bits(seven.params.kappa * seven.params.dt));
  const CommandLine one = parse({"--re", "2048", "--prandtl", "1"});
  EXPECT_TRUE(same_bits(coefficients(one.params).velocity, coefficients(one.params).density));
  // The Adams-Bashforth weights follow dt.
  const CommandLine dt = parse({"--dt", "0.001"});
  EXPECT_EQ(coefficients(dt.params).dtl, 0.0015f);
  EXPECT_EQ(coefficients(dt.params).dts, 0.0005f);
}

TEST(Options, HelpListsEveryOptionWithItsDefault) {
  const std::string help = parameters_help();
  // Every row of the table, switches included.
  for (const Option& o : options())
    EXPECT_NE(
        help.find(std::string("   --") + o.name + (o.value ? std::string(" ") + o.value : "")),
        std::string::npos)
        << o.name;
  for (const char* text : {"--re RE", "default 1024", "--prandtl PR", "--kappa KAPPA", "--g G",
                           "default 9.81", "m s-2", "--dt DT", "default 0.002", "in s", "--steps N",
                           "--snapshot-every K", "--amplitude A", "default 0.5", "--seed S",
                           "default 23456", "--resume", "--checkpoint-every C", "--help"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  EXPECT_NE(help.find("default " + std::to_string(nt)), std::string::npos);
  // Every line starts with a blank, as all the program's console lines do.
  std::size_t start = 0;
  while (start < help.size()) {
    EXPECT_EQ(help[start], ' ') << help.substr(start, 40);
    start = help.find('\n', start) + 1;
    if (start == 0) break;
  }
}

// What the console states after the banner: each option given another value than its
// default, in the table's order; numbers and fields in force, the rest as given.
TEST(Options, DeparturesAreTheOptionsGivenOtherValues) {
  const auto stated = [](std::initializer_list<const char*> args) {
    std::vector<std::string> text;
    for (const Departure& d : departures(parse(args)))
      text.push_back(std::string(d.row->name) + "=" + d.value);
    return text;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(stated({}), Texts{});
  // Defaults given, in other spellings: nothing departs.
  EXPECT_EQ(stated({"--scheme", "standard", "--initial", "walls", "--fields", "density", "--g",
                    "9.810", "--amplitude=+0.5", "--seed", "23456", "--density-walls", "fixed"}),
            Texts{});
  EXPECT_EQ(stated({"--fields", "vorticity,density,u", "--scheme", "consistent", "--initial",
                    "interface,k=4", "--g", "4.9050", "--re", "2048"}),
            (Texts{"re=2048", "g=4.905", "fields=density,u,vorticity", "initial=interface,k=4",
                   "scheme=consistent"}));
  EXPECT_EQ(stated({"--keep-checkpoint", "--wall-time", "1:30:00", "--resume", "--seed", "7",
                    "--density-walls", "insulating", "--scheme", "consistent"}),
            (Texts{"wall-time=1:30:00", "seed=7", "scheme=consistent", "density-walls=insulating",
                   "resume=on", "keep-checkpoint=on"}));
}

}  // namespace

// Every name of a choice's table is taken by its option and recorded as that name; a name
// outside the table is refused with the table's names.
TEST(Options, EachChoiceNameIsTakenAndRecordedAsItself) {
  const auto each = [](const char* option, const auto& table, const char* attribute) {
    for (const auto& c : table) {
      SCOPED_TRACE(c.name);
      // The insulating walls need the consistent scheme, which every case gives but --scheme's.
      const bool scheme = std::string(option) == "--scheme";
      const CommandLine cl =
          scheme ? parse({option, c.name}) : parse({option, c.name, "--scheme", "consistent"});
      ASSERT_EQ(cl.outcome, CommandLine::run) << cl.message;
      std::string written;
      for (const files::Recorded& r : recorded(cl.params))
        if (std::string(r.attribute) == attribute) written = r.words;
      EXPECT_EQ(written, c.name);
    }
    const CommandLine bad = parse({option, "neither"});
    ASSERT_EQ(bad.outcome, CommandLine::refused);
    for (const auto& c : table) EXPECT_NE(bad.message.find(c.name), std::string::npos);
  };
  each("--scheme", schemes, files::attribute::scheme);
  each("--density-walls", density_walls, files::attribute::density_walls);
}

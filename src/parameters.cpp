// Reading a run's parameters from its command line, and the list of options.
#include "parameters.hpp"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

namespace strat {
namespace {

// The options, one entry each; the id is getopt_long's value for it.
enum Id {
  re_id = 1000,
  prandtl_id,
  kappa_id,
  g_id,
  dt_id,
  steps_id,
  snapshot_every_id,
  amplitude_id,
  seed_id,
  resume_id,
  help_id,
};

constexpr option long_options[] = {
    {"re", required_argument, nullptr, re_id},
    {"prandtl", required_argument, nullptr, prandtl_id},
    {"kappa", required_argument, nullptr, kappa_id},
    {"g", required_argument, nullptr, g_id},
    {"dt", required_argument, nullptr, dt_id},
    {"steps", required_argument, nullptr, steps_id},
    {"snapshot-every", required_argument, nullptr, snapshot_every_id},
    {"amplitude", required_argument, nullptr, amplitude_id},
    {"seed", required_argument, nullptr, seed_id},
    {"resume", no_argument, nullptr, resume_id},
    {"help", no_argument, nullptr, help_id},
    {nullptr, 0, nullptr, 0},
};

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

// A whole number in [lo, hi], or a refusal naming option and the range's reason.
long long to_integer(std::string_view option, std::string_view text, long long lo, long long hi,
                     const char* range) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || end != digits.data() + digits.size() ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    throw Refusal{quoted(option, text) + ": not a whole number"};
  if (error == std::errc::result_out_of_range || value < lo || value > hi)
    throw Refusal{quoted(option, text) + ": out of range: " + range};
  return value;
}

void require(bool ok, std::string_view option, std::string_view text, const char* range) {
  if (!ok) throw Refusal{quoted(option, text) + ": out of range: " + range};
}

// Ranges, with the reason for each.
constexpr char re_range[] = "Re > 0 (the viscosity is 1/Re)";
constexpr char prandtl_range[] = "Pr > 0 (the diffusivity is nu/Pr)";
constexpr char kappa_range[] = "kappa >= 0 (0: the density does not diffuse)";
constexpr char g_range[] =
    "g >= 0 (gravity points towards the bottom wall; 0 turns the buoyancy off)";
constexpr char dt_range[] =
    "1e-9 <= dt <= 1000 (time must advance, and every step*dt must stay an exact decimal for the "
    "files' time axis)";
constexpr char steps_range[] = "1 <= steps <= 2147483647 (a run takes at least one step)";
constexpr char amplitude_range[] =
    "0 <= amplitude <= 1 (the lighter wall row's density, 1 - amplitude*r with r < 1, stays "
    "positive)";
constexpr char seed_range[] = "0 <= seed <= 4294967295 (the generator takes 32 bits)";

}  // namespace

CommandLine parse_parameters(int argc, char** argv) {
  CommandLine cl;
  Parameters& p = cl.params;
  // getopt_long may reorder what it is given and keeps its own state: it gets
  // a copy of the arguments, and starts afresh (optind = 0) on every call.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  optind = 0;
  opterr = 0;
  // What was given, by id; the values that ν and κ follow from; the texts of
  // the length and the cadence, which are judged together at the end.
  std::vector<int> seen;
  std::string steps_text, every_text;
  float re = defaults::re, prandtl = 1.0f, kappa = 0.0f;
  bool has_prandtl = false, has_kappa = false;
  try {
    for (;;) {
      // "+": options end at the first argument that is not one; ":": a missing
      // value is told apart from an unknown option.
      const int before = optind == 0 ? 1 : optind;
      const int id = getopt_long(argc, args.data(), "+:h", long_options, nullptr);
      if (id == -1) break;
      const std::string given = before < argc ? args[before] : "";
      const std::string name = given.substr(0, given.find('='));
      if (id == '?' && optopt >= re_id) throw Refusal{name + ": takes no value"};
      if (id == '?') throw Refusal{name + ": unknown option (--help lists the options)"};
      if (id == ':') throw Refusal{name + ": needs a value"};
      // getopt_long takes an unambiguous prefix for the whole name; this
      // program wants the whole name.
      const int option_id = id == 'h' ? help_id : id;
      if (id != 'h' && name != std::string("--") + long_options[id - re_id].name)
        throw Refusal{name + ": unknown option (--help lists the options; none is abbreviated)"};
      for (int s : seen)
        if (s == option_id) throw Refusal{name + ": given twice"};
      seen.push_back(option_id);
      const std::string value = optarg ? optarg : "";
      switch (option_id) {
        case re_id:
          re = to_float(name, value);
          require(re > 0.0f, name, value, re_range);
          break;
        case prandtl_id:
          if (has_kappa)
            throw Refusal{name + ": --kappa sets the diffusivity already; give one of the two"};
          prandtl = to_float(name, value);
          require(prandtl > 0.0f, name, value, prandtl_range);
          has_prandtl = true;
          break;
        case kappa_id:
          if (has_prandtl)
            throw Refusal{name + ": --prandtl sets the diffusivity already; give one of the two"};
          kappa = to_float(name, value);
          require(kappa >= 0.0f, name, value, kappa_range);
          has_kappa = true;
          break;
        case g_id:
          p.g = to_float(name, value);
          require(p.g >= 0.0f, name, value, g_range);
          break;
        case dt_id:
          p.dt = to_float(name, value);
          require(p.dt >= 1e-9f && p.dt <= 1000.0f, name, value, dt_range);
          break;
        case steps_id:
          p.steps = static_cast<int>(
              to_integer(name, value, 1, std::numeric_limits<int>::max(), steps_range));
          steps_text = value;
          break;
        case snapshot_every_id:
          p.snapshot_every = static_cast<int>(to_integer(
              name, value, 1, std::numeric_limits<int>::max(),
              "1 <= snapshot-every <= steps (a run writes at least one snapshot)"));
          every_text = value;
          break;
        case amplitude_id:
          p.amplitude = to_float(name, value);
          require(p.amplitude >= 0.0f && p.amplitude <= 1.0f, name, value, amplitude_range);
          break;
        case seed_id:
          p.seed = static_cast<std::uint32_t>(to_integer(name, value, 0, 4294967295LL, seed_range));
          break;
        case resume_id:
          p.resume = true;
          break;
        case help_id:
          cl.outcome = CommandLine::help;
          break;
      }
    }
    for (int k = optind; k < argc; ++k) cl.operands.emplace_back(args[k]);
    for (int s : seen) cl.given.emplace_back(long_options[s - re_id].name);

    // The cadence against the length, whichever of them was given.
    if (p.snapshot_every > p.steps) {
      if (!every_text.empty())
        throw Refusal{quoted("--snapshot-every", every_text) +
                      ": out of range: 1 <= snapshot-every <= steps (" + std::to_string(p.steps) +
                      "), so that the run writes at least one snapshot"};
      throw Refusal{quoted("--steps", steps_text) + ": fewer than the " +
                    std::to_string(p.snapshot_every) +
                    " steps between snapshots; give --snapshot-every too"};
    }
    // ν = 1/Re, κ = ν/Pr or as given; the standard run's values when neither is.
    p.re = re;
    p.ni = 1.0f / re;
    p.kappa = has_kappa ? kappa : has_prandtl ? p.ni / prandtl : p.ni;
    // Extreme values may still overflow a coefficient of the step.
    const Coefficients c = coefficients(p);
    const float all[] = {c.dtl, c.inv_dt, c.gdt, c.velocity.implicit, c.velocity.off_diagonal,
                         c.density.implicit, c.density.off_diagonal};
    for (float f : all)
      if (!std::isfinite(f))
        throw Refusal{"--re, --prandtl, --kappa, --g, --dt: these values overflow a coefficient "
                      "of the time step in single precision"};
  } catch (const Refusal& r) {
    cl.outcome = CommandLine::refused;
    cl.message = "***" + r.text + "***";
  }
  optind = 0;
  return cl;
}

std::string parameters_help() {
  char text[4096];
  std::snprintf(
      text, sizeof text,
      " Options, each at most once, as --name VALUE or --name=VALUE; without any, the standard\n"
      " run. Units are the model's: lengths in m, time in s.\n"
      "   --re RE              Reynolds number; viscosity nu = 1/RE in m2 s-1 (default %g; RE > 0)\n"
      "   --prandtl PR         Prandtl number; density diffusivity kappa = nu/PR (default 1; PR > 0)\n"
      "   --kappa KAPPA        density diffusivity in m2 s-1, instead of --prandtl (default nu;\n"
      "                        KAPPA >= 0)\n"
      "   --g G                gravitational acceleration in m s-2 (default %g; G >= 0)\n"
      "   --dt DT              time step in s (default %g; 1e-9 <= DT <= 1000)\n"
      "   --steps N            time steps (default %d, the build's; N >= 1)\n"
      "   --snapshot-every K   steps between density snapshots (default %d, the build's;\n"
      "                        1 <= K <= N); the files hold N/K records\n"
      "   --amplitude A        largest departure of a wall row's density from 1 (default %g;\n"
      "                        0 <= A <= 1)\n"
      "   --seed S             seed of the wall perturbation: rank r's generator starts from\n"
      "                        r*86345 + S (default %u; 0 <= S <= 4294967295)\n"
      "   --help               this list\n",
      static_cast<double>(defaults::re), static_cast<double>(defaults::g),
      static_cast<double>(defaults::dt), nt, plot_freq, static_cast<double>(defaults::amplitude),
      static_cast<unsigned>(defaults::seed));
  return text;
}

}  // namespace strat

// The run's parameters for stratflow-post: the run attributes of diagnostics.nc, each judged as
// its option would judge it, or the options of the command line, or the build's standard run.
#include <netcdf.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "assemble.hpp"
#include "common/choices.hpp"
#include "common/files.hpp"
#include "common/options.hpp"
#include "netcdf_file.hpp"

namespace strat {
namespace fs = std::filesystem;

namespace {

// The shortest text that reads back as the same float.
std::string shortest(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A number a file records, as text that reads back as the same value: a whole number as
// such, a float's value as its shortest text, anything else as the shortest double.
std::string recorded_text(double value) {
  char text[64];
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18)
    return std::to_string(static_cast<long long>(value));
  if (std::isfinite(value) && static_cast<double>(static_cast<float>(value)) == value)
    return shortest(static_cast<float>(value));
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

Parameters run_parameters(const fs::path& dir, const CommandLine& options, const Run& run,
                          int* diagnostics_every) {
  namespace a = files::attribute;
  Parameters p = options.params;
  bool steps_known = was_given(options, "steps");
  bool every_known = was_given(options, "snapshot-every");
  const fs::path first = dir / process_file_name(0);
  if (diagnostics_every) *diagnostics_every = 0;

  const fs::path diagnostics = dir / files::diagnostics;
  std::error_code ec;
  if (fs::exists(diagnostics, ec)) {
    NcHandle file;
    const int status = nc_open(diagnostics.c_str(), NC_NOWRITE, file.out());
    if (status == NC_ENOTNC) throw PostError(shown(diagnostics) + ": not a NetCDF file");
    check_nc(status, diagnostics, "cannot open");
    // One global attribute, in whatever number type the file holds it.
    const auto attribute = [&](const char* name, double& value) {
      return nc_get_att_double(file.id(), NC_GLOBAL, name, &value) == NC_NOERR;
    };
    const auto refuse = [&](const std::string& why) {
      throw PostError(shown(diagnostics) + ": " + why);
    };
    double value = 0.0;
    for (const char* name : {a::nx, a::ny})
      if (attribute(name, value) && value != (name == a::nx ? nx : ny))
        refuse(std::string(name) + " = " + recorded_text(value) +
               ", but this stratflow-post reads runs of " + std::to_string(nx) + " x " +
               std::to_string(ny));
    if (attribute(a::processes, value) && value != run.processes)
      refuse("processes = " + recorded_text(value) + ", but " + shown(dir) + " holds " +
             std::to_string(run.processes) + " process files");
    if (attribute(a::viscosity, value)) {
      const float nu = static_cast<float>(value);
      if (!(std::isfinite(value) && std::isfinite(nu) && nu > 0.0f))
        refuse("viscosity = " + recorded_text(value) + ": out of range: viscosity > 0");
      p.ni = nu;
    }
    // Each parameter an option sets, judged as the option would judge it; an option
    // given too must agree with it.
    for (const Option& o : strat::options()) {
      // The fields are what the files hold (read_run), whatever an attribute says.
      if (!o.attribute || o.set || !attribute(o.attribute, value)) continue;
      const std::string text = recorded_text(value);
      Parameters recorded = p;
      const std::string problem = read_recorded(o, std::string(o.attribute) + " =", text, recorded);
      if (!problem.empty()) refuse(problem);
      const bool same = o.real ? std::bit_cast<std::uint32_t>(p.*o.real) ==
                                     std::bit_cast<std::uint32_t>(recorded.*o.real)
                        : o.count ? p.*o.count == recorded.*o.count
                                  : p.*o.word == recorded.*o.word;
      if (was_given(options, o.name) && !same) {
        const std::string given = o.real    ? shortest(p.*o.real)
                                  : o.count ? std::to_string(p.*o.count)
                                            : std::to_string(p.*o.word);
        throw PostError(std::string("--") + o.name + " " + given + ": " + shown(diagnostics) +
                        " says " + o.attribute + " = " + text);
      }
      p = recorded;
      // The cadence of the diagnostics.nc found, which density.nc records as such.
      if (o.count == &Parameters::diagnostics_every && diagnostics_every)
        *diagnostics_every = p.diagnostics_every;
      if (o.count == &Parameters::steps) steps_known = true;
      if (o.count == &Parameters::snapshot_every) every_known = true;
    }
    // The attributes held as text: the scheme and the density walls, which an
    // option given too must name alike, and the initial state.
    const auto text_attribute = [&](const char* name, std::string& out) {
      nc_type type = NC_NAT;
      std::size_t length = 0;
      if (nc_inq_att(file.id(), NC_GLOBAL, name, &type, &length) != NC_NOERR || type != NC_CHAR)
        return false;
      out.assign(length, '\0');
      return length == 0 || nc_get_att_text(file.id(), NC_GLOBAL, name, out.data()) == NC_NOERR;
    };
    std::string text;
    // A choice's name as the file records it: one of its table's, the one given if any.
    const auto choice = [&](const auto& table, const char* attribute, const char* option,
                            const char* what, auto& value) {
      if (!text_attribute(attribute, text)) return;
      const auto* named = find_choice(table, text);
      if (!named)
        refuse(std::string(attribute) + " = " + text + ": not " + what + " (" +
               names_of(table, ", ", " or ") + ")");
      if (was_given(options, option) && named->value != value)
        throw PostError(std::string("--") + option + " " + name_of(table, value) + ": " +
                        shown(diagnostics) + " says " + attribute + " = " + text);
      value = named->value;
    };
    choice(schemes, a::scheme, "scheme", "a scheme", p.scheme);
    choice(density_walls, a::density_walls, "density-walls", "a wall condition", p.density_walls);
    if (!was_given(options, "initial") && text_attribute(a::initial, text)) p.initial = text;
  }

  // The files' records follow from the length and the cadence; where these are
  // not known the build's run must fit, or they are asked for.
  const std::string held = shown(first) + " holds " + std::to_string(run.records) + " records";
  if (every_known && !steps_known) p.steps = run.records * p.snapshot_every;
  if (run.records != p.steps / p.snapshot_every) {
    if (!steps_known && !every_known)
      throw PostError(held + ", the build's run " + std::to_string(p.steps / p.snapshot_every) +
                      " (a snapshot every " + std::to_string(p.snapshot_every) + " of " +
                      std::to_string(p.steps) +
                      " steps): give the run's options (--snapshot-every, --dt, ...), or keep its "
                      "diagnostics.nc beside the files");
    throw PostError(held + ", but " + std::to_string(p.steps) + " steps with a snapshot every " +
                    std::to_string(p.snapshot_every) + " give " +
                    std::to_string(p.steps / p.snapshot_every) +
                    (every_known ? "" : ": give the run's --snapshot-every too"));
  }
  return p;
}

}  // namespace strat

// diagnostics.nc: its variables, made on the root process (or carried on from a resumed run's),
// the figures appended as records, and the file closed.
#include "diagnostics_file.hpp"

#include <vector>

#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/files.hpp"
#include "common/model_time.hpp"
#include "common/options.hpp"
#include "output.hpp"

namespace strat {
namespace {

// The variables of the file, in the order of Figures.
struct Variable {
  const char* name;
  const char* units;
  const char* long_name;
  double Figures::*value;
};
constexpr Variable variables[] = {
    {"kinetic_energy", "m2 s-2", "domain mean of (u^2 + v^2)/2", &Figures::kinetic_energy},
    {"potential_energy", "m2 s-2", "domain mean of g*rho*y", &Figures::potential_energy},
    {"mean_density", "1", "domain mean of the density", &Figures::mean_density},
    {"max_abs_u", "m s-1", "largest |u|", &Figures::max_abs_u},
    {"max_abs_v", "m s-1", "largest |v|", &Figures::max_abs_v},
    {"cfl", "1", "largest |u|*dt/dx + |v|*dt/dy", &Figures::cfl},
    {"max_abs_divergence", "s-1",
     "largest |du/dx + dv/dy| over the interior rows, with the pressure step's differences",
     &Figures::max_abs_divergence},
    {"enstrophy", "s-2", "domain mean of w^2/2, w = dv/dx - du/dy", &Figures::enstrophy},
    {"buoyancy_flux", "m2 s-3",
     "-g times the domain mean of v*rho (consistent scheme: of v*(rho - 1))",
     &Figures::buoyancy_flux},
    {"viscous_dissipation", "m2 s-3",
     "viscosity times the domain mean of |grad u|^2 + |grad v|^2 (consistent scheme: its "
     "diffusion's, with the differences across the faces between rows)",
     &Figures::viscous_dissipation},
    {"density_dissipation", "s-1",
     "diffusivity times the domain mean of |grad rho|^2 (units of rho: 1; differences as "
     "viscous_dissipation's)",
     &Figures::density_dissipation},
    {"bottom_wall_flux", "m s-1",
     "diffusivity times d<rho>x/dy between the bottom wall row and the next; positive: downwards",
     &Figures::bottom_wall_flux},
    {"top_wall_flux", "m s-1",
     "diffusivity times d<rho>x/dy between the top wall row and the one below; positive: downwards",
     &Figures::top_wall_flux},
    {"bottom_nusselt", "1", "bottom_wall_flux over the conduction flux between the walls",
     &Figures::bottom_nusselt},
    {"top_nusselt", "1", "top_wall_flux over the conduction flux between the walls",
     &Figures::top_nusselt},
    {"background_potential_energy", "m2 s-2",
     "potential energy of the density sorted heaviest at the bottom (4n-bin histogram)",
     &Figures::background_potential_energy},
    {"available_potential_energy", "m2 s-2", "potential_energy - background_potential_energy",
     &Figures::available_potential_energy},
    {"mixing_width", "m",
     "height of the rows whose <rho>x is more than 1 % of the walls' difference from both walls'",
     &Figures::mixing_width},
};

// The profiles over (t, y) and the spectra over (t, k), in the order of ProfileOf
// and SpectrumOf.
struct Shape {
  const char* name;
  const char* units;
  const char* long_name;
};
constexpr Shape profiles[profile_count] = {
    {"mean_density_profile", "1", "mean over x of the density"},
    {"density_flux_profile", "m s-1", "mean over x of v*rho"},
    {"u_variance_profile", "m2 s-2", "mean over x of u^2"},
    {"v_variance_profile", "m2 s-2", "mean over x of v^2"},
    {"density_variance_profile", "1", "mean over x of (rho - <rho>x)^2"},
};
constexpr Shape spectra[spectrum_count] = {
    {"kinetic_energy_spectrum", "m3 s-2",
     "(|u_k|^2 + |v_k|^2)/2 over x-wavenumber k, +k and -k together, mean over y"},
    {"density_spectrum", "m",
     "|rho_k|^2 of rho - <rho> over x-wavenumber k, +k and -k together, mean over y"},
};
static_assert(std::size(variables) == std::size(DiagnosticsFile{}.figure));

void put_text(int id, int var, const char* name, const std::string& text) {
  check(nc_put_att_text(id, var, name, text.size(), text.c_str()));
}

}  // namespace

void create_diagnostics_file(DiagnosticsFile& file, int every, const Parameters& p) {
  if (rank != root) return;
  file.dt = decimal_of(p.dt);
  int id = 0, t_dim = 0;
  // Made new, never through what stands at the name (as the per-process files, output.cpp).
  if (unlink(diagnostics_file_name) != 0 && errno != ENOENT) check(errno);
  check(nc_create(diagnostics_file_name, NC_NOCLOBBER, &id));
  check(nc_def_dim(id, files::time_dimension, NC_UNLIMITED, &t_dim));
  files::TimeAxis axis;
  check(files::define_time_axis(id, t_dim, p.dt, axis));
  file.t = axis.t;
  file.step = axis.step;
  file.model_time = axis.model_time;
  for (std::size_t i = 0; i < std::size(variables); ++i) {
    check(nc_def_var(id, variables[i].name, NC_DOUBLE, 1, &t_dim, &file.figure[i]));
    put_text(id, file.figure[i], "units", variables[i].units);
    put_text(id, file.figure[i], "long_name", variables[i].long_name);
  }
  int y_dim = 0, k_dim = 0;
  check(nc_def_dim(id, "y", ny, &y_dim));
  check(nc_def_dim(id, "k", wavenumbers(), &k_dim));
  check(nc_def_var(id, "y", NC_FLOAT, 1, &y_dim, &file.y));
  put_text(id, file.y, "long_name", "y, from the bottom wall to the top wall");
  put_text(id, file.y, "units", "m");
  check(nc_def_var(id, "k", NC_FLOAT, 1, &k_dim, &file.k));
  put_text(id, file.k, "long_name", "x-wavenumber, 2*pi*k/lx");
  put_text(id, file.k, "units", "m-1");
  // The records without profiles and spectra hold NaN in them.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto define = [&](const Shape& v, int dim, int& var) {
    const int dims[2] = {t_dim, dim};
    check(nc_def_var(id, v.name, NC_DOUBLE, 2, dims, &var));
    check(nc_put_att_double(id, var, "_FillValue", NC_DOUBLE, 1, &nan));
    put_text(id, var, "units", v.units);
    put_text(id, var, "long_name", v.long_name);
  };
  for (int q = 0; q < profile_count; ++q) define(profiles[q], y_dim, file.profile[q]);
  for (int q = 0; q < spectrum_count; ++q) define(spectra[q], k_dim, file.spectrum[q]);
  check(files::put_description(id, "stratflow diagnostics: whole-domain figures of the flow",
                               "stratflow"));
  check(files::put_run_attributes(id, recorded(p), p.ni, {every, nproc}));
  check(nc_put_att_int(id, NC_GLOBAL, profiles_every_attribute, NC_INT, 1, &p.profiles_every));
  check(nc_enddef(id));
  // y as density.nc has it (row g at g*dy), k in m-1 (2*pi/lx = 1 on the standard domain).
  std::vector<float> coordinate(ny > wavenumbers() ? ny : wavenumbers());
  for (int g = 1; g <= ny; ++g) coordinate[g - 1] = static_cast<float>(g) * dy;
  check(nc_put_var_float(id, file.y, coordinate.data()));
  for (int k = 0; k < wavenumbers(); ++k) coordinate[k] = static_cast<float>(k) * (2.0f * pi / lx);
  check(nc_put_var_float(id, file.k, coordinate.data()));
  check(nc_sync(id));
  file.ncid = id;
  file.records = 0;
}

namespace {

// Whether the open file id is a diagnostics.nc of this build with a record
// every `every` steps and at least `records` records, the last of them where
// the cadence puts it; if so, file takes its variables.
bool holds_records(int id, int every, std::size_t records, DiagnosticsFile& file,
                   const Parameters& p) {
  const auto attribute = [&](const char* name, int want) {
    int value = 0;
    return nc_get_att_int(id, NC_GLOBAL, name, &value) == NC_NOERR && value == want;
  };
  const auto physics = [&](const char* name, float want) {
    float value = 0.0f;
    return nc_get_att_float(id, NC_GLOBAL, name, &value) == NC_NOERR &&
           std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(want);
  };
  namespace a = files::attribute;
  if (!attribute(a::diagnostics_every, every) ||
      !attribute(profiles_every_attribute, p.profiles_every) || !attribute(a::nx, nx) ||
      !attribute(a::ny, ny) || !attribute(a::processes, nproc) ||
      !attribute(a::snapshot_every, p.snapshot_every) || !physics(a::dt, p.dt) ||
      !physics(a::viscosity, p.ni) || !physics(a::diffusivity, p.kappa) ||
      !physics(a::gravity, p.g))
    return false;
  int t_dim = 0;
  std::size_t length = 0;
  if (nc_inq_unlimdim(id, &t_dim) != NC_NOERR || t_dim < 0 ||
      nc_inq_dimlen(id, t_dim, &length) != NC_NOERR || length < records)
    return false;
  files::TimeAxis axis;
  if (files::find_time_axis(id, axis) != NC_NOERR) return false;
  file.t = axis.t;
  file.step = axis.step;
  file.model_time = axis.model_time;
  for (std::size_t i = 0; i < std::size(variables); ++i)
    if (nc_inq_varid(id, variables[i].name, &file.figure[i]) != NC_NOERR) return false;
  for (int q = 0; q < profile_count; ++q)
    if (nc_inq_varid(id, profiles[q].name, &file.profile[q]) != NC_NOERR) return false;
  for (int q = 0; q < spectrum_count; ++q)
    if (nc_inq_varid(id, spectra[q].name, &file.spectrum[q]) != NC_NOERR) return false;
  if (records == 0) return true;
  const std::size_t last[1] = {records - 1};
  int step = -1;
  return nc_get_var1_int(id, file.step, last, &step) == NC_NOERR &&
         static_cast<std::size_t>(step) == (records - 1) * every;
}

}  // namespace

namespace {

// The header of a classic file, read field by field (big-endian, each item padded to 4 bytes).
class HeaderReader {
 public:
  explicit HeaderReader(std::string bytes) : bytes_(std::move(bytes)) {}
  bool ok() const { return ok_; }
  std::uint64_t u32() { return number(4); }
  std::uint64_t number(int size) {
    std::uint64_t value = 0;
    if (at_ + size > bytes_.size()) ok_ = false;
    for (int i = 0; ok_ && i < size; ++i)
      value = value << 8 | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += size;
    return ok_ ? value : 0;
  }
  void skip(std::uint64_t size) {
    size = (size + 3) / 4 * 4;
    if (size > bytes_.size() - std::min<std::size_t>(at_, bytes_.size())) ok_ = false;
    at_ += size;
  }
  void name() { skip(u32()); }
  // An attribute list: its tag (or ABSENT) and each attribute's name, type and values.
  void attributes() {
    u32();
    for (std::uint64_t k = u32(); ok_ && k > 0; --k) {
      name();
      const std::uint64_t size = type_size(u32());
      skip(u32() * size);
    }
  }
  static std::uint64_t type_size(std::uint64_t type) {
    switch (type) {
      case NC_BYTE:
      case NC_CHAR:
        return 1;
      case NC_SHORT:
        return 2;
      case NC_DOUBLE:
        return 8;
      default:
        return 4;
    }
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

bool classic_records(const char* path, ClassicRecords& records) {
  // A header of a few kilobytes; the first MiB holds any this program makes.
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::size_t{1} << 20, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() < 8 || bytes.compare(0, 3, "CDF") != 0 || (bytes[3] != 1 && bytes[3] != 2))
    return false;
  const int offset_size = bytes[3] == 1 ? 4 : 8;
  HeaderReader h(std::move(bytes));
  h.skip(4);
  const std::uint64_t count = h.u32();
  if (count == 0xFFFFFFFFu) return false;  // still being written as a stream
  h.u32();
  std::vector<std::uint64_t> lengths;
  for (std::uint64_t k = h.u32(); h.ok() && k > 0; --k) {
    h.name();
    lengths.push_back(h.u32());
  }
  h.attributes();
  h.u32();
  std::uint64_t begin = 0, bytes_each = 0, unpadded = 0;
  int record_variables = 0;
  for (std::uint64_t k = h.u32(); h.ok() && k > 0; --k) {
    h.name();
    const std::uint64_t ndims = h.u32();
    std::vector<std::uint64_t> dims;
    for (std::uint64_t d = 0; h.ok() && d < ndims; ++d) dims.push_back(h.u32());
    h.attributes();
    const std::uint64_t size = HeaderReader::type_size(h.u32());
    const std::uint64_t vsize = h.u32();
    const std::uint64_t start = h.number(offset_size);
    if (!h.ok() || dims.empty() || dims[0] >= lengths.size() || lengths[dims[0]] != 0) continue;
    // A record variable: its first dimension is the unlimited one.
    unpadded = size;
    for (std::size_t d = 1; d < dims.size(); ++d)
      unpadded *= dims[d] < lengths.size() ? lengths[dims[d]] : 0;
    begin = record_variables == 0 ? start : std::min(begin, start);
    bytes_each += vsize;
    ++record_variables;
  }
  if (!h.ok()) return false;
  // The one case where a record is not padded: a single record variable.
  if (record_variables == 1) bytes_each = unpadded;
  records = {count, begin, bytes_each};
  return true;
}

std::uint64_t whole_records(const ClassicRecords& records, std::uint64_t file_bytes) {
  if (records.bytes == 0) return records.count;
  if (file_bytes < records.begin) return 0;
  return std::min(records.count, (file_bytes - records.begin) / records.bytes);
}

namespace {

// The records of diagnostics.nc whose bytes are all in the file; all it claims when its header
// cannot be read.
std::size_t whole_diagnostics_records(std::size_t claimed) {
  ClassicRecords layout;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(diagnostics_file_name, error);
  if (error || !classic_records(diagnostics_file_name, layout)) return claimed;
  return static_cast<std::size_t>(std::min<std::uint64_t>(claimed, whole_records(layout, bytes)));
}

// The records a run resumed after step keeps: those of the steps before it.
std::size_t records_before(int every, int step) {
  return (static_cast<std::size_t>(step) + every - 1) / every;
}

// The step of each record in turn is the cadence's, up to records: how many are.
std::size_t records_in_cadence(int id, const DiagnosticsFile& file, int every,
                               std::size_t records) {
  for (std::size_t q = 0; q < records; ++q) {
    const std::size_t at[1] = {q};
    int step = -1;
    if (nc_get_var1_int(id, file.step, at, &step) != NC_NOERR ||
        static_cast<std::size_t>(step) != q * every)
      return q;
  }
  return records;
}

// For a file cut short inside or before the records it claims, but after the `kept` records
// a resumed run keeps: those stay, and the header claims no more, the bytes after them cut
// away, so that no damaged record remains. Returns rank 0's line, or empty when the file was
// whole (or is not one to keep).
std::string drop_damaged_tail(int every, std::size_t kept, const Parameters& p) {
  ClassicRecords layout;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(diagnostics_file_name, error);
  if (error || !classic_records(diagnostics_file_name, layout)) return "";
  const std::uint64_t whole = whole_records(layout, bytes);
  if (whole >= layout.count || whole < kept) return "";
  int id = 0;
  if (nc_open(diagnostics_file_name, NC_NOWRITE, &id) != NC_NOERR) return "";
  DiagnosticsFile probe;
  const bool ours = holds_records(id, every, kept, probe, p) &&
                    records_in_cadence(id, probe, every, kept) == kept;
  nc_close(id);
  if (!ours) return "";
  // The record count in the header: four bytes, big-endian, after the magic.
  unsigned char count[4];
  for (int i = 0; i < 4; ++i) count[i] = static_cast<unsigned char>(kept >> (24 - 8 * i));
  const std::uint64_t length = layout.begin + kept * layout.bytes;
  std::FILE* f = std::fopen(diagnostics_file_name, "r+b");
  const bool cut = f && std::fseek(f, 4, SEEK_SET) == 0 && std::fwrite(count, 4, 1, f) == 1 &&
                   std::fflush(f) == 0 && ::truncate(diagnostics_file_name, length) == 0;
  if (f) std::fclose(f);
  if (!cut) return "";
  const std::string first = std::to_string(kept * every);
  return std::string(diagnostics_file_name) + " was cut short in its record of step " +
         std::to_string(whole * every) + ": its records of steps 0 to " +
         std::to_string((kept - 1) * every) + " are kept, and the run writes on from step " + first;
}

}  // namespace

std::string diagnostics_resume_problem(int every, int step, const Parameters& p) {
  if (rank != root) return "";
  const std::size_t kept = records_before(every, step);
  int id = 0;
  if (nc_open(diagnostics_file_name, NC_NOWRITE, &id) != NC_NOERR) return "";
  DiagnosticsFile probe;
  std::size_t claimed = 0;
  int t_dim = -1;
  const bool ours = holds_records(id, every, 0, probe, p) &&
                    nc_inq_unlimdim(id, &t_dim) == NC_NOERR &&
                    nc_inq_dimlen(id, t_dim, &claimed) == NC_NOERR;
  const std::size_t there =
      ours
          ? records_in_cadence(id, probe, every, std::min(kept, whole_diagnostics_records(claimed)))
          : kept;
  nc_close(id);
  if (there >= kept) return "";
  const std::string start = std::to_string(kept * every);
  return std::string(diagnostics_file_name) +
         (there == 0 ? std::string(" holds no whole record")
                     : " holds whole records up to step " + std::to_string((there - 1) * every) +
                           " only") +
         ", not all those up to step " + std::to_string((kept - 1) * every) +
         " that the run resumed after step " + std::to_string(step) +
         " carries on from (move it aside, and the run starts a new one at step " + start + ")";
}

void continue_diagnostics_file(DiagnosticsFile& file, int every, int step, const Parameters& p) {
  if (rank != root) return;
  file.dt = decimal_of(p.dt);
  // The records of the steps before this one stay; the first written here is
  // that of step, or of the cadence's next step.
  const std::size_t kept = records_before(every, step);
  const std::string cut = drop_damaged_tail(every, kept, p);
  if (!cut.empty()) {
    std::printf(" %s\n", cut.c_str());
    std::fflush(stdout);
  }
  int id = 0;
  if (nc_open(diagnostics_file_name, NC_WRITE, &id) == NC_NOERR) {
    if (holds_records(id, every, kept, file, p)) {
      // A run carried on to another length says so: the attribute keeps its size, so the
      // header does, and the records stay where they are.
      int steps = 0;
      check(nc_get_att_int(id, NC_GLOBAL, files::attribute::steps, &steps));
      if (steps != p.steps) {
        check(nc_redef(id));
        check(nc_put_att_int(id, NC_GLOBAL, files::attribute::steps, NC_INT, 1, &p.steps));
        check(nc_enddef(id));
      }
      file.ncid = id;
      file.records = kept;
      return;
    }
    check(nc_close(id));
  }
  create_diagnostics_file(file, every, p);
}

namespace {

// The record of step at time on the files' axis.
void append_record(DiagnosticsFile& file, int step, float time, const Figures& figures,
                   const Shapes* shapes) {
  if (rank != root) return;
  const std::size_t at[1] = {file.records};
  check(nc_put_var1_float(file.ncid, file.t, at, &time));
  check(nc_put_var1_float(file.ncid, file.model_time, at, &time));
  check(nc_put_var1_int(file.ncid, file.step, at, &step));
  for (std::size_t i = 0; i < std::size(variables); ++i)
    check(nc_put_var1_double(file.ncid, file.figure[i], at, &(figures.*variables[i].value)));
  if (shapes) {
    const std::size_t start[2] = {file.records, 0};
    const std::size_t along_y[2] = {1, static_cast<std::size_t>(ny)},
                      along_k[2] = {1, static_cast<std::size_t>(wavenumbers())};
    for (int q = 0; q < profile_count; ++q)
      check(nc_put_vara_double(file.ncid, file.profile[q], start, along_y, shapes->profile[q]));
    for (int q = 0; q < spectrum_count; ++q)
      check(nc_put_vara_double(file.ncid, file.spectrum[q], start, along_k, shapes->spectrum[q]));
  }
  check(nc_sync(file.ncid));
  ++file.records;
}

}  // namespace

void append_diagnostics(DiagnosticsFile& file, int step, const Figures& figures,
                        const Shapes* shapes) {
  append_record(file, step, model_time_at_step(step, file.dt), figures, shapes);
}

void append_diagnostics(DiagnosticsFile& file, const Clock& clock, const Figures& figures,
                        const Shapes* shapes) {
  append_record(file, static_cast<int>(clock.step()), clock.axis_time(), figures, shapes);
}

std::string diagnostics_cadence_problem(const Parameters& p) {
  if (rank != root) return "";
  int id = 0;
  if (nc_open(diagnostics_file_name, NC_NOWRITE, &id) != NC_NOERR) return "";
  struct Cadence {
    const char* attribute;
    const char* option;
    int want;
  };
  const Cadence cadences[] = {
      {files::attribute::diagnostics_every, "--diagnostics-every", p.diagnostics_every},
      {profiles_every_attribute, "--profiles-every", p.profiles_every}};
  std::string problem;
  for (const Cadence& c : cadences) {
    int every = 0;
    if (nc_get_att_int(id, NC_GLOBAL, c.attribute, &every) != NC_NOERR || every == c.want) continue;
    problem = std::string(diagnostics_file_name) + " has " + c.attribute + " = " +
              std::to_string(every) + ", not " + std::to_string(c.want) +
              ": its records are one time axis; resume with " + c.option + " " +
              std::to_string(every);
    break;
  }
  nc_close(id);
  return problem;
}

void close_diagnostics_file(DiagnosticsFile& file) {
  if (rank != root || file.ncid < 0) return;
  check(nc_close(file.ncid));
  file.ncid = -1;
}

}  // namespace strat

// The states a run can start from, and the file a run can start from.
#include "initial.hpp"

#include <mpi.h>
#include <netcdf.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "common/classic_format.hpp"
#include "common/file_kind.hpp"

namespace strat {
namespace {

using namespace initial_detail;

// The density rho0 + (rho1 − rho0)·(1 + tanh(d/width))/2: rho0 well below d = 0, rho1 well
// above.
float tanh_step(float rho0, float rho1, float d, float width) {
  const float s = std::tanh(d / width);
  return rho0 + (rho1 - rho0) * (0.5f * (1.0f + s));
}

// sin(m·π·(y − y0)/H): 0 at the bottom wall and (to π's rounding) at the top one.
float wall_sine(int m, float y) {
  const float f = (y - y_bottom()) / wall_distance();
  return std::sin((static_cast<float>(m) * pi) * f);
}

// What prepare_initial read for set_initial_state.
std::vector<float> loaded;

// The reason a NetCDF call failed.
std::string nc_reason(int status) { return nc_strerror(status); }

// The dimensions of variable var of file id as "(t = 3, y = 1024, x = 1024)".
std::string dims_text(int id, int ndims, const int* dims) {
  std::string text = "(";
  for (int d = 0; d < ndims; ++d) {
    char name[NC_MAX_NAME + 1] = {};
    std::size_t length = 0;
    nc_inq_dim(id, dims[d], name, &length);
    if (d) text += ", ";
    text.append(name).append(" = ").append(std::to_string(length));
  }
  return text + ")";
}

}  // namespace

float initial_noise(std::uint32_t seed, int i, int j) {
  std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) +
                    static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(nx) +
                    static_cast<std::uint64_t>(i);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // 24 bits fill a float's mantissa exactly, so the value stays below 1.
  return static_cast<float>(z >> 40) * 0x1p-24f;
}

PointValues initial_point(const InitialState& s, int i, int j) {
  // The program's coordinates of the point (xgrid, ygrid).
  const float x = static_cast<float>(i + 1) * dx;
  const float y = static_cast<float>(j + 1) * dy;
  const bool wall = j == 0 || j == ny - 1;
  PointValues out{0.0f, 0.0f, 1.0f};
  switch (s.kind) {
    case InitialKind::interface: {
      // The interface's height over this x: h + Σ a_m·cos(k_m·x), in the modes' order.
      float eta = s.h;
      for (std::size_t m = 0; m < s.modes.size(); ++m)
        eta = eta + s.displacements[m] * std::cos(x_wavenumber(s.modes[m]) * x);
      out.rho = tanh_step(s.rho_bottom, s.rho_top, y - eta, s.delta);
      break;
    }
    case InitialKind::linear: {
      const float f = (y - y_bottom()) / wall_distance();
      float rho = s.bottom + (s.top - s.bottom) * f;
      rho = rho + s.a * std::cos(x_wavenumber(s.k) * x) * wall_sine(s.m, y);
      // The walls keep the profile's values (and the mode's): the noise is the interior's.
      if (!wall) rho = rho + s.noise * (2.0f * initial_noise(s.seed, i, j) - 1.0f);
      out.rho = rho;
      break;
    }
    case InitialKind::lock:
      out.rho = s.delta == 0.0f ? (x < s.x0 ? s.rho_left : s.rho_right)
                                : tanh_step(s.rho_left, s.rho_right, x - s.x0, s.delta);
      break;
    case InitialKind::shear:
      out.u = s.velocity * wall_sine(s.m, y);
      out.rho = s.rho;
      break;
    case InitialKind::walls:
    case InitialKind::file:
      break;
  }
  // The walls hold the fluid at rest, whatever the formula says there.
  if (wall) out.u = out.v = 0.0f;
  return out;
}

std::string read_initial_file(const InitialState& s, int rank, std::vector<float>& values) {
  // Opening a FIFO or a device would wait for a writer, or read what is no file.
  struct stat st {};
  if (stat(s.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return kind_of(st.st_mode) + ", not a regular file";
  int id = -1;
  const int status = nc_open(s.path.c_str(), NC_NOWRITE, &id);
  if (status == NC_ENOTNC) return "not a NetCDF file";
  if (status != NC_NOERR) return "cannot open it: " + nc_reason(status);
  // NetCDF reads the values past the end of a classic file cut short as fill values.
  const std::uint64_t needed = classic_data_end(s.path);
  if (needed > static_cast<std::uint64_t>(st.st_size)) {
    nc_close(id);
    return s.path + " is cut short: it lacks " +
           std::to_string(needed - static_cast<std::uint64_t>(st.st_size)) + " of the " +
           std::to_string(needed) + " bytes its header gives its variables";
  }
  struct Closer {
    int id;
    ~Closer() { nc_close(id); }
  } closer{id};

  // The fields: the density, and u and v both or neither.
  const char* names[3] = {"u", "v", "density"};
  int var[3] = {-1, -1, -1};
  for (int f = 0; f < 3; ++f)
    if (nc_inq_varid(id, names[f], &var[f]) != NC_NOERR) var[f] = -1;
  if (var[2] < 0)
    return "no variable density (the file holds density, and u and v or neither, over (y, x) "
           "or (t, y, x))";
  if ((var[0] < 0) != (var[1] < 0))
    return std::string("a variable ") + (var[0] < 0 ? "v without u" : "u without v") +
           ": give both velocities, or neither for fluid at rest";

  int record_dim = -1;
  std::size_t records = 0;
  for (int f = 0; f < 3; ++f) {
    if (var[f] < 0) continue;
    nc_type type = NC_NAT;
    int ndims = 0, dims[NC_MAX_VAR_DIMS] = {};
    nc_inq_var(id, var[f], nullptr, &type, &ndims, dims, nullptr);
    const std::string name = names[f];
    if (type == NC_CHAR || type == NC_STRING || type > NC_STRING) return name + " holds no numbers";
    if (ndims != 2 && ndims != 3)
      return name + " is over " + dims_text(id, ndims, dims) + ", not (y, x) or (t, y, x)";
    char y_name[NC_MAX_NAME + 1] = {}, x_name[NC_MAX_NAME + 1] = {};
    std::size_t y_length = 0, x_length = 0;
    nc_inq_dim(id, dims[ndims - 2], y_name, &y_length);
    nc_inq_dim(id, dims[ndims - 1], x_name, &x_length);
    if (std::string_view(y_name) != "y" || std::string_view(x_name) != "x")
      return name + " is over " + dims_text(id, ndims, dims) +
             ", not (y, x) or (t, y, x): its last two dimensions are y and x, in that order";
    if (y_length != static_cast<std::size_t>(ny) || x_length != static_cast<std::size_t>(nx))
      return name + " is over " + dims_text(id, ndims, dims) +
             ", not this run's grid (y = " + std::to_string(ny) + ", x = " + std::to_string(nx) +
             ")";
    if (ndims == 3) {
      std::size_t length = 0;
      nc_inq_dimlen(id, dims[0], &length);
      if (record_dim >= 0 && dims[0] != record_dim)
        return name + " is over " + dims_text(id, ndims, dims) +
               ": the fields over three dimensions share their first";
      record_dim = dims[0];
      records = length;
    }
  }
  if (record_dim >= 0 && records == 0) return "its fields hold no records";
  if (record_dim < 0 && s.record > 0)
    return "record " + std::to_string(s.record) + ": its fields are over (y, x), one record";
  if (record_dim >= 0 && s.record >= static_cast<long long>(records))
    return "record " + std::to_string(s.record) + ": out of range: the file holds " +
           std::to_string(records) + " (0 to " + std::to_string(records - 1) + ")";
  const std::size_t record =
      s.record >= 0 ? static_cast<std::size_t>(s.record) : (records > 0 ? records - 1 : 0);

  // Coordinates, where the file has them, are the run's (x = i·dx, y = j·dy from 1).
  for (const char* axis : {"y", "x"}) {
    int cvar = -1, ndims = 0;
    if (nc_inq_varid(id, axis, &cvar) != NC_NOERR) continue;
    nc_inq_varndims(id, cvar, &ndims);
    if (ndims != 1) continue;
    const int points = axis[0] == 'x' ? nx : ny;
    std::vector<float> c(points);
    if (nc_get_var_float(id, cvar, c.data()) != NC_NOERR) return std::string("cannot read ") + axis;
    const float spacing = axis[0] == 'x' ? dx : dy;
    for (int i = 0; i < points; ++i) {
      const float want = static_cast<float>(i + 1) * spacing;
      if (!(std::fabs(c[i] - want) <= 0.01f * spacing))
        return std::string("another grid: ") + axis + "[" + std::to_string(i) +
               "] = " + shortest(c[i]) + ", this run's " + shortest(want) + " (" + axis + " = i*" +
               (axis[0] == 'x' ? "dx" : "dy") + " from i = 1, d" + axis + " = " +
               shortest(spacing) + ")";
    }
  }

  // This process's rows.
  values.assign(3 * static_cast<std::size_t>(bs), 0.0f);
  for (int f = 0; f < 3; ++f) {
    float* out = values.data() + static_cast<std::size_t>(f) * bs;
    if (var[f] < 0) continue;  // at rest
    int ndims = 0;
    nc_inq_varndims(id, var[f], &ndims);
    const std::size_t start[3] = {record, static_cast<std::size_t>(rank) * rows, 0};
    const std::size_t count[3] = {1, static_cast<std::size_t>(rows), static_cast<std::size_t>(nx)};
    const int read = ndims == 3 ? nc_get_vara_float(id, var[f], start, count, out)
                                : nc_get_vara_float(id, var[f], start + 1, count + 1, out);
    const std::string name = names[f];
    if (read == NC_ERANGE) return name + " has values beyond single precision";
    if (read != NC_NOERR) return "cannot read " + name + ": " + nc_reason(read);
    for (int e = 0; e < bs; ++e) {
      const bool finite = std::isfinite(out[e]);
      if (finite && (f < 2 || out[e] > 0.0f)) continue;
      std::string where = "at y = " + std::to_string(rank * rows + e / nx) +
                          ", x = " + std::to_string(e % nx) + " (indices from 0)";
      if (ndims == 3) where = "in record " + std::to_string(record) + " " + where;
      return name + " " +
             (finite ? "is not positive (" + shortest(out[e]) + ")" : "is not finite") + " " +
             where;
    }
  }
  return "";
}

bool agreed_problem(std::string& problem) {
  int first = problem.empty() ? nproc : rank;
  ierr = MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (first == nproc) return false;
  if (first != root && rank == first) {
    const int length = static_cast<int>(problem.size());
    ierr = MPI_Send(&length, 1, MPI_INT, root, 0, MPI_COMM_WORLD);
    ierr = MPI_Send(problem.data(), length, MPI_CHAR, root, 1, MPI_COMM_WORLD);
  }
  if (first != root && rank == root) {
    int length = 0;
    ierr = MPI_Recv(&length, 1, MPI_INT, first, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    problem.assign(static_cast<std::size_t>(length), ' ');
    ierr = MPI_Recv(problem.data(), length, MPI_CHAR, first, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
  return true;
}

bool prepare_initial(const Parameters& p) {
  InitialState s;
  read_initial(p.initial.empty() ? name_of(initial_kinds, InitialKind::walls) : p.initial, s);
  if (s.kind != InitialKind::file) return true;
  std::string problem = read_initial_file(s, rank, loaded);
  // The lowest process with a problem tells rank 0, which prints it: for a value, the first
  // row that has one.
  if (!agreed_problem(problem)) return true;
  if (rank == root) {
    std::printf(" ***--initial %s: %s***\n", p.initial.c_str(), problem.c_str());
    std::fflush(stdout);
  }
  loaded = {};
  return false;
}

void set_initial_state(const Parameters& p, Block& u, Block& v, Block& rho) {
  InitialState s;
  read_initial(p.initial.empty() ? name_of(initial_kinds, InitialKind::walls) : p.initial, s);
  if (s.kind == InitialKind::walls) return;
  if (s.kind == InitialKind::file) {
    // Read here when prepare_initial was not called; it judged the file when it was.
    if (loaded.size() != 3 * static_cast<std::size_t>(bs)) read_initial_file(s, rank, loaded);
    for (int e = 0; e < bs; ++e) {
      const bool wall = (rank == 0 && e < nx) || (rank == nproc - 1 && e >= bs - nx);
      u[e] = cf{wall ? 0.0f : loaded[e], 0.0f};
      v[e] = cf{wall ? 0.0f : loaded[bs + e], 0.0f};
      rho[e] = cf{loaded[2 * static_cast<std::size_t>(bs) + e], 0.0f};
    }
    loaded = {};
    return;
  }
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < nx; ++i) {
      const PointValues at = initial_point(s, i, rank * rows + r);
      u[r * nx + i] = cf{at.u, 0.0f};
      v[r * nx + i] = cf{at.v, 0.0f};
      rho[r * nx + i] = cf{at.rho, 0.0f};
    }
}

}  // namespace strat

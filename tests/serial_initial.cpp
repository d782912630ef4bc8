// The states --initial names: the option's text, each state against its formula at chosen
// grid points, and the NetCDF file a run can start from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "initial.hpp"

using namespace strat;
namespace fs = std::filesystem;

namespace {

InitialState state_of(const std::string& text) {
  InitialState s;
  const std::string problem = read_initial(text, s);
  EXPECT_EQ(problem, "") << text;
  return s;
}

// ---- the option's text

TEST(InitialText, RecordsEveryValueAndReadsBackToTheSameState) {
  struct Case {
    const char* given;
    const char* recorded;
  };
  const Case cases[] = {
      {"walls", "walls"},
      {"interface", "interface,h=3.1415927,delta=0.1,rho_bottom=1,rho_top=1.05,k=4,a=0.05"},
      {"interface,a=0.1:-0.02,k=2:9,h=+2,rho_bottom=1.1,rho_top=1",
       "interface,h=2,delta=0.1,rho_bottom=1.1,rho_top=1,k=2:9,a=0.1:-0.02"},
      {"linear", "linear,bottom=1.05,top=1,k=4,m=1,a=0.005,noise=0,seed=23456"},
      // Noise alone perturbs with noise alone; with a mode's key, with both.
      {"linear,noise=0.01,seed=7", "linear,bottom=1.05,top=1,k=4,m=1,a=0,noise=0.01,seed=7"},
      {"linear,noise=0.01,k=2", "linear,bottom=1.05,top=1,k=2,m=1,a=0.005,noise=0.01,seed=23456"},
      {"lock", "lock,x0=3.1415927,rho_left=1,rho_right=1.05,delta=0"},
      {"lock,delta=0.2,x0=1", "lock,x0=1,rho_left=1,rho_right=1.05,delta=0.2"},
      {"shear,m=2", "shear,U=1,m=2,rho=1"},
      {"file=/data/start.nc,record=3", "file=/data/start.nc,record=3"},
      {"file=start.nc", "file=start.nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string text = initial_text(state_of(c.given));
    EXPECT_EQ(text, c.recorded);
    EXPECT_EQ(initial_text(state_of(text)), text);
  }
}

TEST(InitialText, RefusesWithTheKeyAndTheReason) {
  const std::string half = std::to_string(nx / 2);
  // As many modes as N/2: one more than the grid holds.
  std::string ks, as;
  for (int k = 1; k <= nx / 2; ++k) {
    if (k > 1) {
      ks += ':';
      as += ':';
    }
    ks += std::to_string(k);
    as += '0';
  }
  struct Case {
    std::string text, reason;
  };
  const Case cases[] = {
      {"", "no state named (walls, interface, linear, lock, shear or file=PATH)"},
      {"sheer", "\"sheer\": unknown state (walls, interface, linear, lock, shear or file=PATH)"},
      {"walls,amplitude=1",
       "\"amplitude=1\": walls takes no keys (--amplitude and --seed shape it)"},
      {"lock,h=1", "\"h\": not a key of lock (x0, rho_left, rho_right, delta)"},
      {"lock,x0", "x0: needs a value (x0=VALUE)"},
      {"lock,x0=1,x0=2", "x0: given twice"},
      {"interface,h=abc", "h=abc: not a number"},
      {"interface,h=1e40", "h=1e40: not a finite single-precision number"},
      {"shear,U=nan", "U=nan: not a finite single-precision number"},
      {"interface,h=7", "h=7: out of range: the interface lies between the walls"},
      {"interface,h=0", "h=0: out of range: the interface lies between the walls"},
      {"interface,delta=0.001", "delta=0.001: out of range: delta >= dy = "},
      {"interface,rho_top=0", "rho_top=0: out of range: a density is positive"},
      {"interface,k=" + half + ",a=0.01", "k=" + half + ": out of range: 1 <= k < " + half},
      {"interface,k=0,a=0.01", "k=0: out of range: 1 <= k < " + half},
      {"interface,k=1.5", "k=1.5: not a whole number"},
      {"interface,k=4:8", "k has 2 wavenumbers and a 1 amplitudes"},
      {"interface,k=" + ks + ",a=" + as,
       ": out of range: at most NX/2 - 1 = " + std::to_string(nx / 2 - 1) + " modes"},
      {"interface,h=0.1,a=0.2",
       "h=0.1 displaced by up to 0.2: out of range: the displaced interface stays between"},
      {"linear,bottom=-1", "bottom=-1: out of range: a density is positive"},
      {"linear,m=0", "m=0: out of range: 1 <= m < " + std::to_string(ny - 1)},
      {"shear,m=" + std::to_string(ny - 1), "out of range: 1 <= m < " + std::to_string(ny - 1)},
      {"linear,top=0.5,a=0.3,noise=0.3",
       "the perturbation (|a| = 0.3, noise = 0.3) takes the density down to "},
      {"linear,noise=-1", "noise=-1: out of range: noise >= 0"},
      {"linear,seed=4294967296", "seed=4294967296: out of range: 0 <= seed <= 4294967295"},
      {"lock,x0=7", "x0=7: out of range: 0 < x0 < 6.2831855"},
      {"lock,delta=0.001", "delta=0.001: out of range: delta = 0 (a sharp step) or delta >= dx"},
      {"shear,rho=-1", "rho=-1: out of range: a density is positive"},
      {"file=", "file= needs the path of a NetCDF file (file=PATH)"},
      {"file=a.nc,record=-1", "record=-1: out of range: record >= 0"},
      {"file=a.nc,h=1", "\"h\": not a key of file (record)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InitialState s;
    s.kind = InitialKind::shear;
    const std::string problem = read_initial(c.text, s);
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(s.kind, InitialKind::shear) << "a refused text changed the state";
  }
}

// ---- each state against its formula, in double, at points across the grid

struct Expected {
  double u, v, rho;
};
// The formula of a state at x, y; f = (y − y0)/H, the height between the walls, 0 to 1.
using Formula = std::function<Expected(double x, double f, double y)>;

double step(double rho0, double rho1, double d, double width) {
  return rho0 + (rho1 - rho0) * (1.0 + std::tanh(d / width)) / 2.0;
}

TEST(InitialStates, FollowTheirFormulasOnTheGrid) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* text;
    Formula formula;
  };
  const Case cases[] = {
      {"interface",
       [&](double x, double, double y) {
         return Expected{0, 0, step(1.0, 1.05, y - (3.14159274 + 0.05 * std::cos(4 * x)), 0.1)};
       }},
      {"interface,h=2.5,delta=0.2,rho_bottom=1.2,rho_top=1,k=3:7,a=0.1:-0.05",
       [&](double x, double, double y) {
         const double eta = 2.5 + 0.1 * std::cos(3 * x) - 0.05 * std::cos(7 * x);
         return Expected{0, 0, step(1.2, 1.0, y - eta, 0.2)};
       }},
      {"linear",
       [&](double x, double f, double) {
         return Expected{0, 0, 1.05 - 0.05 * f + 0.005 * std::cos(4 * x) * std::sin(pi * f)};
       }},
      {"linear,bottom=1.2,top=0.9,k=3,m=2,a=0.01",
       [&](double x, double f, double) {
         return Expected{0, 0, 1.2 - 0.3 * f + 0.01 * std::cos(3 * x) * std::sin(2 * pi * f)};
       }},
      {"lock,x0=2,rho_left=1.3,rho_right=0.8",
       [&](double x, double, double) {
         return Expected{0, 0, x < 2.0 ? 1.3 : 0.8};
       }},
      {"lock,delta=0.3",
       [&](double x, double, double) {
         return Expected{0, 0, step(1.0, 1.05, x - pi, 0.3)};
       }},
      {"shear",
       [&](double, double f, double) {
         return Expected{std::sin(pi * f), 0, 1.0};
       }},
      {"shear,U=-0.5,m=3,rho=1.02",
       [&](double, double f, double) {
         return Expected{-0.5 * std::sin(3 * pi * f), 0, 1.02};
       }},
  };
  // Rows at and next to the walls and the middle; x at the ends and across the middle.
  const int js[] = {0, 1, ny / 4, ny / 2 - 1, ny / 2, ny / 2 + 1, 3 * ny / 4, ny - 2, ny - 1};
  const int is[] = {0, nx / 8, nx / 3 - 1, nx / 3, nx / 2 - 1, nx / 2, nx - 1};
  const double y0 = dy, height = static_cast<double>(ny - 1) * dy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const InitialState s = state_of(c.text);
    for (int j : js)
      for (int i : is) {
        SCOPED_TRACE("i = " + std::to_string(i) + ", j = " + std::to_string(j));
        const double x = (i + 1) * static_cast<double>(dx), y = (j + 1) * static_cast<double>(dy);
        Expected want = c.formula(x, (y - y0) / height, y);
        if (j == 0 || j == ny - 1) want.u = want.v = 0.0;  // the walls hold the fluid at rest
        const PointValues got = initial_point(s, i, j);
        EXPECT_NEAR(got.u, want.u, 1e-6);
        EXPECT_NEAR(got.v, want.v, 1e-6);
        EXPECT_NEAR(got.rho, want.rho, 1e-6);
      }
  }
}

// The lock's sharp step falls between the two points that straddle x0.
TEST(InitialStates, SharpLockChangesBetweenTheNeighboursOfX0) {
  const InitialState s = state_of("lock,x0=2,rho_left=1.3,rho_right=0.8");
  const int last_left = static_cast<int>(std::floor(2.0 / dx)) - 1;  // x = (i+1)·dx < 2
  EXPECT_EQ(initial_point(s, last_left, ny / 2).rho, 1.3f);
  EXPECT_EQ(initial_point(s, last_left + 1, ny / 2).rho, 0.8f);
}

// The linear profile's wall rows are the two values exactly, with no noise; the rows
// between carry noise within its amplitude.
TEST(InitialStates, LinearNoiseLeavesTheWallsAtTheirValues) {
  const InitialState s = state_of("linear,bottom=1.2,top=0.9,noise=0.01,seed=7");
  const InitialState profile = state_of("linear,bottom=1.2,top=0.9,a=0");
  float largest = 0.0f;
  for (int i = 0; i < nx; ++i) {
    EXPECT_EQ(initial_point(s, i, 0).rho, 1.2f);
    EXPECT_EQ(initial_point(s, i, ny - 1).rho, 0.9f);
    const float d = initial_point(s, i, ny / 2).rho - initial_point(profile, i, ny / 2).rho;
    EXPECT_LE(std::fabs(d), 0.01f + 1e-6f);
    largest = std::max(largest, std::fabs(d));
  }
  EXPECT_GT(largest, 0.005f) << "no noise in the middle row";
}

TEST(InitialStates, NoiseIsUniformAndFollowsTheSeed) {
  double sum = 0.0;
  int same = 0;
  const int count = 20000;
  for (int e = 0; e < count; ++e) {
    const float r = initial_noise(23456, e % nx, e / nx);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    sum += r;
    same += r == initial_noise(23457, e % nx, e / nx);
  }
  EXPECT_NEAR(sum / count, 0.5, 0.01);
  EXPECT_LT(same, 10);
}

// A process's block holds its own rows of the state, the wall row's velocity zero.
TEST(InitialStates, SetOnAProcesssRows) {
  auto u = std::make_unique<Block>(), v = std::make_unique<Block>(),
       rho = std::make_unique<Block>();
  Parameters p;
  const int saved_rank = rank, saved_nproc = nproc;
  nproc = procs;
  rank = procs - 1;  // holds the top wall row
  p.initial = "shear,U=2,m=3,rho=1.1";
  const InitialState s = state_of(p.initial);
  set_initial_state(p, *u, *v, *rho);
  for (int e = 0; e < bs; ++e) {
    const PointValues want = initial_point(s, e % nx, rank * rows + e / nx);
    ASSERT_EQ((*u)[e], cf(want.u, 0.0f)) << e;
    ASSERT_EQ((*v)[e], cf(0.0f, 0.0f)) << e;
    ASSERT_EQ((*rho)[e], cf(1.1f, 0.0f)) << e;
  }
  EXPECT_EQ((*u)[bs - nx / 2], cf(0.0f, 0.0f));
  EXPECT_NE((*u)[bs - nx - nx / 2], cf(0.0f, 0.0f));
  // The standard start's fields stay as initialization made them.
  rho->fill(cf{0.25f, 0.5f});
  p.initial = "walls";
  set_initial_state(p, *u, *v, *rho);
  EXPECT_EQ((*rho)[17], cf(0.25f, 0.5f));
  rank = saved_rank;
  nproc = saved_nproc;
}

// ---- the file a run can start from

// A file of the state's layout: each of `fields` (among "u", "v", "density") over `dims`
// (names, outermost first; the lengths from `lengths`), value(field, record, row, x) in
// every record.
struct FileLayout {
  std::vector<std::string> fields{"u", "v", "density"};
  std::vector<std::string> dims{"t", "y", "x"};
  std::vector<std::size_t> lengths{3, static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)};
  nc_type type = NC_FLOAT;
  std::function<double(int field, std::size_t record, std::size_t row, std::size_t i)> value =
      [](int field, std::size_t record, std::size_t row, std::size_t i) {
        return 1.0 + field + 0.25 * static_cast<double>(record) + 1e-3 * static_cast<double>(row) +
               1e-6 * static_cast<double>(i);
      };
  bool coordinates = true;
  float x_start = dx;  // x of index 0
};

class InitialFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("stratflow-initial-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const FileLayout& layout) {
    const std::string path = (dir_ / name).string();
    int id = 0;
    EXPECT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &id), NC_NOERR);
    std::vector<int> dims(layout.dims.size());
    for (std::size_t d = 0; d < dims.size(); ++d)
      EXPECT_EQ(nc_def_dim(id, layout.dims[d].c_str(), layout.lengths[d], &dims[d]), NC_NOERR);
    std::vector<int> vars(layout.fields.size());
    for (std::size_t f = 0; f < vars.size(); ++f)
      EXPECT_EQ(nc_def_var(id, layout.fields[f].c_str(), layout.type, static_cast<int>(dims.size()),
                           dims.data(), &vars[f]),
                NC_NOERR);
    int x_var = -1, y_var = -1;
    const bool has_axes = layout.coordinates && layout.dims.size() >= 2;
    if (has_axes) {
      nc_def_var(id, layout.dims[dims.size() - 1].c_str(), NC_FLOAT, 1, &dims.back(), &x_var);
      nc_def_var(id, layout.dims[dims.size() - 2].c_str(), NC_FLOAT, 1, &dims[dims.size() - 2],
                 &y_var);
    }
    EXPECT_EQ(nc_enddef(id), NC_NOERR);
    if (has_axes) {
      std::vector<float> axis(layout.lengths.back());
      for (std::size_t i = 0; i < axis.size(); ++i)
        axis[i] = layout.x_start + static_cast<float>(i) * dx;
      nc_put_var_float(id, x_var, axis.data());
      axis.resize(layout.lengths[dims.size() - 2]);
      for (std::size_t j = 0; j < axis.size(); ++j) axis[j] = static_cast<float>(j + 1) * dy;
      nc_put_var_float(id, y_var, axis.data());
    }
    const std::size_t records = layout.dims.size() == 3 ? layout.lengths[0] : 1;
    // A one-dimensional variable is one row of nx values.
    const std::size_t used = layout.dims.size();
    const std::size_t ny = used >= 2 ? layout.lengths[used - 2] : 1, nx = layout.lengths.back();
    std::vector<double> slab(ny * nx);
    for (std::size_t f = 0; f < vars.size(); ++f) {
      const int field = layout.fields[f] == "u" ? 0 : layout.fields[f] == "v" ? 1 : 2;
      for (std::size_t q = 0; q < records; ++q) {
        for (std::size_t j = 0; j < ny; ++j)
          for (std::size_t i = 0; i < nx; ++i) slab[j * nx + i] = layout.value(field, q, j, i);
        const std::size_t start[3] = {q, 0, 0}, count[3] = {1, ny, nx};
        const int put =
            nc_put_vara_double(id, vars[f], start + (3 - used), count + (3 - used), slab.data());
        EXPECT_EQ(put, NC_NOERR);
      }
    }
    EXPECT_EQ(nc_close(id), NC_NOERR);
    return path;
  }

  // What read_initial_file says of the file at path, read as process `rank`.
  static std::string problem(const std::string& text, int rank, std::vector<float>& values) {
    const InitialState s = state_of(text);
    return read_initial_file(s, rank, values);
  }

  fs::path dir_;
};

TEST_F(InitialFile, ReadsAProcesssRowsOfTheLastRecordOrTheOneNamed) {
  const FileLayout layout;
  const std::string path = write("start.nc", layout);
  struct Case {
    std::string text;
    int rank;
    std::size_t record;
  };
  const Case cases[] = {{"file=" + path, 1, 2}, {"file=" + path + ",record=0", procs - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<float> values;
    ASSERT_EQ(problem(c.text, c.rank, values), "");
    ASSERT_EQ(values.size(), 3u * bs);
    for (int f = 0; f < 3; ++f)
      for (int e : {0, nx + 5, bs - 1}) {
        const std::size_t row = static_cast<std::size_t>(c.rank) * rows + e / nx;
        EXPECT_EQ(values[f * bs + e], static_cast<float>(layout.value(f, c.record, row, e % nx)))
            << "field " << f << ", element " << e;
      }
  }
}

// The layout a post-processed run writes: density alone over (t, y, x), in doubles here; the
// fluid starts at rest, and the state takes the top wall row's density but not its velocity.
TEST_F(InitialFile, DensityAloneStartsAtRest) {
  FileLayout layout;
  layout.fields = {"density"};
  layout.type = NC_DOUBLE;
  const std::string path = write("density.nc", layout);
  Parameters p;
  p.initial = "file=" + path;
  const int saved_rank = rank, saved_nproc = nproc;
  rank = procs - 1;
  nproc = procs;
  auto u = std::make_unique<Block>(), v = std::make_unique<Block>(),
       rho = std::make_unique<Block>();
  u->fill(cf{9.0f, 9.0f});
  set_initial_state(p, *u, *v, *rho);
  for (int e : {0, bs / 2, bs - nx, bs - 1}) {
    const std::size_t row = static_cast<std::size_t>(rank) * rows + e / nx;
    EXPECT_EQ((*u)[e], cf(0.0f, 0.0f));
    EXPECT_EQ((*v)[e], cf(0.0f, 0.0f));
    EXPECT_EQ((*rho)[e], cf(static_cast<float>(layout.value(2, 2, row, e % nx)), 0.0f));
  }
  rank = saved_rank;
  nproc = saved_nproc;
}

// And with velocities: u and v in the rows between the walls, zero in the wall row.
TEST_F(InitialFile, TheWallRowsVelocityIsHeldAtZero) {
  FileLayout layout;
  layout.dims = {"y", "x"};
  layout.lengths = {static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)};
  const std::string path = write("start.nc", layout);
  Parameters p;
  p.initial = "file=" + path;
  const int saved_rank = rank, saved_nproc = nproc;
  rank = 0;
  nproc = procs;
  auto u = std::make_unique<Block>(), v = std::make_unique<Block>(),
       rho = std::make_unique<Block>();
  set_initial_state(p, *u, *v, *rho);
  EXPECT_EQ((*u)[3], cf(0.0f, 0.0f));
  EXPECT_EQ((*v)[3], cf(0.0f, 0.0f));
  EXPECT_EQ((*rho)[3], cf(static_cast<float>(layout.value(2, 0, 0, 3)), 0.0f));
  EXPECT_EQ((*u)[nx + 3], cf(static_cast<float>(layout.value(0, 0, 1, 3)), 0.0f));
  EXPECT_EQ((*v)[nx + 3], cf(static_cast<float>(layout.value(1, 0, 1, 3)), 0.0f));
  rank = saved_rank;
  nproc = saved_nproc;
}

TEST_F(InitialFile, RefusesAFileThisRunCannotStartFrom) {
  const std::size_t x_points = static_cast<std::size_t>(nx),
                    y_points = static_cast<std::size_t>(ny);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(FileLayout&)> change;
    std::string reason;
    const char* keys = "";
  };
  const Case cases[] = {
      {"no-density.nc",
       [](FileLayout& s) {
         s.fields = {"u", "v"};
       },
       "no variable density"},
      {"u-alone.nc",
       [](FileLayout& s) {
         s.fields = {"u", "density"};
       },
       "a variable u without v: give both velocities, or neither"},
      {"small.nc",
       [&](FileLayout& s) {
         s.lengths = {1, y_points / 2, x_points / 2};
         s.coordinates = false;
       },
       "u is over (t = 1, y = " + std::to_string(ny / 2) + ", x = " + std::to_string(nx / 2) +
           "), not this run's grid (y = " + std::to_string(ny) + ", x = " + std::to_string(nx) +
           ")"},
      {"swapped.nc",
       [](FileLayout& s) {
         s.dims = {"t", "x", "y"};
       },
       "u is over (t = 3, x = " + std::to_string(ny) + ", y = " + std::to_string(nx) +
           "), not (y, x) or (t, y, x): its last two dimensions are y and x"},
      {"one-d.nc",
       [&](FileLayout& s) {
         s.dims = {"x"};
         s.lengths = {x_points};
         s.coordinates = false;
       },
       "u is over (x = " + std::to_string(nx) + "), not (y, x) or (t, y, x)"},
      {"records.nc", [](FileLayout&) {}, "record 3: out of range: the file holds 3 (0 to 2)",
       ",record=3"},
      {"no-records.nc", [](FileLayout& s) { s.lengths[0] = 0; }, "its fields hold no records"},
      {"x-from-zero.nc", [](FileLayout& s) { s.x_start = 0.0f; },
       "another grid: x[0] = 0, this run's "},
      {"nan.nc",
       [&](FileLayout& s) {
         s.value = [nan](int field, std::size_t record, std::size_t row, std::size_t i) {
           return field == 2 && record == 2 && row == 5 && i == 7 ? nan : 1.0;
         };
       },
       "density is not finite in record 2 at y = 5, x = 7 (indices from 0)"},
      {"negative.nc",
       [&](FileLayout& s) {
         s.value = [](int field, std::size_t, std::size_t row, std::size_t i) {
           return field == 2 && row == 9 && i == 1 ? -0.5 : 1.0;
         };
       },
       "density is not positive (-0.5) in record 2 at y = 9, x = 1"},
      {"infinite-v.nc",
       [&](FileLayout& s) {
         s.type = NC_DOUBLE;
         s.value = [](int field, std::size_t, std::size_t row, std::size_t) {
           return field == 1 && row == 2 ? 1e300 : 1.0;
         };
       },
       "v has values beyond single precision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileLayout layout;
    c.change(layout);
    const std::string path = write(c.name, layout);
    std::vector<float> values;
    const std::string got = problem("file=" + path + c.keys, 0, values);
    EXPECT_NE(got.find(c.reason), std::string::npos) << got;
  }
  // Not a NetCDF file, and none at all.
  const std::string text = (dir_ / "notes.nc").string();
  std::FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("not NetCDF\n", f);
  std::fclose(f);
  std::vector<float> values;
  EXPECT_EQ(problem("file=" + text, 0, values), "not a NetCDF file");
  EXPECT_EQ(problem("file=" + (dir_ / "none.nc").string(), 0, values),
            "cannot open it: No such file or directory");
}

// A classic file cut short inside its records: NetCDF would read the missing values as fill
// values, so the header's offsets and lengths are compared with the file's size.
TEST_F(InitialFile, RefusesAFileCutShortNamingWhatItLacks) {
  // Without coordinates, whose check would otherwise catch a cut through them.
  FileLayout three;
  three.coordinates = false;
  three.fields = {"density", "u", "v"};  // the cut in v, which NetCDF would read as zeros
  FileLayout density_alone = three;
  density_alone.fields = {"density"};
  density_alone.dims = {"y", "x"};
  density_alone.lengths = {static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)};
  struct Case {
    const char* name;
    FileLayout layout;
    std::uintmax_t cut;
  };
  // Three records of u, v and density, interleaved record by record, cut inside the last
  // record (by 1000 or 70000 bytes); a fixed-size density alone, cut by one value.
  const Case cases[] = {{"records-1000.nc", three, 1000},
                        {"records-70000.nc", three, 70000},
                        {"fixed-4.nc", density_alone, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.layout);
    const std::uintmax_t whole = fs::file_size(path);
    std::vector<float> values;
    ASSERT_EQ(problem("file=" + path, procs - 1, values), "");
    fs::resize_file(path, whole - c.cut);
    EXPECT_EQ(problem("file=" + path, procs - 1, values),
              path + " is cut short: it lacks " + std::to_string(c.cut) + " of the " +
                  std::to_string(whole) + " bytes its header gives its variables");
    // The first process's rows are all there, yet the file is refused on every process alike.
    EXPECT_NE(problem("file=" + path, 0, values), "");
  }
}

// What is not a regular file is refused before it is opened: a FIFO would keep the run
// waiting for a writer, a device reads what is no file.
TEST_F(InitialFile, RefusesWhatIsNotARegularFile) {
  const std::string fifo = (dir_ / "fifo.nc").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A writer holds the FIFO open, so that a reader that opens it anyway does not wait forever.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "CDF\001", 4), 4);
  struct Case {
    std::string path, says;
  };
  const Case cases[] = {{fifo, "a FIFO, not a regular file"},
                        {dir_.string(), "a directory, not a regular file"},
                        {"/dev/null", "a character device, not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<float> values;
    EXPECT_EQ(problem("file=" + c.path, 0, values), c.says);
  }
  close(writer);
}

}  // namespace

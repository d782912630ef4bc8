// The assembled density.nc: global rows from ranks and local rows, bit-exact values,
// coordinates and attributes, what standard readers make of it, and the refusals.
#include <bit>
#include <cstdint>

#include "post_test.hpp"

using namespace strat;
using namespace post_test;

namespace {

// Every value of a run distinct and exact (grids up to 2048 points, up to 254
// records): the record in the exponent, the global row and the x index in the
// mantissa. A few special values ride along, two of them on the rows where rank 0's
// file meets rank 1's.
float encoded(int q, int row, int i) {
  const int special_record = std::min(3, run_records);
  if (q == special_record && row == run_rows + 1 && i == 5)
    return std::bit_cast<float>(0x7FC01234u);  // NaN with a payload
  if (q == special_record && row == run_rows && i == 1) return -0.0f;
  if (q == 1 && row == 1 && i == 1) return std::bit_cast<float>(0x7F800000u);  // +infinity
  if (q == run_records && row == nx && i == nx)
    return std::bit_cast<float>(0x00000001u);  // subnormal
  const auto place = static_cast<std::uint32_t>(row - 1) * static_cast<std::uint32_t>(nx) +
                     static_cast<std::uint32_t>(i - 1);
  return std::bit_cast<float>(static_cast<std::uint32_t>(1 + (q - 1) % 254) << 23 |
                              (place & 0x7FFFFFu));
}

std::vector<float> read_float_var(int id, const char* name, std::size_t count) {
  int var = 0;
  std::vector<float> values(count);
  EXPECT_EQ(nc_inq_varid(id, name, &var), NC_NOERR) << name;
  EXPECT_EQ(nc_get_var_float(id, var, values.data()), NC_NOERR) << name;
  return values;
}

std::vector<int> read_int_var(int id, const char* name, std::size_t count) {
  int var = 0;
  std::vector<int> values(count);
  EXPECT_EQ(nc_inq_varid(id, name, &var), NC_NOERR) << name;
  EXPECT_EQ(nc_get_var_int(id, var, values.data()), NC_NOERR) << name;
  return values;
}

std::string text_att(int id, int var, const char* name) {
  std::size_t len = 0;
  if (nc_inq_attlen(id, var, name, &len) != NC_NOERR) return "<absent>";
  std::string text(len, '\0');
  nc_get_att_text(id, var, name, text.data());
  return text;
}

// Counts the values of density.nc in dir whose bits differ from expected(q, row, i)
// and describes the first.
std::pair<std::size_t, std::string> compare_density(
    const fs::path& dir, const std::function<float(int, int, int)>& expected) {
  int id = 0;
  EXPECT_EQ(nc_open((dir / "density.nc").c_str(), NC_NOWRITE, &id), NC_NOERR);
  const std::vector<float> all =
      read_float_var(id, "density", static_cast<std::size_t>(run_records) * nx * nx);
  nc_close(id);
  std::size_t wrong = 0;
  std::string first;
  for (int q = 1; q <= run_records; ++q)
    for (int row = 1; row <= nx; ++row)
      for (int i = 1; i <= nx; ++i) {
        const float got = all[(static_cast<std::size_t>(q - 1) * nx + (row - 1)) * nx + (i - 1)];
        if (std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(expected(q, row, i)))
          continue;
        if (wrong++ == 0)
          first = "record " + std::to_string(q) + ", row " + std::to_string(row) + ", x index " +
                  std::to_string(i);
      }
  return {wrong, first};
}

// One run of four processes, assembled once for all tests that read it.
class AssembledRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("assembled");
    write_run(dir_->path(), run_procs, encoded);
    result_ = new Result(run_post(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
  }
  void SetUp() override { ASSERT_EQ(result_->status, 0) << result_->err; }

  static fs::path file() { return dir_->path() / "density.nc"; }

  static ScratchDir* dir_;
  static Result* result_;
};
ScratchDir* AssembledRun::dir_ = nullptr;
Result* AssembledRun::result_ = nullptr;

TEST_F(AssembledRun, WritesTheFileAndNothingElse) {
  std::vector<std::string> expected = {"density.nc"};
  for (int k = 0; k < run_procs; ++k) expected.push_back(process_file_name(k));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_->path()), expected);
  EXPECT_EQ(result_->err, "");
}

TEST_F(AssembledRun, ValuesAreTheSlabsBitForBitOnTheGlobalRows) {
  const auto [wrong, first] = compare_density(dir_->path(), encoded);
  EXPECT_EQ(wrong, 0u) << "first at " << first;
}

TEST_F(AssembledRun, CoordinatesAreTheProgramsGridAndModelTimes) {
  int id = 0;
  ASSERT_EQ(nc_open(file().c_str(), NC_NOWRITE, &id), NC_NOERR);
  const std::vector<float> x = read_float_var(id, "x", nx), y = read_float_var(id, "y", nx),
                           t = read_float_var(id, "t", run_records),
                           model_times = read_float_var(id, "model_time", run_records);
  const std::vector<int> steps = read_int_var(id, "step", run_records);
  nc_close(id);
  // Grid point i sits at i·dx, dx the float nearest 2π/n; row 1 is the bottom wall.
  if (standard_grid()) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(x[0]), 0x3BC90FDBu);
    EXPECT_EQ(x[1023], 6.28318548f);
    EXPECT_EQ(y[1023], 6.28318548f);
  }
  EXPECT_EQ(y[0], x[0]);
  EXPECT_EQ(y[run_rows - 1], static_cast<float>(run_rows) * dy);  // top row of rank 0
  EXPECT_EQ(y[run_rows], static_cast<float>(run_rows + 1) * dy);  // bottom row of rank 1
  for (int i = 1; i <= nx; ++i) {
    ASSERT_EQ(x[i - 1], static_cast<float>(i) * dx) << i;
    ASSERT_EQ(y[i - 1], x[i - 1]) << i;
  }
  // Record q is step plot_freq·q, at the model time whose decimal a reader types:
  // 1.4, not the float product 700·dt = 1.4000001 of the progress line. model_time
  // holds the same bits for tools that rewrite t.
  if (standard_run) {
    EXPECT_EQ(t[0], 0.2f);
    EXPECT_EQ(t[6], 1.4f);
    EXPECT_EQ(t[14], 3.0f);
    EXPECT_EQ(t[19], 4.0f);
  }
  for (int q = 1; q <= run_records; ++q) {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    EXPECT_EQ(bits(t[q - 1]), bits(model_time_at_step(plot_freq * q, standard_dt))) << q;
    EXPECT_EQ(bits(model_times[q - 1]), bits(t[q - 1])) << q;
    EXPECT_EQ(steps[q - 1], plot_freq * q) << q;
  }
}

TEST_F(AssembledRun, LayoutAndAttributesFollowCF) {
  int id = 0;
  ASSERT_EQ(nc_open(file().c_str(), NC_NOWRITE, &id), NC_NOERR);
  int unlimited = -1, t_dim = -1;
  nc_inq_unlimdim(id, &unlimited);
  nc_inq_dimid(id, "t", &t_dim);
  EXPECT_EQ(unlimited, t_dim);  // time is the record dimension

  // Each variable: its type and dimensions, slowest first.
  const std::tuple<const char*, nc_type, std::vector<std::string>> vars[] = {
      {"density", NC_FLOAT, {"t", "y", "x"}}, {"t", NC_FLOAT, {"t"}}, {"step", NC_INT, {"t"}},
      {"model_time", NC_FLOAT, {"t"}},        {"y", NC_FLOAT, {"y"}}, {"x", NC_FLOAT, {"x"}}};
  for (const auto& [name, want_type, dims] : vars) {
    int var = 0, ndims = 0, dimids[NC_MAX_VAR_DIMS];
    nc_type type{};
    ASSERT_EQ(nc_inq_varid(id, name, &var), NC_NOERR) << name;
    nc_inq_var(id, var, nullptr, &type, &ndims, dimids, nullptr);
    EXPECT_EQ(type, want_type) << name;
    ASSERT_EQ(ndims, static_cast<int>(dims.size())) << name;
    for (int d = 0; d < ndims; ++d) {
      char dim_name[NC_MAX_NAME + 1];
      std::size_t len = 0;
      nc_inq_dim(id, dimids[d], dim_name, &len);
      EXPECT_EQ(dim_name, dims[d]) << name;
      EXPECT_EQ(len, static_cast<std::size_t>(dims[d] == "t" ? run_records : nx)) << name;
    }
  }

  // Model time is seconds with no reference date; an axis "T" would make t a CF time
  // coordinate, which needs "s since <date>", so t has none.
  const std::tuple<const char*, const char*, const char*> texts[] = {
      {"x", "axis", "X"},
      {"y", "axis", "Y"},
      {"t", "long_name", "model time"},
      {"t", "units", "s"},
      {"t", "axis", "<absent>"},
      {"t", "standard_name", "<absent>"},
      {"t", "calendar", "<absent>"},
      {"step", "long_name", "time step"},
      {"model_time", "long_name", "model time"},
      {"model_time", "units", "s"},
      {"x", "units", "m"},
      {"y", "units", "m"},
      {"density", "units", "1"},
      {"density", "long_name", "density"},
      {nullptr, "Conventions", "CF-1.8"}};
  for (const auto& [var_name, att, value] : texts) {
    int var = NC_GLOBAL;
    if (var_name) nc_inq_varid(id, var_name, &var);
    EXPECT_EQ(text_att(id, var, att), value) << (var_name ? var_name : "global") << ":" << att;
  }
  for (const char* var_name : {"x", "y", "t"}) {
    int var = 0;
    nc_inq_varid(id, var_name, &var);
    EXPECT_NE(text_att(id, var, "long_name"), "<absent>") << var_name;
  }

  // The run's parameters, as the program has them.
  const std::pair<const char*, float> floats[] = {{"reynolds_number", 1024.0f},
                                                  {"viscosity", 1.0f / 1024.0f},
                                                  {"diffusivity", 1.0f / 1024.0f},
                                                  {"gravity", 9.81f},
                                                  {"dt", 0.002f},
                                                  {"amplitude", 0.5f},
                                                  {"lx", lx},
                                                  {"ly", recorded_ly()}};
  for (const auto& [att, value] : floats) {
    float got = 0.0f;
    EXPECT_EQ(nc_get_att_float(id, NC_GLOBAL, att, &got), NC_NOERR) << att;
    EXPECT_EQ(got, value) << att;
  }
  const std::pair<const char*, int> ints[] = {{"steps", nt},
                                              {"snapshot_every", plot_freq},
                                              {"checkpoint_every", checkpoint_freq},
                                              {"nx", nx},
                                              {"ny", nx},
                                              {"processes", run_procs},
                                              {"diagnostics_every", 0}};  // 0: no diagnostics.nc
  for (const auto& [att, value] : ints) {
    int got = 0;
    EXPECT_EQ(nc_get_att_int(id, NC_GLOBAL, att, &got), NC_NOERR) << att;
    EXPECT_EQ(got, value) << att;
  }
  nc_close(id);
}

// Runs of spaces as one, so that column alignment does not matter.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c == '\t' ? ' ' : c;
  return out;
}

TEST_F(AssembledRun, NcdumpReadsTheHeader) {
  if (!have_tool("ncdump")) GTEST_SKIP() << "ncdump is not installed (Debian: netcdf-bin)";
  const Result dump =
      run_command("ncdump -h '" + file().string() + "'", dir_->path().string() + "-ncdump");
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::string header = squeezed(dump.out);
  const std::string records = std::to_string(run_records), size = std::to_string(nx);
  for (const std::string& line :
       {"t = UNLIMITED ; // (" + records + " currently)", "y = " + size + " ;",
        "x = " + size + " ;", std::string("float density(t, y, x) ;"), std::string("float x(x) ;"),
        std::string("x:axis = \"X\" ;"), std::string("float t(t) ;"),
        std::string("t:units = \"s\" ;"), std::string("int step(t) ;"),
        std::string("float model_time(t) ;"), std::string(":Conventions = \"CF-1.8\" ;"),
        ":processes = " + std::to_string(run_procs) + " ;", std::string(":dt = 0.002f ;")})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\nin:\n" << dump.out;
}

TEST_F(AssembledRun, CdoSeesTheGridAndEveryTimeStep) {
  if (!have_tool("cdo")) GTEST_SKIP() << "cdo is not installed (Debian: cdo)";
  const fs::path scratch = dir_->path().string() + "-cdo";
  const Result grid = run_command("cdo -s griddes '" + file().string() + "'", scratch);
  ASSERT_EQ(grid.status, 0) << grid.err;
  const std::string text = squeezed(grid.out);
  std::vector<std::string> lines = {"gridtype = generic",
                                    "gridsize = " + std::to_string(nx * nx),
                                    "xsize = " + std::to_string(nx),
                                    "ysize = " + std::to_string(nx),
                                    "xname = x",
                                    "yname = y"};
  if (standard_grid())
    for (const char* line : {"xfirst = 0.006135923", "xinc = 0.006135923", "yfirst = 0.006135923",
                             "yinc = 0.006135923"})
      lines.emplace_back(line);
  for (const std::string& line : lines)
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << grid.out;

  const Result steps = run_command("cdo -s ntime '" + file().string() + "'", scratch);
  ASSERT_EQ(steps.status, 0) << steps.err;
  EXPECT_EQ(squeezed(steps.out), std::to_string(run_records) + "\n");
  EXPECT_EQ(steps.err, "");  // no complaint about the time axis
}

// Model time cut to whole seconds as CDO shows it: 0000-00-00T00:00:01 for 1.4 and 1.8.
std::string cdo_timestamp(int step) {
  const long seconds = 2L * step / 1000;  // step·0.002 without its fraction
  char text[32];
  std::snprintf(text, sizeof text, "0000-00-00T%02ld:%02ld:%02ld", seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return text;
}

// CDO has no time without a calendar date: it reads t as seconds, drops the fraction
// and writes its own t, but carries step and model_time through as data. docs/output.md
// says so; this checks it of the CDO installed.
TEST_F(AssembledRun, CdoKeepsModelTimeAndStepAsData) {
  if (!have_tool("cdo")) GTEST_SKIP() << "cdo is not installed (Debian: cdo)";
  ScratchDir out("cdo-output");
  const Result stamps =
      run_command("cdo -s showtimestamp '" + file().string() + "'", out.path().string() + "-run");
  ASSERT_EQ(stamps.status, 0) << stamps.err;
  EXPECT_EQ(stamps.err, "");
  std::string expected;
  for (int q = 1; q <= run_records; ++q) expected += " " + cdo_timestamp(plot_freq * q);
  EXPECT_EQ(squeezed(stamps.out), expected + "\n")
      << "CDO shows t differently now: update docs/output.md";
  if (!standard_run) GTEST_SKIP() << "the records below are the standard run's";

  // Record 5 (model time 1.0) and record 7 (1.4, where CDO's t says 1).
  const std::tuple<int, const char*, const char*, const char*> records[] = {
      {5, "t = 1 ;", "step = 500 ;", "model_time = 1 ;"},
      {7, "t = 1 ;", "step = 700 ;", "model_time = 1.4 ;"}};
  for (const auto& [q, t_line, step_line, time_line] : records) {
    SCOPED_TRACE("record " + std::to_string(q));
    const fs::path selected = out.path() / ("record" + std::to_string(q) + ".nc");
    const Result sel = run_command("cdo -s seltimestep," + std::to_string(q) + " '" +
                                       file().string() + "' '" + selected.string() + "'",
                                   out.path().string() + "-run");
    ASSERT_EQ(sel.status, 0) << sel.err;
    EXPECT_EQ(sel.err, "");
    const Result dump = run_command("ncdump -v t,step,model_time '" + selected.string() + "'",
                                    out.path().string() + "-run");
    ASSERT_EQ(dump.status, 0) << dump.err;
    for (const char* line : {t_line, step_line, time_line, "model_time:units = \"s\" ;"})
      EXPECT_NE(dump.out.find(line), std::string::npos) << line << "\nin:\n" << dump.out;
  }
}

// The xarray lines of docs/output.md: records selected by the model time as written, t kept as
// plain float seconds (no date or duration decoding), and t restored from model_time in
// a file that CDO wrote.
TEST_F(AssembledRun, XarraySelectsRecordsByModelTime) {
  if (!standard_run) GTEST_SKIP() << "the model times below are the standard run's";
  const std::string python = "/usr/bin/python3";
  ScratchDir out("xarray");
  if (run_command(python + " -c 'import xarray'", out.path().string() + "-run").status != 0)
    GTEST_SKIP() << "xarray is not installed for " << python << " (Debian: python3-xarray)";
  const fs::path script = out.path() / "select.py";
  std::ofstream(script) << R"(import sys
import numpy as np
import xarray as xr
ds = xr.open_dataset(sys.argv[1])
record = ds.density.sel(t=1.4)
same = np.array_equal(record.values, ds.density.isel(t=6).values, equal_nan=True)
print(ds.t.dtype, ds.t.attrs["units"], same)
print(int(ds.step.sel(t=1.4)), int(ds.step.sel(t=3.0)), int(ds.step.sel(t=4.0)))
print(list(ds.step.sel(t=slice(1.0, 2.0)).values))
if len(sys.argv) > 2:
    cdo = xr.open_dataset(sys.argv[2])
    cdo = cdo.assign_coords(t=cdo.model_time)
    print(float(cdo.t[0]), int(cdo.step.sel(t=1.4)))
)";
  std::string command = python + " '" + script.string() + "' '" + file().string() + "'";
  std::string expected = "float32 s True\n700 1500 2000\n[500, 600, 700, 800, 900, 1000]\n";
  if (have_tool("cdo")) {
    const fs::path selected = out.path() / "record7.nc";
    ASSERT_EQ(
        run_command("cdo -s seltimestep,7 '" + file().string() + "' '" + selected.string() + "'",
                    out.path().string() + "-run")
            .status,
        0);
    command += " '" + selected.string() + "'";
    expected += "1.399999976158142 700\n";
  }
  const Result result = run_command(command, out.path().string() + "-run");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected) << result.err;
}

// NCO selects a record by its model time and prints it as written.
TEST_F(AssembledRun, NcoSelectsRecordsByModelTime) {
  if (!standard_run) GTEST_SKIP() << "the model times below are the standard run's";
  if (!have_tool("ncks")) GTEST_SKIP() << "ncks is not installed (Debian: nco)";
  const Result result =
      run_command("ncks --trd -H -C -d t,1.4 -v step,model_time '" + file().string() + "'",
                  dir_->path().string() + "-nco");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("t[6]=1.4 step[6]=700"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("t[6]=1.4 model_time[6]=1.4"), std::string::npos) << result.out;
}

TEST(ProcessCount, ComesFromTheFilesPresent) {
  // Two processes of n/2 rows each (512 in the standard run): the second file's first
  // row is global row n/2 + 1.
  ScratchDir dir("two-processes");
  write_run(dir.path(), 2, encoded);
  const Result result = run_post(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  int id = 0, processes = 0;
  ASSERT_EQ(nc_open((dir.path() / "density.nc").c_str(), NC_NOWRITE, &id), NC_NOERR);
  nc_get_att_int(id, NC_GLOBAL, "processes", &processes);
  nc_close(id);
  EXPECT_EQ(processes, 2);
  const auto [wrong, first] = compare_density(dir.path(), encoded);
  EXPECT_EQ(wrong, 0u) << "first at " << first;
}

// A directory that the program must refuse: how to set it up, the file the message
// names and what it says about it.
struct Refusal {
  const char* what;
  std::function<void(const fs::path&)> setup;
  std::string file;
  const char* says;
};

// The build's process files, NetCDF's fill value throughout.
void run_files(const fs::path& dir) {
  for (int k = 0; k < run_procs; ++k) write_slab(dir / process_file_name(k));
}

SlabShape shape_with(int d, const char* name, std::size_t length) {
  SlabShape shape;
  shape.names[d] = name;
  shape.lengths[d] = length;
  return shape;
}

TEST(Refusal, NamesTheFileAndLeavesNoOutputBehind) {
  // The last process's file, one in the middle and the first beyond the build's.
  const std::string last = process_file_name(run_procs - 1),
                    middle = process_file_name(run_procs / 2),
                    beyond = process_file_name(run_procs);
  const Refusal cases[] = {
      {"no files at all", [](const fs::path&) {}, "project000.nc", "missing"},
      {"the last file missing",
       [&](const fs::path& dir) {
         run_files(dir);
         fs::remove(dir / last);
       },
       last, "missing"},
      {"a file missing in the middle",
       [&](const fs::path& dir) {
         run_files(dir);
         fs::remove(dir / middle);
       },
       middle, "missing"},
      {"a file more than the rows allow",
       [&](const fs::path& dir) {
         run_files(dir);
         write_slab(dir / beyond);
       },
       beyond, "one file too many"},
      {"a file of another row count",
       [&](const fs::path& dir) {
         run_files(dir);
         write_slab(dir / middle, shape_with(2, "y", run_rows / 2));
       },
       middle, "wrong shape"},
      {"a file with a record too few",
       [](const fs::path& dir) {
         run_files(dir);
         write_slab(dir / "project001.nc", shape_with(0, "t", run_records - 1));
       },
       "project001.nc", "wrong shape"},
      {"x and y swapped",
       [&](const fs::path& dir) {
         run_files(dir);
         SlabShape shape;
         shape.names = {"t", "y", "x"};
         shape.lengths = {run_records, run_rows, static_cast<std::size_t>(nx)};
         write_slab(dir / last, shape);
       },
       last, "wrong shape"},
      {"a first file whose rows do not divide the grid",
       [](const fs::path& dir) { write_slab(dir / "project000.nc", shape_with(2, "y", nx - 1)); },
       "project000.nc", "wrong shape"},
      {"double precision",
       [](const fs::path& dir) {
         run_files(dir);
         SlabShape shape;
         shape.type = NC_DOUBLE;
         write_slab(dir / "project000.nc", shape);
       },
       "project000.nc", "wrong shape"},
      {"another variable",
       [&](const fs::path& dir) {
         run_files(dir);
         SlabShape shape;
         shape.variable = "density";
         write_slab(dir / middle, shape);
       },
       middle, "wrong shape"},
      {"not NetCDF",
       [](const fs::path& dir) {
         run_files(dir);
         std::ofstream(dir / "project001.nc") << "density 1.0 1.0 1.0\n";
       },
       "project001.nc", "not a NetCDF file"},
      {"cut one byte short",
       [&](const fs::path& dir) {
         run_files(dir);
         fs::resize_file(dir / last, fs::file_size(dir / last) - 1);
       },
       last, "truncated"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("refusal");
    c.setup(dir.path());
    const std::vector<std::string> before = names_in(dir.path());
    const Result result = run_post(dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find((dir.path() / c.file).string() + ": " + c.says), std::string::npos)
        << result.err;
    EXPECT_EQ(names_in(dir.path()), before);  // no density.nc, no temporary, no picture
  }
}

TEST(Refusal, AnOutputThatCannotBePutInPlaceLeavesNoTemporary) {
  // A directory in the way of one output: it is written in full, then cannot be renamed.
  for (const char* output : {"density.nc"}) {
    SCOPED_TRACE(output);
    ScratchDir dir("in-the-way");
    run_files(dir.path());
    fs::create_directories(dir.path() / output / "kept");
    const Result result = run_post(dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find((dir.path() / output).string() + ": cannot rename"),
              std::string::npos)
        << result.err;
    for (const std::string& name : names_in(dir.path()))
      EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    EXPECT_TRUE(fs::exists(dir.path() / output / "kept"));
  }
}

TEST(Refusal, UsageAndDirectory) {
  ScratchDir dir("usage");
  const Result none = run_command(std::string("'") + STRATFLOW_POST + "'", dir.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("usage: stratflow-post [options] DIR"), std::string::npos) << none.err;
  const fs::path absent = dir.path() / "no-such-run";
  const Result missing = run_post(absent);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(absent.string() + ": not a directory"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(absent));
}

}  // namespace

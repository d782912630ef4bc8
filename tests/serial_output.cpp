// The per-process NetCDF files: names, layout, records and failures.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output.hpp"

using namespace strat;
namespace fs = std::filesystem;

namespace {

const std::size_t record = static_cast<std::size_t>(nx) * rows;
// The records of a run of the build's length and cadence: 20 in the standard run.
constexpr int nrecords = nt / plot_freq;

// Runs each test in a fresh directory, as a process of the given rank would.
class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("stratflow-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    rank = 2;
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
    rank = 0;
  }

  // The whole variable, in file order (t, x, y).
  static std::vector<float> read_all(const std::string& name) {
    int id = 0, var = 0;
    EXPECT_EQ(nc_open(name.c_str(), NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(id, "vorticity", &var), NC_NOERR);
    std::vector<float> all(nrecords * record);
    EXPECT_EQ(nc_get_var_float(id, var, all.data()), NC_NOERR);
    nc_close(id);
    return all;
  }

  static std::vector<float> ramp(float offset) {
    std::vector<float> in(bs);
    for (int e = 0; e < bs; ++e) in[e] = offset + static_cast<float>(e);
    return in;
  }

 private:
  fs::path old_, dir_;
};

TEST(FileName, RankIsPaddedToThreeDigits) {
  const std::pair<int, const char*> cases[] = {{0, "project000.nc"},
                                               {3, "project003.nc"},
                                               {7, "project007.nc"},
                                               {42, "project042.nc"},
                                               {123, "project123.nc"}};
  for (const auto& [r, name] : cases) EXPECT_EQ(netcdf_file_name(r), name);
}

TEST_F(OutputFile, NewFileIsClassicWithVorticityOverTXYAllZero) {
  create_netcdf_file(nrecords);
  int id = 0;
  ASSERT_EQ(nc_open("project002.nc", NC_NOWRITE, &id), NC_NOERR);
  int format = 0, ndims = 0, nvars = 0, ngatts = 0, unlimited = 0;
  nc_inq_format(id, &format);
  nc_inq(id, &ndims, &nvars, &ngatts, &unlimited);
  EXPECT_EQ(format, NC_FORMAT_CLASSIC);
  EXPECT_EQ(ndims, 3);
  EXPECT_EQ(nvars, 1);
  EXPECT_EQ(ngatts, 0);
  EXPECT_EQ(unlimited, -1);
  // 1024, 256 and 20 in the standard run.
  const std::pair<const char*, std::size_t> dims[] = {{"x", nx}, {"y", rows}, {"t", nrecords}};
  for (int d = 0; d < 3; ++d) {
    char name[NC_MAX_NAME + 1];
    std::size_t len = 0;
    nc_inq_dim(id, d, name, &len);
    EXPECT_STREQ(name, dims[d].first);
    EXPECT_EQ(len, dims[d].second);
  }
  char name[NC_MAX_NAME + 1];
  nc_type type{};
  int var_dims[NC_MAX_VAR_DIMS], nvdims = 0, natts = 0;
  nc_inq_var(id, 0, name, &type, &nvdims, var_dims, &natts);
  EXPECT_STREQ(name, "vorticity");
  EXPECT_EQ(type, NC_FLOAT);
  ASSERT_EQ(nvdims, 3);
  EXPECT_EQ(var_dims[0], 2);  // t
  EXPECT_EQ(var_dims[1], 0);  // x
  EXPECT_EQ(var_dims[2], 1);  // y
  EXPECT_EQ(natts, 0);
  nc_close(id);
  const std::vector<float> all = read_all("project002.nc");
  EXPECT_EQ(all.size(), nrecords * record);  // 5242880 in the standard run
  for (float f : all) ASSERT_EQ(f, 0.0f);
}

TEST_F(OutputFile, TimeDimensionHoldsTheRecordsOfTheRun) {
  // A run chooses its length and cadence: the t dimension is what tells the
  // post-processor how many records there are.
  for (const int records : {1, 7}) {
    create_netcdf_file(records);
    int id = 0, t = 0;
    std::size_t len = 0;
    ASSERT_EQ(nc_open("project002.nc", NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_inq_dimid(id, "t", &t), NC_NOERR);
    EXPECT_EQ(nc_inq_dimlen(id, t, &len), NC_NOERR);
    nc_close(id);
    EXPECT_EQ(len, static_cast<std::size_t>(records));
    write_to_netcdf_file(ramp(0.0f).data(), records);  // the last record takes a write
    // The size the free-space check counts on, to the byte.
    EXPECT_EQ(fs::file_size("project002.nc"), netcdf_file_bytes(records)) << records << " records";
  }
}

TEST_F(OutputFile, WriteMapsRowsToTheYDimensionAndTouchesOneRecord) {
  const int q = std::min(3, nrecords);  // record 3, if the run has that many
  create_netcdf_file(nrecords);
  write_to_netcdf_file(ramp(0.0f).data(), q);
  std::vector<float> all = read_all("project002.nc");
  const float* rec = all.data() + (q - 1) * record;
  // [q-1][j-1][r-1] holds local row r, x index j; the elements are 1-based, as
  // in the standard run: 1025 is row 2, x 1 and 262144 the last.
  EXPECT_EQ(rec[0], 0.0f);                               // element 1
  EXPECT_EQ(rec[1 * rows + 0], 1.0f);                    // element 2: row 1, x 2
  EXPECT_EQ(rec[0 * rows + 1], static_cast<float>(nx));  // element n+1: row 2, x 1
  EXPECT_EQ(rec[(nx - 1) * rows + rows - 1], static_cast<float>(bs - 1));  // element bs
  for (int other = 1; other <= nrecords; ++other) {
    if (other == q) continue;
    for (std::size_t k = 0; k < record; ++k)
      ASSERT_EQ(all[(other - 1) * record + k], 0.0f) << other;
  }
  // A second write of the same record leaves the second block.
  write_to_netcdf_file(ramp(0.5f).data(), q);
  all = read_all("project002.nc");
  EXPECT_EQ(all[(q - 1) * record + rows], 1.5f);
}

TEST_F(OutputFile, CreatingAgainReplacesTheOldFile) {
  create_netcdf_file(nrecords);
  write_to_netcdf_file(ramp(1.0f).data(), nrecords);
  create_netcdf_file(nrecords);
  for (float f : read_all("project002.nc")) ASSERT_EQ(f, 0.0f);
}

// A resumed run's check of the file it goes on writing into: each way the file
// can be unfit, and the words that name it.
TEST_F(OutputFile, ResumeRefusesAFileNotOfThisRun) {
  create_netcdf_file(nrecords);
  const std::uintmax_t size = fs::file_size("project002.nc");
  EXPECT_EQ(output_file_problem(size, nrecords), "");
  EXPECT_EQ(output_file_problem(size + 4, nrecords),
            "project002.nc has " + std::to_string(size) + " bytes, not the " +
                std::to_string(size + 4) + " it had at the checkpoint");
  // A run of other options holds other records: the file must have those.
  EXPECT_EQ(output_file_problem(size, nrecords + 1),
            "project002.nc is not of this run's shape (vorticity over t = " +
                std::to_string(nrecords + 1) + ", x = " + std::to_string(nx) +
                ", y = " + std::to_string(rows) + ")");
  // Files of another shape, each made as create_netcdf_file would but for one thing.
  struct Case {
    const char* what;
    int format;
    std::size_t x, y, t;
    const char* variable;
    nc_type type;
    bool attribute;
  };
  const std::size_t x_points = static_cast<std::size_t>(nx), rows_ = static_cast<std::size_t>(rows);
  const Case cases[] = {
      {"fewer records", NC_CLOBBER, x_points, rows_, nrecords + 1, "vorticity", NC_FLOAT, false},
      {"other rows", NC_CLOBBER, x_points, rows_ + 2, nrecords, "vorticity", NC_FLOAT, false},
      {"another variable", NC_CLOBBER, x_points, rows_, nrecords, "density", NC_FLOAT, false},
      {"doubles", NC_CLOBBER, x_points, rows_, nrecords, "vorticity", NC_DOUBLE, false},
      {"an attribute", NC_CLOBBER, x_points, rows_, nrecords, "vorticity", NC_FLOAT, true},
      {"64-bit offsets", NC_CLOBBER | NC_64BIT_OFFSET, x_points, rows_, nrecords, "vorticity",
       NC_FLOAT, false},
  };
  for (const Case& c : cases) {
    int id = 0, dims[3], var = 0;
    ASSERT_EQ(nc_create("project002.nc", c.format, &id), NC_NOERR);
    nc_def_dim(id, "x", c.x, &dims[1]);
    nc_def_dim(id, "y", c.y, &dims[2]);
    nc_def_dim(id, "t", c.t, &dims[0]);
    nc_def_var(id, c.variable, c.type, 3, dims, &var);
    if (c.attribute) nc_put_att_text(id, var, "units", 1, "1");
    ASSERT_EQ(nc_close(id), NC_NOERR);
    EXPECT_EQ(output_file_problem(fs::file_size("project002.nc"), nrecords)
                  .rfind("project002.nc is not of this run's shape (vorticity over t = ", 0),
              0u)
        << c.what;
  }
  fs::remove("project002.nc");
  EXPECT_EQ(output_file_problem(size, nrecords), "project002.nc is missing");
  std::ofstream("project002.nc") << "not a NetCDF file";
  EXPECT_EQ(output_file_problem(17, nrecords), "project002.nc is not a NetCDF file");
}

// Files of every set of fields: each chosen field's variable after the density's, in the
// fields' order, the size the free-space check counts on, and the resume check's words.
TEST_F(OutputFile, FilesHoldEachChosenFieldAfterTheDensity) {
  const int records = 2;
  struct Case {
    std::uint32_t set;
    std::vector<std::string> variables;
  };
  const Case cases[] = {
      {files::density_only, {"vorticity"}},
      {0b00011, {"vorticity", "u"}},
      {0b01001, {"vorticity", "omega"}},
      {0b10101, {"vorticity", "v", "pressure"}},
      {0b11111, {"vorticity", "u", "v", "omega", "pressure"}},
  };
  for (const Case& c : cases) {
    create_netcdf_file(records, c.set);
    int id = 0, nvars = 0;
    ASSERT_EQ(nc_open("project002.nc", NC_NOWRITE, &id), NC_NOERR);
    nc_inq_nvars(id, &nvars);
    std::vector<std::string> names(nvars);
    for (int v = 0; v < nvars; ++v) {
      char name[NC_MAX_NAME + 1] = {};
      nc_inq_varname(id, v, name);
      names[v] = name;
    }
    nc_close(id);
    EXPECT_EQ(names, c.variables) << c.set;
    // The last record of the last variable takes a write: the file is then at its full size.
    for (int k = 1; k < files::field_count; ++k)
      if (files::has_field(c.set, k)) write_field_record(k, ramp(0.0f).data(), records);
    if (c.set == files::density_only) write_to_netcdf_file(ramp(0.0f).data(), records);
    const std::uintmax_t size = fs::file_size("project002.nc");
    EXPECT_EQ(size, netcdf_file_bytes(records, c.set)) << c.set;
    EXPECT_EQ(output_file_problem(size, records, c.set), "") << c.set;
    // A resumed run that asks for other fields is told what this file holds.
    const std::uint32_t other = c.set ^ 0b00100;
    std::string want = "project002.nc is not of this run's shape (";
    for (int k = 0; k < files::field_count; ++k)
      if (files::has_field(other, k)) want += std::string(k ? ", " : "") + files::fields[k].process;
    EXPECT_EQ(
        output_file_problem(size, records, other),
        want + " over t = 2, x = " + std::to_string(nx) + ", y = " + std::to_string(rows) + ")")
        << c.set;
  }
}

// A field's record lands in its own variable, laid out as the density's, and nowhere else;
// resizing a file carries every field's records over.
TEST_F(OutputFile, FieldRecordsGoToTheirOwnVariableAndSurviveAResize) {
  const int records = 3;
  constexpr std::uint32_t all = 0b11111;
  create_netcdf_file(records, all);
  write_to_netcdf_file(ramp(1.0f).data(), 1);
  write_field_record(3, ramp(2.0f).data(), 2);  // the vorticity, "omega"
  write_field_record(4, ramp(3.0f).data(), 3);  // the pressure
  const auto read = [](const char* variable) {
    int id = 0, var = 0;
    EXPECT_EQ(nc_open("project002.nc", NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(id, variable, &var), NC_NOERR);
    std::size_t t = 0;
    int t_dim = 0;
    nc_inq_dimid(id, "t", &t_dim);
    nc_inq_dimlen(id, t_dim, &t);
    std::vector<float> values(t * record);
    EXPECT_EQ(nc_get_var_float(id, var, values.data()), NC_NOERR);
    nc_close(id);
    return values;
  };
  // [q-1][x][row]: element 2 of the block (row 1, x 2) sits at [q-1][1][0].
  const auto check = [&](int grown) {
    const std::pair<const char*, std::pair<int, float>> written[] = {{"vorticity", {1, 1.0f}},
                                                                     {"u", {0, 0.0f}},
                                                                     {"v", {0, 0.0f}},
                                                                     {"omega", {2, 2.0f}},
                                                                     {"pressure", {3, 3.0f}}};
    for (const auto& [variable, where] : written) {
      const std::vector<float> values = read(variable);
      ASSERT_EQ(values.size(), (records + grown) * record);
      for (int q = 1; q <= records + grown; ++q) {
        const float* rec = values.data() + (q - 1) * record;
        if (q == where.first) {
          EXPECT_EQ(rec[1 * rows + 0], where.second + 1.0f) << variable;
          EXPECT_EQ(rec[0 * rows + 1], where.second + static_cast<float>(nx)) << variable;
        } else {
          EXPECT_TRUE(std::all_of(rec, rec + record, [](float f) { return f == 0.0f; }))
              << variable << " record " << q;
        }
      }
    }
  };
  check(0);
  EXPECT_EQ(resize_netcdf_file(records, records + 2, all), "");
  check(2);
  EXPECT_EQ(output_file_problem(fs::file_size("project002.nc"), records + 2, all), "");
}

using OutputFailure = OutputFile;

TEST_F(OutputFailure, EndsWithStatus2AndTheLibraryMessage) {
  const std::vector<float> in = ramp(0.0f);
  // No file yet.
  EXPECT_EXIT(write_to_netcdf_file(in.data(), 1), ::testing::ExitedWithCode(2), "");
  // A record outside 1..nrecords.
  create_netcdf_file(nrecords);
  EXPECT_EXIT(write_to_netcdf_file(in.data(), nrecords + 1), ::testing::ExitedWithCode(2), "");
  // A file that has become a full disk since it was created.
  fs::remove("project002.nc");
  fs::create_symlink("/dev/full", "project002.nc");
  EXPECT_EXIT(write_to_netcdf_file(in.data(), 1), ::testing::ExitedWithCode(2), "");
  // A directory where the file should be created.
  rank = 5;
  fs::create_directory("project005.nc");
  EXPECT_EXIT(create_netcdf_file(nrecords), ::testing::ExitedWithCode(2), "");
}

TEST_F(OutputFailure, MessageIsPrintedOnStandardOutput) {
  // Death tests see only stderr; run the failing call in a child and read its stdout.
  ::testing::internal::CaptureStdout();
  const pid_t child = fork();
  if (child == 0) {
    check(NC_ENOTNC);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, std::string(" ") + nc_strerror(NC_ENOTNC) + "\n");
}

}  // namespace

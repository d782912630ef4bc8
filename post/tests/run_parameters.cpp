// The run's parameters in density.nc: from diagnostics.nc, from the run's options, or the
// build's run; and the refusals when they do not fit the records the files hold.
#include <bit>
#include <cstdint>

#include "post_test.hpp"

using namespace strat;
using namespace post_test;

namespace {

float value_at(int q, int row, int i) { return static_cast<float>(q) + 0.001f * row + 1e-6f * i; }

struct Assembled {
  std::vector<float> t;
  std::vector<int> step;
  float re = 0, kappa = 0, g = 0, dt = 0;
  int nt = 0, plot_freq = 0;
};

// density.nc in dir: its time axis and the run's parameters.
Assembled read_assembled(const fs::path& dir) {
  Assembled a;
  int id = 0, t_dim = 0, var = 0;
  std::size_t records = 0;
  EXPECT_EQ(nc_open((dir / "density.nc").c_str(), NC_NOWRITE, &id), NC_NOERR);
  nc_inq_dimid(id, "t", &t_dim);
  nc_inq_dimlen(id, t_dim, &records);
  a.t.resize(records);
  a.step.resize(records);
  nc_inq_varid(id, "t", &var);
  nc_get_var_float(id, var, a.t.data());
  nc_inq_varid(id, "step", &var);
  nc_get_var_int(id, var, a.step.data());
  nc_get_att_float(id, NC_GLOBAL, "Re", &a.re);
  nc_get_att_float(id, NC_GLOBAL, "kappa", &a.kappa);
  nc_get_att_float(id, NC_GLOBAL, "g", &a.g);
  nc_get_att_float(id, NC_GLOBAL, "dt", &a.dt);
  nc_get_att_int(id, NC_GLOBAL, "nt", &a.nt);
  nc_get_att_int(id, NC_GLOBAL, "plot_freq", &a.plot_freq);
  nc_close(id);
  return a;
}

// diagnostics.nc as the run leaves it, with only its global attributes here: the
// numbers as doubles, the counts as ints.
void write_diagnostics(const fs::path& dir, int steps, int every, double dt, double re,
                       double kappa, double g) {
  int id = 0;
  ASSERT_EQ(nc_create((dir / "diagnostics.nc").c_str(), NC_CLOBBER, &id), NC_NOERR);
  const auto put_int = [&](const char* name, int v) {
    nc_put_att_int(id, NC_GLOBAL, name, NC_INT, 1, &v);
  };
  const auto put_double = [&](const char* name, double v) {
    nc_put_att_double(id, NC_GLOBAL, name, NC_DOUBLE, 1, &v);
  };
  put_int("n", n);
  put_int("processes", run_procs);
  put_int("steps", steps);
  put_int("snapshot_every", every);
  put_int("diagnostics_every", 10);
  put_double("dt", dt);
  put_double("reynolds_number", re);
  put_double("viscosity", 1.0 / re);
  put_double("diffusivity", kappa);
  put_double("g", g);
  ASSERT_EQ(nc_enddef(id), NC_NOERR);
  ASSERT_EQ(nc_close(id), NC_NOERR);
}

// A run of 20 steps with a snapshot every 10 at dt = 0.001, Re = 2048 and Pr = 7.
constexpr float re2048 = 2048.0f;
const float kappa7 = (1.0f / 2048.0f) / 7.0f;
const char* const run_options = "--steps 20 --snapshot-every 10 --dt 0.001 --re 2048 --prandtl 7";

void expect_the_short_run(const fs::path& dir) {
  const Assembled a = read_assembled(dir);
  EXPECT_EQ(a.t, (std::vector<float>{0.01f, 0.02f}));
  EXPECT_EQ(a.step, (std::vector<int>{10, 20}));
  EXPECT_EQ(a.re, re2048);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.kappa), std::bit_cast<std::uint32_t>(kappa7));
  EXPECT_EQ(a.g, 9.81f);
  EXPECT_EQ(a.dt, 0.001f);
  EXPECT_EQ(a.nt, 20);
  EXPECT_EQ(a.plot_freq, 10);
}

TEST(RunParameters, TheRunsOptionsGiveTheTimeAxisAndAttributes) {
  ScratchDir dir("options");
  write_run(dir.path(), run_procs, value_at, 2);
  const Result result = run_post(dir.path(), run_options);
  ASSERT_EQ(result.status, 0) << result.err;
  expect_the_short_run(dir.path());
  EXPECT_NE(result.out.find("2 records of"), std::string::npos) << result.out;
  // The cadence alone: the last record is the last step.
  ScratchDir cadence("cadence");
  write_run(cadence.path(), run_procs, value_at, 3);
  ASSERT_EQ(run_post(cadence.path(), "--snapshot-every 7 --dt 0.0015").status, 0);
  const Assembled a = read_assembled(cadence.path());
  EXPECT_EQ(a.step, (std::vector<int>{7, 14, 21}));
  EXPECT_EQ(a.t, (std::vector<float>{0.0105f, 0.021f, 0.0315f}));
  EXPECT_EQ(a.nt, 21);
}

TEST(RunParameters, DiagnosticsBesideTheFilesGiveThemWithoutOptions) {
  ScratchDir dir("diagnostics");
  write_run(dir.path(), run_procs, value_at, 2);
  write_diagnostics(dir.path(), 20, 10, 0.001, 2048.0, static_cast<double>(kappa7), 9.81);
  const Result result = run_post(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  expect_the_short_run(dir.path());
  // Options that agree with it are fine.
  fs::remove(dir.path() / "density.nc");
  const Result agreeing = run_post(dir.path(), run_options);
  ASSERT_EQ(agreeing.status, 0) << agreeing.err;
  expect_the_short_run(dir.path());
}

TEST(RunParameters, RefusesWhatDoesNotFitTheFiles) {
  struct Case {
    const char* what;
    int records;
    bool diagnostics;
    const char* options;
    std::string says;
    int status;
  };
  const Case cases[] = {
      {"other records, no options", run_records + 1, false, "",
       "project000.nc holds " + std::to_string(run_records + 1) + " records, the build's run " +
           std::to_string(run_records),
       1},
      {"a cadence that gives other records", 2, false, "--steps 30 --snapshot-every 10",
       "project000.nc holds 2 records, but 30 steps with a snapshot every 10 give 3", 1},
      {"an option against diagnostics.nc", 2, true, "--dt 0.002",
       "--dt 0.002: ", 1},
      {"steps against diagnostics.nc", 2, true, "--steps 40 --snapshot-every 20",
       "--steps 40: ", 1},
      {"a bad option", 2, false, "--dt abc", "***--dt abc: not a number***", 2},
      {"no directory", 2, false, "--dt 0.001 --", "usage: stratflow-post", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("refused");
    write_run(dir.path(), run_procs, value_at, c.records);
    if (c.diagnostics)
      write_diagnostics(dir.path(), 20, 10, 0.001, 2048.0, static_cast<double>(kappa7), 9.81);
    const bool no_directory = std::string(c.what) == "no directory";
    const std::string command = std::string("'") + STRATFLOW_POST + "' " + c.options +
                                (no_directory ? "" : " '" + dir.path().string() + "'");
    const Result result = run_command(command, dir.path());
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // Nothing but the process files and diagnostics.nc.
    for (const std::string& name : names_in(dir.path()))
      EXPECT_TRUE(name.rfind("project", 0) == 0 || name == "diagnostics.nc") << name;
  }
}

}  // namespace

// The run's parameters in density.nc: from diagnostics.nc, from the run's options, or the
// build's run; and the refusals when they do not fit the records the files hold.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "common/files.hpp"
#include "common/options.hpp"
#include "post_test.hpp"

using namespace strat;
using namespace post_test;

namespace {

// Record in the units, row in thousandths, column in millionths: q = 2, row = 3, i = 4 gives about
// 2.003004. The tests here look at the time axis and the attributes, so the field just has to be
// there.
float value_at(int q, int row, int i) { return static_cast<float>(q) + 0.001f * row + 1e-6f * i; }

// The zeros matter: read_assembled ignores the result of its attribute reads, and NetCDF leaves
// the target alone when an attribute is missing, so a missing one stays 0 and fails against the
// nonzero value a test expects.
struct Assembled {
  std::vector<float> t;
  std::vector<int> step;
  float re = 0, kappa = 0, g = 0, dt = 0;
  int steps = 0, snapshot_every = 0;
};

// density.nc in dir: its time axis and the run's parameters.
Assembled read_assembled(const fs::path& dir) {
  Assembled a;
  int id = 0, t_dim = 0, var = 0;
  std::size_t records = 0;
  // EXPECT, because ASSERT returns without a value and cannot stand in a function that returns
  // Assembled. If the open fails the test is already marked failed, and the empty vectors then add
  // their own mismatches.
  EXPECT_EQ(nc_open((dir / "density.nc").c_str(), NC_NOWRITE, &id), NC_NOERR);
  nc_inq_dimid(id, "t", &t_dim);
  nc_inq_dimlen(id, t_dim, &records);
  // Both arrays must have the length of t before the reads, since nc_get_var_* writes the whole
  // variable through the bare pointer.
  a.t.resize(records);
  a.step.resize(records);
  nc_inq_varid(id, "t", &var);
  nc_get_var_float(id, var, a.t.data());
  nc_inq_varid(id, "step", &var);
  nc_get_var_int(id, var, a.step.data());
  nc_get_att_float(id, NC_GLOBAL, "reynolds_number", &a.re);
  nc_get_att_float(id, NC_GLOBAL, "diffusivity", &a.kappa);
  nc_get_att_float(id, NC_GLOBAL, "gravity", &a.g);
  nc_get_att_float(id, NC_GLOBAL, "dt", &a.dt);
  nc_get_att_int(id, NC_GLOBAL, "steps", &a.steps);
  nc_get_att_int(id, NC_GLOBAL, "snapshot_every", &a.snapshot_every);
  nc_close(id);
  return a;
}

// diagnostics.nc as the run leaves it, with only its global attributes here: the
// numbers as doubles, the counts as ints; then each of spoilt as a double in place of
// what the run would have written.
void write_diagnostics(const fs::path& dir, int steps, int every, double dt, double re,
                       double kappa, double g,
                       std::initializer_list<std::pair<const char*, double>> spoilt = {}) {
  // A failed ASSERT leaves just this helper; the calling test goes on with whatever file is there.
  int id = 0;
  ASSERT_EQ(nc_create((dir / "diagnostics.nc").c_str(), NC_CLOBBER, &id), NC_NOERR);
  // v is a copy, so that a constant or a literal has an address to hand to NetCDF as an array of
  // one element.
  const auto put_int = [&](const char* name, int v) {
    nc_put_att_int(id, NC_GLOBAL, name, NC_INT, 1, &v);
  };
  const auto put_double = [&](const char* name, double v) {
    nc_put_att_double(id, NC_GLOBAL, name, NC_DOUBLE, 1, &v);
  };
  // Grid and process count are the build's, so they match the files write_run makes. The nx = 7
  // case below shows that a different grid is refused.
  put_int("nx", nx);
  put_int("ny", ny);
  put_int("processes", run_procs);
  put_int("steps", steps);
  put_int("snapshot_every", every);
  put_int("diagnostics_every", 10);
  put_double("dt", dt);
  put_double("reynolds_number", re);
  put_double("viscosity", 1.0 / re);
  put_double("diffusivity", kappa);
  put_double("gravity", g);
  // Last, and still in define mode: putting an attribute that exists replaces its value and its
  // type, so a steps of 2.5 is stored as a double instead of being cut to 2. A name not written
  // above, such as seed, is simply added.
  for (const auto& [name, value] : spoilt) put_double(name, value);
  ASSERT_EQ(nc_enddef(id), NC_NOERR);
  ASSERT_EQ(nc_close(id), NC_NOERR);
}

// A run of 20 steps with a snapshot every 10 at dt = 0.001, Re = 2048 and Pr = 7.
constexpr float re2048 = 2048.0f;
// Two float divisions, in this order. 1/2048 is a power of two and exact, so the division by 7 is
// the one rounding; expect_the_short_run compares the resulting bits.
const float kappa7 = (1.0f / 2048.0f) / 7.0f;
// The same run as the numbers the tests pass to write_diagnostics, so both sources can share
// expect_the_short_run. Gravity is not among the options: the 9.81 expected there is what the
// program records when none is given.
const char* const run_options = "--steps 20 --snapshot-every 10 --dt 0.001 --re 2048 --prandtl 7";

// Expects two records: steps 10 and 20 at dt = 0.001 give times 0.01 and 0.02. The floats are
// compared exactly, so a time that is one unit in the last place off fails.
void expect_the_short_run(const fs::path& dir) {
  const Assembled a = read_assembled(dir);
  EXPECT_EQ(a.t, (std::vector<float>{0.01f, 0.02f}));
  EXPECT_EQ(a.step, (std::vector<int>{10, 20}));
  EXPECT_EQ(a.re, re2048);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.kappa), std::bit_cast<std::uint32_t>(kappa7));
  EXPECT_EQ(a.g, 9.81f);
  EXPECT_EQ(a.dt, 0.001f);
  EXPECT_EQ(a.steps, 20);
  EXPECT_EQ(a.snapshot_every, 10);
}

TEST(RunParameters, TheRunsOptionsGiveTheTimeAxisAndAttributes) {
  ScratchDir dir("options");
  // Two records, because 20 steps with a snapshot every 10 give 20/10 = 2; another count would be
  // refused as not fitting the options.
  write_run(dir.path(), run_procs, value_at, 2);
  const Result result = run_post(dir.path(), run_options);
  ASSERT_EQ(result.status, 0) << result.err;
  expect_the_short_run(dir.path());
  EXPECT_NE(result.out.find("2 records of"), std::string::npos) << result.out;
  // The cadence alone: the last record is the last step.
  ScratchDir cadence("cadence");
  // Three records and no --steps: the program has to work out the count as 3 · 7 = 21. The times
  // follow from the steps, 7 · 0.0015 = 0.0105 up to 21 · 0.0015 = 0.0315.
  write_run(cadence.path(), run_procs, value_at, 3);
  ASSERT_EQ(run_post(cadence.path(), "--snapshot-every 7 --dt 0.0015").status, 0);
  const Assembled a = read_assembled(cadence.path());
  EXPECT_EQ(a.step, (std::vector<int>{7, 14, 21}));
  EXPECT_EQ(a.t, (std::vector<float>{0.0105f, 0.021f, 0.0315f}));
  EXPECT_EQ(a.steps, 21);
}

TEST(RunParameters, DiagnosticsBesideTheFilesGiveThemWithoutOptions) {
  ScratchDir dir("diagnostics");
  write_run(dir.path(), run_procs, value_at, 2);
  // dt and g go in as doubles that are not exactly a float, and must come out as the nearest
  // float, 0.001f and 9.81f. kappa7 widens to double without loss, so its bits survive the round
  // trip.
  write_diagnostics(dir.path(), 20, 10, 0.001, 2048.0, static_cast<double>(kappa7), 9.81);
  const Result result = run_post(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  expect_the_short_run(dir.path());
  // Options that agree with it are fine.
  fs::remove(dir.path() / "density.nc");
  // The first density.nc is gone by now, so the check after this reads what this second run wrote.
  const Result agreeing = run_post(dir.path(), run_options);
  ASSERT_EQ(agreeing.status, 0) << agreeing.err;
  expect_the_short_run(dir.path());
}

// density.nc names every parameter as diagnostics.nc does, with the same value.
TEST(RunParameters, DensityRecordsTheRunAsDiagnosticsDoes) {
  ScratchDir dir("same-names");
  write_run(dir.path(), run_procs, value_at, 2);
  // Values unlike those of the other tests, so that a default written in place of a recorded value
  // shows. The seed is 2^32 - 1, which a signed 32-bit int cannot hold. ni is set by hand and has
  // to agree with re.
  Parameters run;
  run.re = 2048.0f;
  run.ni = 1.0f / run.re;
  run.kappa = kappa7;
  run.g = 4.905f;
  run.dt = 0.001f;
  run.steps = 20;
  run.snapshot_every = 10;
  run.checkpoint_every = 0;
  run.amplitude = 0.25f;
  run.seed = 4294967295u;
  int id = 0;
  ASSERT_EQ(nc_create((dir.path() / files::diagnostics).c_str(), NC_CLOBBER, &id), NC_NOERR);
  // Written by the shared function instead of write_diagnostics, so the file carries the full set
  // of names the loop below asks for. nc_close ends define mode by itself, so no nc_enddef is
  // needed.
  ASSERT_EQ(files::put_run_attributes(id, recorded(run), run.ni, {5, run_procs}), NC_NOERR);
  ASSERT_EQ(nc_close(id), NC_NOERR);
  const Result result = run_post(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;

  int diagnostics = 0, density = 0;
  ASSERT_EQ(nc_open((dir.path() / files::diagnostics).c_str(), NC_NOWRITE, &diagnostics), NC_NOERR);
  ASSERT_EQ(nc_open((dir.path() / files::density).c_str(), NC_NOWRITE, &density), NC_NOERR);
  for (const std::string& name : run_attribute_names()) {
    SCOPED_TRACE(name);
    nc_type want_type = NC_NAT, got_type = NC_NAT;
    std::size_t want_length = 0, got_length = 0;
    // The names come from run_attribute_names, not from either file, so an attribute absent from
    // both still fails here.
    ASSERT_EQ(nc_inq_att(diagnostics, NC_GLOBAL, name.c_str(), &want_type, &want_length), NC_NOERR);
    ASSERT_EQ(nc_inq_att(density, NC_GLOBAL, name.c_str(), &got_type, &got_length), NC_NOERR);
    EXPECT_EQ(got_type, want_type);
    if (want_type == NC_CHAR) {  // the fields, as text
      // Text attributes carry a length and no terminator, so the strings are sized first. Each has
      // its own file's length, which makes a shorter or longer text compare unequal.
      std::string want(want_length, '\0'), got(got_length, '\0');
      nc_get_att_text(diagnostics, NC_GLOBAL, name.c_str(), want.data());
      nc_get_att_text(density, NC_GLOBAL, name.c_str(), got.data());
      EXPECT_EQ(got, want);
      continue;
    }
    // Must precede the read below, which would write past the single double if density.nc held an
    // array.
    ASSERT_EQ(got_length, 1u);
    // A double holds any 32-bit integer or float exactly, 4294967295 included, so one comparison
    // serves the numeric types; the type itself was compared above.
    double want = 0.0, got = 0.0;
    nc_get_att_double(diagnostics, NC_GLOBAL, name.c_str(), &want);
    nc_get_att_double(density, NC_GLOBAL, name.c_str(), &got);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want));
  }
  // And none under the names it had before.
  for (const char* old : {"Re", "nu", "kappa", "g", "nt", "plot_freq", "Lx", "Ly", "n"})
    EXPECT_EQ(nc_inq_attid(density, NC_GLOBAL, old, nullptr), NC_ENOTATT) << old;
  nc_close(diagnostics);
  nc_close(density);
}

// What diagnostics.nc records is judged as the options would be: no cadence of 0 to
// divide by, no count beyond an int, no value that is not a finite float.
TEST(RunParameters, RefusesRecordedValuesOutOfRange) {
  // One attribute spoilt in an otherwise good run, and the text that must follow "diagnostics.nc:
  // " in the error. Some texts stop early and match just the start of the message.
  struct Case {
    std::pair<const char*, double> spoilt;
    std::string says;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The limits are crossed in different ways: 1e300 is a finite double but beyond the largest
  // float, about 3.4e38; 3e9 is whole but above the int limit 2147483647; 2.5 and 12.5 lie within
  // range but are not whole.
  const Case cases[] = {
      {{"snapshot_every", 0},
       "snapshot_every = 0: out of range: 1 ≤ K ≤ N (a run writes at least one snapshot; the "
       "files hold N/K records)"},
      {{"steps", 1e12},
       "steps = 1000000000000: out of range: 1 ≤ N ≤ 2147483647 (a run takes at least one "
       "step)"},
      {{"steps", 2.5}, "steps = 2.5: not a whole number"},
      {{"snapshot_every", nan}, "snapshot_every = nan: not a whole number"},
      {{"dt", nan}, "dt = nan: not a finite single-precision number"},
      {{"reynolds_number", 1e300},
       "reynolds_number = 1e+300: not a finite single-precision number"},
      {{"dt", 0}, "dt = 0: out of range: 10⁻⁹ ≤ DT ≤ 1000 (time must advance"},
      {{"seed", -1}, "seed = -1: out of range: 0 ≤ S ≤ 4294967295"},
      {{"checkpoint_every", -5}, "checkpoint_every = -5: out of range: 0 ≤ C ≤ N (0 writes none"},
      {{"diagnostics_every", 3e9},
       "diagnostics_every = 3000000000: out of range: 0 ≤ D ≤ N (diagnostics.nc records"},
      {{"diagnostics_every", -10}, "diagnostics_every = -10: out of range: 0 ≤ D ≤ N"},
      {{"profiles_every", 12.5}, "profiles_every = 12.5: not a whole number"},
      {{"viscosity", nan}, "viscosity = nan: out of range: viscosity > 0"},
      {{"nx", 7}, "nx = 7, but this stratflow-post reads runs of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoilt.first);
    // Destroyed at the end of each pass and created anew, so no density.nc from one case can reach
    // the next.
    ScratchDir dir("recorded");
    write_run(dir.path(), run_procs, value_at, 2);
    write_diagnostics(dir.path(), 20, 10, 0.001, 2048.0, static_cast<double>(kappa7), 9.81,
                      {c.spoilt});
    const Result result = run_post(dir.path());
    EXPECT_EQ(result.status, 1) << result.err;
    // Keep this with the one-line check below: for an empty err, find gives npos and size() - 1
    // wraps round to the same value, so that check alone would accept silence.
    EXPECT_NE(result.err.find("diagnostics.nc: " + c.says), std::string::npos) << result.err;
    // One line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_FALSE(fs::exists(dir.path() / "density.nc"));
  }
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
  // Status 1 goes with a run that contradicts its files, 2 with an unusable command line. The two
  // cases against diagnostics.nc fit the records, 40/20 = 2 for instance, so the disagreement
  // alone must cause the refusal.
  const Case cases[] = {
      {"other records, no options", run_records + 1, false, "",
       "project000.nc holds " + std::to_string(run_records + 1) + " records, the build's run " +
           std::to_string(run_records),
       1},
      {"a cadence that gives other records", 2, false, "--steps 30 --snapshot-every 10",
       "project000.nc holds 2 records, but 30 steps with a snapshot every 10 give 3", 1},
      {"an option against diagnostics.nc", 2, true, "--dt 0.002", "--dt 0.002: ", 1},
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
    // Recognised by the case's description, so rewording that row changes the command that is run.
    const bool no_directory = std::string(c.what) == "no directory";
    // Built by hand because run_post always appends the directory. dir still goes to run_command,
    // which names its output files after it.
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

// The text attributes a run records: the scheme and the initial state reach
// density.nc without options, and a --scheme that says otherwise is refused.
TEST(RunParameters, TheSchemeTheWallsAndTheInitialStateComeFromDiagnostics) {
  ScratchDir dir("texts");
  write_run(dir.path(), run_procs, value_at, 2);
  write_diagnostics(dir.path(), 20, 10, 0.001, 2048.0, static_cast<double>(kappa7), 9.81);
  int id = 0;
  ASSERT_EQ(nc_open((dir.path() / "diagnostics.nc").c_str(), NC_WRITE, &id), NC_NOERR);
  // write_diagnostics puts no text attributes, so they are added afterwards; a classic file
  // accepts new attributes only once it is back in define mode.
  ASSERT_EQ(nc_redef(id), NC_NOERR);
  const std::string scheme = "consistent", initial = "lock,x0=3,rho_left=1.1,rho_right=1,delta=0";
  nc_put_att_text(id, NC_GLOBAL, "scheme", scheme.size(), scheme.c_str());
  const std::string walls = "insulating";
  nc_put_att_text(id, NC_GLOBAL, "density_walls", walls.size(), walls.c_str());
  nc_put_att_text(id, NC_GLOBAL, "initial", initial.size(), initial.c_str());
  ASSERT_EQ(nc_close(id), NC_NOERR);

  // Opens density.nc anew on each call, so it can be defined before the program has run. An absent
  // attribute gives an empty string, which differs from the texts expected below.
  const auto text = [&](const char* name) {
    int file = 0;
    std::size_t length = 0;
    EXPECT_EQ(nc_open((dir.path() / "density.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
    std::string value;
    if (nc_inq_attlen(file, NC_GLOBAL, name, &length) == NC_NOERR) {
      value.assign(length, '\0');
      nc_get_att_text(file, NC_GLOBAL, name, value.data());
    }
    nc_close(file);
    return value;
  };
  const Result result = run_post(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(text("scheme"), scheme);
  EXPECT_EQ(text("density_walls"), walls);
  EXPECT_EQ(text("initial"), initial);

  fs::remove(dir.path() / "density.nc");
  // The conflict is with the recorded "consistent". The message is looked for in both streams
  // joined, and the status just has to be nonzero, so neither the stream nor the exact code is
  // fixed here.
  const Result other = run_post(dir.path(), "--scheme standard");
  EXPECT_NE(other.status, 0);
  EXPECT_NE((other.out + other.err).find("says scheme = consistent"), std::string::npos)
      << other.out << other.err;
  const Result fixed = run_post(dir.path(), "--density-walls fixed");
  EXPECT_NE(fixed.status, 0);
  EXPECT_NE((fixed.out + fixed.err).find("says density_walls = insulating"), std::string::npos)
      << fixed.out << fixed.err;
}

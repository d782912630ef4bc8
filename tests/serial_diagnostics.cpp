// diagnostics.nc: its records as a reader sees them while the run goes on, its
// variables and attributes, rank 0 alone writing it, and a resumed run writing on.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "diagnostics.hpp"
#include "diagnostics_file.hpp"

using namespace strat;
namespace fs = std::filesystem;

namespace {

// The standard run, and a run of other options: Re 2048, Prandtl 7, g 4.905,
// dt 0.001, 700 steps with a snapshot every 70 and a checkpoint every 350,
// amplitude 0.25, seed 4294967295.
const Parameters standard;
// The viscosity is derived from the Reynolds number, so 1/2048 is exact in binary, and the
// diffusivity is a seventh of it. The seed is the largest 32-bit value, which shows whether the
// file keeps it whole.
Parameters other_run() {
  Parameters p;
  p.re = 2048.0f;
  p.ni = 1.0f / p.re;
  p.kappa = p.ni / 7.0f;
  p.g = 4.905f;
  p.dt = 0.001f;
  p.steps = 700;
  p.snapshot_every = 70;
  p.checkpoint_every = 350;
  p.amplitude = 0.25f;
  p.seed = 4294967295u;
  return p;
}
const Parameters other = other_run();

// Runs each test in a fresh directory.
class DiagnosticsFileTest : public ::testing::Test {
 protected:
  // The process number and the test's name keep tests that run at the same time apart, and
  // removing the directory first clears what an earlier process of the same number left. The tests
  // open their files by relative names, so the working directory has to change too.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("stratflow-diagnostics-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  // The old directory comes back before the fresh one is removed, so the process is never left in
  // a directory that is gone. rank and nproc are globals that the tests set, and they return to 0
  // so that no later test inherits them.
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
    rank = 0;
    nproc = 0;
  }

  // The first eight figures are 1 to 8 plus the step, so a value stored under the wrong name or in
  // the wrong record shows. At step 10 the third one is 13. Members after the eighth are left to
  // their default initialization.
  static Figures figures(int step) {
    const double s = step;
    return {1.0 + s, 2.0 + s, 3.0 + s, 4.0 + s, 5.0 + s, 6.0 + s, 7.0 + s, 8.0 + s};
  }

 private:
  fs::path old_, dir_;
};

// The order must stay that of the first eight members of Figures: the test below expects names[i]
// to hold 1 + i + step, as figures() fills them.
const char* const names[] = {"kinetic_energy",     "potential_energy", "mean_density",
                             "max_abs_u",          "max_abs_v",        "cfl",
                             "max_abs_divergence", "enstrophy"};

// A missing attribute gives "(none)", which tells it from one that is present but empty. The
// length is asked for first because NetCDF stores text without a terminating zero and
// nc_get_att_text adds none.
std::string text_attribute(int id, int var, const char* name) {
  std::size_t length = 0;
  if (nc_inq_attlen(id, var, name, &length) != NC_NOERR) return "(none)";
  std::string text(length, '\0');
  nc_get_att_text(id, var, name, text.data());
  return text;
}

TEST_F(DiagnosticsFileTest, RecordsReadBackWhileTheFileIsOpen) {
  rank = 0;
  nproc = procs;
  DiagnosticsFile file;
  create_diagnostics_file(file, 10, standard);
  const int steps[] = {0, 10, 700};
  for (int s : steps) append_diagnostics(file, s, figures(s));

  // A reader opening the file now, as a plotting tool would during a run.
  int id = 0, t_dim = 0, format = 0;
  // The writer still holds the file open here, so the record count and the values below are right
  // only if the appends have already reached the file.
  ASSERT_EQ(nc_open(diagnostics_file_name, NC_NOWRITE, &id), NC_NOERR);
  ASSERT_EQ(nc_inq_format(id, &format), NC_NOERR);
  EXPECT_EQ(format, NC_FORMAT_CLASSIC);
  ASSERT_EQ(nc_inq_dimid(id, "t", &t_dim), NC_NOERR);
  // NetCDF reports -1 when a file has no unlimited dimension, which can never equal a valid t_dim.
  int unlimited = -1;
  nc_inq_unlimdim(id, &unlimited);
  EXPECT_EQ(unlimited, t_dim);
  std::size_t records = 0;
  nc_inq_dimlen(id, t_dim, &records);
  ASSERT_EQ(records, 3u);

  int var = 0;
  ASSERT_EQ(nc_inq_varid(id, "t", &var), NC_NOERR);
  std::vector<float> t(3);
  nc_get_var_float(id, var, t.data());
  // The comparison is exact. With dt 0.002, step 10 lies at 0.02 and step 700 at 1.4, and each
  // stored time must be the float nearest to that decimal.
  EXPECT_EQ(t, (std::vector<float>{0.0f, 0.02f, 1.4f}));
  EXPECT_EQ(text_attribute(id, var, "long_name"), "model time");
  EXPECT_EQ(text_attribute(id, var, "axis"), "(none)");  // model seconds, no calendar axis
  EXPECT_EQ(text_attribute(id, var, "units"), "s");
  ASSERT_EQ(nc_inq_varid(id, "model_time", &var), NC_NOERR);
  std::vector<float> copy(3);
  nc_get_var_float(id, var, copy.data());
  EXPECT_EQ(copy, t);
  ASSERT_EQ(nc_inq_varid(id, "step", &var), NC_NOERR);
  std::vector<int> step(3);
  nc_get_var_int(id, var, step.data());
  EXPECT_EQ(step, (std::vector<int>{0, 10, 700}));
  EXPECT_EQ(text_attribute(id, var, "long_name"), "time step");
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(nc_inq_varid(id, names[i], &var), NC_NOERR) << names[i];
    nc_type type = 0;
    nc_inq_vartype(id, var, &type);
    EXPECT_EQ(type, NC_DOUBLE) << names[i];
    std::vector<double> values(3);
    nc_get_var_double(id, var, values.data());
    // Small whole numbers are exact in a double, so equality is the right test. For names[2] in
    // the record of step 10 the value is 1 + 2 + 10 = 13.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(values[r], 1.0 + i + steps[r]) << names[i];
    EXPECT_NE(text_attribute(id, var, "units"), "(none)") << names[i];
    EXPECT_NE(text_attribute(id, var, "long_name"), "(none)") << names[i];
  }
  EXPECT_EQ(text_attribute(id, NC_GLOBAL, "Conventions"), "CF-1.8");
  EXPECT_EQ(text_attribute(id, NC_GLOBAL, "source"), "stratflow");
  // Everything is compared as a double, whatever type the attribute has in the file. A float such
  // as dt widens to a double without change, so its value still has to match exactly.
  const struct {
    const char* name;
    double value;
  } run[] = {{"nx", static_cast<double>(nx)},
             {"ny", static_cast<double>(ny)},
             {"lx", lx},
             {"ly", recorded_ly()},
             {"processes", static_cast<double>(procs)},
             {"steps", nt},
             {"dt", defaults::dt},
             {"reynolds_number", defaults::re},
             {"viscosity", defaults::ni},
             {"diffusivity", defaults::kappa},
             {"gravity", defaults::g},
             {"snapshot_every", plot_freq},
             {"checkpoint_every", checkpoint_freq},
             {"amplitude", defaults::amplitude},
             {"seed", defaults::seed},
             {"diagnostics_every", 10}};
  for (const auto& a : run) {
    // No expected value is -1, so an attribute that cannot be read fails the comparison as well as
    // the status check.
    double value = -1.0;
    EXPECT_EQ(nc_get_att_double(id, NC_GLOBAL, a.name, &value), NC_NOERR) << a.name;
    EXPECT_EQ(value, a.value) << a.name;
  }
  nc_close(id);
  close_diagnostics_file(file);

  // A new run starts the file afresh.
  create_diagnostics_file(file, 10, standard);
  close_diagnostics_file(file);
  ASSERT_EQ(nc_open(diagnostics_file_name, NC_NOWRITE, &id), NC_NOERR);
  // t_dim is still the id from the first opening. It holds here because the same function defines
  // the dimensions of both files in the same order. A count of 0 shows that the three earlier
  // records went with the old file.
  nc_inq_dimlen(id, t_dim, &records);
  EXPECT_EQ(records, 0u);
  nc_close(id);
}

// The steps and kinetic energies of the records of diagnostics.nc.
std::vector<std::pair<int, double>> records_of_file() {
  int id = 0, step_var = 0, ke_var = 0, t_dim = 0;
  std::size_t count = 0;
  // A file that cannot be opened gives an empty list, so the caller's comparison fails with the
  // case's name instead of the test reading through a bad id.
  if (nc_open(diagnostics_file_name, NC_NOWRITE, &id) != NC_NOERR) return {};
  nc_inq_unlimdim(id, &t_dim);
  nc_inq_dimlen(id, t_dim, &count);
  nc_inq_varid(id, "step", &step_var);
  nc_inq_varid(id, "kinetic_energy", &ke_var);
  std::vector<int> steps(count);
  std::vector<double> ke(count);
  // With no records the vectors are empty and there is nothing to read into them.
  if (count) {
    nc_get_var_int(id, step_var, steps.data());
    nc_get_var_double(id, ke_var, ke.data());
  }
  nc_close(id);
  std::vector<std::pair<int, double>> out;
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(steps[i], ke[i]);
  return out;
}

// Each case writes a stopped run's file, spoils it if asked, continues it and appends on the new
// cadence. The list of steps and energies read back then shows a record that is missing, doubled
// or left over from the stopped run.
TEST_F(DiagnosticsFileTest, AResumedRunWritesOnFromItsStepOrStartsAfresh) {
  rank = 0;
  nproc = procs;
  struct Case {
    const char* name;
    int every, resumed;      // the resumed run's cadence and the step it carries on after
    const char* spoil;       // done to the stopped run's file first
    std::vector<int> steps;  // the records' steps when the resumed run has gone 20 steps on
    // The default lets the cases that resume with the standard parameters leave this member out.
    bool other = false;      // the resumed run has other parameters than the stopped one
  };
  // Records from the resume step on are dropped and written again. Resumed at 25, the file keeps
  // 0, 10 and 20, loses 30, and the steps 25 to 45 add 30 and 40. Resumed at 50, the record of
  // step 40 is missing from the old file, so a new one begins with 50, 60 and 70. Another cadence
  // or other parameters also start a new file.
  const Case cases[] = {
      {"resumed at a record's step", 10, 20, "", {0, 10, 20, 30, 40}},
      {"resumed between records", 10, 25, "", {0, 10, 20, 30, 40}},
      {"resumed at step 0's record", 10, 0, "", {0, 10, 20, 30}},
      {"records missing before the step", 10, 50, "", {50, 60, 70}},
      {"another cadence", 5, 20, "", {20, 25, 30, 35, 40}},
      {"no file", 10, 20, "remove", {20, 30, 40}},
      {"not NetCDF", 10, 20, "garbage", {20, 30, 40}},
      {"other parameters", 10, 20, "", {20, 30, 40}, true},
  };
  for (const Case& c : cases) {
    // The stopped run: records at steps 0, 10, 20 and 30, every 10 steps.
    DiagnosticsFile file;
    create_diagnostics_file(file, 10, standard);
    for (int step = 0; step <= 30; step += 10) append_diagnostics(file, step, figures(step));
    close_diagnostics_file(file);
    if (std::string(c.spoil) == "remove") fs::remove(diagnostics_file_name);
    if (std::string(c.spoil) == "garbage") {
      // Opening for writing empties the file first, so nothing of the old header is left for the
      // library to recognise.
      std::FILE* f = std::fopen(diagnostics_file_name, "w");
      std::fputs("not a NetCDF file\n", f);
      std::fclose(f);
    }
    // The resumed run, as the run loop writes it.
    continue_diagnostics_file(file, c.every, c.resumed, c.other ? other : standard);
    // The loop begins at the resume step itself, so a run resumed at 20 writes the record of step
    // 20 again. The list read back may hold it only once, which is why the continued file must not
    // keep the old one.
    for (int step = c.resumed; step <= c.resumed + 20; ++step)
      if (step % c.every == 0) append_diagnostics(file, step, figures(step));
    close_diagnostics_file(file);
    std::vector<std::pair<int, double>> want;
    for (int step : c.steps) want.emplace_back(step, figures(step).kinetic_energy);
    EXPECT_EQ(records_of_file(), want) << c.name;
  }
}

// The record layout read from a classic header matches the files the library writes: the
// records end where the file does.
TEST_F(DiagnosticsFileTest, ReadsTheRecordLayoutOfClassicFiles) {
  rank = 0;
  nproc = procs;
  struct Case {
    const char* what;
    int format;
    nc_type type;
    int variables;  // record variables of (t, 3 values)
    std::size_t records;
  };
  // Three shorts take 6 bytes. As the only record variable they are stored unpadded, so a record
  // is 6 bytes and five records take 30. With two such variables each is padded to 8, which makes
  // a record 16 bytes. Three variables of three doubles make 72 bytes a record.
  const Case cases[] = {
      {"one record variable of shorts: records not padded", NC_CLOBBER, NC_SHORT, 1, 5},
      {"two of shorts: each padded to 4 bytes", NC_CLOBBER, NC_SHORT, 2, 5},
      {"64-bit offsets, doubles", NC_CLOBBER | NC_64BIT_OFFSET, NC_DOUBLE, 3, 4},
      {"no records yet", NC_CLOBBER, NC_FLOAT, 2, 0},
  };
  for (const Case& c : cases) {
    int id = 0, dims[2];
    // NC_CLOBBER lets each case replace the file of the case before it.
    ASSERT_EQ(nc_create("records.nc", c.format, &id), NC_NOERR);
    nc_def_dim(id, "t", NC_UNLIMITED, &dims[0]);
    nc_def_dim(id, "x", 3, &dims[1]);
    nc_put_att_text(id, NC_GLOBAL, "title", 5, "cases");
    int fixed = 0;
    // A fixed-size variable is stored ahead of the records, so the start of the records has to be
    // found beyond its 12 bytes and not just at the end of the header.
    nc_def_var(id, "x", NC_FLOAT, 1, &dims[1], &fixed);
    for (int v = 0; v < c.variables; ++v) {
      int var = 0;
      nc_def_var(id, ("v" + std::to_string(v)).c_str(), c.type, 2, dims, &var);
      const double values[3] = {1, 2, 3};
      for (std::size_t q = 0; q < c.records; ++q) {
        const std::size_t start[2] = {q, 0}, count[2] = {1, 3};
        if (v == 0 && q == 0) nc_enddef(id);
        nc_put_vara_double(id, var, start, count, values);
      }
      if (v == 0 && c.records == 0) nc_enddef(id);
      if (v + 1 < c.variables) nc_redef(id);
    }
    ASSERT_EQ(nc_close(id), NC_NOERR);
    ClassicRecords layout;
    ASSERT_TRUE(classic_records("records.nc", layout)) << c.what;
    EXPECT_EQ(layout.count, c.records) << c.what;
    // This one equation ties the start, the count and the record size together: an error in any
    // one of them moves the computed end away from the file's. With no records, the start itself
    // must be the file's size.
    EXPECT_EQ(layout.begin + layout.count * layout.bytes, fs::file_size("records.nc")) << c.what;
    // whole_records works the count out from a file size, where layout.count is the one found with
    // the header. In an undamaged file the two agree.
    EXPECT_EQ(whole_records(layout, fs::file_size("records.nc")), c.records) << c.what;
  }
  // diagnostics.nc itself, and the same cut short.
  DiagnosticsFile file;
  create_diagnostics_file(file, 10, standard);
  for (int step = 0; step <= 30; step += 10) append_diagnostics(file, step, figures(step));
  close_diagnostics_file(file);
  ClassicRecords layout;
  ASSERT_TRUE(classic_records(diagnostics_file_name, layout));
  const std::uint64_t size = fs::file_size(diagnostics_file_name);
  EXPECT_EQ(layout.count, 4u);
  EXPECT_EQ(layout.begin + 4 * layout.bytes, size);
  // One byte short breaks only the last record, so 3 of the 4 are whole. Taking off exactly one
  // record also leaves 3, and one byte less than the first record needs leaves none.
  EXPECT_EQ(whole_records(layout, size - 1), 3u);
  EXPECT_EQ(whole_records(layout, size - layout.bytes), 3u);
  EXPECT_EQ(whole_records(layout, layout.begin + layout.bytes - 1), 0u);
  // A size of 100 bytes ends inside the header, before the records begin. It must count as no
  // records and not as a negative or wrapped difference.
  EXPECT_EQ(whole_records(layout, 100), 0u);
  // The text opens with the magic bytes of a classic file, but what follows is no valid header, so
  // the reader has to check more than the first four bytes. The temporary stream closes at the end
  // of the statement, which puts the text on disk before it is read.
  std::ofstream("other.txt") << "CDF\1 and then nothing";
  EXPECT_FALSE(classic_records("other.txt", layout));
  EXPECT_FALSE(classic_records("missing.nc", layout));
}

// A resumed run's diagnostics.nc, cut short (a full disk, a copy broken off): the whole
// records before the resume point stay and the damaged tail goes, with one line; a file whose
// records before the resume point are not all there is refused before anything changes.
TEST_F(DiagnosticsFileTest, AResumedRunKeepsTheWholeRecordsOfAFileCutShort) {
  rank = 0;
  nproc = procs;
  std::uint64_t record_bytes = 0, whole_size = 0;
  // The stopped run's file: records at steps 0, 10, 20 and 30.
  const auto stopped_run = [&] {
    DiagnosticsFile file;
    create_diagnostics_file(file, 10, standard);
    for (int step = 0; step <= 30; step += 10) append_diagnostics(file, step, figures(step));
    close_diagnostics_file(file);
    ClassicRecords layout;
    classic_records(diagnostics_file_name, layout);
    // The cuts below are measured in these two sizes, taken from a complete file because the
    // length of a record depends on the grid.
    record_bytes = layout.bytes;
    whole_size = fs::file_size(diagnostics_file_name);
  };
  // This first run has to come before the table of cases: the arguments of cut() are evaluated
  // while the table is built, and record_bytes would still be 0.
  stopped_run();
  const auto cut = [&](std::uint64_t bytes) {
    // bytes is captured by value because the parameter is gone once cut() has returned. whole_size
    // is captured by reference and read when the cut is made, after stopped_run() has measured the
    // file again.
    return [&, bytes] { fs::resize_file(diagnostics_file_name, whole_size - bytes); };
  };
  struct Case {
    const char* what;
    int resumed;
    std::function<void()> spoil;
    std::string refusal;     // empty: resumed, writing on
    std::string line;        // what rank 0 says of the records kept
    std::vector<int> steps;  // the records' steps when the resumed run has gone 20 steps on
  };
  // The record of step 20 is whole here too, but the run resumed at step 20 writes it again, so
  // only those of steps 0 and 10 are reported as kept.
  const std::string kept_20 =
      " diagnostics.nc was cut short in its record of step 30: its records of steps 0 to 10 "
      "are kept, and the run writes on from step 20\n";
  // What counts is the last record before the resume step: 10 for a run resumed at 20, 20 for one
  // at 25, 30 for one at 40. Cutting one record and 100 bytes loses step 30 and breaks step 20. A
  // run resumed at 20 can do without both, but one resumed at 25 needs step 20 and is refused. Its
  // message names step 30, the next multiple of 10, as the start of a new file.
  const Case cases[] = {
      {"whole", 20, [] {}, "", "", {0, 10, 20, 30, 40}},
      {"cut inside a record after the resume point",
       20,
       cut(100),
       "",
       kept_20,
       {0, 10, 20, 30, 40}},
      {"cut by more than a record after it",
       20,
       cut(record_bytes + 100),
       "",
       " diagnostics.nc was cut short in its record of step 20: its records of steps 0 to 10 are "
       "kept, and the run writes on from step 20\n",
       {0, 10, 20, 30, 40}},
      {"cut inside the last record the run carries on from",
       25,
       cut(record_bytes + 100),
       "diagnostics.nc holds whole records up to step 10 only, not all those up to step 20 that "
       "the run resumed after step 25 carries on from (move it aside, and the run starts a new "
       "one at step 30)",
       "",
       {}},
      {"cut by whole records",
       40,
       cut(3 * record_bytes),
       "diagnostics.nc holds whole records up to step 0 only, not all those up to step 30 that the "
       "run resumed after step 40 carries on from (move it aside, and the run starts a new one at "
       "step 40)",
       "",
       {}},
      {"cut inside its first record",
       10,
       cut(4 * record_bytes - 8),
       "diagnostics.nc holds no whole record, not all those up to step 0 that the run resumed "
       "after step 10 carries on from (move it aside, and the run starts a new one at step 10)",
       "",
       {}},
      {"whole, but fewer records than the resume point needs",
       50,
       [] {},
       "diagnostics.nc holds whole records up to step 30 only, not all those up to step 40 that "
       "the run resumed after step 50 carries on from (move it aside, and the run starts a new "
       "one at step 50)",
       "",
       {}},
      // Not this run's file, or none: the resumed run makes it anew, as before.
      {"no file", 20, [] { fs::remove(diagnostics_file_name); }, "", "", {20, 30, 40}},
  };
  for (const Case& c : cases) {
    // Every case gets a complete file again, since the case before has cut, continued or removed
    // it.
    stopped_run();
    c.spoil();
    // With an error code, file_size does not throw when the file is missing. It returns the same
    // largest value before and after, so the comparison of sizes also holds for the case without a
    // file.
    std::error_code none;
    const std::uintmax_t before = fs::file_size(diagnostics_file_name, none);
    EXPECT_EQ(diagnostics_resume_problem(10, c.resumed, standard), c.refusal) << c.what;
    // Asking whether the run can resume must leave the file as it is, even when the tail is
    // damaged. The cutting is left to continue_diagnostics_file.
    EXPECT_EQ(fs::file_size(diagnostics_file_name, none), before) << c.what;
    // A refused run never gets as far as continuing the file, so the refused cases end here and
    // their empty lists of steps are not used.
    if (!c.refusal.empty()) continue;
    DiagnosticsFile file;
    ::testing::internal::CaptureStdout();
    // The output is captured around this call alone and compared whole, so the cases with an empty
    // line also check that nothing is printed when no tail was damaged.
    continue_diagnostics_file(file, 10, c.resumed, standard);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.what;
    for (int step = c.resumed; step <= c.resumed + 20; ++step)
      if (step % 10 == 0) append_diagnostics(file, step, figures(step));
    close_diagnostics_file(file);
    std::vector<std::pair<int, double>> want;
    for (int step : c.steps) want.emplace_back(step, figures(step).kinetic_energy);
    EXPECT_EQ(records_of_file(), want) << c.what;
    // The layout is read once more after the resumed run: the file must end exactly where its last
    // record does, with no remains of the damaged tail behind it.
    ClassicRecords layout;
    ASSERT_TRUE(classic_records(diagnostics_file_name, layout)) << c.what;
    EXPECT_EQ(layout.begin + layout.count * layout.bytes, fs::file_size(diagnostics_file_name))
        << c.what;
  }
  // Another run's file is not judged: it is made anew.
  stopped_run();
  // One whole record is left. With the standard parameters a run resumed at step 40 is refused in
  // this state, as in the case cut by whole records above, so the empty answer below comes from
  // the differing parameters alone.
  fs::resize_file(diagnostics_file_name, whole_size - 3 * record_bytes);
  EXPECT_EQ(diagnostics_resume_problem(10, 40, other), "");
}

// A resumed run must keep both cadences of the diagnostics.nc it finds: its records are one
// time axis. A file it cannot read as one (none, not NetCDF) is made anew instead, as before.
TEST_F(DiagnosticsFileTest, AResumedRunKeepsTheFilesCadences) {
  nproc = procs;
  // Only the two cadences are set. Everything else keeps its default, so a problem reported below
  // can come only from them.
  const auto with = [](int diagnostics, int profiles) {
    Parameters p;
    p.diagnostics_every = diagnostics;
    p.profiles_every = profiles;
    return p;
  };
  struct Case {
    const char* name;
    Parameters resumed;
    const char* spoil;
    int rank;
    std::string problem;
  };
  const std::string axis = ": its records are one time axis; resume with ";
  // The first number in a message is the file's cadence and the second the resumed run's, and the
  // option at the end carries the file's, the one to resume with. A cadence of 0 is refused like
  // any other that differs. A missing or unreadable file has no cadence to contradict, so 5
  // against 10 passes there.
  const Case cases[] = {
      {"the same cadences", with(10, 30), "", 0, ""},
      {"another cadence", with(5, 30), "", 0,
       "diagnostics.nc has diagnostics_every = 10, not 5" + axis + "--diagnostics-every 10"},
      {"no diagnostics", with(0, 30), "", 0,
       "diagnostics.nc has diagnostics_every = 10, not 0" + axis + "--diagnostics-every 10"},
      {"another cadence of the profiles", with(10, 20), "", 0,
       "diagnostics.nc has profiles_every = 30, not 20" + axis + "--profiles-every 30"},
      {"no profiles", with(10, 0), "", 0,
       "diagnostics.nc has profiles_every = 30, not 0" + axis + "--profiles-every 30"},
      {"no file", with(5, 30), "remove", 0, ""},
      {"not NetCDF", with(5, 30), "garbage", 0, ""},
      {"another process than the root", with(5, 30), "", 1, ""},
  };
  for (const Case& c : cases) {
    // The file is written by rank 0 only, so the rank goes back to 0 here after a case that has
    // changed it.
    rank = 0;
    DiagnosticsFile file;
    create_diagnostics_file(file, 10, with(10, 30));
    // No record is appended: the cadences are found in a file that holds none.
    close_diagnostics_file(file);
    if (std::string(c.spoil) == "remove") fs::remove(diagnostics_file_name);
    if (std::string(c.spoil) == "garbage") {
      std::FILE* f = std::fopen(diagnostics_file_name, "w");
      std::fputs("not a NetCDF file\n", f);
      std::fclose(f);
    }
    // The rank changes only once the file is there. Rank 1 then reports no problem although its
    // cadence of 5 differs from the file's 10, because the question is the root's to answer.
    rank = c.rank;
    EXPECT_EQ(diagnostics_cadence_problem(c.resumed), c.problem) << c.name;
  }
}

TEST_F(DiagnosticsFileTest, HoldsTheRunsParametersAndTimeAxis) {
  // A run of other options: its attributes, and its records' model times as the
  // decimals of its steps times its dt.
  rank = 0;
  nproc = procs;
  DiagnosticsFile file;
  create_diagnostics_file(file, 10, other);
  for (int step : {0, 10, 700}) append_diagnostics(file, step, figures(step));
  close_diagnostics_file(file);
  int id = 0, var = 0;
  ASSERT_EQ(nc_open(diagnostics_file_name, NC_NOWRITE, &id), NC_NOERR);
  nc_inq_varid(id, "t", &var);
  std::vector<float> t(3);
  nc_get_var_float(id, var, t.data());
  // Multiplying in single precision would not pass: 700 times the float nearest to 0.001 rounds to
  // about 0.70000005, one float above the one nearest to 0.7. The time has to come from the
  // decimal value of dt.
  EXPECT_EQ(t, (std::vector<float>{0.0f, 0.01f, 0.7f}));
  EXPECT_EQ(text_attribute(id, var, "comment"),
            "step*dt with dt = 0.001 exactly: the float nearest to the decimal; no calendar");
  // These are read back as floats and compared exactly, so the viscosity and the diffusivity must
  // have come through the file without losing a bit.
  const std::pair<const char*, float> floats[] = {
      {"dt", 0.001f},          {"reynolds_number", 2048.0f},
      {"viscosity", other.ni}, {"diffusivity", other.kappa},
      {"gravity", 4.905f},     {"amplitude", 0.25f}};
  for (const auto& [name, want] : floats) {
    float value = 0.0f;
    EXPECT_EQ(nc_get_att_float(id, NC_GLOBAL, name, &value), NC_NOERR) << name;
    EXPECT_EQ(value, want) << name;
  }
  for (const auto& [name, want] :
       {std::pair{"steps", 700}, {"snapshot_every", 70}, {"checkpoint_every", 350}}) {
    int value = 0;
    EXPECT_EQ(nc_get_att_int(id, NC_GLOBAL, name, &value), NC_NOERR) << name;
    EXPECT_EQ(value, want) << name;
  }
  // The seed's 32 bits, exact in a double: classic NetCDF has no unsigned type.
  nc_type type = NC_NAT;
  double seed = 0.0;
  EXPECT_EQ(nc_inq_atttype(id, NC_GLOBAL, "seed", &type), NC_NOERR);
  EXPECT_EQ(type, NC_DOUBLE);
  EXPECT_EQ(nc_get_att_double(id, NC_GLOBAL, "seed", &seed), NC_NOERR);
  // A signed 32-bit integer cannot hold this value and a float would round it to 4294967296, so a
  // seed that had passed through either would fail here.
  EXPECT_EQ(seed, 4294967295.0);
  nc_close(id);
}

// Other ranks make the same three calls as the root, so each call has to do nothing for them, even
// with a file that was never opened. The fresh directory makes sure that a file found here would
// be theirs.
TEST_F(DiagnosticsFileTest, OnlyTheRootProcessWritesIt) {
  rank = 1;
  nproc = procs;
  DiagnosticsFile file;
  create_diagnostics_file(file, 10, standard);
  append_diagnostics(file, 0, figures(0));
  close_diagnostics_file(file);
  EXPECT_FALSE(fs::exists(diagnostics_file_name));
}

}  // namespace

namespace {

// The profiles over (t, y) and spectra over (t, k): their dimensions, coordinates,
// attributes and the values appended, NaN in a record appended without them; the
// scalar figures beyond the first eight too.
TEST_F(DiagnosticsFileTest, ProfilesAndSpectraOverYAndK) {
  rank = 0;
  nproc = procs;
  DiagnosticsFile file;
  create_diagnostics_file(file, 10, standard);
  auto shapes = std::make_unique<Shapes>();
  for (int step : {0, 10, 20}) {
    // Each value encodes its step, its quantity and its place: at step 10, profile 2 holds 2015 in
    // row index 5. The spectra are negative, so spectrum 1 holds -1013 at wavenumber 3 and cannot
    // be taken for a profile.
    for (int q = 0; q < profile_count; ++q)
      for (int g = 0; g < ny; ++g) shapes->profile[q][g] = step + 1000.0 * q + g;
    for (int q = 0; q < spectrum_count; ++q)
      for (int k = 0; k < wavenumbers(); ++k) shapes->spectrum[q][k] = -(step + 1000.0 * q + k);
    Figures f = figures(step);
    f.mixing_width = 0.5 + step;
    // The record of step 20 gets a null pointer in place of the shapes, as on a step when the
    // profiles are not due, while its scalar figures are still written.
    append_diagnostics(file, step, f, step < 20 ? shapes.get() : nullptr);
  }
  close_diagnostics_file(file);

  int id = 0;
  ASSERT_EQ(nc_open(diagnostics_file_name, NC_NOWRITE, &id), NC_NOERR);
  int every = -1;
  EXPECT_EQ(nc_get_att_int(id, NC_GLOBAL, profiles_every_attribute, &every), NC_NOERR);
  EXPECT_EQ(every, profile_freq);
  const struct {
    const char* name;
    std::size_t length;
    const char* units;
  } axes[] = {{"y", static_cast<std::size_t>(ny), "m"},
              {"k", static_cast<std::size_t>(wavenumbers()), "m-1"}};
  for (const auto& a : axes) {
    int dim = 0, var = 0;
    std::size_t length = 0;
    ASSERT_EQ(nc_inq_dimid(id, a.name, &dim), NC_NOERR) << a.name;
    nc_inq_dimlen(id, dim, &length);
    EXPECT_EQ(length, a.length) << a.name;
    ASSERT_EQ(nc_inq_varid(id, a.name, &var), NC_NOERR) << a.name;
    EXPECT_EQ(text_attribute(id, var, "units"), a.units) << a.name;
    std::vector<float> values(a.length);
    nc_get_var_float(id, var, values.data());
    // y as density.nc has it, row g at g*dy; k the wavenumber in m-1, 1 apart on 2*pi.
    EXPECT_EQ(values[1], std::string(a.name) == "y" ? 2.0f * dy : 1.0f) << a.name;
    // The rows count from 1, so index 1 lies at 2*dy and the last at ny*dy. The wavenumbers count
    // from 0 and end at nx/2: with 1024 points in x they run from 0 to 512, which makes 513
    // entries.
    EXPECT_EQ(values.back(), std::string(a.name) == "y" ? ny * dy : nx / 2.0f) << a.name;
  }
  const char* profile_names[] = {"mean_density_profile", "density_flux_profile",
                                 "u_variance_profile", "v_variance_profile",
                                 "density_variance_profile"};
  const char* spectrum_names[] = {"kinetic_energy_spectrum", "density_spectrum"};
  const auto check = [&](const char* name, const char* along, int q, std::size_t length,
                         double sign) {
    int var = 0, dims[2] = {}, ndims = 0;
    ASSERT_EQ(nc_inq_varid(id, name, &var), NC_NOERR) << name;
    nc_inq_varndims(id, var, &ndims);
    ASSERT_EQ(ndims, 2) << name;
    nc_inq_vardimid(id, var, dims);
    char first[NC_MAX_NAME + 1] = {}, second[NC_MAX_NAME + 1] = {};
    nc_inq_dimname(id, dims[0], first);
    nc_inq_dimname(id, dims[1], second);
    // The order matters as well as the names: with t first, the values of one record lie together,
    // and the index r * length + i below relies on that.
    EXPECT_EQ(std::string(first) + "," + second, std::string("t,") + along) << name;
    EXPECT_NE(text_attribute(id, var, "units"), "(none)") << name;
    EXPECT_NE(text_attribute(id, var, "long_name"), "(none)") << name;
    std::vector<double> values(3 * length);
    nc_get_var_double(id, var, values.data());
    // The first two records are checked at their first, middle and last places, enough to show a
    // shifted or transposed write. For q = 1 in the second record, the first value is 10 + 1000 =
    // 1010 times the sign.
    for (int r = 0; r < 2; ++r)
      for (std::size_t i : {std::size_t{0}, length / 2, length - 1})
        EXPECT_EQ(values[r * length + i], sign * (10.0 * r + 1000.0 * q + i)) << name;
    // The third record was appended without shapes, and every place in it must be NaN so that no
    // reader takes it for data. A failed ASSERT leaves only this lambda, so the remaining
    // variables are still checked.
    for (std::size_t i = 0; i < length; ++i)
      ASSERT_TRUE(std::isnan(values[2 * length + i])) << name << " " << i;
  };
  // The names are matched to the arrays by position, so both lists must keep the order of the
  // quantities in Shapes and grow when its counts do.
  for (int q = 0; q < profile_count; ++q) check(profile_names[q], "y", q, ny, 1.0);
  for (int q = 0; q < spectrum_count; ++q) check(spectrum_names[q], "k", q, wavenumbers(), -1.0);
  const char* scalars[] = {"buoyancy_flux",
                           "viscous_dissipation",
                           "density_dissipation",
                           "bottom_wall_flux",
                           "top_wall_flux",
                           "bottom_nusselt",
                           "top_nusselt",
                           "background_potential_energy",
                           "available_potential_energy",
                           "mixing_width"};
  // For these figures only the presence and the attributes are checked. Of their values,
  // mixing_width alone is read back below.
  for (const char* name : scalars) {
    int var = 0;
    ASSERT_EQ(nc_inq_varid(id, name, &var), NC_NOERR) << name;
    EXPECT_NE(text_attribute(id, var, "units"), "(none)") << name;
    EXPECT_NE(text_attribute(id, var, "long_name"), "(none)") << name;
  }
  int var = 0;
  nc_inq_varid(id, "mixing_width", &var);
  std::vector<double> width(3);
  nc_get_var_double(id, var, width.data());
  // The third value shows that a record without profiles still carries its scalars: 0.5 + 20 =
  // 20.5.
  EXPECT_EQ(width, (std::vector<double>{0.5, 10.5, 20.5}));
  nc_close(id);
}

}  // namespace

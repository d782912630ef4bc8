// stratflow-post's interface: a run's per-process files read back as one field (process_files),
// the run's parameters (run_parameters) and the gathered files written (gathered_files).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/def.hpp"
#include "common/files.hpp"
#include "common/model_time.hpp"
#include "common/options.hpp"
#include "common/parameters.hpp"

namespace strat {

// Why post-processing stops; the text names the file at fault.
struct PostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The density of a whole run on the global grid, and the run's parameters.
struct Run {
  int processes = 0;
  int records = 0;            // the files' t dimension: steps/snapshot_every
  int diagnostics_every = 0;  // from diagnostics.nc; 0 without one
  // The fields the files hold (files::fields; --fields of the run): the density and the others
  // whose variables every file has.
  std::uint32_t fields = files::density_only;
  // [q][row][i], from 0: record q is step snapshot_every·(q+1), row 0 the bottom wall, x
  // fastest.
  std::vector<float> density;
  // The physics, length and cadence of the run (run_parameters); the standard
  // run's until they are known.
  Parameters params;

  const float* record(int q) const {
    return density.data() + static_cast<std::size_t>(q) * nx * ny;
  }
};

// A process's file: files::process_file.
std::string process_file_name(int rank);

// Model time of record q (from 1), at step snapshot_every·q: the float nearest to
// the decimal (0.2, 0.4, ... in the standard run), not the float product the
// progress line shows.
float model_time(const Run& run, int q);

// Reads project000.nc, project001.nc, ... in dir. The number of consecutive files
// is the process count, and every file must hold its 1/processes share of the rows
// and as many records as the first. Throws PostError naming the file that is
// missing, misshapen or not NetCDF.
Run read_run(const std::filesystem::path& dir);

// The run's parameters, which the per-process files do not hold: the run attributes of
// diagnostics.nc in dir when the run left one there (files.hpp), the options of the command
// line otherwise (those of the option table that stratflow-post takes), the build's standard
// run where neither says. Every recorded value must be one the option would take, and
// diagnostics_every (when not null) gets the file's cadence, 0 without a file. Throws
// PostError when a recorded value is out of range, when an option disagrees with
// diagnostics.nc, or when the cadence and length do not give the records the files hold
// (run.records): then they must be given.
Parameters run_parameters(const std::filesystem::path& dir, const CommandLine& options,
                          const Run& run, int* diagnostics_every = nullptr);

// Writes dir/density.nc: density over (t, y, x) with its coordinates and the run's
// parameters. The file appears under its name only once complete.
void write_density(const std::filesystem::path& dir, const Run& run);

// Writes dir/fields.nc: every other field the run wrote (run.fields), each over (t, y, x) with
// its units and long name, on the axes and with the attributes of density.nc, read from the
// files in dir one field at a time; when the run wrote the density alone, removes a fields.nc
// an earlier run left instead. Returns whether it wrote one. The file appears under its name
// only once complete.
bool write_fields(const std::filesystem::path& dir, const Run& run);

// A file written under a temporary name beside its final one and renamed over it
// once complete; dropped without commit, the temporary is removed.
class Replacement {
 public:
  explicit Replacement(std::filesystem::path final_path);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  const std::filesystem::path& temp() const { return temp_; }
  const std::filesystem::path& final_path() const { return final_; }
  void commit();

 private:
  std::filesystem::path final_, temp_;
  bool committed_ = false;
};

}  // namespace strat

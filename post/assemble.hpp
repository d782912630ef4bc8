// A run's per-process density files read back as one field, and written as one CF NetCDF file.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "def.hpp"
#include "model_time.hpp"

namespace strat {

// Records in every file of a run: one every plot_freq steps.
constexpr int run_records = nt / plot_freq;

// Why post-processing stops; the text names the file at fault.
struct PostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The density of a whole run on the global grid.
struct Run {
  int processes = 0;
  // [q][row][i], from 0: record q is step plot_freq·(q+1), row 0 the bottom wall, x fastest.
  std::vector<float> density;

  const float* record(int q) const { return density.data() + static_cast<std::size_t>(q) * n * n; }
};

// "project" and the rank zero-padded to three digits, then ".nc".
std::string process_file_name(int rank);

// Model time of record q (from 1), at step plot_freq·q: the float nearest to the
// decimal (0.2, 0.4, ...), not the float product the progress line shows.
float model_time(int q);

// Reads project000.nc, project001.nc, ... in dir. The number of consecutive files
// is the process count, and every file must hold its 1/processes share of the rows.
// Throws PostError naming the file that is missing, misshapen or not NetCDF.
Run read_run(const std::filesystem::path& dir);

// Writes dir/density.nc: density over (t, y, x) with its coordinates and the run's
// parameters. The file appears under its name only once complete.
void write_density(const std::filesystem::path& dir, const Run& run);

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

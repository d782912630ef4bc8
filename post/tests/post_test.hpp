// Shared by the stratflow-post tests: scratch directories, process files written as
// the program writes them, running the program.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "assemble.hpp"

namespace post_test {

namespace fs = std::filesystem;

// A fresh directory of its own, removed with its contents.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag)
      : path_(fs::temp_directory_path() /
              ("stratflow-post-" + std::to_string(::getpid()) + "-" + tag)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The build's run (20 records of 1024 x 1024 on 4 processes in the standard run),
// which the files the tests write are made for unless they say otherwise.
constexpr int run_records = strat::nt / strat::plot_freq;
constexpr int run_procs = STRATFLOW_NPROC;
constexpr int run_rows = STRATFLOW_N / run_procs;  // grid rows of each process's file
// The standard run, whose snapshot steps and model times the tests pin down.
constexpr bool standard_run = STRATFLOW_N == 1024 && strat::nt == 2000 && strat::plot_freq == 100;

// A per-process file's variable: dimension names and lengths, slowest first.
struct SlabShape {
  std::array<std::string, 3> names{"t", "x", "y"};
  std::array<std::size_t, 3> lengths{run_records, STRATFLOW_N, run_rows};
  nc_type type = NC_FLOAT;
  std::string variable = "vorticity";
};

// value(a, b, c): the element at 1-based indices along the three dimensions; for the
// program's shape that is record q, x index i, local row r. Without a value function
// the variable keeps NetCDF's fill value.
using SlabValue = std::function<float(int, int, int)>;

// Writes a NetCDF classic file defined as the program defines its own: dimensions
// x, y, t, then the one variable.
inline void write_slab(const fs::path& p, const SlabShape& shape = {},
                       const SlabValue& value = {}) {
  int id = 0, dims[3] = {}, var = 0;
  ASSERT_EQ(nc_create(p.c_str(), NC_CLOBBER, &id), NC_NOERR) << p;
  for (int d : {1, 2, 0})
    ASSERT_EQ(nc_def_dim(id, shape.names[d].c_str(), shape.lengths[d], &dims[d]), NC_NOERR);
  ASSERT_EQ(nc_def_var(id, shape.variable.c_str(), shape.type, 3, dims, &var), NC_NOERR);
  ASSERT_EQ(nc_enddef(id), NC_NOERR);
  if (value) {
    // Through float all the way, so that every bit of a value, a NaN's payload too,
    // arrives; NetCDF converts for a variable of another type.
    std::vector<float> data;
    data.reserve(shape.lengths[0] * shape.lengths[1] * shape.lengths[2]);
    for (std::size_t a = 1; a <= shape.lengths[0]; ++a)
      for (std::size_t b = 1; b <= shape.lengths[1]; ++b)
        for (std::size_t c = 1; c <= shape.lengths[2]; ++c)
          data.push_back(value(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c)));
    ASSERT_EQ(nc_put_var_float(id, var, data.data()), NC_NOERR);
  }
  ASSERT_EQ(nc_close(id), NC_NOERR);
}

// The files of a run on processes processes with records records, value(q, global
// row, i) from 1.
inline void write_run(const fs::path& dir, int processes,
                      const std::function<float(int, int, int)>& value, int records = run_records) {
  const int rows = strat::ny / processes;
  for (int k = 0; k < processes; ++k) {
    SlabShape shape;
    shape.lengths[0] = static_cast<std::size_t>(records);
    shape.lengths[2] = static_cast<std::size_t>(rows);
    write_slab(dir / strat::process_file_name(k), shape,
               [&](int q, int i, int r) { return value(q, k * rows + r, i); });
  }
}

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command; its output goes beside dir, never into it.
inline Result run_command(const std::string& command, const fs::path& dir) {
  const fs::path out = dir.string() + ".stdout", err = dir.string() + ".stderr";
  const int raw =
      std::system((command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
  Result result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_text(out);
  result.err = read_text(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

// stratflow-post on dir, options (the run's, as the program takes them) before it.
inline Result run_post(const fs::path& dir, const std::string& options = "") {
  return run_command(std::string("'") + STRATFLOW_POST + "' " + options + " '" + dir.string() + "'",
                     dir);
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a program is on PATH.
inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace post_test

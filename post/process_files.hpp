// Reading a run's per-process files: their variables, checked for shape and length, gathered
// into whole-grid records.
#pragma once

#include <filesystem>
#include <vector>

#include "common/files.hpp"

namespace strat {

// The variable of the process files that holds the density.
constexpr const char* slab_name = files::process_variable;

// Reads variable `name` of every process file in dir into out, [q][row][i] as Run::density.
void read_variable(const std::filesystem::path& dir, int processes, int records, const char* name,
                   std::vector<float>& out);

}  // namespace strat

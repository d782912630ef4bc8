// The states a run can start from (--initial): read from the option's text, each set on the
// grid in physical space by its formula, or read from a NetCDF file (docs/initial.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/def.hpp"
#include "common/initial_state.hpp"
#include "common/parameters.hpp"

namespace strat {

// The values of a state at one grid point: x index i (0-based; x = (i+1)·dx) and global row j
// (0-based; y = (j+1)·dy). Not for the walls start, whose wall rows are random, nor a file.
struct PointValues {
  float u, v, rho;
};
PointValues initial_point(const InitialState& state, int i, int j);

// The noise of the linear state at x index i of global row j: r in [0, 1), the top 24 bits of
// a SplitMix64 of seed·2^32 + j·N + i, the same on every process count.
float initial_noise(std::uint32_t seed, int i, int j);

// Reads the rows of process `rank` (rows of N values from global row rank·rows on) of the file
// state's file into values: u, then v, then the density, each rows·N floats in row layout.
// Returns what is wrong with the file for this run (its layout, or a value of those rows), or
// empty. No communication.
std::string read_initial_file(const InitialState& state, int rank, std::vector<float>& values);

// Before any file is made, for a run that does not resume: the file of a file state read
// and judged on every process, kept for set_initial_state. Returns false, rank 0 having
// printed ` ***--initial <text>: <problem>***`, when any process found a problem; every
// process returns the same. Collective.
bool prepare_initial(const Parameters& p);

// Whether any process has a problem (a non-empty text), and on rank 0 the problem of the lowest
// process that has one. Collective.
bool agreed_problem(std::string& problem);

// The physical fields of this process's rows for the state p.initial names, over those of
// the standard start (init.hpp), which stay for walls; u and v are zero in the wall rows
// whatever the state says. A file state takes what prepare_initial read, and lets it go.
void set_initial_state(const Parameters& p, Block& u, Block& v, Block& rho);

}  // namespace strat

// Helpers that the test files share: verdicts across ranks, blocks, positions,
// scrambled values, bit comparisons, the workspace, and the pressure systems' error bounds.
#pragma once

#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "numerics/scheme.hpp"
#include "numerics/workspace.hpp"

namespace strat::testing {

// True on every rank when ok holds on every rank; assert on this, never on a
// rank's own verdict, so that no rank leaves a collective early.
inline bool all_ranks(bool ok) {
  int in = ok ? 1 : 0, out = 0;
  MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  return out != 0;
}

inline std::unique_ptr<Block> zero_block() { return std::make_unique<Block>(); }

// The global row (1-based) of element e of a block in row layout on this rank.
inline int global_row(int e) { return rank * rows + e / nx + 1; }

// i times the wavenumber of each element's x index, as initialization makes ik.
inline std::unique_ptr<Block> make_ik() {
  auto ik = zero_block();
  for (int e = 0; e < bs; ++e) (*ik)[e] = cf{0.0f, static_cast<float>(wavenumber(e % nx))};
  return ik;
}

// This process's workspace for the operators, made once per test program, with
// the standard run's coefficients.
inline Workspace& workspace() {
  static Workspace ws(rank, coefficients(Parameters{}));
  return ws;
}

// The standard scheme's work beside that workspace (scheme.hpp).
inline SchemeWork& scheme_work() {
  static const std::unique_ptr<SchemeWork> work = make_scheme_work(rank, workspace());
  return *work;
}

// A value in [-1, 1] x [-1, 1] that differs from element to element and from
// rank to rank: g a global row, i an x index, salt one per field.
inline cf scrambled(int g, int i, int salt) {
  std::uint32_t h = static_cast<std::uint32_t>(g * 7919 + i * 104729 + salt * 15485863);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return cf{static_cast<float>(h % 2001) / 1000.0f - 1.0f,
            static_cast<float>((h >> 11) % 2001) / 1000.0f - 1.0f};
}

inline bool same_bits(cf a, cf b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same_bits(const Block& a, const Block& b) {
  return std::memcmp(a.data(), b.data(), block_bytes()) == 0;
}
inline bool same_bits(const Row& a, const Row& b) {
  return std::memcmp(a.data(), b.data(), (nx * sizeof(cf))) == 0;
}

// Error bounds of the pressure systems.

// Ratio of the largest to the smallest eigenvalue magnitude of the pressure
// system of wavenumber kw: (4/dy2 + k^2) over k^2, or, for kw = 0, over the
// smallest eigenvalue of the second difference with one fixed and one free end.
inline double pressure_condition(int kw) {
  const double h2 = static_cast<double>(dy2);
  const double kk = static_cast<double>(kw) * kw;
  const double half = std::numbers::pi / (2.0 * (2.0 * ny + 1.0));
  const double lowest = kw != 0 ? kk : 4.0 * std::sin(half) * std::sin(half) / h2;
  return (4.0 / h2 + kk) / lowest;
}

// Small wavenumbers make badly conditioned systems (about 1e5 for kw = +-1,
// 2e6 for kw = 0), so the tolerance of a solution of size scale grows with the
// condition; forming the right-hand side and the solve add a few units of the
// last place on top.
inline double pressure_tolerance(int kw, double scale) {
  return std::numeric_limits<float>::epsilon() * (pressure_condition(kw) + 8.0) * scale;
}

}  // namespace strat::testing

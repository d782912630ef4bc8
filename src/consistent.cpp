// The consistent scheme's step: its diffusion, predictor and exact projection.
#include "consistent.hpp"

#include <algorithm>

#include "lanes.hpp"
#include "transpose.hpp"

namespace strat {
namespace {

constexpr int nb = rows;  // values of one row in one process's piece of a packed block

// Global 0-based row of local row j, and whether it is a wall row.
int global_row(int j) { return rank * rows + j; }
bool is_wall(int g) { return g == 0 || g == n - 1; }

// Local row j's neighbours' values from x on: the block's rows, or the edge
// rows of the processes beside.
const cf* above(const Block& f, const Row& upper, int j, int x) {
  return j + 1 < rows ? f.data() + (j + 1) * n + x : upper.data() + x;
}
const cf* below(const Block& f, const Row& lower, int j, int x) {
  return j > 0 ? f.data() + (j - 1) * n + x : lower.data() + x;
}

// One sublattice's Thomas elimination for every column: rows first, first+2,
// ..., last (0-based), the end rows' diagonals given as mirrored or not.
STRAT_VECTOR_CLONES
void solve_sublattice(ProjectionSystems& s, Block& cols, int first, int last, bool first_mirrored,
                      bool last_mirrored) {
  const float q = s.q;
  const float two_q = 2.0f * q;
  float* cp = s.cp.data();
  const auto diagonal = [&](int g, int k) {
    const bool mirrored = (g == first && first_mirrored) || (g == last && last_mirrored);
    return mirrored ? -q - s.kk[k] : -two_q - s.kk[k];
  };
  for (int g = first; g <= last; g += 2) {
    cf* row = cols.data() + g * nb;
    float* cpr = cp + g * nb;
    if (g == first) {
      for (int k = 0; k < nb; ++k) {
        const float b = diagonal(g, k);
        cpr[k] = q / b;
        row[k] = row[k] / b;
      }
      continue;
    }
    const cf* prev = row - 2 * nb;
    const float* cpp = cpr - 2 * nb;
    for (int k = 0; k < nb; ++k) {
      const float m = diagonal(g, k) - q * cpp[k];
      cpr[k] = q / m;
      row[k] = (row[k] - q * prev[k]) / m;
    }
  }
  for (int g = last - 2; g >= first; g -= 2) {
    cf* row = cols.data() + g * nb;
    const cf* next = row + 2 * nb;
    const float* cpr = cp + g * nb;
    for (int k = 0; k < nb; ++k) row[k] = row[k] - cpr[k] * next[k];
  }
}

}  // namespace

// The scaled divergence of local row j into its packed places (zero in a wall
// row): (ik·u + (v(g+1) - v(g-1))/(2dy))·(1/dt).
STRAT_VECTOR_CLONES
void divergence_row(const Block& uh, const Block& vh, const Block& ik, const PressureWork& pw,
                    int j, Block& packed) {
  const bool wall = is_wall(global_row(j));
  for (int piece = 0; piece < nproc; ++piece) {
    const int x0 = piece * nb;
    cf* out = packed.data() + packed_index(j, x0, nb);
    if (wall) {
      std::fill(out, out + nb, cf{});
      continue;
    }
    const cf* u = uh.data() + j * n + x0;
    const cf* k = ik.data() + j * n + x0;
    const cf* va = above(vh, pw.upper_v, j, x0);
    const cf* vb = below(vh, pw.lower_v, j, x0);
    const float inv_dt = pw.inv_dt;
    using lanes::load;
    lanes::over(nb, [&](int i, int m) STRAT_INLINE {
      const lanes::V dvy = (load(va + i, m) - load(vb + i, m)) / two_dy;
      lanes::store(out + i, (lanes::cmul(load(k + i, m), load(u + i, m)) + dvy) * inv_dt, m);
    });
  }
}

// The correction of local row j by φ, and p + φ, in the interior rows.
STRAT_VECTOR_CLONES
void correct_row(Block& uh, Block& vh, Block& ph, const Block& phi, const Block& ik,
                 const PressureWork& pw, int j) {
  if (is_wall(global_row(j))) return;
  cf* u = uh.data() + j * n;
  cf* v = vh.data() + j * n;
  cf* p = ph.data() + j * n;
  const cf* f = phi.data() + j * n;
  const cf* k = ik.data() + j * n;
  const cf* fa = above(phi, pw.upper_p, j, 0);
  const cf* fb = below(phi, pw.lower_p, j, 0);
  const float dt = pw.dt;
  using lanes::load;
  lanes::over(n, [&](int i, int m) STRAT_INLINE {
    const lanes::V phi_i = load(f + i, m);
    lanes::store(u + i, load(u + i, m) - lanes::cmul(dt * load(k + i, m), phi_i), m);
    const lanes::V dpdy = (load(fa + i, m) - load(fb + i, m)) / two_dy;
    lanes::store(v + i, load(v + i, m) - dt * dpdy, m);
    lanes::store(p + i, load(p + i, m) + phi_i, m);
  });
}

namespace {

// rhs of one interior row's Crank-Nicolson step: the transported values less
// the explicit half on the old ones, moved - h·(kk·old - ((above - 2·old) + below)/dy²).
[[gnu::always_inline]] inline lanes::V explicit_half(lanes::V moved, lanes::V old, lanes::V above,
                                                     lanes::V below, lanes::V kk, float h) {
  const lanes::V d = ((above - 2.0f * old) + below) / dy2;
  return moved - h * (kk * old - d);
}

// The squared wavenumbers of x positions x0 .. x0+count-1, as complex pairs
// (each value twice) so that they multiply both parts of a coefficient.
lanes::V squares(const ConsistentWork& w, int x0, int i, int m) {
  return lanes::load(w.kk_pairs.data() + x0 + i, m);
}

}  // namespace

void density_rhs_row(const Block& rho_old, const Block& moved, const ConsistentWork& w, int j,
                     Block& packed, Block* own) {
  const bool wall = is_wall(global_row(j));
  const float h = w.density.explicit_half;
  for (int piece = 0; piece < nproc; ++piece) {
    const int x0 = piece * nb;
    cf* out = piece_of(packed, own, piece, nb) + j * nb;
    const cf* mv = moved.data() + j * n + x0;
    if (wall) {
      std::copy(mv, mv + nb, out);
      continue;
    }
    const cf* o = rho_old.data() + j * n + x0;
    const cf* oa = above(rho_old, w.upper_a, j, x0);
    const cf* ob = below(rho_old, w.lower_a, j, x0);
    using lanes::load;
    lanes::over(nb, [&](int i, int m) STRAT_INLINE {
      lanes::store(out + i,
                   explicit_half(load(mv + i, m), load(o + i, m), load(oa + i, m), load(ob + i, m),
                                 squares(w, x0, i, m), h),
                   m);
    });
  }
}

void predictor_row(const Block& uh, const Block& vh, const Block& u_moved, const Block& v_moved,
                   Block& rhoh, const Block& rho_new, const Block* rho_new_own, const Block& ph,
                   const Block& ik, const PressureWork& pw, const ConsistentWork& w, float half_gdt,
                   int j, Block& packed_u, Block* own_u, Block& packed_v, Block* own_v) {
  const bool wall = is_wall(global_row(j));
  const float dt = pw.dt;
  const float h = w.velocity.explicit_half;
  for (int piece = 0; piece < nproc; ++piece) {
    const int x0 = piece * nb;
    cf* uo = piece_of(packed_u, own_u, piece, nb) + j * nb;
    cf* vo = piece_of(packed_v, own_v, piece, nb) + j * nb;
    const cf* um = u_moved.data() + j * n + x0;
    const cf* vm = v_moved.data() + j * n + x0;
    const cf* r1 = piece_of(rho_new, rho_new_own, piece, nb) + j * nb;
    if (wall) {
      std::copy(um, um + nb, uo);
      std::copy(vm, vm + nb, vo);
    } else {
      const cf* u = uh.data() + j * n + x0;
      const cf* ua = above(uh, w.upper_a, j, x0);
      const cf* ub = below(uh, w.lower_a, j, x0);
      const cf* v = vh.data() + j * n + x0;
      const cf* va = above(vh, w.upper_b, j, x0);
      const cf* vb = below(vh, w.lower_b, j, x0);
      const cf* k = ik.data() + j * n + x0;
      const cf* p = ph.data() + j * n + x0;
      const cf* pa = above(ph, pw.upper_p, j, x0);
      const cf* pb = below(ph, pw.lower_p, j, x0);
      const cf* r0 = rhoh.data() + j * n + x0;
      using lanes::load;
      lanes::over(nb, [&](int i, int m) STRAT_INLINE {
        const lanes::V kk = squares(w, x0, i, m);
        const lanes::V ur =
            explicit_half(load(um + i, m), load(u + i, m), load(ua + i, m), load(ub + i, m), kk, h);
        lanes::store(uo + i, ur - lanes::cmul(dt * load(k + i, m), load(p + i, m)), m);
        const lanes::V vr =
            explicit_half(load(vm + i, m), load(v + i, m), load(va + i, m), load(vb + i, m), kk, h);
        const lanes::V dpdy = (load(pa + i, m) - load(pb + i, m)) / two_dy;
        const lanes::V vv = vr - dt * dpdy;
        lanes::store(vo + i, vv - half_gdt * (load(r0 + i, m) + load(r1 + i, m)), m);
      });
    }
    std::copy(r1, r1 + nb, rhoh.data() + j * n + x0);
  }
}

void set_consistent_systems(int rank, const Coefficients& c, ConsistentWork& w) {
  set_diffusion_systems(rank, c.cn_velocity, w.velocity);
  set_diffusion_systems(rank, c.cn_density, w.density);
  w.velocity.old_values = w.density.old_values = true;
  for (int x = 0; x < n; ++x) {
    const int kw = wavenumber(x);
    w.kk_pairs[x] = cf{static_cast<float>(kw * kw), static_cast<float>(kw * kw)};
  }
  w.projection.q = 1.0f / (two_dy * two_dy);
  for (int kc = 0; kc < rows; ++kc) {
    const int kw = wavenumber(rank * rows + kc);
    w.projection.kk[kc] = static_cast<float>(kw * kw);
  }
  w.projection.cp.assign(static_cast<std::size_t>(n) * rows, 0.0f);
}

void solve_projection_columns(ProjectionSystems& s, Block& cols) {
  // Even 1-based rows 2..n-2: mirrored below (row 2 next to the bottom wall),
  // φ(n) = 0 above; odd rows 3..n-1: φ(1) = 0 below, mirrored above.
  solve_sublattice(s, cols, 1, n - 3, true, false);
  solve_sublattice(s, cols, 2, n - 2, false, true);
  std::fill(cols.data(), cols.data() + nb, cf{});
  std::fill(cols.data() + (n - 1) * nb, cols.data() + n * nb, cf{});
}

}  // namespace strat

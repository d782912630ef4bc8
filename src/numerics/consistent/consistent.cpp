// The consistent scheme's step: its diffusion, predictor and exact projection.
#include "numerics/consistent/consistent.hpp"

#include <algorithm>

#include "parallel/exchange.hpp"
#include "parallel/lanes.hpp"
#include "parallel/transpose.hpp"

namespace strat {
namespace {

// Global 0-based row of local row j, and whether it is a wall row.
int global_row(int j) { return rank * rows + j; }
bool is_wall(int g) { return g == 0 || g == ny - 1; }

// Local row j's neighbours' values from x on: the block's rows, or the edge
// rows of the processes beside.
const cf* above(const Block& f, const Row& upper, int j, int x) {
  return j + 1 < rows ? f.data() + (j + 1) * nx + x : upper.data() + x;
}
const cf* below(const Block& f, const Row& lower, int j, int x) {
  return j > 0 ? f.data() + (j - 1) * nx + x : lower.data() + x;
}

// The pressure's unknowns are the interior rows in the order of the ring
// D·G makes of them: the even 1-based rows 2, 4, ..., ny-2 upward, then the odd
// ones ny-1, ny-3, ..., 3 downward, and back to row 2. Position m's 0-based row:
int ring_size() { return ny - 2; }
int ring_row(int m) {
  const int ring_size = ny - 2;
  return m < ring_size / 2 ? 2 * m + 1 : (ny - 2) - 2 * (m - ring_size / 2);
}

// Thomas elimination of column k's ring opened at position 0 (the cyclic
// system less its corners, as Sherman-Morrison takes it): the first diagonal
// 2d, the last d - q²/γ (γ = -d), on x in ring order, stride cols, in place; the
// modified super-diagonals go to s.cp. Forms the correction vector z once per
// run; solve_projection_columns eliminates all columns the same way together.
void opened_ring(ProjectionSystems& s, float* x, int k) {
  const float q = s.q;
  const float d = -(2.0f * q) - s.kk[k];
  const float gamma = -d;
  float cp = 0.0f;
  for (int m = 0; m < ring_size(); ++m) {
    float& xm = x[ring_row(m) * cols];
    float pivot;
    if (m == 0) {
      pivot = 2.0f * d;
      xm = xm / pivot;
    } else {
      const float diagonal = m == ring_size() - 1 ? d - q * q / gamma : d;
      pivot = diagonal - q * cp;
      xm = (xm - q * x[ring_row(m - 1) * cols]) / pivot;
    }
    cp = q / pivot;
    s.cp[m * cols + k] = cp;
  }
  for (int m = ring_size() - 2; m >= 0; --m)
    x[ring_row(m) * cols] = x[ring_row(m) * cols] - s.cp[m * cols + k] * x[ring_row(m + 1) * cols];
}

}  // namespace

void set_projection_systems(int rank, ProjectionSystems& s) {
  s.q = 1.0f / (two_dy * two_dy);
  s.cp.assign(static_cast<std::size_t>(ring_size()) * cols, 0.0f);
  s.z.assign(static_cast<std::size_t>(ny) * cols, 0.0f);
  for (int kc = 0; kc < cols; ++kc) {
    const int kw = wavenumber(rank * cols + kc);
    s.kk[kc] = x_wavenumber_squared(kw);
    if (kw == 0) continue;
    // z solves the opened ring for (γ, 0, ..., 0, q); the correction's
    // denominator 1 + z(first) + q·z(last)/γ.
    const float gamma = (2.0f * s.q) + s.kk[kc];
    float* z = s.z.data() + kc;
    z[ring_row(0) * cols] = gamma;
    z[ring_row(ring_size() - 1) * cols] = s.q;
    opened_ring(s, z, kc);
    s.denominator[kc] =
        (1.0f + z[ring_row(0) * cols]) + s.q * z[ring_row(ring_size() - 1) * cols] / gamma;
  }
}

namespace {

// The rows beside the walls: their divergence and gradient pass nothing
// through the face between them and the wall row. In the centred difference
// the own row's value stands in for the wall row's: negated in the divergence
// ((v(3) + v(2))/(2dy) in row 2), repeated in the gradient ((p(3) - p(2))/(2dy)).
// Which of global row g's neighbours the own row stands in for: -1 below (row
// 2), +1 above (row ny-1), 0 neither.
int beside_wall_row(int g) { return g == 1 ? -1 : g == ny - 2 ? 1 : 0; }
int beside_wall(int j) { return beside_wall_row(global_row(j)); }

// Local row j's neighbours from x on with the own row repeated for a wall row:
// the gradient's, and the insulated density's in its explicit half.
const cf* sealed_above(const Block& f, const Row& upper, int j, int x) {
  return beside_wall(j) == 1 ? f.data() + j * nx + x : above(f, upper, j, x);
}
const cf* sealed_below(const Block& f, const Row& lower, int j, int x) {
  return beside_wall(j) == -1 ? f.data() + j * nx + x : below(f, lower, j, x);
}

// Row g of the columns' layout: the values of every local column at global row g.
cf* column_row(Block& columns, int g) { return columns.data() + g * cols; }
const cf* column_row(const Block& columns, int g) { return columns.data() + g * cols; }

// The scaled divergence of the interior global row g into out, from the
// velocity's columns: (ik·u + (v(g+1) - v(g-1))/(2dy))·(1/dt), the rows
// beside the walls as above; ik holds i·k of every local column.
[[gnu::always_inline]] inline void divergence_of_row(const cf* ik, const Block& u, const Block& v,
                                                     int g, float inv_dt, cf* out) {
  const int side = beside_wall_row(g);
  const cf* uo = column_row(u, g);
  const cf* own_v = column_row(v, g);
  const cf* va = side == 1 ? own_v : column_row(v, g + 1);
  const cf* vb = side == -1 ? own_v : column_row(v, g - 1);
  using lanes::load;
  lanes::over(cols, [&](int i, int m) STRAT_INLINE {
    const lanes::V hi = side == 1 ? -load(va + i, m) : load(va + i, m);
    const lanes::V lo = side == -1 ? -load(vb + i, m) : load(vb + i, m);
    const lanes::V dvy = (hi - lo) / two_dy;
    lanes::store(out + i, (lanes::cmul(load(ik + i, m), load(uo + i, m)) + dvy) * inv_dt, m);
  });
}

// The correction of the interior global row g of the velocity's columns by φ:
// u - (dt·ik)·φ, v - dt·(φ(g+1) - φ(g-1))/(2dy), the rows beside the walls as above.
[[gnu::always_inline]] inline void correct_columns_row(const cf* ik, const Block& phi, int g,
                                                       float dt, Block& u, Block& v) {
  const int side = beside_wall_row(g);
  cf* uo = column_row(u, g);
  cf* vo = column_row(v, g);
  const cf* f = column_row(phi, g);
  const cf* fa = side == 1 ? f : column_row(phi, g + 1);
  const cf* fb = side == -1 ? f : column_row(phi, g - 1);
  using lanes::load;
  lanes::over(cols, [&](int i, int m) STRAT_INLINE {
    lanes::store(uo + i, load(uo + i, m) - lanes::cmul(dt * load(ik + i, m), load(f + i, m)), m);
    const lanes::V dpdy = (load(fa + i, m) - load(fb + i, m)) / two_dy;
    lanes::store(vo + i, load(vo + i, m) - dt * dpdy, m);
  });
}

}  // namespace

STRAT_VECTOR_CLONES
void project_columns(ProjectionSystems& s, const Block& ik, float dt, float inv_dt, Block& u,
                     Block& v, Block& phi) {
  cf* x = phi.data();
  const float q = s.q;
  // i·k of the local columns: every row of ik holds i·k of the whole row spectrum.
  const cf* ik_cols = ik.data() + rank * cols;
  // The mean (k = 0, a column only where a process holds wavenumber 0) is
  // singular and solved apart, below; the others together, ring position by
  // ring position: each position is one row of the columns' layout,
  // contiguous. Each position's divergence is formed as the elimination
  // reaches it, then the opened ring is eliminated (as opened_ring eliminates
  // one column).
  const int first_k = s.kk[0] == 0.0f ? 1 : 0;
  for (int m = 0; m < ring_size(); ++m) {
    cf* row = x + ring_row(m) * cols;
    divergence_of_row(ik_cols, u, v, ring_row(m), inv_dt, row);
    float* cp = s.cp.data() + m * cols;
    if (m == 0) {
      for (int k = first_k; k < cols; ++k) {
        const float pivot = 2.0f * (-(2.0f * q) - s.kk[k]);
        row[k] = row[k] / pivot;
        cp[k] = q / pivot;
      }
      continue;
    }
    const cf* prev = x + ring_row(m - 1) * cols;
    const float* cp_prev = cp - cols;
    const bool last = m == ring_size() - 1;
    for (int k = first_k; k < cols; ++k) {
      const float d = -(2.0f * q) - s.kk[k];
      const float gamma = -d;
      const float diagonal = last ? d - q * q / gamma : d;
      const float pivot = diagonal - q * cp_prev[k];
      row[k] = (row[k] - q * prev[k]) / pivot;
      cp[k] = q / pivot;
    }
  }
  for (int m = ring_size() - 2; m >= 0; --m) {
    cf* row = x + ring_row(m) * cols;
    const cf* next = x + ring_row(m + 1) * cols;
    const float* cp = s.cp.data() + m * cols;
    for (int k = first_k; k < cols; ++k) row[k] = row[k] - cp[k] * next[k];
  }
  if (first_k == 1) {
    // The mean: D·G is singular (a uniform pressure has no gradient). Row 2
    // is held at zero and its equation left out; the rest is a chain between
    // two zeros.
    const float d = -(2.0f * q);
    float cp = 0.0f;
    x[ring_row(0) * cols] = cf{};
    for (int m = 1; m < ring_size(); ++m) {
      cf& xm = x[ring_row(m) * cols];
      const float pivot = m == 1 ? d : d - q * cp;
      xm = m == 1 ? xm / pivot : (xm - q * x[ring_row(m - 1) * cols]) / pivot;
      cp = q / pivot;
      s.cp[m * cols] = cp;
    }
    for (int m = ring_size() - 2; m >= 1; --m)
      x[ring_row(m) * cols] = x[ring_row(m) * cols] - s.cp[m * cols] * x[ring_row(m + 1) * cols];
  }
  // The Sherman-Morrison correction of the opened rings, row by row upward;
  // each interior row's velocity is corrected as soon as φ is complete in it
  // and in the rows on both sides.
  const cf* first_row = x + ring_row(0) * cols;
  const cf* last_row = x + ring_row(ring_size() - 1) * cols;
  for (int k = first_k; k < cols; ++k) {
    const float gamma = (2.0f * q) + s.kk[k];
    s.factor[k] = (first_row[k] + q * last_row[k] / gamma) / s.denominator[k];
  }
  const auto complete = [&](int g) STRAT_INLINE {
    cf* row = x + g * cols;
    const float* z = s.z.data() + g * cols;
    for (int k = first_k; k < cols; ++k) row[k] = row[k] - s.factor[k] * z[k];
  };
  complete(1);
  for (int g = 1; g < ny - 1; ++g) {
    if (g + 1 < ny - 1) complete(g + 1);
    correct_columns_row(ik_cols, phi, g, dt, u, v);
  }
  std::fill(x, x + cols, cf{});
  std::fill(x + (ny - 1) * cols, x + ny * cols, cf{});
}

void add_interior_rows(const Block& packed, const Block* own, Block& f) {
  for (int j = 0; j < rows; ++j) {
    if (is_wall(global_row(j))) continue;
    for (int piece = 0; piece < nproc; ++piece) {
      const cf* from = piece_of(packed, own, piece) + j * cols;
      cf* to = f.data() + j * nx + piece * cols;
      using lanes::load;
      lanes::over(cols, [&](int i, int m) STRAT_INLINE {
        lanes::store(to + i, load(to + i, m) + load(from + i, m), m);
      });
    }
  }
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

STRAT_VECTOR_CLONES
void density_rhs_row(const Block& rho_old, const cf* moved, const ConsistentWork& w, int j,
                     Block& packed, Block* own) {
  const bool wall = is_wall(global_row(j));
  const float h = w.density.explicit_half;
  for (int piece = 0; piece < nproc; ++piece) {
    const int x0 = piece * cols;
    cf* out = piece_of(packed, own, piece) + j * cols;
    const cf* mv = moved + x0;
    const cf* ref = w.reference_density.data() + x0;
    using lanes::load;
    if (wall) {
      if (w.insulating)
        std::fill(out, out + cols, cf{});
      else
        lanes::over(cols, [&](int i, int m) STRAT_INLINE {
          lanes::store(out + i, load(mv + i, m) - load(ref + i, m), m);
        });
      continue;
    }
    const cf* o = rho_old.data() + j * nx + x0;
    const cf* oa = w.insulating ? sealed_above(rho_old, w.upper_rho, j, x0)
                                : above(rho_old, w.upper_rho, j, x0);
    const cf* ob = w.insulating ? sealed_below(rho_old, w.lower_rho, j, x0)
                                : below(rho_old, w.lower_rho, j, x0);
    lanes::over(cols, [&](int i, int m) STRAT_INLINE {
      const lanes::V rhs = explicit_half(load(mv + i, m), load(o + i, m), load(oa + i, m),
                                         load(ob + i, m), squares(w, x0, i, m), h);
      // The right-hand sides wait for a transpose: written around the caches.
      lanes::stream(out + i, rhs - load(ref + i, m), m);
    });
  }
}

STRAT_VECTOR_CLONES
void predictor_row(const Block& uh, const Block& vh, const cf* u_moved, const cf* v_moved,
                   const Block& ph, const Block& ik, const PressureWork& pw,
                   const ConsistentWork& w, int j, Block& packed_u, Block* own_u, Block& packed_v,
                   Block* own_v) {
  const bool wall = is_wall(global_row(j));
  const float dt = pw.dt;
  const float h = w.velocity.explicit_half;
  for (int piece = 0; piece < nproc; ++piece) {
    const int x0 = piece * cols;
    cf* uo = piece_of(packed_u, own_u, piece) + j * cols;
    cf* vo = piece_of(packed_v, own_v, piece) + j * cols;
    const cf* um = u_moved + x0;
    const cf* vm = v_moved + x0;
    if (wall) {
      std::copy(um, um + cols, uo);
      std::copy(vm, vm + cols, vo);
      continue;
    }
    const cf* u = uh.data() + j * nx + x0;
    const cf* ua = above(uh, w.upper_u, j, x0);
    const cf* ub = below(uh, w.lower_u, j, x0);
    const cf* v = vh.data() + j * nx + x0;
    const cf* va = above(vh, w.upper_v, j, x0);
    const cf* vb = below(vh, w.lower_v, j, x0);
    const cf* k = ik.data() + j * nx + x0;
    const cf* p = ph.data() + j * nx + x0;
    const cf* pa = sealed_above(ph, pw.upper_p, j, x0);
    const cf* pb = sealed_below(ph, pw.lower_p, j, x0);
    using lanes::load;
    lanes::over(cols, [&](int i, int m) STRAT_INLINE {
      const lanes::V kk = squares(w, x0, i, m);
      const lanes::V ur =
          explicit_half(load(um + i, m), load(u + i, m), load(ua + i, m), load(ub + i, m), kk, h);
      lanes::stream(uo + i, ur - lanes::cmul(dt * load(k + i, m), load(p + i, m)), m);
      const lanes::V vr =
          explicit_half(load(vm + i, m), load(v + i, m), load(va + i, m), load(vb + i, m), kk, h);
      const lanes::V dpdy = (load(pa + i, m) - load(pb + i, m)) / two_dy;
      lanes::stream(vo + i, vr - dt * dpdy, m);
    });
  }
}

namespace {

// Local row j's buoyancy densities into b, (ρ_old - 1) + (ρ_new - 1), from the
// old density in rhoh and the new one less the reference density in packed
// order (rho_new, its own piece in rho_new_own); with update, rhoh's row then
// takes the new density.
[[gnu::always_inline]] inline void buoyancy_densities(Block& rhoh, const Block& rho_new,
                                                      const Block* rho_new_own,
                                                      const ConsistentWork& w, int j, cf* b,
                                                      bool update) {
  for (int piece = 0; piece < nproc; ++piece) {
    const int x0 = piece * cols;
    const cf* r1 = piece_of(rho_new, rho_new_own, piece) + j * cols;
    const cf* ref = w.reference_density.data() + x0;
    cf* r = rhoh.data() + j * nx + x0;
    using lanes::load;
    lanes::over(cols, [&](int i, int m) STRAT_INLINE {
      const lanes::V departure = load(r1 + i, m);
      lanes::store(b + x0 + i, (load(r + i, m) - load(ref + i, m)) + departure, m);
      // A plain store: among this pass's loads and its stores to v, streaming
      // the density around the caches measured slower.
      if (update) lanes::store(r + i, departure + load(ref + i, m), m);
    });
  }
}

// The buoyancy of the faces on either side of the interior local row j, none
// at a wall face, from the buoyancy densities of the row and of its two
// neighbours, taken from v's right-hand side in packed order.
[[gnu::always_inline]] inline void buoyancy_of_faces(const cf* b, const cf* ba, const cf* bb, int j,
                                                     float half_gdt, Block& packed_v,
                                                     Block* own_v) {
  const int side = beside_wall(j);
  for (int piece = 0; piece < nproc; ++piece) {
    const int x0 = piece * cols;
    cf* vo = piece_of(packed_v, own_v, piece) + j * cols;
    using lanes::load;
    lanes::over(cols, [&](int i, int m) STRAT_INLINE {
      const lanes::V own = load(b + x0 + i, m);
      const lanes::V lower = side == -1 ? lanes::V{} : load(bb + x0 + i, m) + own;
      const lanes::V upper = side == 1 ? lanes::V{} : own + load(ba + x0 + i, m);
      lanes::store(vo + i, load(vo + i, m) - half_gdt * ((lower + upper) * 0.25f), m);
    });
  }
}

}  // namespace

STRAT_VECTOR_CLONES
void add_buoyancy(Block& rhoh, const Block& rho_new, const Block* rho_new_own, ConsistentWork& w,
                  float half_gdt, Block& edges, Block& packed_v, Block* own_v) {
  // The first and last local rows' densities first, for the neighbours.
  for (int j : {0, rows - 1})
    buoyancy_densities(rhoh, rho_new, rho_new_own, w, j, edges.data() + j * nx, false);
  exchange_rows(edges, w.lower_b, w.upper_b);
  // Then row by row, the three latest rows' in w.b: each row's faces as soon
  // as the row above has its densities.
  const auto b_row = [&](int j) STRAT_INLINE -> cf* {
    return j < 0 ? w.lower_b.data() : j >= rows ? w.upper_b.data() : w.b[j % 3];
  };
  for (int j = 0; j <= rows; ++j) {
    if (j < rows) buoyancy_densities(rhoh, rho_new, rho_new_own, w, j, b_row(j), true);
    const int q = j - 1;
    if (q < 0 || is_wall(global_row(q))) continue;
    buoyancy_of_faces(b_row(q), b_row(q + 1), b_row(q - 1), q, half_gdt, packed_v, own_v);
  }
  lanes::fence();
}

ConsistentWork::ConsistentWork(int rank, const Coefficients& c, Workspace& ws)
    : SchemeWork(Scheme::consistent),
      phi(ws.pressure.arrived),
      phi_back(ws.pressure.back),
      buoyancy_edges(ws.pressure.packed) {
  set_diffusion_systems(rank, c.cn_velocity, velocity);
  insulating = c.density_walls == DensityWalls::insulating;
  set_diffusion_systems(rank, c.cn_density, density, insulating);
  reference_density[0] = cf{static_cast<float>(nx), 0.0f};
  for (int x = 0; x < nx; ++x) {
    const int kw = wavenumber(x);
    kk_pairs[x] = cf{x_wavenumber_squared(kw), x_wavenumber_squared(kw)};
  }
  set_projection_systems(rank, projection);
}

}  // namespace strat

// Pressure from the divergence, and the projection of the velocity.
#include "numerics/press.hpp"

#include <algorithm>
#include <array>

#include "numerics/scalar.hpp"
#include "parallel/exchange.hpp"
#include "parallel/lanes.hpp"
#include "parallel/transpose.hpp"

namespace strat {
namespace {

// Which centred or one-sided difference a row's divergence takes in y.
enum class Rows { centred, bottom_wall, top_wall };

// Scaled divergence of count values of one row: (ik*u + dvy/(2dy)) * (1/dt),
// ik*u a full complex product. centred: dvy = v1 - v0 (the rows above and
// below); bottom wall: dvy = (4*v1 - v2) - 3*v0 (own row, the two above); top
// wall: dvy = (3*v0 - 4*v1) + v2 (own row, the two below).
STRAT_VECTOR_CLONES
void divergence(Rows kind, const cf* ik, const cf* u, const cf* v0, const cf* v1, const cf* v2,
                cf* out, int count, float inv_dt) {
  using lanes::load;
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    const lanes::V p = load(v0 + i, m), q = load(v1 + i, m);
    lanes::V dvy = q - p;  // centred
    switch (kind) {
      case Rows::centred:
        break;
      case Rows::bottom_wall:
        dvy = (4.0f * q - load(v2 + i, m)) - 3.0f * p;
        break;
      case Rows::top_wall:
        dvy = (3.0f * p - 4.0f * q) + load(v2 + i, m);
        break;
    }
    lanes::store(out + i, (lanes::cmul(load(ik + i, m), load(u + i, m)) + dvy / two_dy) * inv_dt,
                 m);
  });
}

// Where the values of local row j from x index x on are: in a block in row
// layout, or in a block in packed order whose own piece may lie in another
// block (fft.hpp), where they run only to the end of x's piece.
struct RowsOf {
  const Block& f;
  const cf* at(int j, int x) const { return f.data() + j * nx + x; }
};
struct PiecesOf {
  const Block& packed;
  const Block* own;
  const cf* at(int j, int x) const { return piece_of(packed, own, x / cols) + j * cols + x % cols; }
};

// Local row j of the scaled divergence, len values at a time, each stretch
// written by out(x), x its first x index. u and v give the velocity's rows;
// the rows beyond the process's own come from lower_bc and upper_bc, except at
// the walls.
template <class U, class V, class Out>
void divergence_row(U u, V v, const Block& ik, const Row& lower_bc, const Row& upper_bc, int j,
                    int len, float inv_dt, Out out) {
  for (int x = 0; x < nx; x += len) {
    Rows kind = Rows::centred;
    const cf *v0, *v1, *v2 = nullptr;
    if (j == 0) {       // first local row
      if (rank == 0) {  // bottom wall: second-order one-sided difference
        kind = Rows::bottom_wall;
        v0 = v.at(0, x), v1 = v.at(1, x), v2 = v.at(2, x);
      } else {
        v0 = lower_bc.data() + x, v1 = v.at(1, x);
      }
    } else if (j == rows - 1) {  // last local row
      if (rank == nproc - 1) {   // top wall
        kind = Rows::top_wall;
        v0 = v.at(j, x), v1 = v.at(j - 1, x), v2 = v.at(j - 2, x);
      } else {
        v0 = v.at(j - 1, x), v1 = upper_bc.data() + x;
      }
    } else {
      v0 = v.at(j - 1, x), v1 = v.at(j + 1, x);
    }
    divergence(kind, ik.data() + j * nx + x, u.at(j, x), v0, v1, v2, out(x), len, inv_dt);
  }
}

// The correction of count values of one row, from u_in, v_in into u_out, v_out
// (which may be the same rows): u -= (dt*ik)*p unless u_fixed; v -= dt*dpdy
// with dpdy = (above - below)/(2dy), or zero where there is no neighbour row
// (null above); then, if rho is given, v -= (g*dt)*rho, gdt = g*dt. With
// streaming the corrected rows go around the caches.
STRAT_VECTOR_CLONES
void correct(const cf* ik, const cf* ph, const cf* above, const cf* below, const cf* rho,
             bool u_fixed, const cf* u_in, const cf* v_in, cf* u_out, cf* v_out, int count,
             bool streaming, float dt, float gdt) {
  using lanes::load;
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    const auto put = [&](cf* p, lanes::V x) STRAT_INLINE {
      if (streaming)
        lanes::stream(p, x, m);
      else
        lanes::store(p, x, m);
    };
    const lanes::V u = load(u_in + i, m);
    if (!u_fixed)
      put(u_out + i, u - lanes::cmul(dt * load(ik + i, m), load(ph + i, m)));
    else if (u_out != u_in)
      put(u_out + i, u);
    const lanes::V zero = {};
    const lanes::V dpdy = above ? (load(above + i, m) - load(below + i, m)) / two_dy : zero;
    lanes::V v = load(v_in + i, m) - dt * dpdy;
    if (rho) v = buoyant(v, load(rho + i, m), gdt);
    put(v_out + i, v);
  });
}

// Local row j of update_pressure, with update_density's buoyancy when rhoh is
// given, len values at a time: the velocity from u, v into the rows u_out,
// v_out; p gives the pressure's rows, lower_bc and upper_bc the neighbours'
// edge rows; w the coefficients.
template <class P, class U, class V>
void correct_row(int j, P p, U u, V v, const Row& lower_bc, const Row& upper_bc, const Block& ik,
                 const Block* rhoh, cf* u_out, cf* v_out, int len, bool streaming,
                 const PressureWork& w) {
  const float dt = w.dt, gdt = w.gdt;
  // The wall rows, rank 0's first and the last rank's last (on one process both): there uh
  // keeps its value, dpdy is zero and no buoyancy acts.
  const bool wall = (rank == 0 && j == 0) || (rank == nproc - 1 && j == rows - 1);
  const bool u_fixed = wall;
  for (int x = 0; x < nx; x += len) {
    const cf *above = nullptr, *below = nullptr;
    if (j == 0) {
      if (rank != 0) above = p.at(1, x), below = lower_bc.data() + x;
    } else if (j == rows - 1) {
      if (rank != nproc - 1) above = upper_bc.data() + x, below = p.at(j - 1, x);
    } else {
      above = p.at(j + 1, x), below = p.at(j - 1, x);
    }
    const cf* rho = rhoh && !wall ? rhoh->data() + j * nx + x : nullptr;
    correct(ik.data() + j * nx + x, p.at(j, x), above, below, rho, u_fixed, u.at(j, x), v.at(j, x),
            u_out + x, v_out + x, len, streaming, dt, gdt);
  }
}

// update_pressure, with the buoyancy of update_density in the same pass when
// rhoh is given.
void correct_velocity(Block& uh, Block& vh, const Block& ph, const Block& ik, const Block* rhoh,
                      PressureWork& w) {
  exchange_rows(ph, w.lower_p, w.upper_p);
  for (int j = 0; j < rows; ++j)
    correct_row(j, RowsOf{ph}, RowsOf{uh}, RowsOf{vh}, w.lower_p, w.upper_p, ik, rhoh,
                uh.data() + j * nx, vh.data() + j * nx, nx, false, w);
}

}  // namespace

void scaled_divergence(const Block& uh, const Block& vh, const Block& ik, const Row& lower_bc,
                       const Row& upper_bc, float inv_dt, Block& div) {
  for (int j = 0; j < rows; ++j)
    divergence_row(RowsOf{uh}, RowsOf{vh}, ik, lower_bc, upper_bc, j, nx, inv_dt,
                   [&](int x) { return div.data() + j * nx + x; });
}

void set_pressure_systems(int rank, const Coefficients& coeffs, PressureWork& w) {
  w.dt = coeffs.dt;
  w.inv_dt = coeffs.inv_dt;
  w.gdt = coeffs.gdt;
  Values<float> a(ny), b(ny), c(ny);
  pressure_off_diagonals(a, c);
  for (int kc = 0; kc < cols; ++kc) {
    pressure_diagonal(wavenumber(rank * cols + kc), b);
    set_column(a, b, c, kc, w.systems);
  }
}

void pressure_off_diagonals(std::span<float> a, std::span<float> c) {
  std::fill(a.begin(), a.end(), inv_dy2);
  std::fill(c.begin(), c.end(), inv_dy2);
  // Neither enters the solve; c(1) and a(ny) keep 1/dy2 and do.
  a[0] = 0.0f;
  c[ny - 1] = 0.0f;
}

void pressure_diagonal(int kw, std::span<float> b) {
  const float kk = x_wavenumber_squared(kw);
  std::fill(b.begin(), b.end(), -two_dy2 - kk);
  // Zero normal gradient at the walls: the mirror row equals the wall row.
  b[ny - 1] = -inv_dy2 - kk;
  // The mean pressure would be free with a zero gradient at both walls; taking
  // zero below the bottom wall fixes it.
  b[0] = kw != 0 ? -inv_dy2 - kk : -two_dy2;
}

void pressure(const Block& uh, const Block& vh, Block& ph, const Block& ik, PressureWork& w) {
  Block& packed = w.packed;
  Block& arrived = w.arrived;
  exchange_rows(vh, w.lower_v, w.upper_v);
  // The right-hand side goes straight into the transpose's send buffer; ph is
  // written completely, so only the right-hand side goes to columns.
  const int nb = cols;
  for (int j = 0; j < rows; ++j)
    divergence_row(RowsOf{uh}, RowsOf{vh}, ik, w.lower_v, w.upper_v, j, nb, w.inv_dt,
                   [&](int x) { return packed.data() + packed_index(j, x); });
  exchange_packed(packed, arrived);
  tridiag_columns(w.systems, arrived);
  exchange_packed(arrived, packed);
  unpack_rows(packed, nullptr, ph);
}

void pressure_step(const Block& back_u, const Block& own_u, const Block& back_v, const Block& own_v,
                   Block& uh, Block& vh, Block& ph, const Block& ik, const Block& rhoh,
                   PressureWork& w) {
  Block& packed = w.packed;
  Block& arrived = w.arrived;
  Block& back = w.back;
  Row &lower_v = w.lower_v, &upper_v = w.upper_v, &lower_p = w.lower_p, &upper_p = w.upper_p;
  const int nb = cols;
  const PiecesOf u{back_u, &own_u}, v{back_v, &own_v};

  // The divergence from the velocity's rows where they came back; only the two
  // rows of vh that the edge-row exchange sends are stored first. Its own piece
  // goes straight where it arrives.
  for (int j : {0, rows - 1})
    for (int x = 0; x < nx; x += nb) std::copy_n(v.at(j, x), nb, vh.data() + j * nx + x);
  exchange_rows(vh, lower_v, upper_v);
  for (int j = 0; j < rows; ++j)
    divergence_row(u, v, ik, lower_v, upper_v, j, nb, w.inv_dt,
                   [&](int x) { return piece_of(packed, &arrived, x / cols) + j * cols; });
  exchange_others(packed, arrived);
  tridiag_columns(w.systems, arrived);
  exchange_others(arrived, back);

  // The pressure's rows into ph, then the correction of the velocity's rows,
  // with the buoyancy, on their way into uh and vh.
  const PiecesOf p{back, &arrived};
  unpack_rows(back, &arrived, ph);
  exchange_rows(ph, lower_p, upper_p);
  for (int j = 0; j < rows; ++j)
    correct_row(j, p, u, v, lower_p, upper_p, ik, &rhoh, uh.data() + j * nx, vh.data() + j * nx, nb,
                true, w);
  lanes::fence();
}

void update_pressure(Block& uh, Block& vh, const Block& ph, const Block& ik, PressureWork& w) {
  correct_velocity(uh, vh, ph, ik, nullptr, w);
}

void update_pressure_and_density(Block& uh, Block& vh, const Block& ph, const Block& ik,
                                 const Block& rhoh, PressureWork& w) {
  correct_velocity(uh, vh, ph, ik, &rhoh, w);
}

}  // namespace strat

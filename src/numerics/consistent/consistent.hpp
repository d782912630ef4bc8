// The consistent scheme: Crank-Nicolson diffusion, the buoyancy before an exact projection.
#pragma once

#include <array>
#include <vector>

#include "common/def.hpp"
#include "common/parameters.hpp"
#include "numerics/diff.hpp"
#include "numerics/press.hpp"
#include "numerics/scheme_step.hpp"
#include "numerics/transport.hpp"
#include "numerics/workspace.hpp"

namespace strat {

// One step of the consistent scheme (--scheme consistent; docs/numerics.md), with
// kk = k², rows g = 1..n and the wall rows 1 and n:
//   1. transport as the standard scheme's (transport.hpp): forward Euler on the
//      first step, Adams-Bashforth after, no tendency in the wall rows; the
//      density's rows 2 and n-1 pass nothing through the faces between them and
//      the wall rows (TransportVariant::sealed_walls), so its sum over the rows stays;
//   2. the density's Crank-Nicolson step (h = θ·dt·κ): the right-hand side is
//      the transported density less the explicit half on the old one,
//      moved - h·(kk·f(g) - ((f(g+1) - 2f(g)) + f(g-1))/dy²), less the
//      reference density 1, then the implicit half with h, the wall rows kept:
//      ρ_new - 1. With insulating walls the rows
//      2 and n-1 take their own value for the wall row's in both halves, and
//      each wall row ends equal to its neighbour: nothing crosses a wall face,
//      and the sum over the rows 2..n-1 stays to rounding;
//   3. the predictor, interior rows, as the right-hand side of the velocity's
//      Crank-Nicolson step with ν: that of u less (dt·ik)·p, that of v less
//      dt·∂p and θ·(g·dt)·B, with p the pressure the last step left and B the
//      buoyancy of the trapezoid of the step's two densities less the
//      reference density 1 (whose uniform weight the projection would take
//      whole: p is the departure from its hydrostatic pressure), b = (ρ_old -
//      1) + (ρ_new - 1), taken to the faces between rows and back as the
//      divergence below takes v: B(g) = ((b(g-1) + b(g)) + (b(g) + b(g+1)))/4,
//      the sum of a wall face 0 (in rows 2 and n-1). So B is a gradient G of
//      some pressure whenever the density is uniform in x: a fluid at rest in
//      any stratification stays at rest, and a velocity alternating row by row,
//      which D cannot see, gets no buoyancy;
//   4. the velocity's implicit half;
//   5. the projection: D·G φ = D(u, v)/dt on the interior rows, where
//      D(u, v)(g) = ik·u(g) + (v(g+1) - v(g-1))/(2dy) is the divergence the
//      density's transport conserves with (in rows 2 and n-1 the own row's -v
//      stands in for the wall row's, as the sealed faces have it), and G the
//      gradient whose transpose it is, (ik·φ(g), (φ(g+1) - φ(g-1))/(2dy)) with
//      the own row's φ in place of the wall row's in rows 2 and n-1; then
//      u - (dt·ik)·φ, v - dt·∂φ and p + φ in the interior rows.
// D·G joins the interior rows in one ring, 2, 4, ..., n-2, n-1, n-3, ..., 3
// and back to 2, each row coupled to its two neighbours on the ring:
//   q·φ(before) + (-2q - kk)·φ(g) + q·φ(after) = rhs(g),  q = 1/(2dy)²,
// a cyclic tridiagonal system per wavenumber, solved as the ring opened at row
// 2 with a Sherman-Morrison correction; for k = 0 (singular: a uniform φ has
// no gradient) row 2 is held at zero and its equation left out. Every velocity
// the step leaves has D = 0 to rounding, and the fluid at rest under gravity
// stays at rest.

// The pressure systems of one process's columns.
struct ProjectionSystems {
  float q = 0.0f;                                    // 1/(2dy)², the off-diagonals
  std::vector<float> kk = std::vector<float>(cols);  // squared wavenumber of each local column
  // the ring's correction, 1 + z(first) + q·z(last)/γ
  std::vector<float> denominator = std::vector<float>(cols);
  std::vector<float> cp;  // the elimination's modified super-diagonals
  std::vector<float> z;   // the ring's correction vector of each column
  std::vector<cf> factor =
      std::vector<cf>(cols);  // the correction's weight of each column, per solve
};

// Sets them for the columns that process rank holds after the transpose.
void set_projection_systems(int rank, ProjectionSystems& s);

// What the consistent step works in beyond the workspace, made only for a run
// of this scheme.
struct ConsistentWork : SchemeWork {
  // For the columns that process rank holds after the transpose, the run's
  // coefficients c, and the workspace ws the step shares.
  ConsistentWork(int rank, const Coefficients& c, Workspace& ws);

  // Crank-Nicolson with ν and with κ. The step forms the explicit half in rows
  // (density_rhs_row, predictor_row) and solves the columns; the systems'
  // own explicit half, on the old values (explicit_half), serves the
  // stand-alone diffusion (diffuse_packed).
  DiffusionSystems velocity;
  DiffusionSystems density;
  static constexpr ExplicitHalf explicit_half = ExplicitHalf::on_old_values;
  // Insulating density walls (--density-walls): the density's end rows say
  // that each wall row repeats its neighbour, and in its explicit half the
  // rows beside the walls take their own value for the wall row's.
  bool insulating = false;
  ProjectionSystems projection;
  Row kk_pairs;  // k² of every x position, in both parts
  // The reference density 1 as a row's coefficients (n at wavenumber 0): the
  // buoyancy acts on ρ - 1. The uniform rest of the weight is a gradient the
  // projection takes whole; leaving it out keeps the pressure to the flow's
  // own, without the large hydrostatic part whose rounding would show in the
  // divergence. The density's implicit half solves for ρ - 1 too: its
  // rounding then scales with the departures, not with the density, and the
  // sum of a column whose rows no density leaves keeps to rounding (of values
  // near 1, every elimination's rounding would take the same share of the sum
  // at every step).
  Row reference_density;
  // The neighbours' edge rows of the old fields and of the buoyancy's densities.
  Row lower_rho, upper_rho, lower_u, upper_u, lower_v, upper_v, lower_b, upper_b;
  // The transport's latest advanced rows of each field (TransportVariant::keep_latest_rows),
  // which the right-hand sides read while they are in cache.
  Values<cf> moved_rho{latest_rows * nx}, moved_u{latest_rows * nx}, moved_v{latest_rows * nx};
  // The buoyancy's densities of the three latest rows (add_buoyancy).
  Table<cf> b{3, nx};

  // The workspace's blocks under this scheme's names. The standard step's
  // pressure_step never runs in a run of this scheme, so the pressure's
  // transpose blocks are free for the step's own use; each is written before
  // it is read within the step.
  Block& phi;             // the projection's φ in columns: the pressure's arrived
  Block& phi_back;        // φ's rows as they come back: the pressure's back
  Block& buoyancy_edges;  // the first and last rows' buoyancy densities, for the
                          // edge-row exchange (add_buoyancy): the pressure's packed
};

// The projection (step 5) of the velocity's local columns u and v (the
// transposed layout of solvers.hpp), after their implicit half: the divergence
// D(u, v)/dt of every interior row, D·G φ = D(u, v)/dt solved into phi (the
// wall rows zero), and u, v corrected by φ. All rows of a column are local in
// this layout, so the projection needs neither edge rows nor transposes of
// its own; φ goes back to rows with the velocity, and add_interior_rows adds it
// to the pressure.
void project_columns(ProjectionSystems& s, const Block& ik, float dt, float inv_dt, Block& u,
                     Block& v, Block& phi);

// f + the rows of packed (transpose.hpp's packed order, this process's own
// piece read from own when given), in the interior rows; the wall rows of f
// stay as they are.
void add_interior_rows(const Block& packed, const Block* own, Block& f);

// The passes over a process's rows that the step (step.hpp) composes with the
// transport, the transposes and the exchanges; local row j, with the
// neighbours' edge rows of the old fields in w (and of the pressure in pw), dt
// from pw. The transport's hook (RowHook, transport.hpp) calls the first two on
// each row as soon as it is advanced, reading the advanced row where it lies in
// cache (moved, u_moved, v_moved: the row's n values).

// The right-hand side of the density's Crank-Nicolson step for row j, into
// its packed places: the transported density moved less the explicit half on
// the old one (rho_old, its neighbours' edge rows in w.lower_rho, w.upper_rho);
// in a wall row the transported value, or 0 with insulating walls; less the
// reference density but for the insulating walls' 0.
void density_rhs_row(const Block& rho_old, const cf* moved, const ConsistentWork& w, int j,
                     Block& packed, Block* own);

// The predictor of row j (step 3) as the right-hand side of the velocity's
// Crank-Nicolson step, into the packed blocks of u and v (this process's own
// pieces into own_u, own_v; transpose.hpp): the transported u_moved, v_moved
// less the explicit half on the old uh, vh (edge rows in w.lower_u/upper_u and
// w.lower_v/upper_v) and the last pressure's gradient; the buoyancy comes
// after the density's step (add_buoyancy). A wall row takes the transported
// values.
void predictor_row(const Block& uh, const Block& vh, const cf* u_moved, const cf* v_moved,
                   const Block& ph, const Block& ik, const PressureWork& pw,
                   const ConsistentWork& w, int j, Block& packed_u, Block* own_u, Block& packed_v,
                   Block* own_v);

// The buoyancy of the faces (step 3) subtracted from v's right-hand side in the
// interior rows (packed_v, its own piece in own_v), θ·(g·dt)·B with half_gdt =
// θ·g·dt, from the buoyancy's densities (ρ_old - 1) + (ρ_new - 1): the old
// density in rhoh, the new one less the reference density in packed order
// (rho_new, its own piece in rho_new_own). rhoh then holds the new density. The
// first and last local rows' densities go to the neighbours through the rows
// of edges (whose other rows are left alone). Collective (an edge-row exchange).
void add_buoyancy(Block& rhoh, const Block& rho_new, const Block* rho_new_own, ConsistentWork& w,
                  float half_gdt, Block& edges, Block& packed_v, Block* own_v);

// One step of the consistent scheme (--scheme consistent; its formulas above), from the state s to
// the next, forward Euler in the transport on the run's first step; work is a ConsistentWork.
// Collective.
void consistent_step(State& s, const Block& ik, const Clock& clock, Workspace& ws,
                     SchemeWork& work);

}  // namespace strat

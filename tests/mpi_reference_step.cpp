// The serial whole-grid time step: every operator as plain loops over global rows and columns.
#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "reference_step.hpp"

namespace strat::reference {
namespace {

// The run's parameters, set down again here so that a slip in the program's own
// constants shows up as a difference instead of being shared. Only the grid
// size comes from the build; the physics comes with each step (Physics).
constexpr float r_pi = 3.14159274f;
constexpr float r_theta = 0.5f;
// The spacing of a grid of `points` points in y between walls `walls` apart (0: the standard
// box's form, dy = 2π/points), and what the steps form from it.
struct Spacing {
  float dy, dy2, two_dy, two_over_dy2, one_over_dy2;
};
constexpr Spacing spacing_of(int points, float walls = 0.0f) {
  const float dy = walls > 0.0f ? walls / static_cast<float>(points - 1)
                                : 2.0f * r_pi / static_cast<float>(points);
  const float dy2 = dy * dy;
  return {dy, dy2, 2.0f * dy, 2.0f / dy2, 1.0f / dy2};
}
// The run's grid's and box's, as the tests set them.
float r_dy2() { return spacing_of(ny, ly).dy2; }
float r_two_dy() { return spacing_of(ny, ly).two_dy; }
float two_over_dy2() { return spacing_of(ny, ly).two_over_dy2; }
float one_over_dy2() { return spacing_of(ny, ly).one_over_dy2; }
// The x-wavenumber of coefficient number kw in a period lx: 2π·kw/lx.
float k_of(int kw) { return (2.0f * r_pi / lx) * static_cast<float>(kw); }

// The weights of a diffusion step with diffusivity d.
struct Diffusivity {
  float half_d_dt;  // theta*d*dt, the explicit half
  float d_dt;       // d*dt, the implicit side
  float off;        // -d*dt/dy2, the off-diagonals
};
constexpr Diffusivity weights_of(float d, float dt, float dy2) {
  return {r_theta * d * dt, d * dt, -d * dt / dy2};
}

// Every weight of a step, from its physics.
struct Weights {
  float dt, dtl, dts;  // forward Euler; Adams-Bashforth, 1.5*dt and 0.5*dt
  float g_dt;          // buoyancy
  float one_over_dt;   // multiplies the divergence
  Diffusivity nu, kappa;
};
constexpr Weights weights_of(const Physics& p, float dy2) {
  return {p.dt,
          1.5f * p.dt,
          0.5f * p.dt,
          p.g * p.dt,
          1.0f / p.dt,
          weights_of(p.nu, p.dt, dy2),
          weights_of(p.kappa, p.dt, dy2)};
}
Weights weights_of(const Physics& p) { return weights_of(p, r_dy2()); }

template <class T>
constexpr std::uint32_t bits(T v) {
  return std::bit_cast<std::uint32_t>(v);
}
// The standard run's weights, on the standard grid.
constexpr Spacing standard_spacing = spacing_of(1024);
constexpr Weights standard = weights_of(Physics{}, standard_spacing.dy2);
static_assert(bits(standard.dtl) == bits(0.003f) && bits(standard.dts) == bits(0.001f));
static_assert(bits(standard.g_dt) == 0x3CA0BA20u);
static_assert(bits(standard.nu.d_dt) == 0x3603126Fu);
static_assert(bits(standard.nu.half_d_dt) == 0x3583126Fu);
static_assert(bits(standard.one_over_dt) == 0x43F9FFFFu);
// Those that follow the grid spacing.
static_assert(bits(standard_spacing.dy) == 0x3BC90FDBu);
static_assert(bits(standard_spacing.two_dy) == 0x3C490FDBu);
static_assert(bits(standard_spacing.dy2) == 0x381DE9E7u);
static_assert(bits(standard.nu.off) == 0xBD547C65u);
static_assert(bits(standard_spacing.two_over_dy2) == 0x474F817Au);
static_assert(bits(standard_spacing.one_over_dy2) == 0x46CF817Au);

// The last global row, the upper wall; row 1 is the lower wall.
int top_row() { return ny; }

// Element of x index i and global row g, both 1-based.
int at(int i, int g) { return (g - 1) * nx + (i - 1); }

// Wavenumber of coefficient position ix (1-based): 0..n/2-1, then -n/2..-1.
int wavenumber(int ix) { return ix <= nx / 2 ? ix - 1 : ix - 1 - nx; }

// The x-derivative factor i*k of position ix, as a complex value with zero real part.
cf i_k(int ix) { return cf{0.0f, k_of(wavenumber(ix))}; }

bool is_wall(int g) { return g == 1 || g == top_row(); }

// Row transforms with a plan of their own, made with the estimate flag.
class RowTransform {
 public:
  RowTransform() {
    fftwf_complex* in = reinterpret_cast<fftwf_complex*>(plan_in_.data());
    fftwf_complex* out = reinterpret_cast<fftwf_complex*>(plan_out_.data());
    forward_ = fftwf_plan_dft_1d(nx, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    backward_ = fftwf_plan_dft_1d(nx, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  ~RowTransform() {
    fftwf_destroy_plan(forward_);
    fftwf_destroy_plan(backward_);
  }
  RowTransform(const RowTransform&) = delete;
  RowTransform& operator=(const RowTransform&) = delete;

  // Unnormalised forward transform of every row.
  void forward(const Field& in, Field& out) const { rows(forward_, in, out); }
  // Backward transform of every row, then every value times the complex 1/n.
  void backward(const Field& in, Field& out) const {
    rows(backward_, in, out);
    const cf scale{1.0f / static_cast<float>(nx), 0.0f};
    for (cf& z : out) z = z * scale;
  }

 private:
  static void rows(fftwf_plan plan, const Field& in, Field& out) {
    for (int g = 1; g <= ny; ++g)
      fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex*>(const_cast<cf*>(&in[at(1, g)])),
                        reinterpret_cast<fftwf_complex*>(&out[at(1, g)]));
  }

  alignas(64) Row plan_in_{};
  alignas(64) Row plan_out_{};
  fftwf_plan forward_ = nullptr;
  fftwf_plan backward_ = nullptr;
};

// Thomas elimination: a(i)x(i-1) + b(i)x(i) + c(i)x(i+1) = d(i), rows 1..n
// (0-based arrays). The interior off-diagonals are the same in every row, so the
// values of row 2 serve rows 2..n-1.
void thomas(const std::vector<cf>& d, std::vector<cf>& x, const std::vector<float>& a,
            const std::vector<float>& b, const std::vector<float>& c) {
  std::vector<float> cp(ny);
  std::vector<cf> dp(ny);
  cp[0] = c[0] / b[0];
  dp[0] = d[0] / b[0];
  for (int i = 1; i < ny - 1; ++i) {
    const float m = b[i] - a[1] * cp[i - 1];
    cp[i] = c[1] / m;
    dp[i] = (d[i] - a[1] * dp[i - 1]) / m;
  }
  const float m = b[ny - 1] - a[ny - 1] * cp[ny - 2];
  dp[ny - 1] = (d[ny - 1] - a[ny - 1] * dp[ny - 2]) / m;
  x[ny - 1] = dp[ny - 1];
  for (int i = ny - 2; i >= 0; --i) x[i] = dp[i] - cp[i] * x[i + 1];
}

// Explicit half of a diffusion step on one column (0-based rows), upward and in
// place: the row below is already new, the row above still old. Walls untouched.
void half_sweep(std::vector<cf>& col, float kk, const Diffusivity& d) {
  for (int j = 1; j < ny - 1; ++j) {
    const cf d2 = ((col[j + 1] - 2.0f * col[j]) + col[j - 1]) / r_dy2();
    col[j] = col[j] - d.half_d_dt * (kk * col[j] - d2);
  }
}

// The implicit solve in y of every column of f with the weight w: diagonal
// (kk + 2/dy2)*w + 1, off-diagonals off, the wall rows identity rows that keep
// their values. sweep(col, kk) first changes each column (an explicit half).
// insulating: the wall rows say instead that each equals its neighbour.
template <class Sweep>
void implicit_columns(Field& f, float w, float off, Sweep sweep, bool insulating = false) {
  std::vector<float> a(ny, off), b(ny), c(ny, off);
  a[0] = a[ny - 1] = c[0] = c[ny - 1] = 0.0f;
  if (insulating) c[0] = a[ny - 1] = -1.0f;
  std::vector<cf> col(ny), sol(ny);
  for (int ix = 1; ix <= nx; ++ix) {
    const int kw = wavenumber(ix);
    const float kk = k_of(kw) * k_of(kw);
    for (int g = 1; g <= ny; ++g) col[g - 1] = f[at(ix, g)];
    sweep(col, kk);
    std::fill(b.begin(), b.end(), (kk + two_over_dy2()) * w + 1.0f);
    b[0] = b[ny - 1] = 1.0f;
    thomas(col, sol, a, b, c);
    for (int g = 1; g <= ny; ++g) f[at(ix, g)] = sol[g - 1];
  }
}

// Diffusion in y of every column of f with the weights d: explicit half, then
// the implicit solve with the full weight.
void diffuse_columns(Field& f, const Diffusivity& d) {
  implicit_columns(f, d.d_dt, d.off,
                   [&](std::vector<cf>& col, float kk) { half_sweep(col, kk, d); });
}

// Adams-Bashforth update of f by tendency now (previous one in before), or
// forward Euler on the first step; before then holds now.
void advance(Field& f, const Field& now, Field& before, int tt, const Weights& w) {
  for (int e = 0; e < nx * ny; ++e) {
    if (tt == 1)
      f[e] = f[e] + w.dt * now[e];
    else
      f[e] = f[e] + (w.dtl * now[e] - w.dts * before[e]);
  }
  before = now;
}

// -(d/dx of fx) - (d/dy of fy) in row-Fourier space, with no tendency on the walls.
// sealed: nothing passes the faces between the wall rows and their neighbours;
// the neighbour's own flux, negated, stands in for the wall row's.
void flux_divergence(const Field& fx, const Field& fy, Field& out, bool sealed = false) {
  for (int g = 1; g <= ny; ++g)
    for (int i = 1; i <= nx; ++i) {
      if (is_wall(g)) {
        out[at(i, g)] = cf{0.0f, 0.0f};
        continue;
      }
      cf above = fy[at(i, g + 1)], below = fy[at(i, g - 1)];
      if (sealed && g == 2) below = -fy[at(i, g)];
      if (sealed && g == top_row() - 1) above = -fy[at(i, g)];
      out[at(i, g)] = -(i_k(i) * fx[at(i, g)]) - (above - below) / r_two_dy();
    }
}

void transport_density(State& s, int tt, const RowTransform& fft, const Weights& w,
                       bool sealed = false) {
  auto ur = zero_field(), vr = zero_field(), rr = zero_field();
  fft.backward(*s.uh, *ur);
  fft.backward(*s.vh, *vr);
  fft.backward(*s.rhoh, *rr);
  auto fx = zero_field(), fy = zero_field();
  for (int e = 0; e < nx * ny; ++e) {
    (*fx)[e] = (*ur)[e] * (*rr)[e];
    (*fy)[e] = (*vr)[e] * (*rr)[e];
  }
  auto fxh = zero_field(), fyh = zero_field();
  fft.forward(*fx, *fxh);
  fft.forward(*fy, *fyh);
  auto now = zero_field();
  flux_divergence(*fxh, *fyh, *now, sealed);
  advance(*s.rhoh, *now, *s.sp, tt, w);
}

void density(State& s, int tt, const RowTransform& fft, const Weights& w) {
  transport_density(s, tt, fft, w);
  diffuse_columns(*s.rhoh, w.kappa);
}

// The right-hand side of a Crank-Nicolson step in y, h = theta*d*dt: the
// transported values (in f) less the explicit half on the old ones, in every
// row but the walls: f - h*(kk*old - ((old above - 2*old) + old below)/dy2).
// insulating: beside the walls the own row's old value stands in for the wall
// row's, and the wall rows' right-hand side is 0.
void explicit_half_on_old(Field& f, const Field& old, const Diffusivity& d,
                          bool insulating = false) {
  const float h = d.half_d_dt;
  for (int g = 2; g < top_row(); ++g)
    for (int i = 1; i <= nx; ++i) {
      const int kw = wavenumber(i);
      const float kk = k_of(kw) * k_of(kw);
      const cf above = insulating && g == top_row() - 1 ? old[at(i, g)] : old[at(i, g + 1)];
      const cf below = insulating && g == 2 ? old[at(i, g)] : old[at(i, g - 1)];
      const cf d2 = ((above - 2.0f * old[at(i, g)]) + below) / r_dy2();
      f[at(i, g)] = f[at(i, g)] - h * (kk * old[at(i, g)] - d2);
    }
  if (insulating)
    for (int i = 1; i <= nx; ++i) f[at(i, 1)] = f[at(i, top_row())] = cf{};
}

// The implicit half of a Crank-Nicolson step of every column of f, with the
// weight h = theta*d*dt; the wall rows are identity rows, or with insulating
// the rows that make each wall row equal its neighbour.
void implicit_half(Field& f, const Diffusivity& d, bool insulating = false) {
  const float h = d.half_d_dt;
  implicit_columns(
      f, h, -h / r_dy2(), [](std::vector<cf>&, float) {}, insulating);
}

// The gradient's y-part of f in row g (2..top_row()-1): centred, the own row's value
// standing in for the wall row's beside the walls.
cf gradient_y(const Field& f, int i, int g) {
  const cf above = g == top_row() - 1 ? f[at(i, g)] : f[at(i, g + 1)];
  const cf below = g == 2 ? f[at(i, g)] : f[at(i, g - 1)];
  return (above - below) / r_two_dy();
}

// The consistent scheme's projection: D·G φ = D(u, v)/dt on the interior rows,
// D the centred divergence with nothing through the wall rows' faces and G the
// gradient whose transpose it is. D·G joins the interior rows in one ring (2, 4,
// ..., top-2, top-1, top-3, ..., 3, back to 2), solved as the ring opened at
// row 2 with the Sherman-Morrison correction; the mean (k = 0) holds row 2 at
// zero and leaves out its equation.
void exact_projection(State& s, const Weights& w) {
  Field& uh = *s.uh;
  Field& vh = *s.vh;
  auto phi = zero_field();
  for (int g = 2; g < top_row(); ++g)
    for (int i = 1; i <= nx; ++i) {
      const cf above = g == top_row() - 1 ? -vh[at(i, g)] : vh[at(i, g + 1)];
      const cf below = g == 2 ? -vh[at(i, g)] : vh[at(i, g - 1)];
      (*phi)[at(i, g)] = (i_k(i) * uh[at(i, g)] + (above - below) / r_two_dy()) * w.one_over_dt;
    }
  const float q = 1.0f / (r_two_dy() * r_two_dy());
  const int size = top_row() - 2;
  std::vector<int> ring(size);  // global rows in ring order
  for (int m = 0; m < size; ++m)
    ring[m] = m < size / 2 ? 2 * m + 2 : top_row() - 1 - 2 * (m - size / 2);
  // Thomas elimination of the ring opened at position 0 (first diagonal 2d,
  // last d - q²/γ, γ = -d) on the values x(m), in place.
  const auto opened = [&](auto& x, float kk) {
    const float d = -(2.0f * q) - kk, gamma = -d;
    std::vector<float> cp(size);
    for (int m = 0; m < size; ++m) {
      float pivot;
      if (m == 0) {
        pivot = 2.0f * d;
        x[m] = x[m] / pivot;
      } else {
        const float diagonal = m == size - 1 ? d - q * q / gamma : d;
        pivot = diagonal - q * cp[m - 1];
        x[m] = (x[m] - q * x[m - 1]) / pivot;
      }
      cp[m] = q / pivot;
    }
    for (int m = size - 2; m >= 0; --m) x[m] = x[m] - cp[m] * x[m + 1];
  };
  std::vector<cf> x(size);
  std::vector<float> z(size);
  for (int ix = 1; ix <= nx; ++ix) {
    const int kw = wavenumber(ix);
    const float kk = k_of(kw) * k_of(kw);
    for (int m = 0; m < size; ++m) x[m] = (*phi)[at(ix, ring[m])];
    if (kw == 0) {
      const float d = -(2.0f * q);
      std::vector<float> cp(size);
      x[0] = cf{};
      for (int m = 1; m < size; ++m) {
        const float pivot = m == 1 ? d : d - q * cp[m - 1];
        x[m] = m == 1 ? x[m] / pivot : (x[m] - q * x[m - 1]) / pivot;
        cp[m] = q / pivot;
      }
      for (int m = size - 2; m >= 1; --m) x[m] = x[m] - cp[m] * x[m + 1];
    } else {
      const float gamma = (2.0f * q) + kk;
      std::fill(z.begin(), z.end(), 0.0f);
      z[0] = gamma;
      z[size - 1] = q;
      opened(z, kk);
      const float denominator = (1.0f + z[0]) + q * z[size - 1] / gamma;
      opened(x, kk);
      const cf factor = (x[0] + q * x[size - 1] / gamma) / denominator;
      for (int m = 0; m < size; ++m) x[m] = x[m] - factor * z[m];
    }
    for (int m = 0; m < size; ++m) (*phi)[at(ix, ring[m])] = x[m];
  }
  for (int g = 2; g < top_row(); ++g)
    for (int i = 1; i <= nx; ++i) {
      const cf f = (*phi)[at(i, g)];
      const cf dpdy = gradient_y(*phi, i, g);
      uh[at(i, g)] = uh[at(i, g)] - (w.dt * i_k(i)) * f;
      vh[at(i, g)] = vh[at(i, g)] - w.dt * dpdy;
      (*s.ph)[at(i, g)] = (*s.ph)[at(i, g)] + f;
    }
}

void advection(State& s, int tt, const RowTransform& fft, const Weights& w) {
  auto ur = zero_field(), vr = zero_field();
  fft.backward(*s.uh, *ur);
  fft.backward(*s.vh, *vr);
  auto uu = zero_field(), uv = zero_field(), vv = zero_field();
  for (int e = 0; e < nx * ny; ++e) {
    (*uu)[e] = (*ur)[e] * (*ur)[e];
    (*uv)[e] = (*ur)[e] * (*vr)[e];
    (*vv)[e] = (*vr)[e] * (*vr)[e];
  }
  auto uuh = zero_field(), uvh = zero_field(), vvh = zero_field();
  fft.forward(*uu, *uuh);
  fft.forward(*uv, *uvh);
  fft.forward(*vv, *vvh);
  auto nu = zero_field(), nv = zero_field();
  flux_divergence(*uuh, *uvh, *nu);
  flux_divergence(*uvh, *vvh, *nv);
  advance(*s.uh, *nu, *s.up, tt, w);
  advance(*s.vh, *nv, *s.vp, tt, w);
}

void pressure(State& s, const Weights& w) {
  const Field& uh = *s.uh;
  const Field& vh = *s.vh;
  auto div = zero_field();
  for (int g = 1; g <= ny; ++g)
    for (int i = 1; i <= nx; ++i) {
      cf dv;
      if (g == 1)  // one-sided, second order, at the lower wall
        dv = (4.0f * vh[at(i, 2)] - vh[at(i, 3)]) - 3.0f * vh[at(i, 1)];
      else if (g == top_row())
        dv = (3.0f * vh[at(i, top_row())] - 4.0f * vh[at(i, top_row() - 1)]) +
             vh[at(i, top_row() - 2)];
      else
        dv = vh[at(i, g + 1)] - vh[at(i, g - 1)];
      const cf d = i_k(i) * uh[at(i, g)] + dv / r_two_dy();
      (*div)[at(i, g)] = w.one_over_dt * d;
    }
  std::vector<float> a(ny, one_over_dy2()), b(ny), c(ny, one_over_dy2());
  a[0] = 0.0f;
  c[ny - 1] = 0.0f;
  std::vector<cf> rhs(ny), sol(ny);
  for (int ix = 1; ix <= nx; ++ix) {
    const int kw = wavenumber(ix);
    const float kk = k_of(kw) * k_of(kw);
    std::fill(b.begin(), b.end(), -two_over_dy2() - kk);
    // Zero normal gradient at both walls; with kw = 0 the lower wall row instead
    // pins the level of the mean pressure.
    b[ny - 1] = -one_over_dy2() - kk;
    b[0] = kw != 0 ? -one_over_dy2() - kk : -two_over_dy2();
    for (int g = 1; g <= ny; ++g) rhs[g - 1] = (*div)[at(ix, g)];
    thomas(rhs, sol, a, b, c);
    for (int g = 1; g <= ny; ++g) (*s.ph)[at(ix, g)] = sol[g - 1];
  }
}

void update_pressure(State& s, const Weights& w) {
  const Field& ph = *s.ph;
  for (int g = 2; g < top_row(); ++g)
    for (int i = 1; i <= nx; ++i) {
      const cf dpdy = (ph[at(i, g + 1)] - ph[at(i, g - 1)]) / r_two_dy();
      (*s.uh)[at(i, g)] = (*s.uh)[at(i, g)] - (w.dt * i_k(i)) * ph[at(i, g)];
      (*s.vh)[at(i, g)] = (*s.vh)[at(i, g)] - w.dt * dpdy;
    }
}

void update_density(State& s, const Weights& w) {
  for (int g = 2; g < top_row(); ++g)
    for (int i = 1; i <= nx; ++i)
      (*s.vh)[at(i, g)] = (*s.vh)[at(i, g)] - w.g_dt * (*s.rhoh)[at(i, g)];
}

}  // namespace

void step(State& s, int tt, const Physics& physics) {
  const Weights w = weights_of(physics);
  const RowTransform fft;
  density(s, tt, fft, w);
  advection(s, tt, fft, w);
  diffuse_columns(*s.uh, w.nu);
  diffuse_columns(*s.vh, w.nu);
  pressure(s, w);
  update_pressure(s, w);
  update_density(s, w);
}

void consistent_step(State& s, int tt, const Physics& physics) {
  const Weights w = weights_of(physics);
  const RowTransform fft;
  auto rho_old = zero_field(), u_old = zero_field(), v_old = zero_field();
  *rho_old = *s.rhoh;
  *u_old = *s.uh;
  *v_old = *s.vh;
  transport_density(s, tt, fft, w, true);
  advection(s, tt, fft, w);
  explicit_half_on_old(*s.rhoh, *rho_old, w.kappa, physics.insulating);
  // The implicit half solves for the departure from the reference density 1
  // (n at wavenumber 0), which s.rhoh holds until the buoyancy is formed; an
  // insulating wall row's 0 stays.
  const cf ref{static_cast<float>(nx), 0.0f};
  for (int g = 1; g <= top_row(); ++g)
    if (!(physics.insulating && is_wall(g))) (*s.rhoh)[at(1, g)] = (*s.rhoh)[at(1, g)] - ref;
  implicit_half(*s.rhoh, w.kappa, physics.insulating);
  explicit_half_on_old(*s.uh, *u_old, w.nu);
  explicit_half_on_old(*s.vh, *v_old, w.nu);
  const float half_g_dt = r_theta * w.g_dt;
  const Field& ph = *s.ph;
  // The buoyancy's densities, the old and the new less the reference density 1
  // (n at wavenumber 0), taken to the faces and back, a wall face's sum 0.
  auto b = zero_field();
  for (int g = 1; g <= top_row(); ++g)
    for (int i = 1; i <= nx; ++i) {
      const cf ref_i = i == 1 ? ref : cf{};
      (*b)[at(i, g)] = ((*rho_old)[at(i, g)] - ref_i) + (*s.rhoh)[at(i, g)];
    }
  for (int g = 2; g < top_row(); ++g)
    for (int i = 1; i <= nx; ++i) {
      const cf dpdy = gradient_y(ph, i, g);
      (*s.uh)[at(i, g)] = (*s.uh)[at(i, g)] - (w.dt * i_k(i)) * ph[at(i, g)];
      const cf v = (*s.vh)[at(i, g)] - w.dt * dpdy;
      const cf lower = g == 2 ? cf{} : (*b)[at(i, g - 1)] + (*b)[at(i, g)];
      const cf upper = g == top_row() - 1 ? cf{} : (*b)[at(i, g)] + (*b)[at(i, g + 1)];
      (*s.vh)[at(i, g)] = v - half_g_dt * ((lower + upper) * 0.25f);
    }
  for (int g = 1; g <= top_row(); ++g) (*s.rhoh)[at(1, g)] = (*s.rhoh)[at(1, g)] + ref;
  implicit_half(*s.uh, w.nu);
  implicit_half(*s.vh, w.nu);
  exact_projection(s, w);
}

}  // namespace strat::reference

// The figures of the state: whole-domain sums, maxima, profiles and spectra, formed row by row
// while each row is in cache and gathered from every process.
#include "diagnostics.hpp"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "parallel/fft.hpp"
#include "parallel/lane_sums.hpp"
#include "parallel/lanes.hpp"

// lanes::V travels by value only into helpers that are always inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace strat {
namespace {

using lanes::D8;
using lanes::imag_lanes;
using lanes::larger;
using lanes::magnitude;
using lanes::max_of;
using lanes::over_mirrored;
using lanes::real_lanes;
using lanes::real_part;
using lanes::sum_of;
using lanes::times_i;

// Which y-differences a row takes: centred, or one-sided in a wall row.
enum class Rows { centred, bottom_wall, top_wall };

// The row spectra of the divergence and the vorticity of count values:
//   div  = ik*u + (v1 - v0)/(2dy), in a row with neighbours (v0 below, v1
//          above), as the pressure step forms it; zero in a wall row, which the
//          figures leave out
//   curl = ik*v - dudy, dudy = (u1 - u0)/(2dy) with neighbours (u0 below, u1
//          above); in the bottom wall ((4*u1 - u2) - 3*u0)/(2dy) and in the top
//          wall ((3*u0 - 4*u1) + u2)/(2dy), u0 the wall row and u1, u2 the next two
// ik*u and ik*v are full complex products.
STRAT_VECTOR_CLONES
void derivatives(Rows kind, const cf* ik, const cf* u, const cf* v, const cf* u0, const cf* u1,
                 const cf* u2, const cf* v0, const cf* v1, cf* div, cf* curl, int count) {
  using lanes::load;
  lanes::over(count, [&](int i, int m) STRAT_INLINE {
    const lanes::V k = load(ik + i, m);
    const lanes::V p = load(u0 + i, m), q = load(u1 + i, m);
    lanes::V duy = q - p;
    lanes::V d = {};
    switch (kind) {
      case Rows::centred:
        d = lanes::cmul(k, load(u + i, m)) + (load(v1 + i, m) - load(v0 + i, m)) / two_dy;
        break;
      case Rows::bottom_wall:
        duy = (4.0f * q - load(u2 + i, m)) - 3.0f * p;
        break;
      case Rows::top_wall:
        duy = (3.0f * p - 4.0f * q) + load(u2 + i, m);
        break;
    }
    lanes::store(div + i, d, m);
    lanes::store(curl + i, lanes::cmul(k, load(v + i, m)) - duy / two_dy, m);
  });
}

// The spectrum whose backward transform is re(A) + i*re(B), where A and B are
// the backward transforms of the row spectra a and b. One transform then gives
// the real parts of two fields.
STRAT_VECTOR_CLONES
void real_parts(const cf* a, const cf* b, cf* pair) {
  over_mirrored([&](int k, int count) STRAT_INLINE {
    lanes::store(pair + k, real_part(a, k, count) + times_i(real_part(b, k, count)), count);
  });
}

// One process's sums and maxima, in double. The sums of squares of u, v and
// of the divergence also show whether a NaN was met.
struct Partial {
  D8 u2 = {}, v2 = {}, w2 = {}, d2 = {};
  D8 abs_u = {}, abs_v = {}, cfl = {}, abs_div = {};
  double density = 0.0, density_y = 0.0;
};

// u, v in the real and imaginary parts of one physical row. Lanes beyond the
// row's end are zero and change no sum or maximum.
STRAT_VECTOR_CLONES
void velocity_figures(const cf* row, double cx, double cy, Partial& p) {
  D8 u2 = p.u2, v2 = p.v2, au = p.abs_u, av = p.abs_v, c = p.cfl;
  lanes::over(nx, [&](int i, int m) STRAT_INLINE {
    const lanes::V x = lanes::load(row + i, m);
    const D8 u = real_lanes(x), v = imag_lanes(x);
    u2 += u * u;
    v2 += v * v;
    const D8 mu = magnitude(u), mv = magnitude(v);
    au = larger(au, mu);
    av = larger(av, mv);
    c = larger(c, mu * cx + mv * cy);
  });
  p.u2 = u2, p.v2 = v2, p.abs_u = au, p.abs_v = av, p.cfl = c;
}

// The divergence in the real parts of one physical row inside, and, when
// two rows share it, in the imaginary parts of the other.
STRAT_VECTOR_CLONES
void divergence_figures(const cf* row, bool two, Partial& p) {
  D8 d2 = p.d2, ad = p.abs_div;
  lanes::over(nx, [&](int i, int m) STRAT_INLINE {
    const lanes::V x = lanes::load(row + i, m);
    const D8 d = real_lanes(x);
    d2 += d * d;
    ad = larger(ad, magnitude(d));
    if (two) {
      const D8 e = imag_lanes(x);
      d2 += e * e;
      ad = larger(ad, magnitude(e));
    }
  });
  p.d2 = d2, p.abs_div = ad;
}

// Adds to sum n times the sum of the squares of the real parts of the physical
// row whose spectrum is a: by Parseval, the sum over k of |(a(k) + conj(a(-k)))/2|^2.
// No transform, and no rounding of other fields' values reaches it. Lanes
// beyond count are zero.
STRAT_VECTOR_CLONES
void real_part_power(const cf* a, D8& sum) {
  D8 s = sum;
  over_mirrored([&](int k, int count) STRAT_INLINE {
    const lanes::V r = real_part(a, k, count);
    const D8 re = real_lanes(r), im = imag_lanes(r);
    s += re * re + im * im;
  });
  sum = s;
}

// 0 when every value of the row is finite, NaN otherwise: a value that is not
// finite anywhere in a row spectrum makes the whole physical row so, which the
// zero wavenumber alone would not show.
STRAT_VECTOR_CLONES
float unless_finite(const cf* row) {
  lanes::V acc = {};
  lanes::over(nx, [&](int i, int m) STRAT_INLINE { acc += lanes::load(row + i, m) * 0.0f; });
  float s = 0.0f;
  for (int l = 0; l < 2 * lanes::width; ++l) s += acc[l];
  return s;
}

// Starts the exchange of the edge rows of uh, vh and rhoh: the first rows go
// down and the last rows up, one message each way, and the neighbours' rows
// come into w.lower and w.upper; the rows inside are worked on meanwhile, and
// wait_edges completes it. Nothing goes or comes beyond a wall.
void start_edges(const Block& uh, const Block& vh, const Block& rhoh, DiagnosticsWork& w,
                 MPI_Request (&r)[4]) {
  constexpr int tag = 101;  // apart from the time step's edge rows
  const Block* fields[3] = {&uh, &vh, &rhoh};
  for (int q = 0; q < 3; ++q) {
    std::copy_n(fields[q]->data(), nx, w.first[q]);
    std::copy_n(fields[q]->data() + (bs - nx), nx, w.last[q]);
  }
  const int below = rank > 0 ? rank - 1 : MPI_PROC_NULL;
  const int above = rank < nproc - 1 ? rank + 1 : MPI_PROC_NULL;
  ierr = MPI_Irecv(w.upper.data(), 3 * nx, MPI_COMPLEX, above, tag, MPI_COMM_WORLD, &r[0]);
  ierr = MPI_Irecv(w.lower.data(), 3 * nx, MPI_COMPLEX, below, tag, MPI_COMM_WORLD, &r[1]);
  ierr = MPI_Isend(w.first.data(), 3 * nx, MPI_COMPLEX, below, tag, MPI_COMM_WORLD, &r[2]);
  ierr = MPI_Isend(w.last.data(), 3 * nx, MPI_COMPLEX, above, tag, MPI_COMM_WORLD, &r[3]);
}

void wait_edges(MPI_Request (&r)[4]) { ierr = MPI_Waitall(4, r, MPI_STATUSES_IGNORE); }

// The sums and maxima of local row j. The rows next to it are in uh and vh,
// or, beyond the first and the last row, in w.lower and w.upper. The
// divergence of a row inside waits in w.div[held] for the next row's, and the
// two go through one transform (the real parts of one in the real, of the
// other in the imaginary part); held is -1 when none waits.
// sealed: the consistent scheme's divergence, which passes nothing through the
// faces between the wall rows and their neighbours (consistent.hpp): there the
// own row's v, negated, stands in for the wall row's.
void row_figures(const Block& uh, const Block& vh, const Block& rhoh, const Block& ik,
                 DiagnosticsWork& w, int j, int& held, Partial& p, float dt, bool sealed) {
  const double cx = static_cast<double>(dt) / static_cast<double>(dx);
  const double cy = static_cast<double>(dt) / static_cast<double>(dy);
  const cf* u = uh.data() + j * nx;
  const cf* v = vh.data() + j * nx;
  // The velocity's real parts in physical space, u and v through one
  // transform: the rounding of each is of the size of the larger of the two.
  real_parts(u, v, w.pair);
  ifft_row(w.pair, w.physical);
  velocity_figures(w.physical, cx, cy, p);

  // Its divergence and vorticity, formed in the row spectra.
  const bool bottom = rank == 0 && j == 0;
  const bool top = rank == nproc - 1 && j == rows - 1;
  // ik is the same in every row (init.hpp): its first row serves all and
  // stays in cache.
  const cf* ik_row = ik.data();
  cf* const div = w.div[held == 0 ? 1 : 0];
  if (bottom) {
    derivatives(Rows::bottom_wall, ik_row, u, v, u, u + nx, u + 2 * nx, nullptr, nullptr, div,
                w.curl, nx);
  } else if (top) {
    derivatives(Rows::top_wall, ik_row, u, v, u, u - nx, u - 2 * nx, nullptr, nullptr, div, w.curl,
                nx);
  } else {
    const cf* u_below = j == 0 ? w.lower[0] : u - nx;
    const cf* v_below = j == 0 ? w.lower[1] : v - nx;  // may become a stand-in below
    const cf* u_above = j == rows - 1 ? w.upper[0] : u + nx;
    const cf* v_above = j == rows - 1 ? w.upper[1] : v + nx;
    const int g = rank * rows + j;
    if (sealed && (g == 1 || g == ny - 2)) {
      // The pair's row is free until the divergence's transform below.
      for (int i = 0; i < nx; ++i) w.pair[i] = -v[i];
      (g == 1 ? v_below : v_above) = w.pair;
    }
    derivatives(Rows::centred, ik_row, u, v, u_below, u_above, nullptr, v_below, v_above, div,
                w.curl, nx);
  }
  real_part_power(w.curl, p.w2);
  // The divergence apart from the other fields, so that the rounding of their
  // transforms, which can be far larger, stays out of it.
  if (!bottom && !top) {
    if (held < 0) {
      held = div == w.div[0] ? 0 : 1;
    } else {
      real_parts(w.div[held], div, w.pair);
      ifft_row(w.pair, w.physical);
      divergence_figures(w.physical, true, p);
      held = -1;
    }
  }

  // The density needs no transform: a row's sum of the real parts of rho is
  // the real part of its zero-wavenumber coefficient. y as ygrid has it.
  const double row_sum = rhoh[j * nx].real() + unless_finite(rhoh.data() + j * nx);
  const double y = static_cast<float>(rank * rows + j + 1) * dy;
  p.density += row_sum;
  p.density_y += y * row_sum;
}

// --- profiles, spectra and the background energy

using RealSpectra = DiagnosticsWork::RealSpectra;
constexpr int no_row = -1000;

// The real-part spectrum (a(k) + conj(a(n - k)))/2 of one row spectrum a at
// k = 0 .. n/2, in double: eight positions at a time as real_part forms them
// in float (as the enstrophy takes them), the rest one at a time.
STRAT_VECTOR_CLONES
void real_spectrum(const cf* a, double* re, double* im) {
  re[0] = a[0].real();
  im[0] = 0.0;
  int k = 1;
  for (; k + lanes::width <= nx / 2 + 1; k += lanes::width) {
    const lanes::V r = real_part(a, k, lanes::width);
    const D8 x = real_lanes(r), y = imag_lanes(r);
    std::memcpy(re + k, &x, sizeof x);
    std::memcpy(im + k, &y, sizeof y);
  }
  for (; k <= nx / 2; ++k) {
    const float pr = a[k].real(), pi_ = a[k].imag(), mr = a[nx - k].real(), mi = a[nx - k].imag();
    re[k] = 0.5 * (static_cast<double>(pr) + static_cast<double>(mr));
    im[k] = 0.5 * (static_cast<double>(pi_) - static_cast<double>(mi));
  }
}

// The real-part spectra of u, v and rho in local row j, at k = 0 .. n/2: (a(k) +
// conj(a(n - k)))/2 of each row spectrum a, in double; rows -1 and `rows` are
// the neighbours' (w.lower, w.upper). Each row's are formed once and kept in
// one of four places, (j + 4) % 4, which the rows a row's differences take never share.
const RealSpectra& spectra_of(const Block& uh, const Block& vh, const Block& rhoh,
                              DiagnosticsWork& w, int j) {
  RealSpectra& s = w.spectra[(j + 4) % 4];
  if (s.row == j) return s;
  s.row = j;
  const Block* fields[3] = {&uh, &vh, &rhoh};
  for (int q = 0; q < 3; ++q) {
    const cf* a = j < 0 ? w.lower[q] : j >= rows ? w.upper[q] : fields[q]->data() + j * nx;
    real_spectrum(a, s.re[q], s.im[q]);
    s.nyquist_im[q] = a[nx / 2].imag();
  }
  return s;
}

// The sums of row_shapes for local row j of real-part spectra s, whose
// y-difference is ((ca*a + cb*b) + cc*c) over `across` (2dy for the centred and
// one-sided differences, dy for a face's), into w.mine after the partials: the
// row's values, the q-th of DiagnosticsWork::row_values at [q*rows + j], and its
// terms of the spectra after them. faces: the x-part at n/2 is K^2 times the
// power of the real coefficient there, as a diffusion with K^2 takes it, rather
// than the square of the derivative -K*Im(a(n/2)). reference: the density the
// buoyancy leaves out (0 or 1).
STRAT_VECTOR_CLONES
void row_sums(DiagnosticsWork& w, int j, const RealSpectra& s, const RealSpectra& a,
              const RealSpectra& b, const RealSpectra& c, double ca, double cb, double cc,
              double across, bool faces, double reference) {
  // The y-differences' squares are summed undivided and divided by across^2 once.
  double uu = 0.0, vv = 0.0, vr = 0.0, rr = 0.0, xv = 0.0, yv = 0.0, xr = 0.0, yr = 0.0;
  double* const values_of_rows = w.mine + DiagnosticsWork::partials;
  double* kinetic = values_of_rows + DiagnosticsWork::row_values * rows;
  double* density = kinetic + wavenumbers();
  // Position k with its weight: 1 at 0 and n/2, 2 between them.
  const auto at = [&](int k, double weight) STRAT_INLINE {
    double power[3], y_power[3];
    for (int q = 0; q < 3; ++q) {
      const double re = s.re[q][k], im = s.im[q][k];
      power[q] = re * re + im * im;
      const double yre = (ca * a.re[q][k] + cb * b.re[q][k]) + cc * c.re[q][k];
      const double yim = (ca * a.im[q][k] + cb * b.im[q][k]) + cc * c.im[q][k];
      y_power[q] = yre * yre + yim * yim;
    }
    const double kk = w.wavenumber_squared[k];
    uu += weight * power[0];
    vv += weight * power[1];
    vr += weight * (s.re[1][k] * s.re[2][k] + s.im[1][k] * s.im[2][k]);
    kinetic[k] += weight * (power[0] + power[1]) / 2.0;
    if (k == nx / 2 && !faces)  // the x-derivative there is -K*Im(a(nx/2))
      for (int q = 0; q < 3; ++q) power[q] = s.nyquist_im[q] * s.nyquist_im[q];
    xv += weight * (kk * (power[0] + power[1]));
    yv += weight * (y_power[0] + y_power[1]);
    xr += weight * (kk * power[2]);
    yr += weight * y_power[2];
  };
  at(0, 1.0);
  // Between 0 and n/2 eight positions at a time, each sum in eight lanes added
  // up in a fixed order at the end; the weight 2 comes after. k = 0 holds no
  // variance about the row's mean.
  const auto load = [](const double* x) STRAT_INLINE {
    D8 v;
    std::memcpy(&v, x, sizeof v);
    return v;
  };
  const auto store = [](double* x, D8 v) STRAT_INLINE { std::memcpy(x, &v, sizeof v); };
  D8 uu8 = {}, vv8 = {}, vr8 = {}, rr8 = {}, xv8 = {}, yv8 = {}, xr8 = {}, yr8 = {};
  int k = 1;
  // Inside, the difference is a - b: no multiples, no third row.
  const auto sweep = [&](auto centred) STRAT_INLINE {
    for (; k + 8 <= nx / 2; k += 8) {
      D8 power[3], y_power[3];
      for (int q = 0; q < 3; ++q) {
        const D8 re = load(s.re[q] + k), im = load(s.im[q] + k);
        power[q] = re * re + im * im;
        D8 yre, yim;
        if constexpr (decltype(centred)::value) {
          yre = load(a.re[q] + k) - load(b.re[q] + k);
          yim = load(a.im[q] + k) - load(b.im[q] + k);
        } else {
          yre = (ca * load(a.re[q] + k) + cb * load(b.re[q] + k)) + cc * load(c.re[q] + k);
          yim = (ca * load(a.im[q] + k) + cb * load(b.im[q] + k)) + cc * load(c.im[q] + k);
        }
        y_power[q] = yre * yre + yim * yim;
      }
      const D8 kk = load(w.wavenumber_squared + k);
      uu8 += power[0];
      vv8 += power[1];
      vr8 += load(s.re[1] + k) * load(s.re[2] + k) + load(s.im[1] + k) * load(s.im[2] + k);
      rr8 += power[2];
      store(kinetic + k, load(kinetic + k) + (power[0] + power[1]));
      store(density + k, load(density + k) + 2.0 * power[2]);
      xv8 += kk * (power[0] + power[1]);
      yv8 += y_power[0] + y_power[1];
      xr8 += kk * power[2];
      yr8 += y_power[2];
    }
  };
  if (ca == 1.0 && cb == -1.0 && cc == 0.0)
    sweep(std::true_type{});
  else
    sweep(std::false_type{});
  uu += 2.0 * sum_of(uu8), vv += 2.0 * sum_of(vv8), vr += 2.0 * sum_of(vr8);
  rr += 2.0 * sum_of(rr8), xv += 2.0 * sum_of(xv8), yv += 2.0 * sum_of(yv8);
  xr += 2.0 * sum_of(xr8), yr += 2.0 * sum_of(yr8);
  for (; k <= nx / 2; ++k) {
    const double weight = k < nx / 2 ? 2.0 : 1.0;
    const double p = s.re[2][k] * s.re[2][k] + s.im[2][k] * s.im[2][k];
    rr += weight * p;
    density[k] += weight * p;
    at(k, weight);
  }
  const double nn = static_cast<double>(nx) * nx;
  const double dy2_ = across * across;
  // The buoyancy's product: that of v with rho less the reference, whose only
  // coefficient is n at k = 0, there apart from the large product with rho.
  const double v0 = s.re[1][0], rho0 = s.re[2][0];
  const double buoyant = reference == 0.0 ? vr : (vr - v0 * rho0) + v0 * (rho0 - reference * nx);
  const double values[DiagnosticsWork::row_values] = {
      rho0 / nx,   vr / nn, uu / nn, vv / nn, rr / nn, (xv + yv / dy2_) / nn, (xr + yr / dy2_) / nn,
      buoyant / nn};
  for (int q = 0; q < DiagnosticsWork::row_values; ++q) values_of_rows[q * rows + j] = values[q];
}

// Σ over x of (v(j) + v(j+1))·((ρ(j) - 1) + (ρ(j+1) - 1)) for the rows of real-part
// spectra s and a, by Parseval, times n^2: the consistent scheme's buoyancy
// acts through the faces, B = ((b(g-1) + b(g)) + (b(g) + b(g+1)))/4, so its
// work Σ v·B over the rows inside is that of the faces' sums, a quarter of this
// for each face between two of them.
double face_buoyancy(const RealSpectra& s, const RealSpectra& a) {
  double sum = 0.0;
  for (int k = 0; k <= nx / 2; ++k) {
    const double weight = k == 0 || k == nx / 2 ? 1.0 : 2.0;
    const double reference = k == 0 ? 2.0 * nx : 0.0;  // 1 in each row: nx at k = 0
    const double vr = s.re[1][k] + a.re[1][k], vi = s.im[1][k] + a.im[1][k];
    const double rr = (s.re[2][k] + a.re[2][k]) - reference, ri = s.im[2][k] + a.im[2][k];
    sum += weight * (vr * rr + vi * ri);
  }
  return sum;
}

// The profiles' values, the squared gradients' means and the spectra's sums of
// local row j, by Parseval over k = 0 .. n/2 (+k and -k counted together: twice,
// but for 0 and n/2). The x-derivative of the real part has the coefficients
// ik*(a(k) + conj(a(n - k)))/2 below n/2, as ik(n - k) = -ik(k), and at n/2 the
// real Re(ik*a(n/2)) = -K*Im(a(n/2)). The y-derivative's are those of the rows'
// differences, the enstrophy's forms: centred, one-sided in the wall rows.
// faces (the consistent scheme): the squared gradients are those its diffusion
// takes away, K^2 times each coefficient's power and the squared difference
// across the face to the row above over dy^2 (none above the top wall row), so
// that over the rows they sum to what a second difference with the walls'
// values held dissipates; the buoyancy's product is with rho - 1.
void row_shapes(const Block& uh, const Block& vh, const Block& rhoh, DiagnosticsWork& w, int j,
                bool faces) {
  const auto row = [&](int i) -> const RealSpectra& { return spectra_of(uh, vh, rhoh, w, i); };
  const double centred = two_dy;
  if (faces) {
    const RealSpectra& s = row(j);
    const bool top = rank == nproc - 1 && j == rows - 1;
    const RealSpectra& a = top ? s : row(j + 1);
    row_sums(w, j, s, a, s, s, 1.0, -1.0, 0.0, dy, true, 1.0);
    // The buoyancy's work as the scheme does it, through the faces between rows
    // inside the walls: this row's share is the face above it, if that is one.
    const int g = rank * rows + j;  // 0-based global row
    w.mine[DiagnosticsWork::partials + (DiagnosticsWork::row_values - 1) * rows + j] =
        g >= 1 && g <= ny - 3 ? face_buoyancy(s, a) / (4.0 * static_cast<double>(nx) * nx) : 0.0;
  } else if (rank == 0 && j == 0) {  // the bottom wall: ((4*f(2) - f(3)) - 3*f(1))
    const RealSpectra &s = row(j), &a = row(j + 1), &b = row(j + 2);
    row_sums(w, j, s, a, b, s, 4.0, -1.0, -3.0, centred, false, 0.0);
  } else if (rank == nproc - 1 && j == rows - 1) {  // the top: ((3*f(nx) - 4*f(nx-1)) + f(nx-2))
    const RealSpectra &s = row(j), &b = row(j - 1), &c = row(j - 2);
    row_sums(w, j, s, s, b, c, 3.0, -4.0, 1.0, centred, false, 0.0);
  } else {  // (f(j+1) - f(j-1))
    const RealSpectra &s = row(j), &a = row(j + 1), &b = row(j - 1);
    row_sums(w, j, s, a, b, s, 1.0, -1.0, 0.0, centred, false, 0.0);
  }
}

// The density's physical values (real parts) of local rows j and j + 1, through
// one transform, into w.density; low and high take in their smallest and largest.
void density_pair(const Block& rhoh, DiagnosticsWork& w, int j, float& low, float& high) {
  real_parts(rhoh.data() + j * nx, rhoh.data() + (j + 1) * nx, w.pair);
  ifft_row(w.pair, w.physical);
  float* first = w.density + j * nx;
  float* second = first + nx;
  float lo = low, hi = high;
  for (int i = 0; i < nx; ++i) {
    const float x = w.physical[i].real(), y = w.physical[i].imag();
    first[i] = x;
    second[i] = y;
    lo = std::min(lo, std::min(x, y));
    hi = std::max(hi, std::max(x, y));
  }
  low = lo, high = hi;
}

// n^2/g times the background energy, the same on every process: each bin's
// values (their sum) times the mean height of the places the bin fills, the
// heaviest bin's in the bottom places. lo and hi are the smallest and largest
// value over all processes. Collective: every process's counts and sums go to
// all, and are added up in rank order.
double background(DiagnosticsWork& w, double lo, double hi) {
  const int bins = background_bins();
  const double scale = hi > lo ? bins / (hi - lo) : 0.0;
  // Neighbouring values mostly fall into one bin: four histograms, each taking
  // every fourth value, keep one addition from waiting on the last.
  std::fill_n(&w.lanes_of_bins[0][0], 4 * 2 * bins, 0.0);
  // bs is a multiple of 4: every row is (grid_problem).
  for (int e = 0; e < bs; e += 4)
    for (int l = 0; l < 4; ++l) {
      const double x = w.density[e + l];
      const double t = (x - lo) * scale;
      const int bin = t >= 0.0 ? (t < bins ? static_cast<int>(t) : bins - 1) : 0;  // NaN: 0
      w.lanes_of_bins[l][bin] += 1.0;
      w.lanes_of_bins[l][bins + bin] += x;
    }
  for (int i = 0; i < 2 * bins; ++i)
    w.bins[i] = ((w.lanes_of_bins[0][i] + w.lanes_of_bins[1][i]) + w.lanes_of_bins[2][i]) +
                w.lanes_of_bins[3][i];
  ierr =
      MPI_Allgather(w.bins, 2 * bins, MPI_DOUBLE, w.all_bins, 2 * bins, MPI_DOUBLE, MPI_COMM_WORLD);
  double energy = 0.0;
  long long start = 0;  // the first place of the bin, heaviest first; row = place / nx
  for (int bin = bins - 1; bin >= 0; --bin) {
    double values = 0.0, counted = 0.0;  // counts are whole numbers, exact in a double
    for (int r = 0; r < nproc; ++r) {
      counted += w.all_bins[r * 2 * bins + bin];
      values += w.all_bins[r * 2 * bins + bins + bin];
    }
    const long long in_bin = static_cast<long long>(counted);
    if (in_bin == 0) continue;
    const long long end = start + in_bin;
    double heights = 0.0;
    for (long long place = start; place < end;) {
      const long long row = place / nx;
      const long long next = std::min(end, (row + 1) * nx);
      heights += static_cast<double>(next - place) * (static_cast<float>(row + 1) * dy);
      place = next;
    }
    start = end;
    energy += values * (heights / counted);
  }
  return energy;
}

// This process's sums and maxima, and the density's smallest and largest value,
// at the start of w.mine.
void put_partials(const Partial& p, double low, double high, DiagnosticsWork& w) {
  const double mine[DiagnosticsWork::partials] = {
      sum_of(p.u2),    sum_of(p.v2),    sum_of(p.w2),  sum_of(p.d2),      p.density, p.density_y,
      max_of(p.abs_u), max_of(p.abs_v), max_of(p.cfl), max_of(p.abs_div), low,       high};
  std::copy_n(mine, DiagnosticsWork::partials, w.mine.data());
}

// The figures of every process together, from w.all (every process's w.mine,
// gathered by one collective): every process adds them up in rank order, so that
// all get the same bits. low and high: the density's smallest and largest value.
Figures reduced(DiagnosticsWork& w, float g, double& low, double& high) {
  enum { u2, v2, w2, d2, density, density_y, abs_u, abs_v, cfl, abs_div, smallest, largest, count };
  static_assert(count == DiagnosticsWork::partials);
  // w2 is n times the sum of the squares (real_part_power).
  double sum[count] = {}, max[count] = {};
  low = std::numeric_limits<double>::infinity(), high = -low;
  for (int r = 0; r < nproc; ++r) {
    const double* from = w.all + r * w.each;
    for (int i = 0; i < count; ++i) {
      const double x = from[i];
      sum[i] += x;
      max[i] = x > max[i] ? x : max[i];
    }
    low = std::min(low, from[smallest]);
    high = std::max(high, from[largest]);
  }
  // A NaN anywhere is NaN in the sums of squares of what it reached.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto unless_nan = [&](double value, double squares) {
    return std::isnan(squares) ? nan : value;
  };

  const double points = static_cast<double>(nx) * ny;
  Figures f;
  f.kinetic_energy = (sum[u2] + sum[v2]) / 2.0 / points;
  f.potential_energy = static_cast<double>(g) * sum[density_y] / points;  // the run's g
  f.mean_density = sum[density] / points;
  f.max_abs_u = unless_nan(max[abs_u], sum[u2]);
  f.max_abs_v = unless_nan(max[abs_v], sum[v2]);
  f.cfl = unless_nan(unless_nan(max[cfl], sum[u2]), sum[v2]);
  f.max_abs_divergence = unless_nan(max[abs_div], sum[d2]);
  f.enstrophy = sum[w2] / nx / 2.0 / points;
  return f;
}

// The profiles and spectra of every process together, from w.all, in w.shapes,
// and the figures formed from them, the same on every process: the
// sums over rows go in the order of the rows, those of the spectra in rank order.
void shaped(DiagnosticsWork& w, const Parameters& run, Figures& f) {
  constexpr int values = DiagnosticsWork::row_values;
  Shapes& sh = w.shapes;
  std::fill_n(&sh.spectrum[0][0], spectrum_count * wavenumbers(), 0.0);
  for (int r = 0; r < nproc; ++r) {
    const double* from = w.all + r * w.each + DiagnosticsWork::partials;
    for (int q = 0; q < values; ++q)
      for (int j = 0; j < rows; ++j) {
        const double x = from[q * rows + j];
        if (q < profile_count)
          sh.profile[q][r * rows + j] = x;
        else
          w.gradient[q - profile_count][r * rows + j] = x;
      }
    for (int q = 0; q < spectrum_count; ++q)
      for (int k = 0; k < wavenumbers(); ++k)
        sh.spectrum[q][k] += from[values * rows + q * wavenumbers() + k];
  }
  const double* mean = sh.profile[mean_density_profile];
  double flux = 0.0, grad_v = 0.0, grad_r = 0.0, level = 0.0;
  for (int g = 0; g < ny; ++g) {
    flux += w.gradient[2][g];
    grad_v += w.gradient[0][g];
    grad_r += w.gradient[1][g];
    level += mean[g];
  }
  level /= ny;
  // The density spectrum's k = 0: the spread of the rows' means about the domain's.
  double spread = 0.0;
  for (int g = 0; g < ny; ++g) spread += (mean[g] - level) * (mean[g] - level);
  // The rows' sums of squares of coefficients are n^2 times their means over x.
  const double nn = static_cast<double>(nx) * nx;
  for (int q = 0; q < spectrum_count; ++q)
    for (int k = 0; k < wavenumbers(); ++k) sh.spectrum[q][k] /= nn;
  sh.spectrum[density_spectrum][0] = spread;
  for (int q = 0; q < spectrum_count; ++q)
    for (int k = 0; k < wavenumbers(); ++k) sh.spectrum[q][k] /= ny;

  const double kappa = run.kappa, dy_ = dy;
  f.buoyancy_flux = -static_cast<double>(run.g) * (flux / ny);
  f.viscous_dissipation = static_cast<double>(run.ni) * (grad_v / ny);
  f.density_dissipation = kappa * (grad_r / ny);
  f.bottom_wall_flux = kappa * (mean[1] - mean[0]) / dy_;
  f.top_wall_flux = kappa * (mean[ny - 1] - mean[ny - 2]) / dy_;
  const double conduction = kappa * (mean[ny - 1] - mean[0]) / ((ny - 1) * dy_);
  f.bottom_nusselt = f.bottom_wall_flux / conduction;
  f.top_nusselt = f.top_wall_flux / conduction;
  const double apart = 0.01 * std::abs(mean[ny - 1] - mean[0]);
  int mixed = 0;
  for (int g = 0; g < ny; ++g)
    mixed += std::abs(mean[g] - mean[0]) > apart && std::abs(mean[g] - mean[ny - 1]) > apart;
  f.mixing_width = mixed * dy_;
}

}  // namespace

Figures diagnose(const Block& uh, const Block& vh, const Block& rhoh, const Block& ik,
                 DiagnosticsWork& w, const Parameters& run, bool shapes) {
  MPI_Request edges[4];
  start_edges(uh, vh, rhoh, w, edges);
  // The profiles and spectra of each row follow its figures while it is in cache;
  // each row's real-part spectra serve its neighbours too. The density's values
  // for the histogram come two rows at a time.
  for (RealSpectra& s : w.spectra) s.row = no_row;
  for (int k = 0; k < wavenumbers(); ++k)
    w.wavenumber_squared[k] = static_cast<double>(ik[k].imag()) * static_cast<double>(ik[k].imag());
  std::fill_n(w.mine + DiagnosticsWork::partials + DiagnosticsWork::row_values * rows,
              spectrum_count * wavenumbers(), 0.0);
  float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
  Partial p;
  int held = -1;
  const bool sealed = run.scheme == Scheme::consistent;
  for (int j = 1; j < rows - 1; ++j) {
    row_figures(uh, vh, rhoh, ik, w, j, held, p, run.dt, sealed);
    row_shapes(uh, vh, rhoh, w, j, sealed);
    if (shapes && j % 2 == 1) density_pair(rhoh, w, j - 1, lowest, highest);
  }
  if (shapes) density_pair(rhoh, w, rows - 2, lowest, highest);
  wait_edges(edges);
  row_figures(uh, vh, rhoh, ik, w, 0, held, p, run.dt, sealed);
  row_figures(uh, vh, rhoh, ik, w, rows - 1, held, p, run.dt, sealed);
  if (held >= 0) {  // a divergence left without a partner
    ifft_row(w.div[held], w.physical);
    divergence_figures(w.physical, false, p);
  }
  row_shapes(uh, vh, rhoh, w, 0, sealed);
  row_shapes(uh, vh, rhoh, w, rows - 1, sealed);
  double low = lowest, high = highest;
  put_partials(p, low, high, w);
  ierr = MPI_Allgather(w.mine, w.each, MPI_DOUBLE, w.all, w.each, MPI_DOUBLE, MPI_COMM_WORLD);
  Figures f = reduced(w, run.g, low, high);
  shaped(w, run, f);
  if (!shapes) {
    f.background_potential_energy = f.available_potential_energy =
        std::numeric_limits<double>::quiet_NaN();
    return f;
  }
  const double points = static_cast<double>(nx) * ny;
  f.background_potential_energy = static_cast<double>(run.g) * background(w, low, high) / points;
  f.available_potential_energy = f.potential_energy - f.background_potential_energy;
  return f;
}

}  // namespace strat

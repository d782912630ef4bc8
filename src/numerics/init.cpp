// Shared field storage and the initial state of a run.
#include "numerics/init.hpp"

namespace strat {

Block u, v, rho, p, ik;
RealBlock x, y;

namespace {

std::vector<float> grid(int s, float h) {
  std::vector<float> out(s > 0 ? s : 0);
  for (int i = 1; i <= s; ++i) out[i - 1] = static_cast<float>(i) * h;
  return out;
}

std::mt19937 seeded(int rank, std::uint32_t seed) {
  // seed_seq keeps 32 bits of each value: the standard run's rank*86345 + 23456
  // as an int gives the same ones.
  const std::uint32_t s = static_cast<std::uint32_t>(rank) * 86345u + seed;
  std::seed_seq seq{s, s, s, s, s, s, s, s, s, s, s, s};
  return std::mt19937(seq);
}

RealBlock k;  // wavenumber of every element, row layout

}  // namespace

void make_grid_fields() {
  for (Block* b : {&u, &v, &rho, &p, &ik}) *b = Block();
  for (RealBlock* b : {&x, &y, &k}) *b = RealBlock();
}

Perturbation::Perturbation(int rank, std::uint32_t seed) : gen_(seeded(rank, seed)) {}

float Perturbation::draw() {
  // 24 random bits fill a float's mantissa exactly, so the value stays below 1.
  return static_cast<float>(gen_() >> 8) * 0x1p-24f;
}

std::vector<float> xgrid(int s) { return grid(s, dx); }

std::vector<float> ygrid(int s) { return grid(s, dy); }

std::vector<float> wave_num(int s) {
  std::vector<float> out(s > 0 ? s : 0);
  for (int i = 1; i <= s; ++i) out[i - 1] = static_cast<float>(i <= s / 2 ? i - 1 : i - 1 - s);
  return out;
}

void initialization(Block& u, Block& v, Block& rho, Block& ik, RealBlock& x, RealBlock& y,
                    const Parameters& p) {
  u.fill(cf{0.0f, 0.0f});
  v.fill(cf{0.0f, 0.0f});
  rho.fill(cf{1.0f, 0.0f});

  // Every process seeds its own generator, also those that draw nothing.
  Perturbation random(rank, p.seed);

  const std::vector<float> kk = wave_num(nx);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < nx; ++i) k[j * nx + i] = kscale * kk[i];
  for (int e = 0; e < bs; ++e) ik[e] = ii * k[e];

  const std::vector<float> xx = xgrid(nx);
  const std::vector<float> yy = ygrid(ny);
  const float one = 1.0f;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < nx; ++i) {
      x[j * nx + i] = xx[i];
      y[j * nx + i] = one * yy[rank * rows + j];
    }

  // Lighter fluid along the bottom wall, heavier along the top wall.
  const float amplitude = p.amplitude;
  if (rank == 0)
    for (int i = 0; i < nx; ++i) rho[i] = cf{1.0f - amplitude * random.draw(), 0.0f};
  if (rank == nproc - 1)
    for (int i = 0; i < nx; ++i) rho[bs - nx + i] = cf{1.0f + amplitude * random.draw(), 0.0f};
}

}  // namespace strat

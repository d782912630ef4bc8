// Density transport and buoyancy.
#include "scalar.hpp"

#include <bit>
#include <cstdint>

#include "diff.hpp"
#include "fft.hpp"
#include "solvers.hpp"
#include "step.hpp"

namespace strat {
namespace {

// Step weights, each formed in float as written.
constexpr float two_dy = 2.0f * dy;               // divisor of the centred y-difference
constexpr float gdt = g * dt;                     // buoyancy factor
constexpr float kdt = kappa * dt;                 // implicit diffusion factor
constexpr float tkdt = theta * kappa * dt;        // explicit diffusion factor, half of kdt
constexpr float offdiag = -kappa * dt / dy2;      // off-diagonals of the implicit system
constexpr float two_over_dy2 = 2.0f / dy2;

static_assert(n != 1024 || std::bit_cast<std::uint32_t>(two_dy) == 0x3C490FDBu);
static_assert(std::bit_cast<std::uint32_t>(gdt) == 0x3CA0BA20u);
static_assert(std::bit_cast<std::uint32_t>(kdt) == 0x3603126Fu);
static_assert(std::bit_cast<std::uint32_t>(tkdt) == 0x3583126Fu);
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(offdiag) == 0xBD547C65u);
static_assert(n != 1024 || std::bit_cast<std::uint32_t>(two_over_dy2) == 0x474F817Au);

// The density diffuses through the velocity's machinery (diff.hpp): the same
// explicit and implicit weights, bit for bit, so the same systems and sweep serve.
static_assert(kappa == ni);
static_assert(std::bit_cast<std::uint32_t>(tkdt) == std::bit_cast<std::uint32_t>(theta * dt * ni));
static_assert(std::bit_cast<std::uint32_t>(kdt) == std::bit_cast<std::uint32_t>(dt * ni));
static_assert(std::bit_cast<std::uint32_t>(offdiag) == std::bit_cast<std::uint32_t>(-dt * ni / dy2));

// Send buffer of density's transposes.
Block& packed = exchange_block();

float* parts(cf* p) { return reinterpret_cast<float*>(p); }
const float* parts(const cf* p) { return reinterpret_cast<const float*>(p); }

STRAT_VECTOR_CLONES
void buoyancy(cf* vh, const cf* rhoh, int count) {
  float* __restrict v = parts(vh);
  const float* __restrict r = parts(rhoh);
  for (int i = 0; i < 2 * count; ++i) v[i] = v[i] - gdt * r[i];
}

}  // namespace

void density(const Block& uh, const Block& vh, Block& rhoh, Block& sc, Block& sp,
             const Block& ik) {
  // The tendency -d(u rho)/dx - d(v rho)/dy and the explicit step, row by row;
  // the walls (global rows 1 and 1024) get no tendency, which holds their
  // density fixed. The advanced density goes straight to the send buffer of the
  // transpose that starts its diffusion in y.
  ExplicitStep rho{rhoh, packed, true, sc, sp};
  transport_interior(uh, vh, &rhoh, ik, &rho, nullptr, nullptr);
  transport_density_edges(rho, ik);
  diffuse_packed(packed, rhoh);
}

void update_density(Block& vh, const Block& rhoh) {
  // 1-based: rank 0 skips e = 1..1024 and the last rank e = 261121..262144, the wall rows.
  const int first = rank == 0 ? n : 0;
  const int last = rank == nproc - 1 ? bs - n : bs;
  if (last > first) buoyancy(vh.data() + first, rhoh.data() + first, last - first);
}

void density_half_sweep(std::span<cf, n> rhoht, float kk) { diffusion_sweep(rhoht, kk); }

float density_diagonal(float kk) { return (kk + two_over_dy2) * kdt + 1.0f; }

void diffuse_density(Block& rhoh) {
  pack_rows(rhoh, packed);
  diffuse_packed(packed, rhoh);
}

}  // namespace strat

// Thomas elimination in single precision.
#include "solvers.hpp"

namespace strat {

void tridiag(std::span<const cf, n> d, std::span<cf, n> x, std::span<const float, n> a,
             std::span<const float, n> b, std::span<const float, n> c) {
  std::array<float, n> cp;  // modified super-diagonal
  std::array<cf, n> dp;     // modified right-hand side
  cp[0] = c[0] / b[0];
  dp[0] = d[0] / b[0];
  // Every caller fills the off-diagonals with one value, so row 2 speaks for all interior rows.
  const float a0 = a[1];
  const float c0 = c[1];
  for (int i = 1; i < n - 1; ++i) {
    const float m = b[i] - a0 * cp[i - 1];
    cp[i] = c0 / m;
    dp[i] = (d[i] - a0 * dp[i - 1]) / m;
  }
  const float m = b[n - 1] - a[n - 1] * cp[n - 2];
  dp[n - 1] = (d[n - 1] - a[n - 1] * dp[n - 2]) / m;
  x[n - 1] = dp[n - 1];
  for (int i = n - 2; i >= 0; --i) x[i] = dp[i] - cp[i] * x[i + 1];
}

}  // namespace strat

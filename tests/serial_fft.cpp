// Row transforms: normalisation, coefficient order, row independence.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "parallel/fft.hpp"

using namespace strat;

namespace {

class RowTransforms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fftw_plans(); }
  static void TearDownTestSuite() { dest_fftw_plans(); }

  std::unique_ptr<Block> in = std::make_unique<Block>();
  std::unique_ptr<Block> out = std::make_unique<Block>();
  std::unique_ptr<Block> back = std::make_unique<Block>();
};

// exp(2*pi*i*k*(j-1)/n) for j = 1..n, evaluated accurately.
cf wave(int k, int j0) {
  const double phase = 2.0 * std::numbers::pi * k * j0 / nx;
  return cf{static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
}

TEST_F(RowTransforms, PureWavesLandAtTheirWavenumber) {
  struct Case {
    int k;     // wavenumber of the input row
    int peak;  // 0-based position of the peak of height n in the spectrum
  };
  // With n = 1024: -5 at 1019, 511 and 512 at themselves, -1 at 1023.
  const Case cases[] = {{0, 0},           {5, 5},      {-5, nx - 5}, {nx / 2 - 1, nx / 2 - 1},
                        {nx / 2, nx / 2}, {-1, nx - 1}};
  for (const Case& c : cases) {
    for (int r = 0; r < rows; ++r)
      for (int j = 0; j < nx; ++j) (*in)[r * nx + j] = wave(c.k, j);
    fft1(*in, *out);
    for (int r : {0, 1, rows - 1})
      for (int m = 0; m < nx; ++m) {
        const cf want = m == c.peak ? cf{static_cast<float>(nx), 0.0f} : cf{0.0f, 0.0f};
        ASSERT_NEAR(std::abs((*out)[r * nx + m] - want), 0.0f, 2e-3f)
            << "k=" << c.k << " row " << r << " position " << m;
      }
  }
}

TEST_F(RowTransforms, ConstantRowsAndTheWayBack) {
  const cf c{0.75f, -2.5f};
  in->fill(c);
  fft1(*in, *out);
  EXPECT_EQ((*out)[0], cf(static_cast<float>(nx) * c.real(), static_cast<float>(nx) * c.imag()));
  EXPECT_EQ((*out)[1], cf(0.0f, 0.0f));
  ifft1(*out, *back);
  for (int e = 0; e < bs; e += 997) ASSERT_EQ((*back)[e], c) << e;
}

TEST_F(RowTransforms, RoundTripRestoresAndLeavesInputsAlone) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (cf& z : *in) z = cf{dist(gen), dist(gen)};
  const auto saved_in = std::make_unique<Block>(*in);
  fft1(*in, *out);
  EXPECT_EQ(std::memcmp(in->data(), saved_in->data(), block_bytes()), 0);
  const auto saved_out = std::make_unique<Block>(*out);
  ifft1(*out, *back);
  EXPECT_EQ(std::memcmp(out->data(), saved_out->data(), block_bytes()), 0);
  float worst = 0.0f;
  for (int e = 0; e < bs; ++e) worst = std::max(worst, std::abs((*back)[e] - (*in)[e]));
  EXPECT_LT(worst, 2e-6f);
}

TEST_F(RowTransforms, RowsAreIndependent) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (cf& z : *in) z = cf{dist(gen), dist(gen)};
  fft1(*in, *out);
  const auto before = std::make_unique<Block>(*out);
  (*in)[37 * nx + 100] += cf{1.0f, 0.0f};  // one value of row 38
  fft1(*in, *out);
  for (int r = 0; r < rows; ++r) {
    const bool same =
        std::memcmp(out->data() + r * nx, before->data() + r * nx, nx * sizeof(cf)) == 0;
    EXPECT_EQ(same, r != 37) << "row " << r;
  }
}

TEST_F(RowTransforms, BackwardScalesByExactlyOneOverN) {
  if (!std::has_single_bit(static_cast<unsigned>(nx)))
    GTEST_SKIP() << "1/n is exact for powers of two only";
  out->fill(cf{0.0f, 0.0f});
  for (int r = 0; r < rows; ++r) (*out)[r * nx] = cf{3.0f, -5.0f};  // wavenumber 0 only
  ifft1(*out, *back);
  for (int e = 0; e < bs; e += 331) ASSERT_EQ((*back)[e], cf(3.0f / nx, -5.0f / nx)) << e;
}

// FFTW may run one plan over all rows of a block as the row plan in a loop, so
// such a plan is a candidate form of fft1/ifft1. It only is one if every bit
// agrees with the per-row plan, the way the program transforms.
TEST_F(RowTransforms, OnePlanOverAllRowsGivesTheRowPlansBits) {
  std::mt19937 gen(13);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (cf& z : *in) z = cf{dist(gen), dist(gen)};
  const int length = nx;
  auto* src = reinterpret_cast<fftwf_complex*>(in->data());
  auto* dst = reinterpret_cast<fftwf_complex*>(back->data());
  for (const int sign : {FFTW_FORWARD, FFTW_BACKWARD}) {
    const fftwf_plan many = fftwf_plan_many_dft(1, &length, rows, src, nullptr, 1, nx, dst, nullptr,
                                                1, nx, sign, FFTW_ESTIMATE);
    ASSERT_NE(many, nullptr);
    fftwf_execute(many);
    fftwf_destroy_plan(many);
    if (sign == FFTW_FORWARD) {
      fft1(*in, *out);
    } else {
      ifft1(*in, *out);
      for (cf& z : *back) z *= cf{1.0f / nx, 0.0f};  // ifft1's normalisation
    }
    EXPECT_EQ(std::memcmp(out->data(), back->data(), block_bytes()), 0)
        << (sign == FFTW_FORWARD ? "forward" : "backward");
  }
}

}  // namespace

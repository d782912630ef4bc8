// The model times of the files' time axis: the float nearest to each step's decimal time.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/model_time.hpp"

using namespace strat;

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The decimal of step·0.002 written out from integers and read back by the C library,
// which rounds correctly: an oracle that shares no arithmetic with the code under test.
float decimal_time(std::int64_t step) {
  const std::int64_t thousandths = 2 * step;
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(thousandths / 1000),
                static_cast<long long>(thousandths % 1000));
  return std::strtof(text, nullptr);
}

TEST(ModelTime, SnapshotsOfTheStandardRunAreTheirDecimals) {
  // Step 100·q: 0.2, 0.4, ..., 4. Seven of the twenty float products step·dt are
  // one unit in the last place above these (1.4000001, 3.0000002, ...).
  constexpr std::uint32_t expected[20] = {
      0x3E4CCCCD, 0x3ECCCCCD, 0x3F19999A, 0x3F4CCCCD, 0x3F800000, 0x3F99999A, 0x3FB33333,
      0x3FCCCCCD, 0x3FE66666, 0x40000000, 0x400CCCCD, 0x4019999A, 0x40266666, 0x40333333,
      0x40400000, 0x404CCCCD, 0x4059999A, 0x40666666, 0x40733333, 0x40800000};
  for (int q = 1; q <= 20; ++q)
    EXPECT_EQ(bits(model_time_at_step(100 * q, standard_dt)), expected[q - 1]) << q;
  EXPECT_EQ(model_time_at_step(700, standard_dt), 1.4f);
  EXPECT_EQ(bits(700.0f * defaults::dt), 0x3FB33334u);  // what the time axis must not hold
}

TEST(ModelTime, EveryStepOfARunIsItsDecimal) {
  // Every cadence draws from these: each step of the standard run and of a longer one.
  for (std::int64_t step = 0; step <= 20000; ++step)
    ASSERT_EQ(bits(model_time_at_step(step, standard_dt)), bits(decimal_time(step)))
        << "step " << step;
  // The diagnostics' cadence of 10 steps, where the float products stray already at 0.02.
  const std::pair<std::int64_t, std::uint32_t> pinned[] = {
      {1, 0x3B03126F},   {10, 0x3CA3D70A},   {20, 0x3D23D70A},         {30, 0x3D75C28F},
      {130, 0x3E851EB8}, {1990, 0x407EB852}, {1000000000, 0x49F42400}, {123456789, 0x48712065}};
  for (const auto& [step, pattern] : pinned) {
    EXPECT_EQ(bits(model_time_at_step(step, standard_dt)), pattern) << "step " << step;
    EXPECT_EQ(bits(model_time_at_step(step, standard_dt)), bits(decimal_time(step)))
        << "step " << step;
  }
  EXPECT_EQ(model_time_at_step(1, standard_dt), defaults::dt);
}

TEST(ModelTime, OtherTimeStepsAreTheirDecimalsToo) {
  // The decimal a run's --dt reads back as, and the times it gives: each the
  // float nearest to step times that decimal (strtof of the decimal as the oracle).
  struct Case {
    float dt;
    std::uint64_t numerator, denominator;
    std::int64_t step;
    const char* time;
  };
  const Case cases[] = {
      {0.002f, 2, 1000, 700, "1.4"},
      {0.001f, 1, 1000, 3, "0.003"},
      {0.0015f, 15, 10000, 7, "0.0105"},
      {0.1f, 1, 10, 3, "0.3"},
      {1e-9f, 1, 1000000000, 2147483647, "2.147483647"},
      {1.5e-7f, 15, 100000000, 3, "4.5e-7"},
      {0.0012345f, 12345, 10000000, 1000, "1.2345"},
      {1000.0f, 1000, 1, 2147483647, "2147483647000"},
      {2.5f, 25, 10, 3, "7.5"},
  };
  for (const Case& c : cases) {
    const DecimalDt d = decimal_of(c.dt);
    EXPECT_EQ(d.numerator * c.denominator, c.numerator * d.denominator) << c.dt;
    EXPECT_EQ(nearest_float(d.numerator, d.denominator), c.dt) << c.dt;
    EXPECT_EQ(bits(model_time_at_step(c.step, d)), bits(std::strtof(c.time, nullptr)))
        << c.dt << " step " << c.step;
  }
  EXPECT_EQ(decimal_of(0.002f).numerator * standard_dt.denominator,
            standard_dt.numerator * decimal_of(0.002f).denominator);
}

TEST(ModelTime, NearestFloatRoundsHalfwayCasesToEven) {
  // Integers above 2^24 lie between floats two apart.
  const std::uint64_t two24 = std::uint64_t{1} << 24;
  EXPECT_EQ(nearest_float(two24 + 1, 1), 16777216.0f);      // halfway: down to the even mantissa
  EXPECT_EQ(nearest_float(two24 + 3, 1), 16777220.0f);      // halfway: up to the even mantissa
  EXPECT_EQ(nearest_float(2 * two24 + 3, 2), 16777218.0f);  // 2^24 + 1.5: nearer above
  EXPECT_EQ(nearest_float(3, 4), 0.75f);
  EXPECT_EQ(nearest_float(1, 3), 1.0f / 3.0f);
  EXPECT_EQ(nearest_float(0, 1000), 0.0f);
  // Rounding up across a power of two.
  EXPECT_EQ(nearest_float((std::uint64_t{1} << 25) - 1, 2), 16777216.0f);
}

}  // namespace

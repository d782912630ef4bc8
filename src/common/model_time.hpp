// Model time: the files' form (the float nearest step·dt, dt as its decimal) and the run's clock.
#pragma once

#include <cstdint>

#include "common/def.hpp"

namespace strat {

// Exact arithmetic a little wider than 64 bits, for the quotients below.
__extension__ using wide_unsigned = unsigned __int128;

// A run's dt as the exact fraction numerator/denominator of its decimal. The run
// itself multiplies by the float dt (the progress line shows 700·dt as
// 1.4000001); the files' time axis holds the decimal a reader types (1.4), so
// that selecting a time by its value finds it.
struct DecimalDt {
  std::uint64_t numerator;
  std::uint64_t denominator;
};

// The standard run's dt = 0.002 as 2/1000.
constexpr DecimalDt standard_dt{2, 1000};

// The float nearest to num/den, ties to even; den > 0, and num/den a normal
// float. The 128-bit intermediates hold num and den up to 2^64.
constexpr float nearest_float(wide_unsigned num, wide_unsigned den) {
  if (num == 0) return 0.0f;
  // Scale by 2^shift (shift may be negative) until the quotient has 24 bits.
  int shift = 0;
  wide_unsigned top = num, bottom = den;
  while (top / bottom < (wide_unsigned{1} << 23)) {
    top <<= 1;
    ++shift;
  }
  while (top / bottom >= (wide_unsigned{1} << 24)) {
    bottom <<= 1;
    --shift;
  }
  wide_unsigned q = top / bottom;
  const wide_unsigned twice_rest = 2 * (top % bottom);
  if (twice_rest > bottom || (twice_rest == bottom && q % 2 == 1)) ++q;
  // q < 2^25 is exact in a float, and so is every halving or doubling of it.
  float value = static_cast<float>(static_cast<std::uint32_t>(q));
  for (; shift > 0; --shift) value *= 0.5f;
  for (; shift < 0; ++shift) value *= 2.0f;
  return value;
}

// Model time after step steps of dt.
constexpr float model_time_at_step(std::int64_t step, DecimalDt dt) {
  return nearest_float(static_cast<wide_unsigned>(step) * dt.numerator, dt.denominator);
}

// The decimal of a run's float dt: the shortest one that reads back as dt, which
// is the decimal the run was given (0.002, 0.0015, 1e-05) whenever that has no
// more digits than a float holds. dt within the run's range, 1e-9 to 1000, keeps
// both parts below 10^18.
DecimalDt decimal_of(float dt);

// A run's clock: the steps it has taken and the model time they make. The run
// owns one (run.cpp); a step reads it, and so do the progress line, the files'
// time axis and a resumed run, which sets it from its checkpoint's step. While
// a step is made the clock stands at that step's end: step() is its number
// (1 on a run's first), dt() its length, time() the model time it reaches.
//
// Every step of a run has the same dt today (dt_of answers for any step); a
// variable time step would keep each step's dt here, and the forms of the time
// below would sum them.
class Clock {
 public:
  // A run of steps of dt, after `after` steps (0, or the step of the checkpoint
  // a resumed run carries on from).
  explicit Clock(float dt, std::int64_t after = 0)
      : dt_(dt), decimal_dt_(decimal_of(dt)), step_(after) {}

  // The next step: the clock moves to its end.
  void advance() { ++step_; }

  std::int64_t step() const { return step_; }
  // The run's first step, which the transport takes by forward Euler.
  bool first_step() const { return step_ == 1; }
  float dt() const { return dt_; }
  float dt_of(std::int64_t /*step*/) const { return dt_; }
  DecimalDt decimal_dt() const { return decimal_dt_; }

  // The model time, in double: step·dt, with dt the run's float.
  double time() const { return static_cast<double>(step_) * static_cast<double>(dt_); }
  // The same as the progress line prints it: the float product step·dt (700 steps
  // of 0.002 show as 1.4000001). Kept bit for bit as the line always had it.
  float console_time() const { return static_cast<float>(step_) * dt_; }
  // The same as the files' time axis holds it: the float nearest step·dt with dt
  // taken as its decimal (model_time_at_step; 700 steps of 0.002 are 1.4).
  float axis_time() const { return model_time_at_step(step_, decimal_dt_); }

 private:
  float dt_;
  DecimalDt decimal_dt_;
  std::int64_t step_;
};

static_assert(nearest_float(standard_dt.numerator, standard_dt.denominator) == defaults::dt,
              "dt is the float nearest to its decimal");

}  // namespace strat

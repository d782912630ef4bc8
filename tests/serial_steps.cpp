// The run loop's step numbers: from the step after a resumption's to the last,
// and never past it; and the run's clock, which the step, the progress line and
// the files read their time from.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <vector>

#include "common/model_time.hpp"
#include "run.hpp"

using namespace strat;

namespace {

// The steps for_steps hands out, the step function stopping the run after
// stop_at (0: never). At most 10 are taken, so that a counter that runs on
// past the last step shows as steps too many rather than as a test that hangs.
std::vector<int> steps_made(int after, int last, int stop_at = 0) {
  std::vector<int> made;
  for_steps(after, last, [&](int step) {
    made.push_back(step);
    return step != stop_at && made.size() < 10;
  });
  return made;
}

TEST(RunLoop, StepsFromTheOneAfterTheStartToTheLast) {
  struct Case {
    const char* name;
    int after, last, stop_at;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"a new run", 0, 3, 0, {1, 2, 3}},
      {"a resumed run", 5, 7, 0, {6, 7}},
      {"resumed at its last step", 7, 7, 0, {}},
      {"stopped early (a density that is not finite)", 0, 5, 2, {1, 2}},
      {"stopped at its last step", 0, 3, 3, {1, 2, 3}},
      // The longest run the options take ends after its last step: the counter
      // must not step past INT_MAX and carry on.
      {"the longest run, near its end", INT_MAX - 2, INT_MAX, 0, {INT_MAX - 1, INT_MAX}},
      {"a run of one step", INT_MAX - 1, INT_MAX, 0, {INT_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(steps_made(c.after, c.last, c.stop_at), c.want) << c.name;
}

// The clock's forms of the time after a new run's or a resumed run's steps:
// the progress line's is the float product step·dt, bit for bit as the line
// always printed it, the files' the float nearest step·dt with dt as its
// decimal, and the two differ where the product rounds away from the decimal.
TEST(RunClock, GivesTheProgressLinesAndTheFilesTimesBitForBit) {
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  struct Case {
    float dt;
    std::int64_t after, steps;
    float console, axis;  // after the steps, the literal each form must be
  };
  const Case cases[] = {
      {0.002f, 0, 700, 1.4000001f, 1.4f},  // the standard run's progress line at step 700
      {0.002f, 0, 2000, 4.0f, 4.0f},
      {0.002f, 1000, 1, 2.002f, 2.002f},  // a resumed run's first step
      {0.0015f, 0, 3, 0.0045f, 0.0045f},
      {1e-05f, 0, 100000, 1.0000000f, 1.0f},
  };
  for (const Case& c : cases) {
    Clock clock(c.dt, c.after);
    EXPECT_EQ(clock.step(), c.after);
    for (std::int64_t k = 0; k < c.steps; ++k) clock.advance();
    const std::int64_t step = c.after + c.steps;
    EXPECT_EQ(clock.step(), step);
    EXPECT_EQ(clock.first_step(), step == 1);
    EXPECT_EQ(bits(clock.console_time()), bits(static_cast<float>(step) * c.dt)) << step;
    EXPECT_EQ(bits(clock.axis_time()), bits(model_time_at_step(step, decimal_of(c.dt)))) << step;
    EXPECT_EQ(bits(clock.console_time()), bits(c.console)) << c.dt << " x " << step;
    EXPECT_EQ(bits(clock.axis_time()), bits(c.axis)) << c.dt << " x " << step;
    EXPECT_EQ(clock.time(), static_cast<double>(step) * static_cast<double>(c.dt));
    EXPECT_EQ(clock.dt_of(step), c.dt);
  }
  // A new run's first step is the forward Euler one; a resumed run has none.
  Clock fresh(0.002f);
  fresh.advance();
  EXPECT_TRUE(fresh.first_step());
  Clock resumed(0.002f, 1);
  resumed.advance();
  EXPECT_FALSE(resumed.first_step());
}

}  // namespace

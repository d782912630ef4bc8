// The run loop's step numbers: from the step after a resumption's to the last,
// and never past it.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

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

}  // namespace

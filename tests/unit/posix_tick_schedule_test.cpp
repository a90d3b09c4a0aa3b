// The timer's schedule on a virtual clock: ticks on their multiples of the
// interval, late ticks at once with the missed ones merged into them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "posix_runtime/tick_schedule.h"

namespace intro::posix {
namespace {

constexpr std::int64_t kMs = 1000000;

// Runs count ticks as the event loop does: wait until one is due, run it (taking
// cost(k) of the clock), and report the times the ticks started.
std::vector<std::int64_t> RunTicks(std::int64_t start, std::int64_t interval, int count,
                                   const std::function<std::int64_t(int)>& cost) {
  TickSchedule schedule(start, interval);
  std::vector<std::int64_t> starts;
  std::int64_t now = start;
  for (int k = 1; k <= count; ++k) {
    now += schedule.WaitNs(now);
    EXPECT_TRUE(schedule.IsDue(now));
    starts.push_back(now);
    const std::int64_t tick = now;
    now += cost(k);
    schedule.Ticked(tick);
  }
  return starts;
}

TEST(PosixTickSchedule, FirstTickComesOneIntervalAfterTheStart) {
  TickSchedule schedule(1000, 21 * kMs);
  EXPECT_FALSE(schedule.IsDue(1000));
  EXPECT_FALSE(schedule.IsDue(1000 + 21 * kMs - 1));
  EXPECT_TRUE(schedule.IsDue(1000 + 21 * kMs));
  EXPECT_EQ(schedule.WaitNs(1000), 21 * kMs);
  EXPECT_EQ(schedule.WaitNs(1000 + 30 * kMs), 0);
}

TEST(PosixTickSchedule, TicksOnTimeDoNotDriftWhenEachTakesTime) {
  // Each tick takes 3 ms of a 4 ms interval: tick k still starts at k x 4 ms.
  const auto starts = RunTicks(0, 4 * kMs, 255, [](int) { return 3 * kMs; });
  for (int k = 1; k <= 255; ++k) EXPECT_EQ(starts[static_cast<std::size_t>(k - 1)], k * 4 * kMs) << k;
}

TEST(PosixTickSchedule, LateTickRunsAtOnceAndMergesTheMissedOnes) {
  // Tick 3 holds for 2.5 intervals: tick 4 runs the moment it ends, the tick that
  // would have come at 5 intervals is merged into it, and tick 5 is back on the grid.
  const std::int64_t i = 10 * kMs;
  const auto starts = RunTicks(0, i, 6, [i](int k) { return k == 3 ? i * 5 / 2 : 0; });
  const std::vector<std::int64_t> expected = {1 * i, 2 * i, 3 * i, 3 * i + i * 5 / 2, 6 * i, 7 * i};
  EXPECT_EQ(starts, expected);
}

TEST(PosixTickSchedule, NextDueIsTheFirstMultipleAfterTheTick) {
  struct Case {
    std::int64_t tick;
    std::int64_t due;
  };
  const std::int64_t i = 21 * kMs;
  const Case cases[] = {
      {i, 2 * i},              // on time
      {i + 1, 2 * i},          // a little late
      {2 * i - 1, 2 * i},      // nearly an interval late
      {2 * i, 3 * i},          // exactly on the next multiple
      {5 * i + i / 2, 6 * i},  // several intervals late
  };
  for (const Case& c : cases) {
    TickSchedule schedule(0, i);
    schedule.Ticked(c.tick);
    EXPECT_EQ(schedule.DueNs(), c.due) << c.tick;
  }
}

TEST(PosixTickSchedule, IntervalRunsWithinOneTo65535Milliseconds) {
  const std::pair<std::int32_t, std::int64_t> cases[] = {
      {0, 1 * kMs}, {1, 1 * kMs}, {21, 21 * kMs}, {65535, 65535 * kMs}, {-5, 1 * kMs}, {70000, 65535 * kMs},
  };
  for (const auto& [ms, ns] : cases) EXPECT_EQ(EffectiveIntervalNs(ms), ns) << ms;
}

}  // namespace
}  // namespace intro::posix

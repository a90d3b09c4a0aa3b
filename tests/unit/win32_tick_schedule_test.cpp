// When the Windows program's timer ticks are due: a fixed rate from the start,
// late ticks merged into one; and the unit conversions of its waitable timer.
#include <gtest/gtest.h>

#include <cstdint>

#include "backends/win32/tick_schedule.h"

namespace intro::win32 {
namespace {

struct DueCase {
  std::int64_t start;
  std::int64_t period;
  std::int64_t now;
  std::int64_t next;
};

TEST(Win32TickSchedule, NextTickIsTheFirstMultipleOfTheIntervalAfterNow) {
  const DueCase cases[] = {
      // On time: the next multiple, even when now is exactly on a tick.
      {0, 21, 0, 21},
      {0, 21, 21, 42},
      {0, 21, 22, 42},
      {1000, 21, 1041, 1042},
      // A tick that ran long (the hold) misses many: they merge into one, on the grid.
      {0, 21, 500, 504},
      {0, 4, 10'003, 10'004},
      // The grid stays anchored at the start, however late a tick ran.
      {7, 10, 1'000'006, 1'000'007},
      {7, 10, 1'000'007, 1'000'017},
      // A clock read before the start (it cannot go back, but the sum must hold).
      {100, 21, 99, 121},
      // Counts of a fast clock over a long display do not overflow.
      {0, 3'000'000'000LL, 9'000'000'000'000LL, 9'003'000'000'000LL},
  };
  for (const DueCase& c : cases) {
    EXPECT_EQ(NextDue(c.start, c.period, c.now), c.next) << c.start << " + k * " << c.period << " after " << c.now;
  }
}

TEST(Win32TickSchedule, ZeroIntervalRunsAsOneMillisecond) {
  EXPECT_EQ(RunningIntervalMs(0), 1);
  EXPECT_EQ(RunningIntervalMs(1), 1);
  EXPECT_EQ(RunningIntervalMs(21), 21);
  EXPECT_EQ(RunningIntervalMs(65535), 65535);
}

struct ConversionCase {
  std::int64_t value;
  std::int64_t countsPerSecond;
  std::int64_t expected;
};

TEST(Win32TickSchedule, MillisecondsBecomeClockCountsOfAtLeastOne) {
  const ConversionCase cases[] = {
      {21, 10'000'000, 210'000},                    // the usual 10 MHz performance counter
      {1, 1000, 1},                                 // a millisecond clock
      {1, 100, 1},                                  // a coarse clock still moves forward
      {65535, 3'000'000'000LL, 196'605'000'000LL},  // the longest interval on a 3 GHz counter
      {1500, 3'579'545, 5'369'317},                 // an ACPI-timer frequency: whole seconds and the rest
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(MillisecondsToCounts(c.value, c.countsPerSecond), c.expected) << c.value << " ms";
  }
}

TEST(Win32TickSchedule, CountsBecomeHundredNanosecondsRoundedUp) {
  const ConversionCase cases[] = {
      {210'000, 10'000'000, 210'000},  // same unit
      {1, 3'579'545, 3},               // 2.79 units: rounded up, so a wait never ends early
      {3'579'545, 3'579'545, 10'000'000},
      {196'605'000'000LL, 3'000'000'000LL, 655'350'000},  // 65.535 s on a 3 GHz counter
      {0, 10'000'000, 0},
      {-5, 10'000'000, 0},  // already due: no wait
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(CountsToHundredNanoseconds(c.value, c.countsPerSecond), c.expected) << c.value << " counts";
  }
}

}  // namespace
}  // namespace intro::win32

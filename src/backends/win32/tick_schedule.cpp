// Due times of tmrFade's ticks, and the unit conversions the event loop needs.
#include "backends/win32/tick_schedule.h"

namespace intro::win32 {

namespace {
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kHundredNanosecondsPerSecond = 10'000'000;
constexpr std::int32_t kShortestRunningIntervalMs = 1;
}  // namespace

std::int64_t RunningIntervalMs(std::int32_t intervalMs) {
  return intervalMs < kShortestRunningIntervalMs ? kShortestRunningIntervalMs : intervalMs;
}

std::int64_t MillisecondsToCounts(std::int64_t milliseconds, std::int64_t countsPerSecond) {
  // Whole seconds and the rest apart, so a fast clock cannot overflow the product.
  const std::int64_t counts = milliseconds / kMillisecondsPerSecond * countsPerSecond +
                              milliseconds % kMillisecondsPerSecond * countsPerSecond / kMillisecondsPerSecond;
  return counts > 0 ? counts : 1;
}

std::int64_t CountsToHundredNanoseconds(std::int64_t counts, std::int64_t countsPerSecond) {
  if (counts <= 0) return 0;
  const std::int64_t whole = counts / countsPerSecond * kHundredNanosecondsPerSecond;
  const std::int64_t rest = counts % countsPerSecond * kHundredNanosecondsPerSecond;
  return whole + (rest + countsPerSecond - 1) / countsPerSecond;
}

}  // namespace intro::win32

// The timer's schedule: due times as multiples of the interval from the start.
#include "posix_runtime/tick_schedule.h"

#include <time.h>

#include <algorithm>

#include "platform/tick_due.h"

namespace intro::posix {

namespace {
constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int32_t kShortestInterval = 1;
constexpr std::int64_t kNsPerSecond = 1000000000;
}  // namespace

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

std::int64_t EffectiveIntervalNs(std::int32_t milliseconds) {
  return std::int64_t{std::clamp(milliseconds, kShortestInterval, kLongestInterval)} * kNsPerMs;
}

TickSchedule::TickSchedule(std::int64_t startNs, std::int64_t intervalNs)
    : start_(startNs), interval_(std::max<std::int64_t>(intervalNs, 1)), due_(startNs + interval_) {}

std::int64_t TickSchedule::WaitNs(std::int64_t nowNs) const { return std::max<std::int64_t>(due_ - nowNs, 0); }

void TickSchedule::Ticked(std::int64_t tickNs) { due_ = std::max(due_, NextDue(start_, interval_, tickNs)); }

}  // namespace intro::posix

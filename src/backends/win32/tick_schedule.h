// When tmrFade's ticks are due, on a monotonic clock counted in the clock's own
// units: tick k at start + k x period. A tick that comes late runs once, and the
// ticks it missed merge into it, as timer messages do on Windows. Plain arithmetic,
// no Windows header, so the unit tests check it on every platform.
#pragma once

#include <cstdint>

#include "platform/tick_due.h"

namespace intro::win32 {

// The timer's interval as it runs: 0 ms runs as 1 ms, so the loop never spins.
std::int64_t RunningIntervalMs(std::int32_t intervalMs);

// An interval in milliseconds in clock counts, for a clock of countsPerSecond; at
// least one count, so ticks always move forward.
std::int64_t MillisecondsToCounts(std::int64_t milliseconds, std::int64_t countsPerSecond);

// A span of clock counts in the 100-nanosecond units of a waitable timer, rounded
// up so a wait never ends before its time; 0 for a span that is not positive.
std::int64_t CountsToHundredNanoseconds(std::int64_t counts, std::int64_t countsPerSecond);

// NextDue (platform/tick_due.h) gives the due times themselves.

}  // namespace intro::win32

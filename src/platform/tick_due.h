// When a fixed-rate timer's next tick is due: tick k at start + k x period, on any
// monotonic clock. A tick that comes late runs once, and the ticks it missed merge
// into it, as timer messages do on Windows; ticks on time never drift.
#pragma once

#include <cstdint>

namespace intro {

// The first due time start + k x period (k >= 1) that lies after now. period > 0.
inline std::int64_t NextDue(std::int64_t start, std::int64_t period, std::int64_t now) {
  if (now < start) return start + period;
  return start + ((now - start) / period + 1) * period;
}

}  // namespace intro

// When tmrFade's ticks are due, on a monotonic clock in nanoseconds: tick k at
// start + k x interval. A tick that runs late runs at once, and the ticks it
// missed merge into it, as timer messages do on Windows; on-time ticks never drift.
#pragma once

#include <cstdint>

#include "rules/form_design.h"

namespace intro::posix {

// Now on the monotonic clock, in nanoseconds.
std::int64_t MonotonicNs();

// The interval the timer runs at: 0 runs as 1 ms, so the event loop never spins.
std::int64_t EffectiveIntervalNs(std::int32_t milliseconds);

class TickSchedule {
 public:
  TickSchedule(std::int64_t startNs, std::int64_t intervalNs);

  bool IsDue(std::int64_t nowNs) const { return nowNs >= due_; }
  // How long to wait from nowNs for the next tick; 0 when it is due.
  std::int64_t WaitNs(std::int64_t nowNs) const;
  // A tick ran, started at tickNs: the next is due at the first multiple of the
  // interval after it.
  void Ticked(std::int64_t tickNs);
  std::int64_t DueNs() const { return due_; }

 private:
  std::int64_t start_;
  std::int64_t interval_;
  std::int64_t due_;
};

}  // namespace intro::posix

// Waiting for tmrFade's next tick without busy waiting: a high-resolution
// waitable timer and the thread's message queue, waited on together, on the
// monotonic clock of QueryPerformanceCounter.
#pragma once

#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <cstdint>

namespace intro::win32 {

class TickWaiter {
 public:
  // Throws RuntimeError(PlatformFailure) when Windows gives no waitable timer.
  TickWaiter();
  ~TickWaiter();
  TickWaiter(const TickWaiter&) = delete;
  TickWaiter& operator=(const TickWaiter&) = delete;

  // The monotonic clock, in counts of CountsPerSecond().
  std::int64_t Now() const;
  std::int64_t CountsPerSecond() const { return countsPerSecond_; }

  // Returns when the clock has reached due, or earlier when a message is waiting.
  void WaitUntil(std::int64_t due);

 private:
  HANDLE timer_ = nullptr;
  // winmm, loaded only where the system timer's resolution must be raised: systems
  // with high-resolution timers never pay for loading it at start-up.
  HMODULE winmm_ = nullptr;
  bool raisedTimerResolution_ = false;
  std::int64_t countsPerSecond_ = 1;
};

}  // namespace intro::win32

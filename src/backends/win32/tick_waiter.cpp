// The waitable timer behind tmrFade. Windows 10 1803 and later have high-resolution
// waitable timers; elsewhere an ordinary one is used and the system timer's
// resolution is raised to 1 ms while the splash runs (winmm's timeBeginPeriod, loaded
// only then). SetTimer is not used: it rounds every interval up to the 10-16 ms of
// the system tick.
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <mmsystem.h>

#include "backends/win32/tick_schedule.h"
#include "backends/win32/tick_waiter.h"
#include "platform/errors.h"

namespace intro::win32 {

namespace {
// CreateWaitableTimerExW's flag for a timer that keeps its own fine resolution.
constexpr DWORD kHighResolutionTimer = 0x00000002;
constexpr UINT kFinestSystemTimerMs = 1;
constexpr DWORD kOneObject = 1;
constexpr DWORD kMillisecondsPerSecond = 1000;

using CreateWaitableTimerExFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
using TimePeriodFunction = MMRESULT(WINAPI*)(UINT);

// timeBeginPeriod or timeEndPeriod of winmm at period; false when it is not there.
bool CallTimePeriod(HMODULE winmm, const char* name, UINT period) {
  const FARPROC found = winmm != nullptr ? ::GetProcAddress(winmm, name) : nullptr;
  if (found == nullptr) return false;
  return reinterpret_cast<TimePeriodFunction>(reinterpret_cast<void (*)()>(found))(period) == TIMERR_NOERROR;
}

// Looked up rather than imported, so the program still starts where kernel32 lacks it.
HANDLE CreateHighResolutionTimer() {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  const FARPROC found = ::GetProcAddress(kernel, "CreateWaitableTimerExW");
  if (found == nullptr) return nullptr;
  const auto create = reinterpret_cast<CreateWaitableTimerExFunction>(reinterpret_cast<void (*)()>(found));
  return create(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
}
}  // namespace

TickWaiter::TickWaiter() {
  LARGE_INTEGER frequency;
  if (::QueryPerformanceFrequency(&frequency) != 0 && frequency.QuadPart > 0) countsPerSecond_ = frequency.QuadPart;
  timer_ = CreateHighResolutionTimer();
  if (timer_ == nullptr) {
    timer_ = ::CreateWaitableTimerA(nullptr, FALSE, nullptr);
    if (timer_ != nullptr) winmm_ = ::LoadLibraryA("winmm.dll");
    raisedTimerResolution_ = CallTimePeriod(winmm_, "timeBeginPeriod", kFinestSystemTimerMs);
  }
  if (timer_ == nullptr) {
    throw RuntimeError(ErrorKind::PlatformFailure, "tmrFade", "no waitable timer",
                       "Windows error " + std::to_string(::GetLastError()));
  }
}

TickWaiter::~TickWaiter() {
  if (raisedTimerResolution_) CallTimePeriod(winmm_, "timeEndPeriod", kFinestSystemTimerMs);
  if (winmm_ != nullptr) ::FreeLibrary(winmm_);
  ::CloseHandle(timer_);
}

std::int64_t TickWaiter::Now() const {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void TickWaiter::WaitUntil(std::int64_t due) {
  const std::int64_t left = due - Now();
  if (left <= 0) return;
  // A negative due time is relative, in 100-nanosecond units.
  LARGE_INTEGER dueTime;
  dueTime.QuadPart = -CountsToHundredNanoseconds(left, countsPerSecond_);
  if (::SetWaitableTimer(timer_, &dueTime, 0, nullptr, nullptr, FALSE) != 0) {
    // MWMO_INPUTAVAILABLE: messages already in the queue wake us too, not only new ones.
    ::MsgWaitForMultipleObjectsEx(kOneObject, &timer_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return;
  }
  // The timer refused: wait on the queue alone, in whole milliseconds rounded up.
  const auto milliseconds =
      static_cast<DWORD>((left * kMillisecondsPerSecond + countsPerSecond_ - 1) / countsPerSecond_);
  ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace intro::win32

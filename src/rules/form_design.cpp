// The timer's limits, as both runtimes enforce them.
#include "rules/form_design.h"

#include "platform/errors.h"

namespace intro {

void CheckTimerInterval(std::int32_t milliseconds) {
  if (milliseconds < 0 || milliseconds > kLongestInterval) {
    throw RuntimeError(ErrorKind::IntervalRefused, "timer interval", std::to_string(milliseconds),
                       "the timer takes 0 to " + std::to_string(kLongestInterval) + " ms");
  }
}

}  // namespace intro

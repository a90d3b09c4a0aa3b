// Waiting for what the tests watch: small sleeps under a generous bound.
#include "polling.h"

#include <thread>

namespace e2e {

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds step,
               std::chrono::steady_clock::duration bound) {
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= giveUp) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace e2e

// Waiting for what the tests watch: small sleeps under a generous bound. The bound only
// guards against a hang; no test ever asserts how long anything took.
#pragma once

#include <chrono>
#include <functional>

namespace e2e {

// How long one wait may last before the case is given up as hung.
inline constexpr std::chrono::seconds kHangBound{30};
// The pause between two looks at the X server or the process.
inline constexpr std::chrono::milliseconds kPollStep{5};

// Asks done() in small sleeps until it answers true or the bound has passed; returns its last answer.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds step = kPollStep,
               std::chrono::steady_clock::duration bound = kHangBound);

}  // namespace e2e

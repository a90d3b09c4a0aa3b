// A whole run of the program on a given platform: Load, the event loop, and the
// report of a fault that nothing handled.
#pragma once

#include <string>

#include "platform/errors.h"
#include "platform/platform.h"

namespace intro {

// Runs the program; returns the exit status: 0 when the display ran to its end,
// 1 when start-up ended at a prompt or a fault was reported.
int RunProgram(FormsRuntime& runtime, WindowsApi& api);

// The prompt that reports an unhandled fault: what failed, the value, and what to
// change. settingsFile may be empty when it was not yet located.
std::string ReportOf(const RuntimeError& error, const std::string& settingsFile);

}  // namespace intro

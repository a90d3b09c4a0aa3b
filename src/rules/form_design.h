// frmSplash as it was designed, which every runtime hosts alike: its size before
// the picture sets one, its timer's interval before Load sets one and the intervals
// the timer takes, and the ProgID of the file-system object the program creates.
#pragma once

#include <cstdint>
#include <string>

namespace intro {

constexpr float kDesignWidthTwips = 5415.0F;
constexpr float kDesignHeightTwips = 3000.0F;
constexpr std::int32_t kDesignInterval = 1;
constexpr std::int32_t kLongestInterval = 65535;
inline const std::string kFileSystemProgId = "Scripting.FileSystemObject";

// Throws RuntimeError(IntervalRefused) for an interval the timer does not take
// (below 0 or above kLongestInterval).
void CheckTimerInterval(std::int32_t milliseconds);

}  // namespace intro

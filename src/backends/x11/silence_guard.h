// A display that accepts requests and then stops answering must not hold the program
// for good. Every wait the X library makes on the connection (for a reply, an event it
// must have, or room to send a request) is bounded: when the display has sent nothing
// for kSilenceNs, the program ends with status 1 and a report on standard error (the
// display cannot show one) that says the display stopped answering. The program's own
// waits (the hold, the time between ticks) are not waits on the display and are never
// cut short.
#pragma once

#include <cstdint>
#include <string>

namespace intro::x11 {

// As long as the program waits for the display to answer when it connects.
inline constexpr std::int64_t kSilenceNs = std::int64_t{5} * 1000 * 1000 * 1000;

// From now on the X library's waits on descriptor fd, the display's connection, are
// bounded. The report names the display and goes out under title, as a message box
// would. Called once the connection is open, from the thread that uses it.
void BoundWaitsOn(int fd, const std::string& title, const std::string& displayName);

}  // namespace intro::x11

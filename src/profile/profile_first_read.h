// Which settings files this run has read already: what is done once per file and run
// at its first read (removing what killed writes left beside it) asks here.
#pragma once

#include <string>

namespace intro::profile {

// True the first time this run asks about file (by the name it was given), false after.
bool FirstReadOf(const char* file);

}  // namespace intro::profile

// The names of the settings files this run has read. The program has one thread and
// reads one or two files, so a plain set does.
#include "platform/profile/profile_first_read.h"

#include <set>

namespace intro::profile {

bool FirstReadOf(const char* file) {
  static std::set<std::string> read;
  return read.insert(file).second;
}

}  // namespace intro::profile

// The names of the settings files this run has read. The Linux program reads its
// settings file on two threads at start (the early picture's and the main one), so
// the set is guarded: of two first reads at once, exactly one is the first.
#include "profile/profile_first_read.h"

#include <mutex>
#include <set>

namespace intro::profile {

bool FirstReadOf(const char* file) {
  static std::mutex guard;
  static std::set<std::string> read;
  const std::lock_guard<std::mutex> hold(guard);
  return read.insert(file).second;
}

}  // namespace intro::profile

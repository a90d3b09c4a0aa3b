// What is done once per settings file and run happens once even when two threads make
// their first read of the file at the same moment, as the early picture's thread and the
// program's own do at start.
#include "profile/profile_first_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace intro::profile {
namespace {

TEST(ProfileFirstRead, OfTwoReadsAtOnceExactlyOneIsTheFirst) {
  // Many names, each asked about by every thread at about the same moment: each insert
  // into the set meets the other threads' inserts of the same and of other names.
  constexpr int kFiles = 2000;
  constexpr int kThreads = 2;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back("/concurrent/first-read-" + std::to_string(i) + ".ini");
  std::vector<std::vector<int>> first(kThreads, std::vector<int>(kFiles, 0));
  std::atomic<int> ready{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      // Both start together, so their first reads overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int i = 0; i < kFiles; ++i) first[t][i] = FirstReadOf(names[i].c_str()) ? 1 : 0;
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int i = 0; i < kFiles; ++i) {
    int firsts = 0;
    for (int t = 0; t < kThreads; ++t) firsts += first[t][i];
    EXPECT_EQ(firsts, 1) << names[i];
  }
  // And after them, the file has been read.
  EXPECT_FALSE(FirstReadOf(names.front().c_str()));
}

}  // namespace
}  // namespace intro::profile

// How the Windows program replaces a settings file: the spliced copy is written to a
// hidden temporary file in the same folder, flushed (FlushFileBuffers), and put in
// place of the original with ReplaceFileW, which keeps the original's security
// descriptor, attributes and streams; MoveFileExW (replace existing, write through)
// where ReplaceFileW cannot be used. Only if the original is still the file that was
// read, and under a named mutex, so two copies of the program write one after the
// other. A temporary file a kill left behind is removed by the next run that reads or
// writes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/profile/profile_writer.h"

namespace intro::win32 {

// The named mutex of a settings file (named after its full path, in any letter case),
// which a write holds from its open to its end and a read's removal of leftovers takes
// without waiting.
class SettingsWriteLock {
 public:
  explicit SettingsWriteLock(const std::string& path);
  SettingsWriteLock(const SettingsWriteLock&) = delete;
  SettingsWriteLock& operator=(const SettingsWriteLock&) = delete;
  ~SettingsWriteLock();

  bool Exists() const { return mutex_ != nullptr; }
  // Takes the mutex, waiting up to waitMs; false when another thread or program keeps
  // it (or there is none).
  bool Take(std::uint32_t waitMs);

 private:
  void* mutex_;  // a HANDLE, kept out of this header
  bool held_ = false;
};

// Removes what killed writes of the settings file at path left beside it (named
// temporary copies), unless a write of it is in progress: every run does this at its
// first read of the file, since once holdtime is in the file no run writes again.
void RemoveLeftoversOf(const std::string& path);

class Win32SettingsStore : public profile::SettingsStore {
 public:
  std::unique_ptr<profile::ReplaceableFile> Open(const std::string& path, Opened& opened) override;
  profile::Outcome Create(const std::string& path, const std::string& bytes) override;

 private:
  // Takes the file's mutex (once per write); false when another program keeps it.
  bool Lock(const std::string& path);

  std::unique_ptr<SettingsWriteLock> lock_;
};

}  // namespace intro::win32

// How the Linux program replaces a settings file: the spliced copy is written to an
// unnamed file in the same folder (O_TMPFILE), made the original's equal in owner,
// group, mode, extended attributes (ACLs among them) and inode flags, synced, and
// only then given a name and renamed over the original, if the original is still the
// file that was read. A crash, a kill or a full disk never leaves the file half
// written, and no temporary file outlives the write (a named one left by a kill at
// the last instant is recognised and removed by the next run that reads or writes
// the file). Everything goes through the folder the file was found in, held open.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "profile/profile_writer.h"

namespace intro::posix {

class SettingsDescriptor;
class SettingsPlace;
class PosixFile;

// Removes what killed writes of the settings file at place left beside it (named
// temporary copies), unless a write of it is in progress: every run does this at its
// first read of the file, since once holdtime is in the file no run writes again.
void RemoveLeftoversAt(const SettingsPlace& place);

// One write's way to the file. A write whose own copy replaced a file that was
// edited right after the last comparison keeps that file here for the next round.
class PosixSettingsStore : public profile::SettingsStore {
 public:
  PosixSettingsStore();
  PosixSettingsStore(const PosixSettingsStore&) = delete;
  PosixSettingsStore& operator=(const PosixSettingsStore&) = delete;
  ~PosixSettingsStore() override;

  std::unique_ptr<profile::ReplaceableFile> Open(const std::string& path, Opened& opened) override;
  profile::Outcome Create(const std::string& path, const std::string& bytes) override;

 private:
  friend class PosixFile;
  // The next round reads `file` (replaced, but edited after the comparison) and
  // replaces the copy put in its place (as it was once placed: `placed`).
  void StartOver(std::unique_ptr<SettingsDescriptor> file, const struct stat& placed);
  std::unique_ptr<profile::ReplaceableFile> OpenAgain(const std::string& path, Opened& opened);

  std::shared_ptr<SettingsPlace> place_;  // where the last open found the file
  std::unique_ptr<SettingsDescriptor> replaced_;
  struct stat placed_ {};
};

}  // namespace intro::posix

// How the Linux program replaces a settings file: the spliced copy is written to an
// unnamed file in the same folder (O_TMPFILE), made the original's equal in owner,
// group, mode and extended attributes (ACLs among them), synced, and only then given
// a name and renamed over the original, if the original is still the file that was
// read. A crash, a kill or a full disk never leaves the file half written, and no
// temporary file outlives the write (a named one left by a kill at the last instant
// is recognised and removed by the next run that reads or writes the file).
#pragma once

#include <memory>
#include <string>

#include "platform/profile/profile_writer.h"

namespace intro::posix {

// The file a write must replace: the target of a symbolic link (so the link stays
// a link), else path itself.
std::string ReplacementTarget(const std::string& path);

// Removes what killed writes of the settings file at path left beside it (named
// temporary copies), unless a write of it is in progress: every run does this at its
// first read of the file, since once holdtime is in the file no run writes again.
void RemoveLeftoversOf(const std::string& path);

class PosixSettingsStore : public profile::SettingsStore {
 public:
  std::unique_ptr<profile::ReplaceableFile> Open(const std::string& path, Opened& opened) override;
  profile::Outcome Create(const std::string& path, const std::string& bytes) override;
};

}  // namespace intro::posix

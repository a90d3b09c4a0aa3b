// WritePrivateProfileStringA over a platform's way of replacing a file: open the
// current file (locked against another copy of the program), take a private copy of
// its bytes (the snapshot), plan the splice from the snapshot, and have the platform
// write the snapshot with the splice applied and put it in place only if the file
// still holds exactly the snapshot's bytes. So the change is computed from the very
// bytes that are copied. A file changed meanwhile is read again (a bounded number of
// times), so no edit is lost and nothing is spliced into text that moved. (A file's
// change time alone cannot tell: it moves in steps of the system's clock tick, and
// two rewrites within one tick can leave size and times as they were.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "profile/profile_source.h"
#include "profile/profile_text.h"

namespace intro::profile {

enum class Outcome {
  Written,  // the new file is in place
  Changed,  // the file changed (or appeared) since it was read: nothing written, read again
  Failed,   // nothing written, and trying again would not help
};

// An open settings file that can be replaced by a spliced copy of itself.
class ReplaceableFile : public ByteSource {
 public:
  // Copies the file's bytes as they are now into a private file nothing else writes,
  // and reads that; null when the file cannot be replaced at all (read-only, a second
  // hard link, a folder that takes no new file, ...) or the copy fails.
  virtual ByteSource* Snapshot() = 0;
  // Writes the snapshot with splice applied beside the file and puts that in place
  // of the file, keeping everything the platform keeps of a file, if the file still
  // holds the snapshot's bytes and is the same file (Changed if not).
  virtual Outcome Replace(const Splice& splice) = 0;
};

class SettingsStore {
 public:
  enum class Opened { File, Missing, Refused };
  virtual ~SettingsStore() = default;
  // Opens path for a write; null with opened Missing (no such file) or Refused.
  virtual std::unique_ptr<ReplaceableFile> Open(const std::string& path, Opened& opened) = 0;
  // Makes path a new file holding bytes, only if there is still none (else Changed).
  virtual Outcome Create(const std::string& path, const std::string& bytes) = 0;
};

// How often a write reads the file again when it keeps changing under it.
constexpr int kWriteAttempts = 8;

// As WritePrivateProfileStringA; non-zero on success, and on failure the file is as
// it was.
std::int32_t WriteString(SettingsStore& store, const char* section, const char* key, const char* value,
                         const char* file);

}  // namespace intro::profile

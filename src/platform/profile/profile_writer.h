// WritePrivateProfileStringA over a platform's way of replacing a file: open the
// current file (locked against another copy of the program), plan the splice from
// its bytes, and have the platform write the spliced copy and put it in place only
// if the file is still the one that was read. A file changed meanwhile is read again
// (a bounded number of times), so no edit is lost and nothing is spliced into text
// that moved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/profile/profile_source.h"
#include "platform/profile/profile_text.h"

namespace intro::profile {

enum class Outcome {
  Written,  // the new file is in place
  Changed,  // the file changed (or appeared) since it was read: nothing written, read again
  Failed,   // nothing written, and trying again would not help
};

// An open settings file that can be replaced by a spliced copy of itself.
class ReplaceableFile : public ByteSource {
 public:
  // Writes the file's bytes with splice applied beside it and puts the copy in place
  // of the file, keeping everything the platform keeps of a file; the file is
  // checked to be unchanged since it was opened right before.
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

// The write loop: open, plan, replace; read again when the file changed meanwhile.
#include "profile/profile_writer.h"

namespace intro::profile {

// A null value deletes the key and a null key deletes the section, as on Windows;
// deleting what is not there succeeds without touching the file. A null section
// or file name fails.
std::int32_t WriteString(SettingsStore& store, const char* section, const char* key, const char* value,
                         const char* file) {
  if (section == nullptr || file == nullptr) return 0;
  const std::string_view sectionName = TrimmedName(section);
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    SettingsStore::Opened opened = SettingsStore::Opened::Refused;
    const std::unique_ptr<ReplaceableFile> current = store.Open(file, opened);
    Outcome outcome = Outcome::Failed;
    if (current == nullptr) {
      if (opened != SettingsStore::Opened::Missing) return 0;
      if (key == nullptr || value == nullptr) return 1;
      outcome = store.Create(file, NewFile(sectionName, key, value));
    } else {
      // Planned on the file first: a file that already says what was asked is left
      // alone without a copy being made.
      Splice splice;
      Plan plan = PlanWrite(*current, sectionName, key, value, splice);
      if (plan == Plan::Failed) return 0;
      if (plan == Plan::Unchanged) return 1;
      ByteSource* snapshot = current->Snapshot();
      if (snapshot == nullptr) return 0;
      plan = PlanWrite(*snapshot, sectionName, key, value, splice);
      if (plan == Plan::Failed) return 0;
      if (plan == Plan::Unchanged) return 1;  // another write made the change meanwhile
      outcome = current->Replace(splice);
    }
    if (outcome == Outcome::Written) return 1;
    if (outcome == Outcome::Failed) return 0;
  }
  return 0;
}

}  // namespace intro::profile

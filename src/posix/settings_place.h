// Where a settings file is: its folder, held open, and its name in that folder,
// found once through the kernel from the open file itself. A write goes through the
// folder's descriptor and checks that the name (not following a link) is still the
// file it read, so a symbolic link or a folder swapped in on the path afterwards
// never redirects it to another file.
//
// The place a run's first read of a settings file found is kept for the run, with
// that file held open: the write of holdtime that follows goes to the file that was
// read, or is not made.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

namespace intro::posix {

// An open folder and a name in it.
class SettingsPlace {
 public:
  SettingsPlace(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  SettingsPlace(const SettingsPlace&) = delete;
  SettingsPlace& operator=(const SettingsPlace&) = delete;
  ~SettingsPlace();

  // The place of the open regular file fd, which was opened as path: the folder and
  // name the kernel knows it by. Null when the name there is no longer fd's file (it
  // was moved or swapped since the open) or the folder cannot be opened.
  static std::shared_ptr<SettingsPlace> OfOpenFile(int fd, const std::string& path);
  // The place a file at path would have: the folder path names, opened now. Null
  // when there is no such folder.
  static std::shared_ptr<SettingsPlace> OfPath(const std::string& path);

  int Folder() const { return folder_; }  // usable as the folder of the *at calls
  const std::string& Name() const { return name_; }
  // The folder entry as it is now, not following a link; false when there is none.
  bool Entry(struct stat& info) const;
  // Whether the entry is the file `file` (device and inode), not following a link.
  bool Holds(const struct stat& file) const;

 private:
  int folder_;
  std::string name_;
};

// The file a run's first read of a settings file opened, and where it was.
struct ReadSettings {
  std::shared_ptr<SettingsPlace> place;  // null: the file was not at a name the reader could find
  dev_t device = 0;
  ino_t inode = 0;
};

// Records what a read of path (as the program names it) opened as fd, the first time
// only; later reads change nothing. Returns the place when this call recorded it.
std::shared_ptr<SettingsPlace> RememberRead(const std::string& path, int fd);

// What the first read of path recorded; nothing when no read of it opened a file.
std::optional<ReadSettings> ReadOf(const std::string& path);

// After this run itself put a new file at the place of path: that file (fd) is the
// one later writes must find there.
void RememberWritten(const std::string& path, int fd);

// Lets go of every file and folder the reads recorded, as the end of a run does: for a
// process that plays many runs one after another (the settings writer's fuzzer).
void ForgetReads();

}  // namespace intro::posix

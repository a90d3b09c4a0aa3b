// Finding a settings file's folder and name from the open file (the kernel's own
// name for it, /proc/self/fd), and the places the run's first reads found.
#include "posix/settings_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>
#include <vector>

#include "posix/files.h"

namespace intro::posix {
namespace {

// The path the kernel gives the open file fd; empty where /proc is not there.
std::string KernelPath(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = ::readlink(self.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/') return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

int OpenFolder(const std::string& folder) { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// What a first read recorded; the file stays open for the run, so its device and
// inode cannot pass to another file meanwhile.
struct Record {
  ReadSettings read;
  int held = -1;
};

// Reads come from the main thread and the early picture thread.
std::mutex& RecordsLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, Record>& Records() {
  static std::map<std::string, Record> records;
  return records;
}

}  // namespace

SettingsPlace::~SettingsPlace() {
  if (folder_ >= 0) ::close(folder_);
}

std::shared_ptr<SettingsPlace> SettingsPlace::OfOpenFile(int fd, const std::string& path) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return nullptr;
  // Without /proc the path itself is tried; a link there does not hold the file, and
  // the file is then not written.
  std::string where = KernelPath(fd);
  if (where.empty()) where = path;
  const int folder = OpenFolder(FolderOf(where));
  if (folder < 0) return nullptr;
  auto place = std::make_shared<SettingsPlace>(folder, NameOf(where));
  return place->Holds(file) ? place : nullptr;
}

std::shared_ptr<SettingsPlace> SettingsPlace::OfPath(const std::string& path) {
  const int folder = OpenFolder(FolderOf(path));
  if (folder < 0) return nullptr;
  return std::make_shared<SettingsPlace>(folder, NameOf(path));
}

bool SettingsPlace::Entry(struct stat& info) const {
  return !name_.empty() && ::fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SettingsPlace::Holds(const struct stat& file) const {
  struct stat entry {};
  return Entry(entry) && entry.st_dev == file.st_dev && entry.st_ino == file.st_ino;
}

std::shared_ptr<SettingsPlace> RememberRead(const std::string& path, int fd) {
  const std::lock_guard<std::mutex> locked(RecordsLock());
  if (Records().count(path) != 0) return nullptr;
  struct stat file {};
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held < 0 || ::fstat(held, &file) != 0) {
    if (held >= 0) ::close(held);
    return nullptr;  // looked at again by the next read
  }
  Record record;
  record.held = held;
  record.read = {SettingsPlace::OfOpenFile(held, path), file.st_dev, file.st_ino};
  std::shared_ptr<SettingsPlace> place = record.read.place;
  Records().emplace(path, std::move(record));
  return place;
}

std::optional<ReadSettings> ReadOf(const std::string& path) {
  const std::lock_guard<std::mutex> locked(RecordsLock());
  const auto found = Records().find(path);
  if (found == Records().end()) return std::nullopt;
  return found->second.read;
}

void RememberWritten(const std::string& path, int fd) {
  const std::lock_guard<std::mutex> locked(RecordsLock());
  const auto found = Records().find(path);
  if (found == Records().end()) return;
  // Held for reading only: the writer's own descriptor writes, and a file open for
  // writing anywhere gets no lease (profile_replace.cpp).
  struct stat file {};
  struct stat written {};
  const int held = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (held < 0 || ::fstat(held, &file) != 0 || ::fstat(fd, &written) != 0 || file.st_dev != written.st_dev ||
      file.st_ino != written.st_ino) {
    // The new file cannot be held: later writes find another file than the one
    // recorded, and are not made.
    if (held >= 0) ::close(held);
    return;
  }
  ::close(found->second.held);
  found->second.held = held;
  found->second.read.device = file.st_dev;
  found->second.read.inode = file.st_ino;
}

void ForgetReads() {
  const std::lock_guard<std::mutex> locked(RecordsLock());
  for (const auto& [path, record] : Records()) {
    if (record.held >= 0) ::close(record.held);
  }
  Records().clear();
}

}  // namespace intro::posix

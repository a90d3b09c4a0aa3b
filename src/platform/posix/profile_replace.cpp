// Atomic replacement of a settings file: mkstemp in the file's own folder (so the
// rename stays on one file system), the original's permission bits and owner, a
// streamed copy with the splice applied, fsync, rename, fsync of the folder.
#include "platform/posix/profile_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/posix/profile_lines.h"

namespace intro::posix::profile {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;  // what open(O_CREAT) would ask for, less the umask
// The temporary file is ".<name>.XXXXXX" beside the file; a long name is cut so
// the temporary name stays within the folder's name limit.
constexpr std::size_t kTempNameKeep = 64;
constexpr const char* kTempSuffix = ".XXXXXX";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writable in Windows' sense of a file without the read-only attribute: at least one
// write bit set and writable by this process. root passes access() for anything,
// so the bits are looked at as well: a file or folder with no write bit stays
// read-only even for root.
bool Writable(const std::string& path, mode_t mode) {
  return (mode & kWriteBits) != 0 && ::access(path.c_str(), W_OK) == 0;
}

mode_t CurrentUmask() {
  // The program has one thread, so reading the mask by setting it back is safe.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Copies bytes [begin, end) of from (to its end with end == kNone) into to. A
// bounded range must be there in full: a file that shrank meanwhile is not spliced.
bool CopyRange(int from, std::uint64_t begin, std::uint64_t end, int to, std::vector<char>& buffer) {
  std::uint64_t at = begin;
  while (end == kNone || at < end) {
    const std::size_t want =
        end == kNone ? buffer.size() : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
    const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return end == kNone;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The temporary file: closed and removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string folder, const std::string& name) : path_(std::move(folder)) {
    path_ += "/.";
    path_ += name.substr(0, kTempNameKeep);
    path_ += kTempSuffix;
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_ && created_) ::unlink(path_.c_str());
  }

  bool Created() const { return created_; }
  int Fd() const { return fd_; }

  // Syncs and closes the file, then renames it over target.
  bool SyncAndRename(const std::string& target) {
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || ::rename(path_.c_str(), target.c_str()) != 0) return false;
    renamed_ = true;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool renamed_ = false;
};

}  // namespace

std::string ReplacementTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool ReplaceFile(const std::string& path, int source, const Splice& splice) {
  struct stat original {};
  const bool exists = source >= 0;
  if (exists && (::fstat(source, &original) != 0 || !S_ISREG(original.st_mode) || !Writable(path, original.st_mode))) {
    return false;
  }
  const std::string folder = FolderOf(path);
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
      !Writable(folder, folderInfo.st_mode)) {
    return false;
  }

  TemporaryFile temp(folder, NameOf(path));
  if (!temp.Created()) return false;
  const mode_t mode = exists ? (original.st_mode & kPermissionBits) : (kNewFileMode & ~CurrentUmask());
  if (::fchmod(temp.Fd(), mode) != 0) return false;
  if (exists && (original.st_uid != ::geteuid() || original.st_gid != ::getegid())) {
    if (::fchown(temp.Fd(), original.st_uid, original.st_gid) != 0) {
      // Only root may give a file away; anyone else's copy becomes theirs, as any
      // editor's save would, and the write goes on: the settings matter more.
    }
  }

  std::vector<char> buffer(kChunkSize);
  if (exists && !CopyRange(source, 0, splice.begin, temp.Fd(), buffer)) return false;
  if (!WriteAll(temp.Fd(), splice.bytes.data(), splice.bytes.size())) return false;
  if (exists && !CopyRange(source, splice.end, kNone, temp.Fd(), buffer)) return false;
  if (!temp.SyncAndRename(path)) return false;

  // The new file is in place from here on; a folder that cannot be synced only
  // leaves the rename to the system's next flush, so the write still succeeded.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

}  // namespace intro::posix::profile

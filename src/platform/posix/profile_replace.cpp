// The Linux program's replacement of a settings file. Under an advisory lock on the
// open original (flock), so two copies of the program write one after the other:
// - the copy goes to an O_TMPFILE file in the original's folder (a named
//   ".<name>~intro-XXXXXX" file where the file system has no unnamed ones);
// - owner and group are set first (a chown clears set-id bits and capabilities),
//   then the data, then every extended attribute (ACLs are the system.posix_acl_*
//   ones), then the mode with its set-id and sticky bits; what the copy ends up with
//   is checked against the original, and anything that differs stops the write;
// - the copy is made from a snapshot of the original (an unnamed file too), which the
//   splice was planned on; right before the copy is linked in and renamed over the
//   original, the original must still hold the snapshot's bytes and be the same file
//   (device, inode, size, change and modification times).
#include "platform/posix/profile_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/files.h"
#include "platform/posix/profile_file.h"
#include "platform/profile/profile_lines.h"

namespace intro::posix {
namespace {

using profile::Outcome;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;  // what open(O_CREAT) would ask for, less the umask
constexpr mode_t kTemporaryMode = 0600;
// A temporary file is ".<name>~intro-XXXXXX" beside the file; a long name is cut so
// the temporary name stays within the folder's name limit.
constexpr std::size_t kTempNameKeep = 64;
constexpr std::string_view kTempMark = "~intro-";
constexpr std::size_t kTempRandomLength = 6;
constexpr std::string_view kTempAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempNameTries = 16;
// Another copy of the program holds the lock only while it writes; a lock held
// longer than this belongs to some other program, and the write is given up.
constexpr int kLockTries = 200;
constexpr std::uint32_t kLockPauseMs = 10;
// How often the file may be swapped under an open before the write is given up.
constexpr int kOpenTries = 8;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempPrefix(const std::string& name) {
  std::string prefix(1, '.');
  prefix.append(name, 0, kTempNameKeep);
  prefix.append(kTempMark);
  return prefix;
}

// Writable in Windows' sense of a file without the read-only attribute: at least one
// write bit set and writable by this process (its ACL included). root passes
// access() for anything, so the bits are looked at as well: a file or folder with
// no write bit stays read-only even for root.
bool Writable(const std::string& path, mode_t mode) {
  return (mode & kWriteBits) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool WritableFolder(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && Writable(folder, info.st_mode);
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
  while (end == profile::kNone || at < end) {
    const std::size_t want = end == profile::kNone
                                 ? buffer.size()
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
    const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return end == profile::kNone;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Whether from holds exactly the bytes of copy, to its end.
bool SameBytes(int from, int copy, std::vector<char>& buffer, std::vector<char>& other) {
  for (std::uint64_t at = 0;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    std::size_t have = 0;
    while (have < static_cast<std::size_t>(got)) {
      const ssize_t part =
          ::pread(copy, other.data() + have, static_cast<std::size_t>(got) - have, static_cast<off_t>(at + have));
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) return false;
      have += static_cast<std::size_t>(part);
    }
    if (std::memcmp(buffer.data(), other.data(), have) != 0) return false;
    if (got == 0) {
      char extra = 0;
      return ::pread(copy, &extra, 1, static_cast<off_t>(at)) == 0;
    }
    at += static_cast<std::uint64_t>(got);
  }
}

// The names of fd's extended attributes, each ending in a zero byte; false on error.
bool AttributeNames(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // a file system without them: there are none
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile
  }
}

bool AttributeValue(int fd, const char* name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

std::vector<std::string> SplitNames(const std::vector<char>& names) {
  std::vector<std::string> list;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    list.push_back(name);
  }
  return list;
}

// Gives to exactly the extended attributes of from, ACLs among them: those from
// lacks (an ACL the folder's default ACL gave the new file) are removed.
bool CopyExtendedAttributes(int from, int to) {
  std::vector<char> raw;
  if (!AttributeNames(from, raw)) return false;
  const std::vector<std::string> wanted = SplitNames(raw);
  if (!AttributeNames(to, raw)) return false;
  for (const std::string& name : SplitNames(raw)) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    if (!AttributeValue(from, name.c_str(), value)) return false;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a folder entry has the name this program gives a temporary copy: the
// prefix, then kTempRandomLength characters of kTempAlphabet.
bool IsTempName(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kTempRandomLength || entry.substr(0, prefix.size()) != prefix) return false;
  return entry.substr(prefix.size()).find_first_not_of(kTempAlphabet) == std::string_view::npos;
}

// Removes the named temporary files writes killed at their last instant left beside
// the settings file `file` (as it is now): regular files of the temporary name that
// are not the file itself, owned by this user or by the file's owner (a copy gets the
// file's owner before its name). Called where no copy of the program can be writing
// one for this file: under the lock.
void RemoveLeftovers(const std::string& folder, const std::string& name, const struct stat& file) {
  const std::string prefix = TempPrefix(name);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempName(entry->d_name, prefix)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        !SameFile(info, file) && (info.st_uid == user || info.st_uid == file.st_uid)) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// The name a temporary file gets in the folder.
std::string TempName(const std::string& folder, const std::string& name, unsigned seed) {
  std::string path = folder;
  path += '/';
  path += TempPrefix(name);
  for (std::size_t i = 0; i < kTempRandomLength; ++i) {
    path += kTempAlphabet[seed % kTempAlphabet.size()];
    seed /= static_cast<unsigned>(kTempAlphabet.size());
  }
  return path;
}

unsigned TempSeed(int attempt) {
  const auto now = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  return now ^ (static_cast<unsigned>(::getpid()) << 16) ^ static_cast<unsigned>(attempt) * 2654435761U;
}

// The copy being written: unnamed until Place gives it the file's name.
class TemporaryFile {
 public:
  TemporaryFile(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {
    // Read and write: a snapshot is read back.
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kTemporaryMode);
    if (fd_ >= 0) return;
    // No unnamed files here (an older kernel, some network file systems): a named
    // one, which the next run removes if this one is killed.
    for (int attempt = 0; attempt < kTempNameTries && fd_ < 0; ++attempt) {
      path_ = TempName(folder_, name_, TempSeed(attempt));
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kTemporaryMode);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) path_.clear();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool Created() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Takes a named copy's name away: it lives on only while open.
  void Unname() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

  // Puts the copy in place of target (replace) or, with replace false, as target only
  // if there is none: Written, Changed (target appeared meanwhile) or Failed.
  Outcome Place(const std::string& target, bool replace) {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed || path_.empty()) return Outcome::Failed;
    if (replace) {
      if (::rename(path_.c_str(), target.c_str()) != 0) return Outcome::Failed;
    } else {
      if (::link(path_.c_str(), target.c_str()) != 0) return errno == EEXIST ? Outcome::Changed : Outcome::Failed;
      ::unlink(path_.c_str());
    }
    path_.clear();
    return Outcome::Written;
  }

  // Gives an unnamed copy a name beside target, for Place; the name is one the next
  // run recognises, should the program be killed before the rename.
  bool Name() {
    if (!path_.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
      const std::string path = TempName(folder_, name_, TempSeed(attempt));
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          ::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
        path_ = path;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Links an unnamed copy in as target, only if there is none yet.
  Outcome LinkAs(const std::string& target) {
    if (!path_.empty()) return Place(target, false);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return Outcome::Written;
    if (errno == EEXIST) return Outcome::Changed;
    if (::linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return Outcome::Written;
    return errno == EEXIST ? Outcome::Changed : Outcome::Failed;
  }

 private:
  std::string folder_;
  std::string name_;
  std::string path_;  // the copy's name while it has one
  int fd_ = -1;
};

// The same file, and nothing wrote to it in between as far as its times tell (they
// move in clock ticks: the bytes themselves are compared as well).
bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void SyncFolder(const std::string& folder) {
  // The new file is in place from here on; a folder that cannot be synced only
  // leaves the rename to the system's next flush, so the write still succeeded.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

// Takes the advisory lock; false when some other program keeps holding it.
bool Lock(int fd) {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without locks: the check before the rename still keeps a
    // concurrent write from being lost.
    if (errno != EWOULDBLOCK) return true;
    SleepMilliseconds(kLockPauseMs);
  }
  return false;
}

class PosixFile : public profile::ReplaceableFile {
 public:
  PosixFile(std::string target, std::unique_ptr<SettingsDescriptor> file, const struct stat& info)
      : target_(std::move(target)), file_(std::move(file)), source_(file_->Fd()), info_(info) {}

  std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    return source_.ReadAt(offset, data, size);
  }

  profile::ByteSource* Snapshot() override;
  Outcome Replace(const profile::Splice& splice) override;

 private:
  std::string target_;
  std::unique_ptr<SettingsDescriptor> file_;
  DescriptorSource source_;
  struct stat info_;  // the file as it was when the lock was taken
  std::unique_ptr<TemporaryFile> snapshot_;
  std::unique_ptr<DescriptorSource> snapshotSource_;
};

profile::ByteSource* PosixFile::Snapshot() {
  // A second name of the file would keep the old text if the file were replaced.
  if (info_.st_nlink != 1 || !Writable(target_, info_.st_mode)) return nullptr;
  const std::string folder = FolderOf(target_);
  const std::string name = NameOf(target_);
  if (!WritableFolder(folder)) return nullptr;
  RemoveLeftovers(folder, name, info_);
  snapshot_ = std::make_unique<TemporaryFile>(folder, name);
  if (!snapshot_->Created()) return nullptr;
  snapshot_->Unname();
  std::vector<char> buffer(profile::kChunkSize);
  if (!CopyRange(file_->Fd(), 0, profile::kNone, snapshot_->Fd(), buffer)) return nullptr;
  snapshotSource_ = std::make_unique<DescriptorSource>(snapshot_->Fd());
  return snapshotSource_.get();
}

Outcome PosixFile::Replace(const profile::Splice& splice) {
  if (snapshot_ == nullptr || !snapshot_->Created()) return Outcome::Failed;
  const std::string folder = FolderOf(target_);
  const std::string name = NameOf(target_);
  TemporaryFile temp(folder, name);
  if (!temp.Created()) return Outcome::Failed;
  const int fd = temp.Fd();
  struct stat made {};
  if (::fstat(fd, &made) != 0) return Outcome::Failed;
  // Only root may give a file away: anyone else's copy would become theirs, so the
  // write is not made.
  if ((made.st_uid != info_.st_uid || made.st_gid != info_.st_gid) && ::fchown(fd, info_.st_uid, info_.st_gid) != 0) {
    return Outcome::Failed;
  }
  std::vector<char> buffer(profile::kChunkSize);
  const int from = file_->Fd();
  const int copy = snapshot_->Fd();
  if (!CopyRange(copy, 0, splice.begin, fd, buffer)) return Outcome::Failed;
  if (!WriteAll(fd, splice.bytes.data(), splice.bytes.size())) return Outcome::Failed;
  if (!CopyRange(copy, splice.end, profile::kNone, fd, buffer)) return Outcome::Failed;
  if (!CopyExtendedAttributes(from, fd)) return Outcome::Failed;
  const mode_t mode = info_.st_mode & kPermissionBits;
  if (::fchmod(fd, mode) != 0 || ::fstat(fd, &made) != 0) return Outcome::Failed;
  // The system drops a set-group-id bit the writer may not set: then the copy would
  // be looser than the original.
  if ((made.st_mode & kPermissionBits) != mode || made.st_uid != info_.st_uid || made.st_gid != info_.st_gid) {
    return Outcome::Failed;
  }
  if (::fsync(fd) != 0) return Outcome::Failed;

  // The file must still hold the snapshot's bytes, and be the file at the name.
  std::vector<char> other(profile::kChunkSize);
  if (!SameBytes(from, copy, buffer, other)) return Outcome::Changed;
  struct stat now {};
  struct stat named {};
  if (::fstat(from, &now) != 0 || !Unchanged(now, info_)) return Outcome::Changed;
  if (::stat(target_.c_str(), &named) != 0 || !SameFile(named, info_)) return Outcome::Changed;
  if (!temp.Name()) return Outcome::Failed;
  const Outcome placed = temp.Place(target_, true);
  if (placed == Outcome::Written) SyncFolder(folder);
  return placed;
}

}  // namespace

void RemoveLeftoversOf(const std::string& path) {
  const std::string target = ReplacementTarget(path);
  const SettingsDescriptor file(target);
  if (!file.IsRegular()) return;
  // A write in progress holds the lock: its copy is left alone. Taken without waiting,
  // so a read never waits on a write.
  if (::flock(file.Fd(), LOCK_EX | LOCK_NB) != 0) return;
  // The lock is on the file that was opened; another write may meanwhile have put its
  // copy at the name, and a third may be writing that one.
  struct stat locked {};
  struct stat named {};
  if (::fstat(file.Fd(), &locked) != 0 || ::stat(target.c_str(), &named) != 0 || !SameFile(named, locked)) return;
  RemoveLeftovers(FolderOf(target), NameOf(target), locked);
}  // the lock goes with the descriptor

std::string ReplacementTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::unique_ptr<profile::ReplaceableFile> PosixSettingsStore::Open(const std::string& path, Opened& opened) {
  const std::string target = ReplacementTarget(path);
  opened = Opened::Refused;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    auto file = std::make_unique<SettingsDescriptor>(target);
    if (file->Fd() < 0) {
      if (file->Error() == ENOENT) opened = Opened::Missing;
      return nullptr;
    }
    if (!file->IsRegular() || !Lock(file->Fd())) return nullptr;
    // The lock is on the file that was opened; the name may meanwhile be another's
    // (the copy another write renamed over it), which is then opened afresh.
    struct stat locked {};
    struct stat named {};
    if (::fstat(file->Fd(), &locked) != 0) return nullptr;
    if (::stat(target.c_str(), &named) == 0 && SameFile(named, locked)) {
      opened = Opened::File;
      return std::make_unique<PosixFile>(target, std::move(file), locked);
    }
  }
  return nullptr;
}

Outcome PosixSettingsStore::Create(const std::string& path, const std::string& bytes) {
  const std::string target = ReplacementTarget(path);
  const std::string folder = FolderOf(target);
  if (!WritableFolder(folder)) return Outcome::Failed;
  TemporaryFile temp(folder, NameOf(target));
  if (!temp.Created()) return Outcome::Failed;
  if (::fchmod(temp.Fd(), kNewFileMode & ~CurrentUmask()) != 0) return Outcome::Failed;
  if (!WriteAll(temp.Fd(), bytes.data(), bytes.size()) || ::fsync(temp.Fd()) != 0) return Outcome::Failed;
  const Outcome placed = temp.LinkAs(target);
  if (placed == Outcome::Written) SyncFolder(folder);
  return placed;
}

}  // namespace intro::posix

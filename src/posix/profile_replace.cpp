// The Linux program's replacement of a settings file. Under an advisory lock on the
// open original (flock), so two copies of the program write one after the other:
// - everything happens at the file's place: its folder, held open, and its name
//   there (settings_place.h); the file a run read is the only one it writes, and a
//   symbolic link put at the name is never followed;
// - the copy goes to an O_TMPFILE file in the original's folder (a named
//   ".<name>~intro-XXXXXX" file where the file system has no unnamed ones);
// - owner and group are set first (a chown clears set-id bits and capabilities),
//   then the data, then every extended attribute (ACLs are the system.posix_acl_*
//   ones), the inode flags chattr sets, then the mode with its set-id and sticky
//   bits; what the copy ends up with is checked against the original, and anything
//   that differs stops the write;
// - the copy is made from a snapshot of the original (an unnamed file too), which the
//   splice was planned on; right before the copy is linked in and renamed over the
//   original, the original must still hold the snapshot's bytes and be the same file
//   (device, inode, size, change and modification times) at the name;
// - the copy takes the original's place by swapping the two names (RENAME_EXCHANGE),
//   so the original keeps a name until it is known to be settled: still the bytes
//   compared, and open for writing nowhere (a read lease is granted and not being
//   broken); otherwise the names are swapped back and the write starts over. Where
//   names cannot be swapped or no lease is granted, the copy is renamed over the
//   original, which stays open: an edit that reached it after the last comparison
//   makes the write start over from its new content, replacing its own copy.
#include "posix/profile_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/files.h"
#include "posix/inode_flags.h"
#include "posix/profile_file.h"
#include "posix/settings_place.h"
#include "profile/profile_lines.h"

namespace intro::posix {
namespace {

using profile::Outcome;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;  // what open(O_CREAT) would ask for, less the umask
constexpr mode_t kTemporaryMode = 0600;
// A temporary file is ".<name>~intro-XXXXXX" beside the file. A longer name is cut
// so the temporary name stays within the folder's name limit, and a hash of the
// whole name follows the cut one: two files whose names begin alike must not take
// each other's copies for their own leftovers.
constexpr std::size_t kTempNameKeep = 64;
constexpr std::string_view kTempMark = "~intro-";
constexpr char kHashMark = '~';
constexpr std::size_t kTempRandomLength = 6;
constexpr std::string_view kTempAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr int kTempNameTries = 16;
// FNV-1a, 64 bits.
constexpr std::uint64_t kHashBasis = 14695981039346656037ULL;
constexpr std::uint64_t kHashPrime = 1099511628211ULL;
constexpr int kHashBits = 64;
constexpr int kHexBits = 4;
// Another copy of the program holds the lock only while it writes; a lock held
// longer than this belongs to some other program, and the write is given up.
constexpr int kLockTries = 200;
constexpr std::uint32_t kLockPauseMs = 10;
// How often the file may be swapped under an open before the write is given up.
constexpr int kOpenTries = 8;

std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = kHashBasis;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kHashPrime;
  }
  return hash;
}

std::string TempPrefix(const std::string& name) {
  std::string prefix(1, '.');
  prefix.append(name, 0, kTempNameKeep);
  if (name.size() > kTempNameKeep) {
    prefix += kHashMark;
    const std::uint64_t hash = NameHash(name);
    for (int shift = kHashBits - kHexBits; shift >= 0; shift -= kHexBits) {
      prefix += kHexDigits[(hash >> shift) & (kHexDigits.size() - 1)];
    }
  }
  prefix.append(kTempMark);
  return prefix;
}

// Writable in Windows' sense of a file without the read-only attribute: at least one
// write bit set and writable by this process (its ACL included). root passes
// access() for anything, so the bits are looked at as well: a file or folder with
// no write bit stays read-only even for root.
bool Writable(int folder, const char* name, mode_t mode) {
  return (mode & kWriteBits) != 0 && ::faccessat(folder, name, W_OK, 0) == 0;
}

bool WritableFolder(int folder) {
  struct stat info {};
  return ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && Writable(folder, ".", info.st_mode);
}

mode_t CurrentUmask() {
  // Set back at once; the mask is the same for every thread of the program, and
  // only the writer creates files.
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
// the settings file at place (`file`, as it is now): regular files of the temporary
// name that are not the file itself, owned by this user or by the file's owner (a
// copy gets the file's owner before its name). Called where no copy of the program
// can be writing one for this file: under the lock.
void RemoveLeftovers(const SettingsPlace& place, const struct stat& file) {
  const std::string prefix = TempPrefix(place.Name());
  const int listed = ::openat(place.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempName(entry->d_name, prefix)) continue;
    struct stat info {};
    if (::fstatat(place.Folder(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        !SameFile(info, file) && (info.st_uid == user || info.st_uid == file.st_uid)) {
      ::unlinkat(place.Folder(), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// The name a temporary file gets in the folder.
std::string TempName(const std::string& name, unsigned seed) {
  std::string temp = TempPrefix(name);
  for (std::size_t i = 0; i < kTempRandomLength; ++i) {
    temp += kTempAlphabet[seed % kTempAlphabet.size()];
    seed /= static_cast<unsigned>(kTempAlphabet.size());
  }
  return temp;
}

unsigned TempSeed(int attempt) {
  const auto now = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  return now ^ (static_cast<unsigned>(::getpid()) << 16) ^ static_cast<unsigned>(attempt) * 2654435761U;
}

// The copy being written, in the folder of place: unnamed until Place gives it the
// file's name. It stays open after that, so what was put in place can be looked at.
class TemporaryFile {
 public:
  // mayName false: only an unnamed file will do (a named one could not be removed).
  explicit TemporaryFile(const SettingsPlace& place, bool mayName = true)
      : folder_(place.Folder()), name_(place.Name()) {
    // Read and write: a snapshot is read back.
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kTemporaryMode);
    if (fd_ >= 0 || !mayName) return;
    // No unnamed files here (an older kernel, some network file systems): a named
    // one, which the next run removes if this one is killed.
    for (int attempt = 0; attempt < kTempNameTries && fd_ < 0; ++attempt) {
      temp_ = TempName(name_, TempSeed(attempt));
      fd_ = ::openat(folder_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kTemporaryMode);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) temp_.clear();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
  }

  bool Created() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Takes a named copy's name away: it lives on only while open.
  void Unname() {
    if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
    temp_.clear();
  }

  // Puts the named copy in place of the file by swapping the two names, where the
  // file system can (the old file then lives on under the temporary name, Swapped),
  // else by renaming over it: Written, or Failed.
  Outcome Swap() {
    if (temp_.empty()) return Outcome::Failed;
    if (::renameat2(folder_, temp_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      swapped_ = true;
      return Outcome::Written;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Outcome::Failed;
    return Place(true);
  }
  bool Swapped() const { return swapped_; }
  // Swaps the names back: the old file is at the name again, the copy at its own.
  bool SwapBack() {
    if (::renameat2(folder_, temp_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) != 0) return false;
    swapped_ = false;
    return true;
  }
  // Whether the temporary name (not following a link) is the file `file`.
  bool TempHolds(const struct stat& file) const {
    struct stat info {};
    return ::fstatat(folder_, temp_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == file.st_dev &&
           info.st_ino == file.st_ino;
  }
  // Takes the temporary name away, from whichever file has it.
  void Remove() {
    if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
    temp_.clear();
  }

  // Puts the copy in place of the file (replace) or, with replace false, as the file
  // only if there is none: Written, Changed (a file appeared meanwhile) or Failed.
  Outcome Place(bool replace) {
    if (temp_.empty()) return Outcome::Failed;
    if (replace) {
      if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) return Outcome::Failed;
    } else {
      if (::linkat(folder_, temp_.c_str(), folder_, name_.c_str(), 0) != 0) {
        return errno == EEXIST ? Outcome::Changed : Outcome::Failed;
      }
      ::unlinkat(folder_, temp_.c_str(), 0);
    }
    temp_.clear();
    return Outcome::Written;
  }

  // Gives an unnamed copy a name beside the file, for Place; the name is one the next
  // run recognises, should the program be killed before the rename.
  bool Name() {
    if (!temp_.empty()) return true;
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
      const std::string temp = TempName(name_, TempSeed(attempt));
      if (LinkTo(temp)) {
        temp_ = temp;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Links an unnamed copy in as the file, only if there is none yet.
  Outcome LinkAs() {
    if (!temp_.empty()) return Place(false);
    if (LinkTo(name_)) return Outcome::Written;
    return errno == EEXIST ? Outcome::Changed : Outcome::Failed;
  }

 private:
  // Links the open unnamed file in at name: through /proc (any user), else by
  // AT_EMPTY_PATH (which needs a capability).
  bool LinkTo(const std::string& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return ::linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0;
  }

  int folder_;
  std::string name_;
  std::string temp_;  // the copy's name while it has one (the old file's, once swapped)
  int fd_ = -1;
  bool swapped_ = false;
};

// The same file, and nothing wrote to it in between as far as its times tell (they
// move in clock ticks: the bytes themselves are compared as well).
bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void SyncFolder(const SettingsPlace& place) {
  // The new file is in place from here on; a folder that cannot be synced only
  // leaves the rename to the system's next flush, so the write still succeeded.
  const int folderFd = ::openat(place.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// A read lease on the file read (fcntl F_SETLEASE): granted only while no one has
// the file open for writing, and broken (the opener waits for it) by anyone who opens
// it for writing meanwhile. Only the file's owner (or a holder of CAP_LEASE) gets one,
// and not on every file system; without it the write looks at the file once more
// after the rename instead.
class ReadLease {
 public:
  explicit ReadLease(int fd) : fd_(fd) {
    // A lease break is announced by a signal; the default one (SIGIO) would end the
    // program, this one is ignored unless handled.
    if (::fcntl(fd_, F_SETSIG, kLeaseSignal) != 0) return;
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
      state_ = State::Held;
    } else if (errno == EAGAIN) {
      state_ = State::WritersOpen;
    }
  }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  ~ReadLease() {
    if (state_ == State::Held) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  }

  bool Held() const { return state_ == State::Held; }
  // Refused because the file is open for writing somewhere.
  bool WritersOpen() const { return state_ == State::WritersOpen; }
  // Someone is opening the file for writing and waits for the lease to go.
  bool Breaking() const { return state_ == State::Held && ::fcntl(fd_, F_GETLEASE) != F_RDLCK; }

 private:
  static constexpr int kLeaseSignal = SIGURG;  // ignored by default
  enum class State { Unavailable, Held, WritersOpen };
  int fd_;
  State state_ = State::Unavailable;
};

}  // namespace

// The file being written. Its content comes from `file`, the file read; the name it
// replaces holds that file, or (when the write starts over after an edit reached the
// file it had just replaced) this write's own earlier copy, `entry`.
class PosixFile : public profile::ReplaceableFile {
 public:
  PosixFile(PosixSettingsStore& store, std::string path, std::shared_ptr<SettingsPlace> place,
            std::unique_ptr<SettingsDescriptor> file, const struct stat& info,
            std::unique_ptr<SettingsDescriptor> entry, const struct stat& entryInfo)
      : store_(store),
        path_(std::move(path)),
        place_(std::move(place)),
        file_(std::move(file)),
        source_(file_->Fd()),
        info_(info),
        entry_(std::move(entry)),
        entryInfo_(entryInfo) {}

  std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    return source_.ReadAt(offset, data, size);
  }

  profile::ByteSource* Snapshot() override;
  Outcome Replace(const profile::Splice& splice) override;

 private:
  // Whether the name still holds what this write replaces, unchanged.
  bool EntryAsLocked() const;

  PosixSettingsStore& store_;
  std::string path_;
  std::shared_ptr<SettingsPlace> place_;
  std::unique_ptr<SettingsDescriptor> file_;
  DescriptorSource source_;
  struct stat info_;                           // the file as it was when the lock was taken
  std::unique_ptr<SettingsDescriptor> entry_;  // null: the name holds file_ itself
  struct stat entryInfo_;                      // what the name holds, when locked
  std::unique_ptr<TemporaryFile> snapshot_;
  std::unique_ptr<DescriptorSource> snapshotSource_;
};

bool PosixFile::EntryAsLocked() const {
  struct stat now {};
  const int fd = entry_ != nullptr ? entry_->Fd() : file_->Fd();
  return ::fstat(fd, &now) == 0 && Unchanged(now, entryInfo_) && place_->Holds(entryInfo_);
}

profile::ByteSource* PosixFile::Snapshot() {
  // A second name of the file would keep the old text if the file were replaced.
  if (entryInfo_.st_nlink != 1 || !Writable(place_->Folder(), place_->Name().c_str(), info_.st_mode)) return nullptr;
  if (!WritableFolder(place_->Folder())) return nullptr;
  // Where a name cannot be removed, every write would leave its copy behind: none is
  // made.
  if (!FolderLetsNamesGo(place_->Folder()) || !FileCanBeReplaced(file_->Fd())) return nullptr;
  RemoveLeftovers(*place_, entryInfo_);
  snapshot_ = std::make_unique<TemporaryFile>(*place_);
  if (!snapshot_->Created()) return nullptr;
  snapshot_->Unname();
  std::vector<char> buffer(profile::kChunkSize);
  if (!CopyRange(file_->Fd(), 0, profile::kNone, snapshot_->Fd(), buffer)) return nullptr;
  snapshotSource_ = std::make_unique<DescriptorSource>(snapshot_->Fd());
  return snapshotSource_.get();
}

Outcome PosixFile::Replace(const profile::Splice& splice) {
  if (snapshot_ == nullptr || !snapshot_->Created()) return Outcome::Failed;
  TemporaryFile temp(*place_);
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
  if (!CopyExtendedAttributes(from, fd) || !CopyInodeFlags(from, fd)) return Outcome::Failed;
  const mode_t mode = info_.st_mode & kPermissionBits;
  if (::fchmod(fd, mode) != 0 || ::fstat(fd, &made) != 0) return Outcome::Failed;
  // The system drops a set-group-id bit the writer may not set: then the copy would
  // be looser than the original.
  if ((made.st_mode & kPermissionBits) != mode || made.st_uid != info_.st_uid || made.st_gid != info_.st_gid) {
    return Outcome::Failed;
  }
  if (::fsync(fd) != 0) return Outcome::Failed;

  // The file must still hold the snapshot's bytes, and the name what was locked.
  std::vector<char> other(profile::kChunkSize);
  if (!SameBytes(from, copy, buffer, other)) return Outcome::Changed;
  struct stat now {};
  if (::fstat(from, &now) != 0 || !Unchanged(now, info_)) return Outcome::Changed;
  if (!EntryAsLocked()) return Outcome::Changed;
  if (!temp.Name()) return Outcome::Failed;
  struct stat put {};
  if (::fstat(fd, &put) != 0) return Outcome::Failed;
  const Outcome placed = temp.Swap();
  if (placed != Outcome::Written) return placed;
  bool settled = false;  // the file read can take no more edits: no second look needed
  if (temp.Swapped()) {
    // What the name held lives on under the temporary name. It must be what was
    // compared, no edit may have reached the file read since the comparison, and no
    // one may have it open for writing (the lease is refused then) or be opening it
    // (the lease is breaking); else it goes back in place and the write starts over
    // from what is there.
    const ReadLease lease(from);
    if (!temp.TempHolds(entryInfo_) || lease.WritersOpen() || !SameBytes(from, copy, buffer, other) ||
        lease.Breaking()) {
      if (!temp.SwapBack()) return Outcome::Failed;  // nothing changed hands
      // Someone else's file at the name in that instant is theirs to keep.
      if (!temp.TempHolds(put) && !temp.SwapBack()) return Outcome::Failed;
      temp.Remove();
      return Outcome::Changed;
    }
    temp.Remove();
    // With no name and nobody writing or opening it, the file read is settled.
    settled = lease.Held() && !lease.Breaking();
  }
  SyncFolder(*place_);
  RememberWritten(path_, fd);
  // An edit that reached the file read after the last look at it went with it: the
  // next round starts over from its new content and replaces this copy.
  if (settled || SameBytes(from, copy, buffer, other)) return Outcome::Written;
  if (::fstat(fd, &put) != 0) return Outcome::Failed;
  store_.StartOver(std::move(file_), put);
  return Outcome::Changed;
}

void RemoveLeftoversAt(const SettingsPlace& place) {
  const SettingsDescriptor file(place.Folder(), place.Name());
  if (!file.IsRegular()) return;
  // A write in progress holds the lock: its copy is left alone. Taken without waiting,
  // so a read never waits on a write.
  if (::flock(file.Fd(), LOCK_EX | LOCK_NB) != 0) return;
  // The lock is on the file that was opened; another write may meanwhile have put its
  // copy at the name, and a third may be writing that one.
  if (!place.Holds(file.Info())) return;
  RemoveLeftovers(place, file.Info());
}  // the lock goes with the descriptor

PosixSettingsStore::PosixSettingsStore() = default;
PosixSettingsStore::~PosixSettingsStore() = default;

void PosixSettingsStore::StartOver(std::unique_ptr<SettingsDescriptor> file, const struct stat& placed) {
  replaced_ = std::move(file);
  placed_ = placed;
}

std::unique_ptr<profile::ReplaceableFile> PosixSettingsStore::OpenAgain(const std::string& path, Opened& opened) {
  std::unique_ptr<SettingsDescriptor> file = std::move(replaced_);
  const std::shared_ptr<SettingsPlace> place = place_;
  auto entry = std::make_unique<SettingsDescriptor>(place->Folder(), place->Name());
  struct stat locked {};
  struct stat info {};
  // The copy this write put there must still be at the name, as it was put there;
  // else what is there now is read afresh (the edit that reached the old file after
  // the comparison cannot be joined with another one).
  if (!entry->IsRegular() || !Lock(entry->Fd()) || ::fstat(entry->Fd(), &locked) != 0 || !Unchanged(locked, placed_) ||
      !place->Holds(locked) || ::fstat(file->Fd(), &info) != 0) {
    return Open(path, opened);
  }
  opened = Opened::File;
  return std::make_unique<PosixFile>(*this, path, place, std::move(file), info, std::move(entry), locked);
}

std::unique_ptr<profile::ReplaceableFile> PosixSettingsStore::Open(const std::string& path, Opened& opened) {
  opened = Opened::Refused;
  if (replaced_ != nullptr) return OpenAgain(path, opened);
  // After a read the file read is the one to write, at the place the read found it.
  const std::optional<ReadSettings> read = ReadOf(path);
  if (read && read->place == nullptr) return nullptr;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    std::unique_ptr<SettingsDescriptor> file;
    std::shared_ptr<SettingsPlace> place;
    if (read) {
      place = read->place;
      file = std::make_unique<SettingsDescriptor>(place->Folder(), place->Name());
      // Gone, or something else at its name (a link among them): not the file read.
      if (!file->IsRegular() || file->Info().st_dev != read->device || file->Info().st_ino != read->inode) {
        return nullptr;
      }
    } else {
      // No read of it: found now, once, by the kernel's open.
      file = std::make_unique<SettingsDescriptor>(path);
      if (file->Fd() < 0) {
        if (file->Error() == ENOENT) opened = Opened::Missing;
        return nullptr;
      }
      if (!file->IsRegular()) return nullptr;
      place = SettingsPlace::OfOpenFile(file->Fd(), path);
      if (place == nullptr) continue;  // moved or swapped meanwhile
    }
    if (!Lock(file->Fd())) return nullptr;
    // The lock is on the file that was opened; the name may meanwhile be another's
    // (the copy another write renamed over it), which is then opened afresh.
    struct stat locked {};
    if (::fstat(file->Fd(), &locked) != 0) return nullptr;
    if (place->Holds(locked)) {
      opened = Opened::File;
      place_ = place;
      return std::make_unique<PosixFile>(*this, path, place, std::move(file), locked, nullptr, locked);
    }
  }
  return nullptr;
}

Outcome PosixSettingsStore::Create(const std::string& path, const std::string& bytes) {
  const std::shared_ptr<SettingsPlace> place = SettingsPlace::OfPath(path);
  if (place == nullptr || !WritableFolder(place->Folder())) return Outcome::Failed;
  // An unnamed file is linked in and leaves nothing behind even where no name can be
  // removed; a named one would stay there.
  TemporaryFile temp(*place, FolderLetsNamesGo(place->Folder()));
  if (!temp.Created()) return Outcome::Failed;
  if (::fchmod(temp.Fd(), kNewFileMode & ~CurrentUmask()) != 0) return Outcome::Failed;
  if (!WriteAll(temp.Fd(), bytes.data(), bytes.size()) || ::fsync(temp.Fd()) != 0) return Outcome::Failed;
  const Outcome placed = temp.LinkAs();
  if (placed == Outcome::Written) SyncFolder(*place);
  return placed;
}

}  // namespace intro::posix

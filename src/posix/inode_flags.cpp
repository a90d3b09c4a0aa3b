// Inode flags through FS_IOC_GETFLAGS and FS_IOC_SETFLAGS, as chattr sets them.
#include "posix/inode_flags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace intro::posix {
namespace {

// The flags a user sets with chattr that the file's replacement must have as well.
constexpr unsigned kKeptFlags = FS_SYNC_FL | FS_NOATIME_FL | FS_NODUMP_FL;
// Flags under which a name cannot be removed or renamed over.
constexpr unsigned kNoRemovalFlags = FS_APPEND_FL | FS_IMMUTABLE_FL;

// The flags of fd; false when the file system keeps none (they are then all clear).
bool Flags(int fd, unsigned& flags) {
  // The ioctl takes an int, whatever its name says.
  int raw = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &raw) != 0) {
    flags = 0;
    return false;
  }
  flags = static_cast<unsigned>(raw);
  return true;
}

}  // namespace

bool FolderLetsNamesGo(int folder) {
  // The ioctl needs a descriptor that is more than a path.
  const int opened = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return true;  // its flags cannot be known: the write is tried
  unsigned flags = 0;
  Flags(opened, flags);
  ::close(opened);
  return (flags & kNoRemovalFlags) == 0;
}

bool FileCanBeReplaced(int fd) {
  unsigned flags = 0;
  Flags(fd, flags);
  return (flags & kNoRemovalFlags) == 0;
}

bool CopyInodeFlags(int from, int to) {
  unsigned wanted = 0;
  Flags(from, wanted);
  wanted &= kKeptFlags;
  // The new file may also have taken some from its folder, which the old one lacks.
  unsigned have = 0;
  if (!Flags(to, have)) return wanted == 0;
  if ((have & kKeptFlags) == wanted) return true;
  int raw = static_cast<int>((have & ~kKeptFlags) | wanted);
  if (::ioctl(to, FS_IOC_SETFLAGS, &raw) != 0) return false;
  return Flags(to, have) && (have & kKeptFlags) == wanted;
}

}  // namespace intro::posix

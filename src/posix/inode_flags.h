// The Linux inode flags (chattr) a replaced settings file must keep, and the folder
// flags under which a replace could not clean up after itself.
#pragma once

namespace intro::posix {

// Whether names can be removed from the open folder: an append-only or immutable
// folder takes new files but never lets one go, so every write would leave its
// temporary copy behind (and could not rename over the file either).
bool FolderLetsNamesGo(int folder);

// Whether the open file can be replaced at all: an append-only or immutable file
// cannot be renamed over.
bool FileCanBeReplaced(int fd);

// Gives the new file `to` the flags of `from` that a replace would otherwise drop
// (synchronous writes, no access times, no dump), and none of those it lacks; false
// when that cannot be done. A file system without inode flags has none to keep.
bool CopyInodeFlags(int from, int to);

}  // namespace intro::posix

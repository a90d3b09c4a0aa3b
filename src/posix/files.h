// POSIX services of the program: the file-existence test, where the program lives,
// the file-size signal, and sleeping.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace intro::posix {

// True only for an existing regular file (or a link to one); false for a folder,
// anything else, or nothing.
bool IsRegularFile(const std::string& path);

// The folder that holds the file at path: "/" for a file in the root, "." for a
// bare name.
std::string FolderOf(const std::string& path);
// The file's name in path: what follows the last '/'.
std::string NameOf(const std::string& path);

// The running program's own path, from /proc/self/exe; empty when unknown.
std::string ExecutablePath();

// Makes a write beyond the file-size limit (ulimit -f) fail with EFBIG, as any other
// failed write, instead of ending the program with SIGXFSZ.
void IgnoreFileSizeSignal();

// Blocks the thread for the given time, resuming after signals.
void SleepMilliseconds(std::uint32_t milliseconds);

// The file-system object over IsRegularFile.
class FileSystem : public FileSystemObject {
 public:
  bool FileExists(const std::string& path) override { return IsRegularFile(path); }
};

}  // namespace intro::posix

// The settings-file and file-test functions of kernel32, behind a header without
// windows.h, so the test fake can call the real ones on Windows too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace intro::win32 {

// True only when a file, not a folder, exists at path (GetFileAttributesA).
bool IsRegularFile(const std::string& path);

// kernel32's GetPrivateProfileStringA and WritePrivateProfileStringA, unchanged.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file);
std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The file-system object. Scripting.FileSystemObject's FileExists answers what
// GetFileAttributesA says, so the program needs no COM and no script runtime.
class FileSystem : public FileSystemObject {
 public:
  bool FileExists(const std::string& path) override { return IsRegularFile(path); }
};

}  // namespace intro::win32

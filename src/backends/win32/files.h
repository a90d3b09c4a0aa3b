// The settings-file and file-test functions of the Windows program, behind a header
// without windows.h, so the test fake can call the real ones on Windows too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace intro::win32 {

// Every name here is UTF-8 (unicode_text.h).
// True only when a file, not a folder, exists at path (GetFileAttributesW).
bool IsRegularFile(const std::string& path);

// kernel32's GetPrivateProfileStringA, its answer in UTF-8; GetPrivateProfileStringW
// where the ANSI code page cannot carry the names, or the file is Unicode text (a
// byte-order mark), which the A function would hand back as '?'. The first read of a file in a run
// first removes what killed writes left beside it and keeps the file open for the
// write (files_replace.h). A file that is there but cannot be opened (held without
// sharing, refused) throws RuntimeError with the system's reason.
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                      std::uint32_t size, const char* file);
// WritePrivateProfileStringA's meaning, through the writer both programs share:
// kernel32's own rewrites the whole file in place (a kill can leave it empty) and
// lays it out anew (LF becomes CR LF, blanks and blank lines go); this one changes
// only the bytes it must and replaces the file whole (files_replace.h).
std::int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The file-system object. Scripting.FileSystemObject's FileExists answers what
// GetFileAttributesA says, so the program needs no COM and no script runtime.
class FileSystem : public FileSystemObject {
 public:
  bool FileExists(const std::string& path) override { return IsRegularFile(path); }
};

}  // namespace intro::win32

// How the Windows program replaces a settings file: the spliced copy is written to a
// hidden temporary file in the same folder, flushed (FlushFileBuffers), and put in
// place of the original with ReplaceFileW, which keeps the original's security
// descriptor, attributes and streams; MoveFileExW (replace existing, write through)
// where ReplaceFileW cannot be used. Only if the original is still the file that was
// read (its identity is noted at the read; the name, opened as itself and not through
// a link, must still be that file, and a link's file is written by its own name), and
// under a named mutex, so two copies of the program write one after the
// other. A temporary file a kill left behind is removed by the next run that reads or
// writes the file.
#pragma once

#include <memory>
#include <string>

#include "profile/profile_writer.h"

namespace intro::win32 {

// Removes what killed writes of the settings file at path left beside it (named
// temporary copies), unless a write of it is in progress (it holds the file's named
// mutex): every run does this at its first read of the file, since once holdtime is in
// the file no run writes again.
void RemoveLeftoversOf(const std::string& path);

// Notes which file the settings file at path is as it is read, once per run (its
// identity and its own name, links resolved): a write then goes only to that very
// file, never to what a name swapped in meanwhile (a link to another file, say)
// leads to.
// The system's error when the file is there but cannot be opened for reading (held
// open without sharing, refused to this user), else 0 (read, or simply missing).
unsigned long KeepFileRead(const std::string& path);

class Win32SettingsStore : public profile::SettingsStore {
 public:
  Win32SettingsStore() = default;
  Win32SettingsStore(const Win32SettingsStore&) = delete;
  Win32SettingsStore& operator=(const Win32SettingsStore&) = delete;
  ~Win32SettingsStore() override;

  std::unique_ptr<profile::ReplaceableFile> Open(const std::string& path, Opened& opened) override;
  profile::Outcome Create(const std::string& path, const std::string& bytes) override;

 private:
  // Takes the mutex of the file's full path (once per write); false when another
  // program keeps it.
  bool Lock(const std::wstring& fullPath);

  void* mutex_ = nullptr;  // a HANDLE, kept out of this header
  bool held_ = false;
};

}  // namespace intro::win32

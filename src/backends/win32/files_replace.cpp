// The Windows program's replacement of a settings file, over kernel32.
//
// Wine's ReplaceFileW moves the original aside and deletes it before it moves the
// new file in, so a kill between the two leaves no settings file at all; Wine's
// MoveFileExW is one rename. So under Wine the move is what keeps the file whole.
#include "backends/win32/win32_headers.h"
// (win32_headers.h first: see there.)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/win32/files_replace.h"
#include "backends/win32/unicode_text.h"
#include "profile/profile_lines.h"

namespace intro::win32 {
namespace {

using profile::Outcome;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Another copy of the program holds the mutex only while it writes.
constexpr DWORD kLockWaitMs = 2000;
constexpr std::wstring_view kMutexPrefix = L"intro-settings-";
constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;
constexpr int kHexDigitsOf64 = 16;
constexpr int kBitsPerHexDigit = 4;
// The temporary file is ".<name>~intro-XXXXXX" beside the file.
constexpr std::size_t kTempNameKeep = 64;
constexpr std::wstring_view kTempMark = L"~intro-";
constexpr std::size_t kTempRandomLength = 6;
constexpr std::wstring_view kTempAlphabet = L"abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempNameTries = 16;
constexpr std::uint32_t kGoldenRatio32 = 2654435761U;

// Closes a kernel handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Close() {
    if (Valid()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The program's names are UTF-8 (unicode_text.h).
std::wstring Widen(const std::string& text) { return WideFromUtf8(text); }

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return full;
}

// The name of the file the handle has open, every link on the way resolved by the
// system; empty when it cannot tell.
std::wstring FinalPathOf(HANDLE file) {
  const DWORD length = ::GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  const DWORD written = ::GetFinalPathNameByHandleW(file, path.data(), length, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (written == 0 || written >= length) return {};
  path.resize(written);
  return path;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring TempPrefix(const std::wstring& folder, const std::wstring& name) {
  std::wstring prefix = folder;
  prefix += L"\\.";
  prefix.append(name, 0, kTempNameKeep);
  prefix += kTempMark;
  return prefix;
}

// The mutex name of a file: Windows' names are not case-sensitive, so neither is it.
std::wstring MutexName(const std::wstring& fullPath) {
  std::uint64_t hash = kFnvOffset;
  for (wchar_t c : fullPath) {
    const wchar_t upper = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : (c == L'/' ? L'\\' : c);
    hash = (hash ^ static_cast<std::uint16_t>(upper)) * kFnvPrime;
  }
  std::wstring name(kMutexPrefix);
  for (int i = kHexDigitsOf64 - 1; i >= 0; --i) {
    name += L"0123456789abcdef"[(hash >> (i * kBitsPerHexDigit)) & 0xF];
  }
  return name;
}

// The facts that change when the file is written or replaced (its times only in
// clock ticks: the bytes themselves are compared as well).
struct Identity {
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER changeTime{};
};

bool ReadIdentity(HANDLE file, Identity& identity) {
  if (::GetFileInformationByHandle(file, &identity.info) == 0) return false;
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0) {
    identity.changeTime = basic.ChangeTime;
  }
  return true;
}

bool SameFile(const Identity& a, const Identity& b) {
  return a.info.dwVolumeSerialNumber == b.info.dwVolumeSerialNumber && a.info.nFileIndexHigh == b.info.nFileIndexHigh &&
         a.info.nFileIndexLow == b.info.nFileIndexLow;
}

bool Unchanged(const Identity& a, const Identity& b) {
  return SameFile(a, b) && a.info.nFileSizeHigh == b.info.nFileSizeHigh && a.info.nFileSizeLow == b.info.nFileSizeLow &&
         a.info.ftLastWriteTime.dwHighDateTime == b.info.ftLastWriteTime.dwHighDateTime &&
         a.info.ftLastWriteTime.dwLowDateTime == b.info.ftLastWriteTime.dwLowDateTime &&
         a.changeTime.QuadPart == b.changeTime.QuadPart;
}

// The settings files this run has read, by the full name they were read by: which
// file each was (its identity, not the handle: a file this process holds open could
// not be replaced, nor its folder removed, under Wine) and its own name, every link
// on the way resolved.
class FilesRead {
 public:
  struct File {
    Identity identity;
    std::wstring ownName;
  };
  void Keep(const std::wstring& name, const File& file) {
    const std::lock_guard<std::mutex> guard(lock_);
    files_.emplace(name, file);
  }
  // The file at name is now one this run wrote itself: a later write goes to it.
  void Renew(const std::wstring& name, const std::wstring& ownName) {
    const Handle file(::CreateFileW(ownName.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    File renewed{{}, ownName};
    const bool known = file.Valid() && ReadIdentity(file.Get(), renewed.identity);
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = files_.find(name);
    if (found == files_.end()) return;
    if (known) {
      found->second = renewed;
    } else {
      files_.erase(found);
    }
  }
  bool Find(const std::wstring& name, File& file) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = files_.find(name);
    if (found == files_.end()) return false;
    file = found->second;
    return true;
  }

 private:
  std::mutex lock_;
  std::map<std::wstring, File> files_;
};

FilesRead& TheFilesRead() {
  static FilesRead files;
  return files;
}

// Wine marks its ntdll with wine_get_version.
bool RunsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, profile::kChunkSize));
    DWORD put = 0;
    if (::WriteFile(file, data, want, &put, nullptr) == 0 || put == 0) return false;
    data += put;
    size -= put;
  }
  return true;
}

std::int64_t ReadAt(HANDLE file, std::uint64_t offset, char* data, std::size_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, profile::kChunkSize));
  if (::ReadFile(file, data, want, &got, &at) == 0) return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

// Copies bytes [begin, end) of from (to its end with end == kNone) into to; a bounded
// range must be there in full.
bool CopyRange(HANDLE from, std::uint64_t begin, std::uint64_t end, HANDLE to, std::vector<char>& buffer) {
  std::uint64_t at = begin;
  while (end == profile::kNone || at < end) {
    const std::size_t want = end == profile::kNone
                                 ? buffer.size()
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
    const std::int64_t got = ReadAt(from, at, buffer.data(), want);
    if (got < 0) return false;
    if (got == 0) return end == profile::kNone;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The user this process runs as (a TOKEN_USER in buffer); false if it cannot be told.
bool CurrentUser(std::vector<BYTE>& buffer, PSID& user) {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
  const Handle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return false;
  buffer.assign(size, 0);
  if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) == 0) return false;
  user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  return user != nullptr;
}

bool OwnedBy(const std::wstring& path, PSID user) {
  DWORD size = 0;
  ::GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> descriptor(size);
  if (::GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), size, &size) == 0) return false;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return ::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) != 0 && owner != nullptr &&
         ::EqualSid(owner, user) != 0;
}

// Removes the temporary files of this settings file that killed writes left: files of
// exactly the temporary name (FindFirstFileW also matches short names and ignores
// case), no folders or links, owned by this user. Under the mutex, when no other copy
// of the program can be writing one. (A temporary name is never the file's own.)
void RemoveLeftovers(const std::wstring& folder, const std::wstring& name) {
  const std::wstring prefix = TempPrefix(folder, name);
  const std::wstring_view namePrefix = std::wstring_view(prefix).substr(folder.size() + 1);
  std::vector<BYTE> userBuffer;
  PSID user = nullptr;
  if (!CurrentUser(userBuffer, user)) return;
  const std::wstring pattern = prefix + L"*";
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::wstring_view entry = found.cFileName;
    if (entry.size() != namePrefix.size() + kTempRandomLength || entry.substr(0, namePrefix.size()) != namePrefix ||
        entry.substr(namePrefix.size()).find_first_not_of(kTempAlphabet) != std::wstring_view::npos) {
      continue;
    }
    const std::wstring path = folder + L"\\" + found.cFileName;
    if (OwnedBy(path, user)) ::DeleteFileW(path.c_str());
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
}

// The new copy: removed unless it was put in place. A snapshot is deleted when it is
// closed, also by the system when the program is killed; so is the copy while it is
// written (its delete disposition is set at once and cleared only when it is closed,
// right before it is moved in), so a kill leaves a named copy only in that last
// instant, for the next run to remove.
class TemporaryFile {
 public:
  TemporaryFile(const std::wstring& folder, const std::wstring& name, bool snapshot = false) {
    const DWORD access = snapshot ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE | DELETE;
    const DWORD flags = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                        (snapshot ? FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE : 0);
    const std::wstring prefix = TempPrefix(folder, name);
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
      auto seed = static_cast<std::uint32_t>(::GetTickCount64()) ^ (::GetCurrentProcessId() << 16) ^
                  static_cast<std::uint32_t>(attempt) * kGoldenRatio32;
      path_ = prefix;
      for (std::size_t i = 0; i < kTempRandomLength; ++i) {
        path_ += kTempAlphabet[seed % kTempAlphabet.size()];
        seed /= static_cast<std::uint32_t>(kTempAlphabet.size());
      }
      file_ = ::CreateFileW(path_.c_str(), access, 0, nullptr, CREATE_NEW, flags, nullptr);
      if (file_ != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file_ == INVALID_HANDLE_VALUE || snapshot) {
      path_.clear();
      return;
    }
    // FILE_FLAG_DELETE_ON_CLOSE could not be taken back; a disposition can. Where it
    // cannot be set, the copy is removed as before: by this write, or the next run.
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    deletePending_ = ::SetFileInformationByHandle(file_, FileDispositionInfo, &dispose, sizeof dispose) != 0;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    if (!path_.empty() && !keep_) ::DeleteFileW(path_.c_str());
  }

  bool Created() const { return file_ != INVALID_HANDLE_VALUE; }
  HANDLE File() const { return file_; }
  const std::wstring& Path() const { return path_; }

  // Flushes the copy to the disk and closes it, keeping it.
  bool FlushAndClose() {
    const bool flushed = ::FlushFileBuffers(file_) != 0;
    FILE_DISPOSITION_INFO keep{};
    keep.DeleteFile = FALSE;
    const bool kept =
        !deletePending_ || ::SetFileInformationByHandle(file_, FileDispositionInfo, &keep, sizeof keep) != 0;
    deletePending_ = !kept;
    const bool closed = ::CloseHandle(file_) != 0;
    file_ = INVALID_HANDLE_VALUE;
    return flushed && kept && closed;
  }
  // The copy is in place, or is the only one left of the file: it stays.
  void Keep() { keep_ = true; }

 private:
  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool keep_ = false;
  bool deletePending_ = false;  // the system deletes the copy when it is closed
};

// Whether from holds exactly the bytes of copy, to its end.
bool SameBytes(HANDLE from, HANDLE copy, std::vector<char>& buffer, std::vector<char>& other) {
  for (std::uint64_t at = 0;;) {
    const std::int64_t got = ReadAt(from, at, buffer.data(), buffer.size());
    if (got < 0) return false;
    std::size_t have = 0;
    while (have < static_cast<std::size_t>(got)) {
      const std::int64_t part = ReadAt(copy, at + have, other.data() + have, static_cast<std::size_t>(got) - have);
      if (part <= 0) return false;
      have += static_cast<std::size_t>(part);
    }
    if (std::memcmp(buffer.data(), other.data(), have) != 0) return false;
    if (got == 0) {
      char extra = 0;
      return ReadAt(copy, at, &extra, 1) == 0;
    }
    at += static_cast<std::uint64_t>(got);
  }
}

// Reads an open file at offsets.
class HandleSource : public profile::ByteSource {
 public:
  explicit HandleSource(HANDLE file) : file_(file) {}
  std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    return win32::ReadAt(file_, offset, data, size);
  }

 private:
  HANDLE file_;
};

// ReplaceFileW's failures that say the function does not work here (a file system or
// a system without it), where a plain replacing move still does.
bool ReplaceUnavailable(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_INVALID_PARAMETER;
}

// Puts temp in place of target: Written or Failed.
Outcome PutInPlace(TemporaryFile& temp, const std::wstring& target, DWORD attributes) {
  if (!RunsUnderWine()) {
    if (::ReplaceFileW(target.c_str(), temp.Path().c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr) != 0) {
      temp.Keep();
      return Outcome::Written;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // The original is gone and the copy kept its name: the copy is all there is
      // of the file now, so it is moved in, or left where it is.
      temp.Keep();
      return ::MoveFileExW(temp.Path().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0 ? Outcome::Written
                                                                                             : Outcome::Failed;
    }
    if (!ReplaceUnavailable(error)) return Outcome::Failed;
  }
  // A move keeps the copy's own attributes: it gets the original's first.
  if (::SetFileAttributesW(temp.Path().c_str(), attributes) == 0) return Outcome::Failed;
  if (::MoveFileExW(temp.Path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return Outcome::Failed;
  }
  temp.Keep();
  return Outcome::Written;
}

class Win32File : public profile::ReplaceableFile {
 public:
  Win32File(std::wstring path, std::wstring readAs, HANDLE file, const Identity& identity)
      : path_(std::move(path)), readAs_(std::move(readAs)), file_(file), identity_(identity) {}

  std::int64_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    return win32::ReadAt(file_.Get(), offset, data, size);
  }

  profile::ByteSource* Snapshot() override;
  Outcome Replace(const profile::Splice& splice) override;

 private:
  std::wstring path_;    // the file's own name
  std::wstring readAs_;  // the name it is read and written by
  Handle file_;
  Identity identity_;  // the file as it was opened
  std::unique_ptr<TemporaryFile> snapshot_;
  std::unique_ptr<HandleSource> snapshotSource_;
};

profile::ByteSource* Win32File::Snapshot() {
  if ((identity_.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return nullptr;
  // A second name of the file would keep the old text.
  if (identity_.info.nNumberOfLinks > 1) return nullptr;
  {
    // Writable for this user (its ACL), and not held open by a program that shares
    // neither writing nor deleting: else the replace would fail or be refused.
    const Handle probe(::CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.Valid()) return nullptr;
  }
  const std::wstring folder = FolderOf(path_);
  const std::wstring name = NameOf(path_);
  RemoveLeftovers(folder, name);
  snapshot_ = std::make_unique<TemporaryFile>(folder, name, true);
  if (!snapshot_->Created()) return nullptr;
  std::vector<char> buffer(profile::kChunkSize);
  if (!CopyRange(file_.Get(), 0, profile::kNone, snapshot_->File(), buffer)) return nullptr;
  snapshotSource_ = std::make_unique<HandleSource>(snapshot_->File());
  return snapshotSource_.get();
}

Outcome Win32File::Replace(const profile::Splice& splice) {
  if (snapshot_ == nullptr || !snapshot_->Created()) return Outcome::Failed;
  const DWORD attributes = identity_.info.dwFileAttributes;
  TemporaryFile temp(FolderOf(path_), NameOf(path_));
  if (!temp.Created()) return Outcome::Failed;
  std::vector<char> buffer(profile::kChunkSize);
  const HANDLE copy = snapshot_->File();
  if (!CopyRange(copy, 0, splice.begin, temp.File(), buffer)) return Outcome::Failed;
  if (!WriteAll(temp.File(), splice.bytes.data(), splice.bytes.size())) return Outcome::Failed;
  if (!CopyRange(copy, splice.end, profile::kNone, temp.File(), buffer)) return Outcome::Failed;

  // The file must still hold the snapshot's bytes, and be the one at the name,
  // unwritten since.
  std::vector<char> other(profile::kChunkSize);
  if (!SameBytes(file_.Get(), copy, buffer, other)) return Outcome::Changed;
  Identity now;
  if (!ReadIdentity(file_.Get(), now) || !Unchanged(now, identity_)) return Outcome::Changed;
  {
    // The name itself, not what a link there leads to: a link swapped in is not the
    // file, whatever it points at.
    const Handle named(::CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    Identity atName;
    if (!named.Valid() || !ReadIdentity(named.Get(), atName) || !Unchanged(atName, identity_)) {
      return Outcome::Changed;
    }
  }
  // Windows refuses to replace a file this process still has open, or move one it has.
  if (!temp.FlushAndClose()) return Outcome::Failed;
  file_.Close();
  const Outcome outcome = PutInPlace(temp, path_, attributes);
  if (outcome == Outcome::Written) TheFilesRead().Renew(readAs_, path_);
  return outcome;
}

// Takes the named mutex of the file at fullPath, waiting up to waitMs; mutex is its
// handle, made here when null (and left null if it cannot be made).
bool TakeMutex(void*& mutex, const std::wstring& fullPath, DWORD waitMs) {
  if (mutex == nullptr) mutex = ::CreateMutexW(nullptr, FALSE, MutexName(fullPath).c_str());
  if (mutex == nullptr) return false;
  // WAIT_ABANDONED: a copy killed while it wrote; its file is whole either way.
  const DWORD waited = ::WaitForSingleObject(static_cast<HANDLE>(mutex), waitMs);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

}  // namespace

void RemoveLeftoversOf(const std::string& path) {
  const std::wstring full = FullPath(Widen(path));
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  // A write in progress holds the mutex: its copy is left alone. Taken without
  // waiting, so a read never waits on a write.
  void* mutex = nullptr;
  if (TakeMutex(mutex, full, 0)) {
    RemoveLeftovers(FolderOf(full), NameOf(full));
    ::ReleaseMutex(static_cast<HANDLE>(mutex));
  }
  if (mutex != nullptr) ::CloseHandle(static_cast<HANDLE>(mutex));
}

unsigned long KeepFileRead(const std::string& path) {
  const std::wstring full = FullPath(Widen(path));
  const Handle file(
      ::CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
  }
  FilesRead::File read;
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !ReadIdentity(file.Get(), read.identity)) return 0;
  read.ownName = FinalPathOf(file.Get());
  if (read.ownName.empty()) read.ownName = full;
  TheFilesRead().Keep(full, read);
  return 0;
}

Win32SettingsStore::~Win32SettingsStore() {
  if (mutex_ != nullptr) {
    if (held_) ::ReleaseMutex(static_cast<HANDLE>(mutex_));
    ::CloseHandle(static_cast<HANDLE>(mutex_));
  }
}

bool Win32SettingsStore::Lock(const std::wstring& fullPath) {
  if (held_) return true;
  held_ = TakeMutex(mutex_, fullPath, kLockWaitMs);
  return held_ || mutex_ == nullptr;  // no mutex: the check before the replace still guards
}

std::unique_ptr<profile::ReplaceableFile> Win32SettingsStore::Open(const std::string& path, Opened& opened) {
  opened = Opened::Refused;
  const std::wstring full = FullPath(Widen(path));
  if (!Lock(full)) return nullptr;
  // The file this run read, when it read one there: only that one is written, and
  // by its own name.
  FilesRead::File read;
  const bool wasRead = TheFilesRead().Find(full, read);
  const std::wstring& name = wasRead ? read.ownName : full;
  HANDLE file =
      ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A file read and gone since is not made anew: what took its name was not read.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND && !wasRead) opened = Opened::Missing;
    return nullptr;
  }
  Identity identity;
  if (::GetFileType(file) != FILE_TYPE_DISK || !ReadIdentity(file, identity) ||
      (identity.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (wasRead && !SameFile(identity, read.identity))) {
    // Another file is at the name now (a link swapped in, say): it was not read.
    ::CloseHandle(file);
    return nullptr;
  }
  opened = Opened::File;
  // Replaced by its own name: a link that led to it stays a link. (Where the system
  // cannot name it, the name given must be the file itself.)
  std::wstring own = FinalPathOf(file);
  if (own.empty()) own = full;
  return std::make_unique<Win32File>(own, full, file, identity);
}

Outcome Win32SettingsStore::Create(const std::string& path, const std::string& bytes) {
  const std::wstring full = FullPath(Widen(path));
  if (!Lock(full)) return Outcome::Failed;
  TemporaryFile temp(FolderOf(full), NameOf(full));
  if (!temp.Created()) return Outcome::Failed;
  if (!WriteAll(temp.File(), bytes.data(), bytes.size()) || !temp.FlushAndClose()) return Outcome::Failed;
  if (::SetFileAttributesW(temp.Path().c_str(), FILE_ATTRIBUTE_NORMAL) == 0) return Outcome::Failed;
  if (::MoveFileExW(temp.Path().c_str(), full.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Outcome::Changed : Outcome::Failed;
  }
  temp.Keep();
  return Outcome::Written;
}

}  // namespace intro::win32

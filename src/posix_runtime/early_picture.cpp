// The early decode: a thread started before anything else, joined when the program
// asks for its picture. The file's identity (device, inode, size, change and
// modification times) before and after the decode and when it is asked for tells
// whether the early picture is the one the program would decode itself.
#include "posix_runtime/early_picture.h"

#include <sys/stat.h>

#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "pictures/decode.h"
#include "pixels/screen.h"
#include "pixels/shown_picture.h"
#include "posix/profile.h"
#include "rules/file_places.h"
#include "rules/hidpi.h"
#include "rules/units.h"

namespace intro::posix {

// The portable pixel work this backend shows its window with.
using namespace pixels;

namespace {

// The program's directory separator on POSIX.
constexpr char kSlash = '/';

struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
  timespec changed;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// The identity of a regular file at path; nullopt for anything else (a FIFO or a
// device could block the thread that opens it, and is left to the program).
std::optional<FileIdentity> RegularFile(const std::string& path) {
  struct stat facts {};
  if (path.empty() || stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return FileIdentity{facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim, facts.st_ctim};
}

}  // namespace

// What the thread fills in; read only once it has been joined.
struct EarlyPicture::Work {
  std::thread thread;
  std::string path;  // the picture decoded; empty when none was
  std::optional<FileIdentity> before;
  std::optional<FileIdentity> after;
  Picture picture;
  std::exception_ptr failure;
};

EarlyPicture::EarlyPicture(std::string appPath, std::string exeName, std::string command)
    : work_(std::make_unique<Work>()) {
  Work* work = work_.get();
  work_->thread =
      std::thread([work, appPath = std::move(appPath), exeName = std::move(exeName), command = std::move(command)] {
        const std::string settings = SettingsPathFor(appPath, kSlash, exeName, command);
        if (!RegularFile(settings)) return;
        std::vector<char> value(kValueBufferSize, '\0');
        const std::uint32_t length = posix::GetPrivateProfileString(kSettingsSection.c_str(), kPictureKey.c_str(), "",
                                                                    value.data(), kValueBufferSize, settings.c_str());
        if (length == 0) return;
        const std::string path = PicturePathFor(appPath, kSlash, std::string(value.data(), length));
        work->before = RegularFile(path);
        if (!work->before) return;
        work->path = path;
        try {
          work->picture = DecodePicture(path, kDefaultDpi, kDefaultDpi);
        } catch (...) {
          work->failure = std::current_exception();
        }
        work->after = RegularFile(path);
      });
}

EarlyPicture::~EarlyPicture() {
  if (work_->thread.joinable()) work_->thread.join();
}

Picture EarlyPicture::Take(const std::string& path, double dpi) {
  if (work_->thread.joinable()) work_->thread.join();
  Work& work = *work_;
  const bool same = !work.path.empty() && work.path == path && work.before && work.after == work.before &&
                    RegularFile(path) == work.before;
  if (!same) {
    work.picture = Picture{};
    return DecodePicture(path, dpi, dpi);
  }
  work.path.clear();  // taken once: a second request decodes anew
  if (work.failure) std::rethrow_exception(work.failure);
  Picture picture = std::move(work.picture);
  picture.Width = PictureHimetric(picture.widthPx, dpi);
  picture.Height = PictureHimetric(picture.heightPx, dpi);
  return picture;
}

Picture TakePictureForScreen(std::unique_ptr<EarlyPicture> early, const std::string& path, double dpi) {
  if (early && !pixels::ShowsCrispVariant(path, dpi)) {
    return pixels::SizedForScreen(early->Take(path, kDesignDpi), dpi);
  }
  early.reset();
  return pixels::LoadPictureForScreen(path, dpi);
}

}  // namespace intro::posix

// The picture file through C stdio, for the Windows build until it decodes through
// the system's own decoders: a Windows path names no FIFO an existence test could
// be fooled by, and a folder fails to read. C stdio rather than C++ streams: a
// program linked statically takes in no stream and locale machinery. The path goes
// to fopen as it is: an ANSI path.
#include <algorithm>
#include <cstdio>

#include "platform/errors.h"
#include "platform/picture/picture_file.h"

namespace intro {
namespace {

class StdioFile : public PictureFile {
 public:
  StdioFile(std::FILE* file, std::uint64_t length) : file_(file), length_(length) {}
  ~StdioFile() override { std::fclose(file_); }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  std::size_t Read(unsigned char* into, std::size_t size) override { return std::fread(into, 1, size, file_); }
  std::uint64_t Length() const override { return length_; }
  void Rewind() override { std::rewind(file_); }
  void Skip(std::uint64_t count) override {
    const std::int64_t at = _ftelli64(file_);
    const std::uint64_t to =
        std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(at, 0)) + std::min(count, length_), length_);
    _fseeki64(file_, static_cast<std::int64_t>(to), SEEK_SET);
  }
  bool Failed() const override { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  std::uint64_t length_;
};

}  // namespace

std::unique_ptr<PictureFile> OpenPictureFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be opened");
  // Not even a first byte: a folder opens as a file on some systems, and its length
  // would mean nothing.
  const int first = std::fgetc(file);
  const bool readable = first != EOF || std::ferror(file) == 0;
  std::int64_t length = -1;
  if (readable && _fseeki64(file, 0, SEEK_END) == 0) length = _ftelli64(file);
  if (length < 0) {
    std::fclose(file);
    throw RuntimeError(ErrorKind::BadPicture, path, "", "the file cannot be read");
  }
  std::rewind(file);
  return std::make_unique<StdioFile>(file, static_cast<std::uint64_t>(length));
}

}  // namespace intro

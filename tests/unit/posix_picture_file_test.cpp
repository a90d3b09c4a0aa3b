// The picture file opened on POSIX: once, without blocking, its type checked on the
// open descriptor. A FIFO without a writer, a folder or a device is refused at once
// with what it is; a regular file reads as its bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "pictures/decode.h"
#include "pictures/picture_file.h"
#include "platform/errors.h"
#include "test_support.h"

namespace intro {
namespace {

// An open that waits is broken off after this long (the alarm interrupts it), so a
// fault fails the case with "cannot be opened" instead of hanging the tests.
constexpr unsigned kHangBoundSeconds = 20;

void Interrupted(int) {}

class HangBound {
 public:
  HangBound() {
    struct sigaction action {};
    action.sa_handler = Interrupted;  // no SA_RESTART: a waiting open returns EINTR
    sigaction(SIGALRM, &action, &old_);
    alarm(kHangBoundSeconds);
  }
  ~HangBound() {
    alarm(0);
    sigaction(SIGALRM, &old_, nullptr);
  }
  HangBound(const HangBound&) = delete;
  HangBound& operator=(const HangBound&) = delete;

 private:
  struct sigaction old_ {};
};

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The descriptor this process has open on path, or -1.
int DescriptorOf(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target == path) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

TEST(PosixPictureFile, WhatIsNotARegularFileIsRefusedAtOnceByWhatItIs) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), S_IRUSR | S_IWUSR), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "fifo", dir / "link-to-fifo");
  const std::pair<std::string, const char*> cases[] = {
      {dir / "fifo", "a FIFO"},  {dir / "link-to-fifo", "a FIFO"},      {dir / "folder", "a folder"},
      {"/dev/null", "a device"}, {dir / "missing", "cannot be opened"},
  };
  const std::size_t before = OpenDescriptors();
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    const HangBound bound;
    try {
      OpenPictureFile(path);
      ADD_FAILURE() << "opened";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::BadPicture);
      EXPECT_EQ(e.subject, path);
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(OpenDescriptors(), before) << "a refused file's descriptor is left open";
}

TEST(PosixPictureFile, TheDecoderRefusesAFifoInsteadOfWaitingForAWriter) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pic.bmp").c_str(), S_IRUSR | S_IWUSR), 0);
  const HangBound bound;
  try {
    DecodePicture(dir / "pic.bmp", 96, 96);
    ADD_FAILURE() << "decoded";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.subject, dir / "pic.bmp");
    EXPECT_NE(std::string(e.what()).find("a FIFO"), std::string::npos) << e.what();
  }
}

TEST(PosixPictureFile, ARegularFileReadsAsItsBytesWithSkipsAndARewind) {
  test::TempDir dir;
  test::WriteFile(dir / "pic", "0123456789");
  const std::unique_ptr<PictureFile> file = OpenPictureFile(dir / "pic");
  EXPECT_EQ(file->Length(), 10U);
  unsigned char got[16] = {};
  ASSERT_EQ(file->Read(got, 3), 3U);
  EXPECT_EQ(std::string(got, got + 3), "012");
  file->Skip(4);
  ASSERT_EQ(file->Read(got, sizeof got), 3U);  // fewer only at the end
  EXPECT_EQ(std::string(got, got + 3), "789");
  file->Skip(1000);
  EXPECT_EQ(file->Read(got, sizeof got), 0U);
  file->Rewind();
  ASSERT_EQ(file->Read(got, 2), 2U);
  EXPECT_EQ(std::string(got, got + 2), "01");
  EXPECT_FALSE(file->Failed());
  // Its reads block as a regular file's do (the open alone was without blocking),
  // and the descriptor does not pass to programs started later.
  const int descriptor = DescriptorOf(dir / "pic");
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
}

// Small reads come from a buffer the file is read into 16 KB at a time, large ones
// straight from the file: mixed with skips and rewinds, across the buffer's edges,
// every read gives the file's own bytes from where the reader is.
TEST(PosixPictureFile, MixedReadsSkipsAndRewindsGiveTheFilesBytes) {
  enum class Op { kRead, kSkip, kRewind };
  struct Step {
    Op op;
    std::size_t count;
  };
  constexpr std::size_t kLength = 40000;
  std::string bytes(kLength, '\0');
  for (std::size_t i = 0; i < kLength; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  test::TempDir dir;
  test::WriteFile(dir / "pic", bytes);
  const Step steps[] = {
      {Op::kRead, 8},   {Op::kRewind, 0},   {Op::kRead, 256},   {Op::kRead, 16384}, {Op::kRead, 256},
      {Op::kSkip, 100}, {Op::kRead, 3000},  {Op::kSkip, 9000},  {Op::kRead, 256},   {Op::kRead, 5000},
      {Op::kRewind, 0}, {Op::kSkip, 16380}, {Op::kRead, 10},    {Op::kRead, 4096},  {Op::kSkip, 100000},
      {Op::kRead, 256}, {Op::kRewind, 0},   {Op::kRead, 39990}, {Op::kRead, 256},   {Op::kRead, 256},
  };
  const std::unique_ptr<PictureFile> file = OpenPictureFile(dir / "pic");
  std::size_t at = 0;
  std::vector<unsigned char> got(kLength);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    if (step.op == Op::kRewind) {
      file->Rewind();
      at = 0;
    } else if (step.op == Op::kSkip) {
      file->Skip(step.count);
      at = std::min(at + step.count, kLength);
    } else {
      const std::size_t expected = std::min(step.count, kLength - at);
      ASSERT_EQ(file->Read(got.data(), step.count), expected) << "step " << i;
      EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(expected)),
                bytes.substr(at, expected))
          << "step " << i;
      at += expected;
    }
  }
  EXPECT_FALSE(file->Failed());
}

// Readying a store's pages changes none of its bytes, nor those around it, whether
// it is too small to bother with, starts and ends inside pages, or is empty.
TEST(PosixPictureFile, ReadyingAPixelStoreKeepsEveryByte) {
  struct Case {
    std::size_t offset;
    std::size_t bytes;
  };
  constexpr std::size_t kBlock = std::size_t{4} << 20;
  const Case cases[] = {{0, 0}, {3, 100}, {0, 256 * 1024 - 1}, {4093, 1024 * 1024 + 5}, {1, kBlock - 2}};
  std::vector<unsigned char> block(kBlock);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  const std::vector<unsigned char> before = block;
  for (const Case& c : cases) {
    PreparePixelStore(block.data() + c.offset, c.bytes);
    EXPECT_EQ(block, before) << "offset " << c.offset << ", " << c.bytes << " bytes";
  }
}

// A large store is readied in parts, on several threads at once: every whole page of
// it is present afterwards, none left out between two parts, whatever the number of
// pages and where the store begins and ends inside them.
TEST(PosixPictureFile, ReadyingALargePixelStoreMakesEveryPagePresent) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // 2, 3, 4 and more parts, with page counts that do not divide evenly.
  const std::size_t pageCounts[] = {2 * 256 + 1, 3 * 256 + 7, 8 * 256 + 13, 33 * 256 + 3};
  for (const std::size_t pages : pageCounts) {
    const std::size_t bytes = (pages + 2) * page;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapped);
    // The store starts inside the first page and ends inside the last one.
    PreparePixelStore(base + page / 2, (pages + 1) * page);
    std::vector<unsigned char> present(pages + 2);
    ASSERT_EQ(mincore(base, bytes, present.data()), 0);
    if ((present[1] & 1) == 0 && (present[pages] & 1) == 0) {
      munmap(mapped, bytes);
      GTEST_SKIP() << "this kernel does not make pages present on advice";
    }
    for (std::size_t i = 1; i <= pages; ++i) EXPECT_EQ(present[i] & 1, 1) << "page " << i << " of " << pages;
    munmap(mapped, bytes);
  }
}

}  // namespace
}  // namespace intro

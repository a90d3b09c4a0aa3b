// The PNG decoder's inflate on its own: zlib streams of every kind of block, read in
// runs of any size, copies from the farthest distance across moves of the window,
// bare deflate data, and damaged streams, each refused with its reason; a stream cut
// or damaged anywhere reads the same in one run as a byte at a time.
#include "pictures/png_inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "deflate_writer.h"

namespace intro {
namespace {

using namespace deflate_writer;

constexpr std::size_t kWholeStream = SIZE_MAX;

// The stream in runs of run bytes; failing: the data fails after its last byte, as
// a damaged chunk around it would.
class Runs : public CompressedData {
 public:
  Runs(const Bytes& stream, std::size_t run, bool failing) : stream_(stream), run_(run), failing_(failing) {}

  bool More(const unsigned char*& at, const unsigned char*& stop) override {
    if (next_ >= stream_.size()) {
      failed_ = failing_;
      return false;
    }
    const std::size_t step = std::min(run_, stream_.size() - next_);
    at = reinterpret_cast<const unsigned char*>(stream_.data()) + next_;
    stop = at + step;
    next_ += step;
    return true;
  }
  bool Failed() const override { return failed_; }

 private:
  const Bytes& stream_;
  std::size_t run_;
  bool failing_;
  std::size_t next_ = 0;
  bool failed_ = false;
};

struct Inflated {
  bool ok = false;
  const char* failure = nullptr;
  Bytes bytes;
};

// Everything the stream gives, taken as the decoder takes it (at most wanted bytes,
// in pieces of up to 1000), then the rest inflated unseen and the end checked.
Inflated InflateAll(const Bytes& stream, std::size_t run = kWholeStream, bool zlib = true,
                    std::size_t wanted = kWholeStream, bool failing = false) {
  Runs runs(stream, run, failing);
  Inflater inflater(runs, zlib);
  std::vector<unsigned char> window(Inflater::kWindowBytes);
  inflater.Start(window.data(), nullptr, nullptr);
  Inflated result;
  constexpr std::size_t kPiece = 1000;
  if (!zlib || inflater.ReadZlibHeader()) {
    while (result.bytes.size() < wanted) {
      const unsigned char* from = nullptr;
      const std::size_t got = inflater.Take(from, std::min(kPiece, wanted - result.bytes.size()));
      if (got == 0) break;
      result.bytes.append(reinterpret_cast<const char*>(from), got);
    }
    if (!inflater.Failed() && inflater.InflateRest(result.bytes.size())) inflater.CheckStreamEnd();
  }
  result.ok = !inflater.Failed();
  result.failure = inflater.Failure();
  return result;
}

// Bytes that compress: noise, with runs repeating what came before at several distances.
Bytes Sample(std::size_t size, std::uint32_t seed) {
  Bytes bytes;
  std::uint32_t state = seed * 2654435761U + 1;
  while (bytes.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t back = state % 3000;
    if (bytes.size() > back + 40 && state % 4 == 0) {
      bytes += bytes.substr(bytes.size() - back - 1, 20 + state % 20);
    } else {
      bytes += static_cast<char>(state >> 24);
    }
  }
  bytes.resize(size);
  return bytes;
}

TEST(PngInflate, GivesTheBytesOfEveryKindOfBlockInRunsOfAnySize) {
  // Larger than two windows, so the window moves back several times.
  const Bytes raw = Sample(150000, 3);
  for (const Blocks how : {Blocks::kStored, Blocks::kStbFixed, Blocks::kMixed}) {
    const Bytes stream = Compress(raw, how);
    for (const std::size_t run : {kWholeStream, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(kBlocksName[static_cast<int>(how)]) + ", runs of " + std::to_string(run));
      const Inflated inflated = InflateAll(stream, run);
      EXPECT_TRUE(inflated.ok) << (inflated.failure != nullptr ? inflated.failure : "");
      EXPECT_TRUE(inflated.bytes == raw);
    }
  }
}

TEST(PngInflate, CopiesFromTheFarthestDistanceAcrossWindowMoves) {
  constexpr std::size_t kFarthestCopy = 32768;
  Bytes raw = Sample(kFarthestCopy, 11);
  for (int repeat = 0; repeat < 4; ++repeat) raw += raw.substr(raw.size() - kFarthestCopy, kFarthestCopy);
  const std::vector<Token> tokens = Tokens(raw, 0, raw.size());
  ASSERT_TRUE(std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.distanceSymbol == 29; }))
      << "the test's stream has no copy from 32 KB back";
  for (const Blocks how : {Blocks::kStbFixed, Blocks::kMixed}) {
    SCOPED_TRACE(kBlocksName[static_cast<int>(how)]);
    const Inflated inflated = InflateAll(Compress(raw, how));
    EXPECT_TRUE(inflated.ok);
    EXPECT_TRUE(inflated.bytes == raw);
  }
}

TEST(PngInflate, ReadsBareDeflateDataWithoutHeaderOrChecksum) {
  const Bytes raw = Sample(5000, 5);
  BitWriter w;
  PutDynamicBlock(w, Tokens(raw, 0, raw.size()), true);
  const Bytes bare = w.Finish();
  // Each code is read with 16 bits at hand, as stb_image reads it: bytes after the
  // data (a zlib stream's checksum, here two more) carry its last code.
  const Inflated inflated = InflateAll(bare + Bytes(2, '\0'), kWholeStream, false);
  EXPECT_TRUE(inflated.ok);
  EXPECT_TRUE(inflated.bytes == raw);
  EXPECT_FALSE(InflateAll(bare, kWholeStream, false).ok);
  // The same data with a zlib header and checksum is not bare data.
  EXPECT_FALSE(InflateAll(Compress(raw, Blocks::kMixed), kWholeStream, false).ok);
}

TEST(PngInflate, GivesNothingForAStreamOfOneEmptyBlock) {
  const Inflated inflated = InflateAll(Compress("", Blocks::kStored));
  EXPECT_TRUE(inflated.ok);
  EXPECT_TRUE(inflated.bytes.empty());
}

Bytes ZlibOf(const std::vector<Token>& tokens, const Bytes& inflated) {
  BitWriter w;
  PutFixedBlock(w, tokens, true);
  return Zlib(w.Finish(), inflated);
}

TEST(PngInflate, RefusesDamagedStreamsWithTheirReason) {
  const Bytes raw = Sample(3000, 9);
  const Bytes good = Compress(raw, Blocks::kMixed);
  Bytes wrongCheck = good;
  wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 1);
  // A copy of 3 bytes from distance code 30, which has no distance.
  const Token noDistance{257, 0, 0, 30, 0, 0};
  struct Case {
    const char* name;
    Bytes stream;
    const char* failure;
  };
  const Case cases[] = {
      {"a header whose check is wrong", Bytes("\x78\x02", 2) + good.substr(2), kBadZlib},
      {"a method other than deflate", Bytes("\x77\x09", 2) + good.substr(2), kBadZlib},
      {"a preset dictionary", Bytes("\x78\x3F", 2) + good.substr(2), kBadZlib},
      {"a window over 32 KB", Bytes("\x88\x1C", 2) + good.substr(2), kWideWindow},
      {"a block of the fourth type", Bytes("\x78\x01\x07", 3), kBadData},
      {"a stored block whose length's complement is wrong", Bytes("\x78\x01\x01\x05\x00\x05\x00", 7) + "abcde",
       kBadData},
      {"a copy from before the first byte", ZlibOf({Copy(3, 1)}, ""), kBadData},
      {"a copy from no distance", ZlibOf({Literal('a'), noDistance}, "a"), kNoDistance},
      {"a wrong checksum", wrongCheck, kBadDataCheck},
      {"no checksum", good.substr(0, good.size() - 4), kNoDataCheck},
      {"half a checksum", good.substr(0, good.size() - 2), kNoDataCheck},
  };
  for (const Case& c : cases) {
    const Inflated inflated = InflateAll(c.stream);
    EXPECT_FALSE(inflated.ok) << c.name;
    EXPECT_STREQ(inflated.failure != nullptr ? inflated.failure : "", c.failure) << c.name;
  }
}

TEST(PngInflate, InflatesNoFurtherThanTwiceTheBytesTaken) {
  // 10 bytes wanted of a stream that goes on for 200 KB: the rest is more than a
  // window's worth beyond them.
  const Bytes stream = Compress(Bytes(200000, 'x'), Blocks::kStbFixed);
  const Inflated inflated = InflateAll(stream, kWholeStream, true, 10);
  EXPECT_FALSE(inflated.ok);
  EXPECT_STREQ(inflated.failure, kTooMuchData);
  // Up to the window's worth past them, the rest is inflated for its checksum.
  EXPECT_TRUE(InflateAll(Compress(Bytes(60000, 'x'), Blocks::kStbFixed), kWholeStream, true, 10).ok);
}

TEST(PngInflate, AFailureOfTheDataIsTheDatasNotTheInflaters) {
  const Bytes good = Compress(Sample(3000, 13), Blocks::kMixed);
  const Inflated inflated = InflateAll(good.substr(0, good.size() / 2), kWholeStream, true, kWholeStream, true);
  EXPECT_FALSE(inflated.ok);
  EXPECT_EQ(inflated.failure, nullptr);  // the decoder keeps its own reason
}

TEST(PngInflate, ReadsACutOrDamagedStreamAsItDoesAByteAtATime) {
  ForEachCutOrDamaged(Compress(Sample(1500, 17), Blocks::kMixed), [](const Bytes& data, const std::string& where) {
    const Inflated whole = InflateAll(data);
    const Inflated bytewise = InflateAll(data, 1);
    EXPECT_EQ(whole.ok, bytewise.ok) << where;
    EXPECT_EQ(whole.failure, bytewise.failure) << where;
    EXPECT_TRUE(whole.bytes == bytewise.bytes) << where;
  });
}

}  // namespace
}  // namespace intro

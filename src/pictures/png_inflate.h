// The compressed image data of a PNG file inflated (RFC 1951) a window at a time:
// a zlib stream (RFC 1950), its header and Adler-32 checked, or in Apple's variant
// the bare deflate data. Blocks of every kind; codes are decoded through a table of
// short codes, on 64-bit machines by a quick path with a 64-bit bit buffer while
// enough of the data is at hand. What is accepted, and where the data is taken to
// end, follow stb_image 2.27, so every picture it showed looks the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace intro {

// Why inflating failed, in the words the PNG decoder's Failure() gives.
inline constexpr char kBadZlib[] = "bad compressed data header";

// RFC 1950 allows windows of at most 32 KB; stb_image did not look.
inline constexpr char kWideWindow[] = "compressed data with a window over 32 KB";

inline constexpr char kBadData[] = "bad compressed data";

// A copy from distance 0 (codes 30 and 31) repeats bytes not yet written: stb_image
// gave whatever its memory held.
inline constexpr char kNoDistance[] = "compressed data copies from no distance";

inline constexpr char kShortData[] = "not enough image data";

inline constexpr char kBadDataCheck[] = "the image data's checksum is wrong";

inline constexpr char kNoDataCheck[] = "the image data's checksum is missing";

// Compressed data that goes on inflating past the picture's rows is inflated to its
// end for its checksum, but no further than the picture's own data again: a small
// file must not keep the program inflating for minutes.
inline constexpr char kTooMuchData[] = "far more image data than the picture has";

// Where the compressed bytes come from: runs of the data, front to back.
class CompressedData {
 public:
  virtual ~CompressedData() = default;
  // Called once the inflater has used every byte up to at, the end of the run it
  // was given: the next run at [at, stop). False when there is no more data, for
  // its end or a failure (Failed()); the data then reads as zeros.
  virtual bool More(const unsigned char*& at, const unsigned char*& stop) = 0;
  virtual bool Failed() const = 0;
};

class Inflater {
 public:
  // The bytes the inflater's window takes: the history copies reach back into, the
  // span inflated between moves of the window, and what a copy may write past it.
  static const std::size_t kWindowBytes;

  // zlib: the data is a zlib stream (false: bare deflate data, Apple's variant).
  Inflater(CompressedData& data, bool zlib);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Begins with the data's first run [at, stop), inflating into window
  // (kWindowBytes, which the inflater uses until it is done).
  void Start(unsigned char* window, const unsigned char* at, const unsigned char* stop);
  // Checks the zlib header (a zlib stream only).
  bool ReadZlibHeader();
  // Up to want inflated bytes at from; 0 once the data has ended or failed.
  std::size_t Take(const unsigned char*& from, std::size_t want);
  // After the last byte wanted: inflates the rest of the data, unseen, for its
  // checksum, but no more than the bytes taken (wanted) or two windows' worth,
  // whichever is more (kTooMuchData).
  bool InflateRest(std::uint64_t wanted);
  // After the last block: the Adler-32 at the next byte boundary (a zlib stream).
  bool CheckStreamEnd();

  // Zeros were read past the end of the data.
  bool Padded() const;
  // Every byte of the data's last run was used.
  bool RunUsed() const;
  bool Failed() const;
  // Why it failed, in the words above; null when it failed because the data did.
  const char* Failure() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace intro

// JPEG pictures decoded by libjpeg-turbo, read from the picture file through a
// source manager of our own and written a few rows at a time straight into the
// caller's pixel store: libjpeg-turbo converts the colours itself, into words of
// 0xFFRRGGBB, except for CMYK and YCCK pictures, whose rows come as CMYK and are
// turned into words in place.
//
// Before libjpeg reads the file, one walk over its markers (no entropy decoding,
// a scan over the bytes for 0xFF) counts its scans and the blocks each one
// covers: a file of more scans, or of more work, than a picture of its size
// needs is refused before a coefficient is decoded, so the time a file costs is
// bounded by its size and its pixels, not by what its headers claim. The file is
// then read again from its start by libjpeg.
//
// The decoder shows what libjpeg-turbo shows and refuses what loses pixels: of
// libjpeg's warnings, those of data that is cut short, damaged or out of order
// end the decoding as errors do (libjpeg would go on with made-up pixels); those
// that lose no pixel are passed over (see OnMessage). A file that ends before its
// end marker is cut off (libjpeg's own sources would fill it with grey), and a
// picture that needs more memory on the way than the program's cap leaves beside
// its pixels (the coefficients of a progressive picture, or of one whose
// components come in scans of their own) is refused as too large, since libjpeg
// may put nothing in temporary files. libjpeg reports errors by calling back;
// they return here by longjmp, so the functions between the setjmp in Guarded
// and libjpeg hold no object with a destructor.
#include "pictures/jpeg_decode.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>
// After jpeglib.h: its configuration says which of the messages there are.
#include <jerror.h>

#include "pictures/decode.h"
#include "pictures/picture_file.h"

namespace intro {
namespace {

// What the program's memory cap (1.25 x the largest picture + 16 MB) leaves the
// decoding of one picture, its pixels included: the 16 MB are the program's own.
// A picture's decoding may use what this leaves beside its pixels: 274 MB beside
// a 4000 x 3000 picture (46 MB), whose coefficients in full colour take 69 MB.
constexpr std::int64_t kPictureAndDecoding = kMaxPictureBytes + kMaxPictureBytes / 4;
constexpr std::int64_t kPixelBytes = 4;
constexpr std::int64_t kMegabyte = std::int64_t{1} << 20;
// The limit libjpeg-turbo's TurboJPEG interface sets for callers that guard
// against hostile files (TJFLAG_LIMITSCANS), while real encoders write at most a
// few dozen scans.
constexpr int kMostScans = 500;
// A progressive scan visits every block of its components, however few bytes it
// has (a run of empty blocks is one code), at about 6.5 ns a block here: the
// scans' blocks together are what a file costs. Real encoders' scans cover each
// block of a picture 5 to 7 times over. A file may have scans covering up to
// kMostPasses times its blocks, or kFreeBlockScans blocks in all (a small
// picture of many scans costs nothing): about 0.3 s at most, for the largest
// progressive picture the memory cap takes.
constexpr std::uint64_t kMostPasses = 32;
constexpr std::uint64_t kFreeBlockScans = std::uint64_t{32} << 20;
// libjpeg-turbo's Huffman decoder takes a fast path while it holds at least 512
// bytes for each block of a unit; that path passes over a code no table has
// (damaged data) without a warning. Handed fewer bytes at a time, it checks
// every code.
constexpr std::size_t kInputBlock = 256;
constexpr std::size_t kWalkBlock = 16384;  // bytes read at a time by the walk over the markers
constexpr int kMostRowsAtOnce = 4;         // libjpeg's rec_outbuf_height is at most this

constexpr char kNoFailure[] = "no failure";
constexpr char kNotJpeg[] = "not a JPEG file";
constexpr char kCutOff[] = "the file is cut off";
constexpr char kBeyondBudget[] = "decoding it needs more than the %lld MB the memory cap leaves beside the picture";
constexpr char kTooManyScans[] = "more than 500 scans";
constexpr char kTooMuchWork[] = "its %d scans cover its blocks %.1f times over, more than 32";
constexpr char kNoRows[] = "the decoder gave no rows";
constexpr char kNoEnd[] = "the decoder did not reach the end marker";
constexpr char kNoHeaderRead[] = "the frame header was not read";
constexpr char kReadTwice[] = "the pixels were already read";

// Markers, as the walk over them tells them apart.
constexpr int kMarkerByte = 0xFF;
constexpr int kStuffed = 0x00;  // after 0xFF in entropy-coded data: the byte 0xFF itself
constexpr int kStartOfImage = 0xD8;
constexpr int kEndOfImage = 0xD9;
constexpr int kStartOfScan = 0xDA;
constexpr int kFirstRestart = 0xD0;
constexpr int kLastRestart = 0xD7;
constexpr int kArithmeticTemporary = 0x01;  // TEM: no length either
constexpr int kSegmentLengthBytes = 2;
constexpr int kComponentIds = 256;
constexpr int kScanComponentBytes = 2;  // id, table selectors

// The order of a word's bytes in memory, as libjpeg-turbo writes them.
constexpr J_COLOR_SPACE kWordColours = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr unsigned kFull = 255;

// a x b / 255, rounded to the nearest.
constexpr unsigned Scale(unsigned a, unsigned b) {
  const unsigned t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// A row of CMYK samples turned into words in place. Photoshop stores the inks
// inverted (255 is no ink) and marks its files with an Adobe segment; without
// one, 255 is full ink.
void CmykToWords(unsigned char* row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    const unsigned char* p = row + std::size_t{x} * 4;
    unsigned c = p[0];
    unsigned m = p[1];
    unsigned y = p[2];
    unsigned k = p[3];
    if (!inverted) c = kFull - c, m = kFull - m, y = kFull - y, k = kFull - k;
    const std::uint32_t word = kOpaque | (Scale(c, k) << kRedShift) | (Scale(m, k) << kGreenShift) | Scale(y, k);
    reinterpret_cast<std::uint32_t*>(row)[x] = word;
  }
}

// The file's scans, as one walk over its markers finds them: how many, and how
// many of them each component (by its id) is in. The walk reads segments by
// their lengths and passes over entropy-coded data to the next marker, as
// libjpeg's marker reader does, and stops at the end marker or the file's end.
struct ScanCount {
  int scans = 0;
  std::uint32_t scansOf[kComponentIds] = {};
};

class MarkerWalk {
 public:
  explicit MarkerWalk(PictureFile& file) : file_(file) {}

  ScanCount Walk() {
    ScanCount count;
    if (Next() != kMarkerByte || Next() != kStartOfImage) return count;  // libjpeg names what it is
    for (;;) {
      if (!ToMarkerByte()) return count;
      int code = Next();
      while (code == kMarkerByte) code = Next();  // fill bytes
      if (code < 0 || code == kEndOfImage) return count;
      // A stuffed byte or a restart marker is part of a scan's data; a lone start
      // or TEM has no length.
      if (code == kStuffed || (code >= kFirstRestart && code <= kLastRestart) || code == kStartOfImage ||
          code == kArithmeticTemporary)
        continue;
      const int high = Next();
      const int low = Next();
      if (low < 0) return count;
      int left = (high << 8 | low) - kSegmentLengthBytes;
      if (code == kStartOfScan) {
        const int components = Next();
        if (components < 0) return count;
        --left;
        for (int i = 0; i < components && left >= kScanComponentBytes; ++i, left -= kScanComponentBytes) {
          const int id = Next();
          if (Next() < 0) return count;
          ++count.scansOf[id];
        }
        // Counted on past the limit only as far as telling it is passed.
        if (++count.scans > kMostScans) return count;
      }
      if (left > 0) Pass(static_cast<std::size_t>(left));
    }
  }

 private:
  int Next() {
    if (at_ == end_ && !Fill()) return -1;
    return block_[at_++];
  }

  bool Fill() {
    end_ = file_.Read(block_, sizeof block_);
    at_ = 0;
    return end_ > 0;
  }

  // On to the next 0xFF, taken: entropy-coded data and stray bytes are passed over.
  bool ToMarkerByte() {
    for (;;) {
      if (at_ == end_ && !Fill()) return false;
      const void* found = std::memchr(block_ + at_, kMarkerByte, end_ - at_);
      if (found != nullptr) {
        at_ = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - block_) + 1;
        return true;
      }
      at_ = end_;
    }
  }

  void Pass(std::size_t count) {
    const std::size_t held = end_ - at_;
    if (count <= held) {
      at_ += count;
      return;
    }
    at_ = end_;
    file_.Skip(count - held);
  }

  PictureFile& file_;
  unsigned char block_[kWalkBlock] = {};
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

enum class Fault { kNone, kDamaged, kOverBudget };

// Whether a warning of libjpeg's is of pixels lost: made up, left blank or
// misplaced. Every warning it gives is one of these.
bool LosesPixels(int code) {
  switch (code) {
    // Bytes between segments, or after a scan's data, that no segment has: libjpeg
    // passes over them to the next marker, every block of the scan decoded (camera
    // and motion-JPEG files pad their data so).
    case JWRN_EXTRANEOUS_DATA:
    // A JFIF version it does not know: the segment only says how to show the
    // picture's pixels, which are the same.
    case JWRN_JFIF_MAJOR:
    // An Adobe colour transform it does not know: it takes the usual one for the
    // number of components, as every reader does.
    case JWRN_ADOBE_XFORM:
    // A sequential scan whose spectral fields are not 0-63: they mean nothing in a
    // sequential scan and are not used.
    case JWRN_NOT_SEQUENTIAL:
    // A damaged colour profile segment: the decoder does not read the profile.
    case JWRN_BOGUS_ICC:
      return false;
    // A scan's data ends before its last block: libjpeg would leave the rest blank.
    case JWRN_HIT_MARKER:
    // A code no Huffman table has, or an arithmetic code that cannot be: libjpeg
    // would make up the rest of the segment.
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    // A restart marker missing or out of order: blocks left blank or misplaced.
    case JWRN_MUST_RESYNC:
    // A refinement scan without the scan it refines, or a coefficient sent twice:
    // the coefficients are wrong.
    case JWRN_BOGUS_PROGRESSION:
    // The file ends early (our source says so before libjpeg can).
    case JWRN_JPEG_EOF:
      return true;
    // Any other, such as JWRN_TOO_MUCH_DATA (only its compressor gives that).
    default:
      return true;
  }
}

}  // namespace

struct JpegDecoder::State {
  explicit State(PictureFile& from) : source(from) {
    jpeg_std_error(&errors);
    errors.error_exit = OnError;
    errors.emit_message = OnMessage;
    info.err = &errors;
    info.client_data = this;
    input.init_source = [](j_decompress_ptr) {};
    input.fill_input_buffer = Fill;
    input.skip_input_data = Skip;
    input.resync_to_restart = jpeg_resync_to_restart;
    input.term_source = [](j_decompress_ptr) {};
    progress.progress_monitor = CountScans;
  }
  ~State() {
    if (created) jpeg_destroy_decompress(&info);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  PictureFile& source;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr input{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  ScanCount scans;  // from the walk over the markers
  bool created = false;
  bool header = false;   // ReadHeader answered true
  bool pending = false;  // the header's sides are known, but reading on failed
  bool pixelsRead = false;
  bool cutOff = false;  // the source had nothing more to give
  bool tooManyScans = false;
  bool tooMuchWork = false;  // the scans cover the blocks too many times over
  std::int64_t budget = 0;   // what the decoding may use beside the picture's pixels
  std::uint32_t* pixels = nullptr;
  Fault fault = Fault::kNone;
  char failure[JMSG_LENGTH_MAX] = {};
  JOCTET block[kInputBlock] = {};

  static State& Of(j_common_ptr common) { return *static_cast<State*>(common->client_data); }
  static State& Of(j_decompress_ptr decompress) { return *static_cast<State*>(decompress->client_data); }

  // Runs step; false when libjpeg reported an error on the way (recorded in
  // failure). Nothing here or in step may need destroying: longjmp skips it.
  static bool Guarded(State& s, void (*step)(State&)) {
    if (setjmp(s.jump) != 0) return false;
    step(s);
    return true;
  }

  static void Raise(j_common_ptr common, int code) {
    common->err->msg_code = code;
    common->err->error_exit(common);
  }

  // libjpeg's error callback: the reason is recorded and the decoding abandoned.
  static void OnError(j_common_ptr common) {
    State& s = Of(common);
    const int code = common->err->msg_code;
    s.fault = Fault::kDamaged;
    if (s.cutOff) {
      Say(s, kCutOff);
    } else if (s.tooManyScans) {
      Say(s, kTooManyScans);
    } else if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) {
      OverBudget(s);
    } else if (code == JERR_NO_SOI) {
      Say(s, kNotJpeg);
    } else {
      common->err->format_message(common, s.failure);
    }
    std::longjmp(s.jump, 1);
  }

  // Warnings (level -1) of pixels lost end the decoding as errors do; the others
  // are passed over (LosesPixels). Trace messages (levels 0 and up) are not shown.
  static void OnMessage(j_common_ptr common, int level) {
    if (level >= 0) return;
    const int code = common->err->msg_code;
    if (!LosesPixels(code)) return;
    OnError(common);
  }

  static void Say(State& s, const char* text) { std::snprintf(s.failure, sizeof s.failure, "%s", text); }

  static void OverBudget(State& s) {
    s.fault = Fault::kOverBudget;
    std::snprintf(s.failure, sizeof s.failure, kBeyondBudget, static_cast<long long>(s.budget / kMegabyte));
  }

  // The next block from the byte source. A source that has nothing more is a cut
  // file: libjpeg's own sources would make up an end marker and fill the rest
  // with grey.
  static boolean Fill(j_decompress_ptr decompress) {
    State& s = Of(decompress);
    const std::size_t got = s.source.Read(s.block, kInputBlock);
    if (got == 0) {
      s.cutOff = true;
      Raise(reinterpret_cast<j_common_ptr>(decompress), JERR_INPUT_EOF);
    }
    s.input.next_input_byte = s.block;
    s.input.bytes_in_buffer = got;
    return TRUE;
  }

  static void Skip(j_decompress_ptr decompress, long count) {
    jpeg_source_mgr& in = *decompress->src;
    while (count > 0 && static_cast<std::size_t>(count) > in.bytes_in_buffer) {
      count -= static_cast<long>(in.bytes_in_buffer);
      in.bytes_in_buffer = 0;
      Fill(decompress);
    }
    if (count > 0) {
      in.next_input_byte += count;
      in.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
  }

  // The walk over the markers counts the scans before any is decoded; this stays
  // as the limit's guard on libjpeg's own count.
  static void CountScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number <= kMostScans) return;
    Of(common).tooManyScans = true;
    Raise(common, JERR_NOT_COMPILED);  // the code is not shown: tooManyScans names the fault
  }

  static void ReadMarkers(State& s) {
    s.created = true;  // from here on there is something for jpeg_destroy to let go of
    jpeg_create_decompress(&s.info);
    s.info.src = &s.input;
    s.info.progress = &s.progress;
    jpeg_read_header(&s.info, TRUE);
    const std::int64_t pixelBytes = std::int64_t{s.info.image_width} * std::int64_t{s.info.image_height} * kPixelBytes;
    s.budget = std::max<std::int64_t>(kPictureAndDecoding - pixelBytes, 0);
    s.info.mem->max_memory_to_use = static_cast<long>(std::max<std::int64_t>(s.budget, 1));  // 0 would be no limit
    if (s.scans.scans > kMostScans) Stop(s, kTooManyScans);
    std::uint64_t blocks = 0;
    std::uint64_t blockScans = 0;
    for (int i = 0; i < s.info.num_components; ++i) {
      const jpeg_component_info& c = s.info.comp_info[i];
      const std::uint64_t its = std::uint64_t{c.width_in_blocks} * c.height_in_blocks;
      blocks += its;
      blockScans += its * s.scans.scansOf[c.component_id & (kComponentIds - 1)];
    }
    if (blockScans > kFreeBlockScans && blockScans > kMostPasses * blocks) {
      s.fault = Fault::kDamaged;
      s.tooMuchWork = true;
      std::snprintf(s.failure, sizeof s.failure, kTooMuchWork, s.scans.scans,
                    static_cast<double>(blockScans) / static_cast<double>(blocks));
      std::longjmp(s.jump, 1);
    }
    // A picture that must hold its coefficients (two bytes a sample, in whole
    // blocks) is refused here when they alone exceed the budget, before the
    // caller makes room for its pixels; libjpeg would refuse it only then.
    if (s.info.progressive_mode || s.info.comps_in_scan < s.info.num_components) {
      if (blocks * sizeof(JBLOCK) > static_cast<std::uint64_t>(s.budget)) {
        OverBudget(s);
        std::longjmp(s.jump, 1);
      }
    }
  }

  static void DecodeRows(State& s) {
    jpeg_decompress_struct& d = s.info;
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : kWordColours;
    jpeg_start_decompress(&d);
    JSAMPROW rows[kMostRowsAtOnce];
    while (d.output_scanline < d.output_height) {
      const JDIMENSION first = d.output_scanline;
      const JDIMENSION wanted = std::min<JDIMENSION>(kMostRowsAtOnce, d.output_height - first);
      for (JDIMENSION i = 0; i < wanted; ++i)
        rows[i] = reinterpret_cast<JSAMPROW>(s.pixels + std::size_t{first + i} * d.output_width);
      const JDIMENSION got = jpeg_read_scanlines(&d, rows, wanted);
      // Only a source that suspends gets no rows, and ours never does.
      if (got == 0) Stop(s, kNoRows);
      if (cmyk) {
        for (JDIMENSION i = 0; i < got; ++i) CmykToWords(rows[i], d.output_width, d.saw_Adobe_marker != FALSE);
      }
    }
    // It reads on to the end marker; it would stop short only where a source
    // suspends.
    if (jpeg_finish_decompress(&d) == FALSE) Stop(s, kNoEnd);
  }

  [[noreturn]] static void Stop(State& s, const char* why) {
    Say(s, why);
    s.fault = Fault::kDamaged;
    std::longjmp(s.jump, 1);
  }
};

JpegDecoder::JpegDecoder(PictureFile& source) : state_(new State(source)) { State::Say(*state_, kNoFailure); }

JpegDecoder::~JpegDecoder() { delete state_; }

bool JpegDecoder::ReadHeader() {
  State& s = *state_;
  if (s.created) return s.header;
  {
    MarkerWalk walk(s.source);
    s.scans = walk.Walk();
  }
  s.source.Rewind();
  if (State::Guarded(s, State::ReadMarkers)) {
    s.header = true;
    return true;
  }
  // The frame's sides are read before anything else in it, and they are what the
  // caller checks first: a picture too large to hold is refused as such even when
  // what follows its frame header is damaged. Our own refusals of the whole
  // file, for its scans, stand at once, before room is made for its pixels.
  s.header = s.fault == Fault::kDamaged && s.info.image_width > 0 && s.info.image_height > 0 &&
             s.scans.scans <= kMostScans && !s.tooMuchWork;
  s.pending = s.header;
  return s.header;
}

std::int32_t JpegDecoder::Width() const { return static_cast<std::int32_t>(state_->info.image_width); }

std::int32_t JpegDecoder::Height() const { return static_cast<std::int32_t>(state_->info.image_height); }

bool JpegDecoder::ReadPixels(std::uint32_t* pixels) {
  State& s = *state_;
  if (!s.header) {
    State::Say(s, kNoHeaderRead);
    s.fault = Fault::kDamaged;
    return false;
  }
  if (s.pixelsRead) {
    State::Say(s, kReadTwice);
    s.fault = Fault::kDamaged;
    return false;
  }
  s.pixelsRead = true;
  if (s.pending) return false;  // the failure from reading the header stands
  s.pixels = pixels;
  return State::Guarded(s, State::DecodeRows);
}

const char* JpegDecoder::Failure() const { return state_->failure; }

bool JpegDecoder::TooLarge() const { return state_->fault == Fault::kOverBudget; }

}  // namespace intro

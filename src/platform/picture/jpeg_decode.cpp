// JPEG pictures decoded by libjpeg-turbo, read from the byte source through a
// source manager of our own and written a few rows at a time straight into the
// caller's pixel store: libjpeg-turbo converts the colours itself, into words of
// 0xFFRRGGBB, except for CMYK and YCCK pictures, whose rows come as CMYK and are
// turned into words in place.
//
// The decoder is held to the file: every warning of damaged data is an error, a
// file that ends before its end marker is cut off (libjpeg's own sources would
// fill it with grey), and a picture that needs more than kMemoryBudget on the way
// (the coefficients of a progressive picture, or of one whose components come in
// scans of their own) is refused as too large, since libjpeg may put nothing in
// temporary files. libjpeg reports errors by calling back; they return here by
// longjmp, so the functions between the setjmp in Guarded and libjpeg hold no
// object with a destructor.
#include "platform/picture/jpeg_decode.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jerror.h>
#include <jpeglib.h>

namespace intro {
namespace {

// What a picture may need beside its pixels: 64 MB holds the coefficients of a
// progressive 4:2:0 picture of about 22 million pixels (three bytes a pixel).
constexpr long kMemoryBudget = 64L * 1024 * 1024;
// The limit libjpeg-turbo's TurboJPEG interface sets for callers that guard
// against hostile files (TJFLAG_LIMITSCANS): a progressive file may carry
// thousands of scans that each touch every block, tens of seconds in a picture
// of the budget's size, while real encoders write at most a few dozen.
constexpr int kMostScans = 500;
// libjpeg-turbo's Huffman decoder takes a fast path while it holds at least 512
// bytes for each block of a unit; that path passes over a code no table has
// (damaged data) without a warning. Handed fewer bytes at a time, it checks
// every code.
constexpr std::size_t kInputBlock = 256;
constexpr int kMostRowsAtOnce = 4;  // libjpeg's rec_outbuf_height is at most this

constexpr char kNoFailure[] = "no failure";
constexpr char kNotJpeg[] = "not a JPEG file";
constexpr char kCutOff[] = "the file is cut off";
constexpr char kBeyondBudget[] = "decoding it needs more than 64 MB beside the picture";
constexpr char kTooManyScans[] = "more than 500 scans";
constexpr char kExtraneousBytes[] = "Corrupt JPEG data: extraneous bytes before marker 0x%02x";
constexpr char kNoRows[] = "the decoder gave no rows";
constexpr char kNoEnd[] = "the decoder did not reach the end marker";
constexpr char kNoHeaderRead[] = "the frame header was not read";
constexpr char kReadTwice[] = "the pixels were already read";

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

enum class Fault { kNone, kDamaged, kOverBudget };

}  // namespace

struct JpegDecoder::State {
  explicit State(ByteSource& from) : source(from) {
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

  ByteSource& source;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr input{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  bool created = false;
  bool header = false;   // ReadHeader answered true
  bool pending = false;  // the header's sides are known, but reading on failed
  bool pixelsRead = false;
  bool cutOff = false;  // the source had nothing more to give
  bool tooManyScans = false;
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
      s.fault = Fault::kOverBudget;
      Say(s, kBeyondBudget);
    } else if (code == JERR_NO_SOI) {
      Say(s, kNotJpeg);
    } else if (code == JWRN_EXTRANEOUS_DATA) {
      // libjpeg's count of the bytes depends on how far its decoder had read
      // ahead, so on the blocks the file came in: only the marker is named.
      std::snprintf(s.failure, sizeof s.failure, kExtraneousBytes, common->err->msg_parm.i[1]);
    } else {
      common->err->format_message(common, s.failure);
    }
    std::longjmp(s.jump, 1);
  }

  // Warnings (level -1) of damaged data end the decoding as errors do: libjpeg
  // would go on and show made-up pixels. Two say nothing about the data: a JFIF
  // version this library does not know, and an Adobe colour transform it does
  // not know (it then takes the usual one for the number of components). Trace
  // messages (levels 0 and up) are not shown.
  static void OnMessage(j_common_ptr common, int level) {
    if (level >= 0) return;
    const int code = common->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
    OnError(common);
  }

  static void Say(State& s, const char* text) { std::snprintf(s.failure, sizeof s.failure, "%s", text); }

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

  static void CountScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number <= kMostScans) return;
    Of(common).tooManyScans = true;
    Raise(common, JERR_NOT_COMPILED);  // the code is not shown: tooManyScans names the fault
  }

  static void ReadMarkers(State& s) {
    s.created = true;  // from here on there is something for jpeg_destroy to let go of
    jpeg_create_decompress(&s.info);
    s.info.mem->max_memory_to_use = kMemoryBudget;
    s.info.src = &s.input;
    s.info.progress = &s.progress;
    jpeg_read_header(&s.info, TRUE);
    // A picture that must hold its coefficients (two bytes a sample, in whole
    // blocks) is refused here when they alone exceed the budget, before the
    // caller makes room for its pixels; libjpeg would refuse it only then.
    if (s.info.progressive_mode || s.info.comps_in_scan < s.info.num_components) {
      std::uint64_t blocks = 0;
      for (int i = 0; i < s.info.num_components; ++i)
        blocks += std::uint64_t{s.info.comp_info[i].width_in_blocks} * s.info.comp_info[i].height_in_blocks;
      if (blocks * sizeof(JBLOCK) > static_cast<std::uint64_t>(kMemoryBudget))
        Raise(reinterpret_cast<j_common_ptr>(&s.info), JERR_NO_BACKING_STORE);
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

JpegDecoder::JpegDecoder(ByteSource& source) : state_(new State(source)) { State::Say(*state_, kNoFailure); }

JpegDecoder::~JpegDecoder() { delete state_; }

bool JpegDecoder::ReadHeader() {
  State& s = *state_;
  if (s.created) return s.header;
  if (State::Guarded(s, State::ReadMarkers)) {
    s.header = true;
    return true;
  }
  // The frame's sides are read before anything else in it, and they are what the
  // caller checks first: a picture too large to hold is refused as such even when
  // what follows its frame header is damaged.
  s.header = s.fault == Fault::kDamaged && s.info.image_width > 0 && s.info.image_height > 0;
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

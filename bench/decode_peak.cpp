// The picture decoder alone: decodes one file with the program's own decoder and
// prints how long that took and the process's peak memory before and after, beside
// the decoded picture's own size (4 bytes a pixel), all in KB; for a picture it
// refuses, the same with refused=1 (and status 1):
//   decode_peak PICTURE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "pictures/decode.h"

namespace {
constexpr double kScreenDpi = 96;
constexpr long kBytesPerKb = 1024;

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PICTURE\n", argv[0]);
    return 2;
  }
  const long before = PeakKb();
  const auto start = std::chrono::steady_clock::now();
  try {
    const intro::Picture picture = intro::DecodePicture(argv[1], kScreenDpi, kScreenDpi);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const auto pictureKb = static_cast<long>(picture.pixels.size() * sizeof picture.pixels[0]) / kBytesPerKb;
    std::printf("decode_ms=%.2f before=%ld after=%ld picture=%ld\n", took.count(), before, PeakKb(), pictureKb);
  } catch (const std::exception& e) {
    // A refusal is measured too: what the decoder took before it gave up.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("decode_ms=%.2f before=%ld after=%ld picture=0 refused=1\n", took.count(), before, PeakKb());
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}

// The resize in two passes, the one that shrinks the number of rows first: growing,
// each source row is resized across into a small ring of rows and each target row is
// the weighted sum of the ring's rows it needs; shrinking, the source rows are summed
// first and the sum resized across. Weights
// are whole 1/256ths that add up to exactly 256 for every target pixel, so an opaque
// picture stays exactly opaque and a premultiplied colour never exceeds its alpha.
// Both inner loops work on plain integers the compiler vectorises (an AVX2 version
// is chosen at run time where the processor has it). A large picture's target rows
// are split into bands resized on a few threads at once, joined before the resize
// returns; bench/blend_bench.cpp times it.
#include "pixels/scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>
#include <thread>
#include <vector>

namespace intro::pixels {

namespace {

constexpr int kWeightBits = 8;
constexpr std::uint32_t kWeightOne = 1U << kWeightBits;  // a weight of 1
constexpr std::uint32_t kHalf = kWeightOne / 2;          // rounds a weighted sum to the nearest
// Two channels a 32-bit word, each in a 16-bit lane: a channel times a weight
// (255 x 256) and the rounding half fit a lane, so the lanes never carry into each other.
constexpr std::uint32_t kEvenChannels = 0x00FF00FF;
constexpr std::uint32_t kOddChannels = 0xFF00FF00;
constexpr std::uint32_t kLaneHalves = kHalf << 16 | kHalf;
constexpr int kChannelBits = 8;
constexpr std::size_t kBytesPerPixel = 4;
constexpr std::uint32_t kOpaquePixel = 0xFF000000;

#if defined(__x86_64__) && defined(__has_attribute) && !defined(INTRO_NO_TARGET_CLONES)
#if __has_attribute(target_clones)
#define INTRO_SCALE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef INTRO_SCALE_CLONES
#define INTRO_SCALE_CLONES
#endif

// The most target pixels a run's pattern repeats after (a Run's kind).
constexpr int kMostRunTargets = 5;

// A stretch of a row's target pixels whose two taps repeat: every `targets` target
// pixels take the next `sources` source pixels, the same way each time. Target pixel
// from + m * targets + p mixes source pixels first[from] + m * sources + p and the
// next, with weights[2 * p] and weights[2 * p + 1]. The common scales repeat so across
// the whole row but its ends, and with the pattern known when it is compiled, the loop
// reads its source pixels in a row instead of gathering each one (kRunKinds).
struct Run {
  int kind = -1;  // into kRunKinds, -1 for no run
  std::int32_t from = 0;
  std::int32_t periods = 0;
  std::array<std::uint16_t, 2 * kMostRunTargets> weights{};
};

// Which source pixels make one target pixel along one side, and how much each
// counts: taps pixels from first[i] on, with weights[i * taps ..]. Every target pixel
// has the same number of taps (missing ones weigh 0), which keeps the loops simple.
struct Taps {
  int taps = 1;
  std::vector<std::int32_t> first;
  std::vector<std::uint16_t> weights;
  Run run;  // across a row only
};

// The weights of one target pixel, in whole 1/256ths that add up to 256: rounded,
// with what rounding lost or gained given to the largest.
void Quantise(const std::vector<double>& exact, std::uint16_t* out) {
  std::uint32_t sum = 0;
  std::size_t largest = 0;
  for (std::size_t k = 0; k < exact.size(); ++k) {
    out[k] = static_cast<std::uint16_t>(std::lround(exact[k] * kWeightOne));
    sum += out[k];
    if (exact[k] > exact[largest]) largest = k;
  }
  out[largest] = static_cast<std::uint16_t>(static_cast<std::int32_t>(out[largest]) +
                                            static_cast<std::int32_t>(kWeightOne) - static_cast<std::int32_t>(sum));
}

// The taps narrowed to the fewest that hold every target pixel's weights that are
// not 0. A shrinking side gets a window of the ratio rounded up and one more, for a
// target pixel that starts part-way into a source pixel; but at 4 : 3, 3 : 2 or 2 : 1
// no target pixel reaches into that many, so one tap of each weighs 0: dropping it
// saves a third of the work without changing a sum.
void Narrow(Taps& t, std::int32_t source) {
  const auto taps = static_cast<std::size_t>(t.taps);
  std::size_t needed = 1;
  for (std::size_t i = 0; i < t.first.size(); ++i) {
    const std::uint16_t* w = t.weights.data() + i * taps;
    std::size_t lo = 0;
    while (w[lo] == 0) ++lo;
    std::size_t hi = taps - 1;
    while (w[hi] == 0) --hi;
    needed = std::max(needed, hi - lo + 1);
  }
  if (needed == taps) return;
  std::vector<std::uint16_t> narrowed(t.first.size() * needed, 0);
  for (std::size_t i = 0; i < t.first.size(); ++i) {
    const std::uint16_t* w = t.weights.data() + i * taps;
    std::size_t lo = 0;
    while (w[lo] == 0) ++lo;
    const std::int32_t from = t.first[i] + static_cast<std::int32_t>(lo);
    const std::int32_t first = std::min(from, source - static_cast<std::int32_t>(needed));
    for (std::size_t k = 0; k < taps; ++k) {
      if (w[k] != 0)
        narrowed[i * needed + static_cast<std::size_t>(t.first[i] + static_cast<std::int32_t>(k) - first)] = w[k];
    }
    t.first[i] = first;
  }
  t.taps = static_cast<int>(needed);
  t.weights = std::move(narrowed);
}

// Growing: each target pixel's centre mapped into the source, between the two
// nearest source pixels' centres (the edge pixel alone beyond the outer centres).
// Shrinking: every source pixel the target pixel covers, by how much of it it covers.
Taps MakeTaps(std::int32_t source, std::int32_t target) {
  Taps t;
  const double ratio = static_cast<double>(source) / target;
  const bool growing = target >= source;
  t.taps = growing ? std::min(source, 2) : std::min(source, static_cast<std::int32_t>(std::ceil(ratio)) + 1);
  t.first.resize(static_cast<std::size_t>(target));
  t.weights.assign(static_cast<std::size_t>(target) * static_cast<std::size_t>(t.taps), 0);
  std::vector<double> exact(static_cast<std::size_t>(t.taps));
  for (std::int32_t i = 0; i < target; ++i) {
    std::fill(exact.begin(), exact.end(), 0.0);
    std::int32_t first = 0;
    if (growing) {
      const double at = (i + 0.5) * ratio - 0.5;
      const auto left = static_cast<std::int32_t>(std::floor(at));
      const double right = at - left;
      first = std::clamp(left, 0, source - t.taps);
      // The two pixels' weights, where they fall in the tap window (an edge pixel
      // beyond the outer centres takes them both).
      const std::int32_t a = std::clamp(left, 0, source - 1);
      const std::int32_t b = std::clamp(left + 1, 0, source - 1);
      exact[static_cast<std::size_t>(a - first)] += 1.0 - right;
      exact[static_cast<std::size_t>(b - first)] += right;
    } else {
      const double from = i * ratio;
      const double to = (i + 1) * ratio;
      first = std::clamp(static_cast<std::int32_t>(std::floor(from)), 0, source - t.taps);
      for (std::int32_t k = 0; k < t.taps; ++k) {
        const double covered = std::min(to, first + k + 1.0) - std::max(from, static_cast<double>(first + k));
        if (covered > 0) exact[static_cast<std::size_t>(k)] = covered / ratio;
      }
    }
    t.first[static_cast<std::size_t>(i)] = first;
    Quantise(exact, t.weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(t.taps));
  }
  Narrow(t, source);
  return t;
}

// One row resized across: each target pixel the weighted sum of its source pixels,
// two channels at a time in the lanes of a 32-bit word. With the number of taps
// known when it is compiled, the loop over the row vectorises (gathering each tap's
// pixels); ScaleRow picks the build for the taps at hand.
template <int Taps>
__attribute__((always_inline)) inline void ScaleRowOf(const std::uint32_t* __restrict source,
                                                      std::uint32_t* __restrict target, std::int32_t width,
                                                      const std::int32_t* __restrict first,
                                                      const std::uint16_t* __restrict weights, int taps) {
  const int count = Taps > 0 ? Taps : taps;
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint32_t* from = source + first[x];
    const std::uint16_t* w = weights + static_cast<std::size_t>(x) * static_cast<std::size_t>(count);
    std::uint32_t even = kLaneHalves;
    std::uint32_t odd = kLaneHalves;
    for (int k = 0; k < count; ++k) {
      even += (from[k] & kEvenChannels) * w[k];
      odd += (from[k] >> kChannelBits & kEvenChannels) * w[k];
    }
    target[x] = (even >> kWeightBits & kEvenChannels) | (odd & kOddChannels);
  }
}

INTRO_SCALE_CLONES void ScaleRow2(const std::uint32_t* __restrict source, std::uint32_t* __restrict target,
                                  std::int32_t width, const std::int32_t* __restrict first,
                                  const std::uint16_t* __restrict weights) {
  ScaleRowOf<2>(source, target, width, first, weights, 2);
}

INTRO_SCALE_CLONES void ScaleRow3(const std::uint32_t* __restrict source, std::uint32_t* __restrict target,
                                  std::int32_t width, const std::int32_t* __restrict first,
                                  const std::uint16_t* __restrict weights) {
  ScaleRowOf<3>(source, target, width, first, weights, 3);
}

INTRO_SCALE_CLONES void ScaleRowAny(const std::uint32_t* __restrict source, std::uint32_t* __restrict target,
                                    std::int32_t width, const std::int32_t* __restrict first,
                                    const std::uint16_t* __restrict weights, int taps) {
  ScaleRowOf<0>(source, target, width, first, weights, taps);
}

// Target pixels from to to - 1 of a row, each by its own taps.
void ScaleRowPart(const std::uint32_t* source, std::uint32_t* target, std::int32_t from, std::int32_t to,
                  const Taps& t) {
  if (to <= from) return;
  const auto at = static_cast<std::size_t>(from);
  const std::int32_t* first = t.first.data() + at;
  const std::uint16_t* weights = t.weights.data() + at * static_cast<std::size_t>(t.taps);
  if (t.taps == 2) return ScaleRow2(source, target + at, to - from, first, weights);
  if (t.taps == 3) return ScaleRow3(source, target + at, to - from, first, weights);
  ScaleRowAny(source, target + at, to - from, first, weights, t.taps);
}

// A run's periods (Run): each the same two-tap mix, as across a row, of the source
// pixels in a row.
template <int Targets, int Sources>
INTRO_SCALE_CLONES void ScaleRunOf(const std::uint32_t* __restrict source, std::uint32_t* __restrict target,
                                   std::int32_t periods, const std::uint16_t* __restrict weights) {
  std::array<std::uint32_t, Targets> w0{};
  std::array<std::uint32_t, Targets> w1{};
  for (std::size_t p = 0; p < Targets; ++p) {
    w0[p] = weights[2 * p];
    w1[p] = weights[2 * p + 1];
  }
  for (std::size_t m = 0; m < static_cast<std::size_t>(periods); ++m) {
    const std::uint32_t* from = source + m * Sources;
    std::uint32_t* to = target + m * Targets;
    for (std::size_t p = 0; p < Targets; ++p) {
      const std::uint32_t a = from[p];
      const std::uint32_t b = from[p + 1];
      const std::uint32_t even = (a & kEvenChannels) * w0[p] + (b & kEvenChannels) * w1[p] + kLaneHalves;
      const std::uint32_t odd =
          (a >> kChannelBits & kEvenChannels) * w0[p] + (b >> kChannelBits & kEvenChannels) * w1[p] + kLaneHalves;
      to[p] = (even >> kWeightBits & kEvenChannels) | (odd & kOddChannels);
    }
  }
}

struct RunKind {
  std::int32_t targets;
  std::int32_t sources;
  void (*scale)(const std::uint32_t*, std::uint32_t*, std::int32_t, const std::uint16_t*);
};
// The scales with a run: growing 2, 1.5 and 1.25 times (a desktop at 200, 150 and
// 125 %), shrinking to 3/4, 1/2 and 2/3 (an @2x picture at 150 %, 100 % and 133 %).
// (At 175 % target pixels of one period share a source pixel, which this loop's
// pattern does not hold; such a scale gathers, as any other does.)
constexpr RunKind kRunKinds[] = {
    {2, 1, &ScaleRunOf<2, 1>}, {3, 2, &ScaleRunOf<3, 2>}, {5, 4, &ScaleRunOf<5, 4>},
    {3, 4, &ScaleRunOf<3, 4>}, {1, 2, &ScaleRunOf<1, 2>}, {2, 3, &ScaleRunOf<2, 3>},
};
static_assert(std::all_of(std::begin(kRunKinds), std::end(kRunKinds),
                          [](const RunKind& k) { return k.targets <= kMostRunTargets; }));

// The longest run (Run) a side's taps hold, found from one of the first target pixels
// on (the edge pixels of a growing side repeat no pattern), or none.
Run FindRun(const Taps& t, std::int32_t source, std::int32_t target) {
  Run run;
  if (t.taps != 2) return run;
  const std::int32_t common = std::gcd(source, target);
  const auto kind = std::find_if(std::begin(kRunKinds), std::end(kRunKinds), [&](const RunKind& k) {
    return k.targets == target / common && k.sources == source / common;
  });
  if (kind == std::end(kRunKinds)) return run;
  const std::int32_t targets = kind->targets;
  const auto w = [&](std::int32_t x, std::int32_t k) { return t.weights[static_cast<std::size_t>(2 * x + k)]; };
  const auto f = [&](std::int32_t x) { return t.first[static_cast<std::size_t>(x)]; };
  for (std::int32_t from = 0; from < 2 * targets && from + targets <= target; ++from) {
    // Period m holds the pattern when each of its pixels has the taps of the same
    // pixel of the first period, moved on by m * sources.
    const auto holds = [&](std::int32_t m) {
      for (std::int32_t p = 0; p < targets; ++p) {
        const std::int32_t x = from + m * targets + p;
        if (f(x) != f(from) + m * kind->sources + p || w(x, 0) != w(from + p, 0) || w(x, 1) != w(from + p, 1)) {
          return false;
        }
      }
      return true;
    };
    std::int32_t periods = 0;
    while (from + (periods + 1) * targets <= target && holds(periods)) ++periods;
    if (periods == 0) continue;
    run.kind = static_cast<int>(kind - std::begin(kRunKinds));
    run.from = from;
    run.periods = periods;
    for (std::int32_t p = 0; p < targets; ++p) {
      run.weights[static_cast<std::size_t>(2 * p)] = w(from + p, 0);
      run.weights[static_cast<std::size_t>(2 * p + 1)] = w(from + p, 1);
    }
    return run;
  }
  return run;
}

// One row resized across: its run, if it has one, in a row, the rest pixel by pixel.
void ScaleRow(const std::uint32_t* source, std::uint32_t* target, std::int32_t width, const Taps& t) {
  const Run& run = t.run;
  if (run.kind < 0) return ScaleRowPart(source, target, 0, width, t);
  const RunKind& kind = kRunKinds[run.kind];
  const std::int32_t end = run.from + run.periods * kind.targets;
  ScaleRowPart(source, target, 0, run.from, t);
  kind.scale(source + t.first[static_cast<std::size_t>(run.from)], target + run.from, run.periods, run.weights.data());
  ScaleRowPart(source, target, end, width, t);
}

// Two rows weighted into one, the common case of a growing picture: pixel by pixel,
// two channels at a time in the lanes of a 32-bit word, as across a row.
INTRO_SCALE_CLONES void MixTwoRows(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
                                   std::uint32_t* __restrict out, std::size_t pixels, std::uint32_t wa,
                                   std::uint32_t wb) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t even = (a[i] & kEvenChannels) * wa + (b[i] & kEvenChannels) * wb + kLaneHalves;
    const std::uint32_t odd =
        (a[i] >> kChannelBits & kEvenChannels) * wa + (b[i] >> kChannelBits & kEvenChannels) * wb + kLaneHalves;
    out[i] = (even >> kWeightBits & kEvenChannels) | (odd & kOddChannels);
  }
}

// Three rows: a picture shrunk to between a half and the whole of its size.
INTRO_SCALE_CLONES void MixThreeRows(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
                                     const std::uint32_t* __restrict c, std::uint32_t* __restrict out,
                                     std::size_t pixels, const std::uint16_t* w) {
  const std::uint32_t wa = w[0];
  const std::uint32_t wb = w[1];
  const std::uint32_t wc = w[2];
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t even =
        (a[i] & kEvenChannels) * wa + (b[i] & kEvenChannels) * wb + (c[i] & kEvenChannels) * wc + kLaneHalves;
    const std::uint32_t odd = (a[i] >> kChannelBits & kEvenChannels) * wa +
                              (b[i] >> kChannelBits & kEvenChannels) * wb +
                              (c[i] >> kChannelBits & kEvenChannels) * wc + kLaneHalves;
    out[i] = (even >> kWeightBits & kEvenChannels) | (odd & kOddChannels);
  }
}

INTRO_SCALE_CLONES void AddRow(const unsigned char* __restrict row, std::uint16_t* __restrict sum, std::size_t bytes,
                               std::uint16_t weight) {
  for (std::size_t i = 0; i < bytes; ++i) sum[i] = static_cast<std::uint16_t>(sum[i] + row[i] * weight);
}

INTRO_SCALE_CLONES void FinishRow(const std::uint16_t* __restrict sum, unsigned char* __restrict out,
                                  std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(sum[i] >> kWeightBits);
}

}  // namespace

namespace {

// A resize split into bands of target rows gets a thread for every band but the
// first, which the calling thread does itself: up to this many, and no more than the
// processor has cores. Four bring the largest resize, a 4K picture shrunk to full HD,
// well inside one 4 ms tick; each band beyond gains less, and takes a core from what
// else the machine starts at the same time.
constexpr std::size_t kMostBands = 4;
// A resize is worth splitting from about this many pixels read and written, some 0.3 ms
// of work on one core: starting and joining a thread takes 30 to 40 microseconds. In
// bands a 480 x 360 picture grown to 150 % (560 000 pixels) came out no faster, a
// 640 x 480 one (a million) a quarter faster. A small picture is resized on the calling
// thread alone.
constexpr std::size_t kPixelsWorthBands = std::size_t{768} << 10;

// The rows of pixels weighted into out, by the number of rows (taps) at hand; sum
// holds a 16-bit sum for each byte of the row when there are more than three.
void MixRows(const std::uint32_t* const* rows, const std::uint16_t* w, int taps, std::uint32_t* out, std::size_t pixels,
             std::uint16_t* sum) {
  if (taps == 1) {
    std::memcpy(out, rows[0], pixels * kBytesPerPixel);
  } else if (taps == 2) {
    MixTwoRows(rows[0], rows[1], out, pixels, w[0], w[1]);
  } else if (taps == 3) {
    MixThreeRows(rows[0], rows[1], rows[2], out, pixels, w);
  } else {
    // Many rows, where a picture shrinks to less than half: byte by byte, each sum in
    // 16 bits of its own.
    const std::size_t bytes = pixels * kBytesPerPixel;
    std::fill(sum, sum + bytes, static_cast<std::uint16_t>(kHalf));
    for (int k = 0; k < taps; ++k) {
      if (w[k] != 0) AddRow(reinterpret_cast<const unsigned char*>(rows[k]), sum, bytes, w[k]);
    }
    FinishRow(sum, reinterpret_cast<unsigned char*>(out), bytes);
  }
}

void SetBits(std::uint32_t* row, std::size_t pixels, std::uint32_t bits) {
  if (bits == 0) return;
  for (std::size_t i = 0; i < pixels; ++i) row[i] |= bits;
}

// What every band of one resize shares, only read while the bands run.
struct Resize {
  const std::uint32_t* source;
  std::size_t sourceWidth;
  std::uint32_t* target;
  std::int32_t targetWidth;
  std::int32_t targetTop = 0;  // the target row target's first row is
  bool shrinking;              // down the picture
  bool sameWidth;
  // Set in every target pixel: the opaque alpha of a picture without alpha, given
  // to each row as it is made, while the row is still in the cache.
  std::uint32_t setBits;
  Taps across;
  Taps down;

  const std::uint32_t* SourceRow(std::int32_t r) const { return source + static_cast<std::size_t>(r) * sourceWidth; }
  std::uint32_t* TargetRow(std::int32_t y) const {
    return target + static_cast<std::size_t>(y - targetTop) * static_cast<std::size_t>(targetWidth);
  }
};

// The rows one band works in, all made on the calling thread before any band starts:
// a band allocates nothing, so nothing it does can fail on a thread of its own.
struct Scratch {
  std::vector<const std::uint32_t*> rows;  // the source rows of the target row at hand
  // Shrinking, the one row mixed at the source's width; growing, the ring of source
  // rows resized across, row r in slot r % taps, with the row each slot holds.
  std::vector<std::uint32_t> kept;
  std::vector<std::int32_t> held;
  std::vector<std::uint16_t> sum;  // for MixRows' many rows

  explicit Scratch(const Resize& r)
      : rows(static_cast<std::size_t>(r.down.taps)), held(static_cast<std::size_t>(r.down.taps), -1) {
    const std::size_t mixedWidth = r.shrinking ? r.sourceWidth : static_cast<std::size_t>(r.targetWidth);
    if (!r.sameWidth) kept.resize(r.shrinking ? r.sourceWidth : rows.size() * mixedWidth);
    if (r.down.taps > 3) sum.resize(mixedWidth * kBytesPerPixel);
  }
};

// The target rows top to bottom - 1. Each is a function of the source and the taps
// alone, so the rows come out the same whichever band, and whichever thread, makes them.
void ScaleBand(const Resize& r, std::int32_t top, std::int32_t bottom, Scratch& s) noexcept {
  const auto taps = static_cast<std::size_t>(r.down.taps);
  const auto targetWidth = static_cast<std::size_t>(r.targetWidth);
  if (r.shrinking) {
    // Shrinking down the picture: the rows are weighted together first, at the
    // source's width, so only the fewer target rows are resized across.
    for (std::int32_t y = top; y < bottom; ++y) {
      const std::int32_t first = r.down.first[static_cast<std::size_t>(y)];
      for (std::size_t k = 0; k < taps; ++k) s.rows[k] = r.SourceRow(first + static_cast<std::int32_t>(k));
      std::uint32_t* out = r.TargetRow(y);
      std::uint32_t* into = r.sameWidth ? out : s.kept.data();
      MixRows(s.rows.data(), r.down.weights.data() + static_cast<std::size_t>(y) * taps, r.down.taps, into,
              r.sourceWidth, s.sum.data());
      if (!r.sameWidth) {
        ScaleRow(s.kept.data(), out, r.targetWidth, r.across);
      }
      SetBits(out, targetWidth, r.setBits);
    }
    return;
  }

  // Growing down the picture (or keeping its height): the source rows are resized
  // across into the ring, kept while target rows still need them. Target rows need
  // source rows in rising order, so each is resized once in a band (the rows two
  // bands share, once in each).
  const auto acrossRow = [&](std::int32_t row) -> const std::uint32_t* {
    if (r.sameWidth) return r.SourceRow(row);
    const std::size_t slot = static_cast<std::size_t>(row) % taps;
    std::uint32_t* kept = s.kept.data() + slot * targetWidth;
    if (s.held[slot] != row) {
      ScaleRow(r.SourceRow(row), kept, r.targetWidth, r.across);
      s.held[slot] = row;
    }
    return kept;
  };
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::int32_t first = r.down.first[static_cast<std::size_t>(y)];
    for (std::size_t k = 0; k < taps; ++k) s.rows[k] = acrossRow(first + static_cast<std::int32_t>(k));
    std::uint32_t* out = r.TargetRow(y);
    MixRows(s.rows.data(), r.down.weights.data() + static_cast<std::size_t>(y) * taps, r.down.taps, out, targetWidth,
            s.sum.data());
    SetBits(out, targetWidth, r.setBits);
  }
}

Resize MakeResize(const std::uint32_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                  std::int32_t targetWidth, std::int32_t targetHeight, std::uint32_t setBits) {
  Resize r;
  r.source = source;
  r.sourceWidth = static_cast<std::size_t>(sourceWidth);
  r.target = nullptr;
  r.targetWidth = targetWidth;
  r.shrinking = targetHeight < sourceHeight;
  r.sameWidth = sourceWidth == targetWidth;
  r.setBits = setBits;
  if (!r.sameWidth) {
    r.across = MakeTaps(sourceWidth, targetWidth);
    r.across.run = FindRun(r.across, sourceWidth, targetWidth);
  }
  r.down = MakeTaps(sourceHeight, targetHeight);
  return r;
}

// How many bands a resize is worth: one for a small picture, else kMostBands, within
// the processor's cores and the target's rows. (Measured from just past
// kPixelsWorthBands up to full HD, every band up to the fourth made the resize faster.)
std::size_t BandsFor(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                     std::int32_t targetHeight) {
  const std::size_t pixels = static_cast<std::size_t>(sourceWidth) * static_cast<std::size_t>(sourceHeight) +
                             static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight);
  // The cores are only counted when it matters: the count is read from a file each time.
  if (pixels < kPixelsWorthBands || targetHeight < 2) return 1;
  const std::size_t cores = std::max(std::thread::hardware_concurrency(), 1U);
  return std::min({kMostBands, cores, static_cast<std::size_t>(targetHeight)});
}

// The resize in the given number of bands, or in as many as it is worth (BandsFor)
// for kBandsItIsWorth.
constexpr std::size_t kBandsItIsWorth = 0;

void ResizeInBands(const std::uint32_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                   std::uint32_t* target, std::int32_t targetWidth, std::int32_t targetHeight, std::size_t bands,
                   std::uint32_t setBits) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return;
  if (bands == kBandsItIsWorth) bands = BandsFor(sourceWidth, sourceHeight, targetWidth, targetHeight);
  Resize r = MakeResize(source, sourceWidth, sourceHeight, targetWidth, targetHeight, setBits);
  r.target = target;

  bands = std::clamp(bands, std::size_t{1}, static_cast<std::size_t>(targetHeight));
  const auto top = [&](std::size_t band) {
    return static_cast<std::int32_t>(static_cast<std::size_t>(targetHeight) * band / bands);
  };
  std::vector<Scratch> scratch;
  scratch.reserve(bands);
  for (std::size_t band = 0; band < bands; ++band) scratch.emplace_back(r);
  std::vector<std::thread> threads;
  threads.reserve(bands - 1);
  for (std::size_t band = 1; band < bands; ++band) {
    try {
      threads.emplace_back(ScaleBand, std::cref(r), top(band), top(band + 1), std::ref(scratch[band]));
    } catch (const std::exception&) {
      // No thread to be had (the system's limit on threads, or no memory for one's
      // stack): the calling thread resizes this band itself, the same rows.
      ScaleBand(r, top(band), top(band + 1), scratch[band]);
    }
  }
  ScaleBand(r, top(0), top(1), scratch[0]);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

struct BandScaler::State {
  Resize resize;
  Scratch scratch;
  explicit State(const Resize& r) : resize(r), scratch(resize) {}
};

BandScaler::BandScaler(const Picture& picture, std::int32_t width, std::int32_t height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  // As ScalePicture: a picture without alpha gets opaque pixels whatever its top byte holds.
  const std::uint32_t setBits = picture.hasAlpha ? 0 : kOpaquePixel;
  if (picture.widthPx <= 0 || picture.heightPx <= 0) return;
  state_ = std::make_unique<State>(
      MakeResize(picture.pixels.data(), picture.widthPx, picture.heightPx, width_, height_, setBits));
}

BandScaler::~BandScaler() = default;

void BandScaler::Rows(std::int32_t top, std::int32_t count, std::uint32_t* out) {
  if (!state_ || count <= 0) return;
  Resize& r = state_->resize;
  r.target = out;
  r.targetTop = top;
  ScaleBand(r, top, top + count, state_->scratch);
}

void ScalePixelsInBands(const std::uint32_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                        std::uint32_t* target, std::int32_t targetWidth, std::int32_t targetHeight, std::size_t bands) {
  ResizeInBands(source, sourceWidth, sourceHeight, target, targetWidth, targetHeight, std::max(bands, std::size_t{1}),
                0);
}

void ScalePixels(const std::uint32_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                 std::uint32_t* target, std::int32_t targetWidth, std::int32_t targetHeight) {
  ResizeInBands(source, sourceWidth, sourceHeight, target, targetWidth, targetHeight, kBandsItIsWorth, 0);
}

Picture ScalePicture(const Picture& picture, std::int32_t width, std::int32_t height) {
  Picture scaled;
  scaled.widthPx = std::max(width, 1);
  scaled.heightPx = std::max(height, 1);
  scaled.hasAlpha = picture.hasAlpha;
  scaled.Width = picture.Width;
  scaled.Height = picture.Height;
  // The pixels of a picture without alpha are opaque whatever their top byte holds:
  // shown through a window with alpha, they must say so.
  const std::uint32_t setBits = picture.hasAlpha ? 0 : kOpaquePixel;
  scaled.pixels.assign(static_cast<std::size_t>(scaled.widthPx) * static_cast<std::size_t>(scaled.heightPx), setBits);
  ResizeInBands(picture.pixels.data(), picture.widthPx, picture.heightPx, scaled.pixels.data(), scaled.widthPx,
                scaled.heightPx, kBandsItIsWorth, setBits);
  return scaled;
}

}  // namespace intro::pixels

// Histograms: IMG_PageGetHistogramm and the counting workers.
//
// Contents
//   counting kernels   partial counter sets, summed at the end; blue and
//                      green counted in pairs on large colour rectangles
//   partial counts     what one thread counts, added into the histograms
//   workers            by pixel format, kHistogramWorkers; on several
//                      threads a partial count per thread
//   IMG_PageGetHistogramm
//
// Partial sets.  Neighbouring pixels often share a value, and incrementing
// one counter twice in a row makes the second load wait for the first
// store.  Pixel k of each group of kSets goes to set k, so back-to-back
// increments of a channel land in different arrays; the sets are summed
// once the rows are done.
#include "filters/histogram.h"

#include <string.h>

#include "color/stat_bands.h"
#include "core/arith.h"
#include "core/ops/ops.h"
#include "filters/tone_apply.h"

namespace {

constexpr uint32_t kSets = 4;

// Counters of one count: set k, channel c, value v at sets[k][c][v].
typedef uint32_t CounterSet[4][256];

// ---- counting kernels -----------------------------------------------------

// Colour pixels of N bytes: blue byte 0, green 1, red 2 (and the luminance).
template <uint32_t N, bool Luminance>
void CountColour(const uint8_t* p, uint32_t n, CounterSet* sets) {
  uint32_t i = 0;
  for (; i + kSets <= n; i += kSets, p += kSets * N) {
    for (uint32_t k = 0; k < kSets; ++k) {
      const uint8_t* q = p + k * N;
      ++sets[k][kHistBlue][q[0]];
      ++sets[k][kHistGreen][q[1]];
      ++sets[k][kHistRed][q[2]];
      if (Luminance) ++sets[k][kHistLuminance][GrayValue(q[0], q[1], q[2])];
    }
  }
  for (; i < n; ++i, p += N) {
    ++sets[0][kHistBlue][p[0]];
    ++sets[0][kHistGreen][p[1]];
    ++sets[0][kHistRed][p[2]];
    if (Luminance) ++sets[0][kHistLuminance][GrayValue(p[0], p[1], p[2])];
  }
}

// Byte 0 of pixels of N bytes (gray values, palette indices) into channel c.
template <uint32_t N>
void CountBytes(const uint8_t* p, uint32_t n, CounterSet* sets, uint32_t c) {
  uint32_t i = 0;
  for (; i + kSets <= n; i += kSets, p += kSets * N)
    for (uint32_t k = 0; k < kSets; ++k) ++sets[k][c][p[k * N]];
  for (; i < n; ++i, p += N) ++sets[0][c][p[0]];
}

// Set bits among bits bit .. bit + n - 1 of p (bit 0 = bit 7 of p[0]).
uint32_t CountOnes(const uint8_t* p, uint32_t bit, uint32_t n) {
  p += bit / 8;
  bit %= 8;
  uint32_t ones = 0;
  if (bit) {
    const uint32_t take = n < 8 - bit ? n : 8 - bit;
    const uint32_t mask = (0xFFu >> bit) & (0xFFu << (8 - bit - take));
    ones += static_cast<uint32_t>(__builtin_popcount(*p & mask));
    ++p;
    n -= take;
  }
  for (; n >= 64; n -= 64, p += 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    ones += static_cast<uint32_t>(__builtin_popcountll(w));
  }
  for (; n >= 8; n -= 8) ones += static_cast<uint32_t>(__builtin_popcount(*p++));
  if (n) ones += static_cast<uint32_t>(__builtin_popcount(*p & (0xFF00u >> n) & 0xFFu));
  return ones;
}

// out[v] += the sum of the sets' channel c at v.
void AddSets(const CounterSet* sets, uint32_t c, uint32_t* out) {
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t s = 0;
    for (uint32_t k = 0; k < kSets; ++k) s += sets[k][c][v];
    out[v] += s;
  }
}

// Each palette entry's count goes to its own red, green and blue bytes and
// to its luminance.
void CountThroughPalette(const VKR_RGBQUAD* palette, const uint32_t* counts, uint32_t entries,
                         uint32_t out[4][256]) {
  for (uint32_t i = 0; i < entries; ++i) {
    const VKR_RGBQUAD& q = palette[i];
    out[kHistRed][q.rgbRed] += counts[i];
    out[kHistGreen][q.rgbGreen] += counts[i];
    out[kHistBlue][q.rgbBlue] += counts[i];
    out[kHistLuminance][GrayValue(q.rgbBlue, q.rgbGreen, q.rgbRed)] += counts[i];
  }
}

// Colour pages, large rectangles: blue and green counted together, one
// 16-bit counter per (blue, green) pair indexed by the pixel's first two
// bytes, and red (and the luminance) alone; two increments a pixel instead
// of three (three instead of four).  A pair counter that wraps adds 65536
// to its blue and green counts at once; the pairs are added up into blue
// and green at the end.
template <uint32_t N, bool Luminance>
void CountPairs(const uint8_t* p, uint32_t n, uint16_t* pairs, uint32_t out[4][256]) {
  uint32_t* red = out[kHistRed];
  uint32_t* luminance = out[kHistLuminance];
  for (uint32_t i = 0; i < n; ++i, p += N) {
    uint16_t bg;
    memcpy(&bg, p, 2);
    if (++pairs[bg] == 0) {
      out[kHistBlue][bg & 0xFF] += 65536;
      out[kHistGreen][bg >> 8] += 65536;
    }
    ++red[p[2]];
    if (Luminance) ++luminance[GrayValue(p[0], p[1], p[2])];
  }
}

// The smallest rectangle (pixels) counted in pairs: below it, clearing and
// adding up the 65536 pair counters costs more than it saves.
constexpr uint64_t kPairCountPixels = 1u << 18;

// ---- partial counts -------------------------------------------------------------
//
// A count is made in partial counts: one on one thread, one per thread
// otherwise, each over some of the rows.  Every partial count turns into
// counters of the four channels by sums alone, so the histograms are the
// sums of the partial counts' whatever rows each one saw.

struct Partial {
  CounterSet sets[kSets];
  uint32_t out[4][256];  // red and luminance of the pair form, pair wraps
  uint64_t ones, all;    // 1-bit pages
  uint16_t* pairs;       // 65536 pair counters (colour pages, pair form), else null
};

// Clears a partial count; pairs (may be null) its pair counters.
void ClearPartial(Partial* s, uint16_t* pairs) {
  memset(s->sets, 0, sizeof s->sets);
  memset(s->out, 0, sizeof s->out);
  s->ones = s->all = 0;
  s->pairs = pairs;
  if (pairs) memset(pairs, 0, 65536 * sizeof(uint16_t));
}

// Counts the pixels of one row span into a partial count.
typedef void (*HistogramSpan)(Partial* s, const uint8_t* p, uint32_t bit, uint32_t n);
// Adds what a partial count holds to the four channels' counters.
typedef void (*HistogramAdd)(const Partial& s, const PageDescriptor* d, uint32_t out[4][256]);

void MonoSpan(Partial* s, const uint8_t* p, uint32_t bit, uint32_t n) {
  s->ones += CountOnes(p, bit, n);
  s->all += n;
}

// 1 bpp: the ones and zeros of the rows, through entries 0 and 1.
void MonoAdd(const Partial& s, const PageDescriptor* d, uint32_t out[4][256]) {
  const uint32_t counts[2] = {static_cast<uint32_t>(s.all - s.ones), static_cast<uint32_t>(s.ones)};
  CountThroughPalette(d->palette, counts, 2, out);
}

void IndexedSpan(Partial* s, const uint8_t* p, uint32_t, uint32_t n) { CountBytes<1>(p, n, s->sets, 0); }

// 8-bit indexed: the indices counted, then through the palette.
void IndexedAdd(const Partial& s, const PageDescriptor* d, uint32_t out[4][256]) {
  uint32_t counts[256];
  memset(counts, 0, sizeof counts);
  AddSets(s.sets, 0, counts);
  CountThroughPalette(d->palette, counts, 256, out);
}

// Gray (1 or 2 bytes): byte 0 into the luminance, the same counts to the
// colours.
template <uint32_t N>
void GraySpan(Partial* s, const uint8_t* p, uint32_t, uint32_t n) {
  CountBytes<N>(p, n, s->sets, kHistLuminance);
}

void GrayAdd(const Partial& s, const PageDescriptor*, uint32_t out[4][256]) {
  for (uint32_t c = 0; c < 4; ++c) AddSets(s.sets, kHistLuminance, out[c]);
}

template <uint32_t N, bool Luminance>
void ColourSpan(Partial* s, const uint8_t* p, uint32_t, uint32_t n) {
  CountColour<N, Luminance>(p, n, s->sets);
}

template <uint32_t N, bool Luminance>
void PairSpan(Partial* s, const uint8_t* p, uint32_t, uint32_t n) {
  CountPairs<N, Luminance>(p, n, s->pairs, s->out);
}

// Colour pages: the partial sets, or the pairs into blue and green with
// red, the luminance and the wraps as counted.
void ColourAdd(const Partial& s, const PageDescriptor*, uint32_t out[4][256]) {
  if (!s.pairs) {
    for (uint32_t c = 0; c < 4; ++c) AddSets(s.sets, c, out[c]);
    return;
  }
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t v = 0; v < 256; ++v) out[c][v] += s.out[c][v];
  for (uint32_t bg = 0; bg < 65536; ++bg) {
    out[kHistBlue][bg & 0xFF] += s.pairs[bg];
    out[kHistGreen][bg >> 8] += s.pairs[bg];
  }
}

// ---- workers -----------------------------------------------------------------

// The kernels of one pixel format: span[withLuminance], pairSpan the same
// in pair form (null: none), add; stoppable: the callback may end the
// count (palette pages report ticks only).
struct HistogramWorker {
  HistogramSpan span[2];
  HistogramSpan pairSpan[2];
  HistogramAdd add;
  bool stoppable;
};

const HistogramWorker kMonoWorker = {{MonoSpan, MonoSpan}, {nullptr, nullptr}, MonoAdd, false};
const HistogramWorker kIndexedWorker = {{IndexedSpan, IndexedSpan}, {nullptr, nullptr}, IndexedAdd, false};
const HistogramWorker kGray8Worker = {{GraySpan<1>, GraySpan<1>}, {nullptr, nullptr}, GrayAdd, true};
const HistogramWorker kGrayA16Worker = {{GraySpan<2>, GraySpan<2>}, {nullptr, nullptr}, GrayAdd, true};
const HistogramWorker kBgr24Worker = {
    {ColourSpan<3, false>, ColourSpan<3, true>}, {PairSpan<3, false>, PairSpan<3, true>}, ColourAdd, true};
const HistogramWorker kBgra32Worker = {
    {ColourSpan<4, false>, ColourSpan<4, true>}, {PairSpan<4, false>, PairSpan<4, true>}, ColourAdd, true};

const HistogramWorker* const kHistogramWorkers[7] = {
    nullptr, &kMonoWorker, &kIndexedWorker, &kGray8Worker, &kGrayA16Worker, &kBgr24Worker, &kBgra32Worker,
};

// One partial count and its pair counters in one block.
struct PartialBlock {
  Partial partial;
  uint16_t pairs[65536];
};

// Counts r of the page with worker w into out (cleared by the caller), on
// the threads the setting allows.
uint32_t CountWith(PageDescriptor* d, const VKR_RECT& r, const HistogramWorker& w, bool withLuminance,
                   DCallback* progress, uint32_t out[4][256]) {
  DFrameBuffer* fb = d->frameBuffer;
  if (!fb) return IMG_E_WRONGSTATE;
  const uint32_t width = static_cast<uint32_t>(r.right - r.left), rows = static_cast<uint32_t>(r.bottom - r.top);
  const bool inPairs = w.pairSpan[0] && static_cast<uint64_t>(width) * rows >= kPairCountPixels;
  const HistogramSpan span = inPairs ? w.pairSpan[withLuminance] : w.span[withLuminance];
  TicksOnly ticksOnly(progress);
  DCallback* callback = w.stoppable ? progress : &ticksOnly;
  uint32_t blockRows = 0;
  const uint32_t threads = CountThreads(fb, width, rows, &blockRows);
  ScratchBuffer memory;
  if (!memory.Alloc(static_cast<size_t>(threads) * sizeof(PartialBlock))) return IMG_E_OUTOFMEMORY;
  PartialBlock* blocks = memory.as<PartialBlock>();
  uint32_t st;
  if (threads == 1) {
    ClearPartial(&blocks[0].partial, inPairs ? blocks[0].pairs : nullptr);
    Partial* s = &blocks[0].partial;
    st = ForEachRowSpan(fb, r, VKR_ACCESS_READ, callback, nullptr,
                        [s, span](uint8_t* p, uint32_t bit, uint32_t n) { span(s, p, bit, n); });
    if (IMG_FAILED(st)) return st;
    w.add(*s, d, out);
    return st;
  }
  // Partial count k is cleared by the band that first takes it.
  bool used[kMaxBandThreads] = {};
  st = CountRowBlocks(fb, r, threads, blockRows, callback,
                      [&](uint32_t slot, const uint8_t* p, uint32_t bit, uint32_t n) {
                        Partial* s = &blocks[slot].partial;
                        if (!used[slot]) {
                          used[slot] = true;
                          ClearPartial(s, inPairs ? blocks[slot].pairs : nullptr);
                        }
                        span(s, p, bit, n);
                      });
  if (IMG_FAILED(st)) return st;
  for (uint32_t k = 0; k < threads; ++k)
    if (used[k]) w.add(blocks[k].partial, d, out);
  return st;
}

}  // namespace

uint32_t CountHistograms(PageRecord* page, const VKR_RECT* rect, bool withLuminance, DCallback* progress,
                         uint32_t out[4][256]) {
  PageDescriptor* d = &page->d;
  const HistogramWorker* worker = d->pixelFormat < 7 ? kHistogramWorkers[d->pixelFormat] : nullptr;
  if (!worker) return IMG_E_INVALIDFORMAT;
  memset(out, 0, 4 * 256 * sizeof(uint32_t));
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_OK;
  return CountWith(d, r, *worker, withLuminance, progress, out);
}

// Counts the pixels of rect (null: the whole page, clipped) into the
// caller's arrays of 256 counters; each may be null, not all.
IMG_API IMG_STATUS VKR_CALL IMG_PageGetHistogramm(IMG_PAGE handle, const VKR_RECT* rect, uint32_t* red,
                                                  uint32_t* green, uint32_t* blue, uint32_t* luminance) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, TableCapability, &status);
  if (!page) return status;
  uint32_t* targets[4] = {red, green, blue, luminance};
  if (!red && !green && !blue && !luminance) return IMG_E_INVALIDARG;
  ScratchBuffer counts;
  if (!counts.Alloc(4 * 256 * sizeof(uint32_t))) return IMG_E_OUTOFMEMORY;
  uint32_t(*h)[256] = counts.as<uint32_t[256]>();
  status = CountHistograms(page, rect, luminance != nullptr, &page->callback, h);
  if (IMG_FAILED(status)) return status;
  for (uint32_t c = 0; c < 4; ++c)
    if (targets[c]) memcpy(targets[c], h[c], 256 * sizeof(uint32_t));
  return status;
}

// Histograms: IMG_PageGetHistogramm and the counting workers.
//
// Contents
//   counting kernels   partial counter sets, summed at the end; blue and
//                      green counted in pairs on large colour rectangles
//   workers            by pixel format, kHistogramWorkers
//   IMG_PageGetHistogramm
//
// Partial sets.  Neighbouring pixels often share a value, and incrementing
// one counter twice in a row makes the second load wait for the first
// store.  Pixel k of each group of kSets goes to set k, so back-to-back
// increments of a channel land in different arrays; the sets are summed
// once the rows are done.
#include "filters/histogram.h"

#include <string.h>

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

// out[c] = the sum of the sets' channel c.
void SumSets(const CounterSet* sets, uint32_t c, uint32_t* out) {
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t s = 0;
    for (uint32_t k = 0; k < kSets; ++k) s += sets[k][c][v];
    out[v] = s;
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

// ---- workers -----------------------------------------------------------------

typedef uint32_t (*HistogramWorker)(PageDescriptor* d, const VKR_RECT& r, bool withLuminance,
                                    DCallback* progress, CounterSet* sets, uint32_t out[4][256]);

// 1 bpp: the ones and zeros of the rows, then through entries 0 and 1.
uint32_t MonoWorker(PageDescriptor* d, const VKR_RECT& r, bool, DCallback* progress, CounterSet*,
                    uint32_t out[4][256]) {
  uint64_t ones = 0, all = 0;
  TicksOnly ticks(progress);
  const uint32_t st = ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READ, &ticks, nullptr,
                                     [&](uint8_t* p, uint32_t bit, uint32_t n) {
                                       ones += CountOnes(p, bit, n);
                                       all += n;
                                     });
  if (IMG_FAILED(st)) return st;
  const uint32_t counts[2] = {static_cast<uint32_t>(all - ones), static_cast<uint32_t>(ones)};
  CountThroughPalette(d->palette, counts, 2, out);
  return IMG_OK;
}

// 8-bit indexed: the indices counted, then through the palette.
uint32_t IndexedWorker(PageDescriptor* d, const VKR_RECT& r, bool, DCallback* progress, CounterSet* sets,
                       uint32_t out[4][256]) {
  TicksOnly ticks(progress);
  const uint32_t st = ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READ, &ticks, nullptr,
                                     [sets](uint8_t* p, uint32_t, uint32_t n) { CountBytes<1>(p, n, sets, 0); });
  if (IMG_FAILED(st)) return st;
  uint32_t counts[256];
  SumSets(sets, 0, counts);
  CountThroughPalette(d->palette, counts, 256, out);
  return IMG_OK;
}

// Gray (1 or 2 bytes): byte 0 into the luminance, copied to the colours.
template <uint32_t N>
uint32_t GrayWorker(PageDescriptor* d, const VKR_RECT& r, bool, DCallback* progress, CounterSet* sets,
                    uint32_t out[4][256]) {
  const uint32_t st =
      ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READ, progress, nullptr,
                     [sets](uint8_t* p, uint32_t, uint32_t n) { CountBytes<N>(p, n, sets, kHistLuminance); });
  if (IMG_FAILED(st)) return st;
  SumSets(sets, kHistLuminance, out[kHistLuminance]);
  for (uint32_t c = kHistRed; c <= kHistBlue; ++c) memcpy(out[c], out[kHistLuminance], sizeof out[c]);
  return IMG_OK;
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

template <uint32_t N>
uint32_t ColourWorker(PageDescriptor* d, const VKR_RECT& r, bool withLuminance, DCallback* progress,
                      CounterSet* sets, uint32_t out[4][256]) {
  const uint64_t area = static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
  ScratchBuffer pairMemory;
  if (area >= kPairCountPixels && pairMemory.Alloc(65536 * sizeof(uint16_t))) {
    uint16_t* pairs = pairMemory.as<uint16_t>();
    memset(pairs, 0, 65536 * sizeof(uint16_t));
    const uint32_t st =
        withLuminance
            ? ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READ, progress, nullptr,
                             [&](uint8_t* p, uint32_t, uint32_t n) { CountPairs<N, true>(p, n, pairs, out); })
            : ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READ, progress, nullptr,
                             [&](uint8_t* p, uint32_t, uint32_t n) { CountPairs<N, false>(p, n, pairs, out); });
    if (IMG_FAILED(st)) return st;
    for (uint32_t bg = 0; bg < 65536; ++bg) {
      out[kHistBlue][bg & 0xFF] += pairs[bg];
      out[kHistGreen][bg >> 8] += pairs[bg];
    }
    return IMG_OK;
  }
  const uint32_t st =
      withLuminance
          ? ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READ, progress, nullptr,
                           [sets](uint8_t* p, uint32_t, uint32_t n) { CountColour<N, true>(p, n, sets); })
          : ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READ, progress, nullptr,
                           [sets](uint8_t* p, uint32_t, uint32_t n) { CountColour<N, false>(p, n, sets); });
  if (IMG_FAILED(st)) return st;
  for (uint32_t c = 0; c < 4; ++c) SumSets(sets, c, out[c]);
  return IMG_OK;
}

const HistogramWorker kHistogramWorkers[7] = {
    nullptr, MonoWorker, IndexedWorker, GrayWorker<1>, GrayWorker<2>, ColourWorker<3>, ColourWorker<4>,
};

}  // namespace

uint32_t CountHistograms(PageRecord* page, const VKR_RECT* rect, bool withLuminance, DCallback* progress,
                         uint32_t out[4][256]) {
  PageDescriptor* d = &page->d;
  const HistogramWorker worker = d->pixelFormat < 7 ? kHistogramWorkers[d->pixelFormat] : nullptr;
  if (!worker) return IMG_E_INVALIDFORMAT;
  ScratchBuffer scratch;
  if (!scratch.Alloc(kSets * sizeof(CounterSet))) return IMG_E_OUTOFMEMORY;
  CounterSet* sets = scratch.as<CounterSet>();
  memset(sets, 0, kSets * sizeof(CounterSet));
  memset(out, 0, 4 * 256 * sizeof(uint32_t));
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_OK;
  return worker(d, r, withLuminance, progress, sets, out);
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

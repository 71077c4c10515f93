// Colour statistics: how many different colours a page (or a rectangle of
// it) uses, and whether a page is gray.
//
// Contents
//   colour sets       256-bit set of byte values, 2^24-bit set of colours
//                     with a bit-parallel population count
//   count workers     by pixel format (1-bit, bytes, gray + alpha, colour)
//   several threads   a colour set per thread, united word range by word
//                     range on the pool
//   gray test         palette entries (formats 1, 2) or pixels (5, 6)
//   IMG_PageCountColors, IMG_PageIsGrayscale
#include <string.h>

#include "color/stat_bands.h"
#include "core/ops/ops.h"
#include "core/ops/row_scan.h"

namespace {

// ---- colour sets --------------------------------------------------------------

// Set bits of n 64-bit words: the bit-parallel count (pairs, nibbles, bytes
// summed inside the word, then one multiply adds the eight byte counts).
uint64_t CountSetBits(const uint64_t* words, size_t n) {
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = words[i];
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    total += (v * 0x0101010101010101ull) >> 56;
  }
  return total;
}

constexpr size_t kColourSetWords = (size_t{1} << 24) / 64;  // 2 MB

// What a count worker fills: a set of byte values or of colours.
struct CountState {
  uint64_t bytes[4];  // 256-bit set
  uint64_t* colours;  // 2^24-bit set (formats 5, 6), else null
  uint32_t monoSeen;  // bit 0: a clear pixel seen, bit 1: a set pixel seen
};

// Marks the pixels of one row span.  Returns true when nothing further can
// change the count (a 1-bit page with both values seen).
typedef bool (*CountSpan)(const uint8_t* p, uint32_t bitOffset, uint32_t n, CountState* s);

bool CountMono(const uint8_t* p, uint32_t bitOffset, uint32_t n, CountState* s) {
  // Bits bitOffset .. bitOffset + n - 1 counted from bit 7 of p[0]: whole
  // bytes of all zeros or all ones first, single pixels at the ends.
  uint32_t bit = bitOffset, end = bitOffset + n;
  while (bit < end && (bit & 7)) {
    s->monoSeen |= (p[bit >> 3] & (0x80u >> (bit & 7))) ? 2u : 1u;
    ++bit;
  }
  for (; bit + 8 <= end; bit += 8) {
    const uint8_t b = p[bit >> 3];
    s->monoSeen |= b == 0 ? 1u : b == 0xFF ? 2u : 3u;
    if (s->monoSeen == 3) return true;
  }
  if (bit < end) {
    const uint32_t mask = (0xFF00u >> (end - bit)) & 0xFFu;
    const uint32_t b = p[bit >> 3] & mask;
    s->monoSeen |= b == 0 ? 1u : b == mask ? 2u : 3u;
  }
  return s->monoSeen == 3;
}

template <uint32_t Step>
bool CountBytes(const uint8_t* p, uint32_t, uint32_t n, CountState* s) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = p[i * Step];
    s->bytes[v >> 6] |= uint64_t{1} << (v & 63);
  }
  return false;
}

// B | G << 8 | R << 16 of pixels of N bytes, marked four at a time with
// independent stores (neighbouring pixels of photos often share a word).
// Keys come from 4-byte loads; the last pixel of a 3-byte span is read
// bytewise, so that no load reaches past the span.
inline uint32_t Load32(const uint8_t* q) {
  uint32_t v;
  memcpy(&v, q, sizeof v);
  return v;
}

inline void Mark(uint64_t* set, uint32_t key) { set[key >> 6] |= uint64_t{1} << (key & 63); }

template <uint32_t N>
bool CountColours(const uint8_t* p, uint32_t, uint32_t n, CountState* s) {
  uint64_t* set = s->colours;
  const uint32_t whole = N == 4 ? n : (n ? n - 1 : 0);  // pixels read with 4-byte loads
  uint32_t i = 0;
  for (; i + 4 <= whole; i += 4) {
    const uint8_t* q = p + static_cast<size_t>(i) * N;
    const uint32_t k0 = Load32(q) & 0xFFFFFFu, k1 = Load32(q + N) & 0xFFFFFFu;
    const uint32_t k2 = Load32(q + 2 * N) & 0xFFFFFFu, k3 = Load32(q + 3 * N) & 0xFFFFFFu;
    Mark(set, k0);
    Mark(set, k1);
    Mark(set, k2);
    Mark(set, k3);
  }
  for (; i < whole; ++i) Mark(set, Load32(p + static_cast<size_t>(i) * N) & 0xFFFFFFu);
  for (; i < n; ++i) {
    const uint8_t* q = p + static_cast<size_t>(i) * N;
    Mark(set, static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 | static_cast<uint32_t>(q[2]) << 16);
  }
  return false;
}

// Workers by pixel format.
const CountSpan kCountWorkers[7] = {
    nullptr, CountMono, CountBytes<1>, CountBytes<1>, CountBytes<2>, CountColours<3>, CountColours<4>,
};

bool CountCapability(uint32_t format, uint32_t* preferred) {
  if (format < 7 && kCountWorkers[format]) return true;
  *preferred = IMG_PF_BGRA32;
  return false;
}

uint32_t CountResult(uint32_t format, const CountState& s) {
  if (format == IMG_PF_MONO) return (s.monoSeen & 1u) + ((s.monoSeen >> 1) & 1u);
  if (s.colours) return static_cast<uint32_t>(CountSetBits(s.colours, kColourSetWords));
  return static_cast<uint32_t>(CountSetBits(s.bytes, 4));
}

// ---- several threads -------------------------------------------------------------
//
// Each thread marks its rows in a state of its own (a 2 MB colour set for
// formats 5 and 6, cleared by the thread that first takes it); the count
// is that of the union, which no split of the rows changes.  1-bit pages,
// which may stop after a few pixels, stay on one thread.

// The states of a parallel count: state k's colour set at colours + k
// words of kColourSetWords; used[k] once a band took state k.
struct PartialCounts {
  CountState* states;
  bool* used;
  uint64_t* colours;
  uint32_t count;
};

// Set bits of the union of the used colour sets, word range by word range
// on the pool (threads threads); the sum of the ranges' counts.
uint32_t CountUnion(const PartialCounts& pc, uint32_t threads) {
  constexpr uint32_t kRangeWords = 4096;
  constexpr uint32_t kRanges = kColourSetWords / kRangeWords;
  struct Union {
    const PartialCounts* pc;
    uint64_t counts[kRanges];
  } u;
  u.pc = &pc;
  memset(u.counts, 0, sizeof u.counts);
  RunBandsOnPool(
      0, kRanges, 1, threads, nullptr,
      [](void* c, uint32_t first, uint32_t end) -> uint32_t {
        Union& u = *static_cast<Union*>(c);
        uint64_t words[256];
        for (uint32_t range = first; range < end; ++range)
          for (uint32_t w0 = range * kRangeWords; w0 < (range + 1) * kRangeWords; w0 += 256) {
            memset(words, 0, sizeof words);
            for (uint32_t k = 0; k < u.pc->count; ++k) {
              if (!u.pc->used[k]) continue;
              const uint64_t* set = u.pc->states[k].colours + w0;
              for (uint32_t i = 0; i < 256; ++i) words[i] |= set[i];
            }
            u.counts[range] += CountSetBits(words, 256);
          }
        return IMG_OK;
      },
      &u, nullptr);
  uint64_t total = 0;
  for (uint64_t c : u.counts) total += c;
  return static_cast<uint32_t>(total);
}

// The count of the used states' union.
uint32_t MergedResult(uint32_t format, const PartialCounts& pc, uint32_t threads) {
  if (pc.colours) return CountUnion(pc, threads);
  CountState all;
  memset(&all, 0, sizeof all);
  for (uint32_t k = 0; k < pc.count; ++k)
    for (uint32_t i = 0; i < 4; ++i) all.bytes[i] |= pc.states[k].bytes[i];
  return CountResult(format, all);
}

// The colours of r on `threads` threads in blocks of blockRows rows.
uint32_t CountOnThreads(DFrameBuffer* fb, const VKR_RECT& r, uint32_t format, CountSpan worker, uint32_t threads,
                        uint32_t blockRows, uint32_t* count) {
  CountState states[kMaxBandThreads];
  bool used[kMaxBandThreads];
  memset(states, 0, sizeof states);
  memset(used, 0, sizeof used);
  ScratchBuffer sets;
  PartialCounts pc = {states, used, nullptr, threads};
  if (format == IMG_PF_BGR24 || format == IMG_PF_BGRA32) {
    if (!sets.Alloc(static_cast<size_t>(threads) * kColourSetWords * sizeof(uint64_t))) return IMG_E_OUTOFMEMORY;
    pc.colours = sets.as<uint64_t>();
    for (uint32_t k = 0; k < threads; ++k) states[k].colours = pc.colours + static_cast<size_t>(k) * kColourSetWords;
  }
  const uint32_t status =
      CountRowBlocks(fb, r, threads, blockRows, nullptr, [&](uint32_t slot, const uint8_t* p, uint32_t bit, uint32_t n) {
        CountState& s = states[slot];
        if (!used[slot]) {
          used[slot] = true;
          if (s.colours) memset(s.colours, 0, kColourSetWords * sizeof(uint64_t));
        }
        worker(p, bit, n, &s);
      });
  // What was scanned counts, as on one thread.
  *count = MergedResult(format, pc, threads);
  return status;
}

// ---- gray test -----------------------------------------------------------------

bool PaletteIsGray(const PageDescriptor* d, uint32_t atLeast) {
  uint32_t n = PagePaletteCount(d);
  if (n < atLeast) n = atLeast;
  if (n > 256) n = 256;
  for (uint32_t i = 0; i < n; ++i) {
    const VKR_RGBQUAD& q = d->palette[i];
    if (q.rgbBlue != q.rgbGreen || q.rgbGreen != q.rgbRed) return false;
  }
  return true;
}

// Index of the first pixel of N bytes whose blue, green and red differ, or n.
template <uint32_t N>
uint32_t FirstColouredPixel(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, p += N)
    if ((p[0] ^ p[1]) | (p[1] ^ p[2])) return i;
  return n;
}

typedef uint32_t (*ColouredScan)(const uint8_t* p, uint32_t n);

// Pixels of the whole page until one is not gray; *gray the result.
uint32_t PixelsAreGray(PageDescriptor* d, ColouredScan scan, uint32_t* gray) {
  DFrameBuffer* fb = d->frameBuffer;
  if (!fb) return IMG_E_WRONGSTATE;
  const int32_t w = static_cast<int32_t>(PageWidth(d)), h = static_cast<int32_t>(PageHeight(d));
  const uint32_t chunk = RowScanPieces(fb, static_cast<uint32_t>(w));
  RowScanTemp temp(fb, chunk);
  *gray = 1;
  for (int32_t y = 0; y < h; ++y) {
    bool found = false;
    const uint32_t st = ScanRow(fb, chunk, y, 0, w, VKR_ACCESS_READ, false, &found,
                                [scan](const uint8_t* p, uint32_t, uint32_t n, uint32_t) { return scan(p, n) < n; });
    if (IMG_FAILED(st)) return st;
    if (found) {
      *gray = 0;
      break;
    }
  }
  return IMG_OK;
}

}  // namespace

// Number of different colours of the page or of rect (clipped; empty: 0).
IMG_API IMG_STATUS VKR_CALL IMG_PageCountColors(IMG_PAGE handle, const VKR_RECT* rect, uint32_t* count) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, CountCapability, &status);
  if (!page) return status;
  if (!count) return IMG_E_INVALIDARG;
  *count = 0;
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  CountSpan worker = format < 7 ? kCountWorkers[format] : nullptr;
  if (!worker) return IMG_E_INVALIDFORMAT;
  DFrameBuffer* fb = d->frameBuffer;
  if (!fb) return IMG_E_WRONGSTATE;
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_OK;

  uint32_t blockRows = 0;
  const uint32_t threads =
      format == IMG_PF_MONO ? 1u
                            : CountThreads(fb, static_cast<uint32_t>(r.right - r.left),
                                           static_cast<uint32_t>(r.bottom - r.top), &blockRows);
  if (threads > 1) return CountOnThreads(fb, r, format, worker, threads, blockRows, count);

  CountState state;
  memset(&state, 0, sizeof state);
  ScratchBuffer colourSet;
  if (format == IMG_PF_BGR24 || format == IMG_PF_BGRA32) {
    if (!colourSet.Alloc(kColourSetWords * sizeof(uint64_t))) return IMG_E_OUTOFMEMORY;
    memset(colourSet.get(), 0, colourSet.size());
    state.colours = colourSet.as<uint64_t>();
  }
  const uint32_t chunk = RowScanPieces(fb, static_cast<uint32_t>(r.right - r.left));
  RowScanTemp temp(fb, chunk);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    bool done = false;
    status = ScanRow(fb, chunk, y, r.left, r.right, VKR_ACCESS_READ, false, &done,
                     [worker, &state](const uint8_t* p, uint32_t bit, uint32_t n, uint32_t) {
                       return worker(p, bit, n, &state);
                     });
    if (IMG_FAILED(status)) {
      // What was scanned counts, except on 1-bit pages.
      if (format != IMG_PF_MONO) *count = CountResult(format, state);
      return status;
    }
    if (done) break;
  }
  *count = CountResult(format, state);
  return IMG_OK;
}

// *result (may be null): 1 when the page is gray, else 0.  Gray pages are
// gray; palette pages when their palette entries are; colour pages while
// every pixel's blue, green and red are equal; vector pages never.
IMG_API IMG_STATUS VKR_CALL IMG_PageIsGrayscale(IMG_PAGE handle, uint32_t* result) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, NoQuery(), &status);
  if (!page) return status;
  PageDescriptor* d = &page->d;
  uint32_t gray = 0;
  switch (d->pixelFormat) {
    case IMG_PF_GRAY8:
    case IMG_PF_GRAYA16:
      gray = 1;
      break;
    case IMG_PF_MONO:
      gray = PaletteIsGray(d, 2) ? 1u : 0u;
      break;
    case IMG_PF_INDEX8:
      gray = PaletteIsGray(d, 256) ? 1u : 0u;
      break;
    case IMG_PF_BGR24:
      status = PixelsAreGray(d, FirstColouredPixel<3>, &gray);
      break;
    case IMG_PF_BGRA32:
      status = PixelsAreGray(d, FirstColouredPixel<4>, &gray);
      break;
    default:
      break;
  }
  if (IMG_FAILED(status)) return status;
  if (result) *result = gray;
  return IMG_OK;
}

// The table worker: lookup tables applied to pixel rows or to a palette.
//
// Contents
//   row kernels     one table per byte of a pixel, byte by byte or through
//                   pair tables (two bytes at once); the vector kernel
//                   (filters/tone_rows.h) where the processor has it
//   workers         by pixel format, kTableWorkers
//   ApplyTables     the selector and the palette rule
//
// Pair tables.  A pair table maps the 16-bit little-endian value of two
// neighbouring bytes to the two mapped bytes: entry lo | hi << 8 is
// tlo[lo] | thi[hi] << 8, so one load from a 128 KiB table (it stays in the
// second-level cache) replaces two lookups.  Building one costs 65536
// entries, so they are built only for rectangles of at least
// kPairTablePixels pixels, and not at all when the scratch memory cannot be
// had (the byte kernels give the same bytes).
#include "filters/tone_apply.h"

#include <string.h>

#include "core/ops/ops.h"
#include "filters/tone_rows.h"

namespace {

constexpr uint64_t kPairTablePixels = 1u << 18;
constexpr size_t kPairEntries = 65536;

// ---- row kernels ------------------------------------------------------------

// Bytes 0 .. N - 2 or 0 .. min(N, 3) - 1 of pixels of N bytes through the tables,
// one lookup per byte.
template <uint32_t N>
void MapPixels(uint8_t* p, uint32_t count, const uint8_t* const* t) {
  if (N == 1) {
    const uint8_t* t0 = t[0];
    for (uint32_t i = 0; i < count; ++i) p[i] = t0[p[i]];
  } else if (N == 2) {
    const uint8_t* t0 = t[0];
    for (uint32_t i = 0; i < count; ++i) p[2 * i] = t0[p[2 * i]];
  } else {
    const uint8_t *t0 = t[0], *t1 = t[1], *t2 = t[2];
    for (uint32_t i = 0; i < count; ++i, p += N) {
      p[0] = t0[p[0]];
      p[1] = t1[p[1]];
      p[2] = t2[p[2]];
    }
  }
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// Fills a pair table from the tables of its low and high byte.
void BuildPairTable(uint16_t* pt, const uint8_t* lo, const uint8_t* hi) {
  for (uint32_t h = 0; h < 256; ++h) {
    const uint16_t high = static_cast<uint16_t>(hi[h] << 8);
    uint16_t* row = pt + (h << 8);
    for (uint32_t l = 0; l < 256; ++l) row[l] = static_cast<uint16_t>(high | lo[l]);
  }
}

// n bytes through one pair table (both halves the same table t0).
void MapBytesPaired(uint8_t* p, size_t n, const uint16_t* pt, const uint8_t* t0) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint16_t a = pt[Load16(p + i)], b = pt[Load16(p + i + 2)];
    const uint16_t c = pt[Load16(p + i + 4)], d = pt[Load16(p + i + 6)];
    Store16(p + i, a);
    Store16(p + i + 2, b);
    Store16(p + i + 4, c);
    Store16(p + i + 6, d);
  }
  for (; i < n; ++i) p[i] = t0[p[i]];
}

// The pair tables of one call, by pixel size:
//   1 byte, or 3 with three equal tables: pt[0] = (t0, t0), bytes streamed
//   2 bytes: pt[0] = (t0, identity), one per pixel
//   3 bytes: pt[0] = (t0, t1), pt[1] = (t2, t0), pt[2] = (t1, t2): two pixels
//   4 bytes: pt[0] = (t0, t1), pt[1] = (t2, identity)
struct PairTables {
  ScratchBuffer memory;
  const uint16_t* pt[3] = {nullptr, nullptr, nullptr};
  bool streamed = false;  // the row is one run of bytes through pt[0]

  bool Build(uint32_t n, const uint8_t* const* t) {
    const bool same = n == 3 && memcmp(t[0], t[1], 256) == 0 && memcmp(t[0], t[2], 256) == 0;
    streamed = n == 1 || same;
    const uint32_t tables = streamed || n == 2 ? 1 : n == 3 ? 3 : 2;
    if (!memory.Alloc(tables * kPairEntries * sizeof(uint16_t))) return false;
    uint16_t* base = memory.as<uint16_t>();
    for (uint32_t k = 0; k < tables; ++k) pt[k] = base + k * kPairEntries;
    if (streamed) {
      BuildPairTable(base, t[0], t[0]);
    } else if (n == 2) {
      BuildPairTable(base, t[0], kIdentityTable);
    } else if (n == 3) {
      BuildPairTable(base, t[0], t[1]);
      BuildPairTable(base + kPairEntries, t[2], t[0]);
      BuildPairTable(base + 2 * kPairEntries, t[1], t[2]);
    } else {
      BuildPairTable(base, t[0], t[1]);
      BuildPairTable(base + kPairEntries, t[2], kIdentityTable);
    }
    return true;
  }
};

template <uint32_t N>
void MapPixelsPaired(uint8_t* p, uint32_t count, const PairTables& pairs, const uint8_t* const* t) {
  if (pairs.streamed) return MapBytesPaired(p, static_cast<size_t>(count) * N, pairs.pt[0], t[0]);
  const uint16_t *p0 = pairs.pt[0], *p1 = pairs.pt[1], *p2 = pairs.pt[2];
  uint32_t i = 0;
  if (N == 2) {
    for (; i < count; ++i, p += 2) Store16(p, p0[Load16(p)]);
  } else if (N == 3) {
    for (; i + 2 <= count; i += 2, p += 6) {
      const uint16_t a = p0[Load16(p)], b = p1[Load16(p + 2)], c = p2[Load16(p + 4)];
      Store16(p, a);
      Store16(p + 2, b);
      Store16(p + 4, c);
    }
    if (i < count) MapPixels<3>(p, 1, t);
  } else {
    for (; i < count; ++i, p += 4) {
      const uint16_t a = p0[Load16(p)], b = p1[Load16(p + 2)];
      Store16(p, a);
      Store16(p + 2, b);
    }
  }
}

// ---- workers ----------------------------------------------------------------

typedef uint32_t (*TableWorker)(PageDescriptor* d, const VKR_RECT& r, const uint8_t* const* t,
                                DCallback* progress, uint32_t* rowsDone);

uint32_t PaletteWorker(PageDescriptor* d, const VKR_RECT&, const uint8_t* const* t, DCallback*,
                       uint32_t* rowsDone) {
  ApplyTablesToPalette(d, t);
  *rowsDone = 1;
  return IMG_OK;
}

template <uint32_t N>
uint32_t PixelWorker(PageDescriptor* d, const VKR_RECT& r, const uint8_t* const* t, DCallback* progress,
                     uint32_t* rowsDone) {
  const uint64_t area = static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
  TableRowKernel vector;
  if (vector.Init(N, t))
    return ForEachRowSpan(BandsIndependent{}, d->frameBuffer, r, VKR_ACCESS_READWRITE, progress, rowsDone,
                          [&vector](uint8_t* p, uint32_t, uint32_t n) { vector.Map(p, n); });
  PairTables pairs;
  if (area >= kPairTablePixels && pairs.Build(N, t))
    return ForEachRowSpan(BandsIndependent{}, d->frameBuffer, r, VKR_ACCESS_READWRITE, progress, rowsDone,
                          [&](uint8_t* p, uint32_t, uint32_t n) { MapPixelsPaired<N>(p, n, pairs, t); });
  return ForEachRowSpan(BandsIndependent{}, d->frameBuffer, r, VKR_ACCESS_READWRITE, progress, rowsDone,
                        [t](uint8_t* p, uint32_t, uint32_t n) { MapPixels<N>(p, n, t); });
}

const TableWorker kTableWorkers[7] = {
    nullptr, PaletteWorker, PaletteWorker, PixelWorker<1>, PixelWorker<2>, PixelWorker<3>, PixelWorker<4>,
};

TableWorker SelectTableWorker(uint32_t format) { return format < 7 ? kTableWorkers[format] : nullptr; }

}  // namespace

const uint8_t kIdentityTable[256] = {
#define VKR_ROW(b) b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9, b + 10, b + 11, b + 12, b + 13, b + 14, b + 15
    VKR_ROW(0),   VKR_ROW(16),  VKR_ROW(32),  VKR_ROW(48),  VKR_ROW(64),  VKR_ROW(80),  VKR_ROW(96),  VKR_ROW(112),
    VKR_ROW(128), VKR_ROW(144), VKR_ROW(160), VKR_ROW(176), VKR_ROW(192), VKR_ROW(208), VKR_ROW(224), VKR_ROW(240),
#undef VKR_ROW
};

bool TableCapability(uint32_t format, uint32_t* preferred) {
  if (SelectTableWorker(format)) return true;
  *preferred = IMG_PF_BGRA32;
  return false;
}

void ApplyTablesToPalette(PageDescriptor* d, const uint8_t* const tables[3]) {
  for (VKR_RGBQUAD& q : d->palette) {
    q.rgbBlue = tables[0][q.rgbBlue];
    q.rgbGreen = tables[1][q.rgbGreen];
    q.rgbRed = tables[2][q.rgbRed];
  }
}

uint32_t ApplyTables(PageRecord* page, const VKR_RECT* rect, const uint8_t* const tables[3], PaletteRect rule,
                     DCallback* progress) {
  PageDescriptor* d = &page->d;
  TableWorker worker = SelectTableWorker(d->pixelFormat);
  if (!worker) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  const bool any = ClipToPage(d, rect, &r);
  if (IsPaletteFormat(d->pixelFormat)) {
    const bool whole = rule == PaletteRect::kNullOrWhole
                           ? IsWholePage(d, rect)
                           : any && IsWholePage(d, &r);
    if (!whole) return IMG_E_INVALIDFORMAT;
  } else if (!any) {
    return IMG_OK;
  }
  uint32_t rows = 0;
  const uint32_t st = worker(d, r, tables, progress, &rows);
  if (rows) d->changeFlags |= 1u;
  return st;
}

// Mosaic (IMG_PageFilterMosaic): cells of cw x ch pixels from the top-left
// corner, each taking one value, the sample pixel's or the cell's mean.
//
// Contents
//   rows of bits    1-bit spans read and written by position
//   cell values     sample (every format) and average (formats 3 to 6)
//   bands           bands of ch rows in column chunks within the lock limits
//   exports
//
// Cell positions are 64-bit: cells as wide or tall as 0x80000000 or
// 0xFFFFFFFF are one cell clipped by the page, nothing wraps.
#include <string.h>

#include "core/ops/ops.h"

namespace {

// ---- rows of bits ---------------------------------------------------------------------

inline bool GetBit(const uint8_t* p, uint64_t bit) { return (p[bit >> 3] >> (7 - (bit & 7))) & 1u; }
inline void PutBit(uint8_t* p, uint64_t bit, bool on) {
  const uint8_t m = static_cast<uint8_t>(0x80u >> (bit & 7));
  p[bit >> 3] = static_cast<uint8_t>(on ? p[bit >> 3] | m : p[bit >> 3] & ~m);
}

// The whole page row y, as the page holds it, into row (packed from bit 0).
uint32_t ReadRow(DFrameBuffer* fb, uint32_t y, uint32_t bpp, uint8_t* row) {
  const VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(fb->GetWidth()), static_cast<int32_t>(y + 1)};
  return ForEachRowSpanAt(fb, r, VKR_ACCESS_READ, nullptr, nullptr,
                          [&](uint8_t* p, uint32_t bitOffset, uint32_t n, uint32_t x, uint32_t) {
                            if (bpp == 1) {
                              for (uint32_t i = 0; i < n; ++i) PutBit(row, x + i, GetBit(p, bitOffset + i));
                            } else {
                              memcpy(row + static_cast<size_t>(x) * (bpp / 8), p, static_cast<size_t>(n) * (bpp / 8));
                            }
                          });
}

// ---- cell values ---------------------------------------------------------------------------

// One band's chunk, locked: columns [x0, x1) of the page, rows of the band.
struct Chunk {
  const ScopedLock* lock;
  uint32_t x0, x1, rows;
};

struct MosaicJob {
  uint32_t cw, ch;
  uint32_t w, h;
  const uint8_t* sampleRow;  // sample mode: the band's sample row before the operation
};

// ceil(n / 2) as (n >> 1) + (n & 1).
inline uint64_t HalfUp(uint32_t n) { return (n >> 1) + (n & 1u); }

// Writes the first row of the chunk: each cell's pixels take the pixel of
// the sample row at min(x0 + ceil(cw / 2), W - 1).
template <uint32_t B>
void SampleCells(const MosaicJob& job, const Chunk& c) {
  uint8_t* out = c.lock->bits();
  for (uint64_t x0 = c.x0; x0 < c.x1; x0 += job.cw) {
    const uint64_t end = x0 + job.cw < c.x1 ? x0 + job.cw : c.x1;
    uint64_t sx = x0 + HalfUp(job.cw);
    if (sx > job.w - 1) sx = job.w - 1;
    const uint8_t* v = job.sampleRow + sx * B;
    for (uint64_t x = x0; x < end; ++x) memcpy(out + (x - c.x0) * B, v, B);
  }
}

void SampleCellsBits(const MosaicJob& job, const Chunk& c) {
  uint8_t* out = c.lock->bits();
  const uint32_t first = c.lock->bitOffset();
  for (uint64_t x0 = c.x0; x0 < c.x1; x0 += job.cw) {
    const uint64_t end = x0 + job.cw < c.x1 ? x0 + job.cw : c.x1;
    uint64_t sx = x0 + HalfUp(job.cw);
    if (sx > job.w - 1) sx = job.w - 1;
    const bool on = GetBit(job.sampleRow, sx);
    for (uint64_t x = x0; x < end; ++x) PutBit(out, first + (x - c.x0), on);
  }
}

// Writes the first row of the chunk: every byte of a cell's pixels takes
// (sum + count / 2) / count over the cell's pixels in the chunk.
template <uint32_t B>
void AverageCells(const MosaicJob& job, const Chunk& c) {
  uint8_t* first = c.lock->bits();
  for (uint64_t x0 = c.x0; x0 < c.x1; x0 += job.cw) {
    const uint64_t end = x0 + job.cw < c.x1 ? x0 + job.cw : c.x1;
    uint64_t sum[B] = {};
    for (uint32_t y = 0; y < c.rows; ++y) {
      const uint8_t* p = c.lock->row(y) + (x0 - c.x0) * B;
      for (uint64_t x = x0; x < end; ++x, p += B)
        for (uint32_t k = 0; k < B; ++k) sum[k] += p[k];
    }
    const uint64_t count = (end - x0) * c.rows;
    uint8_t v[B];
    for (uint32_t k = 0; k < B; ++k) v[k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
    for (uint64_t x = x0; x < end; ++x) memcpy(first + (x - c.x0) * B, v, B);
  }
}

typedef void (*CellFn)(const MosaicJob& job, const Chunk& c);

// ---- bands ----------------------------------------------------------------------------------

// Bands of ch rows top to bottom, each in chunks of whole cells (or the
// whole width); the first row of a chunk gets the cells' values, the other
// rows a copy of it.  Progress: the page height, each band ticking its rows.
uint32_t MosaicBands(PageRecord* page, MosaicJob job, CellFn cells, bool sample) {
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t bpp = fb->GetBPP();
  ScratchBuffer sampleRow;
  if (sample && !sampleRow.Alloc((static_cast<size_t>(job.w) * bpp + 7) / 8)) return IMG_E_OUTOFMEMORY;
  job.sampleRow = sampleRow.get();
  ProgressRun run(&page->callback, job.h);
  const uint32_t st = RunBands(0, job.h, job.ch, &run, [&](uint32_t y0, uint32_t y1) -> uint32_t {
    const uint32_t rows = y1 - y0;
    if (sample) {
      uint64_t sy = y0 + HalfUp(job.ch);
      if (sy > job.h - 1) sy = job.h - 1;
      const uint32_t rs = ReadRow(fb, static_cast<uint32_t>(sy), bpp, sampleRow.get());
      if (IMG_FAILED(rs)) return rs;
    }
    uint64_t chunk = fb->GetMaxColumns(rows);
    if (chunk < job.w) {
      chunk -= chunk % job.cw;
      if (chunk == 0) return IMG_E_INVALIDARG;
    }
    for (uint64_t x0 = 0; x0 < job.w; x0 += chunk) {
      const uint64_t x1 = job.w - x0 > chunk ? x0 + chunk : job.w;
      ScopedLock lock;
      uint32_t s = lock.Lock(fb, VKR_RECT{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                          static_cast<int32_t>(y1)},
                             VKR_ACCESS_READWRITE);
      if (IMG_FAILED(s)) return s;
      const Chunk c = {&lock, static_cast<uint32_t>(x0), static_cast<uint32_t>(x1), rows};
      cells(job, c);
      const uint32_t n = c.x1 - c.x0;
      for (uint32_t y = 1; y < rows; ++y) {
        if (bpp == 1) {
          const uint32_t bit = lock.bitOffset();
          for (uint32_t i = 0; i < n; ++i) PutBit(lock.row(y), bit + i, GetBit(lock.row(0), bit + i));
        } else {
          memcpy(lock.row(y), lock.row(0), static_cast<size_t>(n) * (bpp / 8));
        }
      }
      s = lock.Unlock();
      if (IMG_FAILED(s)) return s;
    }
    page->d.changeFlags |= 1u;
    return IMG_OK;
  });
  return st;
}

// ---- exports ----------------------------------------------------------------------------

const CellFn kSampleCells[7] = {nullptr, SampleCellsBits, SampleCells<1>, SampleCells<1>,
                                SampleCells<2>, SampleCells<3>, SampleCells<4>};
const CellFn kAverageCells[7] = {nullptr, nullptr, nullptr, AverageCells<1>,
                                 AverageCells<2>, AverageCells<3>, AverageCells<4>};

CellFn SelectMosaic(uint32_t format, uint32_t mode, uint32_t* preferred) {
  const CellFn* table = mode == IMG_MOSAIC_AVERAGE ? kAverageCells : kSampleCells;
  const CellFn f = format < 7 ? table[format] : nullptr;
  *preferred = f ? format : (format == IMG_PF_MONO || format == IMG_PF_INDEX8) ? IMG_PF_BGR24 : IMG_PF_BGRA32;
  return f;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageFilterMosaic(IMG_PAGE handle, uint32_t cellWidth, uint32_t cellHeight,
                                                 uint32_t mode) {
  uint32_t status;
  PageRecord* page = OpEnter(
      handle, [mode](uint32_t f, uint32_t* p) { return SelectMosaic(f, mode, p) != nullptr; }, &status);
  if (!page) return status;
  uint32_t format;
  const CellFn cells = SelectMosaic(page->d.pixelFormat, mode, &format);
  if (!cells || !page->d.frameBuffer) return IMG_E_INVALIDFORMAT;
  if (cellWidth == 0 || cellHeight == 0 || (cellWidth == 1 && cellHeight == 1)) return IMG_OK;
  const MosaicJob job = {cellWidth, cellHeight, page->d.frameBuffer->GetWidth(), page->d.frameBuffer->GetHeight(),
                         nullptr};
  return MosaicBands(page, job, cells, mode != IMG_MOSAIC_AVERAGE);
}

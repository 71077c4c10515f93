// Nearest-neighbour scale workers: the 1-bit worker, the same-format worker
// (templated on bytes per pixel) and the cross-format worker (templated on
// the bits per pixel of source and destination).
//
// Destination column i takes source column trunc(i xStep + (left - x0) +
// xStep / 2) of the hull, destination row j source row
// trunc(j yStep + (top - y0) + yStep / 2) + y0, with xStep and yStep the
// window's size over the destination's.  Both tables are built once per
// call; a destination row that maps to the source row of the row before is
// stored again from the scratch row without touching the source.
#include <string.h>

#include "geometry/scale_bands.h"
#include "geometry/scale_internal.h"
#include "geometry/scale_workers.h"

namespace {

// Source column (relative to x0) of every destination column, times mul.
void NearestColumns(const ScaleSetup& s, uint32_t mul, uint32_t* cols) {
  const double xStep = (s.right - s.left) / s.dstWidth;
  const double base = s.left - s.x0;
  const uint32_t last = s.hullWidth - 1;
  for (uint32_t i = 0; i < s.dstWidth; ++i) {
    const double v = i * xStep + base + xStep * 0.5;
    uint32_t c = v > 0 ? static_cast<uint32_t>(v) : 0;
    if (c > last) c = last;  // only a rounding hair can reach here
    cols[i] = c * mul;
  }
}

int32_t NearestRow(const ScaleSetup& s, double yStep, uint32_t j) {
  const double v = j * yStep + (s.top - s.y0) + yStep * 0.5;
  int32_t r = v > 0 ? static_cast<int32_t>(v) : 0;
  if (r > static_cast<int32_t>(s.hullHeight) - 1) r = static_cast<int32_t>(s.hullHeight) - 1;
  return r + s.y0;
}

template <uint32_t B>
inline void CopyPixel(uint8_t* d, const uint8_t* s) {
  memcpy(d, s, B);
}

// The rows of a nearest worker: each destination row is made in a scratch
// row by fill(locked source row, bit0, mid, row) from the source row it maps
// to (mid: midBytes of scratch for the fill's own use; a row that maps to
// the source row of the row before is stored again as it is) and stored.
template <class Fill>
struct NearestBand {
  DFrameBuffer* src;
  DFrameBuffer* dst;
  const ScaleSetup* s;
  size_t rowBytes, midBytes;
  const Fill* fill;
  Scratch<uint8_t> row, mid;

  bool Init() { return row.Alloc(rowBytes) && mid.Alloc(midBytes); }
  uint32_t Rows(uint32_t j0, uint32_t j1, ProgressRun* tick) {
    ScaleLock lock(src);
    const double yStep = (s->bottom - s->top) / s->dstHeight;
    // Bands on the pool lock their source rows as one block where one lock
    // can hold them, and their destination rows in blocks (1-bit rows are
    // merged into the destination one by one).
    ScaleLock block(src);
    int32_t block0 = 0, block1 = 0;
    const bool mono = s->dstBpp == 1;
    DestinationRows dest(dst, *s, tick == nullptr && !mono);
    ReleaseAtExit<DestinationRows> releaseDest(dest);
    if (!tick) {
      const int32_t y0 = NearestRow(*s, yStep, j0), y1 = NearestRow(*s, yStep, j1 - 1) + 1;
      const int32_t left = s->srcBpp == 1 ? s->x0 & ~7 : s->x0;
      if (y1 - y0 >= 2 && static_cast<uint32_t>(y1 - y0) <= src->GetMaxRows(static_cast<uint32_t>(s->x1 - left))) {
        uint32_t st = block.Lock(left, y0, s->x1, y1, VKR_ACCESS_READ);
        if (VKR_FAILED(st)) return st;
        block0 = y0;
        block1 = y1;
      }
    }
    const size_t storeBytes = static_cast<size_t>(s->dstWidth) * (s->dstBpp / 8);
    int32_t held = -1;
    for (uint32_t j = j0; j < j1; ++j) {
      const int32_t y = NearestRow(*s, yStep, j);
      if (y != held) {
        if (y >= block0 && y < block1) {
          const uint32_t bit0 = s->srcBpp == 1 ? static_cast<uint32_t>(s->x0 & 7) + block.bitOffset() : 0;
          (*fill)(block.bits() + static_cast<ptrdiff_t>(y - block0) * block.stride(), bit0, mid.get(), row.get());
        } else {
          uint32_t bit0;
          uint32_t st = ScaleLockSourceRow(lock, *s, y, &bit0);
          if (VKR_FAILED(st)) return st;
          (*fill)(lock.bits(), bit0, mid.get(), row.get());
          lock.Unlock();
        }
        held = y;
      }
      if (mono) {
        uint32_t st = ScaleStoreRow(dst, *s, j, row.get());
        if (VKR_FAILED(st)) return st;
        if (tick && tick->Tick() != IMG_OK) return IMG_E_CANCELLED;
      } else {
        uint8_t* d;
        uint32_t st = dest.Row(j, j1, &d);
        if (VKR_FAILED(st)) return st;
        memcpy(d, row.get(), storeBytes);
        if (TickStoredRow(dest, tick) != IMG_OK) return IMG_E_CANCELLED;
      }
    }
    return IMG_OK;
  }
};

template <class Fill>
uint32_t NearestRows(DFrameBuffer* src, DFrameBuffer* dst, const ScaleSetup& s,
                     DCallback* progress, size_t rowBytes, size_t midBytes, const Fill& fill) {
  return ScaleRunBands(src, dst, s.dstHeight, 8, progress, [&] {
    return NearestBand<Fill>{src, dst, &s, rowBytes, midBytes, &fill, {}, {}};
  });
}

template <uint32_t B>
uint32_t NearestSame(DFrameBuffer* src, double left, double top, double right, double bottom,
                     DFrameBuffer* dst, const VKR_RECT* rect, DCallback* progress,
                     const VKR_RGBQUAD*) {
  ScaleSetup s;
  uint32_t st = ScalePrepare(src, left, top, right, bottom, dst, rect, 8 * B, 8 * B, &s);
  if (st != IMG_OK) return st;
  const uint32_t n = s.dstWidth;
  Scratch<uint32_t> cols;
  if (!cols.Alloc(n)) return IMG_E_OUTOFMEMORY;
  NearestColumns(s, B, cols.get());
  bool contiguous = true;
  for (uint32_t i = 1; i < n && contiguous; ++i) contiguous = cols[i] == cols[i - 1] + B;
  // 3-byte pixels move as 4 bytes while the fourth byte is still inside
  // the source span (the scratch row has room for the fourth byte).
  uint32_t wide = n;
  if (B == 3)
    while (wide > 0 && cols[wide - 1] + 4 > s.hullWidth * 3) --wide;

  const uint32_t* const c = cols.get();
  auto fill = [=](const uint8_t* sp, uint32_t, uint8_t*, uint8_t* d) {
    // Locals: the byte stores could alias the captured values otherwise,
    // which would then be read again for every pixel.
    const uint32_t* const cols = c;
    const uint32_t count = n, wideCount = wide;
    if (contiguous) {
      memcpy(d, sp + cols[0], static_cast<size_t>(count) * B);
    } else if (B == 3) {
      uint32_t i = 0;
      for (; i < wideCount; ++i) CopyPixel<4>(d + 3 * i, sp + cols[i]);
      for (; i < count; ++i) CopyPixel<3>(d + 3 * i, sp + cols[i]);
    } else {
      for (uint32_t i = 0; i < count; ++i) CopyPixel<B>(d + B * i, sp + cols[i]);
    }
  };
  // The scratch row has room for the fourth byte of 3-byte moves.
  return NearestRows(src, dst, s, progress, static_cast<size_t>(n) * B + 4, 0, fill);
}

// Cross<SB, DB>: SB bits a source pixel, DB a destination pixel.
struct NearestWorkers {
  template <uint32_t SB, uint32_t DB>
  static uint32_t Cross(DFrameBuffer* src, double left, double top, double right, double bottom,
                        DFrameBuffer* dst, const VKR_RECT* rect, DCallback* progress,
                        const VKR_RGBQUAD* palette);
};

template <uint32_t SB, uint32_t DB>
uint32_t NearestWorkers::Cross(DFrameBuffer* src, double left, double top, double right,
                               double bottom, DFrameBuffer* dst, const VKR_RECT* rect,
                               DCallback* progress, const VKR_RGBQUAD* palette) {
  ScaleSetup s;
  uint32_t st = ScalePrepare(src, left, top, right, bottom, dst, rect, SB, DB, &s);
  if (st != IMG_OK) return st;
  const uint32_t n = s.dstWidth;
  const ConversionKinds kinds = ChooseConversionKinds(SB, DB, palette != nullptr);
  ReadContext ctx;
  PrepareReadContext(kinds, palette, &ctx);
  const GatherSpanFn gather = GatherSpanFor(kinds.readKind);
  const WriteSpanFn write = WriteSpanFor(kinds.writeKind);
  Scratch<uint32_t> cols;
  if (!cols.Alloc(n)) return IMG_E_OUTOFMEMORY;
  // Positions: byte offsets, or bit indexes for a 1-bit source.
  NearestColumns(s, SB >= 8 ? SB / 8 : 1, cols.get());

  const uint32_t* const c = cols.get();
  auto fill = [=, &ctx](const uint8_t* sp, uint32_t bit0, uint8_t* m, uint8_t* d) {
    gather(sp, bit0, c, n, ctx, m);
    write(m, n, d);
  };
  return NearestRows(src, dst, s, progress, static_cast<size_t>(n) * (DB / 8),
                     static_cast<size_t>(n) * kinds.channels, fill);
}

}  // namespace

// 1 bit -> 1 bit: the destination row is assembled as a bit string and
// merged into the destination between the rectangle's edges.
uint32_t NearestMonoWorker(DFrameBuffer* src, double left, double top, double right,
                           double bottom, DFrameBuffer* dst, const VKR_RECT* rect,
                           DCallback* progress, const VKR_RGBQUAD*) {
  ScaleSetup s;
  uint32_t st = ScalePrepare(src, left, top, right, bottom, dst, rect, 1, 1, &s);
  if (st != IMG_OK) return st;
  const uint32_t n = s.dstWidth;
  const size_t rowBytes = (static_cast<size_t>(n) + 7) / 8;
  Scratch<uint32_t> cols;
  if (!cols.Alloc(n)) return IMG_E_OUTOFMEMORY;
  NearestColumns(s, 1, cols.get());

  const uint32_t* const cs = cols.get();
  auto fill = [=](const uint8_t* sp, uint32_t bit0, uint8_t*, uint8_t* d) {
    memset(d, 0, rowBytes);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t c = cs[i] + bit0;
      if (sp[c >> 3] & (0x80u >> (c & 7))) d[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
    }
  };
  return NearestRows(src, dst, s, progress, rowBytes, 0, fill);
}

const SameWorkerTable kNearestSameWorkers = {{
    nullptr,         nullptr,         NearestSame<1>, NearestSame<1>,
    NearestSame<2>,  NearestSame<3>,  NearestSame<4>,
}};

const CrossWorkerTable kNearestCrossWorkers = MakeCrossWorkers<NearestWorkers>();

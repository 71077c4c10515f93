// The drivers of page operations: the lock, band and progress loops that
// workers plug into.  Workers see raw memory only.
//
// Contents
//   RunBands          the one loop over independent bands of a job
//   RunBandsIf        RunBands, or the bands on several threads when the
//                     caller says they are independent (BandsIndependent)
//   ForEachRowSpan    rows in place: each row span of a rectangle, locked
//   ForEachBand       bands through a converter: a source and a destination
//                     frame buffer locked band by band, row for row
//   ForEachBandInPlace  bands of one rectangle converted where they are
//   ReplacePixels     a new frame buffer filled by a worker, installed on
//                     success, released otherwise
//   ForEachRowPair    source-with-destination pairs: each row of a source
//                     area with the matching row of a destination area
//
// Band independence.  Every driver cuts its work into bands (rows, groups
// of rows) that a worker may process in any order: a worker must not carry
// state from one band into the next unless it says so and runs through
// RunBands with a band count of one.  The loop that visits the bands is
// RunBands alone, so that running bands on several threads is a change in
// that one place.  Progress and the stop request stay with the caller's
// thread: a band's ticks are reported when the band is done.
//
// Several threads.  Each driver also takes BandsIndependent{} as its first
// argument: the caller then says that its worker touches nothing but the
// pixels of the band it is given and state it only reads, so that bands may
// run at once (on the threads IMG_SetThreadCount allows, core/ops/band_pool.h)
// and give the same bytes.  A worker that counts, searches, diffuses an
// error or writes shared scratch memory takes the plain form.  The drivers
// fall back to one thread for frame buffers of other kinds than memory and
// swap file, and ForEachRowPair for a source and destination on one frame
// buffer (the overlap rule orders the rows).  When a band fails or the
// callback asks to stop, bands after it may have been done too.
#ifndef VKR_CORE_OPS_DRIVERS_H
#define VKR_CORE_OPS_DRIVERS_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "core/ops/band_pool.h"
#include "core/ops/clip.h"
#include "core/ops/scoped.h"
#include "core/page.h"

// Runs fn(first, end) for the bands [first, first + bandSize), ... up to end,
// in order; each band's size in ticks goes to progress when it is done.
// Stops at the first failed status, or with 0x820301F4 when the callback
// asks to.  Warnings (status 0x4xxxxxxx) do not stop the run; the last one
// is returned.
template <typename Fn>
uint32_t RunBands(uint32_t first, uint32_t end, uint32_t bandSize, ProgressRun* progress, Fn&& fn) {
  if (bandSize == 0) bandSize = 1;
  uint32_t result = IMG_OK;
  for (uint32_t b = first; b < end;) {
    const uint32_t bandEnd = end - b > bandSize ? b + bandSize : end;
    const uint32_t st = fn(b, bandEnd);
    if (IMG_FAILED(st)) return st;
    if (st != IMG_OK) result = st;
    if (progress) {
      const uint32_t stop = progress->Tick(bandEnd - b);
      if (stop != IMG_OK) return stop;
    }
    b = bandEnd;
  }
  return result;
}

// Tag of the drivers' forms for workers whose bands are independent.
struct BandsIndependent {};

// True when the bands of frame buffers fbs (nulls skipped) may be locked
// from several threads with the locks passed one at a time: memory frame
// buffers lock in place in one store, swap files pin the views their
// blocks lie in (a pinned view is never unmapped) and copy a block that
// crosses views inside the lock and unlock calls.
inline bool BandsCanSplit(DFrameBuffer* const* fbs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!fbs[i]) continue;
    const uint32_t kind = fbs[i]->GetType();
    if (kind != VKR_FB_MEMORY && kind != VKR_FB_FILE) return false;
  }
  return true;
}

// Rows per band for locks of `columns` columns of every frame buffer in fbs
// (nulls skipped): within each one's GetMaxRows and about budgetBytes of
// the widest row; at least 1.
inline uint32_t BandRows(DFrameBuffer* const* fbs, uint32_t count, uint32_t columns, uint32_t budgetBytes) {
  uint64_t widest = 1;
  uint32_t rows = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < count; ++i) {
    DFrameBuffer* fb = fbs[i];
    if (!fb) continue;
    const uint64_t bytes = (static_cast<uint64_t>(columns) * fb->GetBPP() + 7) / 8;
    if (bytes > widest) widest = bytes;
    const uint32_t m = fb->GetMaxRows(columns);
    if (m && m < rows) rows = m;
  }
  const uint64_t byBudget = budgetBytes / widest;
  if (byBudget < rows) rows = static_cast<uint32_t>(byBudget);
  return rows ? rows : 1;
}

namespace ops_detail {

// Makes fb keep count lock records to spare (count locks of one pixel taken
// at once and released), so that the locks of a parallel run allocate none:
// an allocation failure then comes before any band has changed a pixel, as
// on one thread.
inline uint32_t ReserveLockRecords(DFrameBuffer* fb, uint32_t count) {
  DBitsData held[kMaxBandThreads + 2];
  if (count > kMaxBandThreads + 2) count = kMaxBandThreads + 2;
  const VKR_RECT pixel = {0, 0, 1, 1};
  uint32_t taken = 0, st = IMG_OK;
  for (; taken < count; ++taken) {
    memset(&held[taken], 0, sizeof held[taken]);
    st = fb->LockRect(&pixel, VKR_ACCESS_READ, &held[taken]);
    if (IMG_FAILED(st)) break;
  }
  while (taken) fb->UnlockRect(&held[--taken]);
  return IMG_FAILED(st) ? st : IMG_OK;
}

// The threads of at most `threads` for units rows of the frame buffers fbs
// (nulls and repeats of the first skipped): fewer for little work.
inline uint32_t WorkThreads(DFrameBuffer* const* fbs, uint32_t fbCount, uint32_t units, uint32_t threads) {
  uint64_t unitBytes = 0;
  for (uint32_t i = 0; i < fbCount; ++i)
    if (fbs[i] && !(i > 0 && fbs[i] == fbs[0])) unitBytes += fbs[i]->GetLineByteWidth();
  return BandWorkThreads(threads, unitBytes * units);
}

// RunBandsOnPool with a band function object, over frame buffers fbs
// (nulls skipped) of which each thread locks at most two blocks at once.
template <typename Fn>
uint32_t OnPool(DFrameBuffer* const* fbs, uint32_t fbCount, uint32_t first, uint32_t end, uint32_t bandSize,
                uint32_t threads, ProgressRun* progress, uint32_t* unitsDone, bool unitTicks, Fn& fn,
                bool ticksStop = true) {
  threads = WorkThreads(fbs, fbCount, end - first, threads);
  for (uint32_t i = 0; i < fbCount; ++i) {
    if (!fbs[i] || (i > 0 && fbs[i] == fbs[0])) continue;
    const uint32_t st = ReserveLockRecords(fbs[i], 2 * threads);
    if (IMG_FAILED(st)) return st;
  }
  typedef typename std::remove_reference<Fn>::type Worker;
  return RunBandsOnPool(
      first, end, bandSize, threads, progress,
      [](void* c, uint32_t b, uint32_t e) -> uint32_t { return (*static_cast<Worker*>(c))(b, e); },
      const_cast<void*>(static_cast<const void*>(&fn)), unitsDone, unitTicks, ticksStop);
}

// Rows of a row-by-row driver on several threads: blocks of whole rows
// within the frame buffers' limits and about 64 KiB, one lock each (rather
// than one a row, which the lock gate would serialise), ticked row by row.
// 0 when the rows stay on one thread.
inline uint32_t ParallelRowBlock(bool independent, DFrameBuffer* const* fbs, uint32_t count, uint32_t width,
                                 uint32_t rows, uint32_t* threads) {
  *threads = independent ? BandThreadCount() : 1;
  if (*threads < 2 || rows < 2 || !BandsCanSplit(fbs, count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = fbs[i] ? fbs[i]->GetMaxColumns(1) : 0;
    if (fbs[i] && c != 0 && c < width) return 0;  // rows cut into pieces
  }
  uint64_t rowBytes = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (fbs[i]) rowBytes += (static_cast<uint64_t>(width) * fbs[i]->GetBPP() + 7) / 8;
  *threads = BandWorkThreads(*threads, rowBytes * rows);
  if (*threads < 2) return 0;  // too little work to share
  const uint32_t block = BandRows(fbs, count, width, 64u * 1024u);
  return block > 1 ? block : 0;
}

}  // namespace ops_detail

// RunBands with *unitsDone (may be null) set to the units of the bands that
// did not fail; when independent, the thread count is above 1, there are
// two bands or more and fbs may be split (BandsCanSplit), the bands run on
// several threads (RunBandsOnPool: the same status and ticks, in order).
// unitTicks: each unit of a band is a tick of its own (Tick(1) per unit)
// rather than one tick of the band's size.
template <typename Fn>
uint32_t RunBandsIf(bool independent, DFrameBuffer* const* fbs, uint32_t fbCount, uint32_t first, uint32_t end,
                    uint32_t bandSize, ProgressRun* progress, uint32_t* unitsDone, Fn&& fn, bool unitTicks = false) {
  if (bandSize == 0) bandSize = 1;
  uint32_t threads = independent ? BandThreadCount() : 1;
  if (threads > 1 && end > first) threads = ops_detail::WorkThreads(fbs, fbCount, end - first, threads);
  if (threads > 1 && end > first && end - first > bandSize && BandsCanSplit(fbs, fbCount))
    return ops_detail::OnPool(fbs, fbCount, first, end, bandSize, threads, progress, unitsDone, unitTicks, fn);
  uint32_t units = 0;
  const uint32_t st = RunBands(first, end, bandSize, unitTicks ? nullptr : progress,
                               [&](uint32_t b, uint32_t e) -> uint32_t {
                                 const uint32_t s = fn(b, e);
                                 if (IMG_FAILED(s)) return s;
                                 units += e - b;
                                 if (unitTicks && progress)
                                   for (uint32_t u = b; u < e; ++u) {
                                     const uint32_t stop = progress->Tick(1);
                                     if (stop != IMG_OK) return stop;
                                   }
                                 return s;
                               });
  if (unitsDone) *unitsDone = units;
  return st;
}

// ---- rows in place ---------------------------------------------------------

// Runs fn(bits, bitOffset, count, x, y) over the rows of r (already
// clipped), top to bottom, each row span locked with access: bits is the
// byte of the span's first pixel, bitOffset that pixel's bit counted from
// bit 7 (1-bit pages only, else 0), count its pixels, (x, y) its position.
// A row is one span unless the frame buffer limits the columns of a lock
// (swap files with small views); 1-bit pieces after the first start on a
// byte boundary.  One progress tick per row on progress (may be null); a
// stop request ends the loop with 0x820301F4.  *rowsDone (may be null)
// counts the rows finished, so that a caller knows whether anything changed.
namespace ops_detail {

template <typename Fn>
uint32_t RowSpans(bool independent, DFrameBuffer* fb, const VKR_RECT& r, uint32_t access, DCallback* progress,
                  uint32_t* rowsDone, Fn&& fn) {
  if (rowsDone) *rowsDone = 0;
  if (!fb) return IMG_E_WRONGSTATE;
  const bool mono = fb->GetBPP() == 1;
  const uint32_t width = static_cast<uint32_t>(r.right - r.left);
  uint32_t chunk = fb->GetMaxColumns(1);
  if (chunk == 0 || chunk > width) chunk = width;
  const bool byteEdges = mono && chunk < width && chunk >= 8;
  if (byteEdges) chunk &= ~7u;
  const uint32_t rows = static_cast<uint32_t>(r.bottom - r.top);
  uint32_t threads;
  const uint32_t block = ParallelRowBlock(independent, &fb, 1, width, rows, &threads);
  if (block) {
    ProgressRun run(progress, rows);
    auto band = [&](uint32_t y0, uint32_t y1) -> uint32_t {
      ScopedLock lock;
      const uint32_t st = lock.Lock(fb, VKR_RECT{r.left, static_cast<int32_t>(y0), r.right, static_cast<int32_t>(y1)},
                                    access);
      if (IMG_FAILED(st)) return st;
      for (uint32_t y = y0; y < y1; ++y)
        fn(lock.row(y - y0), mono ? lock.bitOffset() : 0u, width, static_cast<uint32_t>(r.left), y);
      return lock.Unlock();
    };
    return OnPool(&fb, 1, static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.bottom), block, threads, &run,
                  rowsDone, true, band);
  }
  // Rows that a swap file cannot hand out in place (across two views) come
  // in this one buffer rather than in one allocated per lock.  Its access
  // flag is not taken: rows inside a view stay addressed in place.
  fb->AllocTempBuf(chunk, 1);
  uint32_t status;
  {
    ProgressRun run(progress, rows);
    status = RunBandsIf(independent, &fb, 1, static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.bottom), 1,
                        &run, rowsDone, [&](uint32_t y0, uint32_t) -> uint32_t {
                        const int32_t y = static_cast<int32_t>(y0);
                        for (int32_t x = r.left; x < r.right;) {
                          int32_t end = x + static_cast<int32_t>(chunk);
                          if (byteEdges) end &= ~7;
                          if (end > r.right) end = r.right;
                          ScopedLock lock;
                          uint32_t st = lock.Lock(fb, VKR_RECT{x, y, end, y + 1}, access);
                          if (IMG_FAILED(st)) return st;
                          fn(lock.bits(), mono ? lock.bitOffset() : 0u, static_cast<uint32_t>(end - x),
                             static_cast<uint32_t>(x), y0);
                          st = lock.Unlock();
                          if (IMG_FAILED(st)) return st;
                          x = end;
                        }
                        return IMG_OK;
                      });
  }
  fb->FreeTempBuf();
  return status;
}

}  // namespace ops_detail

template <typename Fn>
uint32_t ForEachRowSpanAt(DFrameBuffer* fb, const VKR_RECT& r, uint32_t access, DCallback* progress,
                          uint32_t* rowsDone, Fn&& fn) {
  return ops_detail::RowSpans(false, fb, r, access, progress, rowsDone, fn);
}
template <typename Fn>
uint32_t ForEachRowSpanAt(BandsIndependent, DFrameBuffer* fb, const VKR_RECT& r, uint32_t access,
                          DCallback* progress, uint32_t* rowsDone, Fn&& fn) {
  return ops_detail::RowSpans(true, fb, r, access, progress, rowsDone, fn);
}

// As ForEachRowSpanAt for workers that need no position: fn(bits, bitOffset, count).
template <typename Fn>
uint32_t ForEachRowSpan(DFrameBuffer* fb, const VKR_RECT& r, uint32_t access, DCallback* progress,
                        uint32_t* rowsDone, Fn&& fn) {
  return ForEachRowSpanAt(fb, r, access, progress, rowsDone,
                          [&fn](uint8_t* p, uint32_t bitOffset, uint32_t n, uint32_t, uint32_t) {
                            fn(p, bitOffset, n);
                          });
}
template <typename Fn>
uint32_t ForEachRowSpan(BandsIndependent tag, DFrameBuffer* fb, const VKR_RECT& r, uint32_t access,
                        DCallback* progress, uint32_t* rowsDone, Fn&& fn) {
  return ForEachRowSpanAt(tag, fb, r, access, progress, rowsDone,
                          [&fn](uint8_t* p, uint32_t bitOffset, uint32_t n, uint32_t, uint32_t) {
                            fn(p, bitOffset, n);
                          });
}

// ---- bands through a converter --------------------------------------------

// One band of ForEachBand: the source block (read) and destination block
// (write) of rows y .. y + rows - 1 of the two areas.
struct BandPair {
  const ScopedLock* src;
  ScopedLock* dst;
  uint32_t rows;
  uint32_t y;  // band's first row, counted from the areas' tops
};

// Runs fn(const BandPair&) over bands of bandRows rows (0: chosen by
// BandRows with a budget of 256 KiB) of the source area srcRect of src and
// the destination area dstRect (same height) of dst.  dst may be src with
// the same rectangle (in place: one lock, access 3, both sides the same).
// One progress tick per row, when each band is done.
namespace ops_detail {

template <typename Fn>
uint32_t Bands(bool independent, DFrameBuffer* src, const VKR_RECT& srcRect, DFrameBuffer* dst,
               const VKR_RECT& dstRect, uint32_t bandRows, DCallback* progress, Fn&& fn) {
  if (!src || !dst) return IMG_E_WRONGSTATE;
  const uint32_t rows = static_cast<uint32_t>(srcRect.bottom - srcRect.top);
  if (static_cast<uint32_t>(dstRect.bottom - dstRect.top) != rows) return IMG_E_INVALIDARG;
  const bool inPlace = src == dst && srcRect.left == dstRect.left && srcRect.top == dstRect.top &&
                       srcRect.right == dstRect.right;
  if (bandRows == 0) {
    DFrameBuffer* both[2] = {src, inPlace ? nullptr : dst};
    const uint32_t sc = static_cast<uint32_t>(srcRect.right - srcRect.left);
    const uint32_t dc = static_cast<uint32_t>(dstRect.right - dstRect.left);
    bandRows = BandRows(both, 2, sc > dc ? sc : dc, 256u * 1024u);
  }
  ProgressRun run(progress, rows);
  DFrameBuffer* const both[2] = {src, dst};
  return RunBandsIf(independent, both, 2, 0, rows, bandRows, &run, nullptr, [&](uint32_t y0, uint32_t y1) -> uint32_t {
    ScopedLock s, d;
    const int32_t n = static_cast<int32_t>(y1 - y0);
    const int32_t sy = srcRect.top + static_cast<int32_t>(y0);
    const int32_t dy = dstRect.top + static_cast<int32_t>(y0);
    uint32_t st = s.Lock(src, VKR_RECT{srcRect.left, sy, srcRect.right, sy + n},
                         inPlace ? VKR_ACCESS_READWRITE : VKR_ACCESS_READ);
    if (IMG_FAILED(st)) return st;
    if (!inPlace) {
      st = d.Lock(dst, VKR_RECT{dstRect.left, dy, dstRect.right, dy + n}, VKR_ACCESS_WRITE);
      if (IMG_FAILED(st)) return st;
    }
    BandPair band = {&s, inPlace ? &s : &d, y1 - y0, y0};
    st = fn(static_cast<const BandPair&>(band));
    if (IMG_FAILED(st)) return st;
    const uint32_t du = d.Unlock();
    const uint32_t su = s.Unlock();
    if (IMG_FAILED(du)) return du;
    if (IMG_FAILED(su)) return su;
    return st;
  });
}

}  // namespace ops_detail

template <typename Fn>
uint32_t ForEachBand(DFrameBuffer* src, const VKR_RECT& srcRect, DFrameBuffer* dst, const VKR_RECT& dstRect,
                     uint32_t bandRows, DCallback* progress, Fn&& fn) {
  return ops_detail::Bands(false, src, srcRect, dst, dstRect, bandRows, progress, fn);
}
template <typename Fn>
uint32_t ForEachBand(BandsIndependent, DFrameBuffer* src, const VKR_RECT& srcRect, DFrameBuffer* dst,
                     const VKR_RECT& dstRect, uint32_t bandRows, DCallback* progress, Fn&& fn) {
  return ops_detail::Bands(true, src, srcRect, dst, dstRect, bandRows, progress, fn);
}

// Runs fn(uint8_t* bits, int32_t stride, uint32_t rows) over bands of
// bandRows rows (at least 1) of r (already clipped) of fb, top to bottom,
// each locked with access.  One temporary buffer of r's width and bandRows
// rows is taken for the run and its flag added to the locks, so that a swap
// file hands out bands that cross its views without an allocation per lock.
// One progress tick per row, when each band is done; a stop request ends the
// run with 0x820301F4.
namespace ops_detail {

template <typename Fn>
uint32_t BandsInPlace(bool independent, DFrameBuffer* fb, const VKR_RECT& r, uint32_t bandRows, uint32_t access,
                      DCallback* progress, Fn&& fn) {
  if (!fb) return IMG_E_WRONGSTATE;
  const uint32_t span = static_cast<uint32_t>(r.right - r.left);
  const uint32_t rows = static_cast<uint32_t>(r.bottom - r.top);
  if (bandRows == 0) bandRows = 1;
  const uint32_t flag = fb->AllocTempBuf(span, bandRows);
  uint32_t st;
  {
    ProgressRun run(progress, rows);
    st = RunBandsIf(independent, &fb, 1, static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.bottom), bandRows,
                    &run, nullptr, [&](uint32_t y0, uint32_t y1) -> uint32_t {
                    ScopedLock lock;
                    const int32_t top = static_cast<int32_t>(y0), bottom = static_cast<int32_t>(y1);
                    const uint32_t ls = lock.Lock(fb, VKR_RECT{r.left, top, r.right, bottom}, access | flag);
                    if (IMG_FAILED(ls)) return ls;
                    fn(lock.bits(), lock.stride(), y1 - y0);
                    return lock.Unlock();
                  });
  }
  fb->FreeTempBuf();
  return st;
}

}  // namespace ops_detail

template <typename Fn>
uint32_t ForEachBandInPlace(DFrameBuffer* fb, const VKR_RECT& r, uint32_t bandRows, uint32_t access,
                            DCallback* progress, Fn&& fn) {
  return ops_detail::BandsInPlace(false, fb, r, bandRows, access, progress, fn);
}
template <typename Fn>
uint32_t ForEachBandInPlace(BandsIndependent, DFrameBuffer* fb, const VKR_RECT& r, uint32_t bandRows,
                            uint32_t access, DCallback* progress, Fn&& fn) {
  return ops_detail::BandsInPlace(true, fb, r, bandRows, access, progress, fn);
}

// ---- replace the pixels ------------------------------------------------------

// Makes a frame buffer of width x height x bitsPerPixel for the page under
// its swap policy, lets fill(DFrameBuffer* fresh) -> status write it, and
// installs it when fill succeeded (warnings included); otherwise the new
// frame buffer is released and the page stays as it was.
template <typename Fill>
uint32_t ReplacePixels(PageRecord* page, uint32_t width, uint32_t height, uint32_t bitsPerPixel, Fill&& fill,
                       uint32_t rowAlignment = 4) {
  NewFrameBuffer fresh;
  uint32_t st = fresh.Create(page, width, height, bitsPerPixel, rowAlignment);
  if (IMG_FAILED(st)) return st;
  st = fill(fresh.get());
  if (IMG_FAILED(st)) return st;
  fresh.Install(page);
  return st;
}

// ReplacePixels for a fill that writes every pixel of the new frame buffer
// before it reads any: a store in memory is then not cleared first.
template <typename Fill>
uint32_t ReplaceAllPixels(PageRecord* page, uint32_t width, uint32_t height, uint32_t bitsPerPixel, Fill&& fill,
                          uint32_t rowAlignment = 4) {
  NewFrameBuffer fresh;
  uint32_t st = IMG_OK;
  DFrameBuffer* fb = CreatePageFrameBufferForOverwrite(page, width, height, bitsPerPixel, rowAlignment, &st);
  if (!fb) return st;
  fresh.Adopt(fb);
  st = fill(fresh.get());
  if (IMG_FAILED(st)) return st;
  fresh.Install(page);
  return st;
}

// ---- source-with-destination pairs ---------------------------------------------

// One row piece of ForEachRowPair.
struct RowPair {
  uint8_t* dst;
  uint32_t dstBitOffset;  // 1-bit frame buffers, else 0
  const uint8_t* src;
  uint32_t srcBitOffset;
  uint32_t count;  // pixels
  uint32_t x;      // the piece's first column, counted from the areas' left edges
  uint32_t y;      // its row, counted from the areas' tops
};

// Runs fn(const RowPair&) -> status over the rows of the destination area d
// of dst (locked with dstAccess: VKR_ACCESS_WRITE, or READWRITE to compose)
// and the source area s of src (same size, locked for reading), piece by
// piece within both frame buffers' column limits.  Overlap rule: when src
// is dst and the areas overlap, rows are visited bottom to top if the
// destination lies below the source, and within a row the pieces right to
// left if it lies to the right; a worker on such a pair must then move its
// pixels as memmove does.  One progress tick per row.
namespace ops_detail {

template <typename Fn>
uint32_t RowPairs(bool independent, DFrameBuffer* dst, const VKR_RECT& d, uint32_t dstAccess, DFrameBuffer* src,
                  const VKR_RECT& s, DCallback* progress, Fn&& fn) {
  if (!dst || !src) return IMG_E_WRONGSTATE;
  const uint32_t width = static_cast<uint32_t>(d.right - d.left);
  const uint32_t rows = static_cast<uint32_t>(d.bottom - d.top);
  if (width != static_cast<uint32_t>(s.right - s.left) || rows != static_cast<uint32_t>(s.bottom - s.top))
    return IMG_E_INVALIDARG;
  uint32_t chunk = dst->GetMaxColumns(1);
  const uint32_t sc = src->GetMaxColumns(1);
  if (sc && (chunk == 0 || sc < chunk)) chunk = sc;
  if (chunk == 0 || chunk > width) chunk = width;
  // 1-bit destinations take pieces on whole bytes after the first.
  const bool byteEdges = dst->GetBPP() == 1 && chunk < width && chunk >= 16;
  if (byteEdges) chunk = (chunk - 8) & ~7u;
  const bool overlap = src == dst && RectsIntersect(d, s);
  const bool upward = overlap && d.top > s.top;
  const bool leftward = overlap && d.left > s.left;
  const bool dMono = dst->GetBPP() == 1, sMono = src->GetBPP() == 1;
  ProgressRun run(progress, rows);
  DFrameBuffer* const both[2] = {dst, src};
  uint32_t threads;
  const uint32_t block = src == dst ? 0 : ParallelRowBlock(independent, both, 2, width, rows, &threads);
  if (block) {
    auto band = [&](uint32_t i0, uint32_t i1) -> uint32_t {
      ScopedLock ls, ld;
      const int32_t n = static_cast<int32_t>(i1 - i0);
      const int32_t dy = d.top + static_cast<int32_t>(i0), sy = s.top + static_cast<int32_t>(i0);
      uint32_t st = ls.Lock(src, VKR_RECT{s.left, sy, s.right, sy + n}, VKR_ACCESS_READ);
      if (IMG_FAILED(st)) return st;
      st = ld.Lock(dst, VKR_RECT{d.left, dy, d.right, dy + n}, dstAccess);
      if (IMG_FAILED(st)) return st;
      uint32_t result = IMG_OK;
      for (uint32_t i = i0; i < i1; ++i) {
        RowPair p = {ld.row(i - i0), dMono ? ld.bitOffset() : 0u, ls.row(i - i0), sMono ? ls.bitOffset() : 0u,
                     width, 0, i};
        st = fn(static_cast<const RowPair&>(p));
        if (IMG_FAILED(st)) return st;
        if (st != IMG_OK) result = st;
      }
      const uint32_t du = ld.Unlock();
      const uint32_t su = ls.Unlock();
      if (IMG_FAILED(du)) return du;
      return IMG_FAILED(su) ? su : result;
    };
    return OnPool(both, 2, 0, rows, block, threads, &run, nullptr, true, band);
  }
  return RunBandsIf(independent && src != dst, both, 2, 0, rows, 1, &run, nullptr,
                    [&](uint32_t i, uint32_t) -> uint32_t {
    const uint32_t row = upward ? rows - 1 - i : i;
    const int32_t dy = d.top + static_cast<int32_t>(row), sy = s.top + static_cast<int32_t>(row);
    uint32_t result = IMG_OK;
    auto piece = [&](uint32_t px, uint32_t pend) -> uint32_t {
      ScopedLock ls, ld;
      const int32_t dl = d.left + static_cast<int32_t>(px), dr = d.left + static_cast<int32_t>(pend);
      const int32_t sl = s.left + static_cast<int32_t>(px), sr = s.left + static_cast<int32_t>(pend);
      uint32_t st = ls.Lock(src, VKR_RECT{sl, sy, sr, sy + 1}, VKR_ACCESS_READ);
      if (IMG_FAILED(st)) return st;
      st = ld.Lock(dst, VKR_RECT{dl, dy, dr, dy + 1}, dstAccess);
      if (IMG_FAILED(st)) return st;
      RowPair p = {ld.bits(), dMono ? ld.bitOffset() : 0u, ls.bits(), sMono ? ls.bitOffset() : 0u,
                   pend - px, px, row};
      st = fn(static_cast<const RowPair&>(p));
      if (IMG_FAILED(st)) return st;
      const uint32_t du = ld.Unlock();
      const uint32_t su = ls.Unlock();
      if (IMG_FAILED(du)) return du;
      return IMG_FAILED(su) ? su : st;
    };
    // Pieces: [0, first) then chunk wide; with byteEdges the first ends on
    // a byte boundary of the destination, so every later one does too.
    uint32_t first = chunk;
    if (byteEdges) first -= (static_cast<uint32_t>(d.left) + chunk) & 7u;
    if (first > width) first = width;
    const uint32_t pieces = 1 + (width - first + chunk - 1) / chunk;
    for (uint32_t k = 0; k < pieces; ++k) {
      const uint32_t j = leftward ? pieces - 1 - k : k;
      const uint32_t px = j == 0 ? 0 : first + (j - 1) * chunk;
      uint32_t pend = j == 0 ? first : px + chunk;
      if (pend > width) pend = width;
      const uint32_t st = piece(px, pend);
      if (IMG_FAILED(st)) return st;
      if (st != IMG_OK) result = st;
    }
    return result;
  });
}

}  // namespace ops_detail

template <typename Fn>
uint32_t ForEachRowPair(DFrameBuffer* dst, const VKR_RECT& d, uint32_t dstAccess, DFrameBuffer* src,
                        const VKR_RECT& s, DCallback* progress, Fn&& fn) {
  return ops_detail::RowPairs(false, dst, d, dstAccess, src, s, progress, fn);
}
template <typename Fn>
uint32_t ForEachRowPair(BandsIndependent, DFrameBuffer* dst, const VKR_RECT& d, uint32_t dstAccess,
                        DFrameBuffer* src, const VKR_RECT& s, DCallback* progress, Fn&& fn) {
  return ops_detail::RowPairs(true, dst, d, dstAccess, src, s, progress, fn);
}

#endif

// Read-only scans of single rows that may end early: the searches and
// counts that look at part of a row, or stop at the first pixel they need.
//
// Contents
//   RowScanPieces   the piece width of row locks of a frame buffer
//   ScanRow         one row's columns [x0, x1), piece by piece, left to
//                   right or right to left, until the visitor says stop
//   RowScanTemp     the frame buffer's row buffer for the length of a scan
//
// Pieces lie on a fixed grid of the piece width counted from column 0, so
// that 1-bit pieces after the first of a range start on a byte boundary and
// a scan from the right sees the same pieces as one from the left.
#ifndef VKR_CORE_OPS_ROW_SCAN_H
#define VKR_CORE_OPS_ROW_SCAN_H

#include <stdint.h>

#include "core/ops/scoped.h"
#include "core/page.h"

// The width of row pieces of fb for rows of `width` columns: the frame
// buffer's column limit for one row (the whole width when it has none),
// for 1-bit frame buffers a multiple of 8 when it is below the width.
inline uint32_t RowScanPieces(DFrameBuffer* fb, uint32_t width) {
  uint32_t chunk = fb->GetMaxColumns(1);
  if (chunk == 0 || chunk > width) chunk = width;
  if (fb->GetBPP() == 1 && chunk < width && chunk >= 8) chunk &= ~7u;
  return chunk ? chunk : 1;
}

// Lends the frame buffer's row buffer to the locks of a scan (rows of a
// swap file that lie across two views then need no allocation each).
class RowScanTemp {
 public:
  RowScanTemp(DFrameBuffer* fb, uint32_t pieceWidth) : fb_(fb) { fb_->AllocTempBuf(pieceWidth, 1); }
  ~RowScanTemp() { fb_->FreeTempBuf(); }
  RowScanTemp(const RowScanTemp&) = delete;
  RowScanTemp& operator=(const RowScanTemp&) = delete;

 private:
  DFrameBuffer* fb_;
};

// Visits columns [x0, x1) of row y of fb, each piece locked with access:
// fn(bits, bitOffset, count, x) -> bool, with bits the byte of the piece's
// first pixel, bitOffset that pixel's bit counted from bit 7 (1-bit frame
// buffers, else 0), count its pixels and x its column; fn returns true to
// stop the scan.  backward visits the pieces from the right.  chunk is the
// piece width (RowScanPieces).  Returns the first failed lock's or
// unlock's status, else 0; *stopped (may be null) tells whether fn stopped.
template <typename Fn>
uint32_t ScanRow(DFrameBuffer* fb, uint32_t chunk, int32_t y, int32_t x0, int32_t x1, uint32_t access,
                 bool backward, bool* stopped, Fn&& fn) {
  if (stopped) *stopped = false;
  if (x0 >= x1) return IMG_OK;
  const bool mono = fb->GetBPP() == 1;
  const int32_t c = static_cast<int32_t>(chunk);
  // Grid cells of the first and last column.
  const int32_t first = x0 / c, last = (x1 - 1) / c;
  for (int32_t k = 0; k <= last - first; ++k) {
    const int32_t cell = backward ? last - k : first + k;
    int32_t l = cell * c, r = l + c;
    if (l < x0) l = x0;
    if (r > x1) r = x1;
    ScopedLock lock;
    uint32_t st = lock.Lock(fb, VKR_RECT{l, y, r, y + 1}, access);
    if (IMG_FAILED(st)) return st;
    const bool stop = fn(static_cast<const uint8_t*>(lock.bits()), mono ? lock.bitOffset() : 0u,
                         static_cast<uint32_t>(r - l), static_cast<uint32_t>(l));
    st = lock.Unlock();
    if (IMG_FAILED(st)) return st;
    if (stop) {
      if (stopped) *stopped = true;
      return IMG_OK;
    }
  }
  return IMG_OK;
}

#endif

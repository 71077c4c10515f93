// One row of a frame buffer, locked piece by piece within the frame
// buffer's column limit (swap files with small views), for operations that
// read or write several pages row by row and hold one lock at a time.
//
// Contents
//   ForEachRowPiece   the pieces of columns [x0, x1) of row y
//   TempRows          the frame buffers' buffers for rows that a swap file
//                     cannot hand out in place, kept for a whole operation
#ifndef VKR_CORE_OPS_ROW_PIECES_H
#define VKR_CORE_OPS_ROW_PIECES_H

#include <stdint.h>

#include "core/ops/scoped.h"
#include "core/page.h"

// Runs fn(bits, bitOffset, count, offset) over columns [x0, x1) of row y of
// fb, each piece locked with access and released before the next: bits is
// the byte of the piece's first pixel, bitOffset that pixel's bit counted
// from bit 7 (1-bit frame buffers, else 0), count its pixels and offset its
// first column counted from x0.  Pieces of a 1-bit frame buffer after the
// first start on a byte boundary.  Stops at the first failed lock or unlock
// with its status.
template <typename Fn>
uint32_t ForEachRowPiece(DFrameBuffer* fb, int32_t y, int32_t x0, int32_t x1, uint32_t access, Fn&& fn) {
  if (!fb) return IMG_E_WRONGSTATE;
  if (x1 <= x0) return IMG_OK;
  const bool mono = fb->GetBPP() == 1;
  const uint32_t width = static_cast<uint32_t>(x1 - x0);
  uint32_t chunk = fb->GetMaxColumns(1);
  if (chunk == 0 || chunk > width) chunk = width;
  const bool byteEdges = mono && chunk < width && chunk >= 8;
  if (byteEdges) chunk &= ~7u;
  for (int32_t x = x0; x < x1;) {
    int32_t end = x + static_cast<int32_t>(chunk);
    if (byteEdges) end &= ~7;
    if (end > x1) end = x1;
    ScopedLock lock;
    uint32_t st = lock.Lock(fb, VKR_RECT{x, y, end, y + 1}, access);
    if (IMG_FAILED(st)) return st;
    fn(lock.bits(), mono ? lock.bitOffset() : 0u, static_cast<uint32_t>(end - x), static_cast<uint32_t>(x - x0));
    st = lock.Unlock();
    if (IMG_FAILED(st)) return st;
    x = end;
  }
  return IMG_OK;
}

// Rows that a swap file cannot hand out in place (across two views) come
// in one buffer per frame buffer, kept while the owner lives, rather than
// in one allocated per lock.  Add each frame buffer once per operation
// (a second Add of the same one widens it); at most four.
class TempRows {
 public:
  TempRows() : count_(0) {}
  ~TempRows() {
    for (uint32_t i = 0; i < count_; ++i) fbs_[i]->FreeTempBuf();
  }
  TempRows(const TempRows&) = delete;
  TempRows& operator=(const TempRows&) = delete;

  void Add(DFrameBuffer* fb, uint32_t columns) {
    if (!fb || columns == 0) return;
    uint32_t chunk = fb->GetMaxColumns(1);
    if (chunk == 0 || chunk > columns) chunk = columns;
    for (uint32_t i = 0; i < count_; ++i)
      if (fbs_[i] == fb) {
        if (chunk > widths_[i]) {
          fb->FreeTempBuf();
          fb->AllocTempBuf(chunk, 1);
          widths_[i] = chunk;
        }
        return;
      }
    if (count_ == 4) return;
    fb->AllocTempBuf(chunk, 1);
    fbs_[count_] = fb;
    widths_[count_++] = chunk;
  }

 private:
  DFrameBuffer* fbs_[4];
  uint32_t widths_[4];
  uint32_t count_;
};

#endif

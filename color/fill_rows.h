// Family base of the whole-area operations (fill, invert, colour
// replacement, alpha merge): clipping to the page and the row loop that
// hands each row span of a rectangle to a worker under a frame-buffer lock.
//
// Workers see raw spans only: fn(bits, bitOffset, count) with bits the byte
// of the span's first pixel, bitOffset that pixel's bit counted from bit 7
// (1-bit pages only, else 0) and count the pixels of the span.  A row is one
// span unless the frame buffer limits the columns of a lock (swap files with
// small views), in which case it comes in several; for 1-bit pages the
// pieces start on whole bytes.
#ifndef VKR_COLOR_FILL_ROWS_H
#define VKR_COLOR_FILL_ROWS_H

#include <stdint.h>

#include "core/page.h"

// rect (null: the whole page) intersected with the page; false when empty.
inline bool ClipToPage(const PageDescriptor* d, const VKR_RECT* rect, VKR_RECT* out) {
  const int32_t w = static_cast<int32_t>(PageWidth(d));
  const int32_t h = static_cast<int32_t>(PageHeight(d));
  VKR_RECT r = {0, 0, w, h};
  if (rect) {
    if (rect->left > r.left) r.left = rect->left;
    if (rect->top > r.top) r.top = rect->top;
    if (rect->right < r.right) r.right = rect->right;
    if (rect->bottom < r.bottom) r.bottom = rect->bottom;
  }
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// True when rect is null or covers exactly the whole page.
inline bool IsWholePage(const PageDescriptor* d, const VKR_RECT* rect) {
  return !rect || (rect->left == 0 && rect->top == 0 &&
                   rect->right == static_cast<int32_t>(PageWidth(d)) &&
                   rect->bottom == static_cast<int32_t>(PageHeight(d)));
}

// Runs fn over the rows of r (already clipped), top to bottom, each locked
// with access; one progress tick per row on progress (may be null), a stop
// request ends the loop with 0x820301F4.  *rowsDone (may be null) counts
// the rows finished, so that a caller knows whether anything changed.
template <typename Fn>
uint32_t ForEachRowSpan(DFrameBuffer* fb, const VKR_RECT& r, uint32_t access, DCallback* progress,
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
  // Rows that a swap file cannot hand out in place (across two views) come
  // in this one buffer rather than in one allocated per lock.  Its access
  // flag is not taken: rows inside a view stay addressed in place.
  fb->AllocTempBuf(chunk, 1);
  if (progress) progress->Start(rows);
  uint32_t status = IMG_OK;
  for (int32_t y = r.top; y < r.bottom && status == IMG_OK; ++y) {
    for (int32_t x = r.left; x < r.right;) {
      int32_t end = x + static_cast<int32_t>(chunk);
      // 1-bit pieces after the first start on a byte boundary.
      if (byteEdges) end &= ~7;
      if (end > r.right) end = r.right;
      VKR_RECT piece = {x, y, end, y + 1};
      DBitsData bits;
      status = fb->LockRect(&piece, access, &bits);
      if (IMG_FAILED(status)) break;
      fn(bits.bits, mono ? bits.bitOffset : 0u, static_cast<uint32_t>(end - x));
      status = fb->UnlockRect(&bits);
      if (IMG_FAILED(status)) break;
      status = IMG_OK;
      x = end;
    }
    if (status != IMG_OK) break;
    if (rowsDone) ++*rowsDone;
    if (progress && !progress->Tick(1)) status = IMG_E_CANCELLED;
  }
  if (progress) progress->Finish();
  fb->FreeTempBuf();
  return status;
}

#endif

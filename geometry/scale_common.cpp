// Call set-up of the scale workers and the row moves every worker shares:
// locking a source row span, storing a finished destination row.
#include <math.h>
#include <string.h>

#include "geometry/scale_internal.h"

namespace {

// Consulted only when the caller passes 0 as the source depth.
bool SourceBppValid(uint32_t bpp) {
  return bpp == 1 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}
// One bit is missing here, so a 1-bit destination gets through ScalePrepare only when the caller
// asks for that depth by passing dstBpp as 1.
bool DestinationBppValid(uint32_t bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

}  // namespace

// Fills s step by step while checking, so after a failure s may be partly written and must not be
// used.
uint32_t ScalePrepare(DFrameBuffer* src, double left, double top, double right, double bottom,
                      DFrameBuffer* dst, const VKR_RECT* rect, uint32_t srcBpp, uint32_t dstBpp,
                      ScaleSetup* s) {
  if (!src || !dst || !rect) return IMG_E_INVALIDARG;
  s->srcBpp = src->GetBPP();
  s->dstBpp = dst->GetBPP();
  if (srcBpp ? s->srcBpp != srcBpp : !SourceBppValid(s->srcBpp)) return IMG_E_INVALIDARG;
  if (dstBpp ? s->dstBpp != dstBpp : !DestinationBppValid(s->dstBpp)) return IMG_E_INVALIDARG;
  const double w[4] = {left, top, right, bottom};
  // The test is written as a negated range so that NaN fails it too; the casts to int32_t below
  // rely on it.
  for (double v : w)
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return IMG_E_INVALIDARG;
  s->left = left;
  s->top = top;
  s->right = right;
  s->bottom = bottom;
  // The hull widens the window outward to whole pixels: left 1.5 and right 3.2 give x0 = 1, x1 = 4
  // and a hull width of 3.
  s->x0 = static_cast<int32_t>(floor(left));
  s->y0 = static_cast<int32_t>(floor(top));
  s->x1 = static_cast<int32_t>(ceil(right));
  s->y1 = static_cast<int32_t>(ceil(bottom));
  // The hull test alone would let a reversed window through: left 1.7 and right 1.2 still give x0
  // = 1 and x1 = 2.
  if (s->x1 <= s->x0 || s->y1 <= s->y0 || !(right > left) || !(bottom > top))
    return IMG_E_INVALIDARG;
  if (s->x0 < 0 || s->y0 < 0 || static_cast<uint32_t>(s->x1) > src->GetWidth() ||
      static_cast<uint32_t>(s->y1) > src->GetHeight())
    return IMG_E_INVALIDARG;
  s->hullWidth = static_cast<uint32_t>(s->x1 - s->x0);
  s->hullHeight = static_cast<uint32_t>(s->y1 - s->y0);
  VKR_RECT rc = *rect;
  // Swapped corners are put in order and do not mirror the image.
  if (rc.left > rc.right) {
    int32_t t = rc.left;
    rc.left = rc.right;
    rc.right = t;
  }
  if (rc.top > rc.bottom) {
    int32_t t = rc.top;
    rc.top = rc.bottom;
    rc.bottom = t;
  }
  if (rc.right == rc.left || rc.bottom == rc.top) return IMG_E_INVALIDARG;
  if (rc.left < 0 || rc.top < 0 || static_cast<uint32_t>(rc.right) > dst->GetWidth() ||
      static_cast<uint32_t>(rc.bottom) > dst->GetHeight())
    return IMG_E_INVALIDARG;
  s->rect = rc;
  s->dstWidth = static_cast<uint32_t>(rc.right - rc.left);
  s->dstHeight = static_cast<uint32_t>(rc.bottom - rc.top);
  return IMG_OK;
}

uint32_t ScaleLockSourceRow(ScaleLock& lock, const ScaleSetup& s, int32_t y, uint32_t* bit0) {
  int32_t left = s.x0;
  // A 1-bit lock starts on a multiple of eight pixels, and bit0 makes up the difference: x0 = 13
  // locks from 8 and adds 5 to the lock's own bit offset.
  if (s.srcBpp == 1) left &= ~7;
  uint32_t st = lock.Lock(left, y, s.x1, y + 1, VKR_ACCESS_READ);
  if (VKR_FAILED(st)) return st;
  *bit0 = (s.srcBpp == 1) ? static_cast<uint32_t>(s.x0 - left) + lock.bitOffset() : 0;
  return st;
}

uint32_t ScaleStoreRow(DFrameBuffer* dst, const ScaleSetup& s, uint32_t j, const uint8_t* row) {
  const int32_t y = s.rect.top + static_cast<int32_t>(j);
  ScaleLock lock(dst);
  if (s.dstBpp != 1) {
    uint32_t st = lock.Lock(s.rect.left, y, s.rect.right, y + 1, VKR_ACCESS_WRITE);
    if (VKR_FAILED(st)) return st;
    memcpy(lock.bits(), row, static_cast<size_t>(s.dstWidth) * (s.dstBpp / 8));
    return IMG_OK;
  }
  // 1 bit per pixel: the row is a bit string from bit 7 of row[0]; it goes
  // to the bit of the rectangle's left pixel, keeping the destination's bits
  // left and right of the rectangle in the first and last bytes.
  uint32_t st = lock.Lock(s.rect.left, y, s.rect.right, y + 1, VKR_ACCESS_READWRITE);
  if (VKR_FAILED(st)) return st;
  uint8_t* d = lock.bits();
  const uint32_t o = lock.bitOffset() & 7;
  const uint32_t end = o + s.dstWidth;  // bit after the last pixel
  const uint32_t bytes = (end + 7) / 8;
  // With o = 3, byte k joins the low three bits of row[k - 1] to the high five of row[k]. The
  // shifted row can need one byte more than row has; there lo is 0 and hi supplies the remaining
  // bits.
  auto src = [&](uint32_t k) -> uint8_t {  // shifted source byte k
    uint32_t hi = (k < (s.dstWidth + 7) / 8 + 1 && k >= 1) ? row[k - 1] : 0;
    uint32_t lo = (k < (s.dstWidth + 7) / 8) ? row[k] : 0;
    if (o == 0) return static_cast<uint8_t>(lo);
    return static_cast<uint8_t>(((hi << (8 - o)) | (lo >> o)) & 0xFF);
  };
  // Set bits mark destination pixels to keep: o = 3 gives 0xE0, o = 0 gives 0.
  const uint8_t keepFirst = static_cast<uint8_t>((0xFF << (8 - o)) & 0xFF);
  const uint8_t keepLast = static_cast<uint8_t>((end & 7) ? (0xFF >> (end & 7)) : 0);
  // Both edges share this byte, so the masks must be applied together: o = 2 and width 3 give 0xC0
  // | 0x07, and only the three middle bits change.
  if (bytes == 1) {
    const uint8_t keep = keepFirst | keepLast;
    d[0] = static_cast<uint8_t>((d[0] & keep) | (src(0) & ~keep));
    return IMG_OK;
  }
  d[0] = static_cast<uint8_t>((d[0] & keepFirst) | (src(0) & ~keepFirst));
  // At least two bytes remain here, so bytes - 2 cannot wrap.
  if (o == 0) {
    memcpy(d + 1, row + 1, bytes - 2);
  } else {
    for (uint32_t k = 1; k + 1 < bytes; ++k) d[k] = src(k);
  }
  d[bytes - 1] = static_cast<uint8_t>((d[bytes - 1] & keepLast) | (src(bytes - 1) & ~keepLast));
  return IMG_OK;
}

// IMG_PagePrint: a page region through the device's own stretching.
//
// With RC_STRETCHDIB the page's own pixels go to StretchDIBits, copied
// into one DIB section band by band, each band one frame-buffer lock of at
// most GetMaxRows rows, so a swapped page is never locked whole; with
// RC_STRETCHBLT only, a compatible bitmap of the region is stretched.  A
// gray-with-alpha page goes out as 8-bit gray.
#include <windows.h>

#include <math.h>
#include <string.h>

#include "gdi/bitmaps.h"
#include "gdi/dib_bridge.h"
#include "gdi/render.h"
#include "vkrlib30.h"

namespace {

RasterCapsQuery g_rasterCaps = nullptr;

int RasterCaps(HDC hdc) { return g_rasterCaps ? g_rasterCaps(hdc) : GetDeviceCaps(hdc, RASTERCAPS); }

// Source s cut to a page of pw x ph, destination d moved along (integers).
void ClipSource(RECT& s, RECT& d, double sx, double sy, int32_t pw, int32_t ph) {
  if (s.left < 0) {
    const int32_t n = int32_t(ceil(d.left - s.left * sx));
    s.left = int32_t((n - d.left) / sx + s.left);
    d.left = n;
  }
  if (s.top < 0) {
    const int32_t n = int32_t(ceil(d.top - s.top * sy));
    s.top = int32_t((n - d.top) / sy + s.top);
    d.top = n;
  }
  if (s.right > pw) {
    const int32_t n = int32_t(floor(d.right - (s.right - pw) * sx));
    s.right = int32_t(s.right - (d.right - n) / sx);
    d.right = n;
  }
  if (s.bottom > ph) {
    const int32_t n = int32_t(floor(d.bottom - (s.bottom - ph) * sy));
    s.bottom = int32_t(s.bottom - (d.bottom - n) / sy);
    d.bottom = n;
  }
  // Truncation toward zero may leave an edge a pixel outside the page.
  if (s.left < 0) s.left = 0;
  if (s.top < 0) s.top = 0;
  if (s.right > pw) s.right = pw;
  if (s.bottom > ph) s.bottom = ph;
}

// One band row into the DIB: the page row's bytes as they are, or the gray
// bytes of a gray-with-alpha row.
void BandRow(uint8_t* d, const uint8_t* s, uint32_t format, uint32_t pixels, size_t bytes) {
  if (format == IMG_PF_GRAYA16) {
    for (uint32_t x = 0; x < pixels; ++x) d[x] = s[2 * x];
  } else {
    memcpy(d, s, bytes);
  }
}

uint32_t PrintBands(PageRecord* page, HDC hdc, const RECT& d, const RECT& s) {
  const uint32_t format = page->d.pixelFormat;
  const int32_t k = format == IMG_PF_MONO ? s.left % 8 : 0;
  const int32_t w = s.right - s.left, h = s.bottom - s.top;
  DibInfo info;
  DibInfoForPage(&page->d, w + k, h, false, &info);
  info.header.biClrUsed = 0;
  DibSection dib;
  SetLastError(0);
  if (!dib.Create(hdc, info)) return IMG_WIN32_STATUS(GetLastError());
  const uint32_t bits = info.header.biBitCount;
  const size_t rowBytes = (size_t(bits) * uint32_t(w + k) + 7) / 8;
  const size_t stride = DibStride(uint32_t(w + k), bits);
  DFrameBuffer* fb = page->d.frameBuffer;
  uint32_t band = fb->GetMaxRows(uint32_t(w + k));
  if (band == 0) band = 1;
  if (band > uint32_t(h)) band = uint32_t(h);
  uint8_t* out = static_cast<uint8_t*>(dib.bits());
  uint32_t st = IMG_OK;
  for (int32_t y = 0; y < h; y += int32_t(band)) {
    const int32_t n = y + int32_t(band) <= h ? int32_t(band) : h - y;
    const VKR_RECT lockRect = {s.left - k, s.top + y, s.right, s.top + y + n};
    DBitsData b;
    st = fb->LockRect(&lockRect, VKR_ACCESS_READ, &b);
    if (IMG_FAILED(st)) break;
    for (int32_t i = 0; i < n; ++i)
      BandRow(out + size_t(h - 1 - (y + i)) * stride, b.bits + intptr_t(i) * b.stride, format, uint32_t(w + k),
              rowBytes);
    st = fb->UnlockRect(&b);
    if (IMG_FAILED(st)) break;
  }
  StretchDIBits(hdc, d.left, d.top, abs(d.right - d.left), abs(d.bottom - d.top), k, 0, w, h, out, info.info(),
                DIB_RGB_COLORS, SRCCOPY);
  return st;
}

uint32_t PrintBitmap(PageRecord* page, HDC hdc, const RECT& d, const RECT& s) {
  HBITMAP bitmap = nullptr;
  const VKR_RECT region = {s.left, s.top, s.right, s.bottom};
  const uint32_t st = CompatibleBitmapOfPage(page, region, hdc, &bitmap);
  if (!bitmap) return st;
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = mem ? SelectObject(mem, bitmap) : nullptr;
  if (!old) {
    const uint32_t err = IMG_WIN32_STATUS(GetLastError());
    if (mem) DeleteDC(mem);
    DeleteObject(bitmap);
    return err;
  }
  StretchBlt(hdc, d.left, d.top, abs(d.right - d.left), abs(d.bottom - d.top), mem, 0, 0, s.right - s.left,
             s.bottom - s.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bitmap);
  return st;
}

}  // namespace

RasterCapsQuery PrintSetRasterCapsQuery(RasterCapsQuery query) {
  const RasterCapsQuery previous = g_rasterCaps;
  g_rasterCaps = query;
  return previous;
}

IMG_API IMG_STATUS VKR_CALL IMG_PagePrint(IMG_PAGE handle, IMG_HDC hdc, const VKR_RECT* destination,
                                          const VKR_RECT* source, uint32_t flags) {
  (void)flags;
  uint32_t st = PageCheck(handle);
  if (st != IMG_OK) return st;
  if (!hdc) return IMG_E_INVALIDARG;
  PageRecord* page = reinterpret_cast<PageRecord*>(handle);
  const int32_t pw = page->d.bitmapInfo.biWidth, ph = page->d.bitmapInfo.biHeight;
  RECT d = destination ? *reinterpret_cast<const RECT*>(destination) : RECT{0, 0, 0, 0};
  RECT s = source ? *reinterpret_cast<const RECT*>(source) : RECT{0, 0, 0, 0};
  if (s.left == 0 && s.top == 0 && s.right == 0 && s.bottom == 0) s = RECT{0, 0, pw, ph};
  if (PageIsVector(&page->d)) {
    const VectorFunctions* vf = page->vectorFunctions;
    if (!vf || !vf->DrawPicture) return IMG_E_WRONGSTATE;
    return vf->DrawPicture(&page->d, hdc, reinterpret_cast<const VKR_RECT*>(&d), s.left, s.top, s.right, s.bottom);
  }
  // A reversed or empty source has no scale; an empty destination takes nothing.
  if (s.right <= s.left || s.bottom <= s.top) return IMG_E_INVALIDARG;
  if (d.left == d.right || d.top == d.bottom) return IMG_OK;
  const double sx = abs(d.right - d.left) / double(s.right - s.left);
  const double sy = abs(d.bottom - d.top) / double(s.bottom - s.top);
  ClipSource(s, d, sx, sy, pw, ph);
  if (s.left >= s.right || s.top >= s.bottom || d.left == d.right || d.top == d.bottom) return IMG_OK;
  const int caps = RasterCaps(hdc);
  // A device that takes neither DIBs nor bitmaps prints nothing: a failure.
  if (caps & RC_STRETCHDIB) return PrintBands(page, hdc, d, s);
  if (caps & RC_STRETCHBLT) return PrintBitmap(page, hdc, d, s);
  return IMG_E_WRONGSTATE;
}

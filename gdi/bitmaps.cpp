// Device-compatible bitmaps of pages, pages of bitmaps (see bitmaps.h), and
// their exports IMG_PageGetHBITMAP, IMG_PageCreateFromHBITMAP.
#include "gdi/bitmaps.h"

#include <string.h>

#include "core/page_life.h"
#include "gdi/dib_bridge.h"
#include "gdi/render.h"
#include "vkrlib30.h"

namespace {

const CapabilityRange kGdiFormats = {IMG_PF_MONO, IMG_PF_BGRA32, IMG_PF_BGR24};

// Page format of a bitmap of `bits` bits per pixel.
uint32_t FormatOfBitmapBits(uint32_t bits) {
  return bits <= 1 ? IMG_PF_MONO : bits <= 8 ? IMG_PF_INDEX8 : bits <= 24 ? IMG_PF_BGR24 : IMG_PF_BGRA32;
}

// A screen context with a palette selected and realised, undone on exit.
struct ScreenWithPalette {
  HDC dc;
  HPALETTE old = nullptr;
  explicit ScreenWithPalette(HPALETTE palette) : dc(GetDC(nullptr)) {
    if (dc && palette) {
      old = SelectPalette(dc, palette, FALSE);
      RealizePalette(dc);
    }
  }
  ~ScreenWithPalette() {
    if (!dc) return;
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(nullptr, dc);
  }
};

}  // namespace

uint32_t CompatibleBitmapOfPage(PageRecord* page, const VKR_RECT& rect, HDC dc, HBITMAP* out) {
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  HDC screen = dc ? nullptr : GetDC(nullptr);
  HDC reference = dc ? dc : screen;
  HDC mem = reference ? CreateCompatibleDC(reference) : nullptr;
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(reference, w, h) : nullptr;
  uint32_t st = IMG_E_GDI;
  if (bitmap) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    const RECT dest = {0, 0, w, h};
    st = RenderPage(reinterpret_cast<IMG_PAGE>(page), mem, dest, rect.left, rect.top, rect.left + w, rect.top + h,
                    kDrawOverPageBackground, 0);
    if (old) SelectObject(mem, old);
    *out = bitmap;
  }
  if (mem) DeleteDC(mem);
  if (screen) ReleaseDC(nullptr, screen);
  return st;
}

uint32_t PageFromBitmap(HBITMAP bitmap, HPALETTE palette, IMG_PAGE* out) {
  *out = nullptr;
  const bool stock = palette == nullptr;
  if (stock) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  DIBSECTION desc;
  memset(&desc, 0, sizeof desc);
  if (GetObjectW(bitmap, 0, nullptr) <= 0) return IMG_E_GDI;
  // A DIB section describes itself in full when there is room for it.
  const int size = GetObjectW(bitmap, sizeof desc, &desc);
  if (size < int(sizeof(BITMAP))) return IMG_E_GDI;
  const BITMAP& bm = desc.dsBm;
  const uint32_t bits = uint32_t(bm.bmPlanes) * bm.bmBitsPixel;
  if (bm.bmWidth <= 0 || bm.bmHeight <= 0 || bits == 0) return IMG_E_GDI;
  const uint32_t format = FormatOfBitmapBits(bits);
  IMG_PAGE handle = nullptr;
  uint32_t st = IMG_PageCreateNew(uint32_t(bm.bmWidth), uint32_t(bm.bmHeight), format, 0, &handle);
  if (IMG_FAILED(st)) return st;
  PageRecord* page = PageFromHandle(handle);
  if (bits <= 8) page->d.bitmapInfo.biClrUsed = 1u << bits;
  if (size == int(sizeof(DIBSECTION))) {
    page->d.bitmapInfo.biXPelsPerMeter = desc.dsBmih.biXPelsPerMeter;
    page->d.bitmapInfo.biYPelsPerMeter = desc.dsBmih.biYPelsPerMeter;
  }

  // GetDIBits fills the header and colour table of the page's own
  // BITMAPINFO, then its rows one at a time, bottom row of the bitmap
  // last.
  ScreenWithPalette screen(palette);
  BITMAPINFO* info = reinterpret_cast<BITMAPINFO*>(&page->d.bitmapInfo);
  const BITMAPINFOHEADER keep = info->bmiHeader;
  st = IMG_OK;
  if (!screen.dc || !GetDIBits(screen.dc, bitmap, 0, UINT(bm.bmHeight), nullptr, info, DIB_RGB_COLORS)) st = IMG_E_GDI;
  bool anyTopByte = false;
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t width = uint32_t(bm.bmWidth);
  for (int32_t y = 0; y < bm.bmHeight && st == IMG_OK; ++y) {
    DBitsData b;
    uint8_t* row = fb->LockRow(uint32_t(y), VKR_ACCESS_WRITE, &b, &st);
    if (!row) break;
    if (!GetDIBits(screen.dc, bitmap, UINT(bm.bmHeight - 1 - y), 1, row, info, DIB_RGB_COLORS)) st = IMG_E_GDI;
    if (format == IMG_PF_BGRA32)
      for (uint32_t x = 0; x < width && !anyTopByte; ++x) anyTopByte = row[4 * x + 3] != 0;
    const uint32_t su = fb->UnlockRow(&b);
    if (st == IMG_OK) st = su;
  }
  // GetDIBits writes its own idea of the header (used colours, image
  // size) with every call; the page's layout stays what it was made with.
  info->bmiHeader = keep;
  // A 32-bit bitmap that never set its fourth byte is opaque.
  if (st == IMG_OK && format == IMG_PF_BGRA32 && !anyTopByte) {
    for (int32_t y = 0; y < bm.bmHeight && st == IMG_OK; ++y) {
      DBitsData b;
      uint8_t* row = fb->LockRow(uint32_t(y), VKR_ACCESS_READWRITE, &b, &st);
      if (!row) break;
      for (uint32_t x = 0; x < width; ++x) row[4 * x + 3] = 255;
      st = fb->UnlockRow(&b);
    }
  }
  if (stock) DeleteObject(palette);
  if (IMG_FAILED(st)) {
    PageRecordFree(page);
    return st;
  }
  page->d.changeFlags |= 1u;
  *out = handle;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetHBITMAP(IMG_PAGE handle, IMG_HBITMAP* out, const VKR_RECT* rect, IMG_HDC dc) {
  uint32_t st;
  PageRecord* page = PageEnter(handle, kGdiFormats, &st);
  if (!page) return st;
  if (!out) return IMG_E_INVALIDARG;
  if (PageIsVector(&page->d)) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  if (!DibClipToPage(&page->d, rect, &r)) return IMG_E_INVALIDARG;
  HBITMAP bitmap = nullptr;
  st = CompatibleBitmapOfPage(page, r, dc, &bitmap);
  if (bitmap) *out = bitmap;
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageCreateFromHBITMAP(IMG_HBITMAP bitmap, IMG_HPALETTE palette, IMG_PAGE* out) {
  if (out) *out = nullptr;
  if (!bitmap || !out) return IMG_E_INVALIDARG;
  return PageFromBitmap(bitmap, palette, out);
}

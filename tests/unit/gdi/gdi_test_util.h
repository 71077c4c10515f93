// Shared by the graphics-interop tests: pages filled from a pixel function,
// memory device contexts over 32-bit DIB sections as drawing targets, and
// the composing arithmetic written out again.
#ifndef VKR_TESTS_UNIT_GDI_GDI_TEST_UTIL_H
#define VKR_TESTS_UNIT_GDI_GDI_TEST_UTIL_H

#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "core/page.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace gdit {

inline PageRecord* Record(IMG_PAGE page) { return PageFromHandle(page); }

// A page of format (1..6) whose pixel bytes come from fn(x, y, byte index
// within the pixel); 1-bit pages take bit 0 of fn(x, y, 0).  Palette pages
// get the palette given (count entries).
inline IMG_PAGE MakePage(uint32_t format, uint32_t w, uint32_t h,
                         const std::function<uint8_t(uint32_t, uint32_t, uint32_t)>& fn,
                         const std::vector<RGBQUAD>& palette = {}) {
  IMG_PAGE page = nullptr;
  const uint32_t colour = format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16 ? 0 : 0;
  EXPECT_EQ(0u, IMG_PageCreateNew(w, h, format, colour, &page));
  if (!page) return nullptr;
  PageDescriptor& d = Record(page)->d;
  if (!palette.empty()) {
    memcpy(d.palette, palette.data(), palette.size() * 4);
    d.bitmapInfo.biClrUsed = uint32_t(palette.size());
  }
  const uint32_t bytes = format == IMG_PF_GRAYA16 ? 2 : format == IMG_PF_BGR24 ? 3 : format == IMG_PF_BGRA32 ? 4 : 1;
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData b;
    uint32_t st = 0;
    uint8_t* row = d.frameBuffer->LockRow(y, VKR_ACCESS_READWRITE, &b, &st);
    EXPECT_NE(nullptr, row);
    if (!row) break;
    for (uint32_t x = 0; x < w; ++x) {
      if (format == IMG_PF_MONO) {
        const uint8_t m = uint8_t(0x80u >> (x & 7));
        row[x >> 3] = (fn(x, y, 0) & 1) ? uint8_t(row[x >> 3] | m) : uint8_t(row[x >> 3] & ~m);
      } else {
        for (uint32_t k = 0; k < bytes; ++k) row[x * bytes + k] = fn(x, y, k);
      }
    }
    d.frameBuffer->UnlockRow(&b);
  }
  return page;
}

// The bytes of pixel (x, y) of a raster page.
inline std::vector<uint8_t> PagePixel(IMG_PAGE page, uint32_t x, uint32_t y) {
  PageDescriptor& d = Record(page)->d;
  const uint32_t bits = d.bitmapInfo.biBitCount;
  DBitsData b;
  uint32_t st = 0;
  uint8_t* row = d.frameBuffer->LockRow(y, VKR_ACCESS_READ, &b, &st);
  std::vector<uint8_t> out;
  if (!row) return out;
  if (bits == 1)
    out.push_back(uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1));
  else
    out.assign(row + x * (bits / 8), row + (x + 1) * (bits / 8));
  d.frameBuffer->UnlockRow(&b);
  return out;
}

// A memory device context over a top-down 32-bit DIB section of w x h,
// every pixel first set to fill (0xAARRGGBB as stored: blue lowest).
struct Target {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int32_t w = 0, h = 0;
  Target(int32_t width, int32_t height, uint32_t fill = 0) : w(width), h(height) {
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    old = SelectObject(dc, bitmap);
    Fill(fill);
  }
  ~Target() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void Fill(uint32_t v) {
    GdiFlush();
    for (int32_t i = 0; i < w * h; ++i) bits[i] = v;
  }
  // Blue, green, red of (x, y) as 0x00RRGGBB.
  uint32_t At(int32_t x, int32_t y) const {
    GdiFlush();
    return bits[y * w + x] & 0xFFFFFFu;
  }
};

// f over b with alpha a: floor((a f + (255 - a) b + 126) / 255).
inline uint32_t Over(uint32_t f, uint32_t b, uint32_t a) { return (a * f + (255 - a) * b + 126) / 255; }

// The same per channel for 0x00RRGGBB values.
inline uint32_t OverRgb(uint32_t f, uint32_t b, uint32_t a) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) out |= Over((f >> s) & 0xFF, (b >> s) & 0xFF, a) << s;
  return out;
}

// A page pixel's blue, green, red as 0x00RRGGBB (formats 5 and 6).
inline uint32_t Rgb(const std::vector<uint8_t>& p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

}  // namespace gdit

#endif

// Pages with given pixels for the compositing tests, and the source pixel
// of each format as blue, green, red, alpha and gray.
#ifndef VKR_TESTS_COMPOSITE_FIXTURE_H
#define VKR_TESTS_COMPOSITE_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "core/ops/clip.h"
#include "unit/fill/page_fixture.h"

namespace composite_fixture {

using fixture::Page;
using fixture::Rec;

// A w x h page of format with the packed rows given (1-bit palette black,
// white; indexed pages the fixture's palette of 16 entries).
inline IMG_PAGE MakePage(uint32_t w, uint32_t h, uint32_t format, const std::vector<uint8_t>& packed) {
  IMG_PAGE p = fixture::NewNoisePage(w, h, format, 1);
  if (!p) return nullptr;
  fixture::WritePixels(p, packed);
  Rec(p)->d.changeFlags = 0;
  return p;
}

// A format code in place of a page (the capability query).
inline IMG_PAGE Code(uint32_t* format) { return reinterpret_cast<IMG_PAGE>(format); }

// Pixel x of row y of packed bytes.
struct Pixel {
  uint32_t b, g, r, a, y;
};

inline uint32_t Gray(uint32_t b, uint32_t g, uint32_t r) { return (117 * b + 601 * g + 306 * r) >> 10; }

// The pixel as the rectangle copy reads it: palette entry for 1 and 2,
// alpha 255 for formats without alpha.
inline Pixel ReadPixel(IMG_PAGE p, const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y) {
  const PageDescriptor* d = &Rec(p)->d;
  const uint32_t rb = (PageWidth(d) * PageBpp(d) + 7) / 8;
  const uint8_t* row = &bytes[static_cast<size_t>(y) * rb];
  Pixel px = {0, 0, 0, 255, 0};
  switch (d->pixelFormat) {
    case IMG_PF_MONO:
    case IMG_PF_INDEX8: {
      const uint32_t i = d->pixelFormat == IMG_PF_MONO ? (row[x / 8] >> (7 - x % 8)) & 1u : row[x];
      const VKR_RGBQUAD& q = d->palette[i];
      px = {q.rgbBlue, q.rgbGreen, q.rgbRed, 255, Gray(q.rgbBlue, q.rgbGreen, q.rgbRed)};
      break;
    }
    case IMG_PF_GRAY8:
      px = {row[x], row[x], row[x], 255, row[x]};
      break;
    case IMG_PF_GRAYA16:
      px = {row[2 * x], row[2 * x], row[2 * x], row[2 * x + 1], row[2 * x]};
      break;
    case IMG_PF_BGR24:
      px = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255, Gray(row[3 * x], row[3 * x + 1], row[3 * x + 2])};
      break;
    default:
      px = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3],
            Gray(row[4 * x], row[4 * x + 1], row[4 * x + 2])};
  }
  return px;
}

// (a f + (255 - a) b + 126) / 255: the composing formula.
inline uint8_t Over(uint32_t f, uint32_t b, uint32_t a) {
  return static_cast<uint8_t>((a * f + (255 - a) * b + 126) / 255);
}

}  // namespace composite_fixture

#endif

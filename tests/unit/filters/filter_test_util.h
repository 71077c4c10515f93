// Pages and references of the filter tests.
#ifndef VKR_TESTS_FILTER_TEST_UTIL_H
#define VKR_TESTS_FILTER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <vector>

#include "filters/filter_kernels.h"
#include "unit/fill/page_fixture.h"

namespace filtertest {

using namespace fixture;

// The formats the filters work on (3 to 6).
constexpr uint32_t kFilterFormats[] = {IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};

// Runs the test body with the plain kernels and with the fastest ones.
class KernelModes {
 public:
  template <typename Fn>
  static void Each(Fn&& fn) {
    for (bool plain : {true, false}) {
      SCOPED_TRACE(plain ? "plain kernels" : "fast kernels");
      const bool was = FilterKernelsForcePlain(plain);
      fn(plain);
      FilterKernelsForcePlain(was);
    }
  }
};

// Packed pixels of a page with their geometry; sample(x, y, c) clamps the
// position into the page.
struct Pixels {
  std::vector<uint8_t> bytes;
  uint32_t w, h, b, rowBytes;
  explicit Pixels(IMG_PAGE p)
      : bytes(ReadPixels(p)),
        w(PageWidth(&Rec(p)->d)),
        h(PageHeight(&Rec(p)->d)),
        b(BytesPerPixel(Rec(p)->d.pixelFormat)),
        rowBytes(RowBytes(p)) {}
  uint8_t& at(uint32_t x, uint32_t y, uint32_t c) { return bytes[static_cast<size_t>(y) * rowBytes + x * b + c]; }
  uint8_t sample(int64_t x, int64_t y, uint32_t c) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    return at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c);
  }
};

// True when byte c of a pixel of b bytes is filtered under flags.
inline bool Filtered(uint32_t b, uint32_t c, uint32_t flags) {
  return !((b == 2 || b == 4) && c == b - 1 && (flags & IMG_FILTER_ALPHA) == 0);
}

}  // namespace filtertest

#endif

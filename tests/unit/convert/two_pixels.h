// Two-pixel pages of every format with values worked out by hand, shared by
// the conversion and the copy tests.
#ifndef VKR_TESTS_TWO_PIXELS_H
#define VKR_TESTS_TWO_PIXELS_H

#include <vector>

#include "common/page_fixture.h"

namespace fixture {

// Two pixels per source format.  Colours (B, G, R): P = (200, 100, 50) with
// gray value (117 * 200 + 601 * 100 + 306 * 50) >> 10 = 98800 >> 10 = 96,
// Q = (10, 20, 30) with 22370 >> 10 = 21.
//   1: palette {Q, P}, bits 1 0          2: palette Q at 0, P at 5, 5 0
//   3: 200 21                            4: (200, 77) (21, 255)
//   5: P Q                               6: (P, 77) (Q, 255)
inline IMG_PAGE TwoPixelPage(uint32_t format) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(2, 2, format, format == 3 || format == 4 ? 0 : 0, &p), IMG_OK);
  if (!p) return nullptr;
  PageDescriptor* d = &Rec(p)->d;
  std::vector<uint8_t> row;
  switch (format) {
    case 1:
      d->palette[0] = {10, 20, 30, 0};
      d->palette[1] = {200, 100, 50, 0};
      d->bitmapInfo.biClrUsed = 2;
      row = {0x80};
      break;
    case 2:
      for (int i = 0; i < 6; ++i) d->palette[i] = {0, 0, 0, 0};
      d->palette[0] = {10, 20, 30, 0};
      d->palette[5] = {200, 100, 50, 0};
      d->bitmapInfo.biClrUsed = 6;
      row = {5, 0};
      break;
    case 3: row = {200, 21}; break;
    case 4: row = {200, 77, 21, 255}; break;
    case 5: row = {200, 100, 50, 10, 20, 30}; break;
    case 6: row = {200, 100, 50, 77, 10, 20, 30, 255}; break;
  }
  std::vector<uint8_t> all = row;
  all.insert(all.end(), row.begin(), row.end());
  WritePixels(p, all);
  return p;
}

}  // namespace fixture

#endif

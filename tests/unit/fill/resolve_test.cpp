// The colour rule on its own: palettes and gray values, the four policies.
#include <gtest/gtest.h>

#include <string.h>

#include "core/color_resolve.h"
#include "vkrlib30.h"

namespace {

// Palette of the cases: 0 black, 1 red, 2 (B 10, G 10, R 10), 3 red again,
// 4 (B 30, G 0, R 0), 5 (B 0, G 0, R 30); entries 6.. unused (zero).
void MakePalette(VKR_RGBQUAD* p) {
  // The entries from 6 on are black as well, so only the used count keeps a search from finding
  // them.
  memset(p, 0, 256 * sizeof *p);
  // The fields run blue, green, red, reserved, so 0xFF in third place is the colour 0x0000FF.
  p[1] = {0, 0, 0xFF, 0};
  p[2] = {10, 10, 10, 0};
  p[3] = {0, 0, 0xFF, 0};
  p[4] = {30, 0, 0, 0};
  p[5] = {0, 0, 30, 0};
}

struct Case {
  const char* what;
  bool palette;
  uint32_t used, capacity, color, flags;
  // result is what color holds after the call: the index or gray value with the top byte carried
  // over, or the colour as given when it is refused.
  uint32_t status, result, usedAfter;
};

// Red sits in entries 1 and 3 to tell the searches apart: exact gives 3, nearest gives 1. The gray
// rows pass no palette; their 76 and 18 agree with weights of 0.299, 0.587 and 0.114 for red,
// green and blue, as in 2.99 + 11.74 + 3.42 = 18.15.
const Case kCases[] = {
    // exact: searched from the last used entry down
    {"exact finds the later duplicate", true, 6, 256, 0x0000FF, 0, IMG_OK, 3, 6},
    {"exact within the used count only", true, 3, 256, 0x0000FF, 0, IMG_OK, 1, 3},
    {"exact keeps byte 3", true, 6, 256, 0x7F0A0A0A, 0, IMG_OK, 0x7F000002, 6},
    {"exact misses", true, 6, 256, 0x00FF00, 0, IMG_E_INVALIDCOLOR, 0x00FF00, 6},
    {"exact on an empty palette", true, 0, 256, 0x000000, 0, IMG_E_INVALIDCOLOR, 0, 0},
    // index
    {"index below the used count", true, 6, 256, 0xAB000005, 1, IMG_OK, 0xAB000005, 6},
    {"index ignores bytes 1 and 2", true, 6, 256, 0x00FFFF02, 1, IMG_OK, 2, 6},
    {"index at the used count", true, 6, 256, 0x000006, 1, IMG_E_INVALIDCOLOR, 6, 6},
    {"index bounded by the capacity", true, 6, 2, 0x000002, 1, IMG_E_INVALIDCOLOR, 2, 6},
    // nearest: first entry of smallest distance
    {"nearest exact hit", true, 6, 256, 0x0000FF, 2, IMG_OK, 1, 6},
    {"nearest tie takes the first", true, 6, 256, 0x00000F, 2, IMG_OK, 0, 6},  // 0: 15^2, 5: 15^2
    {"nearest of (R 20)", true, 6, 256, 0x000014, 2, IMG_OK, 5, 6},             // 0: 400, 2: 300, 5: 100
    {"nearest on an empty palette", true, 0, 256, 0x000014, 2, IMG_E_INVALIDCOLOR, 0x14, 0},
    // exact or add
    {"add finds an entry", true, 6, 256, 0x0000FF, 3, IMG_OK, 3, 6},
    {"add appends", true, 6, 256, 0x5500FF00, 3, IMG_OK, 0x55000006, 7},
    {"add into an empty palette", true, 0, 256, 0x123456, 3, IMG_OK, 0, 1},
    {"add with the palette full", true, 256, 256, 0x00FF00, 3, IMG_E_INVALIDCOLOR, 0x00FF00, 256},
    {"add beyond a 1-bit capacity", true, 2, 2, 0x00FF00, 3, IMG_E_INVALIDCOLOR, 0x00FF00, 2},
    {"add as the second 1-bit entry", true, 1, 2, 0x00FF00, 3, IMG_OK, 1, 2},
    // gray values (no palette)
    {"gray exact", false, 256, 256, 0x7F808080, 0, IMG_OK, 0x7F000080, 256},
    {"gray exact refuses a colour", false, 256, 256, 0x808081, 0, IMG_E_INVALIDCOLOR, 0x808081, 256},
    {"gray index", false, 256, 256, 0x0000FFC8, 1, IMG_OK, 0xC8, 256},
    {"gray nearest of red", false, 256, 256, 0x0000FF, 2, IMG_OK, 76, 256},
    {"gray nearest of white", false, 256, 256, 0xFFFFFF, 2, IMG_OK, 255, 256},
    {"gray nearest of (R 10, G 20, B 30)", false, 256, 256, 0x1E140A, 2, IMG_OK, 18, 256},
    {"gray add is exact", false, 256, 256, 0x0000FF, 3, IMG_E_INVALIDCOLOR, 0x0000FF, 256},
};

TEST(ResolveColor, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, because flag 3 may write an entry.
    VKR_RGBQUAD palette[256];
    MakePalette(palette);
    VKR_RGBQUAD original[256];
    memcpy(original, palette, sizeof palette);
    uint32_t color = c.color, used = c.used;
    EXPECT_EQ(ResolveColor(&color, c.flags, c.palette ? palette : nullptr, &used, c.capacity), c.status);
    EXPECT_EQ(color, c.result);
    EXPECT_EQ(used, c.usedAfter);
    // An appended entry lands at the old used count, so 0x5500FF00 goes into entry 6. Its top byte
    // moves on to the result and not into rgbReserved, which stays 0.
    if (c.usedAfter > c.used) {
      const VKR_RGBQUAD& e = palette[c.used];
      EXPECT_EQ(e.rgbRed, c.color & 0xFF);
      EXPECT_EQ(e.rgbGreen, (c.color >> 8) & 0xFF);
      EXPECT_EQ(e.rgbBlue, (c.color >> 16) & 0xFF);
      EXPECT_EQ(e.rgbReserved, 0);
      // With the old bytes put back, the comparison below can cover the whole palette and catch a
      // write to any other entry.
      memcpy(&palette[c.used], &original[c.used], sizeof e);
    }
    EXPECT_EQ(memcmp(palette, original, sizeof palette), 0);
  }
}

}  // namespace

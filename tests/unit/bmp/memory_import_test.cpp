// IMG_PageCreateFromMemory: every layout type, row orders, masks and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp_test_util.h"
#include "vkrlib30.h"

namespace {

using namespace bmptest;

// Feeds small in-memory bitmaps to IMG_PageCreateFromMemory and checks the page or the refusal
// that comes back. The first test walks a table of these records, reading the page's format,
// colour count and rows through its frame buffer before destroying it. The second passes
// inconsistent arguments or too few bytes and expects an exact status and a null page.
struct ImportCase {
  const char* name;
  uint32_t width, height, type;
  int32_t stride;
  Bytes data;
  std::vector<VKR_RGBQUAD> palette;  // masks for types 4 and 6 as three entries
  // Expected results: colors is the palette size after clipping to what the depth can index, so
  // 300 entries become 16 at 4 bits, and it is 0 for pages without a palette.
  uint32_t format, colors;
  std::vector<Bytes> rows;  // top first
};

// Masks travel in the palette argument, so the 32-bit value is copied bytewise into an entry.
VKR_RGBQUAD Mask(uint32_t m) {
  VKR_RGBQUAD q;
  memcpy(&q, &m, 4);
  return q;
}

TEST(MemoryImport, EveryType) {
  const std::vector<VKR_RGBQUAD> gray2 = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const std::vector<VKR_RGBQUAD> pal300(300, VKR_RGBQUAD{1, 2, 3, 0});
  // Red, green, blue order: the pixel bytes 00 F8 read as 0xF800, fill the first mask and come out
  // as {0, 0, 255}, red being the third byte.
  const std::vector<VKR_RGBQUAD> m565 = {Mask(0xF800), Mask(0x07E0), Mask(0x001F)};
  const std::vector<VKR_RGBQUAD> m32 = {Mask(0xFF), Mask(0xFF00), Mask(0xFF0000)};
  // In the run-length rows, {4, 0x56} alternates 5 and 6 over four pixels. {2, 9, 0, 0, 1, 7}
  // writes two 9s, ends the line and writes one 7; the pixel it never reaches is expected as 0.
  const std::vector<ImportCase> cases = {
      {"1 bit", 9, 2, 1, 4, {0x80, 0x80, 0, 0, 0x40, 0, 0, 0}, gray2, 1, 2, {{0x40, 0x00}, {0x80, 0x80}}},
      {"1 bit, 5 palette entries", 1, 1, 1, 4, {0x80, 0, 0, 0}, std::vector<VKR_RGBQUAD>(5), 1, 2, {{0x80}}},
      {"4 bit", 3, 1, 2, 4, {0x12, 0x30, 0, 0}, pal300, 2, 16, {{1, 2, 3}}},
      {"8 bit, 300 entries", 2, 2, 3, 4, {1, 2, 0, 0, 3, 4, 0, 0}, pal300, 2, 256, {{3, 4}, {1, 2}}},
      {"8 bit top-down", 2, 2, 3, -4, {1, 2, 0, 0, 3, 4, 0, 0}, gray2, 2, 2, {{1, 2}, {3, 4}}},
      {"16 bit 5-5-5", 1, 1, 4, 4, {0x00, 0x7C, 0, 0}, {}, 5, 0, {{0, 0, 255}}},
      {"16 bit 5-6-5", 1, 1, 4, 4, {0x00, 0xF8, 0, 0}, m565, 5, 0, {{0, 0, 255}}},
      {"24 bit, wide stride", 1, 2, 5, 8, {1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0}, {}, 5, 0, {{4, 5, 6}, {1, 2, 3}}},
      {"24 bit top-down", 1, 2, 5, -4, {1, 2, 3, 0, 4, 5, 6, 0}, {}, 5, 0, {{1, 2, 3}, {4, 5, 6}}},
      {"32 bit keeps its fourth byte", 1, 1, 6, 4, {1, 2, 3, 4}, {}, 6, 0, {{1, 2, 3, 4}}},
      {"32 bit fields", 1, 1, 6, 4, {1, 2, 3, 4}, m32, 6, 0, {{3, 2, 1, 255}}},
      {"4 bit run-length", 4, 1, 7, 4, {4, 0x56, 0, 1}, pal300, 2, 16, {{5, 6, 5, 6}}},
      {"8 bit run-length", 2, 2, 8, 4, {2, 9, 0, 0, 1, 7}, pal300, 2, 256, {{7, 0}, {9, 9}}},
      {"8 bit run-length top-down", 2, 2, 8, -4, {2, 9, 0, 0, 1, 7}, pal300, 2, 256, {{9, 9}, {7, 0}}},
  };
  for (const ImportCase& c : cases) {
    IMG_PAGE page = nullptr;
    // For a negative stride bits addresses the first stored row, the highest one.
    const uint8_t* bits = c.data.data();
    // With height 2 and stride -4 this moves bits to byte 4, the bottom row, and stepping by the
    // stride leads back to byte 0. Run-length data is read as one forward stream, so its pointer
    // stays at the start and the sign only picks the row order.
    if (c.stride < 0 && c.type != 7 && c.type != 8) bits += (c.height - 1) * uint32_t(-c.stride);
    ASSERT_EQ(0u, IMG_PageCreateFromMemory(c.width, c.height, c.type, bits, c.stride, uint32_t(c.data.size()),
                                           uint32_t(c.palette.size()), c.palette.empty() ? nullptr : c.palette.data(),
                                           &page))
        << c.name;
    ASSERT_NE(nullptr, page) << c.name;
    PageRecord* p = PageFromHandle(page);
    EXPECT_EQ(c.format, p->d.pixelFormat) << c.name;
    EXPECT_EQ(c.colors, p->d.bitmapInfo.biClrUsed) << c.name;
    // Mask cases have a palette argument but expect 0 colours, so they skip this.
    if (c.colors) {
      EXPECT_EQ(0, memcmp(&c.palette[0], &p->d.palette[0], 4)) << c.name;
    }
    for (uint32_t y = 0; y < c.height; ++y) {
      DBitsData b;
      memset(&b, 0, sizeof b);
      uint32_t st = 0;
      uint8_t* row = p->d.frameBuffer->LockRow(y, VKR_ACCESS_READ, &b, &st);
      ASSERT_NE(nullptr, row);
      // Only the expected bytes are compared, so any padding after the row is ignored.
      EXPECT_EQ(c.rows[y], Bytes(row, row + c.rows[y].size())) << c.name << " row " << y;
      p->d.frameBuffer->UnlockRow(&b);
    }
    EXPECT_EQ(0u, IMG_PageDestroy(page));
  }
}

// Run-length data cut at every byte: data ending inside a code (or holding
// no code) is refused as bad data with no page; data ending between two
// codes makes a page whose rows not reached stay 0.
TEST(MemoryImport, RunLengthDataCutInsideACode) {
  const std::vector<VKR_RGBQUAD> pal(256, VKR_RGBQUAD{1, 2, 3, 0});
  struct Kind {
    const char* name;
    uint32_t type;
    Bytes codes;
    std::vector<size_t> decodable;
  };
  const Kind kinds[] = {
      {"8 bit", 8, {2, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 0, 0, 3, 5, 0, 1}, {2, 7, 8, 12, 14, 16, 18}},
      {"4 bit", 7, {2, 0x78, 0, 5, 0x12, 0x34, 0x50, 0, 0, 2, 1, 0, 0, 0, 3, 0x56, 0, 1}, {2, 7, 8, 12, 14, 16, 18}},
  };
  for (const Kind& k : kinds)
    for (size_t n = 0; n <= k.codes.size(); ++n) {
      // The bytes past the cut are there but not part of the data.
      IMG_PAGE page = reinterpret_cast<IMG_PAGE>(&page);
      const uint32_t st =
          IMG_PageCreateFromMemory(8, 3, k.type, k.codes.data(), 4, uint32_t(n), uint32_t(pal.size()), pal.data(), &page);
      const bool ok = std::find(k.decodable.begin(), k.decodable.end(), n) != k.decodable.end();
      EXPECT_EQ(ok ? 0u : IMG_E_BADFILEDATA, st) << k.name << " cut at " << n;
      if (!ok) {
        EXPECT_EQ(nullptr, page) << k.name << " cut at " << n;
        continue;
      }
      ASSERT_NE(nullptr, page);
      if (n == 2) {  // one run: the bottom row starts 7 7, all else stays 0
        PageRecord* p = PageFromHandle(page);
        for (uint32_t y = 0; y < 3; ++y) {
          DBitsData b;
          memset(&b, 0, sizeof b);
          uint32_t rs = 0;
          const uint8_t* row = p->d.frameBuffer->LockRow(y, VKR_ACCESS_READ, &b, &rs);
          ASSERT_NE(nullptr, row);
          const Bytes want = y == 2 ? Bytes{7, uint8_t(k.type == 7 ? 8 : 7), 0, 0, 0, 0, 0, 0} : Bytes(8, 0);
          EXPECT_EQ(want, Bytes(row, row + 8)) << k.name << " row " << y;
          p->d.frameBuffer->UnlockRow(&b);
        }
      }
      EXPECT_EQ(0u, IMG_PageDestroy(page));
    }
}

TEST(MemoryImport, Refusals) {
  const Bytes data(64, 0);
  const VKR_RGBQUAD pal[3] = {};
  struct Case {
    const char* name;
    uint32_t width, height, type;
    int32_t stride;
    uint32_t size, colors;
    const VKR_RGBQUAD* palette;
    // Contradictory arguments give IMG_E_INVALIDARG; a size too small for the claimed dimensions
    // gives IMG_E_BADFILEDATA.
    uint32_t status;
  };
  // Four 24-bit pixels take 12 bytes, so four rows need 48 and a size of 47 is refused in either
  // row order.
  const Case cases[] = {
      {"type 9", 2, 2, 9, 4, 64, 0, nullptr, IMG_E_INVALIDARG},
      {"type 0", 2, 2, 0, 4, 64, 0, nullptr, IMG_E_INVALIDARG},
      {"palette type without palette", 2, 2, 3, 4, 64, 0, nullptr, IMG_E_INVALIDARG},
      {"palette type with no entries", 2, 2, 3, 4, 64, 0, pal, IMG_E_INVALIDARG},
      {"two masks", 2, 2, 4, 4, 64, 2, pal, IMG_E_INVALIDARG},
      {"stride shorter than a row", 2, 2, 5, 4, 64, 0, nullptr, IMG_E_INVALIDARG},
      {"zero stride", 2, 2, 5, 0, 64, 0, nullptr, IMG_E_INVALIDARG},
      {"data ends early", 4, 4, 5, 12, 40, 0, nullptr, IMG_E_BADFILEDATA},
      {"last row one byte short", 4, 4, 5, 12, 47, 0, nullptr, IMG_E_BADFILEDATA},
      {"last row one byte short, top-down", 4, 4, 5, -12, 47, 0, nullptr, IMG_E_BADFILEDATA},
      // Refused at once, without making the 30 GB page first.
      {"huge page from a few bytes", 100000, 100000, 5, 300000, 64, 0, nullptr, IMG_E_BADFILEDATA},
      {"no pixels", 0, 4, 5, 12, 64, 0, nullptr, IMG_E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // Starts as a non-null junk value, so the null check below proves that a refused call clears
    // the output.
    IMG_PAGE page = reinterpret_cast<IMG_PAGE>(&page);
    EXPECT_EQ(c.status, IMG_PageCreateFromMemory(c.width, c.height, c.type, data.data(), c.stride, c.size,
                                                 c.colors, c.palette, &page))
        << c.name;
    EXPECT_EQ(nullptr, page) << c.name;
  }
  IMG_PAGE page = nullptr;
  // The last row needs no padding after it.
  ASSERT_EQ(0u, IMG_PageCreateFromMemory(4, 4, 5, data.data(), 12, 48, 0, nullptr, &page));
  ASSERT_NE(nullptr, page);
  IMG_PageDestroy(page);
  page = nullptr;
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCreateFromMemory(1, 1, 5, nullptr, 4, 4, 0, nullptr, &page));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCreateFromMemory(1, 1, 5, data.data(), 4, 4, 0, nullptr, nullptr));
}

}  // namespace

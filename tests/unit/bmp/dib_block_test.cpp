// Packed DIB blocks as the clipboard hands them: the header mapped to a
// memory layout, the pixels decoded, and blocks that claim more than they
// hold refused before a byte past them is read.
#include <gtest/gtest.h>

#include "bmp_test_util.h"
#include "formats/bmp/dib_block.h"
#include "vkrlib30.h"

namespace {

using namespace bmptest;

// A packed DIB: a header of 40 bytes claiming headerSize bytes (the rest of
// a larger header leads the table), then the table (colours or masks) and
// the pixel bytes as given.
struct DibSpec {
  int32_t width, height;
  uint32_t bits, compression, clrUsed;
  uint32_t headerSize;
  Bytes table;
  Bytes pixels;
};

Bytes MakeDib(const DibSpec& s) {
  Bytes b(40, 0);
  Put32(b, 0, s.headerSize);
  Put32(b, 4, uint32_t(s.width));
  Put32(b, 8, uint32_t(s.height));
  Put16(b, 12, 1);
  Put16(b, 14, s.bits);
  Put32(b, 16, s.compression);
  Put32(b, 32, s.clrUsed);
  b.insert(b.end(), s.table.begin(), s.table.end());
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  return b;
}

Bytes U32s(std::initializer_list<uint32_t> v) {
  Bytes b;
  for (uint32_t x : v) Put32(b, b.size(), x);
  return b;
}

// Blue, green, red, 0 entries.
Bytes Colours(std::initializer_list<uint32_t> bgr) { return U32s(bgr); }

Bytes PageRow(IMG_PAGE page, uint32_t y, size_t bytes) {
  PageRecord* p = PageFromHandle(page);
  DBitsData b;
  memset(&b, 0, sizeof b);
  uint32_t st = 0;
  uint8_t* row = p->d.frameBuffer->LockRow(y, VKR_ACCESS_READ, &b, &st);
  if (!row) return {};
  Bytes out(row, row + bytes);
  p->d.frameBuffer->UnlockRow(&b);
  return out;
}

struct GoodCase {
  const char* name;
  DibSpec dib;
  uint32_t type, format;
  std::vector<Bytes> rows;  // top first
};

TEST(DibBlock, EveryLayoutDecodes) {
  const Bytes two = Colours({0x000000, 0xFFFFFF});
  Bytes sixteen = Colours({0x000000, 0x0000FF, 0x00FF00, 0xFF0000});
  sixteen.resize(64, 0);
  const Bytes m565 = U32s({0xF800, 0x07E0, 0x001F});
  const Bytes m32 = U32s({0x00FF0000, 0x0000FF00, 0x000000FF});
  Bytes v5Fields(124 - 40, 0);  // masks inside the larger header
  {
    const Bytes m = U32s({0xF800, 0x07E0, 0x001F});
    std::copy(m.begin(), m.end(), v5Fields.begin());
  }
  const std::vector<GoodCase> cases = {
      {"1 bit", {9, 2, 1, 0, 0, 40, two, {0x80, 0x80, 0, 0, 0x40, 0, 0, 0}}, 1, 1, {{0x40, 0x00}, {0x80, 0x80}}},
      {"4 bit, 4 colours used", {3, 1, 4, 0, 4, 40, Colours({0, 0xFF, 0xFF00, 0xFF0000}), {0x12, 0x30, 0, 0}}, 2, 2,
       {{1, 2, 3}}},
      {"4 bit, full table", {2, 1, 4, 0, 0, 40, sixteen, {0x13, 0, 0, 0}}, 2, 2, {{1, 3}}},
      {"8 bit top-down", {2, -2, 8, 0, 2, 40, two, {1, 0, 0, 0, 0, 1, 0, 0}}, 3, 2, {{1, 0}, {0, 1}}},
      {"8 bit run-length", {2, 2, 8, 1, 2, 40, two, {2, 1, 0, 0, 1, 0}}, 8, 2, {{0, 0}, {1, 1}}},
      {"4 bit run-length", {4, 1, 4, 2, 0, 40, sixteen, {4, 0x12, 0, 1}}, 7, 2, {{1, 2, 1, 2}}},
      {"16 bit 5-5-5", {1, 1, 16, 0, 0, 40, {}, {0x00, 0x7C, 0, 0}}, 4, 5, {{0, 0, 255}}},
      {"16 bit 5-6-5 from the block's masks", {2, 1, 16, 3, 0, 40, m565, {0x00, 0xF8, 0xE0, 0x07}}, 4, 5,
       {{0, 0, 255, 0, 255, 0}}},
      {"16 bit 5-6-5, masks in a V5 header", {1, 1, 16, 3, 0, 124, v5Fields, {0x1F, 0x00, 0, 0}}, 4, 5,
       {{255, 0, 0}}},
      {"24 bit with a used-colour table stepped over", {1, 2, 24, 0, 2, 40, two, {1, 2, 3, 0, 4, 5, 6, 0}}, 5, 5,
       {{4, 5, 6}, {1, 2, 3}}},
      {"24 bit top-down", {1, -2, 24, 0, 0, 40, {}, {1, 2, 3, 0, 4, 5, 6, 0}}, 5, 5, {{1, 2, 3}, {4, 5, 6}}},
      {"32 bit keeps its fourth byte", {1, 1, 32, 0, 0, 40, {}, {1, 2, 3, 4}}, 6, 6, {{1, 2, 3, 4}}},
      {"32 bit fields", {1, 1, 32, 3, 0, 40, m32, {1, 2, 3, 4}}, 6, 6, {{1, 2, 3, 255}}},
      {"last row without its padding", {1, 2, 24, 0, 0, 40, {}, {1, 2, 3, 0, 4, 5, 6}}, 5, 5,
       {{4, 5, 6}, {1, 2, 3}}},
  };
  for (const GoodCase& c : cases) {
    const Bytes block = MakeDib(c.dib);
    DibBlockLayout l;
    ASSERT_EQ(IMG_OK, DibBlockParse(block.data(), block.size(), &l)) << c.name;
    EXPECT_EQ(c.type, l.memoryType) << c.name;
    IMG_PAGE page = nullptr;
    ASSERT_EQ(IMG_OK, DibBlockToPage(block.data(), block.size(), &page)) << c.name;
    ASSERT_NE(nullptr, page) << c.name;
    EXPECT_EQ(c.format, PageFromHandle(page)->d.pixelFormat) << c.name;
    for (uint32_t y = 0; y < c.rows.size(); ++y)
      EXPECT_EQ(c.rows[y], PageRow(page, y, c.rows[y].size())) << c.name << " row " << y;
    EXPECT_EQ(IMG_OK, IMG_PageDestroy(page));
  }
}

// The most two bytes of run-length codes (an end of bitmap) can reach.
TEST(DibBlock, RunLengthPicturesAsLargeAsTheirDataCanReach) {
  const Bytes two = Colours({0, 0xFFFFFF});
  for (const DibSpec& s : {DibSpec{1, 129, 8, 1, 2, 40, two, {0, 1}}, DibSpec{256, 1, 4, 2, 2, 40, two, {0, 1}}}) {
    const Bytes block = MakeDib(s);
    IMG_PAGE page = nullptr;
    EXPECT_EQ(IMG_OK, DibBlockToPage(block.data(), block.size(), &page)) << s.width;
    IMG_PageDestroy(page);
  }
}

TEST(DibBlock, PaletteOfTheBlock) {
  const Bytes block = MakeDib({2, 1, 8, 0, 3, 40, Colours({0x102030, 0x405060, 0x708090}), {2, 0, 0, 0}});
  IMG_PAGE page = nullptr;
  ASSERT_EQ(IMG_OK, DibBlockToPage(block.data(), block.size(), &page));
  const PageRecord* p = PageFromHandle(page);
  EXPECT_EQ(3u, p->d.bitmapInfo.biClrUsed);
  EXPECT_EQ(0x90, p->d.palette[2].rgbBlue);
  EXPECT_EQ(0x70, p->d.palette[2].rgbRed);
  IMG_PageDestroy(page);
}

struct BadCase {
  const char* name;
  Bytes block;
};

TEST(DibBlock, BlocksThatDoNotHoldWhatTheyClaim) {
  const Bytes two = Colours({0, 0xFFFFFF});
  auto dib = [](const DibSpec& s) { return MakeDib(s); };
  auto cut = [](Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  auto with32 = [](Bytes b, size_t at, uint32_t v) {
    Put32(b, at, v);
    return b;
  };
  const Bytes good24 = dib({2, 2, 24, 0, 0, 40, {}, Bytes(16, 7)});
  const std::vector<BadCase> cases = {
      {"empty block", {}},
      {"shorter than the header", Bytes(20, 0)},
      {"exactly the header, no pixels", cut(good24, 16)},
      {"header size below 40", with32(good24, 0, 12)},
      {"header size beyond the block", with32(good24, 0, 4096)},
      {"header size 0xFFFFFFFF", with32(good24, 0, 0xFFFFFFFFu)},
      {"palette cut short", cut(dib({2, 1, 8, 0, 2, 40, two, {}}), 1)},
      {"full 8-bit palette missing", dib({2, 1, 8, 0, 0, 40, two, {0, 0, 0, 0}})},
      {"colour count 0xFFFFFFFF", dib({2, 1, 8, 0, 0xFFFFFFFFu, 40, two, {0, 0, 0, 0}})},
      {"masks cut short", dib({1, 1, 16, 3, 0, 40, U32s({0xF800, 0x07E0}), {}})},
      {"palette but no pixels", dib({2, 1, 8, 0, 2, 40, two, {}})},
      {"rows cut short", cut(good24, 4)},
      {"one row for two", dib({2, 2, 24, 0, 0, 40, {}, Bytes(8, 0)})},
      {"top-down rows cut short", dib({2, -2, 24, 0, 0, 40, {}, Bytes(11, 0)})},
      {"absurd width", dib({0x7FFFFFFF, 1, 32, 0, 0, 40, {}, Bytes(64, 0)})},
      {"absurd height", dib({1, 0x7FFFFFFF, 8, 0, 0, 40, Bytes(1024, 0), Bytes(64, 0)})},
      {"absurd top-down height", dib({1, -0x7FFFFFFF, 1, 0, 0, 40, two, Bytes(64, 0)})},
      {"height INT32_MIN", dib({1, INT32_MIN, 24, 0, 0, 40, {}, Bytes(64, 0)})},
      {"zero width", dib({0, 1, 24, 0, 0, 40, {}, Bytes(8, 0)})},
      {"negative width", dib({-4, 1, 24, 0, 0, 40, {}, Bytes(64, 0)})},
      {"zero height", dib({1, 0, 24, 0, 0, 40, {}, Bytes(8, 0)})},
      {"2 bits per pixel", dib({4, 1, 2, 0, 0, 40, Bytes(16, 0), Bytes(4, 0)})},
      {"0 bits per pixel", dib({4, 1, 0, 0, 0, 40, {}, Bytes(4, 0)})},
      {"run-length 8 on 4-bit pixels", dib({4, 1, 4, 1, 0, 40, Bytes(64, 0), Bytes(4, 0)})},
      {"bit fields on 24-bit pixels", dib({1, 1, 24, 3, 0, 40, U32s({1, 2, 3}), Bytes(4, 0)})},
      {"JPEG compression", dib({1, 1, 24, 4, 0, 40, {}, Bytes(64, 0)})},
      {"PNG compression", dib({1, 1, 32, 5, 0, 40, {}, Bytes(64, 0)})},
      {"run-length rows beyond the data's reach", dib({1, 130, 8, 1, 2, 40, two, {0, 1}})},
      {"run-length width beyond the data's reach", dib({257, 1, 8, 1, 2, 40, two, {0, 1}})},
      {"absurd run-length picture", dib({65535, 65535, 4, 2, 2, 40, two, {0, 1}})},
  };
  for (const BadCase& c : cases) {
    DibBlockLayout l;
    EXPECT_EQ(IMG_E_NODATA, DibBlockParse(c.block.data(), c.block.size(), &l)) << c.name;
    IMG_PAGE page = reinterpret_cast<IMG_PAGE>(1);
    EXPECT_EQ(IMG_E_NODATA, DibBlockToPage(c.block.data(), c.block.size(), &page)) << c.name;
    EXPECT_EQ(nullptr, page) << c.name;
  }
}

// The block is read only inside its size: the block cut to every shorter
// length, each in an allocation of exactly that size, is refused until the
// last row is complete but for its padding (under the sanitizers an
// over-read fails the test).
TEST(DibBlock, EveryPrefixStaysInside) {
  const Bytes block = MakeDib({3, 2, 8, 0, 4, 124, Bytes(84 + 16, 1), Bytes(8, 2)});
  for (size_t n = 0; n <= block.size(); ++n) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
    memcpy(exact.get(), block.data(), n);
    DibBlockLayout l;
    const uint32_t st = DibBlockParse(exact.get(), n, &l);
    EXPECT_EQ(n + 1 >= block.size() ? IMG_OK : IMG_E_NODATA, st) << n;
  }
}

}  // namespace

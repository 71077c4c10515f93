// Single pixels: IMG_PageGetPixel, IMG_PageGetPixelIndex, IMG_PageSetPixel,
// IMG_PageSetPixelIndex over all six formats, in memory and in swap files.
#include <gtest/gtest.h>

#include <tuple>

#include "common/page_fixture.h"

using namespace fixture;

namespace {

// The value of pixel (x, y) of packed bytes by the table of pixel values.
uint32_t ValueOf(IMG_PAGE p, std::vector<uint8_t>& bytes, uint32_t x, uint32_t y) {
  const PageDescriptor* d = &Rec(p)->d;
  Packed px{bytes, RowBytes(p), PageBpp(d)};
  // Values carry red in the lowest byte, while the pixel bytes start with blue; that is why the
  // cases below pass q[2] as red.
  auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); };
  // Palette formats report the index in the top byte, not the entry's reserved byte. Entry 5 with
  // blue 20, green 40, red 80 gives 0x05142850.
  auto entry = [&](uint32_t i) {
    const VKR_RGBQUAD& q = d->palette[i];
    return rgb(q.rgbRed, q.rgbGreen, q.rgbBlue) | (i << 24);
  };
  const uint8_t* q = px.at(x, y);
  switch (d->pixelFormat) {
    case 1: return entry(px.bit(x, y) ? 1 : 0);
    case 2: return entry(q[0]);
    // Gray is repeated in all three colours. Formats without an alpha or index byte report 0xFF on
    // top.
    case 3: return rgb(q[0], q[0], q[0]) | 0xFF000000u;
    case 4: return rgb(q[0], q[0], q[0]) | (uint32_t(q[1]) << 24);
    case 5: return rgb(q[2], q[1], q[0]) | 0xFF000000u;
    default: return rgb(q[2], q[1], q[0]) | (uint32_t(q[3]) << 24);
  }
}

// The four corners, the centre and two inner points. Column 9 falls in the second byte of a 1-bit
// row, which exercises the byte step as well as the bit. The page must be at least 10 pixels wide
// and 2 high for these to lie inside it.
std::vector<std::pair<uint32_t, uint32_t>> Spots(IMG_PAGE p) {
  const uint32_t w = PageWidth(&Rec(p)->d), h = PageHeight(&Rec(p)->d);
  return {{0, 0}, {w - 1, 0}, {9, 1}, {w / 2, h / 2}, {0, h - 1}, {w - 1, h - 1}, {3, h - 2}};
}

// The tuple holds the format number, 1 to 6, and whether the page is in a swap file.
class PixelsByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(PixelsByFormat, GetPixelAndIndexFollowTheValueTable) {
  const uint32_t format = std::get<0>(GetParam());
  Page page(NewTestPage(format, std::get<1>(GetParam())));
  std::vector<uint8_t> bytes = ReadPixels(page);
  for (auto [x, y] : Spots(page)) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    uint32_t value = 0, index = 0;
    ASSERT_EQ(IMG_PageGetPixel(page, x, y, &value), IMG_OK);
    const uint32_t expected = ValueOf(page, bytes, x, y);
    EXPECT_EQ(value, expected);
    ASSERT_EQ(IMG_PageGetPixelIndex(page, x, y, &index), IMG_OK);
    // The index follows from the expected value: the top byte for the palette formats, the gray
    // level for formats 3 and 4, and all ones for the colour formats, which have no index.
    EXPECT_EQ(index, format <= 2 ? expected >> 24 : format <= 4 ? (expected & 0xFF) : 0xFFFFFFFFu);
  }
}

// A colour set at a spot: what the pixel stores afterwards (1-bit: the bit
// in px[0]) and whether alpha was written.
struct SetCase {
  // The expected bytes are in storage order, so colours start with blue. They are left empty for
  // refused cases, where nothing is stored.
  uint32_t format, color, flags, status;
  uint8_t px[4];
  bool alpha;
};
// The low two flag bits choose the rule: 0 needs an exact match, 1 takes the colour as an index, 2
// takes the nearest, 3 looks for a match and appends an entry if there is none. Rule 3 fails for
// 1-bit pages, whose two entries are taken. Flag 4 adds the alpha byte, so 6 is nearest plus
// alpha. Pure green becomes gray 149, which fits 0.587 x 255 = 149.7 with the fraction dropped;
// pure red likewise gives 76. The colour formats refuse rules 1 and 3.
const SetCase kSetCases[] = {
    {1, 0xFFFFFF, 0, IMG_OK, {1}, false},   {1, 0x000000, 0, IMG_OK, {0}, false},
    {1, 0x000001, 1, IMG_OK, {1}, false},   {1, 0x000002, 1, IMG_E_INVALIDCOLOR, {}, false},
    {1, 0xF0F0F0, 2, IMG_OK, {1}, false},   {1, 0x0000FF, 3, IMG_E_INVALIDCOLOR, {}, false},
    {2, 0x142850, 0, IMG_OK, {5}, false},   {2, 0x00000F, 1, IMG_OK, {15}, false},
    {2, 0x000010, 1, IMG_E_INVALIDCOLOR, {}, false}, {2, 0x0000FF, 0, IMG_E_INVALIDCOLOR, {}, false},
    {2, 0x152950, 2, IMG_OK, {5}, false},   {3, 0x7F7F7F, 0, IMG_OK, {0x7F}, false},
    {3, 0x7F7F7E, 0, IMG_E_INVALIDCOLOR, {}, false}, {3, 0x00FF00, 2, IMG_OK, {149}, false},
    {3, 0x0000E1, 1, IMG_OK, {0xE1}, false}, {4, 0x33555555, 4, IMG_OK, {0x55, 0x33}, true},
    {4, 0x33555555, 0, IMG_OK, {0x55}, false}, {4, 0x330000FF, 6, IMG_OK, {76, 0x33}, true},
    {5, 0xEE010203, 0, IMG_OK, {1, 2, 3}, false}, {5, 0xEE010203, 4, IMG_OK, {1, 2, 3}, false},
    {5, 0x010203, 1, IMG_E_INVALIDARG, {}, false}, {5, 0x010203, 3, IMG_E_INVALIDARG, {}, false},
    {5, 0x010203, 2, IMG_OK, {1, 2, 3}, false}, {6, 0x7F0000FF, 4, IMG_OK, {0, 0, 0xFF, 0x7F}, true},
    {6, 0x7F0000FF, 0, IMG_OK, {0, 0, 0xFF}, false}, {6, 0x7F0000FF, 1, IMG_E_INVALIDARG, {}, false},
    {6, 0x7F0000FF, 7, IMG_E_INVALIDARG, {}, false},
};

TEST_P(PixelsByFormat, SetPixelChangesThatPixelOnly) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  Page page(NewTestPage(format, swapped));
  for (const SetCase& c : kSetCases) {
    if (c.format != format) continue;
    for (auto [x, y] : Spots(page)) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.color << " flags " << c.flags << " at " << std::dec
                                        << x << "," << y);
      // The page is not reset between cases, so the reference state is taken again before each
      // call.
      const Snapshot before = Take(page);
      ASSERT_EQ(IMG_PageSetPixel(page, x, y, c.color, c.flags), c.status);
      Snapshot after = Take(page);
      // A refused colour must leave the entire snapshot equal, so there is no expected pixel to
      // build.
      if (IMG_FAILED(c.status)) {
        EXPECT_TRUE(after == before);
        continue;
      }
      std::vector<uint8_t> expected = before.pixels;
      Packed px{expected, RowBytes(page), Bpp(format)};
      if (format == 1) {
        px.setBit(x, y, c.px[0] != 0);
      } else {
        const uint32_t n = BytesPerPixel(format);
        // Alpha is the last byte of the pixel: byte 1 in format 4, byte 3 in format 6. It is
        // expected to change only where the case says so; 0x33555555 without flag 4 stores gray
        // 0x55 and leaves the old alpha.
        const bool hasAlpha = format == 4 || format == 6;
        for (uint32_t k = 0; k < n; ++k)
          if (!(hasAlpha && k == n - 1) || c.alpha) px.at(x, y)[k] = c.px[k];
      }
      EXPECT_EQ(after.pixels, expected);
      // No case in the table appends an entry, so the palette must stay the same even for the
      // palette formats.
      EXPECT_EQ(after.palette, before.palette);
      EXPECT_EQ(after.changeFlags, before.changeFlags);  // not touched by pixel calls
    }
  }
}

TEST_P(PixelsByFormat, CoordinatesOutsideThePage) {
  Page page(NewTestPage(std::get<0>(GetParam()), std::get<1>(GetParam())));
  const int32_t w = static_cast<int32_t>(PageWidth(page.d())), h = static_cast<int32_t>(PageHeight(page.d()));
  const Snapshot before = Take(page);
  // Width and height themselves are the first coordinates outside. The extreme pair would overflow
  // an offset computed before the range test.
  const int32_t spots[][2] = {{-1, 0}, {0, -1}, {w, 0}, {0, h}, {w, h}, {INT32_MIN, INT32_MAX}};
  for (const auto& s : spots) {
    uint32_t value = 0x12345678, index = 0x12345678;
    EXPECT_EQ(IMG_PageGetPixel(page, s[0], s[1], &value), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageGetPixelIndex(page, s[0], s[1], &index), IMG_E_INVALIDARG);
    // Flag 2 accepts any colour by taking the nearest, so the refusal can come only from the
    // coordinates.
    EXPECT_EQ(IMG_PageSetPixel(page, s[0], s[1], 0, 2), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageSetPixelIndex(page, s[0], s[1], 0), IMG_E_INVALIDARG);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(index, 0x12345678u);
  }
  EXPECT_TRUE(Take(page) == before);
}

// Six formats times two places make twelve runs of each parameterised test, with names such as
// format3_swapped.
INSTANTIATE_TEST_SUITE_P(Formats, PixelsByFormat,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u, 5u, 6u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return "format" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

// A page of one row with the given bytes.
IMG_PAGE RowPage(uint32_t w, uint32_t format, std::vector<uint8_t> bytes) {
  // The noise page supplies the palette, which the tests rely on: 16 entries in use for INDEX8,
  // black and white for MONO. Its pixels are then overwritten. The bytes must be the full row
  // without padding, e.g. 2 bytes for 12 one-bit pixels. The caller owns the returned page.
  IMG_PAGE p = NewNoisePage(w, 1, format, 0);
  WritePixels(p, bytes);
  return p;
}

// Literal results, worked out by hand, check the calls independently of the value table used
// above.
TEST(Pixels, HandValues) {
  uint32_t v = 0, i = 0;
  Page bgr(RowPage(1, IMG_PF_BGR24, {0x10, 0x20, 0x30}));
  ASSERT_EQ(IMG_PageGetPixel(bgr, 0, 0, &v), IMG_OK);
  // The bytes are blue 0x10, green 0x20, red 0x30; red goes to the lowest byte and the missing
  // alpha reads as 0xFF.
  EXPECT_EQ(v, 0xFF102030u);

  Page mono(RowPage(12, IMG_PF_MONO, {0xA5, 0x30}));  // palette 0 black, 1 white
  // The leftmost pixel is the highest bit: 0xA5 is 10100101, and of 0x30 only the upper four bits,
  // 0011, belong to the page.
  const uint32_t bits[12] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1};
  for (int32_t x = 0; x < 12; ++x) {
    ASSERT_EQ(IMG_PageGetPixel(mono, x, 0, &v), IMG_OK);
    EXPECT_EQ(v, bits[x] ? 0x01FFFFFFu : 0x00000000u) << x;
    ASSERT_EQ(IMG_PageGetPixelIndex(mono, x, 0, &i), IMG_OK);
    EXPECT_EQ(i, bits[x]) << x;
  }

  Page ga(RowPage(1, IMG_PF_GRAYA16, {0x80, 0x40}));
  ASSERT_EQ(IMG_PageGetPixel(ga, 0, 0, &v), IMG_OK);
  EXPECT_EQ(v, 0x40808080u);
  ASSERT_EQ(IMG_PageGetPixelIndex(ga, 0, 0, &i), IMG_OK);
  EXPECT_EQ(i, 0x80u);

  Page bgra(RowPage(1, IMG_PF_BGRA32, {1, 2, 3, 4}));
  ASSERT_EQ(IMG_PageGetPixel(bgra, 0, 0, &v), IMG_OK);
  EXPECT_EQ(v, 0x04010203u);
  ASSERT_EQ(IMG_PageGetPixelIndex(bgra, 0, 0, &i), IMG_OK);
  EXPECT_EQ(i, 0xFFFFFFFFu);
  // The index may be asked for without an output, but the pixel value may not.
  EXPECT_EQ(IMG_PageGetPixelIndex(bgra, 0, 0, nullptr), IMG_OK);
  EXPECT_EQ(IMG_PageGetPixel(bgra, 0, 0, nullptr), IMG_E_INVALIDARG);

  // Alpha is written only with flag 4.
  ASSERT_EQ(IMG_PageSetPixel(bgra, 0, 0, 0x7F0000FF, 4), IMG_OK);
  EXPECT_EQ(ReadPixels(bgra), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x7F}));
  // The colour carries alpha 0x20, but without flag 4 it is ignored and the 0x7F from the call
  // before stays.
  ASSERT_EQ(IMG_PageSetPixel(bgra, 0, 0, 0x200000FE, 0), IMG_OK);
  EXPECT_EQ(ReadPixels(bgra), (std::vector<uint8_t>{0x00, 0x00, 0xFE, 0x7F}));

  Page idx(RowPage(2, IMG_PF_INDEX8, {5, 15}));  // entry i = (B 4i, G 8i, R 16i), reserved i
  ASSERT_EQ(IMG_PageGetPixel(idx, 1, 0, &v), IMG_OK);
  // Entry 15 is blue 60 (0x3C), green 120 (0x78), red 240 (0xF0), with the index 0x0F on top.
  EXPECT_EQ(v, 0x0F3C78F0u);
}

// The first byte is filled with white and the second cleared to black, one pixel at a time, so a
// wrong mask or a disturbed neighbour shows at once.
TEST(Pixels, EveryBitOfAMonoByte) {
  Page page(RowPage(16, IMG_PF_MONO, {0x00, 0xFF}));
  for (int32_t x = 0; x < 16; ++x) {
    ASSERT_EQ(IMG_PageSetPixel(page, x, 0, x < 8 ? 0xFFFFFF : 0x000000, 0), IMG_OK);
    const std::vector<uint8_t> px = ReadPixels(page);
    const uint32_t done = static_cast<uint32_t>(x + 1);
    // After three pixels the low byte of 0xFF00 >> 3 is 0xE0, three leading ones. From the eighth
    // pixel on the byte is full.
    EXPECT_EQ(px[0], done >= 8 ? 0xFF : static_cast<uint8_t>(0xFF00u >> done)) << x;
    // The second byte loses its leading ones: after 11 pixels it is 0xFF >> 3, or 0x1F.
    EXPECT_EQ(px[1], done <= 8 ? 0xFF : static_cast<uint8_t>(0xFFu >> (done - 8))) << x;
  }
}

TEST(Pixels, RuleThreeAppendsAtOnceAndKeepsTheEntry) {
  Page page(RowPage(3, IMG_PF_INDEX8, {0, 1, 2}));
  ASSERT_EQ(IMG_PageSetPixel(page, 1, 0, 0x00ABCDEF, 3), IMG_OK);
  // Entries 0 to 15 were in use, so the new colour lands in slot 16 and the count becomes 17
  // during the call itself.
  EXPECT_EQ(page.d()->bitmapInfo.biClrUsed, 17u);
  EXPECT_EQ(ReadPixels(page), (std::vector<uint8_t>{0, 16, 2}));
  ASSERT_EQ(IMG_PageSetPixel(page, 2, 0, 0x00ABCDEF, 3), IMG_OK);  // found, not appended again
  EXPECT_EQ(page.d()->bitmapInfo.biClrUsed, 17u);
  EXPECT_EQ(ReadPixels(page), (std::vector<uint8_t>{0, 16, 16}));
}

TEST(Pixels, SetPixelIndex) {
  Page idx(RowPage(2, IMG_PF_INDEX8, {0, 0}));
  EXPECT_EQ(IMG_PageSetPixelIndex(idx, 1, 0, 15), IMG_OK);
  // The limit is the number of entries in use, not the 256 an 8-bit index could reach.
  EXPECT_EQ(IMG_PageSetPixelIndex(idx, 0, 0, 16), IMG_E_INVALIDCOLOR);  // 16 entries in use
  EXPECT_EQ(ReadPixels(idx), (std::vector<uint8_t>{0, 15}));
  Page gray(RowPage(1, IMG_PF_GRAYA16, {0, 0x77}));
  EXPECT_EQ(IMG_PageSetPixelIndex(gray, 0, 0, 200), IMG_OK);
  // The index of a gray and alpha pixel is its gray level; the alpha byte 0x77 is not touched.
  EXPECT_EQ(ReadPixels(gray), (std::vector<uint8_t>{200, 0x77}));
  Page mono(RowPage(3, IMG_PF_MONO, {0x00}));
  EXPECT_EQ(IMG_PageSetPixelIndex(mono, 2, 0, 1), IMG_OK);
  // Pixel 2 is the bit 0x80 >> 2, which is 0x20.
  EXPECT_EQ(ReadPixels(mono), (std::vector<uint8_t>{0x20}));
  for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32}) {
    Page color(NewNoisePage(2, 2, format, 1));
    const Snapshot before = Take(color);
    EXPECT_EQ(IMG_PageSetPixelIndex(color, 0, 0, 1), IMG_E_INVALIDARG);
    EXPECT_TRUE(Take(color) == before);
  }
}

TEST(Pixels, CapabilityAnswers) {
  auto get = [](IMG_PAGE p) {
    uint32_t v;
    return IMG_PageGetPixel(p, 0, 0, &v);
  };
  auto getIndex = [](IMG_PAGE p) {
    uint32_t v;
    return IMG_PageGetPixelIndex(p, 0, 0, &v);
  };
  auto set = [](IMG_PAGE p) { return IMG_PageSetPixel(p, 0, 0, 0, 0); };
  auto setIndex = [](IMG_PAGE p) { return IMG_PageSetPixelIndex(p, 0, 0, 0); };
  for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 0x8000u, 65535u}) {
    SCOPED_TRACE(code);
    const bool raster = code >= 1 && code <= 6;
    // These three calls handle the formats 1 to 6 and propose 6 for anything else, including code
    // 0.
    for (auto answer : {Ask(code, get), Ask(code, getIndex), Ask(code, set)}) {
      EXPECT_EQ(answer.status, raster ? IMG_OK : IMG_W_CONVERSION_NEEDED);
      EXPECT_EQ(answer.code, raster ? code : 6u);
    }
    const Answer a = Ask(code, setIndex);
    // Setting an index works on formats up to 4. Here code 0 is accepted as well, and the proposal
    // for the others is 2, a palette format, because the colour formats have no index.
    EXPECT_EQ(a.status, code <= 4 ? IMG_OK : IMG_W_CONVERSION_NEEDED);
    EXPECT_EQ(a.code, code <= 4 ? code : 2u);
  }
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto call : {+[](IMG_PAGE p) { return IMG_PageSetPixelIndex(p, 0, 0, 0); },
                    +[](IMG_PAGE p) { return IMG_PageSetPixel(p, 0, 0, 0, 0); }})
    EXPECT_EQ(Ask(65536, call).status, IMG_E_INVALIDARG);
}

TEST(Pixels, RefusedPagesStayAsTheyWere) {
  Page page(NewNoisePage(4, 4, IMG_PF_BGRA32, 5));
  const Snapshot before = Take(page);
  NotAPage other;
  // A marker value: if a refused call wrote its output, the check at the end would see it.
  uint32_t v = 0xAAAAAAAA;
  for (IMG_PAGE bad : {static_cast<IMG_PAGE>(nullptr), AsPage(&other)}) {
    EXPECT_EQ(IMG_PageGetPixel(bad, 0, 0, &v), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageGetPixelIndex(bad, 0, 0, &v), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageSetPixel(bad, 0, 0, 0, 0), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageSetPixelIndex(bad, 0, 0, 0), IMG_E_INVALIDARG);
  }
  {
    NotDecoded state(page);
    EXPECT_EQ(IMG_PageGetPixel(page, 0, 0, &v), IMG_E_NOTDECODED);
    EXPECT_EQ(IMG_PageSetPixel(page, 0, 0, 0, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse state(page);
    EXPECT_EQ(IMG_PageGetPixel(page, 0, 0, &v), IMG_E_DCINUSE);
    EXPECT_EQ(IMG_PageGetPixelIndex(page, 0, 0, &v), IMG_E_DCINUSE);
    EXPECT_EQ(IMG_PageSetPixel(page, 0, 0, 0, 0), IMG_E_DCINUSE);
  }
  {
    // The real format is restored inside the block, so the closing snapshot is taken of a normal
    // page.
    page.d()->pixelFormat = IMG_PF_VECTOR;
    EXPECT_EQ(IMG_PageGetPixel(page, 0, 0, &v), IMG_E_INVALIDFORMAT);
    EXPECT_EQ(IMG_PageSetPixel(page, 0, 0, 0, 0), IMG_E_INVALIDFORMAT);
    page.d()->pixelFormat = IMG_PF_BGRA32;
  }
  EXPECT_EQ(v, 0xAAAAAAAAu);
  EXPECT_TRUE(Take(page) == before);
}

}  // namespace

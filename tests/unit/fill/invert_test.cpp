// IMG_PageInvert over all six formats, in memory and in swap files.
#include <gtest/gtest.h>

#include <tuple>

#include "common/page_fixture.h"

using namespace fixture;

namespace {

// The page after inverting r: colour and gray bytes complemented, alpha
// (the last byte of formats 4 and 6) kept.
std::vector<uint8_t> Inverted(IMG_PAGE p, std::vector<uint8_t> bytes, const VKR_RECT& r) {
  // The rectangle must be clipped beforehand. Formats 1 and 2 don't come through here, because
  // they are inverted through their palette.
  const uint32_t format = Rec(p)->d.pixelFormat;
  Packed px{bytes, RowBytes(p), Bpp(format)};
  const uint32_t n = BytesPerPixel(format);
  const bool alpha = format == IMG_PF_GRAYA16 || format == IMG_PF_BGRA32;
  // For format 6, n is 4 and the loop stops after three bytes; for format 4 it stops after one, so
  // alpha stays untouched.
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      for (uint32_t k = 0; k < (alpha ? n - 1 : n); ++k) px.at(x, y)[k] ^= 0xFF;
  return bytes;
}

class InvertByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(InvertByFormat, WholePageAndRectangles) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const bool palette = format == IMG_PF_MONO || format == IMG_PF_INDEX8;

  // Whole page: palette pages through the palette, the others pixel by pixel.
  {
    Page page(NewTestPage(format, swapped));
    const Snapshot before = Take(page);
    ASSERT_EQ(IMG_PageInvert(page, nullptr), IMG_OK);
    const Snapshot after = Take(page);
    EXPECT_EQ(after.changeFlags & 1u, 1u);
    if (palette) {
      // The indices must stay the same: complementing them as well would point the pixels at other
      // entries.
      EXPECT_EQ(after.pixels, before.pixels);
      EXPECT_EQ(after.used, before.used);
      // The palette snapshot is a run of 4-byte entries, so every fourth byte is the reserved one
      // and is expected unchanged; blue, green and red are complemented.
      for (size_t i = 0; i < after.palette.size(); ++i)
        ASSERT_EQ(after.palette[i], i % 4 == 3 ? before.palette[i] : before.palette[i] ^ 0xFF) << i;
    } else {
      VKR_RECT all;
      Clip(page, nullptr, &all);
      EXPECT_EQ(after.pixels, Inverted(page, before.pixels, all));
      EXPECT_EQ(after.palette, before.palette);
    }
    ASSERT_EQ(IMG_PageInvert(page, nullptr), IMG_OK);  // twice restores
    Snapshot again = Take(page);
    // Inverting twice restores the picture but leaves the change flags set, so they are copied
    // over before the full comparison.
    again.changeFlags = before.changeFlags;
    EXPECT_TRUE(again == before);
  }

  // Rectangles.
  const Geometry g = swapped ? SwapSize(format) : SmallSize(format);
  // Signed sizes keep w - 9 and the other differences from wrapping when they are used as
  // coordinates.
  const int32_t w = static_cast<int32_t>(g.w), h = static_cast<int32_t>(g.h);
  const VKR_RECT rects[] = {{0, 0, w, h}, {3, 1, 10, 4}, {-4, -4, 3, 3}, {w - 3, h - 2, w + 5, h + 5},
                            {7, 2, w - 9, h - 1}, {4, 4, 4, 5}};
  for (const VKR_RECT& given : rects) {
    SCOPED_TRACE(::testing::Message() << given.left << "," << given.top << "," << given.right << ","
                                      << given.bottom);
    Page page(NewTestPage(format, swapped));
    const Snapshot before = Take(page);
    const uint32_t st = IMG_PageInvert(page, &given);
    // This comes before the clipping check because the refusal does not depend on the area: even
    // the empty rectangle {4, 4, 4, 5} gives IMG_E_INVALIDFORMAT on a palette page.
    if (palette) {  // any rectangle, even the whole page, is refused
      EXPECT_EQ(st, IMG_E_INVALIDFORMAT);
      EXPECT_TRUE(Take(page) == before);
      continue;
    }
    ASSERT_EQ(st, IMG_OK);
    VKR_RECT r;
    // On the other formats an empty rectangle still succeeds, and the snapshot has to be equal in
    // full, change flags included.
    if (!Clip(page, &given, &r)) {
      EXPECT_TRUE(Take(page) == before);
      continue;
    }
    EXPECT_EQ(ReadPixels(page), Inverted(page, before.pixels, r));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, InvertByFormat,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u, 5u, 6u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return "format" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

TEST(Invert, HandValues) {
  IMG_PAGE raw = nullptr;
  // The colour 0x302010 is blue 0x30, green 0x20, red 0x10, stored in that order. The complements
  // are 0xCF, 0xDF and 0xEF.
  ASSERT_EQ(IMG_PageCreateNew(3, 1, IMG_PF_BGR24, 0x302010, &raw), IMG_OK);
  Page bgr(raw);
  ASSERT_EQ(IMG_PageInvert(bgr, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(bgr), (std::vector<uint8_t>{0xCF, 0xDF, 0xEF, 0xCF, 0xDF, 0xEF, 0xCF, 0xDF, 0xEF}));

  // The raw handle can be reused here because the earlier page object has taken the first one
  // over.
  ASSERT_EQ(IMG_PageCreateNew(2, 1, IMG_PF_BGRA32, 0x80302010, &raw), IMG_OK);
  Page bgra(raw);
  ASSERT_EQ(IMG_PageInvert(bgra, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(bgra), (std::vector<uint8_t>{0xCF, 0xDF, 0xEF, 0x80, 0xCF, 0xDF, 0xEF, 0x80}));

  ASSERT_EQ(IMG_PageCreateNew(2, 1, IMG_PF_GRAYA16, 0x40101010, &raw), IMG_OK);
  Page ga(raw);
  ASSERT_EQ(IMG_PageInvert(ga, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(ga), (std::vector<uint8_t>{0xEF, 0x40, 0xEF, 0x40}));

  ASSERT_EQ(IMG_PageCreateNew(2, 1, IMG_PF_INDEX8, 0x7F102030, &raw), IMG_OK);
  Page idx(raw);
  // A value other than 0 is put into the reserved byte by hand, so that both clearing and
  // complementing it (0xA5) would be noticed.
  idx.d()->palette[0].rgbReserved = 0x5A;
  ASSERT_EQ(IMG_PageInvert(idx, nullptr), IMG_OK);
  const VKR_RGBQUAD& e = idx.d()->palette[0];  // (B 0x10, G 0x20, R 0x30)
  EXPECT_EQ(e.rgbBlue, 0xEF);
  EXPECT_EQ(e.rgbGreen, 0xDF);
  EXPECT_EQ(e.rgbRed, 0xCF);
  EXPECT_EQ(e.rgbReserved, 0x5A);
  // The inversion runs over the whole table and not just the one used entry: entry 255 turns from
  // black to 0xFF while the used count stays 1.
  EXPECT_EQ(idx.d()->palette[255].rgbRed, 0xFF);  // unused entries too
  EXPECT_EQ(idx.d()->bitmapInfo.biClrUsed, 1u);
}

// The answer for palette formats depends on whether a rectangle is given. Formats 1 and 2 are
// accepted for a whole page, but with a rectangle they need a conversion and are pointed to format
// 5. Unknown codes are pointed to format 6 either way.
TEST(Invert, CapabilityAnswersDependOnTheRectangle) {
  const VKR_RECT r = {0, 0, 1, 1};
  auto whole = [](IMG_PAGE p) { return IMG_PageInvert(p, nullptr); };
  auto part = [&r](IMG_PAGE p) { return IMG_PageInvert(p, &r); };
  struct Case {
    uint32_t code, wholeStatus, wholeOut, partStatus, partOut;
  } cases[] = {
      {1, IMG_OK, 1, IMG_W_CONVERSION_NEEDED, 5}, {2, IMG_OK, 2, IMG_W_CONVERSION_NEEDED, 5},
      {3, IMG_OK, 3, IMG_OK, 3},                  {4, IMG_OK, 4, IMG_OK, 4},
      {5, IMG_OK, 5, IMG_OK, 5},                  {6, IMG_OK, 6, IMG_OK, 6},
      {0, IMG_W_CONVERSION_NEEDED, 6, IMG_W_CONVERSION_NEEDED, 6},
      {7, IMG_W_CONVERSION_NEEDED, 6, IMG_W_CONVERSION_NEEDED, 6},
      {65536, IMG_E_INVALIDARG, 65536, IMG_E_INVALIDARG, 65536},
  };
  for (const Case& c : cases) {
    Answer a = Ask(c.code, whole), b = Ask(c.code, part);
    EXPECT_EQ(a.status, c.wholeStatus) << c.code;
    EXPECT_EQ(a.code, c.wholeOut) << c.code;
    EXPECT_EQ(b.status, c.partStatus) << c.code;
    EXPECT_EQ(b.code, c.partOut) << c.code;
  }
}

TEST(Invert, RefusedPagesStayAsTheyWere) {
  Page page(NewNoisePage(7, 3, IMG_PF_GRAY8, 2));
  const Snapshot before = Take(page);
  NotAPage other;
  EXPECT_EQ(IMG_PageInvert(nullptr, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageInvert(AsPage(&other), nullptr), IMG_E_INVALIDARG);
  {
    // Each state lasts for its own block, so the second refusal is not caused by the first state,
    // and the final snapshot is taken from a page back in its normal condition.
    NotDecoded state(page);
    EXPECT_EQ(IMG_PageInvert(page, nullptr), IMG_E_NOTDECODED);
  }
  {
    DcInUse state(page);
    EXPECT_EQ(IMG_PageInvert(page, nullptr), IMG_E_DCINUSE);
  }
  EXPECT_TRUE(Take(page) == before);
}

TEST(Invert, CancelledAfterTheFirstRow) {
  Page page(NewTestPage(IMG_PF_BGRA32, true));
  const Snapshot before = Take(page);
  ASSERT_EQ(IMG_PageSetCallback(page, StopAtOnce, 0), IMG_OK);
  EXPECT_EQ(IMG_PageInvert(page, nullptr), IMG_E_CANCELLED);
  // The first row is complete when the callback stops the work, and it is not undone. Inverting
  // just that one-row rectangle in the snapshot therefore gives the expected page, with alpha kept
  // and later rows unchanged.
  VKR_RECT first = {0, 0, static_cast<int32_t>(PageWidth(page.d())), 1};
  EXPECT_EQ(ReadPixels(page), Inverted(page, before.pixels, first));
}

}  // namespace

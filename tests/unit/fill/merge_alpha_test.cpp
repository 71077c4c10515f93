// PageMergeAlphaWithBgColor: 32-bit pages composed over their background.
#include <gtest/gtest.h>

#include "common/page_fixture.h"

using namespace fixture;

namespace {

TEST(MergeAlpha, HandValues) {
  IMG_PAGE raw = nullptr;
  // Four pixels in one row, one for each kind of alpha: half, full, none and a quarter.
  ASSERT_EQ(IMG_PageCreateNew(4, 1, IMG_PF_BGRA32, 0, &raw), IMG_OK);
  Page page(raw);
  // The bytes go in as stored, blue, green, red, alpha, so the first pixel is pure red at alpha
  // 128.
  WritePixels(page, {0, 0, 255, 128, 10, 20, 30, 255, 10, 20, 30, 0, 200, 100, 50, 64});
  ASSERT_EQ(IMG_PageSetBgColor(page, 0x00FF0000), IMG_OK);  // blue
  ASSERT_EQ(PageMergeAlphaWithBgColor(page), IMG_OK);
  // (0, 0, 255) at 128 over (255, 0, 0): blue (127 * 255 + 126) / 255 = 127,
  // red (128 * 255 + 126) / 255 = 128; alpha 255 keeps the pixel, alpha 0
  // gives the background; (200, 100, 50) at 64: (12800 + 48705 + 126) / 255
  // = 241, (6400 + 126) / 255 = 25, (3200 + 126) / 255 = 13.
  EXPECT_EQ(ReadPixels(page),
            (std::vector<uint8_t>{127, 0, 128, 128, 10, 20, 30, 255, 255, 0, 0, 0, 241, 25, 13, 64}));
  EXPECT_EQ(page.d()->changeFlags & 1u, 1u);
}

TEST(MergeAlpha, WholeSwappedPageAgainstTheFormula) {
  Page page(NewTestPage(IMG_PF_BGRA32, true));
  ASSERT_EQ(IMG_PageSetBgColor(page, 0x00129AF0u), IMG_OK);
  const uint8_t bg[3] = {0x12, 0x9A, 0xF0};  // blue, green, red of that COLORREF
  // The expected bytes are taken before the merge, since the call writes its result into the same
  // page.
  std::vector<uint8_t> expected = ReadPixels(page);
  for (size_t i = 0; i < expected.size(); i += 4) {
    const uint32_t a = expected[i + 3];
    // Only the three colour bytes are mixed and alpha stays as it was. The 126 rounds up from a
    // remainder of 129: a sum of 128 gives 254 / 255 = 0, a sum of 129 gives 255 / 255 = 1.
    for (int c = 0; c < 3; ++c)
      expected[i + c] = static_cast<uint8_t>((a * expected[i + c] + (255 - a) * bg[c] + 126) / 255);
  }
  ASSERT_EQ(PageMergeAlphaWithBgColor(page), IMG_OK);
  EXPECT_EQ(ReadPixels(page), expected);
}

TEST(MergeAlpha, OtherFormatsAndRefusedPagesStayAsTheyWere) {
  // Format 4 carries alpha too, yet it is left untouched with IMG_OK like the others.
  for (uint32_t format = 1; format <= 5; ++format) {
    Page page(NewTestPage(format, false));
    const Snapshot before = Take(page);
    EXPECT_EQ(PageMergeAlphaWithBgColor(page), IMG_OK) << format;
    EXPECT_TRUE(Take(page) == before) << format;
  }
  Page page(NewTestPage(IMG_PF_BGRA32, false));
  const Snapshot before = Take(page);
  NotAPage other;
  // Other calls answer a bare format code in place of a page; here even the code of the 32-bit
  // format is refused.
  uint32_t code = 6;
  EXPECT_EQ(PageMergeAlphaWithBgColor(nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(PageMergeAlphaWithBgColor(AsPage(&other)), IMG_E_INVALIDARG);
  EXPECT_EQ(PageMergeAlphaWithBgColor(AsPage(&code)), IMG_E_INVALIDARG);  // no capability query
  {
    NotDecoded state(page);
    EXPECT_EQ(PageMergeAlphaWithBgColor(page), IMG_E_NOTDECODED);
  }
  {
    DcInUse state(page);
    EXPECT_EQ(PageMergeAlphaWithBgColor(page), IMG_E_DCINUSE);
  }
  EXPECT_TRUE(Take(page) == before);
}

}  // namespace

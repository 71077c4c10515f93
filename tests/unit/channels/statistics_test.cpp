// Colour counts and the gray test.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "core/runtime/fault.h"
#include "unit/channels/limited_locks.h"

using namespace fixture;

namespace {

// Different colours inside r, counted from the stored bytes.
uint32_t ReferenceCount(IMG_PAGE p, const VKR_RECT& r) {
  std::vector<uint8_t> bytes = ReadPixels(p);
  const uint32_t format = Rec(p)->d.pixelFormat;
  // The page's bytes are read once through ReadPixels and then indexed here, so the expected count
  // doesn't depend on the code under test.
  Packed px{bytes, RowBytes(p), Bpp(format)};
  std::set<uint32_t> seen;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      // What makes a colour depends on the format: the bit itself for 1-bit pages, the three
      // colour bytes from IMG_PF_BGR24 up, and the first byte alone otherwise. Alpha therefore
      // never separates two colours, and an indexed page is counted by index, not by palette
      // entry.
      const uint8_t* q = px.at(x, y);
      if (format == IMG_PF_MONO)
        seen.insert(px.bit(x, y));
      else if (format >= IMG_PF_BGR24)
        seen.insert(q[0] | q[1] << 8 | q[2] << 16);
      else
        seen.insert(q[0]);
    }
  return static_cast<uint32_t>(seen.size());
}

// The parameter is a pixel format and the flag handed on to NewTestPage.
class CountByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(CountByFormat, PagesAndRectangles) {
  const uint32_t format = std::get<0>(GetParam());
  Page page(NewTestPage(format, std::get<1>(GetParam())));
  const int32_t w = static_cast<int32_t>(PageWidth(page.d())), h = static_cast<int32_t>(PageHeight(page.d()));
  // In order: the whole page, a single pixel, one that hangs over the left and bottom edges, the
  // last nine columns of the top three rows, and an empty one (left equals right).
  const VKR_RECT rects[] = {{0, 0, w, h}, {1, 1, 2, 2}, {-3, 2, 5, h + 9}, {w - 9, 0, w, 3}, {5, 5, 5, 9}};
  const Snapshot before = Take(page);
  for (const VKR_RECT& given : rects) {
    SCOPED_TRACE(::testing::Message() << given.left << "," << given.top << "," << given.right << "," << given.bottom);
    // Starts at 99 so that a call that leaves the count alone can't pass for the 0 expected of an
    // empty rectangle.
    uint32_t count = 99;
    ASSERT_EQ(IMG_PageCountColors(page, &given, &count), IMG_OK);
    VKR_RECT r;
    // r is read only when Clip leaves something; otherwise the call must still succeed and report
    // 0.
    EXPECT_EQ(count, Clip(page, &given, &r) ? ReferenceCount(page, r) : 0u);
  }
  uint32_t all = 0;
  // A null rectangle stands for the whole page.
  ASSERT_EQ(IMG_PageCountColors(page, nullptr, &all), IMG_OK);
  EXPECT_EQ(all, ReferenceCount(page, VKR_RECT{0, 0, w, h}));
  // Pieces of 5 columns and a lock per row give the same count.
  uint32_t narrow = 0;
  EXPECT_EQ(WithLimits(page, 5, 1, [&] { return IMG_PageCountColors(page, nullptr, &narrow); }), IMG_OK);
  EXPECT_EQ(narrow, all);
  // Counting only reads: the page must equal the snapshot taken before the first call.
  EXPECT_TRUE(Take(page) == before);
}

const uint32_t kFormats[] = {IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32};
// Six formats with both flag values give 12 cases.
INSTANTIATE_TEST_SUITE_P(AllFormats, CountByFormat, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()));

TEST(CountColors, EdgeCases) {
  uint32_t n = 0;
  // One colour; pixels that differ only in alpha.
  IMG_PAGE p = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(9, 4, IMG_PF_BGR24, 0x123456, &p), IMG_OK);
  Page flat(p);
  ASSERT_EQ(IMG_PageCountColors(flat, nullptr, &n), IMG_OK);
  EXPECT_EQ(n, 1u);
  Page alpha(NewNoisePage(9, 4, IMG_PF_BGRA32, 5));
  std::vector<uint8_t> px = ReadPixels(alpha);
  // Alpha runs 0, 4, 8 up to 140 over the 36 pixels, so no two are alike while the three colour
  // bytes stay 1, 2, 3.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 1, px[i + 1] = 2, px[i + 2] = 3, px[i + 3] = static_cast<uint8_t>(i);
  WritePixels(alpha, px);
  ASSERT_EQ(IMG_PageCountColors(alpha, nullptr, &n), IMG_OK);
  EXPECT_EQ(n, 1u);

  // Indices 0 and 5 of one colour count as two.
  Page idx(NewNoisePage(6, 2, IMG_PF_INDEX8, 1));
  idx.d()->palette[5] = idx.d()->palette[0];
  WritePixels(idx, {0, 5, 0, 5, 0, 5, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(IMG_PageCountColors(idx, nullptr, &n), IMG_OK);
  EXPECT_EQ(n, 2u);

  // 1-bit, width 10: the padding bits do not count.
  Page mono(NewNoisePage(10, 3, IMG_PF_MONO, 1));
  // Only the top two bits of each row's second byte are pixels. They are set in 0xC0, 0xFF and
  // 0xD5, while the six padding bits differ from row to row.
  WritePixels(mono, {0xFF, 0xC0, 0xFF, 0xFF, 0xFF, 0xD5});
  ASSERT_EQ(IMG_PageCountColors(mono, nullptr, &n), IMG_OK);
  EXPECT_EQ(n, 1u);
  // 0x80 clears the second of those bits, so the pixel at column 9 of the last row brings in the
  // other colour.
  WritePixels(mono, {0xFF, 0xC0, 0xFF, 0xFF, 0xFF, 0x80});
  ASSERT_EQ(IMG_PageCountColors(mono, nullptr, &n), IMG_OK);
  EXPECT_EQ(n, 2u);
  // Column 0 is set in all three rows, so the clear pixel at column 9 must not be counted.
  const VKR_RECT left = {0, 0, 1, 3};
  ASSERT_EQ(IMG_PageCountColors(mono, &left, &n), IMG_OK);
  EXPECT_EQ(n, 1u);

  EXPECT_EQ(IMG_PageCountColors(flat, nullptr, nullptr), IMG_E_INVALIDARG);
  // A pointer to a bare format code can take the place of a page. For a format that can't be
  // counted the call overwrites the code with the one to convert to; a countable one such as
  // IMG_PF_MONO gives IMG_OK.
  uint32_t code = IMG_PF_VECTOR;
  EXPECT_EQ(IMG_PageCountColors(AsPage(&code), nullptr, &n), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(code, IMG_PF_BGRA32);
  code = IMG_PF_MONO;
  EXPECT_EQ(IMG_PageCountColors(AsPage(&code), nullptr, &n), IMG_OK);
  {
    NotDecoded nd(flat);
    EXPECT_EQ(IMG_PageCountColors(flat, nullptr, &n), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(flat);
    EXPECT_EQ(IMG_PageCountColors(flat, nullptr, &n), IMG_E_DCINUSE);
  }
}

TEST(CountColors, NoMemoryForTheColourSet) {
  // Without the 2 MB set the count fails, with or without a rectangle.
  Page page(NewTestPage(IMG_PF_BGR24, false));
  const VKR_RECT r = {0, 0, 3, 3};
  // The cast gives both list elements one type; a bare nullptr next to &r would not let the list's
  // type be deduced.
  for (const VKR_RECT* rect : {static_cast<const VKR_RECT*>(nullptr), &r}) {
    // Starts at 7 so that the 0 checked below shows the failed call reset the count.
    uint32_t n = 7;
    VkrFaultArm(1);
    const uint32_t st = IMG_PageCountColors(page, rect, &n);
    // Disarmed before the checks, so the fault is armed for the counting call alone.
    VkrFaultArm(0);
    EXPECT_EQ(st, IMG_E_OUTOFMEMORY);
    EXPECT_EQ(n, 0u);
  }
}

TEST(CountColors, AFailedRowEndsTheScan) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_GRAY8, IMG_PF_BGR24}) {
    SCOPED_TRACE(format);
    Page page(NewTestPage(format, false));
    if (format == IMG_PF_MONO)  // all set: the scan cannot stop before the failure
      WritePixels(page, std::vector<uint8_t>(RowBytes(page) * PageHeight(page.d()), 0xFF));
    uint32_t n = 0;
    // With one row per lock, the third lock fails after two rows have been scanned.
    const uint32_t st = WithLimits(page, 1000, 1, [](LimitedLocks& l) { l.failAt = 3; },
                                   [&] { return IMG_PageCountColors(page, nullptr, &n); });
    EXPECT_EQ(st, 0x8203ABCDu);
    const VKR_RECT two = {0, 0, static_cast<int32_t>(PageWidth(page.d())), 2};
    // The colours of the two rows read before the failure are still reported, except for 1-bit
    // pages, where the count stays 0.
    EXPECT_EQ(n, format == IMG_PF_MONO ? 0u : ReferenceCount(page, two));
  }
}

TEST(IsGrayscale, ByFormat) {
  uint32_t g = 7;
  Page gray(NewTestPage(IMG_PF_GRAYA16, false));
  ASSERT_EQ(IMG_PageIsGrayscale(gray, &g), IMG_OK);
  EXPECT_EQ(g, 1u);
  // The result pointer may be null here, whereas IMG_PageCountColors refuses a null count.
  EXPECT_EQ(IMG_PageIsGrayscale(gray, nullptr), IMG_OK);

  // An indexed page with a gray palette is gray whatever its pixels use;
  // one colourful entry anywhere in the 256 makes it not.
  Page idx(NewNoisePage(5, 5, IMG_PF_INDEX8, 1, 4));
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    idx.d()->palette[i] = {v, v, v, 0};
  }
  ASSERT_EQ(IMG_PageIsGrayscale(idx, &g), IMG_OK);
  EXPECT_EQ(g, 1u);
  // Entry 200 was 200, 200, 200; changing its red alone makes the palette coloured.
  idx.d()->palette[200].rgbRed = 1;
  ASSERT_EQ(IMG_PageIsGrayscale(idx, &g), IMG_OK);
  EXPECT_EQ(g, 0u);

  Page mono(NewTestPage(IMG_PF_MONO, false));
  ASSERT_EQ(IMG_PageIsGrayscale(mono, &g), IMG_OK);
  EXPECT_EQ(g, 1u);
  // 1-bit pages are judged by their palette too: one coloured entry is enough, with the pixels
  // unchanged.
  mono.d()->palette[1] = {0, 0, 255, 0};
  ASSERT_EQ(IMG_PageIsGrayscale(mono, &g), IMG_OK);
  EXPECT_EQ(g, 0u);

  // Colour pages by their pixels: one coloured pixel in the last row.
  for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32})
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(::testing::Message() << format << (swapped ? " swapped" : ""));
      Page page(NewTestPage(format, swapped));
      std::vector<uint8_t> px = ReadPixels(page);
      const uint32_t n = BytesPerPixel(format);
      // Copies each pixel's first byte over the next two, which makes it gray; the fourth byte of
      // a BGRA pixel keeps its value.
      for (size_t i = 0; i + n <= px.size(); i += n) px[i + 1] = px[i + 2] = px[i];
      WritePixels(page, px);
      ASSERT_EQ(IMG_PageIsGrayscale(page, &g), IMG_OK);
      EXPECT_EQ(g, 1u);
      // Flips the lowest bit of the last pixel's middle byte. A difference of 1 must count as
      // colour, and the scan has to reach the very last pixel to find it.
      px[px.size() - n + 1] ^= 1;
      WritePixels(page, px);
      ASSERT_EQ(IMG_PageIsGrayscale(page, &g), IMG_OK);
      EXPECT_EQ(g, 0u);
    }
  NotAPage notPage;
  EXPECT_EQ(IMG_PageIsGrayscale(AsPage(&notPage), &g), IMG_E_INVALIDARG);
}

}  // namespace

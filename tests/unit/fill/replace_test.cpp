// IMG_PageReplaceColor over all six formats, in memory and in swap files.
#include <gtest/gtest.h>

#include <tuple>

#include "common/page_fixture.h"

using namespace fixture;

namespace {

// One replacement: the colours and flags, and the stored bytes compared
// and written (the first m bytes of a pixel).
struct ReplaceCase {
  // status is the expected answer, not an input. Colours hold alpha in the top byte, then blue,
  // green and red, so 0x40112233 is stored as 11 22 33 40.
  uint32_t from, to, flags, status;
  uint8_t oldBytes[4], newBytes[4];
  // Zero goes with the refused cases: no old colour is planted for them.
  uint32_t m;
  const char* what;
};

// Pure red, 0x0000FF, becomes gray 76 with flag 2, while flags 0 and 3 refuse a colour that is no
// exact gray. With flag 1 the low byte is the gray value itself, so 0x000050 means 0x50.
const ReplaceCase kGray8[] = {
    {0x505050, 0xA0A0A0, 0, IMG_OK, {0x50}, {0xA0}, 1, "exact grays"},
    {0x0000FF, 0xFFFFFF, 2, IMG_OK, {76}, {255}, 1, "nearest grays"},
    {0x000050, 0x0000A0, 1, IMG_OK, {0x50}, {0xA0}, 1, "gray values by index"},
    {0x0000FF, 0xA0A0A0, 0, IMG_E_INVALIDCOLOR, {}, {}, 0, "old colour is no gray"},
    {0x505050, 0x00FF00, 3, IMG_E_INVALIDCOLOR, {}, {}, 0, "new colour is no gray"},
};
// Flag 4 brings the alpha byte into both the comparison and the write. Without it m is 1, and the
// 0x40 and 0x80 on top of the colours have no effect.
const ReplaceCase kGrayA16[] = {
    {0x40505050, 0x80A0A0A0, 4, IMG_OK, {0x50, 0x40}, {0xA0, 0x80}, 2, "gray and alpha"},
    {0x40505050, 0x80A0A0A0, 0, IMG_OK, {0x50}, {0xA0}, 1, "gray only, alpha kept"},
    {0x40FF0000, 0x80A0A0A0, 4, IMG_E_INVALIDCOLOR, {}, {}, 0, "blue is no gray"},
};
const ReplaceCase kBgr24[] = {
    {0x00112233, 0x00AABBCC, 0, IMG_OK, {0x11, 0x22, 0x33}, {0xAA, 0xBB, 0xCC}, 3, "colours"},
    {0x77112233, 0x99AABBCC, 7, IMG_OK, {0x11, 0x22, 0x33}, {0xAA, 0xBB, 0xCC}, 3, "flags play no part"},
};
// With m = 4 a pixel must match in alpha as well and gets the new alpha; with m = 3 it matches
// whatever its alpha is and keeps it.
const ReplaceCase kBgra32[] = {
    {0x40112233, 0x80AABBCC, 4, IMG_OK, {0x11, 0x22, 0x33, 0x40}, {0xAA, 0xBB, 0xCC, 0x80}, 4, "with alpha"},
    {0x40112233, 0x80AABBCC, 0, IMG_OK, {0x11, 0x22, 0x33}, {0xAA, 0xBB, 0xCC}, 3, "alpha kept"},
};

struct Cases {
  const ReplaceCase* c;
  size_t n;
};
// N is deduced from the array, so a case added to a table runs without a count to update.
template <size_t N>
Cases Of(const ReplaceCase (&c)[N]) {
  return {c, N};
}

// Noise with the old colour planted in every fourth pixel, and the old
// colour with another alpha in the next one.
std::vector<uint8_t> Planted(IMG_PAGE p, const ReplaceCase& c) {
  std::vector<uint8_t> bytes = ReadPixels(p);
  const uint32_t format = Rec(p)->d.pixelFormat, n = BytesPerPixel(format);
  Packed px{bytes, RowBytes(p), Bpp(format)};
  for (uint32_t y = 0; y < PageHeight(&Rec(p)->d); ++y)
    for (uint32_t x = 0; x < PageWidth(&Rec(p)->d); ++x) {
      // The pattern repeats every four pixels and shifts with y: in row 0, x = 0 gives 0 and x = 3
      // gives 21 % 4 = 1; in row 1, x = 3 gives 24 % 4 = 0. Pixels with 2 or 3 keep their noise.
      const uint32_t k = (x * 7 + y * 3) % 4;
      if (k > 1) continue;
      uint8_t* q = px.at(x, y);
      for (uint32_t i = 0; i < c.m; ++i) q[i] = c.oldBytes[i];
      // When alpha is compared, the old alpha plus one must not match: 0x40 becomes 0x41 and the
      // pixel has to survive. When it is not compared, the noise alpha moves by one and the pixel
      // still has to be replaced.
      if (k == 1 && (format == IMG_PF_GRAYA16 || format == IMG_PF_BGRA32))
        q[n - 1] = static_cast<uint8_t>(c.m == n ? c.oldBytes[n - 1] + 1 : q[n - 1] + 1);
    }
  return bytes;
}

// Plain model of the call. It changes its own copy of the bytes, and r must already be clipped to
// the page because the loops take its edges as they are.
std::vector<uint8_t> Replaced(IMG_PAGE p, std::vector<uint8_t> bytes, const VKR_RECT& r, const ReplaceCase& c) {
  const uint32_t format = Rec(p)->d.pixelFormat;
  Packed px{bytes, RowBytes(p), Bpp(format)};
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      uint8_t* q = px.at(x, y);
      // Just m bytes are compared and written, so an alpha byte beyond them passes through
      // unchanged.
      if (memcmp(q, c.oldBytes, c.m) == 0) memcpy(q, c.newBytes, c.m);
    }
  return bytes;
}

class ReplaceByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(ReplaceByFormat, PixelFormats) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  // The last table is the fallback for format 6; another format in the suite would need its own
  // branch here.
  const Cases cases = format == 3 ? Of(kGray8) : format == 4 ? Of(kGrayA16) : format == 5 ? Of(kBgr24) : Of(kBgra32);
  const Geometry g = swapped ? SwapSize(format) : SmallSize(format);
  const int32_t w = static_cast<int32_t>(g.w), h = static_cast<int32_t>(g.h);
  // After the null entry come the left half, an inner rectangle, one over the top left corner, one
  // past the right and bottom edges, and one whose right edge lies before its left. Null is
  // recognised by left == -9 alone, so no real rectangle in this list may start there.
  const VKR_RECT rects[] = {{-9, -9, -9, -9},  // stands for null
                            {0, 0, w / 2, h}, {3, 1, 10, 4}, {-2, -2, 5, 3}, {w - 4, 2, w + 4, h + 1}, {3, 3, 2, 9}};
  for (size_t i = 0; i < cases.n; ++i) {
    const ReplaceCase& c = cases.c[i];
    for (const VKR_RECT& given : rects) {
      const bool null = given.left == -9;
      SCOPED_TRACE(::testing::Message() << c.what << " rect " << given.left << "," << given.top << ","
                                        << given.right << "," << given.bottom);
      Page page(NewTestPage(format, swapped));
      if (c.m) WritePixels(page, Planted(page, c));
      // Cleared after the planting, so that bit 0 found at the end was set by the replacement.
      page.d()->changeFlags = 0;
      const Snapshot before = Take(page);
      const uint32_t st = IMG_PageReplaceColor(page, c.from, c.to, null ? nullptr : &given, c.flags);
      VKR_RECT r;
      // The empty clip is handled before the expected status is looked at: with no pixel to cover,
      // even a colour the table lists as refused has to give IMG_OK.
      if (!Clip(page, null ? nullptr : &given, &r)) {
        EXPECT_EQ(st, IMG_OK);
        EXPECT_TRUE(Take(page) == before);
        continue;
      }
      ASSERT_EQ(st, c.status);
      if (IMG_FAILED(st)) {
        EXPECT_TRUE(Take(page) == before);
        continue;
      }
      // The model returns the whole page, so a write outside the rectangle fails the comparison
      // too.
      const std::vector<uint8_t> expected = Replaced(page, before.pixels, r, c);
      ASSERT_NE(expected, before.pixels);  // the planted pixels are there
      EXPECT_EQ(ReadPixels(page), expected);
      EXPECT_EQ(page.d()->changeFlags & 1u, 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplaceByFormat,
                         ::testing::Combine(::testing::Values(3u, 4u, 5u, 6u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           // Test names may hold only letters, digits and underscores; these run
                           // from format3_memory to format6_swapped.
                           return "format" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

// Palette pages: both colours are checked, nothing changes.
TEST(Replace, PalettePagesOnlyCheck) {
  struct Case {
    uint32_t format, from, to, flags;
    // No case sets both; with neither set, the call gets a null rectangle.
    bool wholeRect, partRect;
    uint32_t status;
  } cases[] = {
      {IMG_PF_INDEX8, 0x142850, 0x000000, 0, false, false, IMG_OK},  // entries 5 and 0
      {IMG_PF_INDEX8, 0x142850, 0x000000, 0, true, false, IMG_OK},
      {IMG_PF_INDEX8, 0x142850, 0x000000, 0, false, true, IMG_E_INVALIDFORMAT},
      {IMG_PF_INDEX8, 0x0000FF, 0x000000, 0, false, false, IMG_E_INVALIDCOLOR},
      {IMG_PF_INDEX8, 0x142850, 0x0000FF, 0, false, false, IMG_E_INVALIDCOLOR},
      {IMG_PF_INDEX8, 0x0000FF, 0x00FF00, 3, false, false, IMG_OK},  // room, yet nothing appended
      {IMG_PF_INDEX8, 0x000003, 0x000010, 1, false, false, IMG_E_INVALIDCOLOR},
      {IMG_PF_MONO, 0x000000, 0xFFFFFF, 0, false, false, IMG_OK},
      {IMG_PF_MONO, 0x000000, 0x0000FF, 2, true, false, IMG_OK},
      {IMG_PF_MONO, 0x000000, 0x0000FF, 3, false, false, IMG_E_INVALIDCOLOR},
      {IMG_PF_MONO, 0x000000, 0xFFFFFF, 0, false, true, IMG_E_INVALIDFORMAT},
  };
  for (bool swapped : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.format << " " << std::hex << c.from << " " << c.to << " " << c.flags);
      Page page(NewTestPage(c.format, swapped));
      const Snapshot before = Take(page);
      const int32_t w = static_cast<int32_t>(PageWidth(page.d())), h = static_cast<int32_t>(PageHeight(page.d()));
      // part lacks the last row. Null and the full page both count as the whole page, while the
      // shorter rectangle has to give IMG_E_INVALIDFORMAT.
      const VKR_RECT whole = {0, 0, w, h}, part = {0, 0, w, h - 1};
      const VKR_RECT* rect = c.wholeRect ? &whole : c.partRect ? &part : nullptr;
      EXPECT_EQ(IMG_PageReplaceColor(page, c.from, c.to, rect, c.flags), c.status);
      EXPECT_TRUE(Take(page) == before);
    }
}

TEST(Replace, WhiteByBlackInTheLeftHalf) {
  IMG_PAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(4, 2, IMG_PF_BGR24, 0xFFFFFF, &raw), IMG_OK);
  Page page(raw);
  // Right and bottom are exclusive, so columns 0 and 1 of both rows are covered, 6 of the 12 bytes
  // in each row.
  const VKR_RECT half = {0, 0, 2, 2};
  ASSERT_EQ(IMG_PageReplaceColor(page, 0xFFFFFF, 0x000000, &half, 0), IMG_OK);
  std::vector<uint8_t> row = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint8_t> expected = row;
  expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(ReadPixels(page), expected);
}

TEST(Replace, CapabilityAnswersAndRefusedPages) {
  auto replace = [](IMG_PAGE p) { return IMG_PageReplaceColor(p, 0, 1, nullptr, 0); };
  // A small number in place of the page is a format code; one the call can handle comes back
  // unchanged with IMG_OK.
  for (uint32_t code = 1; code <= 6; ++code) {
    Answer a = Ask(code, replace);
    EXPECT_EQ(a.status, IMG_OK);
    EXPECT_EQ(a.code, code);
  }
  // Codes that name none of the six formats get 6 as the suggested one. 0x8000 is still read as a
  // code, while 65536 is refused as a bad page.
  for (uint32_t code : {0u, 7u, 0x8000u}) {
    Answer a = Ask(code, replace);
    EXPECT_EQ(a.status, IMG_W_CONVERSION_NEEDED);
    EXPECT_EQ(a.code, 6u);
  }
  EXPECT_EQ(Ask(65536, replace).status, IMG_E_INVALIDARG);

  Page page(NewNoisePage(5, 5, IMG_PF_BGR24, 3));
  const Snapshot before = Take(page);
  NotAPage other;
  EXPECT_EQ(IMG_PageReplaceColor(nullptr, 0, 1, nullptr, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageReplaceColor(AsPage(&other), 0, 1, nullptr, 0), IMG_E_INVALIDARG);
  {
    NotDecoded state(page);
    EXPECT_EQ(IMG_PageReplaceColor(page, 0, 1, nullptr, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse state(page);
    EXPECT_EQ(IMG_PageReplaceColor(page, 0, 1, nullptr, 0), IMG_E_DCINUSE);
  }
  EXPECT_TRUE(Take(page) == before);
}

}  // namespace

// IMG_PageFill and the fill used by page creation, over all six formats, in
// memory and in swap files.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "color/fill.h"
#include "color/span_ops.h"
#include "common/page_fixture.h"

using namespace fixture;

namespace {

// One fill of a format: the colour and flags, what the page stores for it
// (bytes of one pixel; 1-bit: the bit in px[0]) and whether alpha is
// written.  A failing case changes nothing.
struct FillCase {
  // The colour is a COLORREF with blue above green above red, and alpha in the top byte. In the
  // palette and gray tables flags 0 asks for an exact match, 1 takes the low part as an index, 2
  // takes the nearest entry and 3 appends a missing one. Adding 4 also writes alpha, so 6 is
  // nearest plus alpha.
  uint32_t color, flags;
  uint32_t status;
  // Failing rows leave this zeroed; it is not read for them, because the loop moves on before the
  // expected pixels are built.
  uint8_t px[4];
  bool alpha;
  const char* what;
};

// Palettes of the noise pages: 1-bit black, white; 8-bit 16 entries with
// entry i = (B 4i, G 8i, R 16i), so entry 5 is the COLORREF 0x142850.
const FillCase kMono[] = {
    {0xFFFFFF, 0, IMG_OK, {1}, false, "white exact -> bit 1"},
    {0x000000, 0, IMG_OK, {0}, false, "black exact -> bit 0"},
    {0x000001, 1, IMG_OK, {1}, false, "index 1"},
    {0x000002, 1, IMG_E_INVALIDCOLOR, {}, false, "index 2 beyond the two entries"},
    {0x0000FF, 0, IMG_E_INVALIDCOLOR, {}, false, "red not in the palette"},
    {0x0000FF, 3, IMG_E_INVALIDCOLOR, {}, false, "red, palette full"},
    {0x202020, 2, IMG_OK, {0}, false, "dark gray nearest black"},
    {0xC0C0C0, 2, IMG_OK, {1}, false, "light gray nearest white"},
};
// With 16 entries in use, index 16 is the first one refused, and it is also the slot an appended
// colour receives. The nearest case is off by one in blue and green: 0x15, 0x29, 0x50 against
// entry 5 with 0x14, 0x28, 0x50.
const FillCase kIndex8[] = {
    {0x142850, 0, IMG_OK, {5}, false, "entry 5 exact"},
    {0x000007, 1, IMG_OK, {7}, false, "index 7"},
    {0x000010, 1, IMG_E_INVALIDCOLOR, {}, false, "index 16 = used count"},
    {0x152950, 2, IMG_OK, {5}, false, "nearest entry 5"},
    {0x0000FF, 0, IMG_E_INVALIDCOLOR, {}, false, "red not in the palette"},
    {0x0000FF, 3, IMG_OK, {16}, false, "red appended as entry 16"},
};
// Nearest works by weighted brightness. For red, 306 * 255 = 78030, and shifting right by 10 gives
// 76. The index case takes its value from the low byte 0x7B; the 0xAB on top has no effect on the
// result.
const FillCase kGray8[] = {
    {0x808080, 0, IMG_OK, {0x80}, false, "gray exact"},
    {0x0000FF, 0, IMG_E_INVALIDCOLOR, {}, false, "red is no gray"},
    {0x0000FF, 3, IMG_E_INVALIDCOLOR, {}, false, "red is no gray under rule 3"},
    {0x0000FF, 2, IMG_OK, {76}, false, "red nearest: (306 * 255) >> 10"},
    {0x00FF00, 2, IMG_OK, {149}, false, "green nearest"},
    {0xFF0000, 2, IMG_OK, {29}, false, "blue nearest"},
    {0xAB00007B, 1, IMG_OK, {0x7B}, false, "gray value by index"},
};
// Rows without flag 4 list one byte; the second stays zero here and is skipped when the expected
// picture is built, so the noise alpha of the page has to survive.
const FillCase kGrayA16[] = {
    {0x40606060, 4, IMG_OK, {0x60, 0x40}, true, "gray with alpha"},
    {0x40606060, 0, IMG_OK, {0x60}, false, "gray, alpha kept"},
    {0x400000FF, 6, IMG_OK, {76, 0x40}, true, "nearest gray with alpha"},
    {0x40FF0000, 4, IMG_E_INVALIDCOLOR, {}, false, "blue is no gray"},
};
const FillCase kBgr24[] = {
    {0xAA112233, 0, IMG_OK, {0x11, 0x22, 0x33}, false, "blue, green, red"},
    {0x00FFFFFF, 5, IMG_OK, {0xFF, 0xFF, 0xFF}, false, "flags play no part"},
};
const FillCase kBgra32[] = {
    {0x80FF0000, 4, IMG_OK, {0xFF, 0, 0, 0x80}, true, "pure blue with alpha 0x80"},
    {0x80FF0000, 0, IMG_OK, {0xFF, 0, 0}, false, "pure blue, alpha kept"},
    {0x00123456, 4, IMG_OK, {0x12, 0x34, 0x56, 0}, true, "alpha 0 written"},
};

// The tables differ in length, so each travels as a pointer with its count. The pointer refers to
// the static arrays above and owns nothing.
struct FormatCases {
  const FillCase* cases;
  size_t count;
};
template <size_t N>
FormatCases Of(const FillCase (&c)[N]) {
  return {c, N};
}
// The default branch serves format 6, but any other value would land there too, so a new format
// needs its own case.
FormatCases CasesOf(uint32_t format) {
  switch (format) {
    case 1: return Of(kMono);
    case 2: return Of(kIndex8);
    case 3: return Of(kGray8);
    case 4: return Of(kGrayA16);
    case 5: return Of(kBgr24);
    default: return Of(kBgra32);
  }
}

// The page after a successful fill of r (clipped) with c.
std::vector<uint8_t> Filled(IMG_PAGE p, std::vector<uint8_t> bytes, const VKR_RECT& r, const FillCase& c) {
  // The bytes arrive by value, so the caller's snapshot stays usable for further comparisons. The
  // rectangle must already be clipped: the loops below have no bounds check of their own.
  const uint32_t format = Rec(p)->d.pixelFormat;
  Packed px{bytes, RowBytes(p), Bpp(format)};
  const uint32_t n = BytesPerPixel(format);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      // 1-bit pages are handled apart because their pixels have no whole byte to address;
      // BytesPerPixel gives 0 for them and the byte loop would write nothing.
      if (format == IMG_PF_MONO) {
        px.setBit(x, y, c.px[0] != 0);
        continue;
      }
      uint8_t* q = px.at(x, y);
      const bool hasAlpha = format == IMG_PF_GRAYA16 || format == IMG_PF_BGRA32;
      // Alpha is the last byte, so for format 6 the bytes 0 to 2 are stored and byte 3 only when
      // the case writes alpha. Format 5 has no alpha and takes its three bytes unconditionally.
      for (uint32_t k = 0; k < n; ++k)
        if (!(hasAlpha && k == n - 1) || c.alpha) q[k] = c.px[k];
    }
  return bytes;
}

std::vector<VKR_RECT> RectsFor(IMG_PAGE p) {
  // The sizes are made signed because the rectangles mix them with negative coordinates and
  // subtract from them; w - 9 must not wrap around on unsigned arithmetic.
  const int32_t w = static_cast<int32_t>(PageWidth(&Rec(p)->d)), h = static_cast<int32_t>(PageHeight(&Rec(p)->d));
  return {
      {0, 0, w, h},           // the whole page, given
      {3, 1, 10, 4},          // 1-bit: bits 3..9, across a byte boundary
      {-5, -5, 4, 2},         // clipped at the top left
      {w - 2, h - 1, w + 10, h + 10},  // clipped at the bottom right
      {8, 2, 16, 5},          // 1-bit: whole bytes only
      {7, 3, w - 9, h - 2},   // most of the page
      {5, 5, 5, 9},           // empty
      {9, 2, 1, 4},           // inverted: empty
      {w, 0, w + 4, h},       // outside: empty
  };
}

class FillByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

// Each case meets each rectangle on a new page, so an entry appended by one fill can't turn a
// later exact match from a failure into a success.
TEST_P(FillByFormat, EveryCaseOverEveryRectangle) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const FormatCases table = CasesOf(format);
  for (size_t i = 0; i < table.count; ++i) {
    const FillCase& c = table.cases[i];
    // This page is not filled; it supplies the dimensions from which the rectangles are derived.
    Page probe(NewTestPage(format, swapped));
    ASSERT_NE(probe.get(), nullptr);
    std::vector<VKR_RECT> rects = RectsFor(probe);
    // The marker is recognised by left and right both being -1, so a real rectangle with those two
    // values must not be added to the list: it would be passed as null.
    rects.insert(rects.begin(), VKR_RECT{-1, -1, -1, -1});  // stands for a null rectangle
    for (const VKR_RECT& given : rects) {
      const bool null = given.left == -1 && given.right == -1;
      SCOPED_TRACE(::testing::Message() << c.what << " rect " << given.left << "," << given.top << ","
                                        << given.right << "," << given.bottom);
      Page page(NewTestPage(format, swapped));
      const Snapshot before = Take(page);
      const uint32_t st = IMG_PageFill(page, null ? nullptr : &given, c.color, c.flags);
      VKR_RECT r;
      const bool work = Clip(page, null ? nullptr : &given, &r);
      // The empty case is decided before the expected status is looked at. A colour that would be
      // refused, such as red without a palette entry, still gives IMG_OK when the clipped
      // rectangle holds no pixel.
      if (!work) {
        EXPECT_EQ(st, IMG_OK);
        EXPECT_TRUE(Take(page) == before);
        continue;
      }
      ASSERT_EQ(st, c.status);
      Snapshot after = Take(page);
      if (IMG_FAILED(c.status)) {
        EXPECT_TRUE(after == before);
        continue;
      }
      // Whole pixel buffers are compared, so a write outside the rectangle shows up as well,
      // including stray bits beside a 1-bit span.
      EXPECT_EQ(after.pixels, Filled(page, before.pixels, r, c));
      EXPECT_EQ(after.changeFlags & 1u, 1u);
      // Among the palette rows with flags 3 that succeed, this is the one reached here: the 1-bit
      // row has failed already. The count goes from 16 to 17, and the new entry sits at 16 with
      // its reserved byte zero.
      if (format == IMG_PF_INDEX8 && c.flags == 3) {  // the appended entry
        ASSERT_EQ(after.used, 17u);
        const VKR_RGBQUAD& e = page.d()->palette[16];
        EXPECT_EQ(e.rgbBlue, 0);
        EXPECT_EQ(e.rgbGreen, 0);
        EXPECT_EQ(e.rgbRed, 0xFF);
        EXPECT_EQ(e.rgbReserved, 0);
      } else {
        EXPECT_EQ(after.used, before.used);
        EXPECT_EQ(after.palette, before.palette);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FillByFormat,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u, 5u, 6u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           // The names must be unique and made of letters, digits and underscores,
                           // for example format2_swapped.
                           return "format" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

TEST(Fill, RuleThreeAddsAnEntryOnceAndRuleTwoTakesTheNearestOfAFullPalette) {
  Page page(NewNoisePage(9, 3, IMG_PF_INDEX8, 1, 16));
  // The first call appends red as entry 16. The second finds it there as an exact match, so the
  // count stays 17 instead of growing to 18.
  ASSERT_EQ(IMG_PageFill(page, nullptr, 0x0000FF, 3), IMG_OK);
  ASSERT_EQ(IMG_PageFill(page, nullptr, 0x0000FF, 3), IMG_OK);
  EXPECT_EQ(page.d()->bitmapInfo.biClrUsed, 17u);
  EXPECT_EQ(ReadPixels(page), std::vector<uint8_t>(9 * 3, 16));

  // A full palette without red: rule 3 fails, rule 2 takes the nearest.
  Page full(NewNoisePage(9, 3, IMG_PF_INDEX8, 1, 256));
  // This gives entry i blue and green of i and red of 0, so each one is at least 255 away from
  // pure red and cannot compete with the two entries set next.
  for (uint32_t i = 0; i < 256; ++i) full.d()->palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, 0};
  full.d()->palette[200] = {0, 10, 250, 0};  // nearest to red: 10^2 + 5^2
  // Both distances are 100 + 25 = 125, so the expected index 200 pins down that the lower index
  // wins a tie.
  full.d()->palette[201] = {10, 0, 250, 0};  // as near, later
  const Snapshot before = Take(full);
  EXPECT_EQ(IMG_PageFill(full, nullptr, 0x0000FF, 3), IMG_E_INVALIDCOLOR);
  EXPECT_TRUE(Take(full) == before);
  ASSERT_EQ(IMG_PageFill(full, nullptr, 0x0000FF, 2), IMG_OK);
  EXPECT_EQ(ReadPixels(full), std::vector<uint8_t>(9 * 3, 200));
}

TEST(Fill, MonoRuleThreeAddsTheSecondEntry) {
  Page page(NewNoisePage(11, 2, IMG_PF_MONO, 3));
  // The noise page has black and white in its palette. Lowering the count makes entry 1 free, so
  // green can be appended there, replacing white.
  page.d()->bitmapInfo.biClrUsed = 1;  // only black in use
  ASSERT_EQ(IMG_PageFill(page, nullptr, 0x00FF00, 3), IMG_OK);
  EXPECT_EQ(page.d()->bitmapInfo.biClrUsed, 2u);
  EXPECT_EQ(page.d()->palette[1].rgbGreen, 0xFF);
  EXPECT_EQ(page.d()->palette[1].rgbRed, 0);
  const std::vector<uint8_t> px = ReadPixels(page);  // 11 bits set, the 5 after them untouched
  // Two rows of 11 bits take 2 bytes each, hence 4 bytes. The seed is the one the page was made
  // with, so this reproduces its original pixels.
  const std::vector<uint8_t> noise = Noise(4, 3);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(px[y * 2], 0xFF);
    // The first byte holds 8 of the 11 pixels; the other three are the top bits, 0xE0. The
    // remaining 0x1F is row padding and must still hold the noise.
    EXPECT_EQ(px[y * 2 + 1] & 0xE0, 0xE0);
    EXPECT_EQ(px[y * 2 + 1] & 0x1F, noise[y * 2 + 1] & 0x1F);
  }
}

// A new palette page starts without used entries, so the fill colour becomes entry 0 and the
// pixels are index 0, even for white on a 1-bit page. Gray formats report 256 entries and refuse a
// colour that is no gray; the true colour formats report 0.
TEST(Fill, CreationFillsThroughTheColorRule) {
  struct Case {
    uint32_t format, color, status, used;
    uint8_t first[4];
  } cases[] = {
      {IMG_PF_INDEX8, 0x0000FF, IMG_OK, 1, {0}},
      {IMG_PF_MONO, 0xFFFFFF, IMG_OK, 1, {0}},
      {IMG_PF_GRAY8, 0x808080, IMG_OK, 256, {0x80}},
      {IMG_PF_GRAY8, 0x0000FF, IMG_E_INVALIDCOLOR, 0, {}},
      {IMG_PF_GRAYA16, 0x7F303030, IMG_OK, 256, {0x30, 0x7F}},
      {IMG_PF_BGRA32, 0x7F0000FF, IMG_OK, 0, {0, 0, 0xFF, 0x7F}},
      {IMG_PF_BGR24, 0x7F0000FF, IMG_OK, 0, {0, 0, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    IMG_PAGE raw = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(10, 10, c.format, c.color, &raw), c.status);
    Page page(raw);
    if (IMG_FAILED(c.status)) {
      EXPECT_EQ(raw, nullptr);
      continue;
    }
    EXPECT_EQ(page.d()->bitmapInfo.biClrUsed, c.used);
    std::vector<uint8_t> px = ReadPixels(page);
    const uint32_t n = BytesPerPixel(c.format);
    if (n == 0) {  // 10 bits of index 0 in each 2-byte row
      for (size_t i = 0; i < px.size(); i += 2) {
        EXPECT_EQ(px[i], 0);
        // The row's pixels 8 and 9 are the two top bits of its second byte; the six padding bits
        // are not checked.
        EXPECT_EQ(px[i + 1] & 0xC0, 0);
      }
      continue;
    }
    for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], c.first[i % n]) << i;
  }
}

TEST(Fill, FillPageRectWritesAlphaOnlyWithMaskBitTwo) {
  Page page(NewNoisePage(5, 2, IMG_PF_BGRA32, 9));
  const std::vector<uint8_t> before = ReadPixels(page);
  // The mask 3 leaves alpha out, while 7 adds the bit of value 4. The colour is laid out as above,
  // so 0x11223344 is stored as 0x22, 0x33, 0x44 and alpha 0x11.
  ASSERT_EQ(FillPageRect(page.rec(), nullptr, 0x11223344, 3), IMG_OK);
  std::vector<uint8_t> px = ReadPixels(page);
  for (size_t i = 0; i < px.size(); i += 4) {
    EXPECT_EQ(px[i], 0x22);
    EXPECT_EQ(px[i + 1], 0x33);
    EXPECT_EQ(px[i + 2], 0x44);
    EXPECT_EQ(px[i + 3], before[i + 3]);
  }
  ASSERT_EQ(FillPageRect(page.rec(), nullptr, 0x11223344, 7), IMG_OK);
  px = ReadPixels(page);
  for (size_t i = 0; i < px.size(); i += 4) EXPECT_EQ(px[i + 3], 0x11);
}

// Codes 1 to 6 are accepted and come back unchanged. Other codes up to 65535 ask for a conversion
// and name format 6 as the target, while 65536 is an invalid argument and is handed back as it
// came.
TEST(Fill, CapabilityAnswers) {
  auto fill = [](IMG_PAGE p) { return IMG_PageFill(p, nullptr, 0, 0); };
  struct Case {
    uint32_t code, status, out;
  } cases[] = {{1, IMG_OK, 1},  {2, IMG_OK, 2},  {3, IMG_OK, 3},  {4, IMG_OK, 4},
               {5, IMG_OK, 5},  {6, IMG_OK, 6},  {0, IMG_W_CONVERSION_NEEDED, 6},
               {7, IMG_W_CONVERSION_NEEDED, 6}, {0x8000, IMG_W_CONVERSION_NEEDED, 6},
               {65535, IMG_W_CONVERSION_NEEDED, 6}, {65536, IMG_E_INVALIDARG, 65536}};
  for (const Case& c : cases) {
    Answer a = Ask(c.code, fill);
    EXPECT_EQ(a.status, c.status) << c.code;
    EXPECT_EQ(a.code, c.out) << c.code;
  }
}

TEST(Fill, RefusedPagesStayAsTheyWere) {
  Page page(NewNoisePage(7, 3, IMG_PF_BGR24, 2));
  const Snapshot before = Take(page);
  NotAPage other;
  EXPECT_EQ(IMG_PageFill(nullptr, nullptr, 0, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageFill(AsPage(&other), nullptr, 0, 0), IMG_E_INVALIDARG);
  {
    // The braces matter: the state must end with its block, or the next check and the final
    // comparison would see a page that is still marked.
    NotDecoded state(page);
    EXPECT_EQ(IMG_PageFill(page, nullptr, 0, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse state(page);
    EXPECT_EQ(IMG_PageFill(page, nullptr, 0, 0), IMG_E_DCINUSE);
  }
  EXPECT_TRUE(Take(page) == before);
  EXPECT_EQ(other.tag, 0x4D494D47u);
}

TEST(Fill, CancelledAfterTheFirstRow) {
  for (bool swapped : {false, true}) {
    Page page(NewTestPage(IMG_PF_BGR24, swapped));
    const Snapshot before = Take(page);
    // The callback stops the fill at its first call, by which time row 0 is written. Cancelling
    // does not roll back, so that row keeps the new colour and the rest stays as before.
    ASSERT_EQ(IMG_PageSetCallback(page, StopAtOnce, 0), IMG_OK);
    EXPECT_EQ(IMG_PageFill(page, nullptr, 0x00FFFFFF, 0), IMG_E_CANCELLED);
    const std::vector<uint8_t> px = ReadPixels(page);
    const uint32_t rb = RowBytes(page);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + rb), std::vector<uint8_t>(rb, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + rb, px.end()),
              std::vector<uint8_t>(before.pixels.begin() + rb, before.pixels.end()));
  }
}

TEST(Fill, RowWiderThanOneView) {
  // 20000 pixels of 4 bytes: every row spans more than one 0x10000 view.
  Page page(NewNoisePage(20000, 3, IMG_PF_BGRA32, 4));
  MoveToSwapFile(page);
  const Snapshot before = Take(page);
  // The filled part alone is 19994 * 4 = 79976 bytes, more than the 65536 of one view, so each row
  // has to be written in pieces. Row 0 lies outside and must not change.
  const VKR_RECT r = {5, 1, 19999, 3};
  ASSERT_EQ(IMG_PageFill(page, &r, 0x01020304, 0), IMG_OK);
  FillCase c = {0x01020304, 0, IMG_OK, {0x02, 0x03, 0x04}, false, ""};
  EXPECT_EQ(ReadPixels(page), Filled(page, before.pixels, r, c));
}


// A frame buffer that hands out at most 13 columns per lock (and refuses
// more), over a real one.
class NarrowLocks : public DFrameBuffer {
 public:
  static constexpr uint32_t kColumns = 13;
  explicit NarrowLocks(DFrameBuffer* inner) : in_(inner) {}
  // Nothing is freed here, since the object lives on the stack and the wrapped buffer still
  // belongs to the page.
  void VKR_CALL Release() override {}
  uint32_t VKR_CALL InitStore(uint32_t w, uint32_t h, uint32_t b, uint32_t a) override { return in_->InitStore(w, h, b, a); }
  void VKR_CALL FreeStore() override { in_->FreeStore(); }
  uint32_t VKR_CALL LockRect(const VKR_RECT* r, uint32_t access, DBitsData* bits) override {
    if (static_cast<uint32_t>(r->right - r->left) > kColumns) return IMG_E_INVALIDARG;
    return in_->LockRect(r, access, bits);
  }
  uint32_t VKR_CALL UnlockRect(DBitsData* bits) override { return in_->UnlockRect(bits); }
  // Whole-row locks are refused outright, so a fill can succeed only through LockRect with pieces
  // of at most kColumns.
  uint8_t* VKR_CALL LockRow(uint32_t, uint32_t, DBitsData*, uint32_t* status) override {
    *status = IMG_E_INVALIDARG;
    return nullptr;
  }
  uint32_t VKR_CALL UnlockRow(DBitsData* bits) override { return in_->UnlockRow(bits); }
  uint32_t VKR_CALL AllocTempBuf(uint32_t w, uint32_t h) override { return in_->AllocTempBuf(w, h); }
  void VKR_CALL FreeTempBuf() override { in_->FreeTempBuf(); }
  uint32_t VKR_CALL Copy(DFrameBuffer* s, DCallback* p, uint32_t f) override { return in_->Copy(s, p, f); }
  uint32_t VKR_CALL GetType() override { return in_->GetType(); }
  uint32_t VKR_CALL GetMaxRows(uint32_t c) override { return in_->GetMaxRows(c); }
  uint32_t VKR_CALL GetMaxColumns(uint32_t) override { return kColumns; }
  uint32_t VKR_CALL GetMaxSquare() override { return kColumns; }
  uint32_t VKR_CALL GetWidth() override { return in_->GetWidth(); }
  uint32_t VKR_CALL GetHeight() override { return in_->GetHeight(); }
  uint32_t VKR_CALL GetBPP() override { return in_->GetBPP(); }
  uint32_t VKR_CALL GetLineByteWidth() override { return in_->GetLineByteWidth(); }
  uint32_t VKR_CALL GetAlign() override { return in_->GetAlign(); }
  uint32_t VKR_CALL GetLockedBlocksCount() override { return in_->GetLockedBlocksCount(); }
  const VKR_WCHAR* VKR_CALL GetFilePath() override { return in_->GetFilePath(); }

 private:
  DFrameBuffer* in_;
};

TEST(Fill, RowsInPiecesWhenLocksAreNarrow) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_BGR24}) {
    SCOPED_TRACE(format);
    Page page(NewNoisePage(61, 3, format, 8));
    const Snapshot before = Take(page);
    DFrameBuffer* real = page.d()->frameBuffer;
    NarrowLocks narrow(real);
    page.d()->frameBuffer = &narrow;
    const VKR_RECT r = {3, 0, 58, 3};
    const uint32_t st = IMG_PageFill(page, &r, 0xFFFFFF, 0);
    // The real buffer goes back before any assertion can leave the loop body; otherwise the page
    // would keep a pointer to the dead wrapper. Reading the pixels then isn't bound by the narrow
    // locks either.
    page.d()->frameBuffer = real;
    ASSERT_EQ(st, IMG_OK);
    // The rectangle is 55 columns wide, so at 13 per lock a row needs at least five pieces. The
    // first byte is 1 for the set bit of the 1-bit page and becomes 0xFF for format 5.
    FillCase c = {0xFFFFFF, 0, IMG_OK, {1, 0xFF, 0xFF, 0xFF}, false, ""};
    if (format == IMG_PF_BGR24) c.px[0] = 0xFF;
    EXPECT_EQ(ReadPixels(page), Filled(page, before.pixels, r, c));
  }
}

// Streaming and plain pattern stores give the same bytes at every
// alignment and length, and touch nothing around the span.
template <uint32_t N>
void CompareStreamAndStore() {
  const uint8_t px[4] = {0x11, 0x22, 0x33, 0x44};
  const PixelPattern<N> pattern(px);
  // The longest span ends at 15 + 1000 * 4 = 4015, which leaves guard bytes behind it in the 4160
  // byte buffers.
  std::vector<uint8_t> a(4096 + 64), b(4096 + 64);
  for (uint32_t offset = 0; offset < 16; ++offset)
    for (uint32_t count : {0u, 1u, 5u, 42u, 43u, 44u, 100u, 333u, 1000u}) {
      std::fill(a.begin(), a.end(), 0xEE);
      std::fill(b.begin(), b.end(), 0xEE);
      pattern.Store(a.data() + offset, count);
      pattern.Stream(b.data() + offset, count);
      ASSERT_EQ(a, b) << N << " " << offset << " " << count;
      for (size_t i = 0; i < a.size(); ++i) {
        // With N = 3, offset 2 and count 5 the span covers bytes 2 to 16. The pattern's phase
        // counts from the offset, not from the buffer start, so byte 2 holds 0x11.
        const bool inside = i >= offset && i < offset + size_t{count} * N;
        ASSERT_EQ(a[i], inside ? px[(i - offset) % N] : 0xEE) << i;
      }
    }
}

TEST(Fill, StreamingStoresMatchPlainOnes) {
  CompareStreamAndStore<1>();
  CompareStreamAndStore<2>();
  CompareStreamAndStore<3>();
  CompareStreamAndStore<4>();
}

TEST(Fill, LargeFillsStreamAndMatchTheReference) {
  // 2048 x 1400 x 3 bytes = 8.2 MiB: above the streaming threshold.
  Page page(NewNoisePage(2048, 1400, IMG_PF_BGR24, 6));
  const Snapshot before = Take(page);
  const VKR_RECT r = {1, 0, 2047, 1400};
  // The filled area is 2046 * 1400 * 3 = 8593200 bytes. Should the threshold ever rise above that,
  // this stops the test instead of letting it pass without streaming.
  ASSERT_GE(3ull * 2046 * 1400, kStreamFillBytes);
  ASSERT_EQ(IMG_PageFill(page, &r, 0x00C0FFEE, 0), IMG_OK);
  FillCase c = {0x00C0FFEE, 0, IMG_OK, {0xC0, 0xFF, 0xEE}, false, ""};
  EXPECT_EQ(ReadPixels(page), Filled(page, before.pixels, r, c));
}

}  // namespace

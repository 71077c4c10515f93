// Palettes, palette items, the transparent colour and locked blocks.
#include <gtest/gtest.h>

#include "common/page_fixture.h"

using namespace fixture;

namespace {

// Makes test entries that differ by index: blue counts up from the seed, green is three times the
// index, red counts down from 255, and the reserved byte holds the seed. With seed 9, entry 5 is
// (14, 15, 250, 9). The casts wrap modulo 256, so counts above 256, such as the 300 used below,
// are fine.
std::vector<VKR_RGBQUAD> Entries(uint32_t n, uint8_t seed) {
  std::vector<VKR_RGBQUAD> v(n);
  for (uint32_t i = 0; i < n; ++i)
    v[i] = {static_cast<uint8_t>(i + seed), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
            static_cast<uint8_t>(seed)};
  return v;
}

// Compares the raw bytes, so the reserved byte counts as well as the three colours.
bool Same(const VKR_RGBQUAD& a, const VKR_RGBQUAD& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The count is an in/out argument: going in it is the room in the caller's buffer, coming back it
// is the number of entries the format holds, even when fewer were copied. INDEX8 with room for 4
// copies 4 entries and reports 256. Formats without a palette succeed and report 0.
TEST(Palette, GetReportsTheRoomOfTheFormat) {
  struct Case {
    uint32_t format, room, expectedCount, copied;
  } cases[] = {
      {IMG_PF_INDEX8, 300, 256, 256}, {IMG_PF_INDEX8, 4, 256, 4}, {IMG_PF_GRAY8, 10, 256, 10},
      {IMG_PF_GRAYA16, 256, 256, 256}, {IMG_PF_MONO, 5, 2, 2},   {IMG_PF_MONO, 1, 2, 1},
      {IMG_PF_BGR24, 5, 0, 0},        {IMG_PF_BGRA32, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " room " << c.room);
    Page page(NewNoisePage(3, 2, c.format, 1, 16));
    // One entry more than the room is allocated and everything is prefilled with a marker, so a
    // write past the room, or past the copied part, shows up in the loop below.
    std::vector<VKR_RGBQUAD> out(c.room + 1, VKR_RGBQUAD{1, 2, 3, 4});
    uint32_t count = c.room;
    ASSERT_EQ(IMG_PageGetPalette(page, out.data(), &count), IMG_OK);
    EXPECT_EQ(count, c.expectedCount);
    for (uint32_t i = 0; i < c.room + 1; ++i)
      EXPECT_TRUE(Same(out[i], i < c.copied ? page.d()->palette[i] : VKR_RGBQUAD{1, 2, 3, 4})) << i;
    // Without a buffer the call is a pure size query: the incoming 7 is not taken as a limit and
    // is replaced by the format's count.
    count = 7;
    ASSERT_EQ(IMG_PageGetPalette(page, nullptr, &count), IMG_OK);
    EXPECT_EQ(count, c.expectedCount);
  }
}

// The copy stops at what the format holds, and the used count is raised to the number copied but
// not lowered. For INDEX8 with 16 entries in use, setting 4 leaves 16, setting 20 gives 20, and
// setting 300 copies 256 and gives 256. Formats without a palette accept the call and ignore the
// entries.
TEST(Palette, SetCopiesWhatTheFormatHolds) {
  struct Case {
    uint32_t format, count, usedBefore, copied, usedAfter;
  } cases[] = {
      {IMG_PF_INDEX8, 300, 16, 256, 256}, {IMG_PF_INDEX8, 4, 16, 4, 16}, {IMG_PF_INDEX8, 20, 16, 20, 20},
      {IMG_PF_MONO, 300, 1, 2, 2},        {IMG_PF_MONO, 1, 0, 1, 1},     {IMG_PF_GRAY8, 3, 256, 3, 256},
      {IMG_PF_GRAYA16, 256, 256, 256, 256}, {IMG_PF_BGR24, 4, 0, 0, 0},  {IMG_PF_BGRA32, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " count " << c.count);
    Page page(NewNoisePage(3, 2, c.format, 1, 16));
    // The used count is forced to the case's start value, so that both outcomes, raised and kept,
    // can be provoked.
    page.d()->bitmapInfo.biClrUsed = c.usedBefore;
    const Snapshot before = Take(page);
    const std::vector<VKR_RGBQUAD> in = Entries(c.count, 9);
    ASSERT_EQ(IMG_PageSetPalette(page, in.data(), c.count), IMG_OK);
    EXPECT_EQ(page.d()->bitmapInfo.biClrUsed, c.usedAfter);
    EXPECT_EQ(page.d()->pixelFormat, c.format);
    // All 256 slots are checked whatever the format, so slots after the copied ones must still
    // hold their old bytes. The input is indexed only below the copied number, which does not
    // exceed its size.
    for (uint32_t i = 0; i < 256; ++i) {
      VKR_RGBQUAD old;
      memcpy(&old, &before.palette[i * 4], 4);
      EXPECT_TRUE(Same(page.d()->palette[i], i < c.copied ? in[i] : old)) << i;
    }
    EXPECT_EQ(ReadPixels(page), before.pixels);
  }
}

// Single items reach any slot, even on a BGR24 page, for which the whole-palette calls report and
// copy nothing. Setting an item does not raise the used count.
TEST(Palette, ItemsAreU32sOfAnyIndex) {
  Page page(NewNoisePage(3, 2, IMG_PF_BGR24, 1));
  const uint32_t in = 0x04030201;  // blue 1, green 2, red 3, reserved 4
  ASSERT_EQ(IMG_PageSetPaletteItem(page, &in, 255), IMG_OK);
  const VKR_RGBQUAD& e = page.d()->palette[255];
  EXPECT_EQ(e.rgbBlue, 1);
  EXPECT_EQ(e.rgbGreen, 2);
  EXPECT_EQ(e.rgbRed, 3);
  EXPECT_EQ(e.rgbReserved, 4);
  EXPECT_EQ(page.d()->bitmapInfo.biClrUsed, 0u);
  uint32_t out = 0;
  ASSERT_EQ(IMG_PageGetPaletteItem(page, &out, 255), IMG_OK);
  EXPECT_EQ(out, in);
  Page idx(NewNoisePage(3, 2, IMG_PF_INDEX8, 1, 16));  // entry 5 = (B 20, G 40, R 80), reserved 5
  ASSERT_EQ(IMG_PageGetPaletteItem(idx, &out, 5), IMG_OK);
  // Blue is the lowest byte: 20 is 0x14, 40 is 0x28, 80 is 0x50, and the reserved 5 comes on top.
  EXPECT_EQ(out, 0x05502814u);
}

TEST(Palette, RefusedCallsChangeNothing) {
  Page page(NewNoisePage(3, 2, IMG_PF_INDEX8, 1, 16));
  const Snapshot before = Take(page);
  NotAPage other;
  VKR_RGBQUAD buf[4] = {};
  uint32_t count = 4, item = 0x11111111;
  const uint32_t in = 0;
  // Both a null handle and a pointer to some other record must be turned down by the tag test,
  // before anything is read or written.
  for (IMG_PAGE bad : {static_cast<IMG_PAGE>(nullptr), AsPage(&other)}) {
    EXPECT_EQ(IMG_PageGetPalette(bad, buf, &count), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageSetPalette(bad, buf, 4), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageGetPaletteItem(bad, &item, 0), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageSetPaletteItem(bad, &in, 0), IMG_E_INVALIDARG);
  }
  // The block and pixel calls answer a format code passed in place of a page; the palette calls do
  // not, so the code is refused and left as it was.
  uint32_t code = 2;  // no capability query
  EXPECT_EQ(IMG_PageGetPalette(AsPage(&code), buf, &count), IMG_E_INVALIDARG);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(IMG_PageGetPalette(page, buf, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageSetPalette(page, nullptr, 4), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageSetPalette(page, buf, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageGetPaletteItem(page, nullptr, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageSetPaletteItem(page, nullptr, 0), IMG_E_INVALIDARG);
  {
    // The braces limit how long the state lasts, so each refusal is seen with one cause at a time.
    NotDecoded state(page);
    EXPECT_EQ(IMG_PageGetPalette(page, buf, &count), IMG_E_NOTDECODED);
    EXPECT_EQ(IMG_PageSetPalette(page, buf, 4), IMG_E_NOTDECODED);
    EXPECT_EQ(IMG_PageGetPaletteItem(page, &item, 0), IMG_E_NOTDECODED);
    EXPECT_EQ(IMG_PageSetPaletteItem(page, &in, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse state(page);
    EXPECT_EQ(IMG_PageGetPalette(page, buf, &count), IMG_E_DCINUSE);
    EXPECT_EQ(IMG_PageSetPalette(page, buf, 4), IMG_E_DCINUSE);
    EXPECT_EQ(IMG_PageGetPaletteItem(page, &item, 0), IMG_E_DCINUSE);
    EXPECT_EQ(IMG_PageSetPaletteItem(page, &in, 0), IMG_E_DCINUSE);
  }
  // The format is changed by hand and put back before the final comparison, which should see
  // nothing but what the calls did.
  page.d()->pixelFormat = IMG_PF_VECTOR;
  EXPECT_EQ(IMG_PageGetPalette(page, buf, &count), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(IMG_PageSetPalette(page, buf, 4), IMG_E_INVALIDFORMAT);
  page.d()->pixelFormat = IMG_PF_INDEX8;
  // Output arguments keep their earlier values when a call fails.
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(item, 0x11111111u);
  EXPECT_TRUE(Take(page) == before);
}

TEST(TransparentColor, KeptForTheCallerWithOnlyTheTagTested) {
  Page page(NewNoisePage(3, 2, IMG_PF_BGR24, 1));
  uint32_t c = 0;
  ASSERT_EQ(IMG_PageGetTransparentColor(page, &c), IMG_OK);
  // A value above 0xFFFFFF cannot be a 24-bit colour, so it can stand for "no transparent colour".
  EXPECT_GT(c, 0xFFFFFFu);  // none at creation
  // Both states stay in force for the calls below, which still succeed, unlike the palette calls.
  NotDecoded notDecoded(page);
  DcInUse dc(page);
  ASSERT_EQ(IMG_PageSetTransparentColor(page, 0x00123456), IMG_OK);
  ASSERT_EQ(IMG_PageGetTransparentColor(page, &c), IMG_OK);
  EXPECT_EQ(c, 0x00123456u);
  EXPECT_EQ(IMG_PageGetTransparentColor(page, nullptr), IMG_OK);
  NotAPage other;
  EXPECT_EQ(IMG_PageSetTransparentColor(AsPage(&other), 1), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageGetTransparentColor(nullptr, &c), IMG_E_INVALIDARG);
}

// The parameter says where the pixels live: true for a swap file, false for memory.
class BlockByPlace : public ::testing::TestWithParam<bool> {};

TEST_P(BlockByPlace, LockWriteUnlock) {
  Page page(NewTestPage(IMG_PF_BGR24, GetParam()));
  const int32_t w = static_cast<int32_t>(PageWidth(page.d())), h = static_cast<int32_t>(PageHeight(page.d()));
  std::vector<uint8_t> expected = ReadPixels(page);

  // Null rectangle: the whole page (rows that fit one lock).
  DBitsData bits;
  uint32_t flags = 0;
  if (!GetParam()) {
    ASSERT_EQ(IMG_PageLockBlock(page, nullptr, VKR_ACCESS_READ, &bits), IMG_OK);
    EXPECT_EQ(bits.rect.left, 0);
    EXPECT_EQ(bits.rect.top, 0);
    EXPECT_EQ(bits.rect.right, w);
    EXPECT_EQ(bits.rect.bottom, h);
    // Only the first row is compared here, three bytes for each pixel.
    EXPECT_EQ(memcmp(bits.bits, expected.data(), 3u * w), 0);
    ASSERT_EQ(IMG_PageGetIntFlags(page, &flags), IMG_OK);
    // Bit 4 of the internal flags is up while a block is locked and goes down with the unlock.
    EXPECT_EQ(flags & 4u, 4u);
    ASSERT_EQ(IMG_PageUnlockBlock(page, &bits), IMG_OK);
    ASSERT_EQ(IMG_PageGetIntFlags(page, &flags), IMG_OK);
    EXPECT_EQ(flags & 4u, 0u);
  }

  // A block written through the lock.
  const VKR_RECT r = {2, h - 3, 9, h};
  // Right and bottom are exclusive: the block is 7 pixels wide (2 to 8) and covers the last 3
  // rows.
  ASSERT_EQ(IMG_PageLockBlock(page, &r, VKR_ACCESS_READWRITE, &bits), IMG_OK);
  // The view writes through to the expected bytes, which therefore follow each change made in the
  // locked block.
  Packed px{expected, RowBytes(page), 24};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t i = 0; i < 7 * 3; ++i) {
      // The returned pointer is the block's own top left pixel, not the page's, and rows are a
      // stride apart. The product is taken as signed pointer arithmetic.
      uint8_t* q = bits.bits + static_cast<ptrdiff_t>(y) * bits.stride + i;
      EXPECT_EQ(*q, px.at(2, h - 3 + y)[i]);
      *q = static_cast<uint8_t>(y * 31 + i);
      // The rows get the ranges 0 to 20, 31 to 51 and 62 to 82, so swapped or shifted rows cannot
      // match by chance.
      px.at(2, h - 3 + y)[i] = static_cast<uint8_t>(y * 31 + i);
    }
  ASSERT_EQ(IMG_PageUnlockBlock(page, &bits), IMG_OK);
  // The whole page is compared, so pixels outside the block must be unchanged too.
  EXPECT_EQ(ReadPixels(page), expected);
}

INSTANTIATE_TEST_SUITE_P(Places, BlockByPlace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "swapped" : "memory");
                         });

TEST(Block, ChecksAndCapabilityAnswers) {
  Page page(NewNoisePage(4, 4, IMG_PF_GRAY8, 1));
  const Snapshot before = Take(page);
  DBitsData bits;
  NotAPage other;
  for (IMG_PAGE bad : {static_cast<IMG_PAGE>(nullptr), AsPage(&other)}) {
    EXPECT_EQ(IMG_PageLockBlock(bad, nullptr, 1, &bits), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageUnlockBlock(bad, &bits), IMG_E_INVALIDARG);
  }
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, 1, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageUnlockBlock(page, nullptr), IMG_E_INVALIDARG);
  {
    NotDecoded state(page);
    EXPECT_EQ(IMG_PageLockBlock(page, nullptr, 1, &bits), IMG_E_NOTDECODED);
  }
  {
    DcInUse state(page);
    EXPECT_EQ(IMG_PageLockBlock(page, nullptr, 1, &bits), IMG_E_DCINUSE);
  }
  page.d()->pixelFormat = IMG_PF_VECTOR;
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, 1, &bits), IMG_E_INVALIDFORMAT);
  page.d()->pixelFormat = IMG_PF_GRAY8;
  // None of the refused locks may leave a block registered in the frame buffer.
  EXPECT_EQ(page.d()->frameBuffer->GetLockedBlocksCount(), 0u);

  // Unlocking makes neither the decoded nor the device-context test.
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, 1, &bits), IMG_OK);
  {
    NotDecoded state(page);
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageUnlockBlock(page, &bits), IMG_OK);
  }
  EXPECT_TRUE(Take(page) == before);

  auto lock = [](IMG_PAGE p) {
    DBitsData b;
    return IMG_PageLockBlock(p, nullptr, 1, &b);
  };
  auto unlock = [](IMG_PAGE p) {
    DBitsData b;
    return IMG_PageUnlockBlock(p, &b);
  };
  // Codes 1 to 6 are formats the calls can work on and come back unchanged. The others get a
  // warning status and code 6 as the format to convert to.
  for (uint32_t code : {0u, 1u, 3u, 6u, 7u, 0x8000u}) {
    const bool raster = code >= 1 && code <= 6;
    for (const Answer& a : {Ask(code, lock), Ask(code, unlock)}) {
      EXPECT_EQ(a.status, raster ? IMG_OK : IMG_W_CONVERSION_NEEDED) << code;
      EXPECT_EQ(a.code, raster ? code : 6u) << code;
    }
  }
  // 65536 is too large to be a format code, so it is treated as a bad page.
  EXPECT_EQ(Ask(65536, lock).status, IMG_E_INVALIDARG);
  EXPECT_EQ(Ask(65536, unlock).status, IMG_E_INVALIDARG);
}

}  // namespace

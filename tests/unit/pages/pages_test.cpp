// Page creation, destruction, cloning and simple properties.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/page.h"
#include "vkrlib30.h"

namespace {

// Owns one page and destroys it at the end of the scope, also when an ASSERT leaves the test
// early. A holder that was never filled is fine, as IMG_PageDestroy accepts null. Do not copy a
// holder: both copies would destroy the same page.
struct PageHolder {
  IMG_PAGE p = nullptr;
  ~PageHolder() { IMG_PageDestroy(p); }
  // The handle is the address of the record, which lets tests read and set state directly in its
  // fields.
  PageRecord* rec() const { return reinterpret_cast<PageRecord*>(p); }
};

// Bytes of row y of a page's frame buffer.
std::vector<uint8_t> Row(IMG_PAGE page, uint32_t y) {
  DFrameBuffer* fb = reinterpret_cast<PageRecord*>(page)->d.frameBuffer;
  DBitsData b;
  uint32_t st = 0;
  uint8_t* p = fb->LockRow(y, VKR_ACCESS_READ, &b, &st);
  EXPECT_NE(p, nullptr);
  // The length is rounded up to whole bytes and excludes row padding: 10 pixels of 1 bit give (10
  // + 7) / 8 = 2 bytes. The copy is taken before the unlock, because the pointer is only good
  // while the row is locked.
  std::vector<uint8_t> out(p, p + (fb->GetWidth() * fb->GetBPP() + 7) / 8);
  fb->UnlockRow(&b);
  return out;
}

// The function returns void because ASSERT_NE needs that; a failure leaves only this helper, not
// the calling test. The caller must not pass more bytes than a row holds.
void WriteRow(IMG_PAGE page, uint32_t y, const std::vector<uint8_t>& bytes) {
  DFrameBuffer* fb = reinterpret_cast<PageRecord*>(page)->d.frameBuffer;
  DBitsData b;
  uint32_t st = 0;
  uint8_t* p = fb->LockRow(y, VKR_ACCESS_WRITE, &b, &st);
  ASSERT_NE(p, nullptr);
  memcpy(p, bytes.data(), bytes.size());
  fb->UnlockRow(&b);
}

// The fill colour is checked against the format. GRAY8 takes 0x808080 as the value 128 but refuses
// 0x0000FF, whose channels differ. An indexed page stores index 0 and puts the colour into the
// palette. For 32 bits the top byte of the colour becomes the fourth byte of the pixel.
TEST(PageCreate, FormatsSizesAndColors) {
  struct Case {
    uint32_t w, h, format, color, status;
    uint32_t paletteCount;
    std::vector<uint8_t> firstPixel;
  } cases[] = {
      {10, 10, 2, 0x0000FF, IMG_OK, 1, {0}},
      {10, 10, 3, 0x808080, IMG_OK, 256, {128}},
      {10, 10, 3, 0x0000FF, IMG_E_INVALIDCOLOR, 0, {}},
      {0, 10, 5, 0, IMG_E_WRONGSTATE, 0, {}},
      {10, 0, 5, 0, IMG_E_WRONGSTATE, 0, {}},
      {10, 10, 7, 0, IMG_E_INVALIDFORMAT, 0, {}},
      {10, 10, 0, 0, IMG_E_INVALIDFORMAT, 0, {}},
      {3, 2, 5, 0x102030, IMG_OK, 0, {0x10, 0x20, 0x30}},  // COLORREF red is the low byte
      {3, 2, 6, 0x80102030, IMG_OK, 0, {0x10, 0x20, 0x30, 0x80}},
      {3, 2, 4, 0x40777777, IMG_OK, 256, {0x77, 0x40}},
  };
  for (const Case& c : cases) {
    PageHolder h;
    uint32_t st = IMG_PageCreateNew(c.w, c.h, c.format, c.color, &h.p);
    EXPECT_EQ(st, c.status) << c.format << " " << c.w << "x" << c.h;
    // A failed creation must leave the holder's handle null, so there is nothing to destroy.
    if (c.status != IMG_OK) {
      EXPECT_EQ(h.p, nullptr);
      continue;
    }
    ASSERT_NE(h.p, nullptr);
    uint32_t w = 0, hh = 0, f = 0;
    EXPECT_EQ(IMG_PageGetSize(h.p, &w, &hh), IMG_OK);
    EXPECT_EQ(IMG_PageGetFormat(h.p, &f), IMG_OK);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(hh, c.h);
    EXPECT_EQ(f, c.format);
    EXPECT_EQ(h.rec()->d.bitmapInfo.biClrUsed, c.paletteCount);
    EXPECT_EQ(h.rec()->d.bitmapInfo.biSize, 40u);
    EXPECT_EQ(h.rec()->d.bitmapInfo.biXPelsPerMeter, 72);
    // The last row is read, so a fill that stopped early would be noticed.
    std::vector<uint8_t> row = Row(h.p, c.h - 1);
    for (size_t i = 0; i < c.firstPixel.size(); ++i)
      EXPECT_EQ(row[i], c.firstPixel[i]) << "format " << c.format << " byte " << i;
  }
}

TEST(PageCreate, PaletteColorBecomesEntryZero) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(10, 10, 2, 0x0000FF, &h.p), IMG_OK);
  const VKR_RGBQUAD& q = h.rec()->d.palette[0];
  EXPECT_EQ(q.rgbRed, 255);
  EXPECT_EQ(q.rgbGreen, 0);
  EXPECT_EQ(q.rgbBlue, 0);
  uint32_t bg = 0;
  EXPECT_EQ(IMG_PageGetBgColor(h.p, &bg), IMG_OK);
  // The fill colour does not become the background colour: the page was filled with 0x0000FF, yet
  // the getter answers 0xFF000000.
  EXPECT_EQ(bg, 0xFF000000u);
}

TEST(PageCreate, NullOutAndHandleTests) {
  EXPECT_EQ(IMG_PageCreateNew(1, 1, 5, 0, nullptr), IMG_E_INVALIDARG);
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(2, 2, 5, 0, &h.p), IMG_OK);
  EXPECT_EQ(IMG_IsValidPageHandle(h.p), IMG_OK);
  uint32_t junk[400] = {0x4D494D47u};
  EXPECT_EQ(IMG_IsValidPageHandle(junk), IMG_E_INVALIDARG);
  junk[0] = 0x50414745u;  // a page tag in memory that is no page
  // A matching first word is not enough to pass as a page.
  EXPECT_EQ(IMG_IsValidPageHandle(junk), IMG_E_INVALIDARG);
  // Destroying null succeeds, while memory that is not a page is refused.
  EXPECT_EQ(IMG_PageDestroy(nullptr), IMG_OK);
  uint32_t notPage = 0x12345678u;
  EXPECT_EQ(IMG_PageDestroy(reinterpret_cast<IMG_PAGE>(&notPage)), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageGetSize(reinterpret_cast<IMG_PAGE>(&notPage), nullptr, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageGetBgColor(h.p, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageGetIntFlags(h.p, nullptr), IMG_E_INVALIDARG);
}

TEST(PageNames, WideAndEightBit) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
  VKR_WCHAR wbuf[8] = {'z', 0};
  EXPECT_EQ(IMG_PageGetNameW(h.p, wbuf, 8), 0u);
  EXPECT_EQ(wbuf[0], 'z');  // untouched for an empty name
  ASSERT_EQ(IMG_PageSetNameA(h.p, "abc"), IMG_OK);
  char buf[2] = {'x', 'x'};
  // The result is the full length with terminator, 3 + 1, even though only "a" and its terminator
  // fit. A caller detects truncation by comparing it with the buffer size.
  EXPECT_EQ(IMG_PageGetNameA(h.p, buf, 2), 4u);
  EXPECT_STREQ(buf, "a");
  // A null buffer of size 0 asks only for the length.
  EXPECT_EQ(IMG_PageGetNameW(h.p, nullptr, 0), 4u);
  EXPECT_EQ(IMG_PageGetNameW(h.p, wbuf, 8), 4u);
  EXPECT_EQ(wbuf[2], 'c');
  EXPECT_EQ(wbuf[3], 0);
  const VKR_WCHAR wide[] = {0x00E9, 't', 0x00E9, 0};  // "été"
  ASSERT_EQ(IMG_PageSetNameW(h.p, wide), IMG_OK);
  EXPECT_EQ(IMG_PageGetNameW(h.p, wbuf, 8), 4u);
  EXPECT_EQ(wbuf[0], 0x00E9);
  char abuf[16];
  EXPECT_EQ(IMG_PageGetNameA(h.p, abuf, sizeof abuf), 4u);  // 16-bit length + 1
  // A null name clears the stored one, and the length drops to 0, not to 1 for the terminator.
  ASSERT_EQ(IMG_PageSetNameA(h.p, nullptr), IMG_OK);
  EXPECT_EQ(IMG_PageGetNameW(h.p, nullptr, 0), 0u);
}

TEST(PageDpi, ParametersCarryTheResolution) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
  // Both start at 9, so the zeros below must have been written by the call. A new page reports 0
  // here although its bitmap header carries 72.
  uint32_t x = 9, y = 9;
  EXPECT_EQ(IMG_PageGetDPI(h.p, &x, &y), IMG_OK);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(IMG_PageSetDPI(h.p, 300, 0), IMG_OK);
  EXPECT_EQ(IMG_PageGetDPI(h.p, &x, &y), IMG_OK);
  EXPECT_EQ(x, 300u);
  EXPECT_EQ(y, 0u);
  // A 0 leaves that direction as it is instead of clearing it: x is still 300 after this call.
  EXPECT_EQ(IMG_PageSetDPI(h.p, 0, 72), IMG_OK);
  EXPECT_EQ(IMG_PageGetDPI(h.p, &x, nullptr), IMG_OK);
  EXPECT_EQ(x, 300u);
  EXPECT_EQ(IMG_PageGetDPI(h.p, nullptr, &y), IMG_OK);
  EXPECT_EQ(y, 72u);
}

// The user value carries the address of an int, so that counter has to live as long as the
// callback may run. Returning 1 lets the operation go on; 0, as in StopAtOnce, cancels it.
int VKR_CALL CountingProgress(uint32_t, uint32_t, int64_t user) {
  ++*reinterpret_cast<int*>(static_cast<intptr_t>(user));
  return 1;
}

int VKR_CALL StopAtOnce(uint32_t, uint32_t, int64_t) { return 0; }

TEST(PageCallback, StoredAndHandedToClones) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(4, 3, 5, 0, &h.p), IMG_OK);
  int ticks = 0;
  ASSERT_EQ(IMG_PageSetCallback(h.p, CountingProgress, static_cast<int64_t>(reinterpret_cast<intptr_t>(&ticks))),
            IMG_OK);
  IMG_PROGRESS_PROC proc = nullptr;
  int64_t user = 0;
  EXPECT_EQ(IMG_PageGetCallback(h.p, &proc, &user), IMG_OK);
  EXPECT_EQ(proc, &CountingProgress);
  EXPECT_EQ(IMG_PageGetCallback(h.p, nullptr, nullptr), IMG_OK);
  PageHolder c;
  ASSERT_EQ(IMG_PageClone(h.p, &c.p, nullptr), IMG_OK);
  // The page is 4 x 3, so three rows are copied.
  EXPECT_EQ(ticks, 3);  // one tick per copied row, on the source's callback
  IMG_PROGRESS_PROC cproc = nullptr;
  IMG_PageGetCallback(c.p, &cproc, nullptr);
  EXPECT_EQ(cproc, &CountingProgress);

  ASSERT_EQ(IMG_PageSetCallback(h.p, StopAtOnce, 0), IMG_OK);
  PageHolder stopped;
  // A cancelled clone hands out no partial page; the out handle stays null.
  EXPECT_EQ(IMG_PageClone(h.p, &stopped.p, nullptr), IMG_E_CANCELLED);
  EXPECT_EQ(stopped.p, nullptr);
}

TEST(PageClone, RectanglesAndFormats) {
  for (uint32_t format = 1; format <= 6; ++format) {
    PageHolder h;
    ASSERT_EQ(IMG_PageCreateNew(40, 30, format, format == 3 || format == 4 ? 0 : 0xFFFFFF, &h.p), IMG_OK);
    if (format <= 2) {  // distinct entries for every index the pattern uses
      VKR_RGBQUAD pal[256];
      for (int i = 0; i < 256; ++i) pal[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
      ASSERT_EQ(IMG_PageSetPalette(h.p, pal, 256), IMG_OK);
    }
    // A recognisable pattern: byte value = x + 7y (1-bit: alternate bits).
    DFrameBuffer* fb = h.rec()->d.frameBuffer;
    for (uint32_t y = 0; y < 30; ++y) {
      std::vector<uint8_t> row((fb->GetWidth() * fb->GetBPP() + 7) / 8);
      // Byte i of row y is 3i + 7y + 1 modulo 256, for example 101 for i = 10 in row 10.
      // Neighbouring bytes and rows differ, so a copy shifted by one of them is caught.
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 3 + y * 7 + 1);
      WriteRow(h.p, y, row);
    }
    ASSERT_EQ(IMG_PageSetNameA(h.p, "src"), IMG_OK);
    ASSERT_EQ(IMG_PageSetDPI(h.p, 150, 150), IMG_OK);
    // Right and bottom are exclusive, so the clone measures 20 x 10 and its row 0 comes from
    // source row 10.
    VKR_RECT r = {10, 10, 30, 20};
    PageHolder c;
    ASSERT_EQ(IMG_PageClone(h.p, &c.p, &r), IMG_OK) << format;
    uint32_t w, hh, f;
    IMG_PageGetSize(c.p, &w, &hh);
    IMG_PageGetFormat(c.p, &f);
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(hh, 10u);
    EXPECT_EQ(f, format);
    EXPECT_EQ(IMG_PageGetNameW(c.p, nullptr, 0), 4u);
    uint32_t dx = 0;
    IMG_PageGetDPI(c.p, &dx, nullptr);
    EXPECT_EQ(dx, 150u);
    const uint32_t bpp = fb->GetBPP();
    for (uint32_t y = 0; y < 10; ++y) {
      std::vector<uint8_t> src = Row(h.p, y + 10), dst = Row(c.p, y);
      // Whole bytes cannot be compared for the 1-bit format, since the source starts at bit 10,
      // inside byte 1, and the clone at bit 0. The highest bit of a byte is the leftmost pixel:
      // source bit 10 is byte 1 shifted right by 5. Unused bits at the end of the clone's row are
      // not compared here.
      for (uint32_t x = 0; x < 20 * bpp; ++x) {  // compare bit by bit
        uint32_t sb = (src[(x + 10 * bpp) / 8] >> (7 - (x + 10 * bpp) % 8)) & 1;
        uint32_t db = (dst[x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(sb, db) << "format " << format << " row " << y << " bit " << x;
      }
    }
  }
}

TEST(PageClone, OneBitOddOffsetsZeroTheTail) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(24, 1, 1, 0xFFFFFF, &h.p), IMG_OK);
  WriteRow(h.p, 0, {0xA5, 0x3C, 0xFF});
  VKR_RECT r = {3, 0, 14, 1};  // 11 bits from bit 3
  PageHolder c;
  ASSERT_EQ(IMG_PageClone(h.p, &c.p, &r), IMG_OK);
  std::vector<uint8_t> row = Row(c.p, 0);
  // bits 3..13 of 10100101 00111100 = 00101 001111 -> 0010 1001 111(0 0000)
  EXPECT_EQ(row[0], 0x29);
  // The 0xFF in the third source byte makes this check meaningful: a shifted copy without masking
  // would pull in three of its bits and give 0xE7 instead of 0xE0.
  EXPECT_EQ(row[1], 0xE0);
}

TEST(PageClone, Failures) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(8, 8, 5, 0, &h.p), IMG_OK);
  // A marker value that is never used as a page; it only shows whether a failing call wrote to the
  // out handle.
  IMG_PAGE out = reinterpret_cast<IMG_PAGE>(0x1);
  VKR_RECT empty = {5, 5, 5, 9};
  EXPECT_EQ(IMG_PageClone(h.p, &out, &empty), IMG_E_INVALIDARG);
  VKR_RECT outside = {20, 20, 30, 30};
  EXPECT_EQ(IMG_PageClone(h.p, &out, &outside), IMG_E_INVALIDARG);
  EXPECT_EQ(out, reinterpret_cast<IMG_PAGE>(0x1));  // untouched on failure
  EXPECT_EQ(IMG_PageClone(h.p, nullptr, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageClone(nullptr, &out, nullptr), IMG_E_INVALIDARG);
  // Any non-null value counts as a device context in use. It is no real handle, so it must be
  // cleared again before the holder destroys the page.
  h.rec()->dcHandle = reinterpret_cast<void*>(1);
  EXPECT_EQ(IMG_PageClone(h.p, &out, nullptr), IMG_E_DCINUSE);
  uint32_t flags = 0;
  EXPECT_EQ(IMG_PageGetIntFlags(h.p, &flags), IMG_OK);
  EXPECT_EQ(flags, 2u);
  // This is cleared before the next state is set, so that the clone reports the missing decoding
  // and the flags show 1 alone.
  h.rec()->dcHandle = nullptr;
  h.rec()->d.filePageIndex = 0;
  EXPECT_EQ(IMG_PageClone(h.p, &out, nullptr), IMG_E_NOTDECODED);
  EXPECT_EQ(IMG_PageGetIntFlags(h.p, &flags), IMG_OK);
  EXPECT_EQ(flags, 1u);
  h.rec()->d.filePageIndex = -1;
}

TEST(PageFlags, LockedBlocksReported) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(8, 8, 5, 0, &h.p), IMG_OK);
  DFrameBuffer* fb = h.rec()->d.frameBuffer;
  DBitsData b;
  VKR_RECT r = {0, 0, 2, 2};
  // Even a read lock on a small part of the page sets flag 4 until it is released.
  ASSERT_EQ(fb->LockRect(&r, VKR_ACCESS_READ, &b), IMG_OK);
  uint32_t flags = 0;
  IMG_PageGetIntFlags(h.p, &flags);
  EXPECT_EQ(flags, 4u);
  fb->UnlockRect(&b);
  IMG_PageGetIntFlags(h.p, &flags);
  EXPECT_EQ(flags, 0u);
}

}  // namespace

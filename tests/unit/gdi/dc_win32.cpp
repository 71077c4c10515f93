// Device contexts handed out of pages, DIB sections and bitmaps of pages,
// pages of bitmaps, and the locked DIB section of ordinals 196 and 197.
#include "gdi_test_util.h"

using namespace gdit;

namespace {

// Same idea as a checksum per byte: column, row and byte index have different factors, so a
// misplaced pixel or swapped channel shows. Values wrap at 256; (4, 3) byte 0 is 116 + 39 + 1 =
// 156.
uint8_t Pattern(uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x * 29 + y * 13 + k * 67 + 1); }

// Right and bottom are exclusive, so (0, 0, 2, 2) paints four pixels. GDI may batch drawing calls;
// the flush makes the pixels reach the bitmap's memory before a test or the library reads it
// directly.
void FillDc(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  RECT rc = {l, t, r, b};
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
  GdiFlush();
}

TEST(PageDC, DrawingLandsInThePageOnRelease) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 12, 9, Pattern);
  // Context pixel (0, 0) is page pixel (3, 2), so context (1, 1) below is compared with page (4,
  // 3).
  const VKR_RECT rect = {3, 2, 10, 8};
  HDC dc = nullptr;
  ASSERT_EQ(0u, IMG_PageGetDC(page, nullptr, &rect, &dc));
  ASSERT_NE(nullptr, dc);
  // The context shows the rectangle's pixels.
  const std::vector<uint8_t> p = PagePixel(page, 4, 3);
  // Page bytes run blue, green, red, while the RGB macro takes red first, hence the reversed
  // indices.
  EXPECT_EQ(RGB(p[2], p[1], p[0]), GetPixel(dc, 1, 1));
  FillDc(dc, 0, 0, 2, 2, RGB(255, 0, 0));
  HDC second = nullptr;
  // A page lends out one context at a time, whatever rectangle is asked for.
  EXPECT_EQ(IMG_E_DCINUSE, IMG_PageGetDC(page, nullptr, nullptr, &second));
  uint32_t flags = 0;
  IMG_PageGetIntFlags(page, &flags);
  // Bit 2 of the internal flags is set while a context is out.
  EXPECT_EQ(2u, flags & 2u);
  ASSERT_EQ(0u, IMG_PageReleaseDC(page, dc));
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 12; ++x) {
      // The 2 by 2 fill at the context's origin lands on page columns 3 and 4, rows 2 and 3. The
      // other pixels, both inside and outside the rectangle, must come back unchanged.
      const bool red = x >= 3 && x < 5 && y >= 2 && y < 4;
      const std::vector<uint8_t> want =
          red ? std::vector<uint8_t>{0, 0, 255} : std::vector<uint8_t>{Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)};
      ASSERT_EQ(want, PagePixel(page, x, y)) << x << "," << y;
    }
  // Getting a context again shows that the release really ended the first loan.
  EXPECT_EQ(0u, IMG_PageGetDC(page, nullptr, nullptr, &second));
  EXPECT_EQ(0u, IMG_PageReleaseDC(page, second));
  IMG_PageDestroy(page);
}

TEST(PageDC, ARectangleStartingOffThePageCopiesBackWhereItShowed) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 8, 8, Pattern);
  // Clipped to the 8 by 8 page this becomes (0, 0) to (5, 4), and the context starts at the
  // clipped corner. Copying back by the unclipped corner would put context (1, 1) at (-2, -1), off
  // the page.
  const VKR_RECT rect = {-3, -2, 5, 4};
  HDC dc = nullptr;
  ASSERT_EQ(0u, IMG_PageGetDC(page, nullptr, &rect, &dc));
  // Context pixel (0, 0) shows page pixel (0, 0); paint context (1, 1).
  const std::vector<uint8_t> p = PagePixel(page, 0, 0);
  EXPECT_EQ(RGB(p[2], p[1], p[0]), GetPixel(dc, 0, 0));
  FillDc(dc, 1, 1, 2, 2, RGB(0, 255, 0));
  ASSERT_EQ(0u, IMG_PageReleaseDC(page, dc));
  EXPECT_EQ((std::vector<uint8_t>{0, 255, 0}), PagePixel(page, 1, 1));
  // The last pixel inside the clipped rectangle, not painted, so it must return with its old
  // value.
  EXPECT_EQ((std::vector<uint8_t>{Pattern(4, 3, 0), Pattern(4, 3, 1), Pattern(4, 3, 2)}), PagePixel(page, 4, 3));
  IMG_PageDestroy(page);
}

TEST(PageDC, GrayWithAlphaTakesBackTheGrayAndKeepsItsAlpha) {
  IMG_PAGE page = MakePage(IMG_PF_GRAYA16, 6, 6, [](uint32_t x, uint32_t y, uint32_t k) {
    // Byte 0 is gray, rising by 20 per row; byte 1 is alpha, rising by 40 per column from 10 to
    // 210.
    return k == 1 ? uint8_t(10 + x * 40) : uint8_t(y * 20);
  });
  HDC dc = nullptr;
  ASSERT_EQ(0u, IMG_PageGetDC(page, nullptr, nullptr, &dc));
  // White over rows 0 to 2. A GDI context carries no alpha for this page, so the release may
  // replace only the gray byte: pixel (2, 1) goes from (20, 90) to (255, 90).
  FillDc(dc, 0, 0, 6, 3, RGB(255, 255, 255));
  ASSERT_EQ(0u, IMG_PageReleaseDC(page, dc));
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      ASSERT_EQ((std::vector<uint8_t>{uint8_t(y < 3 ? 255 : y * 20), uint8_t(10 + x * 40)}), PagePixel(page, x, y))
          << x << "," << y;
  IMG_PageDestroy(page);
}

TEST(PageDC, ReleaseOfNoContextOrAnotherContext) {
  IMG_PAGE page = MakePage(IMG_PF_INDEX8, 4, 4, [](uint32_t x, uint32_t, uint32_t) { return uint8_t(x & 1); },
                           {{0, 0, 0, 0}, {0, 0, 255, 0}});
  // With no context out, releasing null succeeds and changes nothing.
  EXPECT_EQ(0u, IMG_PageReleaseDC(page, nullptr));
  HDC dc = nullptr;
  ASSERT_EQ(0u, IMG_PageGetDC(page, nullptr, nullptr, &dc));
  HDC other = CreateCompatibleDC(nullptr);
  // A foreign context is refused and the real one stays out, as the next check confirms.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageReleaseDC(page, other));
  DeleteDC(other);
  EXPECT_EQ(IMG_E_DCINUSE, PageCheck(page));
  // A palette colour drawn becomes that entry.
  FillDc(dc, 0, 0, 4, 1, RGB(255, 0, 0));
  EXPECT_EQ(0u, IMG_PageReleaseDC(page, dc));
  // Red matches entry 1, stored as {0, 0, 255}. Columns 0 and 2 held index 0 before, so the
  // drawing must have been mapped back to indices. Row 1 was not painted and keeps its 0.
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(1u, PagePixel(page, x, 0)[0]);
  EXPECT_EQ(0u, PagePixel(page, 0, 1)[0]);
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageReleaseDC(nullptr, nullptr));
  IMG_PageDestroy(page);
}

TEST(PageDC, EveryPixelOperationIsRefusedWhileTheContextIsOut) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 8, 8, Pattern);
  HDC dc = nullptr;
  ASSERT_EQ(0u, IMG_PageGetDC(page, nullptr, nullptr, &dc));
  Target t(8, 8);
  IMG_PAGE clone = nullptr;
  uint32_t value = 0;
  DBitsData bits;
  HBITMAP bitmap = nullptr;
  const VKR_RECT all = {0, 0, 8, 8};
  // The calls run while this table is being built, in the order listed, with the context still
  // out. The loop after it only compares the stored statuses, so a new entry belongs in this
  // table, before the release.
  const struct {
    const char* what;
    uint32_t status;
  } calls[] = {
      {"GetPixel", IMG_PageGetPixel(page, 1, 1, &value)},
      {"SetPixel", IMG_PageSetPixel(page, 1, 1, 0, 0)},
      {"Fill", IMG_PageFill(page, nullptr, 0, 0)},
      {"Invert", IMG_PageInvert(page, nullptr)},
      {"Clone", IMG_PageClone(page, &clone, nullptr)},
      {"ConvertToFormat", IMG_PageConvertToFormat(page, IMG_PF_GRAY8)},
      {"Scale", IMG_PageScale(page, 4, 4, 1)},
      {"Flip", IMG_PageFlip(page, 0)},
      {"LockBlock", IMG_PageLockBlock(page, &all, IMG_LOCK_READ, &bits)},
      {"Draw", IMG_PageDraw(page, t.dc, 0, 0, 8, 8, 0, 0, 0)},
      {"Print", IMG_PagePrint(page, t.dc, &all, nullptr, 0)},
      {"GetDibSection", IMG_PageGetDibSection(page, &bitmap, nullptr, nullptr, nullptr, 0)},
      {"GetHBITMAP", IMG_PageGetHBITMAP(page, &bitmap, nullptr, nullptr)},
      {"CopyToClipboard", IMG_PageCopyToClipboard(page, IMG_CLIP_DIB, nullptr)},
      {"LockAsDibSection", PageLockAsDibSection(page, nullptr, &bitmap, &bits)},
  };
  for (const auto& c : calls) EXPECT_EQ(IMG_E_DCINUSE, c.status) << c.what;
  // A refused clone must not leave a page behind that the test would have to destroy.
  EXPECT_EQ(nullptr, clone);
  EXPECT_EQ(0u, IMG_PageReleaseDC(page, dc));
  EXPECT_EQ(0u, IMG_PageGetPixel(page, 1, 1, &value));
  IMG_PageDestroy(page);
}

TEST(PageDC, CapabilityQueries) {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  DBitsData bits;
  // In these queries the page argument points to a plain 32-bit format code instead of a page. The
  // call writes back the format it would deliver: 3 stays 3 with status 0, while 7 becomes 5 with
  // a status saying that a conversion is needed.
  const struct {
    uint32_t code, status, written;
  } gdiCases[] = {{3, 0, 3}, {6, 0, 6}, {7, IMG_W_CONVERSION_NEEDED, 5}, {0x8000, IMG_W_CONVERSION_NEEDED, 5}};
  for (const auto& c : gdiCases) {
    // Each call overwrites its code, so each gets its own copy.
    uint32_t a = c.code, b = c.code, d = c.code;
    EXPECT_EQ(c.status, IMG_PageGetDC(reinterpret_cast<IMG_PAGE>(&a), nullptr, nullptr, &dc)) << c.code;
    EXPECT_EQ(c.status, IMG_PageGetDibSection(reinterpret_cast<IMG_PAGE>(&b), &bitmap, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(c.status, IMG_PageGetHBITMAP(reinterpret_cast<IMG_PAGE>(&d), &bitmap, nullptr, nullptr));
    EXPECT_EQ(c.written, a);
    EXPECT_EQ(c.written, b);
    EXPECT_EQ(c.written, d);
  }
  uint32_t six = 6, five = 5, big = 65536;
  // The locked DIB section answers differently: it takes 6 as it is and turns 5 into 6, where the
  // queries above settle on 5.
  EXPECT_EQ(0u, PageLockAsDibSection(reinterpret_cast<IMG_PAGE>(&six), nullptr, &bitmap, &bits));
  EXPECT_EQ(IMG_W_CONVERSION_NEEDED, PageLockAsDibSection(reinterpret_cast<IMG_PAGE>(&five), nullptr, &bitmap, &bits));
  EXPECT_EQ(6u, five);
  // 65536 is refused, although 0x8000 above was still taken as a code.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageGetDC(reinterpret_cast<IMG_PAGE>(&big), nullptr, nullptr, &dc));
}

TEST(DibSection, GrayWithAlphaIsAnEightBitGrayDib) {
  IMG_PAGE page = MakePage(IMG_PF_GRAYA16, 7, 3, Pattern);
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(0u, IMG_PageGetDibSection(page, &bitmap, nullptr, nullptr, nullptr, 0));
  DIBSECTION ds;
  // GetObject fills a whole DIBSECTION only for a DIB section; for a device bitmap it returns the
  // smaller BITMAP size. The assert therefore also proves what kind of bitmap came back.
  ASSERT_EQ(int(sizeof ds), GetObjectW(bitmap, sizeof ds, &ds));
  EXPECT_EQ(8, ds.dsBmih.biBitCount);
  EXPECT_EQ(7, ds.dsBm.bmWidth);
  HDC mem = CreateCompatibleDC(nullptr);
  // The colour table can be read only through a context that has the bitmap selected. The old
  // object goes back before the context is deleted.
  HGDIOBJ old = SelectObject(mem, bitmap);
  RGBQUAD table[256];
  ASSERT_EQ(256u, GetDIBColorTable(mem, 0, 256, table));
  EXPECT_EQ(200, table[200].rgbRed);
  EXPECT_EQ(200, table[200].rgbBlue);
  SelectObject(mem, old);
  DeleteDC(mem);
  const uint8_t* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  // Only byte 0 of each page pixel is expected, as the alpha is dropped. Seven bytes pad to 8, so
  // pixel (1, 0) sits at 2 * 8 + 1 = 17.
  for (uint32_t y = 0; y < 3; ++y)  // bottom-up rows of 8 bytes
    for (uint32_t x = 0; x < 7; ++x) ASSERT_EQ(Pattern(x, y, 0), bits[(2 - y) * 8 + x]) << x << "," << y;
  DeleteObject(bitmap);
  IMG_PageDestroy(page);
}

TEST(DibSection, RectanglesOfMonoAndColourPages) {
  IMG_PAGE mono = MakePage(IMG_PF_MONO, 20, 4, [](uint32_t x, uint32_t y, uint32_t) { return uint8_t((x + y) % 3 == 0); },
                           {{0, 0, 0, 0}, {255, 255, 255, 0}});
  const VKR_RECT rect = {5, 1, 30, 3};  // clipped to 5..20
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(0u, IMG_PageGetDibSection(mono, &bitmap, &rect, nullptr, nullptr, 0));
  DIBSECTION ds;
  ASSERT_EQ(int(sizeof ds), GetObjectW(bitmap, sizeof ds, &ds));
  EXPECT_EQ(15, ds.dsBm.bmWidth);
  EXPECT_EQ(2, ds.dsBm.bmHeight);
  EXPECT_EQ(1, ds.dsBmih.biBitCount);
  const uint8_t* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 15; ++x) {
      // 15 bits fit in 2 bytes and pad to a 4-byte row; the upper row is stored second.
      const uint8_t* row = bits + (1 - y) * 4;
      // The leftmost pixel is the highest bit of a byte. DIB pixel (0, 0) is page pixel (5, 1),
      // whose sum 6 divides by 3, so bit 7 of byte 4 is 1. Starting at column 5 forces the library
      // to shift bits and not just copy bytes.
      ASSERT_EQ(uint32_t((x + 5 + y + 1) % 3 == 0), uint32_t((row[x >> 3] >> (7 - (x & 7))) & 1)) << x << "," << y;
    }
  DeleteObject(bitmap);
  // Starts at column 30 of a page 20 wide, so clipping leaves nothing and the call must fail.
  const VKR_RECT outside = {30, 0, 40, 2};
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageGetDibSection(mono, &bitmap, &outside, nullptr, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageGetDibSection(mono, nullptr, nullptr, nullptr, nullptr, 0));
  IMG_PageDestroy(mono);

  IMG_PAGE colour = MakePage(IMG_PF_BGRA32, 3, 2, Pattern);
  ASSERT_EQ(0u, IMG_PageGetDibSection(colour, &bitmap, nullptr, nullptr, nullptr, 0));
  ASSERT_EQ(int(sizeof ds), GetObjectW(bitmap, sizeof ds, &ds));
  EXPECT_EQ(32, ds.dsBmih.biBitCount);
  const uint8_t* c = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  // Rows are 12 bytes, so pixel (1, 0) starts at 12 + 4. All four bytes are compared, alpha
  // included.
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Pattern(1, 0, k), c[12 + 4 + k]);  // row 0 is the DIB's last
  DeleteObject(bitmap);
  IMG_PageDestroy(colour);
}

TEST(Bitmaps, CompatibleBitmapIsThePageOverItsBackground) {
  IMG_PAGE page = MakePage(IMG_PF_BGRA32, 6, 5, [](uint32_t x, uint32_t y, uint32_t k) {
    // Alpha climbs from 0 at column 0 to 255 at column 5, so the blend is checked at several
    // strengths.
    return k == 3 ? uint8_t(x * 51) : Pattern(x, y, k);
  });
  IMG_PageSetBgColor(page, 0x00204080);  // red 0x80, green 0x40, blue 0x20
  // Reaches past the 6 by 5 page and is clipped to 5 by 4, which the bitmap's size must show.
  const VKR_RECT rect = {1, 1, 9, 9};
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(0u, IMG_PageGetHBITMAP(page, &bitmap, &rect, nullptr));
  BITMAP bm;
  ASSERT_EQ(int(sizeof bm), GetObjectW(bitmap, sizeof bm, &bm));
  EXPECT_EQ(5, bm.bmWidth);
  EXPECT_EQ(4, bm.bmHeight);
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  // The negative height asks for top-down rows, so px[y * 5 + x] needs no flipping.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> px(20);
  HDC screen = GetDC(nullptr);
  // A compatible bitmap has no directly readable bits, so GetDIBits converts it to 32-bit pixels.
  ASSERT_EQ(4, GetDIBits(screen, bitmap, 0, 4, px.data(), &info, DIB_RGB_COLORS));
  ReleaseDC(nullptr, screen);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x) {
      const std::vector<uint8_t> p = PagePixel(page, x + 1, y + 1);
      // The background colour is set with red in the low byte but passed here as 0xRRGGBB, so
      // 0x00204080 turns into 0x804020. The mask drops the unused top byte.
      ASSERT_EQ(OverRgb(Rgb(p), 0x804020, p[3]), px[y * 5 + x] & 0xFFFFFF) << x << "," << y;
    }
  DeleteObject(bitmap);
  IMG_PageDestroy(page);
}

// Makes a top-down 32-bit DIB section from a function returning 0xAARRGGBB. Rows of 4-byte pixels
// need no padding, so y * w + x finds a pixel. The caller deletes the bitmap, and its pixel memory
// goes with it.
HBITMAP Dib32(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& fn) {
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 3780, 2835, 0, 0};
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) static_cast<uint32_t*>(bits)[y * w + x] = fn(x, y);
  return b;
}

TEST(Bitmaps, PagesFromBitmaps) {
  // 32 bits, every top byte 0: opaque.
  HBITMAP noAlpha = Dib32(4, 3, [](int32_t x, int32_t y) { return uint32_t(x * 0x10 + y * 0x1000 + 0x030201); });
  IMG_PAGE page = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateFromHBITMAP(noAlpha, nullptr, &page));
  EXPECT_EQ(IMG_PF_BGRA32, Record(page)->d.pixelFormat);
  EXPECT_EQ(3780, Record(page)->d.bitmapInfo.biXPelsPerMeter);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t v = x * 0x10 + y * 0x1000 + 0x030201;
      ASSERT_EQ((std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255}), PagePixel(page, x, y));
    }
  IMG_PageDestroy(page);
  DeleteObject(noAlpha);
  // One top byte set: the alpha bytes stay as read.
  HBITMAP alpha = Dib32(4, 3, [](int32_t x, int32_t y) { return x == 2 && y == 1 ? 0x80102030u : 0x00405060u; });
  ASSERT_EQ(0u, IMG_PageCreateFromHBITMAP(alpha, nullptr, &page));
  EXPECT_EQ((std::vector<uint8_t>{0x30, 0x20, 0x10, 0x80}), PagePixel(page, 2, 1));
  EXPECT_EQ((std::vector<uint8_t>{0x60, 0x50, 0x40, 0x00}), PagePixel(page, 0, 0));
  IMG_PageDestroy(page);
  DeleteObject(alpha);
  // A 16-bit device bitmap becomes a 24-bit page; a 1-bit one a 1-bit page.
  const struct {
    int bits;
    uint32_t format, colours;
  } ddbs[] = {{16, IMG_PF_BGR24, 0}, {1, IMG_PF_MONO, 2}, {8, IMG_PF_INDEX8, 256}};
  for (const auto& c : ddbs) {
    // Enough for the largest case: 8 by 2 pixels at 16 bits take 32 bytes.
    std::vector<uint8_t> zero(64, 0);
    HBITMAP ddb = CreateBitmap(8, 2, 1, UINT(c.bits), zero.data());
    ASSERT_NE(nullptr, ddb);
    ASSERT_EQ(0u, IMG_PageCreateFromHBITMAP(ddb, nullptr, &page)) << c.bits;
    EXPECT_EQ(c.format, Record(page)->d.pixelFormat) << c.bits;
    // The header must state the palette size: 0 for the 24-bit page, 2 and 256 for the indexed
    // ones.
    EXPECT_EQ(c.colours, Record(page)->d.bitmapInfo.biClrUsed) << c.bits;
    IMG_PageDestroy(page);
    DeleteObject(ddb);
  }
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageCreateFromHBITMAP(nullptr, nullptr, &page));
  EXPECT_EQ(nullptr, page);
  // A valid GDI handle, but of a brush: this fails inside GDI and gets its own status, unlike the
  // null handle above.
  EXPECT_EQ(IMG_E_GDI, IMG_PageCreateFromHBITMAP(reinterpret_cast<HBITMAP>(GetStockObject(BLACK_BRUSH)), nullptr, &page));
}

TEST(LockedDibSection, DrawingOnTheBitmapLandsInThePage) {
  IMG_PAGE page = MakePage(IMG_PF_BGRA32, 5, 4, Pattern);
  HBITMAP bitmap = nullptr;
  DBitsData bits;
  ASSERT_EQ(0u, PageLockAsDibSection(page, nullptr, &bitmap, &bits));
  // A locked DIB section blocks pixel operations just as a lent context does.
  EXPECT_EQ(IMG_E_DCINUSE, IMG_PageFill(page, nullptr, 0, 0));
  // The lock cannot be ended through ReleaseDC; it needs PageUnlockDibSection.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PageReleaseDC(page, reinterpret_cast<HDC>(1)));
  DIBSECTION ds;
  ASSERT_EQ(int(sizeof ds), GetObjectW(bitmap, sizeof ds, &ds));
  const uint8_t* shown = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  // Byte (2 * 5 + 3) * 4 + 1 = 53, counted from the top row, unlike the bottom-up DIBs of
  // IMG_PageGetDibSection.
  EXPECT_EQ(Pattern(3, 2, 1), shown[(2 * 5 + 3) * 4 + 1]);  // top-down rows
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bitmap);
  FillDc(mem, 0, 0, 2, 1, RGB(0, 0, 255));
  // The bitmap is taken out of the context before the unlock, since a bitmap still selected cannot
  // be deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
  DBitsData wrong = bits;
  // The unlock compares the caller's record with the lock. A wrong stride or a null record is
  // refused and the page stays locked, so the right record can still end it.
  wrong.stride += 4;
  EXPECT_EQ(IMG_E_INVALIDARG, PageUnlockDibSection(page, &wrong));
  EXPECT_EQ(IMG_E_INVALIDARG, PageUnlockDibSection(page, nullptr));
  EXPECT_EQ(IMG_E_DCINUSE, PageCheck(page));
  ASSERT_EQ(0u, PageUnlockDibSection(page, &bits));
  EXPECT_EQ(0u, PageCheck(page));
  uint32_t flags = 0;
  IMG_PageGetIntFlags(page, &flags);
  EXPECT_EQ(0u, flags & 6u);  // no context, no lock left
  // Blue was painted at (1, 0), so byte 0 goes from 30 to 255 and byte 2 from 164 to 0. Pixel (3,
  // 2) was not painted and keeps its pattern.
  EXPECT_EQ(255, PagePixel(page, 1, 0)[0]);
  EXPECT_EQ(0, PagePixel(page, 1, 0)[2]);
  EXPECT_EQ(Pattern(3, 2, 1), PagePixel(page, 3, 2)[1]);
  EXPECT_EQ(0u, PageUnlockDibSection(page, &bits));  // not locked: nothing to do
  IMG_PageDestroy(page);

  IMG_PAGE rgb = MakePage(IMG_PF_BGR24, 2, 2, Pattern);
  // Unlike IMG_PageGetDibSection, the lock does not convert: a 24-bit page is refused.
  EXPECT_EQ(IMG_E_INVALIDFORMAT, PageLockAsDibSection(rgb, nullptr, &bitmap, &bits));
  // Both the format and the output pointer are wrong here; the status shows that the pointer is
  // checked first.
  EXPECT_EQ(IMG_E_INVALIDARG, PageLockAsDibSection(rgb, nullptr, nullptr, &bits));
  IMG_PageDestroy(rgb);
}

}  // namespace

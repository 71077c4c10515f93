// Printing on memory device contexts (every pixel read back) and on an
// enhanced-metafile device context (the recorded StretchDIBits read back):
// the banded DIB path within the frame buffer's lock limits, 1-bit pages
// from any column, the bitmap path, and a device that takes neither.
#include "gdi_test_util.h"

#include "gdi/render.h"

using namespace gdit;

namespace {

// The sum wraps to a byte, and steps of 23, 41 and 89 make neighbours in x, y and k differ, so a
// shift by one column or row or a swapped channel shows up. Pixel (12, 10), byte 2: 276 + 410 +
// 178 + 3 = 867, stored as 99.
uint8_t Pattern(uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x * 23 + y * 41 + k * 89 + 3); }

// Forwards to a page's frame buffer, pretends to lock at most `limit` rows
// at once, and records how many locks were ever held together.
class LimitedFrameBuffer final : public DFrameBuffer {
 public:
  LimitedFrameBuffer(DFrameBuffer* inner, uint32_t limit) : inner_(inner), limit_(limit) {}
  DFrameBuffer* inner() { return inner_; }
  uint32_t maxHeld = 0, locks = 0, tooTall = 0;

  // The wrapper lives on the test's stack, so a release is passed to the wrapped buffer and frees
  // nothing of the wrapper itself.
  void VKR_CALL Release() override { inner_->Release(); }
  uint32_t VKR_CALL InitStore(uint32_t w, uint32_t h, uint32_t b, uint32_t a) override {
    return inner_->InitStore(w, h, b, a);
  }
  void VKR_CALL FreeStore() override { inner_->FreeStore(); }
  uint32_t VKR_CALL LockRect(const VKR_RECT* r, uint32_t access, DBitsData* bits) override {
    // A lock higher than the limit is counted and refused before it reaches the real buffer, so a
    // caller that ignores GetMaxRows fails and also leaves a trace in tooTall.
    if (uint32_t(r->bottom - r->top) > limit_) {
      ++tooTall;
      return IMG_E_INVALIDARG;
    }
    const uint32_t st = inner_->LockRect(r, access, bits);
    // A failed lock is left out of the count: no unlock is due for it, and held_ would stay one
    // too high.
    if (!IMG_FAILED(st)) Held(+1);
    return st;
  }
  uint32_t VKR_CALL UnlockRect(DBitsData* bits) override {
    Held(-1);
    return inner_->UnlockRect(bits);
  }
  uint8_t* VKR_CALL LockRow(uint32_t row, uint32_t access, DBitsData* bits, uint32_t* status) override {
    uint8_t* p = inner_->LockRow(row, access, bits, status);
    if (p) Held(+1);
    return p;
  }
  uint32_t VKR_CALL UnlockRow(DBitsData* bits) override {
    Held(-1);
    return inner_->UnlockRow(bits);
  }
  uint32_t VKR_CALL AllocTempBuf(uint32_t w, uint32_t h) override { return inner_->AllocTempBuf(w, h); }
  void VKR_CALL FreeTempBuf() override { inner_->FreeTempBuf(); }
  uint32_t VKR_CALL Copy(DFrameBuffer* s, DCallback* p, uint32_t f) override { return inner_->Copy(s, p, f); }
  uint32_t VKR_CALL GetType() override { return inner_->GetType(); }
  // The column count is ignored. The answer has to agree with the check in LockRect, or a caller
  // that obeys it would be refused.
  uint32_t VKR_CALL GetMaxRows(uint32_t) override { return limit_; }
  uint32_t VKR_CALL GetMaxColumns(uint32_t rows) override { return inner_->GetMaxColumns(rows); }
  uint32_t VKR_CALL GetMaxSquare() override { return limit_; }
  uint32_t VKR_CALL GetWidth() override { return inner_->GetWidth(); }
  uint32_t VKR_CALL GetHeight() override { return inner_->GetHeight(); }
  uint32_t VKR_CALL GetBPP() override { return inner_->GetBPP(); }
  uint32_t VKR_CALL GetLineByteWidth() override { return inner_->GetLineByteWidth(); }
  uint32_t VKR_CALL GetAlign() override { return inner_->GetAlign(); }
  uint32_t VKR_CALL GetLockedBlocksCount() override { return inner_->GetLockedBlocksCount(); }
  const VKR_WCHAR* VKR_CALL GetFilePath() override { return inner_->GetFilePath(); }

 private:
  // Acquisitions raise both counters, releases just held_. An unlock without a lock takes held_ to
  // -1, which as unsigned is 4294967295 and becomes maxHeld, so the test's check for a peak of 1
  // catches unbalanced calls too.
  void Held(int d) {
    held_ += d;
    if (d > 0) ++locks;
    if (uint32_t(held_) > maxHeld) maxHeld = uint32_t(held_);
  }
  DFrameBuffer* inner_;
  uint32_t limit_;
  int held_ = 0;
};

// Colour of a page pixel as the device shows it (0x00RRGGBB).
uint32_t Shown(IMG_PAGE page, uint32_t x, uint32_t y) {
  const PageDescriptor& d = Record(page)->d;
  const std::vector<uint8_t> p = PagePixel(page, x, y);
  // The two comparisons rely on the numeric order of the format codes: palette formats first, then
  // the gray ones, then 24-bit and 32-bit colour.
  if (d.pixelFormat <= IMG_PF_INDEX8) {
    const VKR_RGBQUAD& q = d.palette[p[0]];
    return q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16);
  }
  // The multiplication copies the gray level into all three channels, 0x40 becoming 0x404040; an
  // alpha byte in p[1] plays no part.
  if (d.pixelFormat <= IMG_PF_GRAYA16) return p[0] * 0x010101u;
  return Rgb(p);
}

struct PrintCase {
  const char* what;
  uint32_t format;
  RECT dest;
  RECT src;     // all zero: the whole page
  // Not passed to the print call, but used to map target pixels back to the page, so it must equal
  // the ratio of dest to src: 26 / 13 = 2 for the enlarged 24-bit case.
  uint32_t zoom;  // destination pixels per source pixel
};

TEST(Print, BandedDibsOnAMemoryContext) {
  const std::vector<RGBQUAD> two = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const std::vector<RGBQUAD> four = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  const PrintCase cases[] = {
      {"24-bit 1:1", IMG_PF_BGR24, {2, 2, 8, 7}, {1, 1, 7, 6}, 1},
      {"24-bit, whole page", IMG_PF_BGR24, {0, 0, 13, 11}, {0, 0, 0, 0}, 1},
      {"24-bit enlarged twice", IMG_PF_BGR24, {0, 0, 26, 22}, {0, 0, 13, 11}, 2},
      {"32-bit", IMG_PF_BGRA32, {0, 0, 13, 11}, {0, 0, 0, 0}, 1},
      {"indexed", IMG_PF_INDEX8, {1, 0, 10, 9}, {2, 1, 11, 10}, 1},
      {"gray", IMG_PF_GRAY8, {0, 0, 13, 11}, {0, 0, 0, 0}, 1},
      {"gray with alpha as gray", IMG_PF_GRAYA16, {0, 0, 13, 11}, {0, 0, 0, 0}, 1},
      {"1-bit from column 3", IMG_PF_MONO, {0, 0, 9, 8}, {3, 2, 12, 10}, 1},
      {"1-bit from column 9, enlarged", IMG_PF_MONO, {0, 0, 8, 10}, {9, 1, 13, 6}, 2},
      {"source beyond the page", IMG_PF_BGR24, {0, 0, 20, 20}, {5, 4, 25, 24}, 1},
  };
  for (const PrintCase& c : cases) {
    IMG_PAGE page = MakePage(c.format, 13, 11,
                             [&](uint32_t x, uint32_t y, uint32_t k) {
                               if (c.format == IMG_PF_MONO) return uint8_t((x * 3 + y) % 5 < 2);
                               if (c.format == IMG_PF_INDEX8) return uint8_t((x + 2 * y) % 4);
                               return Pattern(x, y, k);
                             },
                             c.format == IMG_PF_MONO ? two : c.format == IMG_PF_INDEX8 ? four : std::vector<RGBQUAD>{});
    // Three rows per lock at most: every page here needs several bands.
    PageDescriptor& d = Record(page)->d;
    // The page points at a stack object from here on. The real buffer has to be put back before
    // the wrapper goes out of scope and before the page is destroyed.
    LimitedFrameBuffer limited(d.frameBuffer, 3);
    d.frameBuffer = &limited;
    Target t(30, 24, 0x123456);
    const bool whole = c.src.right == 0;
    ASSERT_EQ(0u, IMG_PagePrint(page, t.dc, reinterpret_cast<const VKR_RECT*>(&c.dest),
                                whole ? nullptr : reinterpret_cast<const VKR_RECT*>(&c.src), 0))
        << c.what;
    d.frameBuffer = limited.inner();
    // One band may be locked at a time, no band may exceed three rows, and there must be more than
    // one. The whole page of 11 rows needs at least four locks, the smallest source of 5 rows two.
    EXPECT_EQ(1u, limited.maxHeld) << c.what;
    EXPECT_EQ(0u, limited.tooTall) << c.what;
    EXPECT_LT(1u, limited.locks) << c.what;
    const RECT s = whole ? RECT{0, 0, 13, 11} : c.src;
    for (int32_t ty = 0; ty < t.h; ++ty)
      for (int32_t tx = 0; tx < t.w; ++tx) {
        // Inverse of the enlargement: with source column 9 and zoom 2, target column 5 comes from
        // 9 + 5 / 2 = 11.
        const int32_t px = s.left + (tx - c.dest.left) / int32_t(c.zoom);
        const int32_t py = s.top + (ty - c.dest.top) / int32_t(c.zoom);
        // A source reaching past the page is cut, not rescaled. From {5, 4, 25, 24} just 8 x 7
        // pixels exist, so the rest of the 20 x 20 destination must keep the fill.
        const bool inside = tx >= c.dest.left && ty >= c.dest.top && px < s.right && py < s.bottom && px < 13 &&
                            py < 11 && tx < c.dest.right && ty < c.dest.bottom;
        ASSERT_EQ(inside ? Shown(page, uint32_t(px), uint32_t(py)) : 0x123456u, t.At(tx, ty))
            << c.what << " at " << tx << "," << ty;
      }
    IMG_PageDestroy(page);
  }
}

// Stand in for the device's raster capabilities, so that a memory context, which can stretch DIBs,
// takes the other routes through the printing code.
int NoStretching(HDC) { return RC_BITBLT; }
int BitmapsOnly(HDC) { return RC_BITBLT | RC_STRETCHBLT; }

TEST(Print, DevicesWithoutDibStretching) {
  IMG_PAGE page = MakePage(IMG_PF_BGRA32, 6, 5, [](uint32_t x, uint32_t y, uint32_t k) {
    return k == 3 ? uint8_t(x * 50) : Pattern(x, y, k);
  });
  IMG_PageSetBgColor(page, 0x00FFFFFF);
  const VKR_RECT dest = {1, 1, 7, 6};
  Target t(8, 8, 0x123456);
  // The setter hands back the query it replaces. It is restored after the second print so that
  // later prints do not see the reduced capabilities.
  const RasterCapsQuery before = PrintSetRasterCapsQuery(NoStretching);
  EXPECT_EQ(IMG_E_WRONGSTATE, IMG_PagePrint(page, t.dc, &dest, nullptr, 0));
  EXPECT_EQ(0x123456u, t.At(3, 3));
  // Bitmaps only: the page over its background, stretched by the device.
  PrintSetRasterCapsQuery(BitmapsOnly);
  EXPECT_EQ(0u, IMG_PagePrint(page, t.dc, &dest, nullptr, 0));
  PrintSetRasterCapsQuery(before);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 6; ++x) {
      const std::vector<uint8_t> p = PagePixel(page, x, y);
      // The destination is 6 x 5 like the page, so pixels map one to one. Blue of pixel (2, 0) is
      // 49 with alpha 100: (100 * 49 + 155 * 255 + 126) / 255 = 174 over white.
      ASSERT_EQ(OverRgb(Rgb(p), 0xFFFFFF, p[3]), t.At(int32_t(x + 1), int32_t(y + 1))) << x << "," << y;
    }
  IMG_PageDestroy(page);
}

TEST(Print, RefusalsAndNothingToPrint) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 4, 4, Pattern);
  Target t(4, 4, 0x123456);
  const VKR_RECT dest = {0, 0, 4, 4};
  const VKR_RECT reversed = {3, 0, 1, 4};
  const VKR_RECT off = {10, 10, 14, 14};
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PagePrint(page, nullptr, &dest, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PagePrint(nullptr, t.dc, &dest, nullptr, 0));
  // A source with left beyond right is an error, whereas one wholly off the page, or a missing
  // destination, is a valid request that prints nothing and returns 0.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_PagePrint(page, t.dc, &dest, &reversed, 0));
  EXPECT_EQ(0u, IMG_PagePrint(page, t.dc, &dest, &off, 0));
  EXPECT_EQ(0u, IMG_PagePrint(page, t.dc, nullptr, nullptr, 0));
  EXPECT_EQ(0x123456u, t.At(1, 1));
  IMG_PageDestroy(page);
}

// Copies of the recorded call, needed because the metafile is deleted before the checks. Each
// further record overwrites the last, so count must be 1 for the contents to mean anything.
struct Recorded {
  int count = 0;
  EMRSTRETCHDIBITS record;
  std::vector<uint8_t> bits;
  BITMAPINFOHEADER header;
};

// Returning 1 keeps the enumeration going; 0 would end it at the first record of another kind.
int CALLBACK Collect(HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM user) {
  if (r->iType != EMR_STRETCHDIBITS) return 1;
  Recorded* out = reinterpret_cast<Recorded*>(user);
  ++out->count;
  memcpy(&out->record, r, sizeof out->record);
  // The header and pixel offsets in the record count from the start of the record itself.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(r);
  memcpy(&out->header, base + out->record.offBmiSrc, sizeof out->header);
  out->bits.assign(base + out->record.offBitsSrc, base + out->record.offBitsSrc + out->record.cbBitsSrc);
  return 1;
}

TEST(Print, MetafileContextRecordsThePagesOwnPixels) {
  IMG_PAGE page = MakePage(IMG_PF_BGR24, 9, 6, Pattern);
  HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, rec);
  // The destination is three times the source, 18 x 12 from 6 x 4. The record must carry the 6 x 4
  // source pixels and leave the enlarging to whoever plays it.
  const VKR_RECT dest = {10, 20, 28, 32};
  const VKR_RECT src = {2, 1, 8, 5};
  ASSERT_EQ(0u, IMG_PagePrint(page, rec, &dest, &src, 0));
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  Recorded got;
  EnumEnhMetaFile(nullptr, emf, Collect, &got, nullptr);
  DeleteEnhMetaFile(emf);
  ASSERT_EQ(1, got.count);
  EXPECT_EQ(10, got.record.xDest);
  EXPECT_EQ(20, got.record.yDest);
  EXPECT_EQ(18, got.record.cxDest);
  EXPECT_EQ(12, got.record.cyDest);
  EXPECT_EQ(6, got.record.cxSrc);
  EXPECT_EQ(4, got.record.cySrc);
  EXPECT_EQ(24, got.header.biBitCount);
  EXPECT_EQ(6, got.header.biWidth);
  EXPECT_EQ(4, got.header.biHeight);
  // Bottom-up rows of 20 bytes (6 x 3 padded).
  ASSERT_GE(got.bits.size(), 80u);
  // Top row y = 0 is page row 1 and sits last in the bits, at (3 - 0) * 20 = 60; column 0 is page
  // column 2.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      for (uint32_t k = 0; k < 3; ++k)
        ASSERT_EQ(Pattern(x + 2, y + 1, k), got.bits[(3 - y) * 20 + x * 3 + k]) << x << "," << y;
  IMG_PageDestroy(page);
}

}  // namespace

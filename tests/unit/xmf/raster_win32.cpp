// The vector-page table: rasterising into every raster format (through
// IMG_PageConvertToFormat and the slots), bands of swap-file targets,
// progress, the picture slots and drawing into a device context.
#include "xmf_test_util.h"

#include <memory>

#include "color/convert.h"
#include "core/arith.h"
#include "core/swap.h"

using namespace xmft;

namespace {

// A COLORREF is 0x00BBGGRR, so this is 0x0000FF00. Pixel values in the tests use the same order.
constexpr COLORREF kGreen = RGB(0, 255, 0);

// The test picture loaded as a vector page with a green background.
class PictureTest : public ::testing::Test {
 protected:
  // Runs before each test, so a test may convert or resize page_ without affecting the next one.
  void SetUp() override {
    image_ = std::make_unique<LoadedImage>(MakeEmf(DrawTestPicture));
    page_ = image_->Page();
    ASSERT_NE(nullptr, page_);
    ASSERT_EQ(0u, IMG_PageSetBgColor(page_, kGreen));
  }
  // A copy of the page (with the page's background: a copy starts without).
  IMG_PAGE Clone() {
    IMG_PAGE page = nullptr;
    EXPECT_EQ(0u, IMG_PageClone(page_, &page, nullptr));
    // Setting the colour again here lets the tests expect green outside the rectangle for clones
    // as well.
    if (page) IMG_PageSetBgColor(page, kGreen);
    return page;
  }
  std::unique_ptr<LoadedImage> image_;
  // Taken from image_ and not destroyed by the tests, unlike the pages from Clone, which each test
  // destroys itself.
  IMG_PAGE page_ = nullptr;
};

// What IMG_PageGetPixel reports inside and outside the rectangle.
struct FormatCase {
  uint32_t format;
  // The low 24 bits hold the colour and the top byte the alpha, which is 0xFF for formats that
  // have none.
  uint32_t inside, outside;
};

TEST_F(PictureTest, ConversionRasterisesIntoEveryFormat) {
  // GrayValue takes its arguments as blue, green, red. Multiplying a grey by 0x010101 below
  // repeats it in all three channels: 0x50 becomes 0x505050.
  const uint32_t redGray = GrayValue(0, 0, 255), greenGray = GrayValue(0, 255, 0);
  const FormatCase cases[] = {
      {IMG_PF_BGR24, 0xFF000000u | kRed, 0xFF000000u | kGreen},
      {IMG_PF_GRAY8, 0xFF000000u | redGray * 0x010101u, 0xFF000000u | greenGray * 0x010101u},
      {IMG_PF_BGRA32, 0xFF000000u | kRed, kGreen},                      // alpha 0 outside
      {IMG_PF_GRAYA16, 0xFF000000u | redGray * 0x010101u, greenGray * 0x010101u},
  };
  for (const FormatCase& c : cases) {
    // A new clone for each format, because a conversion uses up the picture.
    IMG_PAGE page = Clone();
    ASSERT_EQ(0u, IMG_PageConvertToFormat(page, c.format)) << c.format;
    uint32_t format = 0, w = 0, h = 0;
    IMG_PageGetFormat(page, &format);
    IMG_PageGetSize(page, &w, &h);
    EXPECT_EQ(c.format, format);
    EXPECT_EQ(100u, w);
    EXPECT_EQ(50u, h);
    EXPECT_EQ(nullptr, Record(page)->d.enhMetafile);  // the picture went with the conversion
    for (const auto& p : kInside) EXPECT_EQ(c.inside, Pixel(page, p[0], p[1])) << c.format << " at " << p[0] << "," << p[1];
    for (const auto& p : kOutside) EXPECT_EQ(c.outside, Pixel(page, p[0], p[1])) << c.format << " at " << p[0] << "," << p[1];
    if (c.format == IMG_PF_GRAY8 || c.format == IMG_PF_GRAYA16) {
      // The grey formats must come with a full table of 256 entries.
      EXPECT_EQ(256u, Record(page)->d.bitmapInfo.biClrUsed);
    }
    IMG_PageDestroy(page);
  }
}

TEST_F(PictureTest, ConversionToPaletteFormatsGoesThroughTwentyFourBits) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_INDEX8}) {
    IMG_PAGE page = Clone();
    ASSERT_EQ(0u, IMG_PageConvertToFormat(page, format));
    uint32_t got = 0;
    IMG_PageGetFormat(page, &got);
    EXPECT_EQ(format, got);
    // The picture's colours are exact in the chosen palette (blue, red, green
    // fit 8 bits; 1 bit keeps the two commonest well enough to tell apart).
    if (format == IMG_PF_INDEX8) {
      // The top byte is masked off because for a palette format it reports the index, not alpha.
      for (const auto& p : kInside) EXPECT_EQ(uint32_t(kRed), Pixel(page, p[0], p[1]) & 0xFFFFFFu);
      for (const auto& p : kOutside) EXPECT_EQ(uint32_t(kGreen), Pixel(page, p[0], p[1]) & 0xFFFFFFu);
    } else {
      EXPECT_NE(Pixel(page, 50, 25) >> 24, Pixel(page, 10, 25) >> 24);  // different indices
    }
    IMG_PageDestroy(page);
  }
}

TEST(Rasterize, EmptyPictureIntoAlphaIsTheBackgroundTransparent) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  HENHMETAFILE empty = CloseEnhMetaFile(dc);
  // The metafile handle is deleted straight after the page is made, so the conversion below can
  // work only from a picture the page holds for itself.
  IMG_PAGE page = VectorPage(empty, 9, 5);
  DeleteEnhMetaFile(empty);
  // As a COLORREF this is pure red. Each pixel of the row is stored blue, green, red, alpha, so
  // the expected bytes are 0, 0, 255, 0.
  ASSERT_EQ(0u, IMG_PageSetBgColor(page, 0x000000FFu));
  ASSERT_EQ(0u, IMG_PageConvertToFormat(page, IMG_PF_BGRA32));
  for (uint32_t y = 0; y < 5; ++y) {
    Bytes row = Row(page, y);
    for (uint32_t x = 0; x < 9; ++x) {
      EXPECT_EQ(0, row[4 * x]);
      EXPECT_EQ(0, row[4 * x + 1]);
      EXPECT_EQ(255, row[4 * x + 2]);
      EXPECT_EQ(0, row[4 * x + 3]);
    }
  }
  IMG_PageDestroy(page);
}

// A target descriptor of the page's size in format f (frame buffer owned).
struct Target {
  PageDescriptor d = {};
  // The slots are called directly with this target, without the page-level conversion. When two is
  // given it becomes the palette for 1-bit output; without it the descriptor has no colours.
  Target(IMG_PAGE page, uint32_t format, const VKR_RGBQUAD* two = nullptr) {
    PageRecord* p = Record(page);
    d.pixelFormat = format;
    d.bitmapInfo.biSize = 40;
    d.bitmapInfo.biWidth = p->d.bitmapInfo.biWidth;
    d.bitmapInfo.biHeight = p->d.bitmapInfo.biHeight;
    d.bitmapInfo.biBitCount = uint16_t(BitsPerPixelOfFormat(format));
    if (two) {
      d.palette[0] = two[0];
      d.palette[1] = two[1];
      d.bitmapInfo.biClrUsed = 2;
    }
    uint32_t st;
    d.frameBuffer = CreatePageFrameBuffer(p, uint32_t(d.bitmapInfo.biWidth), uint32_t(d.bitmapInfo.biHeight),
                                          d.bitmapInfo.biBitCount, 4, &st);
  }
  ~Target() {
    // Drops the reference the constructor took from CreatePageFrameBuffer. The slots draw into the
    // buffer but leave its ownership here.
    if (d.frameBuffer) d.frameBuffer->Release();
  }
  uint32_t Bit(uint32_t x, uint32_t y) const {
    DBitsData bits;
    uint32_t st;
    uint8_t* row = d.frameBuffer->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    // The leftmost pixel is the highest bit of a byte: x = 10 reads byte 1, shifted right by 5.
    // The value is taken before UnlockRow, after which the row pointer must not be used.
    const uint32_t v = (row[x >> 3] >> (7 - (x & 7))) & 1u;
    d.frameBuffer->UnlockRow(&bits);
    return v;
  }
};

TEST_F(PictureTest, MonoThroughTheTargetsPalette) {
  PageRecord* p = Record(page_);
  // Black and white: red is nearer black, a light background nearer white.
  const COLORREF light = RGB(220, 255, 220);
  const VKR_RGBQUAD blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  Target mono(page_, IMG_PF_MONO, blackWhite);
  ASSERT_EQ(0u, VectorRasterizeMono(&p->d, &mono.d, light, nullptr));
  for (const auto& q : kInside) EXPECT_EQ(0u, mono.Bit(q[0], q[1]));
  for (const auto& q : kOutside) EXPECT_EQ(1u, mono.Bit(q[0], q[1]));
  // The same picture with the palette the other way round.
  const VKR_RGBQUAD whiteBlack[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
  // With the palette reversed the bits must flip, which proves that a bit is an index into the
  // target's palette and not a measure of brightness.
  Target swapped(page_, IMG_PF_MONO, whiteBlack);
  ASSERT_EQ(0u, VectorRasterizeMono(&p->d, &swapped.d, light, nullptr));
  for (const auto& q : kInside) EXPECT_EQ(1u, swapped.Bit(q[0], q[1]));
  for (const auto& q : kOutside) EXPECT_EQ(0u, swapped.Bit(q[0], q[1]));
}

TEST_F(PictureTest, SlotsRefuseWhatTheyCannotDraw) {
  PageRecord* p = Record(page_);
  Target gray(page_, IMG_PF_GRAY8), rgba(page_, IMG_PF_BGRA32), mono(page_, IMG_PF_MONO);
  // Each slot takes its own kind of format: the plain one refuses a target with alpha, the alpha
  // one a target without, and the mono one anything but 1 bit.
  EXPECT_EQ(IMG_E_INVALIDARG, VectorRasterize(&p->d, &rgba.d, 0, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, VectorRasterizeAlpha(&p->d, &gray.d, 0, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, VectorRasterizeMono(&p->d, &gray.d, 0, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, VectorRasterize(&p->d, nullptr, 0, nullptr));
  PageDescriptor small = gray.d;
  small.bitmapInfo.biWidth = 10;
  DFrameBuffer* fb = DMemFrameBuffer_New();
  // The buffer really is 10 x 50 at 8 bits, so the descriptor agrees with itself and the mismatch
  // with the 100-wide page is the only reason to refuse.
  ASSERT_EQ(0u, fb->InitStore(10, 50, 8, 4));
  small.frameBuffer = fb;
  EXPECT_EQ(IMG_E_INVALIDARG, VectorRasterize(&p->d, &small, 0, nullptr));
  fb->Release();

  PageDescriptor none = p->d;
  // With no picture the drawing, sizing and copy-out slots report a wrong state, although their
  // targets are the ones that suit them.
  none.enhMetafile = nullptr;
  EXPECT_EQ(IMG_E_WRONGSTATE, VectorRasterize(&none, &gray.d, 0, nullptr));
  EXPECT_EQ(IMG_E_WRONGSTATE, VectorRasterizeAlpha(&none, &rgba.d, 0, nullptr));
  EXPECT_EQ(IMG_E_WRONGSTATE, VectorRasterizeMono(&none, &mono.d, 0, nullptr));
  EXPECT_EQ(IMG_E_WRONGSTATE, VectorSetPictureSize(&none, 5, 5));
  void* out = nullptr;
  EXPECT_EQ(IMG_E_WRONGSTATE, VectorGetPictureCopy(&none, &out));
  EXPECT_EQ(IMG_E_NOTFORPAGEKIND, VectorUnsupported(&p->d));
  // Releasing or copying a missing picture counts as done, not as an error, so clean-up and
  // cloning code need not test for one first.
  EXPECT_EQ(0u, VectorReleasePicture(&none));
  PageDescriptor copy = {};
  EXPECT_EQ(0u, VectorCopyPicture(&none, &copy));
  EXPECT_EQ(nullptr, copy.enhMetafile);
}

TEST_F(PictureTest, PictureSlots) {
  PageRecord* p = Record(page_);
  void* copy = nullptr;
  // The caller gets a metafile of its own and must delete it, as happens further down after the
  // other copy has been released.
  ASSERT_EQ(0u, VectorGetPictureCopy(&p->d, &copy));
  EXPECT_NE(p->d.enhMetafile, copy);
  EXPECT_EQ(IMG_E_INVALIDARG, VectorGetPictureCopy(&p->d, nullptr));

  PageDescriptor other = {};
  ASSERT_EQ(0u, VectorCopyPicture(&p->d, &other));
  ASSERT_NE(nullptr, other.enhMetafile);
  EXPECT_NE(p->d.enhMetafile, other.enhMetafile);
  EXPECT_EQ(0u, VectorReleasePicture(&other));
  EXPECT_EQ(nullptr, other.enhMetafile);
  // The first release clears the handle, so a second one finds nothing to delete and still
  // succeeds.
  EXPECT_EQ(0u, VectorReleasePicture(&other));
  DeleteEnhMetaFile(static_cast<HENHMETAFILE>(copy));

  // A new size stretches the picture.
  EXPECT_EQ(IMG_E_INVALIDARG, VectorSetPictureSize(&p->d, 0, 10));
  // One above INT_MAX, which would turn negative in the signed width and height of the bitmap
  // header.
  EXPECT_EQ(IMG_E_INVALIDARG, VectorSetPictureSize(&p->d, 10, 0x80000000u));
  // The page was 100 x 50, so both sides double and each test point is looked up at twice its
  // coordinates.
  ASSERT_EQ(0u, VectorSetPictureSize(&p->d, 200, 100));
  ASSERT_EQ(0u, IMG_PageConvertToFormat(page_, IMG_PF_BGR24));
  for (const auto& q : kInside) EXPECT_EQ(uint32_t(kRed), Pixel(page_, 2 * q[0], 2 * q[1]) & 0xFFFFFFu);
  for (const auto& q : kOutside) EXPECT_EQ(uint32_t(kGreen), Pixel(page_, 2 * q[0], 2 * q[1]) & 0xFFFFFFu);
}

// Progress: one tick per band's rows, and a stop leaves the page a vector page.
int VKR_CALL CountTicks(uint32_t, uint32_t, int64_t user) {
  // The counter's address travels through the 64-bit user value, and going through intptr_t keeps
  // the casts right for 32-bit and 64-bit builds alike. A result other than 0 lets the work go on.
  int* calls = reinterpret_cast<int*>(static_cast<intptr_t>(user));
  return ++*calls < 0 ? 0 : 1;
}
int VKR_CALL StopAtOnce(uint32_t, uint32_t, int64_t) { return 0; }

TEST_F(PictureTest, ProgressAndStop) {
  int calls = 0;
  IMG_PAGE page = nullptr;
  ASSERT_EQ(0u, IMG_PageClone(page_, &page, nullptr));
  IMG_PageSetCallback(page, CountTicks, static_cast<int64_t>(reinterpret_cast<intptr_t>(&calls)));
  ASSERT_EQ(0u, IMG_PageConvertToFormat(page, IMG_PF_BGR24));
  EXPECT_GT(calls, 0);
  IMG_PageDestroy(page);

  ASSERT_EQ(0u, IMG_PageClone(page_, &page, nullptr));
  IMG_PageSetCallback(page, StopAtOnce, 0);
  // One page serves all three attempts, which works only because a cancelled conversion leaves the
  // picture in place. The palette format is included since it passes through 24 bits first.
  for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32, IMG_PF_INDEX8}) {
    EXPECT_EQ(IMG_E_CANCELLED, IMG_PageConvertToFormat(page, format));
    uint32_t got = 0;
    IMG_PageGetFormat(page, &got);
    EXPECT_EQ(IMG_PF_VECTOR, got);
    EXPECT_NE(nullptr, Record(page)->d.enhMetafile);
  }
  IMG_PageDestroy(page);
}

TEST(Rasterize, BandsOfASwapFileDrawTheSamePixels) {
  // 400 x 300 at 24 bits in a swap file with the smallest view: many bands.
  Bytes emf = MakeEmf([](HDC dc) {
    // The two corner pixels stretch the recorded bounds to 0..399 by 0..299, which makes the page
    // 400 x 300 whatever the shapes between them cover.
    SetPixelV(dc, 0, 0, kBlue);
    SetPixelV(dc, 399, 299, kBlue);
    Paint red(dc, kRed);
    Ellipse(dc, 20, 10, 380, 290);
    Paint blue(dc, kBlue);
    Rectangle(dc, 100, 50, 300, 250);
  });
  LoadedImage image(emf);
  for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32}) {
    IMG_PAGE a = nullptr, b = nullptr;
    ASSERT_EQ(0u, IMG_PageClone(image.Page(), &a, nullptr));
    ASSERT_EQ(0u, IMG_PageClone(image.Page(), &b, nullptr));
    Record(b)->swapMode = 1;  // every frame buffer of 64 KiB and more in a file
    // A view of 65536 bytes holds at most 54 rows of 1200 bytes at 24 bits, or 40 rows of 1600 at
    // 32, so 300 rows need several bands. Both settings must be in place before the conversion
    // creates the frame buffer.
    Record(b)->swapViewSize = 0x10000;
    ASSERT_EQ(0u, IMG_PageConvertToFormat(a, format));
    ASSERT_EQ(0u, IMG_PageConvertToFormat(b, format));
    // Without these two checks the comparison could pass with both pages in memory, or with a
    // single band, and would prove nothing about bands.
    ASSERT_EQ(VKR_FB_FILE, Record(b)->d.frameBuffer->GetType());
    ASSERT_LT(Record(b)->d.frameBuffer->GetMaxRows(400), 300u);
    // The rows are compared whole, so a seam, a shifted band or a wrong origin shows up at its
    // first row.
    for (uint32_t y = 0; y < 300; ++y) ASSERT_EQ(Row(a, y), Row(b, y)) << "row " << y;
    IMG_PageDestroy(a);
    IMG_PageDestroy(b);
  }
}

TEST(Rasterize, AlphaFromWhiteAndBlackRenderings) {
  // Opaque blue, nothing (the background with alpha 0) and red blended at
  // half strength (alpha about 128, red un-premultiplied back to about 255).
  Bytes emf = MakeEmf([](HDC dc) {
    // The corner pixels fix the page at 60 x 20.
    SetPixelV(dc, 0, 0, kBlue);
    SetPixelV(dc, 59, 19, kBlue);
    {
      Paint blue(dc, kBlue);
      Rectangle(dc, 2, 2, 18, 18);
    }
    HDC source = CreateCompatibleDC(dc);
    HBITMAP red = CreateBitmap(16, 16, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(source, red);
    RECT all = {0, 0, 16, 16};
    HBRUSH brush = CreateSolidBrush(kRed);
    // CreateBitmap was given no bits, so the contents are undefined until this fill.
    FillRect(source, &all, brush);
    DeleteObject(brush);
    // A constant alpha of 128 applies to the whole source; the last 0 means that the bitmap's own
    // fourth byte is ignored.
    BLENDFUNCTION half = {AC_SRC_OVER, 0, 128, 0};
    GdiAlphaBlend(dc, 42, 2, 16, 16, source, 0, 0, 16, 16, half);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(source, old);
    DeleteObject(red);
    DeleteDC(source);
  });
  LoadedImage image(emf);
  IMG_PAGE page = image.Page();
  ASSERT_NE(nullptr, page);
  Record(page)->d.bgColor = RGB(10, 20, 30);
  ASSERT_EQ(0u, IMG_PageConvertToFormat(page, IMG_PF_BGRA32));
  Bytes row = Row(page, 10);
  // Row 10 crosses all three areas: x = 10 is in the blue square, 30 in the empty middle and 50 in
  // the blended one.
  EXPECT_EQ((Bytes{255, 0, 0, 255}), Bytes(row.begin() + 4 * 10, row.begin() + 4 * 11));
  // Bytes are in blue, green, red order, so RGB(10, 20, 30) reads 30, 20, 10, followed by alpha 0.
  EXPECT_EQ((Bytes{30, 20, 10, 0}), Bytes(row.begin() + 4 * 30, row.begin() + 4 * 31));
  const uint8_t* blended = row.data() + 4 * 50;
  // Blue and green are 0 in the black rendering: the middle of the run of
  // samples that premultiply to 0 at that alpha.
  EXPECT_EQ(Unpremultiply(0, blended[3]), blended[0]);
  EXPECT_EQ(Unpremultiply(0, blended[3]), blended[1]);
  // Over white the green channel is about 127 and over black it is 0; the difference leaves an
  // alpha of 255 - 127 = 128. Red is 128 over black, and 128 * 255 / 128 gives 255 again. The
  // tolerances allow for rounding in the blend and the division.
  EXPECT_NEAR(255, blended[2], 2);
  EXPECT_NEAR(128, blended[3], 1);
}

TEST_F(PictureTest, DrawPictureScalesTheWindow) {
  PageRecord* p = Record(page_);
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 200;
  info.bmiHeader.biHeight = -100;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(nullptr, section);
  HGDIOBJ old = SelectObject(dc, section);
  // White is a colour that neither the picture nor the page background uses, so untouched pixels
  // can be recognised.
  memset(bits, 0xFF, 200 * 100 * 4);
  // Set to a mode other than the default, so that the check after the first drawing can tell a
  // restored mode from a reset one.
  SetStretchBltMode(dc, HALFTONE);
  // At 32 bits a row is exactly 200 values with no padding. The top byte is masked off because GDI
  // does not keep it meaningful.
  auto at = [&](int x, int y) { return static_cast<const uint32_t*>(bits)[y * 200 + x] & 0xFFFFFFu; };

  // The whole page onto twice its size.
  const VKR_RECT dest = {0, 0, 200, 100};
  ASSERT_EQ(0u, VectorDrawPicture(&p->d, dc, &dest, 0, 0, 100, 50));
  // GDI may batch drawing calls, so the section's memory can be read only after a flush.
  GdiFlush();
  EXPECT_EQ(HALFTONE, GetStretchBltMode(dc));  // restored
  for (const auto& q : kInside) EXPECT_EQ(0xFF0000u, at(2 * q[0], 2 * q[1])) << q[0];  // red in a DIB: 0x00RRGGBB
  // Outside the rectangle the white stays: this slot draws the picture alone and does not paint
  // the page's green background.
  for (const auto& q : kOutside) EXPECT_EQ(0xFFFFFFu, at(2 * q[0], 2 * q[1])) << q[0];

  // The window (25, 5)-(75, 45) onto the whole section: 4 times wider, 2.5 taller.
  memset(bits, 0xFF, 200 * 100 * 4);
  ASSERT_EQ(0u, VectorDrawPicture(&p->d, dc, &dest, 25, 5, 75, 45));
  GdiFlush();
  // The section's centre maps to page (25 + 100 / 4, 5 + 50 / 2.5) = (50, 25), the middle of the
  // window.
  EXPECT_EQ(0xFF0000u, at(100, 50));
  EXPECT_EQ(0xFFFFFFu, at(5, 50));    // page x 26: left of the rectangle
  EXPECT_EQ(0xFF0000u, at(30, 20));   // page (32.5, 13)
  EXPECT_EQ(0xFFFFFFu, at(100, 5));   // page y 7: above it

  // A window from x = 10 to x = 10 has no width, and scaling it would divide by 0.
  EXPECT_EQ(IMG_E_INVALIDARG, VectorDrawPicture(&p->d, dc, &dest, 10, 0, 10, 50));
  EXPECT_EQ(IMG_E_INVALIDARG, VectorDrawPicture(&p->d, nullptr, &dest, 0, 0, 100, 50));
  EXPECT_EQ(IMG_E_INVALIDARG, VectorDrawPicture(&p->d, dc, nullptr, 0, 0, 100, 50));
  PageDescriptor none = p->d;
  none.enhMetafile = nullptr;
  EXPECT_EQ(IMG_E_WRONGSTATE, VectorDrawPicture(&none, dc, &dest, 0, 0, 100, 50));
  // The section has to be deselected before it can be deleted, and the device context goes last.
  SelectObject(dc, old);
  DeleteObject(section);
  DeleteDC(dc);
}

}  // namespace

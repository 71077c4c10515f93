// Stamping an enhanced metafile onto raster pages (ordinal 195): where the
// metafile paints the page takes its colour, everywhere else it keeps its
// own, in every pixel format, over the whole page or a rectangle.
#include "xmf_test_util.h"

using namespace xmft;

namespace {

HENHMETAFILE TestPicture() {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  DrawTestPicture(dc);
  return CloseEnhMetaFile(dc);
}

// The nearest gray (plain colour distance) of pure red: (255 - g)^2 + 2 g^2
// is least at g = 85.
constexpr uint32_t kRedAsGray = 85;

struct StampCase {
  const char* what;
  uint32_t format;
  uint32_t colour;    // of the new page
  uint32_t painted;   // IMG_PageGetPixel where the picture paints red
  uint32_t kept;      // and where it paints nothing
};

IMG_PAGE MakePage(const StampCase& c) {
  IMG_PAGE page = nullptr;
  EXPECT_EQ(0u, IMG_PageCreateNew(100, 50, c.format, c.colour, &page)) << c.what;
  if (page && (c.format == IMG_PF_MONO || c.format == IMG_PF_INDEX8)) {
    // A second palette entry for the picture's red to map to.
    PageDescriptor& d = Record(page)->d;
    d.palette[1] = c.format == IMG_PF_MONO ? VKR_RGBQUAD{0, 0, 0, 0} : VKR_RGBQUAD{0, 0, 255, 0};
    d.bitmapInfo.biClrUsed = 2;
  }
  return page;
}

const StampCase kCases[] = {
    {"mono", IMG_PF_MONO, 0xFFFFFF, 0x01000000u, 0x00FFFFFFu},               // red is nearer black (entry 1)
    {"indexed", IMG_PF_INDEX8, 0x00FF00, 0x01000000u | kRed, 0x0000FF00u},  // entry 1 red, entry 0 green
    {"gray", IMG_PF_GRAY8, 0xC8C8C8, 0xFF000000u | kRedAsGray * 0x010101u, 0xFFC8C8C8u},
    {"gray alpha", IMG_PF_GRAYA16, 0x64C8C8C8, 0xFF000000u | kRedAsGray * 0x010101u, 0x64C8C8C8u},
    {"24-bit", IMG_PF_BGR24, 0x00FF00, 0xFF000000u | kRed, 0xFF00FF00u},
    {"32-bit", IMG_PF_BGRA32, 0x6400FF00, 0xFF000000u | kRed, 0x6400FF00u},
};

TEST(Stamp, WholePageKeepsWhatThePictureLeavesUnpainted) {
  HENHMETAFILE picture = TestPicture();
  for (const StampCase& c : kCases) {
    IMG_PAGE page = MakePage(c);
    ASSERT_EQ(0u, PageStampEnhMetafile(page, picture, nullptr, 0)) << c.what;
    for (const auto& p : kInside) EXPECT_EQ(c.painted, Pixel(page, p[0], p[1])) << c.what << " " << p[0];
    for (const auto& p : kOutside) EXPECT_EQ(c.kept, Pixel(page, p[0], p[1])) << c.what << " " << p[0];
    EXPECT_EQ(1u, Record(page)->d.changeFlags & 1u);
    IMG_PageDestroy(page);
  }
  DeleteEnhMetaFile(picture);
}

TEST(Stamp, IntoARectangleClippedToThePage) {
  HENHMETAFILE picture = TestPicture();
  for (const StampCase& c : kCases) {
    IMG_PAGE page = MakePage(c);
    // (13, 5)-(93, 45): the picture at 0.8 times its size; the red
    // rectangle lands on (37, 13)-(69, 37).  A rectangle reaching past the
    // page is clipped to it first.
    const VKR_RECT rect = {13, 5, 93, 45};
    ASSERT_EQ(0u, PageStampEnhMetafile(page, picture, &rect, 0)) << c.what;
    EXPECT_EQ(c.painted, Pixel(page, 53, 25)) << c.what;
    EXPECT_EQ(c.painted, Pixel(page, 40, 16)) << c.what;
    for (int x : {5, 20, 75, 97}) EXPECT_EQ(c.kept, Pixel(page, x, 25)) << c.what << " " << x;
    EXPECT_EQ(c.kept, Pixel(page, 53, 2)) << c.what;
    IMG_PageDestroy(page);

    page = MakePage(c);
    const VKR_RECT past = {50, 25, 400, 300};  // becomes (50, 25)-(100, 50)
    ASSERT_EQ(0u, PageStampEnhMetafile(page, picture, &past, 0)) << c.what;
    EXPECT_EQ(c.painted, Pixel(page, 75, 37)) << c.what;
    EXPECT_EQ(c.kept, Pixel(page, 25, 37)) << c.what;
    IMG_PageDestroy(page);
  }
  DeleteEnhMetaFile(picture);
}

TEST(Stamp, Refusals) {
  HENHMETAFILE picture = TestPicture();
  IMG_PAGE page = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateNew(20, 10, IMG_PF_BGR24, 0, &page));
  const VKR_RECT outside = {30, 0, 40, 10}, empty = {5, 5, 5, 8};
  EXPECT_EQ(IMG_E_INVALIDARG, PageStampEnhMetafile(page, picture, &outside, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, PageStampEnhMetafile(page, picture, &empty, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, PageStampEnhMetafile(page, nullptr, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, PageStampEnhMetafile(nullptr, picture, nullptr, 0));
  Record(page)->dcHandle = reinterpret_cast<void*>(1);
  EXPECT_EQ(IMG_E_DCINUSE, PageStampEnhMetafile(page, picture, nullptr, 0));
  Record(page)->dcHandle = nullptr;
  EXPECT_EQ(0u, Pixel(page, 10, 5) & 0xFFFFFFu);  // nothing was drawn
  IMG_PageDestroy(page);

  IMG_PAGE vector = VectorPage(picture, 20, 10);
  EXPECT_EQ(IMG_E_INVALIDFORMAT, PageStampEnhMetafile(vector, picture, nullptr, 0));
  IMG_PageDestroy(vector);
  DeleteEnhMetaFile(picture);
}

}  // namespace

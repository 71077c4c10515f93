// CopyWithConversion: the selector, the generic row kernels, composing,
// palette matching, bit offsets and clipping.
#include <gtest/gtest.h>

#include <vector>

#include "color/copy_convert.h"
#include "common/page_fixture.h"
#include "unit/convert/two_pixels.h"

using namespace fixture;

namespace {

IMG_PAGE NewPage(uint32_t w, uint32_t h, uint32_t format, uint32_t color = 0) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, color, &p), IMG_OK);
  return p;
}

TEST(CopySelector, Table) {
  struct Case {
    uint32_t dest, src;
    bool worker;
    uint32_t needDest, needSrc;
  } cases[] = {
      {1, 1, true, 1, 1},  {1, 3, false, 5, 3}, {1, 6, false, 5, 6}, {2, 1, true, 2, 1},
      {2, 2, true, 2, 2},  {2, 3, false, 5, 3}, {2, 5, false, 5, 5}, {2, 4, false, 6, 4},
      {2, 6, false, 6, 6}, {2, 9, false, 2, 6}, {3, 1, true, 3, 1},  {6, 4, true, 6, 4},
      {4, 0, false, 4, 6}, {7, 5, false, 6, 5}, {0, 1, false, 6, 1}, {1, 8, false, 5, 8},
  };
  for (const Case& c : cases) {
    uint32_t nd = 99, ns = 99;
    const CopyWorker w = SelectCopyWorker(c.dest, &nd, c.src, &ns);
    EXPECT_EQ(w != nullptr, c.worker) << c.dest << "<-" << c.src;
    EXPECT_EQ(nd, c.needDest) << c.dest << "<-" << c.src;
    EXPECT_EQ(ns, c.needSrc) << c.dest << "<-" << c.src;
  }
}

// The generic kernels give what the format change gives for the same
// pixels (values of two_pixels.h).
TEST(Copy, GenericKernelsByHand) {
  struct Case {
    uint32_t src, dst;
    std::vector<uint8_t> row;
  } cases[] = {
      {1, 3, {96, 21}}, {2, 3, {96, 21}}, {3, 3, {200, 21}}, {4, 3, {200, 21}}, {5, 3, {96, 21}}, {6, 3, {96, 21}},
      {2, 4, {96, 255, 21, 255}}, {4, 4, {200, 77, 21, 255}}, {6, 4, {96, 77, 21, 255}},
      {1, 5, {200, 100, 50, 10, 20, 30}}, {3, 5, {200, 200, 200, 21, 21, 21}}, {6, 5, {200, 100, 50, 10, 20, 30}},
      {2, 6, {200, 100, 50, 255, 10, 20, 30, 255}}, {4, 6, {200, 200, 200, 77, 21, 21, 21, 255}},
      {5, 6, {200, 100, 50, 255, 10, 20, 30, 255}}, {6, 6, {200, 100, 50, 77, 10, 20, 30, 255}},
  };
  for (const Case& c : cases) {
    Page s(TwoPixelPage(c.src));
    Page d(NewPage(2, 2, c.dst));
    ASSERT_EQ(CopyWithConversion(d.d(), s.d(), nullptr, 0, 0, 0, nullptr), IMG_OK);
    const std::vector<uint8_t> px = ReadPixels(d);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + c.row.size()), c.row) << c.dst << "<-" << c.src;
  }
}

TEST(Copy, ComposingAlpha) {
  // 32-bit source (B 200, G 100, R 50) with alphas 0, 255, 128 over a 24-bit
  // destination of (0, 0, 255): alpha 0 keeps the destination, 255 takes the
  // source, 128 gives floor((128 f + 127 b + 126) / 255).
  Page s(NewPage(3, 1, 6));
  WritePixels(s, {200, 100, 50, 0, 200, 100, 50, 255, 200, 100, 50, 128});
  Page d(NewPage(3, 1, 5, 0x0000FF));
  ASSERT_EQ(CopyWithConversion(d.d(), s.d(), nullptr, 0, 0, kCopyCompose, nullptr), IMG_OK);
  const auto c = [](uint32_t f, uint32_t b) { return uint8_t((128 * f + 127 * b + 126) / 255); };
  EXPECT_EQ(ReadPixels(d), (std::vector<uint8_t>{0, 0, 255, 200, 100, 50, c(200, 0), c(100, 0), c(50, 255)}));
  // Gray + alpha over gray + alpha: both bytes compose with the source alpha.
  Page ga(NewPage(2, 1, 4));
  WritePixels(ga, {255, 128, 10, 0});
  Page gd(NewPage(2, 1, 4));
  WritePixels(gd, {0, 0, 90, 40});
  ASSERT_EQ(CopyWithConversion(gd.d(), ga.d(), nullptr, 0, 0, kCopyCompose, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(gd), (std::vector<uint8_t>{128, c(128, 0), 90, 40}));
  // Without the flag the source is copied as it is.
  Page d2(NewPage(3, 1, 5, 0x0000FF));
  ASSERT_EQ(CopyWithConversion(d2.d(), s.d(), nullptr, 0, 0, 0, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(d2), (std::vector<uint8_t>{200, 100, 50, 200, 100, 50, 200, 100, 50}));
}

// An 8-bit source using three colours into an 8-bit destination.
struct IndexedCopy {
  Page src, dst;
  IndexedCopy(uint32_t destEntries) : src(NewPage(3, 2, 2)), dst(NewPage(3, 2, 2)) {
    PageDescriptor* s = src.d();
    s->palette[0] = {10, 10, 10, 0};
    s->palette[1] = {200, 0, 0, 0};
    s->palette[2] = {0, 0, 90, 0};
    s->palette[3] = {1, 2, 3, 0};  // unused
    s->bitmapInfo.biClrUsed = 4;
    WritePixels(src, {0, 1, 2, 0, 1, 2});
    PageDescriptor* d = dst.d();
    for (uint32_t i = 0; i < destEntries; ++i) d->palette[i] = {uint8_t(40 + i % 100), 120, 120, 0};
    d->bitmapInfo.biClrUsed = destEntries;
  }
};

TEST(Copy, FullPaletteWithoutTheColorsFails) {
  IndexedCopy c(256);
  const Snapshot before = Take(c.dst);
  EXPECT_EQ(CopyWithConversion(c.dst.d(), c.src.d(), nullptr, 0, 0, 0, nullptr), IMG_E_INVALIDCOLOR);
  EXPECT_TRUE(Take(c.dst) == before);
  // With flag 2 each colour takes its nearest entry.
  ASSERT_EQ(CopyWithConversion(c.dst.d(), c.src.d(), nullptr, 0, 0, kCopyApproximate, nullptr), IMG_OK);
  const VKR_RGBQUAD* pal = c.dst.d()->palette;
  auto nearest = [&](const VKR_RGBQUAD& q) {
    uint32_t best = ~0u, idx = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      const int db = pal[i].rgbBlue - q.rgbBlue, dg = pal[i].rgbGreen - q.rgbGreen, dr = pal[i].rgbRed - q.rgbRed;
      const uint32_t d = uint32_t(db * db + dg * dg + dr * dr);
      if (d < best) best = d, idx = i;
    }
    return uint8_t(idx);
  };
  const uint8_t n0 = nearest(c.src.d()->palette[0]), n1 = nearest(c.src.d()->palette[1]),
                n2 = nearest(c.src.d()->palette[2]);
  EXPECT_EQ(ReadPixels(c.dst), (std::vector<uint8_t>{n0, n1, n2, n0, n1, n2}));
  EXPECT_EQ(c.dst.d()->bitmapInfo.biClrUsed, 256u);
}

TEST(Copy, UnmatchedColorsFarthestFirst) {
  // (10, 10, 10) is in the palette twice (entries 7 and 9): the search from
  // the last entry down takes 9.  One entry is free for the two unmatched
  // colours: without flag 2 that fails; with it the farther one, (200, 0,
  // 0) at distance 61^2 + 2 * 120^2 from entry 99, is appended as 255, and
  // (0, 0, 90) then takes its nearest entry of the palette as it now
  // stands, 7 (10^2 + 10^2 + 80^2, the first of the two).
  IndexedCopy c(255);
  c.dst.d()->palette[7] = {10, 10, 10, 0};
  c.dst.d()->palette[9] = {10, 10, 10, 0};
  const Snapshot before = Take(c.dst);
  ASSERT_EQ(CopyWithConversion(c.dst.d(), c.src.d(), nullptr, 0, 0, 0, nullptr), IMG_E_INVALIDCOLOR);
  EXPECT_TRUE(Take(c.dst) == before);
  ASSERT_EQ(CopyWithConversion(c.dst.d(), c.src.d(), nullptr, 0, 0, kCopyApproximate, nullptr), IMG_OK);
  EXPECT_EQ(c.dst.d()->bitmapInfo.biClrUsed, 256u);
  EXPECT_EQ(c.dst.d()->palette[255].rgbBlue, 200);
  EXPECT_EQ(c.dst.d()->palette[255].rgbReserved, 0);
  EXPECT_EQ(ReadPixels(c.dst), (std::vector<uint8_t>{9, 255, 7, 9, 255, 7}));
}

// Indexed copies whose destination already holds the source's colours:
// every index takes the last entry of its colour (duplicates included),
// the destination's palette is left as it was, and an entry the source does
// not use but the destination lacks neither blocks that nor gets appended.
TEST(Copy, IndexedIntoAPaletteThatHoldsTheColors) {
  struct Case {
    const char* name;
    bool duplicate, missingUnused;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {"same palette", false, false, {0, 1, 2, 3, 1, 0}},
      {"colour of index 1 also at 200", true, false, {0, 200, 2, 3, 200, 0}},
      {"an unused colour missing", false, true, {0, 1, 2, 3, 1, 0}},
      {"both", true, true, {0, 200, 2, 3, 200, 0}},
  };
  for (const Case& c : cases) {
    Page src(NewPage(3, 2, 2)), dst(NewPage(3, 2, 2));
    for (uint32_t i = 0; i < 256; ++i) src.d()->palette[i] = {uint8_t(i), uint8_t(255 - i), 7, 0};
    src.d()->bitmapInfo.biClrUsed = 256;
    WritePixels(src, {0, 1, 2, 3, 1, 0});
    if (c.duplicate) src.d()->palette[200] = src.d()->palette[1];
    for (uint32_t i = 0; i < 256; ++i) dst.d()->palette[i] = src.d()->palette[i];
    if (c.missingUnused) src.d()->palette[77] = {9, 9, 9, 0};  // not in dst, not used
    dst.d()->bitmapInfo.biClrUsed = 256;
    const Snapshot before = Take(dst);
    ASSERT_EQ(CopyWithConversion(dst.d(), src.d(), nullptr, 0, 0, 0, nullptr), IMG_OK) << c.name;
    EXPECT_EQ(ReadPixels(dst), c.pixels) << c.name;
    EXPECT_TRUE(Take(dst).palette == before.palette) << c.name;
    EXPECT_EQ(dst.d()->bitmapInfo.biClrUsed, 256u) << c.name;
  }
}

TEST(Copy, MonoBitsAtOffsetsAndClipping) {
  // Source 1-bit 20 x 2 with a pattern; copy its columns 5.. into the
  // destination from column 3 (both inside bytes), 9 columns wide.
  Page s(NewPage(20, 2, 1));
  s.d()->palette[1] = {255, 255, 255, 0};
  s.d()->bitmapInfo.biClrUsed = 2;
  WritePixels(s, {0xB3, 0x5C, 0xA0, 0x0F, 0xF0, 0x50});
  Page d(NewPage(16, 2, 1));
  d.d()->palette[1] = {255, 255, 255, 0};
  d.d()->bitmapInfo.biClrUsed = 2;
  WritePixels(d, {0xFF, 0xFF, 0x00, 0x00});
  VKR_RECT r = {3, 0, 12, 2};
  ASSERT_EQ(CopyWithConversion(d.d(), s.d(), &r, 5, 0, 0, nullptr), IMG_OK);
  const std::vector<uint8_t> sp = ReadPixels(s), dp = ReadPixels(d);
  const std::vector<uint8_t> d0 = {0xFF, 0xFF, 0x00, 0x00};
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const bool inside = x >= 3 && x < 12;
      const uint32_t sx = x - 3 + 5;
      const uint32_t want = inside ? (sp[y * 3 + sx / 8] >> (7 - sx % 8)) & 1 : (d0[y * 2 + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ((dp[y * 2 + x / 8] >> (7 - x % 8)) & 1u, want) << x << "," << y;
    }
  // Into 8-bit: bits become indices of the matched palette.
  Page e(NewPage(20, 2, 2));
  e.d()->bitmapInfo.biClrUsed = 0;
  VKR_RECT left = {-2, 0, 20, 2};  // two columns left of the page: the source starts 2 further
  ASSERT_EQ(CopyWithConversion(e.d(), s.d(), &left, 0, 0, 0, nullptr), IMG_OK);
  const std::vector<uint8_t> ep = ReadPixels(e);
  const uint8_t white = static_cast<uint8_t>(e.d()->palette[0].rgbRed == 255 ? 0 : 1);
  for (uint32_t x = 0; x < 18; ++x) {
    const uint32_t bit = (sp[(x + 2) / 8] >> (7 - (x + 2) % 8)) & 1;
    EXPECT_EQ(ep[x] == white, bit == 1) << x;
  }
  // A source start beyond the source copies nothing.
  const Snapshot before = Take(d);
  EXPECT_EQ(CopyWithConversion(d.d(), s.d(), nullptr, 20, 0, 0, nullptr), IMG_OK);
  EXPECT_EQ(CopyWithConversion(d.d(), s.d(), nullptr, 0x80000000u, 0, 0, nullptr), IMG_OK);
  EXPECT_TRUE(Take(d) == before);
}

TEST(Copy, ClonesGoThroughTheSameFormatCopy) {
  for (uint32_t f = 1; f <= 6; ++f) {
    for (bool swapped : {false, true}) {
      Page p(NewTestPage(f, swapped));
      IMG_PAGE raw = nullptr;
      const int32_t w = static_cast<int32_t>(PageWidth(p.d())), h = static_cast<int32_t>(PageHeight(p.d()));
      VKR_RECT r = {1, 1, w - 2, h - 1};
      ASSERT_EQ(IMG_PageClone(p, &raw, &r), IMG_OK) << f;
      Page c(raw);
      ASSERT_EQ(PageWidth(c.d()), uint32_t(w - 3));
      const std::vector<uint8_t> a = ReadPixels(p), b = ReadPixels(c);
      const uint32_t bpp = Bpp(f), ra = RowBytes(p), rb = RowBytes(c);
      for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 2; ++x) {
          if (bpp == 1) {
            ASSERT_EQ((a[y * ra + x / 8] >> (7 - x % 8)) & 1, (b[(y - 1) * rb + (x - 1) / 8] >> (7 - (x - 1) % 8)) & 1);
          } else {
            ASSERT_EQ(memcmp(&a[y * ra + x * bpp / 8], &b[(y - 1) * rb + (x - 1) * bpp / 8], bpp / 8), 0)
                << f << " " << x << "," << y;
          }
        }
    }
  }
}

}  // namespace

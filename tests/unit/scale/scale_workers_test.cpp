// The scale workers on frame buffers: hand-derived pixels for small cases,
// the read and write kinds, 1-bit merging, failures, and properties on
// random pixels (swap files give the bytes memory gives, plain kernels the
// bytes vector kernels give, cross-format filtering the same-format one's).
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu.h"
#include "core/runtime/fault.h"
#include "core/runtime/progress.h"
#include "geometry/scale.h"
#include "unit/scale/geometry_test_util.h"

using geotest::Fb;
using geotest::MemFb;
using geotest::ReadPixels;
using geotest::SwapFb;
using geotest::WritePixels;

namespace {

// Runs scale workers on small frame buffers and compares the destination with pixels worked out by
// hand, or with a second run that has to give the same bytes. Scale picks the worker for a pair of
// formats and a mode and calls it on a window and a rectangle; RunWhole does so for whole pages.
// The failure tests mostly call the worker themselves and check its status, the locks left open
// and the progress ticks. Formats are the numbers 1 to 6, which index this table of bits per
// pixel, so a frame buffer must be made with the entry of the format its worker is picked for.
constexpr uint32_t kBpp[7] = {0, 1, 8, 8, 16, 24, 32};

// The window l, t, r, b is in source pixels and may have fractions; rc is in whole destination
// pixels and taken by value, so callers can write it in braces. Without a worker for the pair it
// returns a value that no caller expects, so the test fails instead of calling null.
uint32_t Scale(int32_t mode, uint32_t sf, uint32_t df, DFrameBuffer* src, double l, double t,
             double r, double b, DFrameBuffer* dst, VKR_RECT rc, const VKR_RGBQUAD* pal = nullptr,
             DCallback* cb = nullptr) {
  ScaleWorker w = SelectScaleWorker(sf, nullptr, df, nullptr, mode);
  EXPECT_NE(w, nullptr) << sf << "->" << df << " mode " << mode;
  if (!w) return 0xFFFFFFFFu;
  return w(src, l, t, r, b, dst, &rc, cb, pal);
}

// Whole source into the whole destination.
uint32_t RunWhole(int32_t mode, uint32_t sf, uint32_t df, DFrameBuffer* src, DFrameBuffer* dst,
                  const VKR_RGBQUAD* pal = nullptr) {
  // The rectangle comes from the destination's own size, so the scale factors follow from the two
  // frame buffers alone.
  VKR_RECT rc = {0, 0, static_cast<int32_t>(dst->GetWidth()), static_cast<int32_t>(dst->GetHeight())};
  return Scale(mode, sf, df, src, 0, 0, src->GetWidth(), src->GetHeight(), dst, rc, pal);
}

// An 8-bit page from its pixels, row after row. WritePixels insists on exactly w * h of them.
Fb Gray(uint32_t w, uint32_t h, std::vector<uint8_t> px) {
  Fb fb = MemFb(w, h, 8);
  WritePixels(fb.get(), px);
  return fb;
}

TEST(ScaleNearest, DoublingRepeatsEachPixelInABlock) {
  // Twelve different bytes, so a wrong pixel or a swapped channel shows. Destination pixel 3,1 for
  // example must be source pixel 1,0 with the bytes 4, 5, 6.
  Fb src = MemFb(2, 2, 24);
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  WritePixels(src.get(), px);
  Fb dst = MemFb(4, 4, 24);
  ASSERT_EQ(RunWhole(kScaleNearest, 5, 5, src.get(), dst.get()), 0u);
  std::vector<uint8_t> out = ReadPixels(dst.get());
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(out[(y * 4 + x) * 3 + c], px[((y / 2) * 2 + x / 2) * 3 + c]) << x << "," << y;
}

TEST(ScaleNearest, TakesThePixelUnderTheCentre) {
  // Window 0.5 .. 2.5 into two pixels: centres at 1.0 and 2.0 of the hull.
  Fb src = Gray(3, 1, {10, 20, 30});
  Fb dst = MemFb(2, 1, 8);
  ASSERT_EQ(Scale(kScaleNearest, 3, 3, src.get(), 0.5, 0, 2.5, 1, dst.get(), {0, 0, 2, 1}), 0u);
  // Both centres fall on the border of two pixels and take the one that starts there: 1.0 gives
  // 20, not 10.
  EXPECT_EQ(ReadPixels(dst.get()), (std::vector<uint8_t>{20, 30}));
}

TEST(ScaleArea, HalvingTruncatesTheMeanOfEachBlock) {
  // The block sums 7, 803, 1 and 1019 all leave a remainder, so rounding to nearest would give 2,
  // 201, 0 and 255 and fail.
  Fb src = Gray(4, 4, {1, 2, 200, 201,   //
                       2, 2, 201, 201,   //
                       0, 0, 255, 255,   //
                       0, 1, 255, 254});
  Fb dst = MemFb(2, 2, 8);
  ASSERT_EQ(RunWhole(kScaleArea, 3, 3, src.get(), dst.get()), 0u);
  // (2048 * 2048 * sum) >> 24 = sum / 4, rounded down: 7/4, 803/4, 1/4, 1019/4
  EXPECT_EQ(ReadPixels(dst.get()), (std::vector<uint8_t>{1, 200, 0, 254}));
}

TEST(ScaleArea, EnlargingKeepsInnerPixelsAndMixesAStraddle) {
  // Each destination pixel covers two thirds of a source pixel. The outer two lie inside one pixel
  // and must return it unchanged, so their weights may lose nothing.
  Fb src = Gray(2, 1, {10, 251});
  Fb dst = MemFb(3, 1, 8);
  ASSERT_EQ(RunWhole(kScaleArea, 3, 3, src.get(), dst.get()), 0u);
  // The middle footprint [0.67, 1.33) takes 2048 of each: (2048 * 261 * 4096) >> 24
  EXPECT_EQ(ReadPixels(dst.get()), (std::vector<uint8_t>{10, 130, 251}));
}

TEST(ScaleCubic, EdgesReplicateAtBothEndsOfBothAxes) {
  // 4 -> 8 from column 0.  Column 0: taps -2, -1, 0, 1 weigh 11, 1291,
  // 2507, 288 and the first three read pixel 0: 3809 * 100 + 288 * 200.
  // Column 7: taps 2..5 weigh 288, 2507, 1291, 11: 288 * 50 + 3809 * 30.
  // The single row: all four vertical taps read row 0 (683 + 2731 + 683).
  const std::vector<uint8_t> v = {100, 200, 50, 30};
  // The products are 64-bit because 538250 * 4097 = 2205210250 is already too large for a signed
  // 32-bit int.
  const uint8_t first = (438500ull * 4097) >> 24;   // 107
  // Column 1: taps -1 to 2 weigh 288, 2507, 1291 and 11, and tap -1 reads pixel 0, so the sum is
  // 2795 * 100 + 1291 * 200 + 11 * 50 = 538250.
  const uint8_t second = (538250ull * 4097) >> 24;  // 131
  const uint8_t last = (128670ull * 4097) >> 24;    // 31
  {
    Fb src = Gray(4, 1, v);
    Fb dst = MemFb(8, 1, 8);
    ASSERT_EQ(RunWhole(kScaleCubic, 3, 3, src.get(), dst.get()), 0u);
    std::vector<uint8_t> out = ReadPixels(dst.get());
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[1], second);
    EXPECT_EQ(out[7], last);
  }
  {
    // The same case turned by a quarter. The weights 4097 now come from the single column and the
    // others from the rows; their product before the shift is the same, so the bytes are too.
    Fb src = Gray(1, 4, v);
    Fb dst = MemFb(1, 8, 8);
    ASSERT_EQ(RunWhole(kScaleCubic, 3, 3, src.get(), dst.get()), 0u);
    std::vector<uint8_t> out = ReadPixels(dst.get());
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[1], second);
    EXPECT_EQ(out[7], last);
  }
}

TEST(ScaleCubic, UniformPagesStayWithinOneLevel) {
  // Source and destination sizes: the axes are reduced and enlarged independently, one case keeps
  // its size, and one has a single source row that all vertical taps must share.
  const uint32_t sizes[][4] = {{7, 5, 19, 3}, {13, 9, 4, 22}, {3, 3, 3, 3}, {50, 1, 7, 40}};
  for (uint32_t f = 3; f <= 6; ++f) {
    const uint32_t B = kBpp[f] / 8;
    for (const auto& sz : sizes) {
      Fb src = MemFb(sz[0], sz[1], kBpp[f]);
      // One level per channel, so a sample that slips into the next channel shows. Level 0 allows
      // no loss, since -1 is no byte.
      const uint8_t level[4] = {255, 0, 128, 1};
      std::vector<uint8_t> px(static_cast<size_t>(sz[0]) * sz[1] * B);
      for (size_t i = 0; i < px.size(); ++i) px[i] = level[i % B];
      WritePixels(src.get(), px);
      Fb dst = MemFb(sz[2], sz[3], kBpp[f]);
      ASSERT_EQ(RunWhole(kScaleCubic, f, f, src.get(), dst.get()), 0u);
      std::vector<uint8_t> out = ReadPixels(dst.get());
      for (size_t i = 0; i < out.size(); ++i) {
        const int v = level[i % B];
        // Where the weights of both axes sum to 4095 instead of 4096, truncation costs one level:
        // 255 * 4095 * 4095 >> 24 is 254. A sum slightly above 4096 must not push 255 past a byte.
        EXPECT_TRUE(out[i] == v || out[i] == v - 1) << "format " << f << " got " << int(out[i]);
      }
    }
  }
}

TEST(ScaleMono, ARectangleInsideOneByteChangesOnlyItsBits) {
  Fb src = MemFb(4, 1, 1);
  WritePixels(src.get(), {0x00});
  Fb dst = MemFb(16, 2, 1);
  WritePixels(dst.get(), {0xFF, 0xFF, 0xFF, 0xFF});
  // Bits count from the top of the byte, so columns 2 to 4 are the mask 0x38, and clearing them in
  // 0xFF leaves 0xC7.
  ASSERT_EQ(Scale(kScaleNearest, 1, 1, src.get(), 0, 0, 4, 1, dst.get(), {2, 0, 5, 1}), 0u);
  EXPECT_EQ(ReadPixels(dst.get()), (std::vector<uint8_t>{0xC7, 0xFF, 0xFF, 0xFF}));

  Fb pat = MemFb(3, 1, 1);
  WritePixels(pat.get(), {0xA0});  // 1 0 1
  Fb zero = MemFb(16, 2, 1);
  WritePixels(zero.get(), {0, 0, 0, 0});
  // Pattern 1 0 1 lands on columns 3 to 5 of the second row: 0x10 + 0x04 = 0x14 in its first byte,
  // the third byte of the page.
  ASSERT_EQ(Scale(kScaleNearest, 1, 1, pat.get(), 0, 0, 3, 1, zero.get(), {3, 1, 6, 2}), 0u);
  EXPECT_EQ(ReadPixels(zero.get()), (std::vector<uint8_t>{0, 0, 0x14, 0}));
}

TEST(ScaleMono, RectanglesAcrossBytesKeepTheirNeighbours) {
  // Source bits 1 at every column; destination rectangle 5 .. 21 of 24.
  Fb src = MemFb(8, 1, 1);
  WritePixels(src.get(), {0xFF});
  Fb dst = MemFb(24, 1, 1);
  WritePixels(dst.get(), {0x00, 0x00, 0x00});
  // The rectangle takes three bits of the first byte, the whole second and five bits of the third,
  // so the first and last bytes must be merged and the middle one is replaced.
  ASSERT_EQ(Scale(kScaleNearest, 1, 1, src.get(), 0, 0, 8, 1, dst.get(), {5, 0, 21, 1}), 0u);
  EXPECT_EQ(ReadPixels(dst.get()), (std::vector<uint8_t>{0x07, 0xFF, 0xF8}));
  // Source starting inside a byte: columns 3 .. 10 of 0x1F 0xE0 are all set.
  Fb s2 = MemFb(16, 1, 1);
  WritePixels(s2.get(), {0x1F, 0xE0});
  Fb d2 = MemFb(8, 1, 1);
  WritePixels(d2.get(), {0x00});
  // Reading from the start of the byte instead of column 3 would bring three clear bits into the
  // result.
  ASSERT_EQ(Scale(kScaleNearest, 1, 1, s2.get(), 3, 0, 11, 1, d2.get(), {0, 0, 8, 1}), 0u);
  EXPECT_EQ(ReadPixels(d2.get()), (std::vector<uint8_t>{0xFF}));
}

// One source pixel through every read and write kind (1 x 1 -> 1 x 1 is
// exact in all three modes).
TEST(ScaleCross, ReadAndWriteKinds) {
  // Two entries that differ in each colour byte, so the expected pixel shows which index was read.
  VKR_RGBQUAD pal[256] = {};
  pal[0] = {10, 20, 30, 0};
  pal[1] = {200, 100, 50, 0};
  // The three weights sum to 1024, so the shift by 10 keeps the scale of a level; 98800 >> 10
  // drops its fraction.
  const uint8_t g1 = (117 * 200 + 601 * 100 + 306 * 50) >> 10;  // 96
  const uint8_t g24 = (117 * 10 + 601 * 20 + 306 * 30) >> 10;   // 21
  // A source pixel of format sf and the bytes it must become in format df. Destinations with a
  // fourth or second alpha byte get 255 where the source has none and the source's alpha where it
  // has one; a 1-bit source without a palette reads a set bit as 255.
  struct Case {
    uint32_t sf;
    std::vector<uint8_t> pixel;
    bool palette;
    uint32_t df;
    std::vector<uint8_t> expect;
  } cases[] = {
      {1, {0x80}, true, 3, {g1}},
      {1, {0x80}, true, 4, {g1, 255}},
      {1, {0x80}, true, 5, {200, 100, 50}},
      {1, {0x00}, true, 6, {10, 20, 30, 255}},
      {1, {0x80}, false, 5, {255, 255, 255}},
      {2, {1}, true, 3, {g1}},
      {2, {1}, true, 4, {g1, 255}},
      {2, {1}, true, 5, {200, 100, 50}},
      {2, {1}, true, 6, {200, 100, 50, 255}},
      {3, {77}, false, 4, {77, 255}},
      {3, {77}, false, 5, {77, 77, 77}},
      {3, {77}, false, 6, {77, 77, 77, 255}},
      {4, {90, 40}, false, 3, {90}},
      {4, {90, 40}, false, 5, {90, 90, 90}},
      {4, {90, 40}, false, 6, {90, 90, 90, 40}},
      {5, {10, 20, 30}, false, 3, {g24}},
      {5, {10, 20, 30}, false, 4, {g24, 255}},
      {5, {10, 20, 30}, false, 6, {10, 20, 30, 255}},
      {6, {10, 20, 30, 40}, false, 3, {g24}},
      {6, {10, 20, 30, 40}, false, 4, {g24, 40}},
      {6, {10, 20, 30, 40}, false, 5, {10, 20, 30}},
  };
  // In cubic mode all taps read the one pixel and weigh 4097 on each axis, so even 255 survives
  // the truncation: 255 * 4097 * 4097 >> 24 is 255.
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    for (const Case& c : cases) {
      Fb src = MemFb(1, 1, kBpp[c.sf]);
      WritePixels(src.get(), c.pixel);
      Fb dst = MemFb(1, 1, kBpp[c.df]);
      ASSERT_EQ(RunWhole(mode, c.sf, c.df, src.get(), dst.get(), c.palette ? pal : nullptr), 0u);
      EXPECT_EQ(ReadPixels(dst.get()), c.expect) << c.sf << "->" << c.df << " mode " << mode;
    }
  }
}

// The cross-format filters weigh converted samples exactly as the
// same-format filters weigh the samples themselves.
TEST(ScaleCross, FiltersLikeTheSameFormatWorker) {
  // Reduced across and enlarged down, so one run covers both kinds of footprint.
  const uint32_t sw = 23, sh = 17, dw = 9, dh = 31;
  for (int32_t mode : {kScaleArea, kScaleCubic}) {
    Fb s24 = MemFb(sw, sh, 24), s32 = MemFb(sw, sh, 32), s8 = MemFb(sw, sh, 8);
    geotest::FillRandom(s24.get(), 1);
    geotest::FillRandom(s32.get(), 2);
    geotest::FillRandom(s8.get(), 3);
    Fb a = MemFb(dw, dh, 24), b = MemFb(dw, dh, 32);
    ASSERT_EQ(RunWhole(mode, 5, 5, s24.get(), a.get()), 0u);
    ASSERT_EQ(RunWhole(mode, 5, 6, s24.get(), b.get()), 0u);
    std::vector<uint8_t> pa = ReadPixels(a.get()), pb = ReadPixels(b.get());
    for (size_t i = 0; i < dw * dh; ++i) {
      // The alpha must be exactly 255 here, without the one level of loss that filtered samples
      // are allowed in cubic mode.
      ASSERT_EQ(pb[4 * i + 3], 255);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(pb[4 * i + c], pa[3 * i + c]) << "24->32 mode " << mode;
    }
    Fb c32 = MemFb(dw, dh, 32), c24 = MemFb(dw, dh, 24);
    ASSERT_EQ(RunWhole(mode, 6, 6, s32.get(), c32.get()), 0u);
    ASSERT_EQ(RunWhole(mode, 6, 5, s32.get(), c24.get()), 0u);
    std::vector<uint8_t> p32 = ReadPixels(c32.get()), p24 = ReadPixels(c24.get());
    for (size_t i = 0; i < dw * dh; ++i)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(p24[3 * i + c], p32[4 * i + c]) << "32->24 mode " << mode;
    Fb g = MemFb(dw, dh, 8), g24 = MemFb(dw, dh, 24);
    ASSERT_EQ(RunWhole(mode, 3, 3, s8.get(), g.get()), 0u);
    // A gray source filtered into 24 bits must give the filtered gray in all three channels.
    ASSERT_EQ(RunWhole(mode, 3, 5, s8.get(), g24.get()), 0u);
    std::vector<uint8_t> pg = ReadPixels(g.get()), pg24 = ReadPixels(g24.get());
    for (size_t i = 0; i < dw * dh; ++i)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(pg24[3 * i + c], pg[i]) << "8->24 mode " << mode;
  }
}

// Nearest and area at the same size copy the pixels.
TEST(ScaleProperties, SameSizeCopiesForNearestAndArea) {
  for (uint32_t f = 1; f <= 6; ++f) {
    for (int32_t mode : {kScaleNearest, kScaleArea}) {
      // Formats 1 and 2 are left out for area: they hold bits or palette indices, and the mean of
      // indices 0 and 2 would name entry 1, an unrelated colour.
      if (mode == kScaleArea && f < 3) continue;
      // At 37 columns a 1-bit row ends with three unused bits, which ReadPixels clears on both
      // sides before the comparison.
      Fb src = MemFb(37, 11, kBpp[f]);
      geotest::FillRandom(src.get(), 40 + f);
      Fb dst = MemFb(37, 11, kBpp[f]);
      ASSERT_EQ(RunWhole(mode, f, f, src.get(), dst.get()), 0u);
      EXPECT_EQ(ReadPixels(dst.get()), ReadPixels(src.get())) << "format " << f << " mode " << mode;
    }
  }
}

// One scaling job: a source of sw x sh, the window in it, and the rectangle rc inside a
// destination of dw x dh. The window must lie in the source and rc in the destination, or the
// worker refuses the job.
struct Geometry {
  uint32_t sw, sh;
  double l, t, r, b;
  VKR_RECT rc;
  uint32_t dw, dh;
};

// The third case reduces 28.5 columns to 20 while it enlarges 26.5 rows to 40; the last stretches
// 9 columns to 199 and squeezes 70 rows to 7.
const Geometry kGeometries[] = {
    {61, 47, 0, 0, 61, 47, {0, 0, 13, 11}, 13, 11},         // reduce
    {19, 13, 0, 0, 19, 13, {0, 0, 57, 40}, 57, 40},         // enlarge
    {40, 30, 3.25, 2.5, 31.75, 29, {5, 4, 25, 44}, 30, 50},  // window, rectangle, mixed
    {9, 70, 0, 0, 9, 70, {1, 0, 200, 7}, 201, 7},            // wide and flat
};

// Larger than one view of a swap file.
const Geometry kSwapGeometries[] = {
    {400, 300, 0, 0, 400, 300, {0, 0, 130, 170}, 130, 170},
    {150, 120, 0, 0, 150, 120, {0, 0, 410, 290}, 410, 290},
    {300, 250, 3.25, 2.5, 283.75, 249, {5, 4, 305, 244}, 310, 250},
};

// Every mode and format pair: sources in a swap file with a small view,
// and destinations too, give the bytes that memory gives.
TEST(ScaleProperties, SwapFilesGiveTheBytesOfMemory) {
  VKR_RGBQUAD pal[256];
  // The casts wrap, so 37 * 7 = 259 becomes 3. Neighbouring indices get clearly different colours.
  for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    for (uint32_t sf = 1; sf <= 6; ++sf) {
      for (uint32_t df = 1; df <= 6; ++df) {
        // Pairs for which a mode has no worker are skipped, not failed.
        if (!SelectScaleWorker(sf, nullptr, df, nullptr, mode)) continue;
        for (const Geometry& g : kSwapGeometries) {
          Fb ms = MemFb(g.sw, g.sh, kBpp[sf]);
          geotest::FillRandom(ms.get(), sf * 31 + df);
          // A 24-bit source of 400 x 300 takes 360000 bytes, many times the 4096 asked for as
          // view, so its rows cannot all be mapped at once.
          Fb ss = SwapFb(g.sw, g.sh, kBpp[sf], 0x1000);
          // The padding is copied as well, so both sources agree in each bit of a row's bytes,
          // even past the last 1-bit pixel.
          WritePixels(ss.get(), ReadPixels(ms.get(), true));
          Fb md = MemFb(g.dw, g.dh, kBpp[df]);
          geotest::FillRandom(md.get(), 99);
          Fb sd = SwapFb(g.dw, g.dh, kBpp[df], 0x1000);
          WritePixels(sd.get(), ReadPixels(md.get(), true));
          const VKR_RGBQUAD* p = sf <= 2 ? pal : nullptr;
          ASSERT_EQ(Scale(mode, sf, df, ms.get(), g.l, g.t, g.r, g.b, md.get(), g.rc, p), 0u);
          ASSERT_EQ(Scale(mode, sf, df, ss.get(), g.l, g.t, g.r, g.b, sd.get(), g.rc, p), 0u);
          // Compares the whole pages. Both destinations began with the same random bytes, so a
          // write outside the rectangle in just one of them shows too.
          EXPECT_EQ(ReadPixels(sd.get()), ReadPixels(md.get()))
              << sf << "->" << df << " mode " << mode << " " << g.sw << "x" << g.sh;
        }
      }
    }
  }
}

// Footprints of several rows are locked as blocks only as far as the
// source's limits allow.
TEST(ScaleProperties, SourceLockLimitsAreKept) {
  for (uint32_t square : {8u, 12u, 1000u}) {
    for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
      Fb plain = MemFb(61, 47, 24);
      geotest::FillRandom(plain.get(), square);
      // release() passes the buffer on without releasing it; otherwise the temporary Fb would
      // release it at the end of this line, under the wrapper.
      geotest::LimitedFb src(MemFb(61, 47, 24).release(), square);
      WritePixels(&src, ReadPixels(plain.get()));
      Fb a = MemFb(13, 11, 24), b = MemFb(13, 11, 24);
      ASSERT_EQ(RunWhole(mode, 5, 5, plain.get(), a.get()), 0u);
      ASSERT_EQ(RunWhole(mode, 5, 5, &src, b.get()), 0u);
      // Equal bytes alone would not show a worker that first asked for too large a lock and then
      // retried with less.
      EXPECT_EQ(src.refused, 0u);
      EXPECT_EQ(ReadPixels(b.get()), ReadPixels(a.get())) << "mode " << mode << " limit " << square;
    }
  }
}

TEST(ScaleProperties, PlainKernelsGiveTheBytesOfTheActiveOnes) {
  for (int32_t mode : {kScaleArea, kScaleCubic}) {
    for (uint32_t f = 3; f <= 6; ++f) {
      for (const Geometry& g : kGeometries) {
        Fb src = MemFb(g.sw, g.sh, kBpp[f]);
        geotest::FillRandom(src.get(), 7 * f);
        Fb a = MemFb(g.dw, g.dh, kBpp[f]), b = MemFb(g.dw, g.dh, kBpp[f]);
        const CpuLevel old = CpuForceLevel(kCpuPlain);
        ASSERT_EQ(Scale(mode, f, f, src.get(), g.l, g.t, g.r, g.b, a.get(), g.rc), 0u);
        // The best level of the machine. Where that is the plain one, both runs use the same
        // kernels.
        CpuForceLevel(CpuDetectedLevel());
        ASSERT_EQ(Scale(mode, f, f, src.get(), g.l, g.t, g.r, g.b, b.get(), g.rc), 0u);
        CpuForceLevel(old);
        EXPECT_EQ(ReadPixels(a.get()), ReadPixels(b.get())) << "format " << f << " mode " << mode;
      }
    }
  }
}

// Cubic tables whose middles repeat (doubling, fourfold, eightfold, 3/2,
// 5/4, from a window between pixels) run in blocks on the vector sets:
// the bytes of the plain loops, for every channel count, with widths that
// end inside a block and pages too narrow for one.
TEST(ScaleProperties, RepeatingCubicMiddlesGiveThePlainBytes) {
  // Scales columns l to r of a source sw wide into dw columns; the rows always go from 9 to 18.
  struct Ratio {
    uint32_t sw;
    double l, r;
    uint32_t dw;
  };
  // At 3/2 the weights repeat after 3 destination columns and 2 source columns. 200 to 399 has no
  // common factor, so its weights never repeat within the row, and the sources of 1 and 3 pixels
  // are nearly all edge.
  const Ratio ratios[] = {{37, 0, 37, 74},    {40, 0, 40, 80},   {13, 0, 13, 52},  {11, 0, 11, 88},
                          {30, 0, 30, 45},    {64, 0, 64, 80},   {50, 0.5, 45.5, 90}, {1, 0, 1, 2},
                          {3, 0, 3, 6},       {200, 0, 200, 399}};
  for (uint32_t f = 3; f <= 6; ++f) {
    for (const Ratio& q : ratios) {
      Fb src = MemFb(q.sw, 9, kBpp[f]);
      geotest::FillRandom(src.get(), q.sw + f);
      Fb a = MemFb(q.dw, 18, kBpp[f]), b = MemFb(q.dw, 18, kBpp[f]);
      const VKR_RECT rc = {0, 0, static_cast<int32_t>(q.dw), 18};
      const CpuLevel old = CpuForceLevel(kCpuPlain);
      ASSERT_EQ(Scale(kScaleCubic, f, f, src.get(), q.l, 0, q.r, 9, a.get(), rc), 0u);
      CpuForceLevel(CpuDetectedLevel());
      ASSERT_EQ(Scale(kScaleCubic, f, f, src.get(), q.l, 0, q.r, 9, b.get(), rc), 0u);
      CpuForceLevel(old);
      EXPECT_EQ(ReadPixels(a.get()), ReadPixels(b.get())) << "format " << f << " " << q.sw << " -> " << q.dw;
    }
  }
}

// One frame buffer as source (its top) and destination (its bottom): a
// worker holds one lock of it at a time, and gives the bytes of a source
// kept apart.
class OpenLocksFb : public geotest::LimitedFb {
 public:
  using geotest::LimitedFb::LimitedFb;
  // The peak is taken after the base call, so the lock just made is already in open.
  uint32_t VKR_CALL LockRect(const VKR_RECT* r, uint32_t access, DBitsData* bits) override {
    const uint32_t st = geotest::LimitedFb::LockRect(r, access, bits);
    if (open > mostOpen) mostOpen = open;
    return st;
  }
  // 2 would mean that the worker held a source lock and a destination lock together.
  int32_t mostOpen = 0;
};

TEST(ScaleProperties, OneFrameBufferHoldsOneLockAtATime) {
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    Fb source = MemFb(60, 90, 24), apart = MemFb(60, 90, 24);
    geotest::FillRandom(source.get(), 31);
    WritePixels(apart.get(), ReadPixels(source.get()));
    // A limit this large leaves the block locks free, so only the count of open locks is under
    // test.
    OpenLocksFb one(MemFb(60, 90, 24).release(), 1u << 20);
    WritePixels(&one, ReadPixels(source.get()));
    // The top 30 rows doubled into the bottom 60.
    const VKR_RECT rc = {0, 30, 60, 90};
    // The window ends at row 30, where the rectangle begins, so no row of the window is
    // overwritten by the output.
    ASSERT_EQ(Scale(mode, 5, 5, &one, 0, 0, 30, 30, &one, rc), 0u);
    ASSERT_EQ(Scale(mode, 5, 5, source.get(), 0, 0, 30, 30, apart.get(), rc), 0u);
    EXPECT_EQ(one.mostOpen, 1) << "mode " << mode;
    EXPECT_EQ(ReadPixels(&one), ReadPixels(apart.get())) << "mode " << mode;
  }
}

// Only the destination rectangle is written.
TEST(ScaleProperties, PixelsOutsideTheRectangleStay) {
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    Fb src = MemFb(20, 20, 24);
    geotest::FillRandom(src.get(), 5);
    Fb dst = MemFb(30, 30, 24);
    // Random bytes rather than one value, so a stray write is very unlikely to match what was
    // there.
    geotest::FillRandom(dst.get(), 6);
    std::vector<uint8_t> before = ReadPixels(dst.get());
    ASSERT_EQ(Scale(mode, 5, 5, src.get(), 0, 0, 20, 20, dst.get(), {4, 7, 19, 25}), 0u);
    std::vector<uint8_t> after = ReadPixels(dst.get());
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x)
        if (x < 4 || x >= 19 || y < 7 || y >= 25) {
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(after[(y * 30 + x) * 3 + c], before[(y * 30 + x) * 3 + c]) << x << "," << y;
        }
  }
}

TEST(ScaleFailures, BadGeometryIsRefused) {
  Fb src = MemFb(10, 10, 24), dst = MemFb(10, 10, 24), gray = MemFb(10, 10, 8);
  ScaleWorker w = SelectScaleWorker(5, nullptr, 5, nullptr, kScaleArea);
  // A window that sticks out of the source or is empty, or a rectangle that sticks out of the
  // destination or is empty. 1e300 fits no integer type, so it must be refused while still a
  // double.
  struct Case {
    double l, t, r, b;
    VKR_RECT rc;
  } cases[] = {
      {-1, 0, 10, 10, {0, 0, 5, 5}},  {0, 0, 10.5, 10, {0, 0, 5, 5}},
      {3, 0, 3, 10, {0, 0, 5, 5}},    {0, 0, 10, 10, {0, 0, 11, 5}},
      {0, 0, 10, 10, {2, 2, 2, 5}},   {0, 0, 10, 10, {-1, 0, 5, 5}},
      {0, 0, 1e300, 10, {0, 0, 5, 5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(w(src.get(), c.l, c.t, c.r, c.b, dst.get(), &c.rc, nullptr, nullptr), IMG_E_INVALIDARG);
  VKR_RECT rc = {0, 0, 5, 5};
  // A frame buffer of other bits per pixel than the worker's.
  EXPECT_EQ(w(gray.get(), 0, 0, 10, 10, dst.get(), &rc, nullptr, nullptr), IMG_E_INVALIDARG);
  // A null destination must come back as a status, before anything is read from it.
  EXPECT_EQ(w(src.get(), 0, 0, 10, 10, nullptr, &rc, nullptr, nullptr), IMG_E_INVALIDARG);
}

TEST(ScaleFailures, LockFailuresEndTheWorkerWithTheirStatus) {
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    for (uint32_t which : {1u, 3u, 6u}) {
      for (bool onSource : {true, false}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " lock " << which << (onSource ? " source" : " destination"));
        // A source tall enough for six locks or more in every mode (the
        // workers lock several source rows at once where they can).
        geotest::LimitedFb src(MemFb(12, 200, 24).release(), 1000);
        // The nine rows have to take at least six locks; with fewer, lock 6 would never fail and
        // the worker would return 0.
        geotest::LimitedFb dst(MemFb(7, 9, 24).release(), 1000);
        (onSource ? src : dst).failLock = which;
        VKR_RECT rc = {0, 0, 7, 9};
        ScaleWorker w = SelectScaleWorker(5, nullptr, 5, nullptr, mode);
        EXPECT_EQ(w(&src, 0, 0, 12, 200, &dst, &rc, nullptr, nullptr), 0x8203ABCDu);
        // Locks taken before the failure must be given back on both frame buffers, also on the one
        // whose locks all succeeded.
        EXPECT_EQ(src.open, 0);
        EXPECT_EQ(dst.open, 0);
      }
    }
  }
}

TEST(ScaleFailures, ShortMemoryFailsBeforeProgressStarts) {
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    for (uint32_t sf : {1u, 5u}) {
      // Nearest keeps the format, while the filters are tried into 32 bits, so a 1-bit source is
      // covered in each mode.
      const uint32_t df = mode == kScaleNearest ? sf : 6;
      // Made before the fault is armed, so the counted allocations are those of the worker call.
      Fb src = MemFb(12, 12, kBpp[sf]), dst = MemFb(7, 9, kBpp[df]);
      geotest::ProgressProbe probe;
      DCallbackImpl cb;
      cb.SetExtCallBack(geotest::ProgressProbe::Proc, reinterpret_cast<int64_t>(&probe));
      ScaleWorker w = SelectScaleWorker(sf, nullptr, df, nullptr, mode);
      VKR_RECT rc = {0, 0, 7, 9};
      // Every allocation of the preparation in turn.
      uint32_t failures = 0;
      // n names the allocation that fails. Once n is larger than the number the worker makes, the
      // call succeeds and the loop ends.
      for (uint32_t n = 1; n < 12; ++n) {
        VkrFaultArm(n);
        uint32_t st = w(src.get(), 0, 0, 12, 12, dst.get(), &rc, &cb, nullptr);
        // Disarmed before the checks, so a fault that was not used up cannot strike there.
        VkrFaultArm(0);
        if (st == 0) break;
        EXPECT_EQ(st, IMG_E_OUTOFMEMORY);
        // The probe is shared by all rounds, so this holds for each failed call so far; the
        // successful one leaves the loop before it.
        EXPECT_EQ(probe.ticks, 0u);
        ++failures;
      }
      // Guards against a pass without a test: had the first round succeeded, no failure would have
      // been seen at all.
      EXPECT_GT(failures, 0u);
    }
  }
}

TEST(ScaleFailures, ACancelStopsAfterTheRowsWritten) {
  for (int32_t mode : {kScaleNearest, kScaleArea, kScaleCubic}) {
    Fb src = MemFb(8, 8, 8);
    WritePixels(src.get(), std::vector<uint8_t>(64, 200));
    Fb dst = MemFb(8, 8, 8);
    WritePixels(dst.get(), std::vector<uint8_t>(64, 0));
    geotest::ProgressProbe probe;
    // The third tick returns 0, which asks the worker to stop.
    probe.stopAt = 3;
    DCallbackImpl cb;
    cb.SetExtCallBack(geotest::ProgressProbe::Proc, reinterpret_cast<int64_t>(&probe));
    EXPECT_EQ(Scale(mode, 3, 3, src.get(), 0, 0, 8, 8, dst.get(), {0, 0, 8, 8}, nullptr, &cb),
              IMG_E_CANCELLED);
    EXPECT_EQ(probe.ticks, 3u);
    // The total handed to the callback is the number of destination rows.
    EXPECT_EQ(probe.lastTotal, 8u);
    std::vector<uint8_t> out = ReadPixels(dst.get());
    // Rows 0 to 2 are written and the rest keep their 0. The check is for nonzero, not 200,
    // because cubic may lose one level on a uniform page.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(out[y * 8] != 0, y < 3) << "row " << y << " mode " << mode;
  }
}

}  // namespace

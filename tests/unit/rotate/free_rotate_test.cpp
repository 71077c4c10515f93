// IMG_PageFreeRotate: pixels derived by hand, the size rule, the quarter
// turns, the background rule, checks and capability answers, and the tiled
// walk against the plain evaluation of the mapping under small lock limits
// and on pages in swap files.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "core/runtime/fault.h"
#include "geometry/free_rotate.h"
#include "unit/fill/page_fixture.h"
#include "unit/rotate/rotate_reference.h"
#include "unit/scale/geometry_test_util.h"
#include "vkrlib30.h"

namespace {

using fixture::Page;

const uint32_t kBytes[7] = {0, 0, 1, 1, 2, 3, 4};

IMG_PAGE NewPage(uint32_t w, uint32_t h, uint32_t format, const std::vector<uint8_t>& px) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, 0, &p), IMG_OK);
  if (!p) return nullptr;
  fixture::WritePixels(p, px);
  fixture::Rec(p)->d.changeFlags = 0;
  return p;
}

rotref::Image ImageOf(IMG_PAGE p) {
  const PageDescriptor* d = &fixture::Rec(p)->d;
  return rotref::Make(PageWidth(d), PageHeight(d), PageBpp(d) / 8, fixture::ReadPixels(p));
}

// A 3 x 2 gray page turned by 30 degrees onto 4 x 3 (trunc(3 cos + 2 sin +
// 0.5) = 4, trunc(3 sin + 2 cos + 0.5) = 3); background 200.  Destination
// (2, 0): u = 0, v = -1.5, so x = 1.5 sin + 1.5 = 2.25, y = -1.5 cos + 1 =
// -0.299.  Nearest: trunc(2.75), trunc(0.201) = source (2, 0) = 30.
// Bilinear: x0 = 2, fx = 1024; y0 = -1, fy = trunc(0.701 x 4096 + 0.5) =
// 2871; only tap (2, 0) is on the page: (30 x 3072 x 2871 + 200 x (3072 x
// 1225 + 1024 x 1225 + 1024 x 2871)) >> 24 = 110.  Destination (0, 0) at
// (0.518, -1.299): nearest takes trunc(-0.799) = row 0, source (1, 0); all
// four bilinear taps but none on the page: background.
TEST(FreeRotate, SmallPageByHand) {
  const std::vector<uint8_t> src = {10, 20, 30, 40, 50, 60};
  struct Case {
    uint32_t interpolation;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0, {20, 20, 30, 200, 10, 20, 60, 200, 10, 40, 50, 200}},
      {1, {200, 164, 110, 200, 92, 20, 44, 149, 108, 41, 116, 191}},
  };
  for (const Case& c : cases) {
    Page p(NewPage(3, 2, IMG_PF_GRAY8, src));
    ASSERT_EQ(IMG_PageFreeRotate(p, 30.0, 0x00C8C8C8u, c.interpolation, 0), IMG_OK);
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(p, &w, &h);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(fixture::ReadPixels(p), c.expected) << "interpolation " << c.interpolation;
    EXPECT_EQ(p.d()->changeFlags & 3u, 3u);
  }
}

// At a small angle the picture does not move: destination column X shows
// source column X (nearest), and a rotation by a tiny angle copies.
TEST(FreeRotate, SmallAnglesDoNotShiftThePicture) {
  const std::vector<uint8_t> src = fixture::Noise(40 * 30, 3);
  for (uint32_t interp : {0u, 1u}) {
    Page p(NewPage(40, 30, IMG_PF_GRAY8, src));
    ASSERT_EQ(IMG_PageFreeRotate(p, 1e-9, 0, interp, 0), IMG_OK);
    EXPECT_EQ(fixture::ReadPixels(p), src) << interp;
  }
}

TEST(FreeRotate, SizeRuleAndBackgroundCorners) {
  Page p(fixture::NewNoisePage(100, 100, IMG_PF_BGR24, 5));
  ASSERT_EQ(IMG_PageFreeRotate(p, 45.0, 0x00332211u, 1, 0), IMG_OK);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(p, &w, &h);
  EXPECT_EQ(w, 141u);
  EXPECT_EQ(h, 141u);
  const rotref::Image im = ImageOf(p);
  for (auto xy : {std::pair<int, int>{0, 0}, {140, 0}, {0, 140}, {140, 140}}) {
    const uint8_t* px = im.at(xy.first, xy.second);
    EXPECT_EQ(px[0], 0x33);  // blue, green, red
    EXPECT_EQ(px[1], 0x22);
    EXPECT_EQ(px[2], 0x11);
  }
  // Sizes of other angles: trunc(W |cos| + H |sin| + 0.5).
  struct Size {
    uint32_t w, h;
    double angle;
    uint32_t ew, eh;
  } sizes[] = {{6000, 4000, 30, 7196, 6464}, {10, 3, 10, 10, 5}, {1, 1, 45, 1, 1}, {7, 2, -100, 3, 7}};
  for (const Size& s : sizes) {
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(RotateSize(s.w, s.h, s.angle, &a, &b));
    EXPECT_EQ(a, s.ew) << s.angle;
    EXPECT_EQ(b, s.eh) << s.angle;
  }
}

// Angles beyond 2^53 turn by their exact remainder of 360 degrees (found by
// the geometry fuzzer: the page was turned by 128 instead of 136 degrees,
// or not at all).
TEST(FreeRotate, HugeAnglesTurnByTheirExactRemainder) {
  struct Case {
    double angle, remainder;
  } cases[] = {{0x1p60, 136}, {-0x1p60, -136}, {0x1p62, 184}, {1.7976931348623157e308, 128}, {1e300, 0}};
  for (const Case& c : cases) {
    Page a(fixture::NewNoisePage(9, 4, IMG_PF_BGR24, 5)), b(fixture::NewNoisePage(9, 4, IMG_PF_BGR24, 5));
    ASSERT_EQ(IMG_PageFreeRotate(a, c.angle, 0x00102030u, 1, 0), IMG_OK) << c.angle;
    ASSERT_EQ(IMG_PageFreeRotate(b, c.remainder, 0x00102030u, 1, 0), IMG_OK) << c.angle;
    uint32_t wa, ha, wb, hb;
    IMG_PageGetSize(a, &wa, &ha);
    IMG_PageGetSize(b, &wb, &hb);
    EXPECT_EQ(wa, wb) << c.angle;
    EXPECT_EQ(ha, hb) << c.angle;
    EXPECT_EQ(fixture::ReadPixels(a), fixture::ReadPixels(b)) << c.angle;
  }
}

// Multiples of 90 degrees are the quarter and half turns, for every format.
TEST(FreeRotate, QuarterTurnsAndFullTurns) {
  struct Case {
    double angle;
    int32_t direction;  // IMG_PageRotate's, -1: untouched
  } cases[] = {{90, 0}, {-270, 0}, {450, 0}, {180, 1}, {-180, 1}, {270, 2}, {-90, 2}, {0, -1}, {360, -1}, {-720, -1}};
  for (uint32_t f = IMG_PF_MONO; f <= IMG_PF_BGRA32; ++f)
    for (const Case& c : cases) {
      Page a(fixture::NewNoisePage(13, 6, f, 9)), b(fixture::NewNoisePage(13, 6, f, 9));
      const fixture::Snapshot before = fixture::Take(a);
      ASSERT_EQ(IMG_PageFreeRotate(a, c.angle, 0, 1, 0), IMG_OK) << f << " " << c.angle;
      if (c.direction < 0) {
        EXPECT_TRUE(fixture::Take(a) == before) << f << " " << c.angle;
        continue;
      }
      ASSERT_EQ(IMG_PageRotate(b, static_cast<uint32_t>(c.direction)), IMG_OK);
      EXPECT_EQ(fixture::ReadPixels(a), fixture::ReadPixels(b)) << f << " " << c.angle;
      uint32_t wa, ha, wb, hb;
      IMG_PageGetSize(a, &wa, &ha);
      IMG_PageGetSize(b, &wb, &hb);
      EXPECT_EQ(wa, wb);
      EXPECT_EQ(ha, hb);
    }
}

TEST(FreeRotate, BackgroundAlphaAndPolicies) {
  // 32-bit: alpha 255 unless flag 4 takes it from the high byte.
  for (uint32_t flags : {0u, 4u}) {
    Page p(fixture::NewNoisePage(20, 10, IMG_PF_BGRA32, 2));
    ASSERT_EQ(IMG_PageFreeRotate(p, 30, 0x80102030u, 0, flags), IMG_OK);
    const rotref::Image im = ImageOf(p);
    const uint8_t* px = im.at(0, 0);
    EXPECT_EQ(px[0], 0x10);
    EXPECT_EQ(px[1], 0x20);
    EXPECT_EQ(px[2], 0x30);
    EXPECT_EQ(px[3], flags ? 0x80 : 0xFF);
  }
  // Gray and alpha: the gray value, then the alpha.
  {
    Page p(fixture::NewNoisePage(20, 10, IMG_PF_GRAYA16, 2));
    ASSERT_EQ(IMG_PageFreeRotate(p, 30, 0x40FFFFFFu, 0, 4), IMG_OK);
    const rotref::Image im = ImageOf(p);
    const uint8_t* px = im.at(0, 0);
    EXPECT_EQ(px[0], 0xFF);
    EXPECT_EQ(px[1], 0x40);
    // Not a gray under the exact rule.
    Page q(fixture::NewNoisePage(20, 10, IMG_PF_GRAY8, 2));
    const fixture::Snapshot before = fixture::Take(q);
    EXPECT_EQ(IMG_PageFreeRotate(q, 30, 0x00102030u, 0, 0), IMG_E_INVALIDCOLOR);
    EXPECT_TRUE(fixture::Take(q) == before);
    ASSERT_EQ(IMG_PageFreeRotate(q, 30, 0x000000FFu, 0, 2), IMG_OK);  // nearest: the gray value of red
    EXPECT_EQ(*ImageOf(q).at(0, 0), 76);
  }
  // Indexed: exact fails for a colour not in the palette; exact-or-add
  // appends it and the corners take the new index.
  {
    Page p(fixture::NewNoisePage(20, 10, IMG_PF_INDEX8, 2, 16));
    const fixture::Snapshot before = fixture::Take(p);
    EXPECT_EQ(IMG_PageFreeRotate(p, 30, 0x00ABCDEFu, 0, 0), IMG_E_INVALIDCOLOR);
    EXPECT_TRUE(fixture::Take(p) == before);
    ASSERT_EQ(IMG_PageFreeRotate(p, 30, 0x00ABCDEFu, 0, 3), IMG_OK);
    EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, 17u);
    EXPECT_EQ(p.d()->palette[16].rgbRed, 0xEF);
    EXPECT_EQ(p.d()->palette[16].rgbBlue, 0xAB);
    EXPECT_EQ(fixture::Indices(p)[0], 16u);
    // Index rule: below the used count.
    EXPECT_EQ(IMG_PageFreeRotate(p, 30, 17u, 0, 1), IMG_E_INVALIDCOLOR);
    ASSERT_EQ(IMG_PageFreeRotate(p, 30, 5u, 0, 1), IMG_OK);
    EXPECT_EQ(fixture::Indices(p)[0], 5u);
  }
}

// An appended background colour is not counted when the rotation fails.
TEST(FreeRotate, FailuresLeaveThePage) {
  Page p(fixture::NewNoisePage(40, 30, IMG_PF_INDEX8, 4, 16));
  const fixture::Snapshot before = fixture::Take(p);
  DFrameBuffer* fb = p.d()->frameBuffer;
  uint32_t failures = 0;
  for (uint32_t n = 1; n < 60; ++n) {
    VkrFaultArm(n);
    const uint32_t st = IMG_PageFreeRotate(p, 33.0, 0x00123456u, 0, 3);
    VkrFaultArm(0);
    if (st == IMG_OK) break;
    EXPECT_EQ(st, IMG_E_OUTOFMEMORY);
    EXPECT_EQ(p.d()->frameBuffer, fb);
    EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, 16u);
    EXPECT_TRUE(fixture::Take(p) == before);
    ++failures;
  }
  EXPECT_GT(failures, 0u);
  EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, 17u);
}

TEST(FreeRotate, ChecksAndCapabilityQuery) {
  Page p(fixture::NewNoisePage(12, 8, IMG_PF_BGR24, 1));
  const fixture::Snapshot before = fixture::Take(p);
  EXPECT_EQ(IMG_PageFreeRotate(nullptr, 30, 0, 0, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageFreeRotate(p, 30, 0, 2, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageFreeRotate(p, NAN, 0, 0, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageFreeRotate(p, INFINITY, 0, 0, 0), IMG_E_INVALIDARG);
  fixture::NotAPage other;
  EXPECT_EQ(IMG_PageFreeRotate(fixture::AsPage(&other), 30, 0, 0, 0), IMG_E_INVALIDARG);
  {
    fixture::NotDecoded nd(p);
    EXPECT_EQ(IMG_PageFreeRotate(p, 30, 0, 0, 0), IMG_E_NOTDECODED);
  }
  {
    fixture::DcInUse dc(p);
    EXPECT_EQ(IMG_PageFreeRotate(p, 30, 0, 0, 0), IMG_E_DCINUSE);
  }
  EXPECT_TRUE(fixture::Take(p) == before);
  Page mono(fixture::NewNoisePage(12, 8, IMG_PF_MONO, 1));
  EXPECT_EQ(IMG_PageFreeRotate(mono, 30, 0, 0, 0), IMG_E_INVALIDFORMAT);
  Page indexed(fixture::NewNoisePage(12, 8, IMG_PF_INDEX8, 1));
  EXPECT_EQ(IMG_PageFreeRotate(indexed, 30, 0, 1, 0), IMG_E_INVALIDFORMAT);

  struct Ask {
    uint32_t code, interpolation, status, answer;
  } asks[] = {
      {1, 0, IMG_W_CONVERSION_NEEDED, 2}, {1, 1, IMG_W_CONVERSION_NEEDED, 5}, {2, 0, IMG_OK, 2},
      {2, 1, IMG_W_CONVERSION_NEEDED, 5}, {3, 1, IMG_OK, 3},                  {4, 1, IMG_OK, 4},
      {5, 1, IMG_OK, 5},                  {6, 0, IMG_OK, 6},                  {0, 0, IMG_W_CONVERSION_NEEDED, 6},
      {7, 1, IMG_W_CONVERSION_NEEDED, 6}, {0x8000, 0, IMG_W_CONVERSION_NEEDED, 6},
  };
  for (const Ask& a : asks) {
    const fixture::Answer r =
        fixture::Ask(a.code, [&](IMG_PAGE h) { return IMG_PageFreeRotate(h, 30, 0, a.interpolation, 0); });
    EXPECT_EQ(r.status, a.status) << a.code << " " << a.interpolation;
    EXPECT_EQ(r.code, a.answer) << a.code << " " << a.interpolation;
    const fixture::Answer d = fixture::Ask(a.code, [&](IMG_PAGE h) { return IMG_PageDeskew(h, 0, a.interpolation, 0); });
    EXPECT_EQ(d.status, a.status);
    EXPECT_EQ(d.code, a.answer);
    for (uint32_t axis : {0u, 1u}) {
      const fixture::Answer s =
          fixture::Ask(a.code, [&](IMG_PAGE h) { return IMG_PageShear(h, 10, axis, 0, a.interpolation, 0); });
      EXPECT_EQ(s.status, a.status);
      EXPECT_EQ(s.code, a.answer);
    }
  }
}

// The tiled walk against the plain evaluation: random pages of every
// format, several angles, source and destination with small square lock
// limits (every lock within them, each one released, the temporary buffers
// paired).
TEST(FreeRotate, TiledWalkMatchesThePlainMapping) {
  const double angles[] = {30, -17.3, 123.4, 200.25, 45, 1.7, -89.9, 0.2};
  const uint32_t limits[] = {8, 45, 100, 5000};
  const uint8_t bgBytes[4] = {7, 77, 177, 250};
  uint32_t seed = 1;
  for (uint32_t f = IMG_PF_INDEX8; f <= IMG_PF_BGRA32; ++f)
    for (uint32_t interp : {0u, 1u}) {
      if (f == IMG_PF_INDEX8 && interp) continue;
      for (double angle : angles)
        for (uint32_t limit : limits) {
          const uint32_t n = kBytes[f], w = 37 + seed % 50, h = 23 + seed % 31;
          ++seed;
          RotateBackground bg = {};
          bg.bytesPerPixel = n;
          memcpy(bg.pixel, bgBytes, n);
          for (uint32_t i = 0; i < 32; ++i) memcpy(bg.row + i * n, bgBytes, n);
          geotest::Fb srcMem = geotest::MemFb(w, h, n * 8);
          const std::vector<uint8_t> px = geotest::RandomBytes(size_t{w} * h * n, seed);
          geotest::WritePixels(srcMem.get(), px);
          uint32_t dw = 0, dh = 0;
          ASSERT_TRUE(RotateSize(w, h, angle, &dw, &dh));
          geotest::LimitedFb src(srcMem.release(), limit), dst(geotest::MemFb(dw, dh, n * 8).release(), limit);
          ASSERT_EQ(RotateFrameBuffer(&src, &dst, f, angle, interp, bg, nullptr), IMG_OK);
          const rotref::Image expected = rotref::Rotate(rotref::Make(w, h, n, px), angle, interp, bgBytes);
          ASSERT_EQ(expected.w, dw);
          ASSERT_EQ(expected.h, dh);
          EXPECT_EQ(geotest::ReadPixels(&dst), expected.px)
              << "format " << f << " interp " << interp << " angle " << angle << " limit " << limit;
          EXPECT_EQ(src.refused + dst.refused, 0u);
          EXPECT_EQ(src.open, 0);
          EXPECT_EQ(dst.open, 0);
          EXPECT_EQ(src.tempAllocs, src.tempFrees);
          EXPECT_EQ(dst.tempAllocs, dst.tempFrees);
        }
    }
}

// Pages of one row or column and of one pixel: the canvas, its background
// and the few taps on the page.
TEST(FreeRotate, TinyPages) {
  const uint8_t bgBytes[4] = {200, 100, 50, 25};
  const uint32_t sizes[][2] = {{1, 1}, {1, 5}, {7, 1}, {2, 2}, {3, 1}};
  for (uint32_t f : {IMG_PF_GRAY8, IMG_PF_BGRA32})
    for (const auto& sz : sizes)
      for (double angle : {30.0, -45.0, 135.0, 0.5})
        for (uint32_t interp : {0u, 1u}) {
          const uint32_t n = kBytes[f], w = sz[0], h = sz[1];
          RotateBackground bg = {};
          bg.bytesPerPixel = n;
          memcpy(bg.pixel, bgBytes, n);
          for (uint32_t i = 0; i < 32; ++i) memcpy(bg.row + i * n, bgBytes, n);
          const std::vector<uint8_t> px = geotest::RandomBytes(size_t{w} * h * n, w * 10 + h);
          geotest::Fb src = geotest::MemFb(w, h, n * 8);
          geotest::WritePixels(src.get(), px);
          uint32_t dw = 0, dh = 0;
          ASSERT_TRUE(RotateSize(w, h, angle, &dw, &dh));
          geotest::Fb dst = geotest::MemFb(dw, dh, n * 8);
          ASSERT_EQ(RotateFrameBuffer(src.get(), dst.get(), f, angle, interp, bg, nullptr), IMG_OK);
          EXPECT_EQ(geotest::ReadPixels(dst.get()),
                    rotref::Rotate(rotref::Make(w, h, n, px), angle, interp, bgBytes).px)
              << w << "x" << h << " " << angle << " " << interp;
        }
}

// Large random rotations: every pixel of the tiled walk with its blocks
// without bounds tests equals the per-pixel mapping in doubles.
TEST(FreeRotate, LargeRotationsMatchEveryPixel) {
  const uint8_t bgBytes[4] = {40, 80, 120, 255};
  const double angles[] = {30, -3.7, 71.1};
  uint32_t seed = 11;
  for (double angle : angles)
    for (uint32_t interp : {0u, 1u}) {
      const uint32_t w = 613, h = 419, n = 3;
      RotateBackground bg = {};
      bg.bytesPerPixel = n;
      memcpy(bg.pixel, bgBytes, n);
      for (uint32_t i = 0; i < 32; ++i) memcpy(bg.row + i * n, bgBytes, n);
      geotest::Fb src = geotest::MemFb(w, h, 24);
      const std::vector<uint8_t> px = geotest::RandomBytes(size_t{w} * h * n, seed++);
      geotest::WritePixels(src.get(), px);
      uint32_t dw = 0, dh = 0;
      ASSERT_TRUE(RotateSize(w, h, angle, &dw, &dh));
      geotest::Fb dst = geotest::MemFb(dw, dh, 24);
      ASSERT_EQ(RotateFrameBuffer(src.get(), dst.get(), IMG_PF_BGR24, angle, interp, bg, nullptr), IMG_OK);
      const rotref::Image expected = rotref::Rotate(rotref::Make(w, h, n, px), angle, interp, bgBytes);
      EXPECT_EQ(geotest::ReadPixels(dst.get()), expected.px) << angle << " " << interp;
    }
}

// The vector block kernels give the plain loops' bytes (3- and 4-byte
// pixels, with taps at the ends of locked rows).
TEST(FreeRotate, VectorKernelsMatchPlainOnes) {
  const uint8_t bgBytes[4] = {1, 2, 3, 4};
  for (uint32_t f : {IMG_PF_BGR24, IMG_PF_BGRA32})
    for (uint32_t limit : {12u, 64u, 4000u}) {
      const uint32_t n = kBytes[f], w = 301, h = 207;
      RotateBackground bg = {};
      bg.bytesPerPixel = n;
      memcpy(bg.pixel, bgBytes, n);
      for (uint32_t i = 0; i < 32; ++i) memcpy(bg.row + i * n, bgBytes, n);
      const std::vector<uint8_t> px = geotest::RandomBytes(size_t{w} * h * n, f + limit);
      std::vector<uint8_t> out[2];
      for (int plain = 0; plain < 2; ++plain) {
        const bool old = FreeRotateForcePlainKernels(plain != 0);
        geotest::Fb srcMem = geotest::MemFb(w, h, n * 8);
        geotest::WritePixels(srcMem.get(), px);
        uint32_t dw = 0, dh = 0;
        ASSERT_TRUE(RotateSize(w, h, 37.7, &dw, &dh));
        geotest::LimitedFb src(srcMem.release(), limit), dst(geotest::MemFb(dw, dh, n * 8).release(), limit);
        EXPECT_EQ(RotateFrameBuffer(&src, &dst, f, 37.7, 1, bg, nullptr), IMG_OK);
        FreeRotateForcePlainKernels(old);
        out[plain] = geotest::ReadPixels(&dst);
      }
      EXPECT_EQ(out[0], out[1]) << f << " " << limit;
    }
}

// Pages four times the swap threshold, in swap files with small views: the
// result equals the rotation of the same page in memory.
TEST(FreeRotate, SwappedPages) {
  for (uint32_t f : {IMG_PF_GRAY8, IMG_PF_BGR24, IMG_PF_BGRA32}) {
    const uint32_t w = 300, h = (4u * 0x10000u) / (w * kBytes[f]) + 1;
    Page mem(fixture::NewNoisePage(w, h, f, 21)), swapped(fixture::NewNoisePage(w, h, f, 21));
    fixture::MoveToSwapFile(swapped);
    ASSERT_EQ(IMG_PageFreeRotate(mem, -21.5, 0x00405060u, 1, 2), IMG_OK);
    ASSERT_EQ(IMG_PageFreeRotate(swapped, -21.5, 0x00405060u, 1, 2), IMG_OK);
    EXPECT_EQ(swapped.d()->frameBuffer->GetType(), VKR_FB_FILE);
    EXPECT_EQ(fixture::ReadPixels(swapped), fixture::ReadPixels(mem)) << f;
  }
}

// One Tick per block: ceil(H' / b) x ceil(W' / b) with b = min(T, 32); a
// stop request is not examined.  A failed lock ends with its status.
TEST(FreeRotate, ProgressAndLockFailures) {
  Page p(fixture::NewNoisePage(100, 70, IMG_PF_GRAY8, 3));
  geotest::ProgressProbe probe;
  probe.stopAt = 1;
  p.rec()->callback.SetExtCallBack(&geotest::ProgressProbe::Proc, reinterpret_cast<intptr_t>(&probe));
  ASSERT_EQ(IMG_PageFreeRotate(p, 30, 0, 1, 0), IMG_OK);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(p, &w, &h);
  EXPECT_EQ(w, 122u);  // trunc(86.6 + 35 + 0.5)
  EXPECT_EQ(h, 111u);  // trunc(50 + 60.6 + 0.5)
  // The source's square limit is 100: T = trunc(98 / sqrt 2) = 69 -> 64.
  EXPECT_EQ(probe.ticks, 4u * 4u);

  RotateBackground bg = {};
  bg.bytesPerPixel = 1;
  for (uint32_t fail : {1u, 2u, 5u}) {
    geotest::LimitedFb src(geotest::MemFb(50, 40, 8).release(), 20), dst(geotest::MemFb(63, 60, 8).release(), 20);
    src.failLock = fail;
    EXPECT_EQ(RotateFrameBuffer(&src, &dst, IMG_PF_GRAY8, 30, 1, bg, nullptr), src.failStatus) << fail;
    EXPECT_EQ(src.open, 0);
    EXPECT_EQ(dst.open, 0);
    EXPECT_EQ(src.tempAllocs, src.tempFrees);
  }
}

}  // namespace

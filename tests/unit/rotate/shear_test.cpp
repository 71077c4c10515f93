// IMG_PageShear: 45 and -45 degrees and the sub-pixel shift by hand, the
// row and column workers against the plain evaluation under small lock
// limits, swapped pages, checks and cancellation.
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

// Tests the shear at two levels. IMG_PageShear is called on whole pages and checked against pixels
// worked out by hand, against the same page held in memory, or against a snapshot when the call
// must fail. ShearFrameBuffer is called directly on frame buffers and checked against
// rotref::Shear over many formats, angles and lock limits. The table gives bytes per pixel,
// indexed by the format constant.
const uint32_t kBytes[7] = {0, 0, 1, 1, 2, 3, 4};

// Returns null after recording a failure if the page cannot be created. Clearing changeFlags last
// hides the changes made by the setup, so a test sees only flags set afterwards.
IMG_PAGE NewPage(uint32_t w, uint32_t h, uint32_t format, const std::vector<uint8_t>& px) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, 0, &p), IMG_OK);
  if (!p) return nullptr;
  fixture::WritePixels(p, px);
  fixture::Rec(p)->d.changeFlags = 0;
  return p;
}

// Fills both forms of the background, the single pixel and a run of 32 copies. The run takes 32 x
// n bytes, 128 for four-byte pixels, so row must be at least that long.
RotateBackground Background(uint32_t n, const uint8_t* px) {
  RotateBackground bg = {};
  bg.bytesPerPixel = n;
  memcpy(bg.pixel, px, n);
  for (uint32_t i = 0; i < 32; ++i) memcpy(bg.row + i * n, px, n);
  return bg;
}

// 45 degrees without interpolation: width W + trunc((H - 1) + 0.5), row y
// starting y pixels to the right; at -45 row 0 starts furthest right.
// Vertically the same with columns.
TEST(Shear, FortyFiveDegreesByHand) {
  // Every pixel differs from the others and from the background 0, so a misplaced one shows. For
  // 45 degrees on axis 1 the last of the 4 columns moves down by trunc(3 + 0.5) = 3, giving height
  // 3 + 3 = 6, and column 1 (2, 6, 10) starts in row 1.
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 4 x 3
  struct Case {
    double angle;
    uint32_t axis, w, h;
    std::vector<uint8_t> expected;
  } cases[] = {
      {45, 0, 6, 3, {1, 2, 3, 4, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 9, 10, 11, 12}},
      {-45, 0, 6, 3, {0, 0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12, 0, 0}},
      {45, 1, 4, 6, {1, 0, 0, 0, 5, 2, 0, 0, 9, 6, 3, 0, 0, 10, 7, 4, 0, 0, 11, 8, 0, 0, 0, 12}},
      {-45, 1, 4, 6, {0, 0, 0, 4, 0, 0, 3, 8, 0, 2, 7, 12, 1, 6, 11, 0, 5, 10, 0, 0, 9, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The shear replaces the page's content, so each case starts from a new page.
    Page p(NewPage(4, 3, IMG_PF_GRAY8, src));
    ASSERT_EQ(IMG_PageShear(p, c.angle, c.axis, 0, 0, 0), IMG_OK);
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(p, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(fixture::ReadPixels(p), c.expected) << c.angle << " axis " << c.axis;
    EXPECT_EQ(p.d()->changeFlags & 3u, 3u);
  }
}

// Row 1 of a 3 x 2 page at 20 degrees: offset 0, fraction trunc(tan 20 x
// 1024) = 372; the page widens by 1.  With background 10 the carry starts
// at (10 x 372) >> 10 = 3: 100 - 36 + 3 = 67, 200 - 72 + 36 = 164,
// 50 - 18 + 72 = 104, and the background pixel after the row 10 - 3 + 18 = 25.
TEST(Shear, FractionShiftOfOneRow) {
  Page p(NewPage(3, 2, IMG_PF_GRAY8, {1, 2, 3, 100, 200, 50}));
  ASSERT_EQ(IMG_PageShear(p, 20, 0, 0x000A0A0Au, 1, 0), IMG_OK);
  // Row 0 has offset 0 and fraction 0, so it stays 1, 2, 3 and only gains the background pixel 10.
  EXPECT_EQ(fixture::ReadPixels(p), (std::vector<uint8_t>{1, 2, 3, 10, 67, 164, 104, 25}));
  // Fractions with f x 255 <= 1023 leave the row as it is copied: at
  // tan = 0.004 row 1 has fraction 4 (moved by nothing), row 2 fraction 8.
  const double angle = atan(0.004) * 180.0 / 3.141592653589793;
  Page q(NewPage(3, 3, IMG_PF_GRAY8, {1, 2, 3, 100, 200, 50, 100, 200, 50}));
  ASSERT_EQ(IMG_PageShear(q, angle, 0, 0x000A0A0Au, 1, 0), IMG_OK);
  const std::vector<uint8_t> px = fixture::ReadPixels(q);
  // Three rows of 3 + 1 pixels; the check must stop the test here because the ranges below would
  // run past a shorter vector.
  ASSERT_EQ(px.size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + 4, px.begin() + 8), (std::vector<uint8_t>{100, 200, 50, 10}));
  // Fraction 8 passes the threshold (8 x 255 = 2040): 200 gives away (200 x 8) >> 10 = 1 and the
  // next pixel receives it, so the row becomes 100, 199, 51, 10.
  EXPECT_NE(std::vector<uint8_t>(px.begin() + 8, px.end()), (std::vector<uint8_t>{100, 200, 50, 10}));
}

TEST(Shear, WorkersMatchThePlainEvaluation) {
  const double angles[] = {20, -20, 45, -45, 3.3, -0.7, 0, 44.9};
  const uint32_t limits[] = {8, 30, 5000};
  // Four different bytes, so that a background written with its channels swapped or shifted does
  // not match.
  const uint8_t bgBytes[4] = {9, 99, 199, 249};
  uint32_t seed = 3;
  for (uint32_t f = IMG_PF_INDEX8; f <= IMG_PF_BGRA32; ++f)
    for (uint32_t interp : {0u, 1u}) {
      // Blending would mix palette indices as if they were brightness values; IMG_PageShear
      // refuses this pair, as the last test checks.
      if (f == IMG_PF_INDEX8 && interp) continue;
      for (uint32_t axis : {0u, 1u})
        for (double angle : angles)
          for (uint32_t limit : limits) {
            // The running seed varies the size from case to case, 29 to 68 by 17 to 39 pixels, yet
            // every run repeats the same cases.
            const uint32_t n = kBytes[f], w = 29 + seed % 40, h = 17 + seed % 23;
            ++seed;
            // Both sides get this same tangent, so a mismatch cannot come from converting the
            // angle.
            const double t = tan(angle * 3.141592653589793 / 180.0);
            const std::vector<uint8_t> px = geotest::RandomBytes(size_t{w} * h * n, seed);
            const rotref::Image expected = rotref::Shear(rotref::Make(w, h, n, px), t, axis, interp != 0, bgBytes);
            geotest::Fb srcMem = geotest::MemFb(w, h, n * 8);
            geotest::WritePixels(srcMem.get(), px);
            // The first argument is the number of lines that move: rows for axis 0, columns for
            // axis 1. The result is the growth in the other dimension, from which a caller can
            // size the destination.
            ASSERT_EQ(ShearExtra(axis ? w : h, t, interp), axis ? expected.h - h : expected.w - w);
            // The source pixels are written before the buffer is wrapped, so the limit does not
            // apply to that setup.
            geotest::LimitedFb src(srcMem.release(), limit),
                dst(geotest::MemFb(expected.w, expected.h, n * 8).release(), limit);
            ASSERT_EQ(ShearFrameBuffer(&src, &dst, f, t, axis, interp, Background(n, bgBytes), nullptr), IMG_OK);
            EXPECT_EQ(geotest::ReadPixels(&dst), expected.px)
                << "format " << f << " interp " << interp << " axis " << axis << " angle " << angle << " limit "
                << limit;
            // Matching pixels alone would not show a refused lock or one left open, so the
            // counters of both buffers are checked too.
            EXPECT_EQ(src.refused + dst.refused, 0u);
            EXPECT_EQ(src.open, 0);
            EXPECT_EQ(dst.open, 0);
          }
    }
}

TEST(Shear, SwappedPages) {
  for (uint32_t axis : {0u, 1u}) {
    // Picks the height so that the pixels just exceed 4 x 0x10000 = 262144 bytes: 262144 / 900 + 1
    // = 292 rows, or 262800 bytes.
    const uint32_t f = IMG_PF_BGR24, w = 300, h = (4u * 0x10000u) / (w * kBytes[f]) + 1;
    // Both pages are made with the same arguments, because the sheared memory page serves as the
    // expected result for the swapped one.
    Page mem(fixture::NewNoisePage(w, h, f, 31)), swapped(fixture::NewNoisePage(w, h, f, 31));
    fixture::MoveToSwapFile(swapped);
    ASSERT_EQ(IMG_PageShear(mem, -12.5, axis, 0x00405060u, 1, 0), IMG_OK);
    ASSERT_EQ(IMG_PageShear(swapped, -12.5, axis, 0x00405060u, 1, 0), IMG_OK);
    // The result must be in a file buffer again, not moved into memory by the shear.
    EXPECT_EQ(swapped.d()->frameBuffer->GetType(), VKR_FB_FILE);
    EXPECT_EQ(fixture::ReadPixels(swapped), fixture::ReadPixels(mem)) << axis;
  }
}

// Every allocation failing in turn: each failed call leaves the page.
TEST(Shear, FailuresLeaveThePage) {
  for (uint32_t axis : {0u, 1u}) {
    Page p(fixture::NewNoisePage(40, 30, IMG_PF_INDEX8, 4, 16));
    const fixture::Snapshot before = fixture::Take(p);
    uint32_t failures = 0;
    // n selects the allocation that fails. The loop ends at the first success, when the call needs
    // fewer than n allocations; one page serves all rounds because a failed call must not change
    // it.
    for (uint32_t n = 1; n < 40; ++n) {
      VkrFaultArm(n);
      const uint32_t st = IMG_PageShear(p, 15.0, axis, 0x00123456u, 0, 3);
      // Reset before anything else runs, so that the snapshot and the test's own allocations are
      // not hit.
      VkrFaultArm(0);
      if (st == IMG_OK) break;
      EXPECT_EQ(st, IMG_E_OUTOFMEMORY);
      EXPECT_TRUE(fixture::Take(p) == before);
      ++failures;
    }
    // Without this, a shear that succeeded in the first round would pass with no failure ever
    // tried.
    EXPECT_GT(failures, 0u);
    // The 16 colours plus one appended for the background; earlier failed rounds must not have
    // added entries of their own.
    EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, 17u);
  }
}

TEST(Shear, ChecksCancellationAndPalette) {
  Page p(fixture::NewNoisePage(12, 8, IMG_PF_BGR24, 1));
  const fixture::Snapshot before = fixture::Take(p);
  // Values just outside the accepted 45 degrees either way. NaN compares false with everything, so
  // a check that only asks whether the angle is too small or too large would let it through.
  for (double angle : {46.0, -45.5, static_cast<double>(NAN), static_cast<double>(INFINITY)})
    EXPECT_EQ(IMG_PageShear(p, angle, 0, 0, 0, 0), IMG_E_INVALIDARG) << angle;
  EXPECT_EQ(IMG_PageShear(p, 10, 0, 0, 2, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageShear(nullptr, 10, 0, 0, 0, 0), IMG_E_INVALIDARG);
  {
    // The block limits this state to one call; the next check needs the page usable again.
    fixture::NotDecoded nd(p);
    EXPECT_EQ(IMG_PageShear(p, 10, 0, 0, 0, 0), IMG_E_NOTDECODED);
  }
  {
    fixture::DcInUse dc(p);
    EXPECT_EQ(IMG_PageShear(p, 10, 1, 0, 0, 0), IMG_E_DCINUSE);
  }
  // Rows and columns are sheared by different workers, so stopping is tried on both axes.
  for (uint32_t axis : {0u, 1u}) {
    p.rec()->callback.SetExtCallBack(&fixture::StopAtOnce, 0);
    EXPECT_EQ(IMG_PageShear(p, 10, axis, 0, 1, 0), IMG_E_CANCELLED);
    p.rec()->callback.SetExtCallBack(nullptr, 0);
  }
  // One comparison covers every refused or cancelled call above, since none of them may change the
  // page.
  EXPECT_TRUE(fixture::Take(p) == before);
  Page mono(fixture::NewNoisePage(12, 8, IMG_PF_MONO, 1));
  EXPECT_EQ(IMG_PageShear(mono, 10, 0, 0, 0, 0), IMG_E_INVALIDFORMAT);
  Page indexed(fixture::NewNoisePage(12, 8, IMG_PF_INDEX8, 1, 16));
  // The same page is accepted below with interpolation 0, so it is the blending that is refused
  // here, not the format.
  EXPECT_EQ(IMG_PageShear(indexed, 10, 0, 0, 1, 0), IMG_E_INVALIDFORMAT);
  // A colour appended to the palette counts once the shear is done, and
  // not when it was stopped.
  const fixture::Snapshot ib = fixture::Take(indexed);
  indexed.rec()->callback.SetExtCallBack(&fixture::StopAtOnce, 0);
  EXPECT_EQ(IMG_PageShear(indexed, 10, 0, 0x00FEDCBAu, 0, 3), IMG_E_CANCELLED);
  EXPECT_TRUE(fixture::Take(indexed) == ib);
  indexed.rec()->callback.SetExtCallBack(nullptr, 0);
  // Same arguments as the cancelled call, so the callback alone decides whether the palette grows.
  ASSERT_EQ(IMG_PageShear(indexed, 10, 0, 0x00FEDCBAu, 0, 3), IMG_OK);
  EXPECT_EQ(indexed.d()->bitmapInfo.biClrUsed, 17u);
  // Row 0 is not moved, so its 12 pixels fill 0 to 11. The page widens by trunc(7 x tan 10 + 0.5)
  // = 1, and pixel 12 holds index 16, the entry appended after colours 0 to 15.
  EXPECT_EQ(fixture::Indices(indexed)[12], 16u);  // row 0 ends in background
}

}  // namespace

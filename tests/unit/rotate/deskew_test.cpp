// IMG_PageDeskew and the skew detection on pages of text-like bars drawn
// at known angles.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "core/runtime/fault.h"
#include "geometry/free_rotate.h"
#include "unit/fill/page_fixture.h"
#include "unit/scale/geometry_test_util.h"
#include "vkrlib30.h"

namespace {

using fixture::Page;

// Lines of "words" (dark bars 7 rows high, 14 apart) on white, tilted by
// angle degrees: positive angles run down to the right.
std::vector<uint8_t> TextBars(uint32_t w, uint32_t h, double angle, bool inverted) {
  const double m = tan(angle * 3.141592653589793 / 180.0);
  std::vector<uint8_t> px(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double line = y - x * m - 20.0;
      const int64_t k = static_cast<int64_t>(floor(line / 14.0));
      const double within = line - k * 14.0;
      const uint32_t word = (x / 9 + static_cast<uint32_t>(k) * 7) % 11;  // gaps between words
      const bool ink = k >= 0 && within < 7.0 && word != 0 && word != 5 && x > 15 && x + 15 < w && y + 20 < h;
      px[size_t{y} * w + x] = (ink != inverted) ? 0 : 255;
    }
  return px;
}

IMG_PAGE GrayPage(uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(w, h, IMG_PF_GRAY8, 0, &p), IMG_OK);
  if (!p) return nullptr;
  fixture::WritePixels(p, px);
  fixture::Rec(p)->d.changeFlags = 0;
  return p;
}

double Detect(IMG_PAGE p) {
  double angle = 99;
  EXPECT_EQ(DetectSkew(fixture::Rec(p)->d.frameBuffer, nullptr, &angle), IMG_OK);
  return angle;
}

TEST(Deskew, DetectsTheAngleOfTheLines) {
  struct Case {
    double drawn;
    bool inverted;
  } cases[] = {{0, false}, {2, false}, {-3.5, false}, {1.7, true}, {12, false}, {-25, false}};
  for (const Case& c : cases) {
    Page p(GrayPage(420, 300, TextBars(420, 300, c.drawn, c.inverted)));
    const double found = Detect(p);
    if (c.drawn == 0) {
      EXPECT_EQ(found, 0.0);
    } else {
      EXPECT_NEAR(found, -c.drawn, 0.1) << c.drawn;
    }
  }
}

TEST(Deskew, StraightPagesAreUntouched) {
  Page p(GrayPage(420, 300, TextBars(420, 300, 0, false)));
  const fixture::Snapshot before = fixture::Take(p);
  ASSERT_EQ(IMG_PageDeskew(p, 0x00FFFFFFu, 1, 0), IMG_OK);
  EXPECT_TRUE(fixture::Take(p) == before);
  // A blank page has no lines: angle 0 as well.
  Page blank(GrayPage(50, 40, std::vector<uint8_t>(50 * 40, 255)));
  const fixture::Snapshot b = fixture::Take(blank);
  ASSERT_EQ(IMG_PageDeskew(blank, 0, 0, 0), IMG_OK);
  EXPECT_TRUE(fixture::Take(blank) == b);
}

// Text running down to the right is turned counter-clockwise by the angle
// found: the result measures straight, and a colour page of the same
// content gets the same rotation.
TEST(Deskew, TiltedPagesAreStraightened) {
  const std::vector<uint8_t> px = TextBars(420, 300, 2.5, false);
  Page gray(GrayPage(420, 300, px));
  ASSERT_EQ(IMG_PageDeskew(gray, 0x00FFFFFFu, 1, 0), IMG_OK);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(gray, &w, &h);
  EXPECT_GT(w, 420u);
  EXPECT_GT(h, 300u);
  EXPECT_EQ(gray.d()->changeFlags & 3u, 3u);
  EXPECT_NEAR(Detect(gray), 0.0, 0.07);

  std::vector<uint8_t> colour;
  for (uint8_t v : px) colour.insert(colour.end(), {v, v, v, 255});
  IMG_PAGE c = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(420, 300, IMG_PF_BGRA32, 0, &c), IMG_OK);
  Page cp(c);
  fixture::WritePixels(cp, colour);
  ASSERT_EQ(IMG_PageDeskew(cp, 0x00FFFFFFu, 1, 0), IMG_OK);
  uint32_t cw = 0, ch = 0;
  IMG_PageGetSize(cp, &cw, &ch);
  EXPECT_EQ(cw, w);
  EXPECT_EQ(ch, h);
  const std::vector<uint8_t> a = fixture::ReadPixels(gray), b = fixture::ReadPixels(cp);
  ASSERT_EQ(b.size(), a.size() * 4);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[4 * i], a[i]) << i;
}

// A page four times the swap threshold, in a swap file with small views,
// deskews as the same page in memory does.
TEST(Deskew, SwappedPages) {
  const uint32_t w = 512, h = 4u * 0x10000u / w + 1;
  const std::vector<uint8_t> px = TextBars(w, h, -4, false);
  Page mem(GrayPage(w, h, px)), swapped(GrayPage(w, h, px));
  fixture::MoveToSwapFile(swapped);
  ASSERT_EQ(IMG_PageDeskew(mem, 0x00FFFFFFu, 1, 0), IMG_OK);
  ASSERT_EQ(IMG_PageDeskew(swapped, 0x00FFFFFFu, 1, 0), IMG_OK);
  EXPECT_GT(PageWidth(mem.d()), w);
  EXPECT_EQ(swapped.d()->frameBuffer->GetType(), VKR_FB_FILE);
  EXPECT_EQ(fixture::ReadPixels(swapped), fixture::ReadPixels(mem));
}

// Every allocation failing in turn: each failed call leaves the page.
TEST(Deskew, FailuresLeaveThePage) {
  Page p(GrayPage(120, 90, TextBars(120, 90, 3, false)));
  const fixture::Snapshot before = fixture::Take(p);
  uint32_t failures = 0;
  for (uint32_t n = 1; n < 40; ++n) {
    VkrFaultArm(n);
    const uint32_t st = IMG_PageDeskew(p, 0x00FFFFFFu, 1, 0);
    VkrFaultArm(0);
    if (st == IMG_OK) break;
    EXPECT_EQ(st, IMG_E_OUTOFMEMORY) << n;
    EXPECT_TRUE(fixture::Take(p) == before) << n;
    ++failures;
  }
  EXPECT_GT(failures, 0u);
}

TEST(Deskew, ChecksProgressAndCancellation) {
  Page mono(fixture::NewNoisePage(30, 20, IMG_PF_MONO, 1));
  EXPECT_EQ(IMG_PageDeskew(mono, 0, 0, 0), IMG_E_INVALIDFORMAT);
  Page indexed(fixture::NewNoisePage(30, 20, IMG_PF_INDEX8, 1, 16));
  EXPECT_EQ(IMG_PageDeskew(indexed, 0, 1, 0), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(IMG_PageDeskew(indexed, 0, 2, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageDeskew(nullptr, 0, 0, 0), IMG_E_INVALIDARG);

  Page p(GrayPage(200, 150, TextBars(200, 150, 3, false)));
  const fixture::Snapshot before = fixture::Take(p);
  EXPECT_EQ(IMG_PageDeskew(p, 0x00102030u, 0, 0), IMG_E_INVALIDCOLOR);  // not a gray
  {
    fixture::NotDecoded nd(p);
    EXPECT_EQ(IMG_PageDeskew(p, 0, 0, 0), IMG_E_NOTDECODED);
  }
  {
    fixture::DcInUse dc(p);
    EXPECT_EQ(IMG_PageDeskew(p, 0, 0, 0), IMG_E_DCINUSE);
  }
  // Stopped at the first report, and at a later one (inside the profiles).
  for (uint32_t stopAt : {1u, 2000u}) {
    geotest::ProgressProbe probe;
    probe.stopAt = stopAt;
    p.rec()->callback.SetExtCallBack(&geotest::ProgressProbe::Proc, reinterpret_cast<intptr_t>(&probe));
    EXPECT_EQ(IMG_PageDeskew(p, 0x00FFFFFFu, 1, 0), IMG_E_CANCELLED) << stopAt;
    EXPECT_TRUE(fixture::Take(p) == before);
  }
  // Progress runs over 1000 units to the end.
  geotest::ProgressProbe probe;
  p.rec()->callback.SetExtCallBack(&geotest::ProgressProbe::Proc, reinterpret_cast<intptr_t>(&probe));
  ASSERT_EQ(IMG_PageDeskew(p, 0x00FFFFFFu, 1, 0), IMG_OK);
  EXPECT_EQ(probe.lastTotal, 1000u);
  EXPECT_GT(probe.ticks, 73u * 150u);
}

}  // namespace

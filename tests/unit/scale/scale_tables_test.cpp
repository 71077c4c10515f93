// The scale selector, the weight tables and window snapping, with values
// worked out by hand from the table rules.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "geometry/scale.h"

namespace {

// Checks the arithmetic behind scaling without touching a frame buffer: which worker a format pair
// and mode get, which weights the area and cubic tables hold, and how a source window is pulled
// inside its source. Small tables are compared entry by entry, then a sweep over many window sizes
// checks the sum and the bounds of the area weights. Weights are fixed point with 4096 standing
// for 1. The tests share no state, so their order does not matter.
TEST(ScaleSelector, NearestTable) {
  // {source, destination, worker expected, needed source, needed destination}
  struct Case {
    uint32_t s, d;
    bool worker;
    // Without a worker, ns and nd name a pair that has one: 3 to 2 answers 3 and 5. With a worker
    // they repeat s and d.
    uint32_t ns, nd;
  } cases[] = {
      {1, 1, true, 1, 1},  {2, 1, false, 2, 2}, {3, 1, false, 3, 3}, {4, 1, false, 4, 4},
      {5, 1, false, 5, 5}, {6, 1, false, 6, 6}, {1, 2, false, 2, 2}, {2, 2, true, 2, 2},
      {3, 2, false, 3, 5}, {4, 2, false, 4, 6}, {5, 2, false, 5, 5}, {6, 2, false, 6, 6},
      {1, 3, true, 1, 3},  {2, 4, true, 2, 4},  {6, 5, true, 6, 5},  {5, 6, true, 5, 6},
      {3, 3, true, 3, 3},  {4, 4, true, 4, 4},  {1, 6, true, 1, 6},
  };
  for (const Case& c : cases) {
    // Zero is not among the expected answers, so an output left unwritten fails the checks below.
    uint32_t ns = 0, nd = 0;
    ScaleWorker w = SelectScaleWorker(c.s, &ns, c.d, &nd, kScaleNearest);
    EXPECT_EQ(w != nullptr, c.worker) << c.s << "->" << c.d;
    EXPECT_EQ(ns, c.ns) << c.s << "->" << c.d;
    EXPECT_EQ(nd, c.nd) << c.s << "->" << c.d;
  }
  // Same format and cross format are different workers.
  EXPECT_NE(SelectScaleWorker(5, nullptr, 5, nullptr, 0), SelectScaleWorker(6, nullptr, 5, nullptr, 0));
}

TEST(ScaleSelector, FilterModesNeedAWideDestination) {
  for (int32_t mode : {kScaleArea, kScaleCubic}) {
    for (uint32_t s = 1; s <= 6; ++s) {
      for (uint32_t d = 1; d <= 2; ++d) {
        uint32_t ns = 0, nd = 0;
        EXPECT_EQ(SelectScaleWorker(s, &ns, d, &nd, mode), nullptr);
        EXPECT_EQ(ns, s);
        // Sources 4 and 6 carry alpha and are pointed to 6, which can hold it; the others are
        // pointed to 5.
        EXPECT_EQ(nd, (s == 4 || s == 6) ? 6u : 5u) << s << "->" << d << " mode " << mode;
      }
      for (uint32_t d = 3; d <= 6; ++d) {
        uint32_t ns = 0, nd = 0;
        EXPECT_NE(SelectScaleWorker(s, &ns, d, &nd, mode), nullptr);
        EXPECT_EQ(ns, s);
        EXPECT_EQ(nd, d);
      }
    }
  }
}

TEST(ScaleSelector, BadModeOrFormatAnswersSix) {
  struct Case {
    uint32_t s, d;
    int32_t mode;
  } cases[] = {{5, 5, 3}, {5, 5, -1}, {0, 5, 0}, {5, 7, 1}, {0x8000, 5, 0}};
  for (const Case& c : cases) {
    // Started at 1 so that a 6 can only come from the selector.
    uint32_t ns = 1, nd = 1;
    EXPECT_EQ(SelectScaleWorker(c.s, &ns, c.d, &nd, c.mode), nullptr);
    EXPECT_EQ(ns, 6u);
    EXPECT_EQ(nd, 6u);
  }
}

struct AreaCase {
  double a, b;
  uint32_t n;
  // Expected return value, the weight of a pixel that a footprint covers whole: 4096 * n / (b -
  // a), rounded and capped at 4096. For 3 to 2 that is 2730.67, so 2731; for 2 to 3 it is 6144, so
  // 4096.
  uint32_t full;
  // In an entry, count is the number of pixels after the first, so the last one is first + count.
  std::vector<AreaWeight> entries;
};

TEST(AreaWeights, HandDerivedTables) {
  const AreaCase cases[] = {
      // halving: two whole pixels per footprint, 2048 each
      {0, 4, 2, 2048, {{0, 1, 2048, 2048}, {2, 1, 2048, 2048}}},
      // 3 -> 2: W = 2730.67; 2730 + 1365 normalised to 4096
      {0, 3, 2, 2731, {{0, 1, 2730, 1366}, {1, 1, 1366, 2730}}},
      // 10 -> 3: W = 1228.8, full 1229, budget 4096 - 2 * 1229 = 1638; the
      // smaller edge is rescaled with MulDiv, the larger takes the rest
      {0, 10, 3, 1229, {{0, 3, 1229, 409}, {3, 3, 819, 819}, {6, 3, 409, 1229}}},
      // 2 -> 3 enlarging: the middle footprint straddles pixels 0 and 1
      {0, 2, 3, 4096, {{0, 0, 4096, 0}, {0, 1, 2048, 2048}, {1, 0, 4096, 0}}},
      // exact doubling: every footprint lies inside one pixel
      {0, 2, 4, 4096, {{0, 0, 4096, 0}, {0, 0, 4096, 0}, {1, 0, 4096, 0}, {1, 0, 4096, 0}}},
      // window starting inside a pixel: positions relative to floor(a)
      {1.5, 3.5, 1, 2048, {{0, 2, 1024, 1024}}},
  };
  for (const AreaCase& c : cases) {
    std::vector<AreaWeight> t(c.n);
    EXPECT_EQ(BuildAreaWeights(c.a, c.b, c.n, t.data()), c.full) << c.a << ".." << c.b;
    for (uint32_t i = 0; i < c.n; ++i) {
      const AreaWeight& e = c.entries[i];
      EXPECT_EQ(t[i].first, e.first) << c.a << ".." << c.b << " #" << i;
      EXPECT_EQ(t[i].count, e.count) << c.a << ".." << c.b << " #" << i;
      EXPECT_EQ(t[i].wFirst, e.wFirst) << c.a << ".." << c.b << " #" << i;
      // With count 0 the first pixel is also the last and wFirst holds the whole weight, so wLast
      // is not compared.
      if (e.count > 0) {
        EXPECT_EQ(t[i].wLast, e.wLast) << c.a << ".." << c.b << " #" << i;
      }
    }
  }
}

TEST(AreaWeights, EveryEntrySumsTo4096AndStaysInTheWindow) {
  for (double a : {0.0, 0.25, 7.0}) {
    for (double len : {1.0, 3.0, 7.3, 100.0, 1001.0}) {
      for (uint32_t n : {1u, 2u, 3u, 7u, 64u, 333u, 1500u}) {
        std::vector<AreaWeight> t(n);
        const uint32_t full = BuildAreaWeights(a, a + len, n, t.data());
        // Number of source pixels the window touches. For 0.25 to 1.25 it is 2 - 0 = 2, so the
        // highest index allowed is 1.
        const int32_t lim = static_cast<int32_t>(ceil(a + len) - floor(a));
        for (uint32_t i = 0; i < n; ++i) {
          const AreaWeight& e = t[i];
          ASSERT_GE(e.count, 0);
          ASSERT_LE(static_cast<int32_t>(e.first) + e.count, lim - 1);
          // Both edges plus count - 1 whole pixels between them: 1229 + 409 + 2 * 1229 = 4096 for
          // 10 to 3. Count 0 needs its own branch, since count - 1 would be -1 there.
          const uint32_t sum = e.count == 0 ? e.wFirst
                                            : e.wFirst + e.wLast + (e.count - 1) * full;
          if (e.count > 0) {
            EXPECT_EQ(sum, 4096u) << a << "+" << len << "/" << n << " #" << i;
          }
          EXPECT_LE(sum, 4096u);
        }
      }
    }
  }
}

TEST(CubicWeights, KernelValues) {
  EXPECT_DOUBLE_EQ(CubicBSpline(0), 4.0 / 6);
  EXPECT_DOUBLE_EQ(CubicBSpline(1), 1.0 / 6);
  EXPECT_DOUBLE_EQ(CubicBSpline(-1), 1.0 / 6);
  EXPECT_DOUBLE_EQ(CubicBSpline(2), 0);
  EXPECT_DOUBLE_EQ(CubicBSpline(-2), 0);
  EXPECT_DOUBLE_EQ(CubicBSpline(3), 0);
  // 2/3 - 0.25 + 0.0625 = 23/48; the tolerance absorbs rounding in the evaluation.
  EXPECT_NEAR(CubicBSpline(0.5), 23.0 / 48, 1e-15);
}

TEST(CubicWeights, DoublingFromColumnZero) {
  // 4 -> 8: p = i / 2 - 1/4; taps reach below 0 for i < 3 and lim = 4 from
  // i = 5 on.
  CubicWeight t[8];
  // The 3 is the size of a pixel in bytes, which is why the offsets below are multiples of 3.
  CubicEdges e = BuildCubicWeights(0, 4, 8, 3, t);
  EXPECT_EQ(e.lowCount, 3u);
  EXPECT_EQ(e.highStart, 5u);
  // i = 0: p = -0.25, k = -1, f = 0.75
  EXPECT_EQ(t[0].offset, -2 * 3);
  // The taps lie 1.75, 0.75, 0.25 and 1.25 from p. The first weighs 0.25^3 / 6 * 4096 = 10.67, so
  // 11. Rounding each tap separately makes the four add up to 4097 here.
  EXPECT_EQ(t[0].w[0], 11u);
  EXPECT_EQ(t[0].w[1], 1291u);
  EXPECT_EQ(t[0].w[2], 2507u);
  EXPECT_EQ(t[0].w[3], 288u);
  // i = 1: p = 0.25, k = 0, f = 0.25: the mirror image
  EXPECT_EQ(t[1].offset, -1 * 3);
  EXPECT_EQ(t[1].w[0], 288u);
  EXPECT_EQ(t[1].w[1], 2507u);
  EXPECT_EQ(t[1].w[2], 1291u);
  EXPECT_EQ(t[1].w[3], 11u);
}

TEST(CubicWeights, SameSizeAndHalfPixelPositions) {
  CubicWeight t[4];
  CubicEdges e = BuildCubicWeights(0, 4, 4, 1, t);  // f = 0 everywhere
  EXPECT_EQ(e.lowCount, 1u);
  // Column 2 has taps 1 to 4, and 4 is past the end. The tap counts although its weight is 0.
  EXPECT_EQ(e.highStart, 2u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].offset, i - 1);
    EXPECT_EQ(t[i].w[0], 683u);
    EXPECT_EQ(t[i].w[1], 2731u);
    EXPECT_EQ(t[i].w[2], 683u);
    EXPECT_EQ(t[i].w[3], 0u);
  }
  CubicWeight h[1];
  BuildCubicWeights(0, 2, 1, 1, h);  // p = 0.5
  EXPECT_EQ(h[0].w[0], 85u);
  EXPECT_EQ(h[0].w[1], 1963u);
  EXPECT_EQ(h[0].w[2], 1963u);
  EXPECT_EQ(h[0].w[3], 85u);
}

TEST(ScaleSnap, StartsBelowZeroAndEndsBeyondTheSourceMoveInside) {
  // Unsnapped, floor would give -1 and ceil 101 and 51, each naming a pixel the source lacks.
  double w[4] = {-1e-13, -1e-13, 100 + 1e-13, 50 + 1e-13};
  ScaleSnapWindow(w, 100, 50, 100, 50);
  EXPECT_EQ(floor(w[0]), 0);
  EXPECT_EQ(floor(w[1]), 0);
  EXPECT_EQ(ceil(w[2]), 100);
  EXPECT_EQ(ceil(w[3]), 50);
  // Values already inside stay exactly as they are.
  double v[4] = {0, 0.5, 99.5, 50};
  ScaleSnapWindow(v, 100, 50, 10, 10);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0.5);
  EXPECT_EQ(v[2], 99.5);
  EXPECT_EQ(v[3], 50);
  // A real step outside is not hidden.
  double u[4] = {-0.5, 0, 10, 10};
  ScaleSnapWindow(u, 100, 50, 100, 50);
  // Only rounding noise is absorbed; half a pixel outside stays outside, where a range check can
  // still see it.
  EXPECT_LT(floor(u[0]), 0);
}

}  // namespace

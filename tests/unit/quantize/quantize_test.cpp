// The quantiser's parts on their own: octree, palette search tree, exact
// table, error diffusion.  Small cases are derived by hand from the rules;
// larger random ones are compared with the plain model of
// reference_quantizer.h.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "color/quantize.h"
#include "unit/quantize/reference_quantizer.h"
#include "unit/quantize/sample_pixels.h"
#include "vkrlib30.h"

namespace {

std::vector<VKR_RGBQUAD> Quads(const std::vector<ref::Rgb>& p) {
  std::vector<VKR_RGBQUAD> q;
  for (const ref::Rgb& c : p) q.push_back({c.b, c.g, c.r, 0});
  return q;
}

// Four pixels (B, G, R): black twice, red 8, white; n = 4 gives shifts
// 29 - level.  The black/red-8 paths part at level 5, so the rising
// threshold lifts all three leaves one level per pass (weights 2^21, 2^22,
// ...) until at 2^25 black's level-5 node (two calls: 2^25) joins the shared
// level-4 node, which already holds red 8, and white sits at level 3:
// colours (0, 0, (8 + 1) / 3 = 3) and white.
TEST(Octree, HandDerivedReductionToTwoColors) {
  ColorOctree tree;
  ASSERT_EQ(tree.Init(2, 8, 4), IMG_OK);
  const uint8_t px[] = {0, 0, 0, 0, 0, 8, 0, 0, 0, 255, 255, 255};
  ASSERT_EQ(tree.ClassifyPixels(px, 4, 3), IMG_OK);
  EXPECT_EQ(tree.Colors(), 3u);
  ASSERT_EQ(tree.Reduce(nullptr), IMG_OK);
  VKR_RGBQUAD pal[256];
  uint32_t n = 0;
  ASSERT_EQ(tree.Assign(pal, &n), IMG_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(pal[0].rgbBlue, 0);
  EXPECT_EQ(pal[0].rgbGreen, 0);
  EXPECT_EQ(pal[0].rgbRed, 3);
  EXPECT_EQ(pal[0].rgbReserved, 255);
  EXPECT_EQ(pal[1].rgbBlue, 255);
  EXPECT_EQ(pal[1].rgbRed, 255);
  EXPECT_TRUE(tree.Pruned());
  NearestTree nearest;
  ASSERT_EQ(tree.BuildNearest(pal, &nearest), IMG_OK);
  EXPECT_EQ(nearest.Find(0, 0, 0), 0u);
  EXPECT_EQ(nearest.Find(0, 0, 8), 0u);
  EXPECT_EQ(nearest.Find(255, 255, 255), 1u);
}

TEST(Octree, FewColorsAreKeptExactlyInWalkOrder) {
  ColorOctree tree;
  ASSERT_EQ(tree.Init(16, 8, 5), IMG_OK);
  // (B, G, R): the walk visits octant 0 (all below 128) before octant 1 (red
  // at or above 128) before octant 7.
  const uint8_t px[] = {255, 255, 255, 10, 20, 200, 10, 20, 30, 10, 20, 30, 10, 20, 31};
  ASSERT_EQ(tree.ClassifyPixels(px, 5, 3), IMG_OK);
  ASSERT_EQ(tree.Reduce(nullptr), IMG_OK);
  VKR_RGBQUAD pal[256];
  uint32_t n = 0;
  ASSERT_EQ(tree.Assign(pal, &n), IMG_OK);
  ASSERT_EQ(n, 4u);
  EXPECT_FALSE(tree.Pruned());
  const uint8_t want[4][3] = {{10, 20, 30}, {10, 20, 31}, {10, 20, 200}, {255, 255, 255}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pal[i].rgbBlue, want[i][0]) << i;
    EXPECT_EQ(pal[i].rgbGreen, want[i][1]) << i;
    EXPECT_EQ(pal[i].rgbRed, want[i][2]) << i;
  }
}

// Palette: black, white, red 200, (10, 10, 10), black again.  The tree: the
// root's octant 0 holds black and (10, 10, 10) four levels down (they part
// at the level-4 centre 8), octant 1 red 200, octant 7 white.  (120, 120,
// 120) descends into octant 0, finds its octant 7 missing at every level
// and ends at (10, 10, 10), although red 200 is nearer: the walk is not a
// nearest search.
TEST(PaletteSearchTree, WalkFollowsTheOctants) {
  const VKR_RGBQUAD pal[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 200, 0}, {10, 10, 10, 0}, {0, 0, 0, 0}};
  NearestTree t;
  ASSERT_EQ(t.BuildFromPalette(pal, 5), IMG_OK);
  struct Case {
    uint8_t b, g, r;
    uint32_t want;
  } cases[] = {{0, 0, 0, 0},       {255, 255, 255, 1}, {0, 0, 130, 2}, {100, 100, 100, 3},
               {120, 120, 120, 3}, {5, 5, 5, 0},       {9, 9, 9, 3}};
  for (const Case& c : cases) EXPECT_EQ(t.Find(c.b, c.g, c.r), c.want) << int(c.b) << "," << int(c.r);
  EXPECT_EQ(t.BuildFromPalette(pal, 257), IMG_E_WRONGSTATE);
}

TEST(PaletteSearchTree, MatchesTheModelOnRandomPalettes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const uint32_t n = 1 + rng() % 256;
    std::vector<ref::Rgb> p(n);
    // Some palettes crowd into a small cube so that splits run deep.
    const uint32_t spread = round % 3 == 0 ? 4 : 256;
    for (auto& c : p) c = {uint8_t(rng() % spread), uint8_t(rng() % spread), uint8_t(rng() % spread)};
    ref::SearchTree model(p);
    NearestTree t;
    std::vector<VKR_RGBQUAD> q = Quads(p);
    ASSERT_EQ(t.BuildFromPalette(q.data(), n), IMG_OK);
    for (int k = 0; k < 2000; ++k) {
      const uint32_t b = rng() & 255, g = rng() & 255, r = rng() & 255;
      // Twice in the same cell of colours: once filling the cell, once from it.
      ASSERT_EQ(t.Find(b, g, r), model.Find(b, g, r)) << round << ": " << b << " " << g << " " << r;
      ASSERT_EQ(t.Find(b ^ 1, g ^ 2, r ^ 3), model.Find(b ^ 1, g ^ 2, r ^ 3)) << round;
    }
  }
}

// Random pixel sets, from a handful of colours to enough distinct ones to
// make the tree fold its deepest levels, against the model.
TEST(Octree, MatchesTheModel) {
  std::mt19937 rng(11);
  struct Case {
    uint32_t pixels, colors, k;
  } cases[] = {{3000, 12, 16}, {3000, 40, 16}, {5000, 5000, 256}, {20000, 300, 2}, {300000, 0, 256}};
  for (const Case& c : cases) {
    std::vector<ref::Rgb> set(c.colors ? c.colors : 1);
    for (auto& s : set) s = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    std::vector<uint8_t> px(3 * c.pixels);
    for (uint32_t i = 0; i < c.pixels; ++i) {
      ref::Rgb v = c.colors ? set[rng() % c.colors] : ref::Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      if (i % 7 == 3 && i) v = {px[3 * i - 3], px[3 * i - 2], px[3 * i - 1]};  // some runs
      px[3 * i] = v.b;
      px[3 * i + 1] = v.g;
      px[3 * i + 2] = v.r;
    }
    ref::Octree model(c.k, c.pixels);
    for (uint32_t i = 0; i < c.pixels; ++i) model.Classify(px[3 * i], px[3 * i + 1], px[3 * i + 2], 1);
    model.Reduce();
    const std::vector<ref::Rgb> want = model.Assign();

    ColorOctree tree;
    ASSERT_EQ(tree.Init(c.k, 8, c.pixels), IMG_OK);
    // In rows of 1000 pixels, as a page would be classified.
    for (uint32_t i = 0; i < c.pixels; i += 1000)
      ASSERT_EQ(tree.ClassifyPixels(px.data() + 3 * i, std::min(1000u, c.pixels - i), 3), IMG_OK);
    EXPECT_EQ(tree.Depth(), model.depth()) << c.pixels;
    if (c.colors == 0) {
      EXPECT_LE(tree.Depth(), 6u);  // folded twice at least
    }
    ASSERT_EQ(tree.Reduce(nullptr), IMG_OK);
    VKR_RGBQUAD pal[256];
    uint32_t n = 0;
    ASSERT_EQ(tree.Assign(pal, &n), IMG_OK);
    ASSERT_EQ(n, want.size());
    ASSERT_LE(n, c.k);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(pal[i].rgbBlue, want[i].b) << i;
      ASSERT_EQ(pal[i].rgbGreen, want[i].g) << i;
      ASSERT_EQ(pal[i].rgbRed, want[i].r) << i;
    }
    EXPECT_EQ(tree.Pruned(), model.pruned());
    // Planned: the depth found first, then one pass at it; the same palette.
    FoldPlanner plan;
    ASSERT_EQ(plan.Init(), IMG_OK);
    for (uint32_t i = 0; i < c.pixels; i += 1000) plan.Row(px.data() + 3 * i, std::min(1000u, c.pixels - i), 3);
    EXPECT_EQ(plan.Depth(), model.depth());
    ColorOctree planned;
    ASSERT_EQ(planned.Init(c.k, plan.Depth(), c.pixels), IMG_OK);
    for (uint32_t i = 0; i < c.pixels; i += 1000)
      ASSERT_EQ(planned.ClassifyPixels(px.data() + 3 * i, std::min(1000u, c.pixels - i), 3), IMG_OK);
    EXPECT_EQ(planned.Depth(), plan.Depth());  // no fold at the final depth
    planned.TakePlan(plan);
    ASSERT_EQ(planned.Reduce(nullptr), IMG_OK);
    VKR_RGBQUAD pal2[256];
    uint32_t n2 = 0;
    ASSERT_EQ(planned.Assign(pal2, &n2), IMG_OK);
    ASSERT_EQ(n2, n);
    EXPECT_EQ(memcmp(pal, pal2, n * sizeof(VKR_RGBQUAD)), 0);
    EXPECT_EQ(planned.Pruned(), model.pruned());
    NearestTree nearest;
    ASSERT_EQ(tree.BuildNearest(pal, &nearest), IMG_OK);
    for (int k = 0; k < 5000; ++k) {
      const uint32_t b = rng() & 255, g = rng() & 255, r = rng() & 255;
      ASSERT_EQ(nearest.Find(b, g, r), model.Closest(b, g, r));
      ASSERT_EQ(nearest.Find(b ^ 3, g ^ 1, r ^ 2), model.Closest(b ^ 3, g ^ 1, r ^ 2));
    }
  }
}

TEST(Octree, PaletteSourceCallsCountOncePerEntry) {
  // Gray levels 0 (twice), 8 and 255 as three calls with their counts,
  // n = 256 (shifts 23 - level): the levels rise together until black's and
  // 8's level-5 nodes join the shared level-4 node: (2 * 0 + 8 + 1) / 3 = 3.
  ColorOctree tree;
  ASSERT_EQ(tree.Init(2, 8, 256), IMG_OK);
  ASSERT_EQ(tree.Classify(0, 0, 0, 2), IMG_OK);
  ASSERT_EQ(tree.Classify(8, 8, 8, 1), IMG_OK);
  ASSERT_EQ(tree.Classify(255, 255, 255, 1), IMG_OK);
  ASSERT_EQ(tree.Reduce(nullptr), IMG_OK);
  VKR_RGBQUAD pal[256];
  uint32_t n = 0;
  ASSERT_EQ(tree.Assign(pal, &n), IMG_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(pal[0].rgbBlue, 3);
  EXPECT_EQ(pal[0].rgbGreen, 3);
  EXPECT_EQ(pal[0].rgbRed, 3);
  EXPECT_EQ(pal[1].rgbBlue, 255);
}

TEST(ExactColorTable, FindsEveryEntry) {
  const VKR_RGBQUAD pal[] = {{1, 2, 3, 255}, {1, 2, 4, 255}, {1, 9, 3, 255}, {200, 2, 3, 255}};
  ExactColorTable t;
  ASSERT_EQ(t.Build(pal, 4), IMG_OK);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.Find(pal[i].rgbBlue, pal[i].rgbGreen, pal[i].rgbRed), i);
  EXPECT_EQ(t.Find(1, 2, 5), 255u);
  EXPECT_EQ(t.Find(7, 2, 3), 255u);
}

// Gray 128 onto black and white, 4 pixels a row, worked by hand:
// row 0 (left to right): 128 -> white (e -127), 128 + (-889 + 8) / 16 = 73
// -> black (e 73), 128 + (511 + 8) / 16 = 160 -> white, 128 - 657 / 16 = 87
// -> black; row 1 (right to left) with the stored column errors
// (-416, -47, -141, 340): 149 white, 74 black, 157 white, 60 black.
TEST(ErrorDiffusion, SerpentineRowsByHand) {
  const VKR_RGBQUAD pal[] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  NearestTree t;
  ASSERT_EQ(t.BuildFromPalette(pal, 2), IMG_OK);
  ErrorDiffusion fs;
  ASSERT_EQ(fs.Init(4), IMG_OK);
  uint32_t out[2][4];
  for (int y = 0; y < 2; ++y) {
    fs.Row([](uint32_t, uint32_t* b, uint32_t* g, uint32_t* r) { *b = *g = *r = 128; },
           [&](uint32_t b, uint32_t g, uint32_t r) { return t.Find(b, g, r); }, pal,
           [&](uint32_t x, uint32_t i) { out[y][x] = i; });
  }
  const uint32_t want[2][4] = {{1, 0, 1, 0}, {0, 1, 0, 1}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y][x], want[y][x]) << y << "," << x;
}

// ---- shortcuts against the plain paths ---------------------------------------

struct Palette {
  VKR_RGBQUAD entries[256];
  uint32_t count = 0;
  bool pruned = false;
  bool operator==(const Palette& o) const {
    return count == o.count && pruned == o.pruned && memcmp(entries, o.entries, count * sizeof(VKR_RGBQUAD)) == 0;
  }
};

// The page's palette when the planner's cells stand for the pixels, or when
// every pixel is classified at the planned depth (rows of w pixels).
Palette Reduced(const std::vector<uint8_t>& px, uint32_t w, uint32_t k, bool fromCells, uint32_t* depth) {
  const uint32_t n = uint32_t(px.size() / 3);
  FoldPlanner plan;
  EXPECT_EQ(plan.Init(fromCells), IMG_OK);
  for (uint32_t i = 0; i < n; i += w) EXPECT_EQ(plan.Row(px.data() + 3 * i, std::min(w, n - i), 3), IMG_OK);
  *depth = plan.Depth();
  ColorOctree tree;
  EXPECT_EQ(tree.Init(k, plan.Depth(), n), IMG_OK);
  if (fromCells) {
    EXPECT_EQ(tree.ClassifyCells(plan), IMG_OK);
  } else {
    for (uint32_t i = 0; i < n; i += w) EXPECT_EQ(tree.ClassifyPixels(px.data() + 3 * i, std::min(w, n - i), 3), IMG_OK);
  }
  tree.TakePlan(plan);
  EXPECT_EQ(tree.Reduce(nullptr), IMG_OK);
  Palette p;
  EXPECT_EQ(tree.Assign(p.entries, &p.count), IMG_OK);
  p.pruned = tree.Pruned();
  return p;
}

// A plan that ends at depth 6 or less builds the tree from its cells; the
// result is the tree of one classification call per pixel.
TEST(FoldPlanner, CellsGiveTheTreeOfOneCallPerPixel) {
  std::mt19937 rng(31);
  struct Case {
    uint32_t w, h;
    bool photo;
  } cases[] = {{400, 300, false}, {1000, 700, false}, {480, 301, true}, {1201, 999, true}};
  std::set<uint32_t> depths;
  for (const Case& c : cases) {
    const std::vector<uint8_t> px = c.photo ? sample::PhotoPixels(c.w, c.h, c.w) : sample::RandomBytes(rng, size_t(c.w) * c.h);
    // The planner finds the same folds whether it counts cells or not.
    FoldPlanner counted, bare;
    ASSERT_EQ(counted.Init(true), IMG_OK);
    ASSERT_EQ(bare.Init(false), IMG_OK);
    for (uint32_t y = 0; y < c.h; ++y) {
      ASSERT_EQ(counted.Row(px.data() + 3 * size_t(y) * c.w, c.w, 3), IMG_OK);
      ASSERT_EQ(bare.Row(px.data() + 3 * size_t(y) * c.w, c.w, 3), IMG_OK);
    }
    EXPECT_EQ(counted.Depth(), bare.Depth());
    EXPECT_EQ(counted.Colors(), bare.Colors());
    for (uint32_t k : {2u, 16u, 256u}) {
      uint32_t d1 = 0, d2 = 0;
      const Palette plain = Reduced(px, c.w, k, false, &d2);
      if (d2 > FoldPlanner::kCellLevels) continue;  // read twice, as without cells
      const Palette cells = Reduced(px, c.w, k, true, &d1);
      ASSERT_EQ(d1, d2);
      depths.insert(d1);
      EXPECT_TRUE(cells == plain) << c.w << "x" << c.h << " k " << k;
    }
  }
  EXPECT_TRUE(depths.count(5) && depths.count(6));  // both depths the cells serve
  // Few colours: the plan stays deep and the cells do not cover it.
  FoldPlanner plan;
  ASSERT_EQ(plan.Init(true), IMG_OK);
  const std::vector<uint8_t> few = sample::PhotoPixels(64, 64, 3);
  ASSERT_EQ(plan.Row(few.data(), 64 * 64, 3), IMG_OK);
  EXPECT_EQ(plan.Depth(), 8u);
  EXPECT_FALSE(plan.CellsCover());
  ColorOctree tree;
  ASSERT_EQ(tree.Init(16, 8, 4096), IMG_OK);
  EXPECT_EQ(tree.ClassifyCells(plan), IMG_E_WRONGSTATE);
}

// A cell that reaches 2^24 pixels moves them into a spill record: counts and
// sums are kept whole, and the tree is still that of one call per pixel.
TEST(FoldPlanner, SpilledCellsKeepTheirCounts) {
  std::mt19937 rng(37);
  std::vector<uint8_t> px = sample::RandomBytes(rng, 700000);  // folds below depth 7
  const uint32_t same = (1u << 24) + 777;               // of one colour after them
  const uint32_t rowLength = 4096;
  std::vector<uint8_t> row(3 * rowLength);
  for (uint32_t i = 0; i < rowLength; ++i) {
    row[3 * i] = 10;
    row[3 * i + 1] = 200;
    row[3 * i + 2] = 77;
  }
  FoldPlanner plan;
  ColorOctree plain;
  ASSERT_EQ(plan.Init(true), IMG_OK);
  ASSERT_EQ(plan.Row(px.data(), 700000, 3), IMG_OK);
  for (uint32_t done = 0; done < same; done += rowLength)
    ASSERT_EQ(plan.Row(row.data(), std::min(rowLength, same - done), 3), IMG_OK);
  ASSERT_TRUE(plan.CellsCover());
  ASSERT_GE(plan.SpillCount(), 1u);
  uint64_t count = 0, sumB = 0;
  for (uint32_t key = 0; key < (1u << 18); ++key) {
    count += plan.Cells()[key].count();
    sumB += plan.Cells()[key].sumB();
  }
  for (uint32_t i = 0; i < plan.SpillCount(); ++i) {
    count += plan.Spills()[i].count;
    sumB += plan.Spills()[i].sumB;
  }
  uint64_t wantB = uint64_t(same) * 10;
  for (uint32_t i = 0; i < 700000; ++i) wantB += px[3 * i];
  EXPECT_EQ(count, 700000u + same);
  EXPECT_EQ(sumB, wantB);

  const uint64_t n = 700000u + same;
  ColorOctree fromCells;
  ASSERT_EQ(fromCells.Init(256, plan.Depth(), n), IMG_OK);
  ASSERT_EQ(fromCells.ClassifyCells(plan), IMG_OK);
  ASSERT_EQ(plain.Init(256, plan.Depth(), n), IMG_OK);
  ASSERT_EQ(plain.ClassifyPixels(px.data(), 700000, 3), IMG_OK);
  for (uint32_t done = 0; done < same; done += rowLength)
    ASSERT_EQ(plain.ClassifyPixels(row.data(), std::min(rowLength, same - done), 3), IMG_OK);
  Palette a, b;
  for (ColorOctree* t : {&fromCells, &plain}) {
    t->TakePlan(plan);
    ASSERT_EQ(t->Reduce(nullptr), IMG_OK);
  }
  ASSERT_EQ(fromCells.Assign(a.entries, &a.count), IMG_OK);
  ASSERT_EQ(plain.Assign(b.entries, &b.count), IMG_OK);
  EXPECT_TRUE(a == b);
}

// At depth 7 the planner keeps the level-7 octants it has seen in its cells:
// they survive a spill, so the plan matches the planner without cells when a
// cell reaches 2^24 pixels at that depth (and folds there afterwards).
TEST(FoldPlanner, SpillAtDepthSevenKeepsTheSeenOctants) {
  std::mt19937 rng(41);
  const std::vector<uint8_t> px = sample::RandomBytes(rng, 400000);
  FoldPlanner counted, bare;
  ASSERT_EQ(counted.Init(true), IMG_OK);
  ASSERT_EQ(bare.Init(false), IMG_OK);
  uint32_t used = 0;
  for (; used < 400000 && counted.Depth() > 7; used += 1000) {
    ASSERT_EQ(counted.Row(px.data() + 3 * used, 1000, 3), IMG_OK);
    ASSERT_EQ(bare.Row(px.data() + 3 * used, 1000, 3), IMG_OK);
  }
  ASSERT_EQ(counted.Depth(), 7u);
  // One colour past 2^24 pixels, then its cell's other octants and colours.
  const uint32_t rowLength = 4096;
  std::vector<uint8_t> row(3 * rowLength);
  for (uint32_t i = 0; i < rowLength; ++i) {
    row[3 * i] = 10;
    row[3 * i + 1] = 200;
    row[3 * i + 2] = 77;
  }
  const uint32_t same = (1u << 24) + 777;
  for (uint32_t done = 0; done < same; done += rowLength) {
    ASSERT_EQ(counted.Row(row.data(), std::min(rowLength, same - done), 3), IMG_OK);
    ASSERT_EQ(bare.Row(row.data(), std::min(rowLength, same - done), 3), IMG_OK);
  }
  ASSERT_GE(counted.SpillCount(), 1u);
  std::vector<uint8_t> near;
  for (uint32_t k = 0; k < 64; ++k) {
    const uint8_t c[3] = {uint8_t(8 + (k >> 4)), uint8_t(200 + ((k >> 2) & 3)), uint8_t(76 + (k & 3))};
    near.insert(near.end(), c, c + 3);
    near.insert(near.end(), c, c + 3);
  }
  ASSERT_EQ(counted.Row(near.data(), 128, 3), IMG_OK);
  ASSERT_EQ(bare.Row(near.data(), 128, 3), IMG_OK);
  EXPECT_EQ(counted.Depth(), bare.Depth());
  EXPECT_EQ(counted.Colors(), bare.Colors());
  // The rest of the page folds to depth 6, where the cells cover the plan.
  for (; used < 400000; used += 1000) {
    ASSERT_EQ(counted.Row(px.data() + 3 * used, 1000, 3), IMG_OK);
    ASSERT_EQ(bare.Row(px.data() + 3 * used, 1000, 3), IMG_OK);
  }
  EXPECT_EQ(counted.Depth(), bare.Depth());
  EXPECT_EQ(counted.Colors(), bare.Colors());
  ASSERT_TRUE(counted.CellsCover());
  uint64_t count = 0;
  for (uint32_t key = 0; key < (1u << 18); ++key) count += counted.Cells()[key].count();
  for (uint32_t i = 0; i < counted.SpillCount(); ++i) count += counted.Spills()[i].count;
  EXPECT_EQ(count, 400000u + same + 128u);
}

// Every colour of a palette search tree through the cell answers (rows of
// MapRow, then Find) against the walk.  With the pool of answer blocks cut
// short, the cells with differing answers filled after it ran out walk.
TEST(NearestTree, CellAnswersMatchTheWalk) {
  std::mt19937 rng(41);
  struct Case {
    uint32_t entries, spread;
    bool fillsPool;
  } cases[] = {{256, 256, false}, {256, 256, true}, {256, 8, true}, {2, 256, false}, {17, 256, true}};
  for (const Case& c : cases) {
    std::vector<ref::Rgb> p(c.entries);
    for (auto& e : p) e = {uint8_t(rng() % c.spread), uint8_t(rng() % c.spread), uint8_t(rng() % c.spread)};
    const std::vector<VKR_RGBQUAD> q = Quads(p);
    NearestTree t;
    if (c.fillsPool) t.LimitAnswerBlocks(256 + 3000);
    ASSERT_EQ(t.BuildFromPalette(q.data(), c.entries), IMG_OK);
    std::vector<uint8_t> row(3 * 256), out(256);
    uint32_t wrong = 0;
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t g = 0; g < 256; ++g) {
        for (uint32_t r = 0; r < 256; ++r) {
          row[3 * r] = uint8_t(b);
          row[3 * r + 1] = uint8_t(g);
          row[3 * r + 2] = uint8_t(r);
        }
        t.MapRow(row.data(), 3, 256, out.data());
        for (uint32_t r = (b ^ g) & 7; r < 256; r += 8) wrong += out[r] != t.Walk(b, g, r);
      }
    EXPECT_EQ(wrong, 0u) << c.entries << " " << c.spread;
    EXPECT_EQ(t.AnswerPoolFull(), c.fillsPool) << c.entries << " " << c.spread;
    ref::SearchTree model(p);
    for (int k = 0; k < 20000; ++k) {
      const uint32_t b = rng() & 255, g = rng() & 255, r = rng() & 255;
      ASSERT_EQ(t.Find(b, g, r), model.Find(b, g, r)) << b << " " << g << " " << r;
    }
  }
}

// The read-only lookups of a tree whose cells are partly filled beforehand
// (the rows of several threads): filled cells answer from their blocks,
// cells never filled and cells past the pool of answer blocks walk, and
// rows of 3- and 4-byte pixels of any length (the last pixel of a row
// included) give the walk's answers.
TEST(NearestTree, FilledCellLookupsMatchTheWalk) {
  std::mt19937 rng(47);
  struct Case {
    uint32_t entries;
    uint32_t fillEvery;  // cells filled beforehand: every n-th key
    bool smallPool;
  } cases[] = {{256, 1, false}, {256, 3, false}, {256, 1, true}, {2, 2, false}, {40, 5, true}};
  for (const Case& c : cases) {
    std::vector<ref::Rgb> p(c.entries);
    for (auto& e : p) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    const std::vector<VKR_RGBQUAD> q = Quads(p);
    NearestTree t;
    if (c.smallPool) t.LimitAnswerBlocks(256 + 500);
    ASSERT_EQ(t.BuildFromPalette(q.data(), c.entries), IMG_OK);
    for (uint32_t key = 0; key < (1u << 18); key += c.fillEvery) t.FillCellOnce(key);
    t.FillCellOnce(1u << 18);  // not a cell: nothing happens
    uint32_t wrong = 0;
    for (uint32_t bpp : {3u, 4u}) {
      std::vector<uint8_t> row(bpp * 300), out(300);
      for (uint32_t n = 0; n < 3000; ++n) {
        const uint32_t width = 1 + rng() % 300;
        for (uint32_t x = 0; x < width; ++x)
          for (uint32_t ch = 0; ch < bpp; ++ch) row[bpp * x + ch] = static_cast<uint8_t>(rng());
        t.MapRowFilled(row.data(), bpp, width, out.data());
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* px = &row[bpp * x];
          const uint32_t walk = t.Walk(px[0], px[1], px[2]);
          wrong += out[x] != walk;
          wrong += t.FindFilled(px[0], px[1], px[2]) != walk;
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << c.entries << " " << c.fillEvery;
  }
}

// The colour-row loop of the diffusion against the general row with the
// tree's Find, and both against the plain model: widths 1..17 and more,
// 3- and 4-byte pixels, palettes of 2 to 256 entries.
TEST(ErrorDiffusion, ColorRowsMatchTheGeneralRow) {
  std::mt19937 rng(43);
  for (uint32_t entries : {2u, 16u, 255u, 256u}) {
    std::vector<ref::Rgb> p(entries);
    for (auto& e : p) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    std::vector<VKR_RGBQUAD> q = Quads(p);
    q.resize(256, VKR_RGBQUAD{1, 2, 3, 4});  // a page's palette has 256 entries
    NearestTree t;
    ASSERT_EQ(t.BuildFromPalette(q.data(), entries), IMG_OK);
    ref::SearchTree model(p);
    for (uint32_t w = 1; w <= 19; w += (w < 17 ? 1 : 40)) {
      for (uint32_t bpp : {3u, 4u}) {
        const uint32_t h = 5 + w % 4;
        std::vector<uint8_t> px(size_t(bpp) * w * h);
        for (auto& v : px) v = uint8_t(rng() % 3 ? 128 + int(rng() % 40) - 20 : rng());
        std::vector<ref::Rgb> colors;
        for (uint32_t i = 0; i < w * h; ++i) colors.push_back({px[bpp * i], px[bpp * i + 1], px[bpp * i + 2]});
        const std::vector<uint32_t> want = ref::Diffuse(
            colors, w, h, [&](uint32_t b, uint32_t g, uint32_t r) { return model.Find(b, g, r); }, p);
        ErrorDiffusion fast, general;
        ASSERT_EQ(fast.Init(w), IMG_OK);
        ASSERT_EQ(general.Init(w), IMG_OK);
        std::vector<uint8_t> out(w);
        std::vector<uint32_t> got(w);
        for (uint32_t y = 0; y < h; ++y) {
          const uint8_t* src = px.data() + size_t(bpp) * w * y;
          fast.ColorRow(src, bpp, &t, q.data(), out.data());
          general.Row(
              [&](uint32_t x, uint32_t* b, uint32_t* g, uint32_t* r) {
                *b = src[bpp * x];
                *g = src[bpp * x + 1];
                *r = src[bpp * x + 2];
              },
              [&](uint32_t b, uint32_t g, uint32_t r) { return t.Find(b, g, r); }, q.data(),
              [&](uint32_t x, uint32_t i) { got[x] = i; });
          for (uint32_t x = 0; x < w; ++x) {
            ASSERT_EQ(out[x], got[x]) << entries << " w " << w << " y " << y << " x " << x;
            ASSERT_EQ(out[x], want[y * w + x]) << entries << " w " << w << " y " << y << " x " << x;
          }
        }
      }
    }
  }
}

}  // namespace

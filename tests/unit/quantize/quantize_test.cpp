// The quantiser's parts on their own: octree, palette search tree, exact
// table, error diffusion.  Small cases are derived by hand from the rules;
// larger random ones are compared with the plain model of
// reference_quantizer.h.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "color/quantize.h"
#include "unit/quantize/reference_quantizer.h"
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
TEST(Octree, HandDerivedReductionToTwoColours) {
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

TEST(Octree, FewColoursAreKeptExactlyInWalkOrder) {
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
    uint32_t pixels, colours, k;
  } cases[] = {{3000, 12, 16}, {3000, 40, 16}, {5000, 5000, 256}, {20000, 300, 2}, {300000, 0, 256}};
  for (const Case& c : cases) {
    std::vector<ref::Rgb> set(c.colours ? c.colours : 1);
    for (auto& s : set) s = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    std::vector<uint8_t> px(3 * c.pixels);
    for (uint32_t i = 0; i < c.pixels; ++i) {
      ref::Rgb v = c.colours ? set[rng() % c.colours] : ref::Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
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
    if (c.colours == 0) {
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

}  // namespace

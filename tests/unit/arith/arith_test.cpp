// Composition tables, gray value, colour distance and the clipping rule.
#include <gtest/gtest.h>

#include <limits.h>

#include "core/arith.h"

namespace {

// Checks integer pixel arithmetic against plain formulas recomputed in the tests, with full input
// ranges for the tables, Unpremultiply and Compose, and hand-worked cases for the rest. The table
// formulas are the groundwork for the rounding expected of Compose. Gray values, nearest-colour
// search and rectangle clipping follow, each with its ties, empty inputs or extreme edges. The
// tests share no changing state, so their order does not matter.
TEST(ArithTables, MatchTheirFormulas) {
  // The bias of 63 is half of the rounding term: product[a][f] + product[255 - a][b] equals a * f
  // + (255 - a) * b + 126, the dividend expected of Compose below.
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(g_arith.product[a][v], 63 + a * v) << a << " " << v;
  // From 65280 = 256 * 255 on, s / 255 would give 256 or 257, which no longer fits a byte, so the
  // entries stay at 255.
  for (uint32_t s = 0; s < 65536; ++s) ASSERT_EQ(g_arith.quotient[s], s < 65280 ? s / 255 : 255) << s;
  for (int32_t d = -255; d <= 255; ++d) ASSERT_EQ(Square(d), static_cast<uint32_t>(d * d)) << d;
}

// Un-premultiply: the samples v sharing one premultiplied value r form a
// range [lo, hi]; r maps to (lo + hi + 1) >> 1, and an r no sample gives
// maps to 0.
TEST(ArithTables, UnpremultiplyIsTheMiddleOfEachRun) {
  for (uint32_t a = 0; a < 256; ++a) {
    int lo[256], hi[256];
    for (int r = 0; r < 256; ++r) lo[r] = hi[r] = -1;
    for (int v = 0; v < 256; ++v) {
      // Rounding makes several samples share one r. With a = 1, v 0 to 128 give 0 and 129 to 255
      // give 1, so r = 0 maps back to 64 and r = 1 to 192.
      int r = static_cast<int>((a * v + 126) / 255);
      // v rises and r never falls with it, so the first sample seen is the low end of the run and
      // the latest one the high end.
      if (lo[r] < 0) lo[r] = v;
      hi[r] = v;
    }
    for (int r = 0; r < 256; ++r) {
      uint32_t expected = lo[r] < 0 ? 0 : static_cast<uint32_t>((lo[r] + hi[r] + 1) >> 1);
      ASSERT_EQ(Unpremultiply(static_cast<uint32_t>(r), a), expected) << a << " " << r;
    }
  }
  // With a = 0 every sample premultiplies to 126 / 255 = 0, so the run is [0, 255] and its middle
  // is 128.
  EXPECT_EQ(Unpremultiply(0, 0), 128u);
  for (uint32_t r = 0; r < 256; ++r) EXPECT_EQ(Unpremultiply(r, 255), r);
  EXPECT_EQ(Unpremultiply(1, 0), 0u);
}

TEST(Compose, AllInputsRoundLikeTheFormula) {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t f = 0; f < 256; ++f)
      for (uint32_t b = 0; b < 256; ++b) {
        uint32_t expected = (a * f + (255 - a) * b + 126) / 255;
        // FAIL leaves the test at the first mismatch; the plain comparison keeps assertion
        // overhead out of 16777216 rounds.
        if (Compose(f, b, a) != expected) FAIL() << a << " " << f << " " << b;
      }
  EXPECT_EQ(Compose(255, 0, 128), 128u);
  for (uint32_t v = 0; v < 256; v += 17) {
    EXPECT_EQ(Compose(v, 255 - v, 255), v);
    EXPECT_EQ(Compose(255 - v, v, 0), v);
  }
}

TEST(GrayValue, PrimariesAndWhite) {
  struct Case {
    uint32_t b, g, r, gray;
  } cases[] = {{0, 0, 255, 76}, {0, 255, 0, 149}, {255, 0, 0, 29},
               {255, 255, 255, 255}, {0, 0, 0, 0}, {128, 128, 128, 128}};
  // The primaries add up to 76 + 149 + 29 = 254 while white must give 255, so fractions may be
  // dropped only after the channels are summed.
  for (const Case& c : cases) EXPECT_EQ(GrayValue(c.b, c.g, c.r), c.gray);
}

TEST(ColorDistance, SquaresAndNearestEntry) {
  const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, mixed[3] = {10, 20, 30};
  EXPECT_EQ(ColorDistance(black, white), 3u * 255 * 255);
  EXPECT_EQ(ColorDistance(white, black), 3u * 255 * 255);
  EXPECT_EQ(ColorDistance(mixed, black), 100u + 400 + 900);

  const VKR_RGBQUAD palette[] = {{0, 0, 0, 0}, {100, 100, 100, 0}, {110, 100, 100, 0},
                                 {100, 100, 110, 0}, {255, 255, 255, 0}};
  struct Case {
    uint32_t b, g, r, index;
  } cases[] = {
      {0, 0, 0, 0},        {105, 100, 100, 1},  // tie between 1 and 2: the first
      {100, 100, 105, 1},  // tie between 1 and 3
      {110, 100, 100, 2},  {100, 100, 120, 3}, {200, 200, 200, 4}, {40, 40, 40, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NearestPaletteEntry(palette, 5, c.b, c.g, c.r), c.index) << c.b << " " << c.g << " " << c.r;
  // An empty palette also yields 0, so the result alone does not prove that an entry exists.
  EXPECT_EQ(NearestPaletteEntry(palette, 0, 1, 2, 3), 0u);
  // The index counts from the pointer passed in, hence 0 for what is entry 4 of the full palette.
  EXPECT_EQ(NearestPaletteEntry(palette + 4, 1, 0, 0, 0), 0u);
}

TEST(ClipDestAndSource, Table) {
  const int32_t W = 20, H = 20;  // destination and source sizes
  struct Case {
    const char* what;
    VKR_RECT dest;
    int32_t sx, sy;
    int32_t sw, sh;
    bool remains;
    VKR_RECT destOut, srcOut;
  } cases[] = {
      {"inside", {2, 3, 12, 8}, 4, 5, W, H, true, {2, 3, 12, 8}, {4, 5, 14, 10}},
      {"left edge moves the source", {-5, 0, 10, 10}, 0, 0, W, H, true, {0, 0, 10, 10}, {5, 0, 15, 10}},
      {"top edge moves the source", {0, -3, 4, 4}, 1, 1, W, H, true, {0, 0, 4, 4}, {1, 4, 5, 8}},
      {"cut at the destination", {15, 16, 30, 40}, 0, 0, W, H, true, {15, 16, 20, 20}, {0, 0, 5, 4}},
      {"cut at the source", {0, 0, 10, 10}, 15, 12, W, H, true, {0, 0, 5, 8}, {15, 12, 20, 20}},
      {"smaller source", {0, 0, 10, 10}, 0, 0, 3, 20, true, {0, 0, 3, 10}, {0, 0, 3, 10}},
      {"negative source start stays", {0, 0, 4, 4}, -2, 0, W, H, true, {0, 0, 4, 4}, {-2, 0, 2, 4}},
      {"left of the destination", {-10, 0, 0, 5}, 0, 0, W, H, false, {}, {}},
      {"right of the destination", {20, 0, 25, 5}, 0, 0, W, H, false, {}, {}},
      {"above", {0, -5, 5, 0}, 0, 0, W, H, false, {}, {}},
      {"below", {0, 20, 5, 25}, 0, 0, W, H, false, {}, {}},
      {"source start beyond its width", {0, 0, 5, 5}, 20, 0, W, H, false, {}, {}},
      {"source start beyond its height", {0, 0, 5, 5}, 0, 20, W, H, false, {}, {}},
      {"moved source start beyond the source", {-25, 0, 5, 5}, 0, 0, W, H, false, {}, {}},
      {"empty destination", {5, 5, 5, 9}, 0, 0, W, H, false, {}, {}},
      {"inverted destination", {8, 0, 4, 4}, 0, 0, W, H, false, {}, {}},
      {"far negative edge", {INT32_MIN, 0, 5, 5}, 0, 0, W, H, false, {}, {}},
      {"far negative edge, huge source", {INT32_MIN + 1, 0, 5, 5}, INT32_MIN + 10, 0, INT32_MAX, H,
       true, {0, 0, 5, 5}, {9, 0, 14, 5}},
  };
  for (const Case& c : cases) {
    VKR_RECT dest = c.dest;
    // 77 is a marker: right and bottom of the source are outputs, computed from the clipped size,
    // and their incoming values must not influence the result.
    VKR_RECT src = {c.sx, c.sy, 77, 77};
    bool remains = ClipDestAndSource(&dest, W, H, &src, c.sw, c.sh);
    ASSERT_EQ(remains, c.remains) << c.what;
    // When nothing remains, both rectangles must be left as they were passed in, including the 77.
    if (!remains) {
      EXPECT_EQ(dest.left, c.dest.left) << c.what;
      EXPECT_EQ(dest.right, c.dest.right) << c.what;
      EXPECT_EQ(src.left, c.sx) << c.what;
      EXPECT_EQ(src.right, 77) << c.what;
      continue;
    }
    EXPECT_EQ(dest.left, c.destOut.left) << c.what;
    EXPECT_EQ(dest.top, c.destOut.top) << c.what;
    EXPECT_EQ(dest.right, c.destOut.right) << c.what;
    EXPECT_EQ(dest.bottom, c.destOut.bottom) << c.what;
    EXPECT_EQ(src.left, c.srcOut.left) << c.what;
    EXPECT_EQ(src.top, c.srcOut.top) << c.what;
    EXPECT_EQ(src.right, c.srcOut.right) << c.what;
    EXPECT_EQ(src.bottom, c.srcOut.bottom) << c.what;
    // Copying is one to one, so both rectangles must keep equal sizes. In the huge source case the
    // start moves by 2147483647, from INT32_MIN + 10 to 9, and 5 columns remain on each side.
    EXPECT_EQ(dest.right - dest.left, src.right - src.left) << c.what;
    EXPECT_EQ(dest.bottom - dest.top, src.bottom - src.top) << c.what;
  }
}

}  // namespace

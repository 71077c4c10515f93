// The tone curve (BuildToneCurve) and its export BuildToneTable.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "filters/tone_curve.h"
#include "vkrlib30.h"

namespace {

struct Curve {
  uint8_t t[256];
  Curve(double b, double c, double g) { BuildToneCurve(b, c, g, t); }
};

TEST(ToneCurve, NeutralValuesGiveTheIdentity) {
  Curve curve(0.0, 1.0, 1.0);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(curve.t[v], v) << v;
}

// Values worked out by hand from the curve's three steps.
TEST(ToneCurve, HandDerivedPoints) {
  struct Case {
    double b, c, g;
    int v, expected;
  } cases[] = {
      // brightness alone: shifted, then kept within 0..255
      {10, 1, 1, 0, 10},
      {10, 1, 1, 250, 255},
      {-20, 1, 1, 20, 0},
      {-20, 1, 1, 21, 1},
      // contrast about 127.5: (v - 127.5) c + 127.5, rounded half up
      {0, 0, 1, 0, 128},
      {0, 0, 1, 255, 128},
      {0, 2, 1, 127, 127},  // 126.5 -> 127
      {0, 2, 1, 128, 129},  // 128.5 -> 129
      {0, 2, 1, 100, 73},   // 72.5 -> 73
      {0, 2, 1, 0, 0},      // -127.5 -> 0
      {0, 2, 1, 200, 255},  // 272.5 -> 255
      {0, 0.5, 1, 0, 64},   // 63.75
      {0, 0.5, 1, 255, 191},  // 191.25
      // gamma 2: 255 sqrt(v / 255)
      {0, 1, 2, 0, 0},
      {0, 1, 2, 1, 16},    // sqrt(255) = 15.97
      {0, 1, 2, 64, 128},  // 127.75
      {0, 1, 2, 128, 181},  // sqrt(32640) = 180.67
      {0, 1, 2, 255, 255},
      // gamma 0.5: 255 (v / 255)^2
      {0, 1, 0.5, 64, 16},   // 16.06
      {0, 1, 0.5, 128, 64},  // 64.25
      // all three, in the order gamma, contrast, brightness:
      // 127.75 -> (0.25 * 2 + 127.5) = 128 -> 138
      {10, 2, 2, 64, 138},
  };
  for (const Case& c : cases) {
    Curve curve(c.b, c.c, c.g);
    EXPECT_EQ(curve.t[c.v], c.expected) << "b " << c.b << " c " << c.c << " g " << c.g << " v " << c.v;
  }
}

TEST(ToneCurve, ValuesBeyondABoundTakeTheBound) {
  struct Case {
    double b, c, g;        // beyond a bound
    double bb, cb, gb;     // the bound
  } cases[] = {
      {300, 1, 1, 255, 1, 1},      {-300, 1, 1, -255, 1, 1},  {0, 5, 1, 0, 2, 1},
      {0, -1, 1, 0, 0, 1},         {0, 1, 10, 0, 1, 8},       {0, 1, 0.01, 0, 1, 0.125},
      {0, 1, -3, 0, 1, 0.125},     {0, 1, HUGE_VAL, 0, 1, 8},
  };
  for (const Case& c : cases) {
    Curve beyond(c.b, c.c, c.g), bound(c.bb, c.cb, c.gb);
    EXPECT_EQ(memcmp(beyond.t, bound.t, 256), 0) << "b " << c.b << " c " << c.c << " g " << c.g;
  }
  // The bounds themselves are in force: gamma 8 is not gamma 7.
  Curve g8(0, 1, 8), g7(0, 1, 7);
  EXPECT_NE(memcmp(g8.t, g7.t, 256), 0);
  // Brightness 255 lifts everything to 255, -255 drops everything to 0.
  Curve up(300, 1, 1), down(-300, 1, 1);
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(up.t[v], 255) << v;
    ASSERT_EQ(down.t[v], 0) << v;
  }
}

TEST(ToneCurve, NotANumberStaysDefined) {
  Curve curve(NAN, 1, 1);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(curve.t[v], 0) << v;
}

TEST(ToneCurve, ExportFillsTheSameTable) {
  uint8_t table[256];
  memset(table, 0xAA, sizeof table);
  EXPECT_EQ(BuildToneTable(10, 2, 2, table), IMG_OK);
  Curve curve(10, 2, 2);
  EXPECT_EQ(memcmp(table, curve.t, 256), 0);
  EXPECT_EQ(BuildToneTable(0, 1, 1, nullptr), IMG_E_INVALIDARG);
}

}  // namespace

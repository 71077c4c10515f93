// IMG_PageAdjustHLS against a plain evaluation of the hue-lightness-
// saturation model, and IMG_PageColorBalance.
#include <gtest/gtest.h>

#include <math.h>

#include <tuple>

#include "unit/tone/tone_reference.h"

using namespace fixture;
using tone_ref::Table;

namespace {

// ---- the model, step by step, in single precision ----------------------------

struct Hls {
  // Hue in degrees, lightness and saturation as fractions from 0 to 1 when they come from ToHls.
  // Adjust may push hue and saturation outside those ranges.
  float h, l, s;
};

// Works on bytes, so 510 stands for twice the full scale. Pure red gives lightness 255 / 510 =
// 0.5, saturation 1 and hue 360, which Value treats like 0.
Hls ToHls(int r, int g, int b) {
  const int mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
  Hls o = {0.0f, static_cast<float>(mx + mn) / 510.0f, 0.0f};
  // Grays leave here with hue and saturation 0. That also keeps the divisors below from being
  // zero, black and white included.
  if (mx == mn) return o;
  const float d = static_cast<float>(mx - mn);
  o.s = o.l < 0.5f ? d / static_cast<float>(mx + mn) : d / static_cast<float>(510 - mx - mn);
  const float rc = static_cast<float>(mx - r) / d, gc = static_cast<float>(mx - g) / d,
              bc = static_cast<float>(mx - b) / d;
  // When two channels share the maximum the later line wins, with the same angle up to a full
  // turn: yellow gets 420 here and then 60 from the green line. The 6 keeps the hue of reddish
  // colours positive.
  if (r == mx) o.h = 60.0f * (6.0f + bc - gc);
  if (g == mx) o.h = 60.0f * (2.0f + rc - bc);
  if (b == mx) o.h = 60.0f * (4.0f + gc - rc);
  if (o.h > 360.0f) o.h -= 360.0f;
  return o;
}

// One channel at angle x, taken modulo 360.
float Value(float m1, float m2, float x) {
  // fmodf keeps the sign of its argument, so a negative angle needs a turn added: -75.5 becomes
  // 284.5.
  x = fmodf(x, 360.0f);
  if (x < 0.0f) x += 360.0f;
  // Over one turn the channel climbs from m1 to m2 in 60 degrees, stays at m2 up to 180, falls
  // back by 240 and rests at m1. Red at hue 360 reads the curve at 120, 0 and 240 and so gets m2,
  // m1, m1.
  if (x < 60.0f) return m1 + (m2 - m1) * x / 60.0f;
  if (x < 180.0f) return m2;
  if (x < 240.0f) return m1 + (m2 - m1) * (240.0f - x) / 60.0f;
  return m1;
}

int Byte(float f) {
  // Cuts off instead of rounding, so 0.5 gives 127 and not 128. The limits are applied before the
  // conversion to int, which is undefined for values that do not fit.
  const float v = trunc(255.0f * f);
  return v < 0.0f ? 0 : v > 255.0f ? 255 : static_cast<int>(v);
}

// The lightness table, saturated at 0 and 255.
Table LightnessTable(float L) {
  Table t;
  for (int i = 0; i < 256; ++i) {
    // A positive L moves each value towards 255, a negative one scales it towards 0. With L = 0.5,
    // 0 becomes 127; with L = -0.5, 255 becomes 127.
    const float v = L >= 0.0f ? trunc((static_cast<float>(i) * (1.0f - L) / 255.0f + L) * 255.0f)
                              : trunc(static_cast<float>(i) * (1.0f + L));
    t[i] = static_cast<uint8_t>(v < 0.0f ? 0 : v > 255.0f ? 255 : v);
  }
  return t;
}

// Bytes blue, green, red of one colour after the adjustment.
void Adjust(uint8_t* bgr, double hue, double lightness, double saturation) {
  // The arguments are narrowed to float first, so the comparisons with zero below see the narrowed
  // values.
  const float H = static_cast<float>(hue), L = static_cast<float>(lightness), S = static_cast<float>(saturation);
  const Table t = LightnessTable(L);
  // With no hue or saturation change the bytes go through the table alone. A trip through the
  // model and back could lose a step to truncation.
  if (H == 0.0f && S == 0.0f) {
    for (int k = 0; k < 3; ++k) bgr[k] = t[bgr[k]];
    return;
  }
  Hls c = ToHls(bgr[2], bgr[1], bgr[0]);
  c.h = c.h + H;
  // A positive S closes that share of the gap to 1, a negative one scales down: saturation 0.5
  // becomes 0.6 for S = 0.2 and 0.3 for S = -0.4.
  c.s = c.s * (S >= 0.0f ? 1.0f - S : 1.0f + S);
  // This also gives grays a saturation. Their hue from ToHls is 0, so they take on a tint at angle
  // H.
  if (S >= 0.0f) c.s = c.s + S;
  int r, g, b;
  if (c.s == 0.0f) {
    r = g = b = Byte(c.l);
  } else {
    // m2 is the highest and m1 the lowest channel value, with the lightness halfway between.
    // Lightness 0.5 and saturation 1 give 1 and 0.
    const float m2 = c.l <= 0.5f ? c.l * (1.0f + c.s) : c.l + c.s - c.l * c.s;
    const float m1 = 2.0f * c.l - m2;
    // The channels read one curve a third of a turn apart. Red turned by 120 has hue 480, so red
    // reads it at 240 (m1), green at 120 (m2) and blue at 0 (m1), which is green.
    r = Byte(Value(m1, m2, c.h + 120.0f));
    g = Byte(Value(m1, m2, c.h));
    b = Byte(Value(m1, m2, c.h - 120.0f));
  }
  // Lightness comes last, as a table on the finished bytes; it does not enter the hue and
  // saturation steps.
  bgr[0] = t[b];
  bgr[1] = t[g];
  bgr[2] = t[r];
}

// One pixel page of a colour, adjusted; returns blue, green, red.
std::vector<uint8_t> AdjustOne(std::vector<uint8_t> bgr, double h, double l, double s) {
  // A single pixel keeps the expected values readable; the null rectangle means the whole page.
  Page page(NewNoisePage(1, 1, IMG_PF_BGR24, 1));
  WritePixels(page, bgr);
  EXPECT_EQ(IMG_PageAdjustHLS(page, nullptr, h, l, s), IMG_OK);
  return ReadPixels(page);
}

struct Args {
  double h, l, s;
};
// The sets cover each argument alone and in combination, lightness beyond 1 either way, and a
// saturation of 1e-30, which is still nonzero as a float and so takes the full model instead of
// the table alone.
const Args kArgs[] = {
    {120, 0, 0},   {-75.5, 0, 0},  {30, 0, 0.2},   {0, 0, -1},     {0, 0, 0.6},  {200, 0.3, -0.4},
    {0, 0.5, 0},   {0, -0.5, 0},   {359.9, -0.2, 0.1}, {10, 1.5, 0}, {10, -1.5, 0.3}, {0, 0.25, 1e-30},
};

// ---- tests --------------------------------------------------------------------------

TEST(AdjustHLS, WorkedValues) {
  using V = std::vector<uint8_t>;
  // Hue 120: red -> green (bytes are blue, green, red).
  EXPECT_EQ(AdjustOne({0, 0, 255}, 120, 0, 0), (V{0, 255, 0}));
  // Saturation -1: red -> gray 127 (l = 0.5).
  EXPECT_EQ(AdjustOne({0, 0, 255}, 0, 0, -1), (V{127, 127, 127}));
  // Lightness 0.5: 0 -> 127, 255 -> 255; -0.5: 255 -> 127.
  EXPECT_EQ(AdjustOne({0, 255, 0}, 0, 0.5, 0), (V{127, 255, 127}));
  // 255 x 0.5 is 127.5, cut to 127, while 0 stays 0.
  EXPECT_EQ(AdjustOne({255, 0, 255}, 0, -0.5, 0), (V{127, 0, 127}));
  // Beyond plus or minus 1 the lightness table saturates.
  EXPECT_EQ(AdjustOne({0, 128, 255}, 0, 1.5, 0), (V{255, 255, 255}));
  // 1 + L is -0.5 here, so every product is zero or negative and is held at 0.
  EXPECT_EQ(AdjustOne({0, 128, 255}, 0, -1.5, 0), (V{0, 0, 0}));
  // All three 0: unchanged.
  EXPECT_EQ(AdjustOne({1, 2, 3}, 0, 0, 0), (V{1, 2, 3}));
}

// The six primaries and secondaries move round the circle by whole thirds;
// shifts beyond a turn act as the shift modulo 360.
TEST(AdjustHLS, PrimariesAndWholeTurns) {
  using V = std::vector<uint8_t>;
  const V red = {0, 0, 255}, yellow = {0, 255, 255}, green = {0, 255, 0}, cyan = {255, 255, 0}, blue = {255, 0, 0},
          magenta = {255, 0, 255};
  // Ordered by hue in steps of 60 degrees, so a shift by that many sixths is a step of the index.
  const V circle[6] = {red, yellow, green, cyan, blue, magenta};
  for (int i = 0; i < 6; ++i) {
    for (int turn : {-2, -1, 0, 1, 2}) {
      for (int sixth : {0, 1, 2, 3, 4, 5}) {
        const double shift = 60.0 * sixth + 360.0 * turn;
        // With all three arguments 0 there is no hue change to test.
        if (shift == 0) continue;
        // For instance blue (4) shifted by three sixths lands on index 7 % 6 = 1, yellow; by
        // angle, 240 + 180 = 420 is 60.
        EXPECT_EQ(AdjustOne(circle[i], shift, 0, 0), circle[(i + sixth) % 6]) << i << " shift " << shift;
      }
    }
    // And the model's own evaluation agrees.
    V want = circle[i];
    // 250 is no multiple of 60, so one channel lands on a slope of the curve. Red goes to hue 250,
    // where its red channel reads the curve at 10 degrees: 255 x 10 / 60 = 42.
    Adjust(want.data(), 250, 0, 0);
    EXPECT_EQ(AdjustOne(circle[i], 250, 0, 0), want) << i;
  }
}

// Random colours, gray and the primaries against the model, for a range of
// arguments; 32-bit alpha stays; swapped pages give the same bytes.
TEST(AdjustHLS, MatchesTheModel) {
  for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32}) {
    for (bool swapped : {false, true}) {
      for (const Args& a : kArgs) {
        Page page(NewTestPage(format, swapped, 5));
        // Some pixels gray, some primaries.
        std::vector<uint8_t> px = ReadPixels(page);
        const uint32_t n = BytesPerPixel(format);
        // Within the first 40 pixels, the first of every six becomes gray at its red value and the
        // next one pure blue. The size check keeps the writes inside a small page.
        for (size_t i = 0; i + 6 * n <= px.size() && i < 40 * n; i += 6 * n) {
          px[i] = px[i + 1] = px[i + 2];
          px[i + n] = 255, px[i + n + 1] = 0, px[i + n + 2] = 0;
        }
        WritePixels(page, px);
        Snapshot want = Take(page);
        const VKR_RECT rect = {1, 1, 9, 5};
        // Adjust works through this view on the bytes of the expected snapshot. It touches three
        // bytes per pixel, so the alpha byte keeps its value.
        Packed p{want.pixels, RowBytes(page), Bpp(format)};
        for (int32_t y = rect.top; y < rect.bottom; ++y)
          for (int32_t x = rect.left; x < rect.right; ++x) Adjust(p.at(x, y), a.h, a.l, a.s);
        // A call that changes the page is expected to set this flag as well, and the snapshots are
        // compared with it.
        want.changeFlags |= 1;
        ASSERT_EQ(IMG_PageAdjustHLS(page, &rect, a.h, a.l, a.s), IMG_OK);
        EXPECT_TRUE(Take(page) == want) << a.h << " " << a.l << " " << a.s << " swapped " << swapped;
      }
    }
  }
}

// Large enough for the results kept by colour: the same bytes.
TEST(AdjustHLS, LargePage) {
  Page page(NewNoisePage(411, 301, IMG_PF_BGR24, 3));
  // Fewer colours than pixels, so that colours repeat.
  std::vector<uint8_t> px = ReadPixels(page);
  // Leaves 32 levels per channel, at most 32768 colours for 411 x 301 = 123711 pixels, so repeats
  // are certain.
  for (uint8_t& v : px) v &= 0xF8;
  WritePixels(page, px);
  Snapshot want = Take(page);
  // Steps through the whole buffer in threes, which relies on rows without padding.
  for (size_t i = 0; i + 3 <= want.pixels.size(); i += 3) Adjust(&want.pixels[i], 30, 0.1, 0.2);
  want.changeFlags |= 1;
  ASSERT_EQ(IMG_PageAdjustHLS(page, nullptr, 30, 0.1, 0.2), IMG_OK);
  EXPECT_TRUE(Take(page) == want);
}

// On palette pages the adjustment goes into the palette and the pixel indices stay, which is why a
// partial rectangle is refused.
TEST(AdjustHLS, PalettePages) {
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_INDEX8}) {
    for (const Args& a : kArgs) {
      Page page(NewTestPage(format, false));
      const Snapshot before = Take(page);
      const VKR_RECT part = {0, 0, 2, 2};
      EXPECT_EQ(IMG_PageAdjustHLS(page, &part, a.h, a.l, a.s), IMG_E_INVALIDFORMAT);
      EXPECT_TRUE(Take(page) == before);
      ASSERT_EQ(IMG_PageAdjustHLS(page, nullptr, a.h, a.l, a.s), IMG_OK);
      Snapshot want = before;
      // An entry has four bytes, blue, green and red first; the fourth stays as it is.
      for (size_t i = 0; i < want.palette.size(); i += 4) Adjust(&want.palette[i], a.h, a.l, a.s);
      want.changeFlags |= 1;
      EXPECT_TRUE(Take(page) == want) << a.h;
    }
    // Nothing to do, but a partial rectangle is still refused.
    Page page(NewTestPage(format, false));
    const VKR_RECT part = {0, 0, 2, 2};
    // IMG_PageColorBalance differs here: with all offsets 0 it accepts a partial rectangle on a
    // palette page.
    EXPECT_EQ(IMG_PageAdjustHLS(page, &part, 0, 0, 0), IMG_E_INVALIDFORMAT);
  }
}

TEST(AdjustHLS, RefusedArgumentsFormatsAndQuery) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  const Snapshot before = Take(page);
  // 1e300 is finite as a double but too large for a float, so it is refused like the infinities.
  const double bad[] = {NAN, INFINITY, -INFINITY, 1e300};
  for (double v : bad) {
    EXPECT_EQ(IMG_PageAdjustHLS(page, nullptr, v, 0, 0), IMG_E_INVALIDARG) << v;
    EXPECT_EQ(IMG_PageAdjustHLS(page, nullptr, 0, v, 0), IMG_E_INVALIDARG) << v;
    EXPECT_EQ(IMG_PageAdjustHLS(page, nullptr, 0, 0, v), IMG_E_INVALIDARG) << v;
  }
  // A saturation change far beyond 1 stays finite and within the bytes.
  EXPECT_EQ(IMG_PageAdjustHLS(page, nullptr, 0, 0, 1e30), IMG_OK);
  Page page2(NewTestPage(IMG_PF_BGR24, false));
  // 1 + S is about -1e30 here, which makes the saturation of coloured pixels hugely negative
  // before the bytes are limited.
  EXPECT_EQ(IMG_PageAdjustHLS(page2, nullptr, 10, 0, -1e30), IMG_OK);
  EXPECT_EQ(IMG_PageAdjustHLS(nullptr, nullptr, 10, 0, 0), IMG_E_INVALIDARG);
  {
    Page p(NewTestPage(IMG_PF_BGR24, false));
    NotDecoded nd(p);
    EXPECT_EQ(IMG_PageAdjustHLS(p, nullptr, 10, 0, 0), IMG_E_NOTDECODED);
  }
  {
    Page p(NewTestPage(IMG_PF_BGR24, false));
    DcInUse dc(p);
    EXPECT_EQ(IMG_PageAdjustHLS(p, nullptr, 10, 0, 0), IMG_E_DCINUSE);
  }
  for (uint32_t format : {IMG_PF_GRAY8, IMG_PF_GRAYA16}) {
    Page gray(NewTestPage(format, false));
    const Snapshot b = Take(gray);
    // Gray pages have no room for a colour, so the call is refused and the query below names a
    // colour format to convert to.
    EXPECT_EQ(IMG_PageAdjustHLS(gray, nullptr, 10, 0.1, 0.1), IMG_E_INVALIDFORMAT);
    EXPECT_TRUE(Take(gray) == b);
  }
  struct Query {
    uint32_t format, status, code;
  } queries[] = {
      {1, IMG_OK, 1}, {2, IMG_OK, 2}, {5, IMG_OK, 5}, {6, IMG_OK, 6},
      {3, IMG_W_CONVERSION_NEEDED, 5}, {4, IMG_W_CONVERSION_NEEDED, 6}, {0, IMG_W_CONVERSION_NEEDED, 6},
      {IMG_PF_VECTOR, IMG_W_CONVERSION_NEEDED, 6},
  };
  // A format that is accepted is answered with its own number, any other with the one to convert
  // to: 3 leads to 5, the rest to 6.
  for (const Query& q : queries) {
    const Answer a = Ask(q.format, [](IMG_PAGE p) { return IMG_PageAdjustHLS(p, nullptr, 10, 0, 0); });
    EXPECT_EQ(a.status, q.status) << q.format;
    EXPECT_EQ(a.code, q.code) << q.format;
  }
}

// ---- colour balance --------------------------------------------------------------

Table Offset(int v) {
  // Beyond 255 either way the table no longer changes, so the limit loses nothing, and it keeps i
  // + v from overflowing for extreme offsets.
  v = std::max(-255, std::min(255, v));
  Table t;
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::max(0, std::min(255, i + v)));
  return t;
}

TEST(ColorBalance, WorkedValues) {
  Page page(NewNoisePage(1, 1, IMG_PF_BGR24, 1));
  WritePixels(page, {100, 100, 250});
  // The offsets come as red, green, blue while the bytes start with blue: 250 + 10 is held at 255
  // and 100 - 300 at 0.
  ASSERT_EQ(IMG_PageColorBalance(page, nullptr, 10, 0, -300), IMG_OK);
  EXPECT_EQ(ReadPixels(page), (std::vector<uint8_t>{0, 100, 255}));
  Page gray(NewNoisePage(3, 1, IMG_PF_GRAY8, 1));
  WritePixels(gray, {0, 100, 240});
  // On a gray page the last offset, the one for blue, is the one that moves the value.
  ASSERT_EQ(IMG_PageColorBalance(gray, nullptr, 0, 0, 20), IMG_OK);
  EXPECT_EQ(ReadPixels(gray), (std::vector<uint8_t>{20, 120, 255}));
  const Answer a = Ask(3, [](IMG_PAGE p) { return IMG_PageColorBalance(p, nullptr, 1, 1, 1); });
  EXPECT_EQ(a.status, IMG_OK);
  const Answer b = Ask(0, [](IMG_PAGE p) { return IMG_PageColorBalance(p, nullptr, 1, 1, 1); });
  EXPECT_EQ(b.status, IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(b.code, 6u);
}

class BalanceByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

// Runs every offset set on part of a page and on a whole one, each time on a fresh page, and
// compares with plain addition held within 0..255.
TEST_P(BalanceByFormat, OffsetsThroughTheTables) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const bool palette = format == IMG_PF_MONO || format == IMG_PF_INDEX8;
  const int offsets[][3] = {{10, -20, 30}, {300, -300, 0}, {-1000, 1000, 255}, {0, 0, 0}};
  const VKR_RECT part = {1, 1, 5, 4};
  for (const auto& o : offsets) {
    // Reversed, because the tables follow the byte order blue, green, red.
    const Table t[3] = {Offset(o[2]), Offset(o[1]), Offset(o[0])};
    const bool none = o[0] == 0 && o[1] == 0 && o[2] == 0;
    {
      Page page(NewTestPage(format, swapped));
      const Snapshot before = Take(page);
      const uint32_t st = IMG_PageColorBalance(page, &part, o[0], o[1], o[2]);
      if (palette) {
        // Changing the palette would reach pixels outside the rectangle, so the call is refused,
        // except when all offsets are 0 and there is nothing to change.
        EXPECT_EQ(st, none ? IMG_OK : IMG_E_INVALIDFORMAT);
        EXPECT_TRUE(Take(page) == before);
      } else {
        EXPECT_EQ(st, IMG_OK);
        EXPECT_TRUE(Take(page) == tone_ref::Applied(page, before, t, part)) << o[0];
      }
    }
    Page page(NewTestPage(format, swapped));
    const Snapshot before = Take(page);
    VKR_RECT whole;
    Clip(page, nullptr, &whole);
    ASSERT_EQ(IMG_PageColorBalance(page, nullptr, o[0], o[1], o[2]), IMG_OK);
    // Only a palette page with zero offsets is compared with the untouched snapshot; pixel formats
    // go through Applied even with identity tables.
    if (palette && none)
      EXPECT_TRUE(Take(page) == before);
    else
      EXPECT_TRUE(Take(page) == tone_ref::Applied(page, before, t, whole)) << o[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BalanceByFormat,
                         ::testing::Combine(::testing::Values(IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16,
                                                              IMG_PF_BGR24, IMG_PF_BGRA32),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return std::string(tone_ref::FormatName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

int VKR_CALL StopNow(uint32_t, uint32_t, int64_t) { return 0; }

// Colour balance can be stopped; HLS reports its rows but goes on.
TEST(ColorBalance, StopAndHlsIgnoresIt) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  ASSERT_EQ(IMG_PageSetCallback(page, StopNow, 0), IMG_OK);
  const Snapshot before = Take(page);
  EXPECT_EQ(IMG_PageColorBalance(page, nullptr, 5, 5, 5), IMG_E_CANCELLED);
  const uint32_t rb = RowBytes(page);
  // The first row is left out, since it may have been done before the callback was asked. The rows
  // after it must be untouched.
  EXPECT_EQ(memcmp(Take(page).pixels.data() + rb, before.pixels.data() + rb, before.pixels.size() - rb), 0);
  Page hls(NewTestPage(IMG_PF_BGR24, false));
  ASSERT_EQ(IMG_PageSetCallback(hls, StopNow, 0), IMG_OK);
  Snapshot want = Take(hls);
  // The expectation covers the whole page, so an adjustment that ended early at the callback's 0
  // would fail the comparison.
  for (size_t i = 0; i + 3 <= want.pixels.size(); i += 3) Adjust(&want.pixels[i], 45, 0, 0.1);
  want.changeFlags |= 1;
  EXPECT_EQ(IMG_PageAdjustHLS(hls, nullptr, 45, 0, 0.1), IMG_OK);
  EXPECT_TRUE(Take(hls) == want);
}

}  // namespace

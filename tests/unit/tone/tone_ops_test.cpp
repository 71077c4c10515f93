// The tone operations (brightness, contrast, gamma, correction) and the
// table operation over every format, in memory and in swap files.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <tuple>

#include "filters/hls_rows.h"
#include "filters/tone_rows.h"
#include "unit/tone/tone_reference.h"

using namespace fixture;
using tone_ref::Table;

namespace {

// One tone call: values red, green, blue for brightness, contrast, gamma.
struct ToneCase {
  // Printed when a check fails. SinglePurposeEntries also reads the first letter to choose the
  // array it passes, so the names of the three single-purpose cases must go on starting with b, c
  // and g.
  const char* name;
  double b[3], c[3], g[3];
};

// NaN slips through the reference clamp, as both comparisons are false, and ends as 0 in the
// table. One entry differs: with a NaN gamma, pow(1, NaN) is 1, so value 255 stays 255.
const double kNaN = NAN;
// Infinities end at the bounds: brightness at 255 or -255, contrast at 2 or 0, gamma at 8 or
// 0.125.
const double kInf = INFINITY;

// Rows such as "brightness" and "all three" give each channel its own value, so a table applied to
// the wrong channel shows up as a wrong byte.
const ToneCase kToneCases[] = {
    {"neutral", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
    {"brightness", {10, -20, 35.5}, {1, 1, 1}, {1, 1, 1}},
    {"brightness beyond the bounds", {300, -300, 255}, {1, 1, 1}, {1, 1, 1}},
    {"contrast", {0, 0, 0}, {0, 0.5, 2}, {1, 1, 1}},
    {"contrast beyond the bounds", {0, 0, 0}, {-1, 5, 1.25}, {1, 1, 1}},
    {"gamma", {0, 0, 0}, {1, 1, 1}, {2, 0.5, 1.7}},
    {"gamma beyond the bounds", {0, 0, 0}, {1, 1, 1}, {0.01, 10, -3}},
    {"all three", {10, -15, 40}, {1.5, 0.7, 1.1}, {2.2, 0.8, 1.3}},
    {"not a number", {kNaN, 0, 0}, {1, kNaN, 1}, {1, 1, kNaN}},
    {"infinities", {kInf, -kInf, 0}, {kInf, 1, -kInf}, {kInf, -kInf, 1}},
};

// The tables of a case in byte order (blue first).
void CaseTables(const ToneCase& c, Table t[3]) {
  // Index 2 - k turns the red-first values into byte order. In the "brightness" case t[0] adds
  // 35.5, t[1] takes off 20 and t[2] adds 10, so a blue byte of 0 becomes 36 (35.5 rounded half
  // up).
  for (int k = 0; k < 3; ++k) t[k] = tone_ref::Curve(c.b[2 - k], c.c[2 - k], c.g[2 - k]);
}

// Spreads a case over the argument order of the call: brightness, contrast, gamma, each red first.
// A null r stands for the whole page.
uint32_t CallCorrection(IMG_PAGE p, const ToneCase& c, const VKR_RECT* r) {
  return IMG_PageCorrection(p, c.b[0], c.b[1], c.b[2], c.c[0], c.c[1], c.c[2], c.g[0], c.g[1], c.g[2], r);
}

// The single-purpose entries are the correction with the other two neutral.
const ToneCase kBrightnessOnly = {"brightness", {12, -7, 99}, {1, 1, 1}, {1, 1, 1}};
// The third contrast, 0, turns the blue channel and gray pages into a flat 128, whatever they
// held.
const ToneCase kContrastOnly = {"contrast", {0, 0, 0}, {0.3, 1.8, 0}, {1, 1, 1}};
const ToneCase kGammaOnly = {"gamma", {0, 0, 0}, {1, 1, 1}, {3, 0.4, 2}};

// The first starts at 2, 1 and so can't cover a page. The second starts outside and is cut to
// begin at 0, 0. The third clips to the whole of a page no larger than 1000 x 1000, which palette
// pages accept.
const VKR_RECT kRects[] = {{2, 1, 9, 5}, {-5, -3, 4, 100}, {0, 0, 1000, 1000}};

class ToneByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

// Every call gets a new page, since a second correction on the same page would run on bytes that
// are already toned.
TEST_P(ToneByFormat, CorrectionMatchesTheCurves) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const bool palette = format == IMG_PF_MONO || format == IMG_PF_INDEX8;
  for (const ToneCase& c : kToneCases) {
    Table t[3];
    CaseTables(c, t);
    Page page(NewTestPage(format, swapped));
    const Snapshot before = Take(page);
    VKR_RECT whole;
    Clip(page, nullptr, &whole);
    ASSERT_EQ(CallCorrection(page, c, nullptr), IMG_OK) << c.name;
    // Applied works on the earlier snapshot and sets bit 0 of the change flags in all cases, so
    // even the neutral values, which alter no byte, must mark the page as changed.
    EXPECT_TRUE(Take(page) == tone_ref::Applied(page, before, t, whole)) << c.name;
    // Rectangles: pixel pages change inside the clipped rectangle only;
    // palette pages only when it clips to the whole page.
    for (const VKR_RECT& rect : kRects) {
      Page p(NewTestPage(format, swapped));
      const Snapshot b = Take(p);
      VKR_RECT r;
      Clip(p, &rect, &r);
      // Judged on the clipped rectangle, so one that reaches past the page on all sides still
      // counts as whole.
      const bool whole2 = r.left == 0 && r.top == 0 && r.right == whole.right && r.bottom == whole.bottom;
      const uint32_t st = CallCorrection(p, c, &rect);
      if (palette && !whole2) {
        EXPECT_EQ(st, IMG_E_INVALIDFORMAT) << c.name;
        EXPECT_TRUE(Take(p) == b) << c.name;
      } else {
        EXPECT_EQ(st, IMG_OK) << c.name;
        // Applied indexes pixels straight from the rectangle it is given, so it needs the clipped
        // r, while the call itself gets the raw rect.
        EXPECT_TRUE(Take(p) == tone_ref::Applied(p, b, t, r)) << c.name << " rect " << rect.left;
      }
    }
  }
}

TEST_P(ToneByFormat, SinglePurposeEntries) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  struct Entry {
    const ToneCase& values;
    std::function<uint32_t(IMG_PAGE, const double*)> call;
  } entries[] = {
      {kBrightnessOnly, [](IMG_PAGE p, const double* v) { return IMG_PageBrightness(p, v[0], v[1], v[2], nullptr); }},
      {kContrastOnly, [](IMG_PAGE p, const double* v) { return IMG_PageContrast(p, v[0], v[1], v[2], nullptr); }},
      {kGammaOnly, [](IMG_PAGE p, const double* v) { return IMG_PageGammaCorrection(p, v[0], v[1], v[2], nullptr); }},
  };
  for (const Entry& e : entries) {
    const ToneCase& c = e.values;
    // Only this array is passed to the entry, but the expected tables come from all three; the
    // other two are neutral and their steps drop out of the curve.
    const double* v = c.name[0] == 'b' ? c.b : c.name[0] == 'c' ? c.c : c.g;
    Table t[3];
    CaseTables(c, t);
    Page page(NewTestPage(format, swapped));
    const Snapshot before = Take(page);
    VKR_RECT whole;
    Clip(page, nullptr, &whole);
    ASSERT_EQ(e.call(page, v), IMG_OK) << c.name;
    EXPECT_TRUE(Take(page) == tone_ref::Applied(page, before, t, whole)) << c.name;
  }
}

// Tables are handed over by byte position, blue first, unlike the red-first values of the tone
// calls.
TEST_P(ToneByFormat, FilterTableInByteOrder) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const bool gray = format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16;
  Table t[3];
  for (int v = 0; v < 256; ++v) {
    // The three tables differ from one another and from the identity: inverted, 7 v + 3 cut to a
    // byte by the cast (40 gives 283, stored as 27), and halved.
    t[0][v] = static_cast<uint8_t>(255 - v);
    t[1][v] = static_cast<uint8_t>(v * 7 + 3);
    t[2][v] = static_cast<uint8_t>(v / 2);
  }
  const Table id = tone_ref::Identity();
  // Which tables are given; a missing one acts as the identity.
  for (int mask = 0; mask < 8; ++mask) {
    Page page(NewTestPage(format, swapped));
    const Snapshot before = Take(page);
    const uint8_t* given[3];
    Table used[3];
    for (int k = 0; k < 3; ++k) {
      // Bit k of mask hands over table k. Mask 5 gives the first and third and passes null for the
      // second.
      given[k] = (mask >> k) & 1 ? t[k].data() : nullptr;
      used[k] = given[k] ? t[k] : id;
    }
    // Reaches past the page on all sides, so palette pages see it as the whole page and don't
    // refuse it.
    const VKR_RECT rect = {-1, -1, 100000, 100000};
    ASSERT_EQ(IMG_PageFilterTable(page, &rect, given[0], given[1], given[2]), IMG_OK) << mask;
    // Nothing at all happens (no change flag) when there is nothing to do.
    const bool nothing = gray ? !given[0] : mask == 0;
    // Gray pages use the first table only, so masks 2, 4 and 6 leave them untouched although
    // tables are given.
    if (nothing) {
      EXPECT_TRUE(Take(page) == before) << mask;
    } else {
      VKR_RECT whole;
      Clip(page, nullptr, &whole);
      EXPECT_TRUE(Take(page) == tone_ref::Applied(page, before, used, whole)) << mask;
    }
  }
}

// Twelve runs: six formats, each in memory and in a swap file, with names such as gray8_swapped.
INSTANTIATE_TEST_SUITE_P(Formats, ToneByFormat,
                         ::testing::Combine(::testing::Values(IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16,
                                                              IMG_PF_BGR24, IMG_PF_BGRA32),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return std::string(tone_ref::FormatName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

// Pages large enough for the two-byte lookup: distinct tables, equal ones
// (one run of bytes), rows with odd pixel counts and an odd rectangle.
TEST(ToneLargePages, SameBytesAsTheReference) {
  const ToneCase distinct = {"distinct", {10, -15, 40}, {1.5, 0.7, 1.1}, {2.2, 0.8, 1.3}};
  // Gamma 2 for all channels makes the three tables equal; the alpha byte, where there is one,
  // must still stay.
  const ToneCase equal = {"equal", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  // Both lie inside the 701 x 503 page, so the reference can take them unclipped. In 24-bit rows
  // they span 2103 and 2091 bytes, odd counts that leave one byte over after the pairs.
  const VKR_RECT rects[] = {{0, 0, 701, 503}, {3, 2, 700, 501}};
  for (uint32_t format : {IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32}) {
    for (const ToneCase* c : {&distinct, &equal}) {
      for (const VKR_RECT& rect : rects) {
        Table t[3];
        CaseTables(*c, t);
        Page page(NewNoisePage(701, 503, format, 11));
        const Snapshot before = Take(page);
        ASSERT_EQ(CallCorrection(page, *c, &rect), IMG_OK);
        EXPECT_TRUE(Take(page) == tone_ref::Applied(page, before, t, rect))
            << tone_ref::FormatName(format) << " " << c->name << " " << rect.left;
      }
    }
  }
}

// Hand-worked values.
TEST(ToneValues, PointsOfTheCurves) {
  Page page(NewNoisePage(4, 1, IMG_PF_BGR24, 1));
  auto set = [&](std::vector<uint8_t> px) { WritePixels(page, px); };
  // Brightness 300 acts as 255: everything white.
  set({0, 1, 2, 100, 128, 200, 250, 254, 255, 7, 8, 9});
  ASSERT_EQ(IMG_PageBrightness(page, 300, 300, 300, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(page), std::vector<uint8_t>(12, 255));
  // Contrast 0: everything 128 (127.5 rounded half up).
  set({0, 1, 2, 100, 128, 200, 250, 254, 255, 7, 8, 9});
  ASSERT_EQ(IMG_PageContrast(page, 0, 0, 0, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(page), std::vector<uint8_t>(12, 128));
  // Gamma 2: 64 -> 128 (127.75), 0 and 255 stay; red first in the call.
  set({64, 0, 255, 64, 64, 64, 0, 0, 0, 255, 255, 255});
  // Blue is the last argument but byte 0 of a pixel, so of the pixel 64, 64, 64 only the first
  // byte becomes 128.
  ASSERT_EQ(IMG_PageGammaCorrection(page, 1, 1, 2, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(page), (std::vector<uint8_t>{128, 0, 255, 128, 64, 64, 0, 0, 0, 255, 255, 255}));
}

// Gray pages take the third (blue) value; the alpha of gray-with-alpha
// pixels and of 32-bit pixels stays.
TEST(ToneValues, GrayTakesTheBlueValueAndAlphaStays) {
  Page gray(NewNoisePage(3, 1, IMG_PF_GRAY8, 1));
  WritePixels(gray, {0, 100, 250});
  // Three different values tell which one is used: the red 10 would give 10, 110, 255 instead.
  ASSERT_EQ(IMG_PageBrightness(gray, 10, 20, 30, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(gray), (std::vector<uint8_t>{30, 130, 255}));
  Page ga(NewNoisePage(2, 1, IMG_PF_GRAYA16, 1));
  // Bytes alternate gray and alpha, so 77 and 0 are the alphas that must survive.
  WritePixels(ga, {10, 77, 200, 0});
  ASSERT_EQ(IMG_PageBrightness(ga, 0, 0, 30, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(ga), (std::vector<uint8_t>{40, 77, 230, 0}));
  Page bgra(NewNoisePage(1, 1, IMG_PF_BGRA32, 1));
  WritePixels(bgra, {10, 20, 30, 40});
  ASSERT_EQ(IMG_PageBrightness(bgra, 1, 2, 3, nullptr), IMG_OK);
  EXPECT_EQ(ReadPixels(bgra), (std::vector<uint8_t>{13, 22, 31, 40}));
}

// Palette pages: the whole palette (byte 3 kept), indices untouched; a
// rectangle wholly outside a pixel page changes nothing.
TEST(ToneValues, PaletteAndEmptyRectangles) {
  Page pal(NewTestPage(IMG_PF_INDEX8, false));
  const Snapshot before = Take(pal);
  // A palette entry serves pixels all over the page, so toning only a part through it is refused.
  const VKR_RECT part = {0, 0, 3, 3};
  EXPECT_EQ(IMG_PageBrightness(pal, 5, 5, 5, &part), IMG_E_INVALIDFORMAT);
  EXPECT_TRUE(Take(pal) == before);
  ASSERT_EQ(IMG_PageBrightness(pal, 5, 6, 7, nullptr), IMG_OK);
  const PageDescriptor* d = pal.d();
  for (int i = 0; i < 256; ++i) {
    // Four bytes per entry, blue first, so blue gets the third value, 7: 250 would give 257 and is
    // held at 255.
    const uint8_t* was = &before.palette[4 * i];
    EXPECT_EQ(d->palette[i].rgbBlue, was[0] + 7 > 255 ? 255 : was[0] + 7) << i;
    EXPECT_EQ(d->palette[i].rgbGreen, was[1] + 6 > 255 ? 255 : was[1] + 6) << i;
    EXPECT_EQ(d->palette[i].rgbRed, was[2] + 5 > 255 ? 255 : was[2] + 5) << i;
    EXPECT_EQ(d->palette[i].rgbReserved, was[3]) << i;
  }
  EXPECT_EQ(Take(pal).pixels, before.pixels);

  const VKR_RECT outside = {50, 50, 60, 60};
  for (uint32_t format : {IMG_PF_GRAY8, IMG_PF_BGR24}) {
    Page p(NewTestPage(format, false));
    const Snapshot b = Take(p);
    EXPECT_EQ(IMG_PageBrightness(p, 50, 50, 50, &outside), IMG_OK);
    // A table is given here, so it is the empty rectangle alone that must keep the page and its
    // change flags as they were.
    EXPECT_EQ(IMG_PageFilterTable(p, &outside, tone_ref::Identity().data(), nullptr, nullptr), IMG_OK);
    EXPECT_TRUE(Take(p) == b);
  }
}

// ---- entry checks, queries, progress -------------------------------------------

using PageCall = std::function<uint32_t(IMG_PAGE)>;

struct NamedCall {
  const char* name;
  PageCall call;
};

// Maps 0 to 1 and all other values to 0, so no byte keeps its value and a processed row is sure to
// differ.
const uint8_t kTable[256] = {1};

// The arguments are bound here, leaving only the page open, so the entry tests can run all five
// calls in one loop. They must not be neutral: ProgressAndStop expects the first row to change.
std::vector<NamedCall> TableCalls() {
  return {
      {"brightness", [](IMG_PAGE p) { return IMG_PageBrightness(p, 1, 2, 3, nullptr); }},
      {"contrast", [](IMG_PAGE p) { return IMG_PageContrast(p, 1.5, 1.5, 1.5, nullptr); }},
      {"gamma", [](IMG_PAGE p) { return IMG_PageGammaCorrection(p, 2, 2, 2, nullptr); }},
      {"correction", [](IMG_PAGE p) { return IMG_PageCorrection(p, 1, 1, 1, 1, 1, 1, 2, 2, 2, nullptr); }},
      {"table", [](IMG_PAGE p) { return IMG_PageFilterTable(p, nullptr, kTable, kTable, kTable); }},
  };
}

TEST(ToneEntry, ChecksAndQuery) {
  for (const NamedCall& c : TableCalls()) {
    EXPECT_EQ(c.call(nullptr), IMG_E_INVALIDARG) << c.name;
    NotAPage other;
    EXPECT_EQ(c.call(AsPage(&other)), IMG_E_INVALIDARG) << c.name;
    // For these six formats the expected answer is the format itself, meaning no conversion is
    // needed.
    for (uint32_t f = 1; f <= 6; ++f) {
      const Answer a = Ask(f, c.call);
      EXPECT_EQ(a.status, IMG_OK) << c.name << " " << f;
      EXPECT_EQ(a.code, f) << c.name;
    }
    for (uint32_t f : {0u, 7u, IMG_PF_VECTOR}) {
      const Answer a = Ask(f, c.call);
      EXPECT_EQ(a.status, IMG_W_CONVERSION_NEEDED) << c.name << " " << f;
      EXPECT_EQ(a.code, IMG_PF_BGRA32) << c.name;
    }
    Page page(NewTestPage(IMG_PF_BGR24, false));
    const Snapshot before = Take(page);
    {
      // Each state object lives in a block of its own, so the two refusals are met one at a time.
      NotDecoded nd(page);
      EXPECT_EQ(c.call(page), IMG_E_NOTDECODED) << c.name;
    }
    {
      DcInUse dc(page);
      EXPECT_EQ(c.call(page), IMG_E_DCINUSE) << c.name;
    }
    EXPECT_TRUE(Take(page) == before) << c.name;
  }
}

// Returns 0, the request to stop, from position 1 onwards.
int VKR_CALL StopAfterOne(uint32_t position, uint32_t, int64_t) { return position < 1 ? 1 : 0; }

struct Ticks {
  static int VKR_CALL Count(uint32_t position, uint32_t total, int64_t user) {
    // The user value carries the address of the Ticks object, as a static callback has no this.
    Ticks* t = reinterpret_cast<Ticks*>(static_cast<intptr_t>(user));
    ++t->calls;
    t->last = position;
    t->total = total;
    return 1;
  }
  int calls = 0;
  uint32_t last = 0, total = 0;
};

// A stop after the first row leaves that row changed and the rest as they
// were; a run to the end ticks once a row.
TEST(ToneEntry, ProgressAndStop) {
  for (const NamedCall& c : TableCalls()) {
    for (bool swapped : {false, true}) {
      Page page(NewTestPage(IMG_PF_BGR24, swapped));
      const Snapshot before = Take(page);
      ASSERT_EQ(IMG_PageSetCallback(page, StopAfterOne, 0), IMG_OK);
      EXPECT_EQ(c.call(page), IMG_E_CANCELLED) << c.name;
      const Snapshot after = Take(page);
      const uint32_t rb = RowBytes(page);
      EXPECT_NE(memcmp(after.pixels.data(), before.pixels.data(), rb), 0) << c.name;
      // Compares from the second row to the end, which the stopped call must not have reached.
      EXPECT_EQ(memcmp(after.pixels.data() + rb, before.pixels.data() + rb, before.pixels.size() - rb), 0)
          << c.name;

      Page fresh(NewTestPage(IMG_PF_BGR24, swapped));
      Ticks ticks;
      ASSERT_EQ(IMG_PageSetCallback(fresh, Ticks::Count, reinterpret_cast<intptr_t>(&ticks)), IMG_OK);
      EXPECT_EQ(c.call(fresh), IMG_OK) << c.name;
      EXPECT_EQ(static_cast<uint32_t>(ticks.calls), PageHeight(fresh.d())) << c.name;
      EXPECT_EQ(ticks.last, ticks.total) << c.name;
    }
  }
}

}  // namespace

// ---- vector kernels and their plain twins ----------------------------------------

namespace {

// The same call on the same page with the plain loops forced and with the
// vector kernels allowed gives the same bytes.
TEST(ToneKernels, VectorAndPlainAgree) {
  const std::function<uint32_t(IMG_PAGE)> calls[] = {
      [](IMG_PAGE p) { return IMG_PageCorrection(p, 10, -15, 40, 1.5, 0.7, 1.1, 2.2, 0.8, 1.3, nullptr); },
      [](IMG_PAGE p) { return IMG_PageGammaCorrection(p, 2, 2, 2, nullptr); },
      [](IMG_PAGE p) { return IMG_PageAdjustHLS(p, nullptr, 30, 0.1, 0.2); },
      [](IMG_PAGE p) { return IMG_PageAdjustHLS(p, nullptr, -200, -0.3, -0.4); },
  };
  for (uint32_t format : {IMG_PF_GRAY8, IMG_PF_GRAYA16, IMG_PF_BGR24, IMG_PF_BGRA32}) {
    for (const auto& call : calls) {
      // Equal arguments must give equal noise, since the pages are compared with each other and
      // not with a reference. At 157 pixels the rows hold 157, 314, 471 or 628 bytes, none a
      // multiple of 8.
      Page plain(NewNoisePage(157, 41, format, 21)), vector(NewNoisePage(157, 41, format, 21));
      // The switches outlive this test, so their old settings are kept and put back below. An
      // ASSERT in between would return early and leave them changed.
      const bool oldTables = TablesForcePlain(true), oldHls = HlsForcePlain(true);
      const uint32_t a = call(plain);
      TablesForcePlain(false);
      HlsForcePlain(false);
      const uint32_t b = call(vector);
      TablesForcePlain(oldTables);
      HlsForcePlain(oldHls);
      // Only equality is asked for, so a call that refuses a format passes if both ways refuse it
      // alike.
      EXPECT_EQ(a, b);
      EXPECT_TRUE(Take(plain) == Take(vector)) << tone_ref::FormatName(format);
    }
  }
}

}  // namespace

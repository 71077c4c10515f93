// IMG_PageGetHistogramm and IMG_PageAutoContrast.
#include <gtest/gtest.h>

#include <tuple>

#include "unit/tone/tone_reference.h"

using namespace fixture;
using tone_ref::Table;

namespace {

// The sets stand in the order in which IMG_PageGetHistogramm takes its arrays. Page bytes run the
// other way, blue first, so code that pairs the two has to reverse the order.
struct Hist {
  uint32_t c[4][256];  // red, green, blue, luminance
};

// The weights add up to 1024, so the shift by 10 divides by their sum: white gives 255 and equal
// channels give their own value. The remainder is cut off, not rounded: blue 10, green 20, red 30
// give 22370 / 1024 = 21.
uint32_t Lum(uint32_t b, uint32_t g, uint32_t r) { return (117 * b + 601 * g + 306 * r) >> 10; }

// Counted from the page's bytes: palette pages through each pixel's entry,
// each channel at its own byte; gray pages their value in all four.
Hist Expected(IMG_PAGE p, const VKR_RECT& r) {
  // The rectangle has to be clipped to the page beforehand, because the loops index the pixel
  // bytes without a bounds check. An empty rectangle leaves every counter at zero.
  Hist h;
  memset(&h, 0, sizeof h);
  const PageDescriptor* d = &Rec(p)->d;
  const uint32_t format = d->pixelFormat;
  std::vector<uint8_t> bytes = ReadPixels(p);
  Packed px{bytes, RowBytes(p), Bpp(format)};
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      uint32_t b, g, rd;
      if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
        // What counts is the colour shown, not the index: two entries with the same red add to the
        // same red counter.
        const VKR_RGBQUAD& q = d->palette[format == IMG_PF_MONO ? (px.bit(x, y) ? 1 : 0) : *px.at(x, y)];
        b = q.rgbBlue;
        g = q.rgbGreen;
        rd = q.rgbRed;
      } else if (format <= IMG_PF_GRAYA16) {
        b = g = rd = *px.at(x, y);
      } else {
        b = px.at(x, y)[0];
        g = px.at(x, y)[1];
        rd = px.at(x, y)[2];
      }
      ++h.c[0][rd];
      ++h.c[1][g];
      ++h.c[2][b];
      // The luminance formula would give the same number for a gray pixel, since its three
      // channels are equal.
      ++h.c[3][format >= IMG_PF_GRAY8 && format <= IMG_PF_GRAYA16 ? b : Lum(b, g, rd)];
    }
  return h;
}

// A coloured palette on the 1-bit page, so that channels differ.
void ColourMono(IMG_PAGE p) {
  // The two entries differ in every channel and in luminance (21 and 140), and no entry repeats a
  // value, so a mix-up of channels moves counts to other places.
  Rec(p)->d.palette[0] = {10, 20, 30, 0};
  Rec(p)->d.palette[1] = {200, 150, 100, 0};
}

class HistogramByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

// Compares the library's counts with Expected for several rectangles, then asks for green alone.
// The library gets the raw rectangle and Expected the clipped one, so the library's own clipping
// is tested too.
TEST_P(HistogramByFormat, CountsEveryChannel) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  Page page(NewTestPage(format, swapped));
  if (format == IMG_PF_MONO) ColourMono(page);
  const Snapshot before = Take(page);
  // In turn: far larger than the page, inside it with edges off the byte limits of 1-bit rows,
  // starting left of it, and far out to the right.
  const VKR_RECT rects[] = {{0, 0, 100000, 100000}, {3, 1, 11, 5}, {-4, 2, 9, 100000}, {50000, 0, 50010, 3}};
  for (const VKR_RECT& rect : rects) {
    VKR_RECT r = {0, 0, 0, 0};
    Clip(page, &rect, &r);
    const Hist want = Expected(page, r);
    Hist got;
    // The fill makes stale contents visible: the call has to set the counters, zeros included, and
    // not add to what the arrays held.
    memset(&got, 0xCD, sizeof got);
    ASSERT_EQ(IMG_PageGetHistogramm(page, &rect, got.c[0], got.c[1], got.c[2], got.c[3]), IMG_OK);
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(memcmp(got.c[c], want.c[c], sizeof want.c[c]), 0) << "channel " << c << " rect " << rect.left;
    // Without the luminance, and with only one array.
    Hist only;
    memset(&only, 0xCD, sizeof only);
    ASSERT_EQ(IMG_PageGetHistogramm(page, &rect, nullptr, only.c[1], nullptr, nullptr), IMG_OK);
    EXPECT_EQ(memcmp(only.c[1], want.c[1], sizeof want.c[1]), 0);
    // Red was passed as null, so the set just before the green one must still hold the fill.
    EXPECT_EQ(only.c[0][0], 0xCDCDCDCDu);
  }
  EXPECT_TRUE(Take(page) == before);
}

INSTANTIATE_TEST_SUITE_P(Formats, HistogramByFormat,
                         ::testing::Combine(::testing::Values(IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16,
                                                              IMG_PF_BGR24, IMG_PF_BGRA32),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must be unique within the suite, hence the format together with
                           // the storage.
                           return std::string(tone_ref::FormatName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

// Large colour pages: blue and green are counted in pairs; a colour that fills most of the page wraps its pair counter many
// times over.
TEST(Histogram, LargeColourPages) {
  for (uint32_t format : {IMG_PF_BGR24, IMG_PF_BGRA32}) {
    Page page(NewNoisePage(701, 503, format, 9));
    std::vector<uint8_t> px = ReadPixels(page);
    const uint32_t n = BytesPerPixel(format);
    // Paints about the first three quarters of the pixels in one colour, blue 17, green 230, red
    // 99. Of 701 x 503 = 352603 pixels that is some 264000; the rest stay noise.
    for (size_t i = 0; i < px.size() * 3 / 4; i += n) px[i] = 17, px[i + 1] = 230, px[i + 2] = 99;
    WritePixels(page, px);
    const VKR_RECT rects[] = {{0, 0, 701, 503}, {1, 2, 700, 500}};
    for (const VKR_RECT& rect : rects) {
      const Hist want = Expected(page, rect);
      Hist got, withLum;
      ASSERT_EQ(IMG_PageGetHistogramm(page, &rect, got.c[0], got.c[1], got.c[2], nullptr), IMG_OK);
      ASSERT_EQ(IMG_PageGetHistogramm(page, &rect, withLum.c[0], withLum.c[1], withLum.c[2], withLum.c[3]), IMG_OK);
      for (int c = 0; c < 4; ++c) {
        // The luminance array was null in the first call, so got.c[3] was never filled and must
        // not be read.
        if (c < 3) {
          EXPECT_EQ(memcmp(got.c[c], want.c[c], sizeof want.c[c]), 0) << "format " << format << " channel " << c;
        }
        EXPECT_EQ(memcmp(withLum.c[c], want.c[c], sizeof want.c[c]), 0) << "format " << format << " channel " << c;
      }
      // Guards the test's own premise: if the page were made smaller, the blue count could drop
      // below 3 x 65536 = 196608 and the wrapping of the pair counters would no longer be
      // exercised.
      EXPECT_GT(want.c[2][17], 3u * 65536u);
    }
  }
}

// Hand-built pages.
TEST(Histogram, HandBuiltPages) {
  Page colour(NewNoisePage(1, 1, IMG_PF_BGR24, 1));
  WritePixels(colour, {10, 20, 30});
  Hist h;
  ASSERT_EQ(IMG_PageGetHistogramm(colour, nullptr, h.c[0], h.c[1], h.c[2], h.c[3]), IMG_OK);
  EXPECT_EQ(h.c[0][30], 1u);
  EXPECT_EQ(h.c[1][20], 1u);
  EXPECT_EQ(h.c[2][10], 1u);
  // 117 x 10 + 601 x 20 + 306 x 30 = 22370, and shifted right by 10 that is 21.
  EXPECT_EQ(h.c[3][21], 1u);

  // A 1-bit page with a coloured palette counts each channel at its own
  // byte: 3 pixels of entry 1 (blue 200, green 150, red 100), 5 of entry 0.
  Page mono(NewNoisePage(8, 1, IMG_PF_MONO, 1));
  ColourMono(mono);
  WritePixels(mono, {0xA8});  // 1010 1000
  // The counters still hold the colour page's results, on purpose or not a useful check: red 30
  // was 1 before, so a call that added up would give 6 below, not 5.
  ASSERT_EQ(IMG_PageGetHistogramm(mono, nullptr, h.c[0], h.c[1], h.c[2], h.c[3]), IMG_OK);
  EXPECT_EQ(h.c[0][30], 5u);
  EXPECT_EQ(h.c[0][100], 3u);
  EXPECT_EQ(h.c[1][20], 5u);
  EXPECT_EQ(h.c[1][150], 3u);
  EXPECT_EQ(h.c[2][10], 5u);
  EXPECT_EQ(h.c[2][200], 3u);
  EXPECT_EQ(h.c[3][Lum(10, 20, 30)], 5u);
  EXPECT_EQ(h.c[3][Lum(200, 150, 100)], 3u);
  // Columns 1..5 only (a span that starts and ends inside the byte).
  const VKR_RECT mid = {1, 0, 6, 1};
  // The right edge is exclusive. Columns 1 to 5 of 1010 1000 are 0, 1, 0, 1, 0: two pixels of
  // entry 1 and three of entry 0.
  ASSERT_EQ(IMG_PageGetHistogramm(mono, &mid, h.c[0], nullptr, nullptr, nullptr), IMG_OK);
  EXPECT_EQ(h.c[0][100], 2u);
  EXPECT_EQ(h.c[0][30], 3u);

  // Gray-with-alpha: the alpha byte is not counted.
  Page ga(NewNoisePage(2, 1, IMG_PF_GRAYA16, 1));
  // Each pixel is its value followed by its alpha, so 7 occurs twice and 9 and 200 are alpha bytes
  // that must appear in no channel.
  WritePixels(ga, {7, 9, 7, 200});
  ASSERT_EQ(IMG_PageGetHistogramm(ga, nullptr, h.c[0], h.c[1], h.c[2], h.c[3]), IMG_OK);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(h.c[c][7], 2u) << c;
    EXPECT_EQ(h.c[c][9] + h.c[c][200], 0u) << c;
  }
}

// A callback that returns 0 asks the running operation to stop.
int VKR_CALL StopAtOnceFn(uint32_t, uint32_t, int64_t) { return 0; }

TEST(Histogram, ArgumentsChecksAndStop) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  uint32_t h[256];
  // With no array to fill there is nothing to ask for, and the call is refused instead of
  // succeeding idly.
  EXPECT_EQ(IMG_PageGetHistogramm(page, nullptr, nullptr, nullptr, nullptr, nullptr), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageGetHistogramm(nullptr, nullptr, h, h, h, h), IMG_E_INVALIDARG);
  {
    // The inner block limits how long the page is in this state, so that the next check meets its
    // own condition and not this one.
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageGetHistogramm(page, nullptr, h, nullptr, nullptr, nullptr), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageGetHistogramm(page, nullptr, h, nullptr, nullptr, nullptr), IMG_E_DCINUSE);
  }
  const Answer ok = Ask(IMG_PF_MONO, [&](IMG_PAGE p) { return IMG_PageGetHistogramm(p, nullptr, h, h, h, h); });
  EXPECT_EQ(ok.status, IMG_OK);
  const Answer other = Ask(0, [&](IMG_PAGE p) { return IMG_PageGetHistogramm(p, nullptr, h, h, h, h); });
  EXPECT_EQ(other.status, IMG_W_CONVERSION_NEEDED);
  // For a format it cannot count, the answer also names the format to convert to.
  EXPECT_EQ(other.code, IMG_PF_BGRA32);

  // A stop leaves the caller's arrays alone on gray and colour pages;
  // palette pages count to the end.
  for (uint32_t format : {IMG_PF_GRAY8, IMG_PF_BGR24, IMG_PF_INDEX8, IMG_PF_MONO}) {
    Page p(NewTestPage(format, false));
    ASSERT_EQ(IMG_PageSetCallback(p, StopAtOnceFn, 0), IMG_OK);
    memset(h, 0xAB, sizeof h);
    const bool palette = format == IMG_PF_INDEX8 || format == IMG_PF_MONO;
    EXPECT_EQ(IMG_PageGetHistogramm(p, nullptr, h, nullptr, nullptr, nullptr), palette ? IMG_OK : IMG_E_CANCELLED)
        << format;
    // The first counter tells whether the array was written: no page here has the 0xABABABAB
    // pixels it would take for a real count to equal the fill.
    EXPECT_EQ(h[0] == 0xABABABABu, !palette) << format;
  }
}

// ---- auto contrast ----------------------------------------------------------------

// The stretch of the used range lo..hi: (v - lo) floor(2^24 / (hi - lo)) >> 16.
Table Stretch(const uint32_t* hist) {
  // Values outside lo..hi keep themselves, as the table starts as the identity and only the used
  // range is overwritten.
  Table t = tone_ref::Identity();
  int lo = 0, hi = 255;
  while (lo < 256 && !hist[lo]) ++lo;
  // Nothing was counted. This test must come before the search for hi, which would otherwise run
  // below index 0.
  if (lo == 256) return t;
  while (!hist[hi]) --hi;
  // A single used value has no range to stretch, and the division below would be by zero.
  if (hi <= lo) return t;
  // For the full range 0..255 the step is 65793, and v x 65793 >> 16 is v again, so a full range
  // maps to itself.
  const uint32_t step = (1u << 24) / static_cast<uint32_t>(hi - lo);
  // When the range is a power of two the top value comes to 256 and needs the limit: for 0..128
  // the step is 131072, and 128 x 131072 >> 16 = 256. The product is at most 2^24, so 32 bits hold
  // it.
  for (int v = lo; v <= hi; ++v) t[v] = static_cast<uint8_t>(std::min<uint32_t>(255, ((v - lo) * step) >> 16));
  return t;
}

TEST(AutoContrast, WorkedExamples) {
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {
      // 64..191: step floor(2^24 / 127); 127 -> 126.
      {{64, 127, 191, 100}, {0, 126, 255, 72}},
      // 0..128: 128 saturates at 255 instead of wrapping to 0.
      {{0, 64, 128, 1}, {0, 128, 255, 2}},
      // constant: nothing to stretch.
      {{90, 90, 90, 90}, {90, 90, 90, 90}},
      // from 0 to 255 already: unchanged.
      {{0, 255, 3, 4}, {0, 255, 3, 4}},
  };
  // In the first case the step is 132104: 127 gives 63 x 132104 >> 16 = 126, and 100 gives 36 x
  // 132104 >> 16 = 72.
  for (const Case& c : cases) {
    Page page(NewNoisePage(4, 1, IMG_PF_GRAY8, 1));
    WritePixels(page, c.in);
    ASSERT_EQ(IMG_PageAutoContrast(page, nullptr), IMG_OK);
    EXPECT_EQ(ReadPixels(page), c.out) << int(c.in[0]);
  }
  // All three colours start at 0 and one reaches 255: nothing changes, even
  // though green and blue could stretch.
  Page colour(NewNoisePage(2, 1, IMG_PF_BGR24, 1));
  // Blue runs over 0..100, green over 0..50 and red over 0..255.
  WritePixels(colour, {0, 0, 0, 100, 50, 255});
  const Snapshot before = Take(colour);
  ASSERT_EQ(IMG_PageAutoContrast(colour, nullptr), IMG_OK);
  EXPECT_TRUE(Take(colour) == before);
}

class AutoContrastByFormat : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

// Derives the expected page from the counts: Expected gives the histograms, Stretch turns each
// into a table, and tone_ref::Applied puts the tables on the earlier snapshot.
TEST_P(AutoContrastByFormat, StretchesEachColour) {
  const uint32_t format = std::get<0>(GetParam());
  const bool swapped = std::get<1>(GetParam());
  const bool palette = format == IMG_PF_MONO || format == IMG_PF_INDEX8;
  const VKR_RECT rects[] = {{-1, -1, 100000, 100000}, {2, 1, 9, 4}};
  for (const VKR_RECT& rect : rects) {
    Page page(NewTestPage(format, swapped));
    if (format == IMG_PF_MONO) ColourMono(page);
    // Narrow the noise so that every colour has room to stretch.
    if (!palette) {
      std::vector<uint8_t> px = ReadPixels(page);
      // Maps 0..255 to 40..125. No channel then touches 0 or 255, so the rule that leaves a colour
      // page alone cannot apply; Stretch, which sees one channel at a time, does not model it.
      for (uint8_t& v : px) v = static_cast<uint8_t>(40 + v / 3);
      WritePixels(page, px);
    }
    const Snapshot before = Take(page);
    VKR_RECT r;
    Clip(page, &rect, &r);
    // Has to be counted before the call, since Expected reads the page as it is now.
    const Hist h = Expected(page, r);
    // The tables go blue, green, red, like the bytes of a pixel, while the histograms start with
    // red.
    const Table t[3] = {Stretch(h.c[2]), Stretch(h.c[1]), Stretch(h.c[0])};
    // Judged after clipping, so the oversized first rectangle counts as the whole page.
    const bool whole = r.left == 0 && r.top == 0 && r.right == static_cast<int32_t>(PageWidth(page.d())) &&
                       r.bottom == static_cast<int32_t>(PageHeight(page.d()));
    const uint32_t st = IMG_PageAutoContrast(page, &rect);
    // Stretching a palette recolours every pixel that uses it, so a palette page takes no partial
    // rectangle and must stay as it was.
    if (palette && !whole) {
      EXPECT_EQ(st, IMG_E_INVALIDFORMAT);
      EXPECT_TRUE(Take(page) == before);
    } else {
      EXPECT_EQ(st, IMG_OK);
      EXPECT_TRUE(Take(page) == tone_ref::Applied(page, before, t, r)) << rect.left;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AutoContrastByFormat,
                         ::testing::Combine(::testing::Values(IMG_PF_MONO, IMG_PF_INDEX8, IMG_PF_GRAY8, IMG_PF_GRAYA16,
                                                              IMG_PF_BGR24, IMG_PF_BGRA32),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return std::string(tone_ref::FormatName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_swapped" : "_memory");
                         });

struct Progress {
  // The callback's user value carries the address of a Progress, which therefore has to outlive
  // the operations run with it.
  static int VKR_CALL Fn(uint32_t position, uint32_t total, int64_t user) {
    Progress* p = reinterpret_cast<Progress*>(static_cast<intptr_t>(user));
    ++p->calls;
    p->last = position;
    p->total = total;
    // With stopAt 2 the first call returns 1 and the second 0; a negative stopAt never stops.
    return p->stopAt < 0 || p->calls < p->stopAt ? 1 : 0;
  }
  int calls = 0, stopAt = -1;
  uint32_t last = 0, total = 0;
};

// Progress through the two stages ends at the end; a stop while counting
// leaves the page unchanged.
TEST(AutoContrast, ProgressAndStop) {
  for (bool swapped : {false, true}) {
    Page page(NewTestPage(IMG_PF_BGR24, swapped));
    std::vector<uint8_t> px = ReadPixels(page);
    for (uint8_t& v : px) v = static_cast<uint8_t>(40 + v / 3);
    WritePixels(page, px);
    const Snapshot before = Take(page);
    Progress stop;
    // The second report still falls in the counting stage, before any pixel is written.
    stop.stopAt = 2;
    ASSERT_EQ(IMG_PageSetCallback(page, Progress::Fn, reinterpret_cast<intptr_t>(&stop)), IMG_OK);
    EXPECT_EQ(IMG_PageAutoContrast(page, nullptr), IMG_E_CANCELLED);
    EXPECT_TRUE(Take(page) == before);

    Progress run;
    // Replaces the stopping callback. The same page can be used again because the cancelled run
    // left it unchanged.
    ASSERT_EQ(IMG_PageSetCallback(page, Progress::Fn, reinterpret_cast<intptr_t>(&run)), IMG_OK);
    EXPECT_EQ(IMG_PageAutoContrast(page, nullptr), IMG_OK);
    EXPECT_GT(run.calls, 2);
    EXPECT_EQ(run.last, run.total);
    // The bytes lie within 40..125, so a completed run has to change them.
    EXPECT_FALSE(Take(page) == before);
  }
  // Checks and the query.
  Page page(NewTestPage(IMG_PF_GRAY8, false));
  EXPECT_EQ(IMG_PageAutoContrast(nullptr, nullptr), IMG_E_INVALIDARG);
  {
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageAutoContrast(page, nullptr), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageAutoContrast(page, nullptr), IMG_E_DCINUSE);
  }
  const Answer a = Ask(9, [](IMG_PAGE p) { return IMG_PageAutoContrast(p, nullptr); });
  EXPECT_EQ(a.status, IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(a.code, IMG_PF_BGRA32);
}

}  // namespace

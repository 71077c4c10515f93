// IMG_PageReduceColors and IMG_PageOptimizePalette: cases worked out by hand,
// properties on random pages, and whole pages against the plain model of the
// quantiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "common/page_fixture.h"
#include "unit/quantize/reference_quantizer.h"

using namespace fixture;

namespace ref {
// Both operators sit in namespace ref, beside Rgb, because std::set and std::vector find them by
// argument-dependent lookup; in the unnamed namespace below, the library templates would not see
// them.
inline bool operator==(const Rgb& a, const Rgb& b) { return a.b == b.b && a.g == b.g && a.r == b.r; }
// The key has blue in the low byte, green next and red on top, so (b 1, g 2, r 3) becomes
// 0x030201. With channels below 256, two colours tie exactly when they are equal, which std::set
// relies on to drop duplicates.
inline bool operator<(const Rgb& a, const Rgb& b) {
  return (a.b | a.g << 8 | a.r << 16) < (b.b | b.g << 8 | b.r << 16);
}
}  // namespace ref

namespace {

IMG_PAGE NewPage(uint32_t w, uint32_t h, uint32_t format) {
  IMG_PAGE p = nullptr;
  // EXPECT rather than ASSERT, since ASSERT can be used only in functions returning void. After a
  // failed creation the test goes on and the caller gets whatever p holds, null unless the call
  // set it.
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, 0, &p), IMG_OK);
  return p;
}

// A colour page from (b, g, r) triples.
IMG_PAGE ColorPage(uint32_t w, uint32_t h, uint32_t format, const std::vector<ref::Rgb>& px) {
  IMG_PAGE p = NewPage(w, h, format);
  const uint32_t bpp = BytesPerPixel(format);
  // Rows lie end to end without padding: 97 pixels of 3 bytes give 291 bytes.
  const uint32_t rb = (w * bpp);
  std::vector<uint8_t> bytes(static_cast<size_t>(rb) * h);
  for (uint32_t i = 0; i < w * h; ++i) {
    // Pixel i lies in row i / w, column i % w. With w = 4 and 3 bytes per pixel, i = 5 starts at
    // byte 1 * 12 + 1 * 3 = 15.
    uint8_t* q = &bytes[(i / w) * rb + (i % w) * bpp];
    q[0] = px[i].b;
    q[1] = px[i].g;
    q[2] = px[i].r;
    // Alpha changes from pixel to pixel, while the expected results are computed from b, g and r
    // alone. A reduction that let alpha influence the choice of colour would therefore differ from
    // them.
    if (bpp == 4) q[3] = static_cast<uint8_t>(i * 7);
  }
  WritePixels(p, bytes);
  return p;
}

// Colour of every pixel of an indexed page (1 or 2) through its palette.
std::vector<ref::Rgb> Colors(IMG_PAGE p) {
  const PageDescriptor* d = &Rec(p)->d;
  const uint32_t w = PageWidth(d), h = PageHeight(d), rb = RowBytes(p);
  const std::vector<uint8_t> px = ReadPixels(p);
  std::vector<ref::Rgb> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // In a 1-bit page the leftmost pixel is the highest bit of its byte: x = 10 reads byte 1,
      // shifted right by 5. An 8-bit page holds the index itself.
      const uint32_t i = d->pixelFormat == 1 ? (px[y * rb + x / 8] >> (7 - x % 8)) & 1 : px[y * rb + x];
      out.push_back({d->palette[i].rgbBlue, d->palette[i].rgbGreen, d->palette[i].rgbRed});
    }
  return out;
}


// With distinct = 0 each pixel gets its own random colour; otherwise pixels are drawn from a set
// of that size. That size is an upper limit, as two set entries may coincide or one may not be
// drawn, so tests that need the real count put the result into a std::set. The generator is passed
// by reference: adding or moving a call changes the data of those after it.
std::vector<ref::Rgb> RandomPixels(std::mt19937& rng, uint32_t n, uint32_t distinct) {
  std::vector<ref::Rgb> set(distinct ? distinct : 1);
  for (auto& c : set) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  std::vector<ref::Rgb> px(n);
  for (auto& c : px) c = distinct ? set[rng() % distinct] : ref::Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  return px;
}

// ---- cases by hand ---------------------------------------------------------

TEST(Reduce, FiveColorsKeepTheirColors) {
  std::mt19937 rng(3);
  const std::vector<ref::Rgb> px = RandomPixels(rng, 40 * 9, 5);
  const std::set<ref::Rgb> want(px.begin(), px.end());
  // Guards the test data: the fixed seed must give five different colours and use them all, or the
  // counts below would mean nothing.
  ASSERT_EQ(want.size(), 5u);
  // Dithering must make no difference here. Each colour has its own palette entry, so there is no
  // error to spread to neighbours.
  for (uint32_t dither : {0u, 1u}) {
    Page p(ColorPage(40, 9, 5, px));
    ASSERT_EQ(IMG_PageReduceColors(p, 16, nullptr, dither), IMG_OK);
    EXPECT_EQ(p.d()->pixelFormat, 2u);
    ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, 5u);
    // A set, because this test does not fix the order of the entries; the pixel check below goes
    // through the palette for the same reason.
    std::set<ref::Rgb> got;
    for (int i = 0; i < 5; ++i) {
      got.insert({p.d()->palette[i].rgbBlue, p.d()->palette[i].rgbGreen, p.d()->palette[i].rgbRed});
      EXPECT_EQ(p.d()->palette[i].rgbReserved, 255);
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(Colors(p) == px);
  }
}

// Black twice, red 8 and white onto two colours, worked out in the
// quantiser's own test: palette (0, 0, 3) and white, a 1-bit page.
TEST(Reduce, TwoColorsGiveAMonoPage) {
  // The triples are b, g, r, so the 8 is red. The three dark pixels average 8 / 3 = 2.67, which is
  // stored as 3.
  Page p(ColorPage(4, 1, 5, {{0, 0, 0}, {0, 0, 8}, {0, 0, 0}, {255, 255, 255}}));
  ASSERT_EQ(IMG_PageReduceColors(p, 2, nullptr, 0), IMG_OK);
  EXPECT_EQ(p.d()->pixelFormat, 1u);
  EXPECT_EQ(PageBpp(p.d()), 1u);
  ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, 2u);
  EXPECT_EQ(p.d()->palette[0].rgbRed, 3);
  EXPECT_EQ(p.d()->palette[0].rgbBlue, 0);
  EXPECT_EQ(p.d()->palette[1].rgbBlue, 255);
  // Four 1-bit pixels fill the upper half of the byte: 0, 0, 0, 1 give 0x10. The lower half lies
  // beyond the page width and is masked out.
  EXPECT_EQ(ReadPixels(p)[0] & 0xF0, 0x10);
}

TEST(Reduce, MoreThan256CountsAs256AndOneIsRefused) {
  std::mt19937 rng(5);
  // 3200 random pixels hold far more than 256 colours, so the limit really takes effect. Both
  // pages get the same pixels and may differ only through the count passed.
  const std::vector<ref::Rgb> px = RandomPixels(rng, 64 * 50, 0);
  Page a(ColorPage(64, 50, 5, px)), b(ColorPage(64, 50, 5, px));
  ASSERT_EQ(IMG_PageReduceColors(a, 300, nullptr, 1), IMG_OK);
  ASSERT_EQ(IMG_PageReduceColors(b, 256, nullptr, 1), IMG_OK);
  EXPECT_EQ(ReadPixels(a), ReadPixels(b));
  EXPECT_EQ(a.d()->bitmapInfo.biClrUsed, b.d()->bitmapInfo.biClrUsed);
  EXPECT_LE(a.d()->bitmapInfo.biClrUsed, 256u);
  Page c(ColorPage(64, 50, 5, px));
  const Snapshot before = Take(c);
  EXPECT_EQ(IMG_PageReduceColors(c, 1, nullptr, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageReduceColors(c, 0, nullptr, 0), IMG_E_INVALIDARG);
  EXPECT_TRUE(Take(c) == before);
  // The count is checked first: a page that cannot be used still answers
  // 0x82030001 for it, and its own state only for a usable count.
  {
    // The braces end this object's lifetime before the next state is set up, so the two states do
    // not overlap.
    NotDecoded nd(c);
    EXPECT_EQ(IMG_PageReduceColors(c, 1, nullptr, 0), IMG_E_INVALIDARG);
    // The count 2 is acceptable, so now the state of the page decides the answer.
    EXPECT_EQ(IMG_PageReduceColors(c, 2, nullptr, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(c);
    EXPECT_EQ(IMG_PageReduceColors(c, 0, nullptr, 0), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageReduceColors(c, 16, nullptr, 0), IMG_E_DCINUSE);
  }
  EXPECT_TRUE(Take(c) == before);
}

TEST(Reduce, GrayLevelsAreTakenOverInOrder) {
  // 37 and 100 have no common factor, so x * 37 % 100 meets each value from 0 to 99 once per row,
  // in mixed order. The levels are the odd numbers 5 to 203, and level 2 * i + 5 must land at
  // index i: x = 1 gives 37, level 79, index 37. Numbering by first appearance would fail.
  Page p(NewPage(100, 3, 3));
  std::vector<uint8_t> px;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 100; ++x) px.push_back(static_cast<uint8_t>(((x * 37) % 100) * 2 + 5));
  WritePixels(p, px);
  ASSERT_EQ(IMG_PageReduceColors(p, 256, nullptr, 1), IMG_OK);
  ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p.d()->palette[i].rgbRed, 2 * i + 5);
  const std::vector<uint8_t> out = ReadPixels(p);
  for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(out[i], (px[i] - 5) / 2);
}

// Gray 128 onto black and white, 4 x 2, worked out by hand in the
// quantiser's test: row 0 white black white black, row 1 (right to left)
// black white black white.  Without dither 128 is nearer white (3 x 127^2
// against 3 x 128^2).
TEST(Reduce, FixedBlackAndWhite) {
  // Entries are packed with blue lowest and red highest. White is entry 1, so a set bit in the
  // result is a white pixel.
  const uint32_t bw[2] = {0x00000000u, 0x00FFFFFFu};
  for (uint32_t src : {3u, 5u, 6u}) {
    Page p(NewPage(4, 2, src));
    // Filling each byte with 128 gives the same mid-gray in the three source formats, so one
    // expectation serves them all.
    std::vector<uint8_t> px(RowBytes(p) * 2, 128);
    WritePixels(p, px);
    ASSERT_EQ(IMG_PageReduceColors(p, 2, bw, 1), IMG_OK);
    std::vector<uint8_t> out = ReadPixels(p);
    // 0xA0 is 1010, white first; 0x50 in the next row is 0101. The second row starts at byte 1
    // because four 1-bit pixels need one byte.
    EXPECT_EQ(out[0] & 0xF0, 0xA0) << src;
    EXPECT_EQ(out[1] & 0xF0, 0x50) << src;
    Page q(NewPage(4, 2, src));
    WritePixels(q, px);
    ASSERT_EQ(IMG_PageReduceColors(q, 2, bw, 0), IMG_OK);
    out = ReadPixels(q);
    EXPECT_EQ(out[0] & 0xF0, 0xF0);
    EXPECT_EQ(out[1] & 0xF0, 0xF0);
  }
  // A larger mid-gray area comes out about half white.
  Page big(NewPage(64, 64, 5));
  WritePixels(big, std::vector<uint8_t>(RowBytes(big) * 64, 128));
  ASSERT_EQ(IMG_PageReduceColors(big, 2, bw, 1), IMG_OK);
  // The indices are 0 for black and 1 for white, so their sum counts the white pixels: 2048 of
  // 4096 expected, give or take 64.
  uint32_t white = 0;
  for (uint32_t i : Indices(big)) white += i;
  EXPECT_NEAR(white, 64 * 64 / 2, 64);
}

TEST(Reduce, CapabilityQuery) {
  // The count 16 is valid, so the answers depend on the code asked about: 3 is accepted as it is,
  // 0 and 7 are answered with the format to convert to, 5, and 65536 is refused.
  auto call = [](IMG_PAGE h) { return IMG_PageReduceColors(h, 16, nullptr, 1); };
  EXPECT_EQ(Ask(3, call).status, IMG_OK);
  EXPECT_EQ(Ask(3, call).code, 3u);
  for (uint32_t code : {0u, 7u}) {
    EXPECT_EQ(Ask(code, call).status, IMG_W_CONVERSION_NEEDED);
    EXPECT_EQ(Ask(code, call).code, 5u);
  }
  EXPECT_EQ(Ask(65536, call).status, IMG_E_INVALIDARG);
}

TEST(Reduce, CancelledLeavesThePage) {
  Page p(NewTestPage(IMG_PF_BGR24, false));
  // Taken before the reduction starts, so that a partly written palette, format or pixel buffer
  // would show up. The page may take on the result only after the work has run to its end.
  const Snapshot before = Take(p);
  ASSERT_EQ(IMG_PageSetCallback(p, &StopAtOnce, 0), IMG_OK);
  EXPECT_EQ(IMG_PageReduceColors(p, 16, nullptr, 1), IMG_E_CANCELLED);
  EXPECT_EQ(p.d()->pixelFormat, 5u);
  EXPECT_TRUE(Take(p) == before);
}

// ---- properties on random pages --------------------------------------------

TEST(ReduceProperties, AtMostKColorsComeBackExactly) {
  std::mt19937 rng(9);
  for (int round = 0; round < 12; ++round) {
    // k runs from 2 to 256 and distinct from 1 to k, so the colours always fit and must come back
    // unchanged.
    const uint32_t k = 2 + rng() % 255;
    const uint32_t distinct = 1 + rng() % k;
    const uint32_t w = 17 + rng() % 60, h = 5 + rng() % 30;
    const std::vector<ref::Rgb> px = RandomPixels(rng, w * h, distinct);
    const std::set<ref::Rgb> want(px.begin(), px.end());
    // Odd rounds use 32-bit pages and each third round dithers, so both formats meet both
    // settings: round 0 is 24-bit with dither, round 3 is 32-bit with dither.
    Page p(ColorPage(w, h, round % 2 ? 6 : 5, px));
    ASSERT_EQ(IMG_PageReduceColors(p, k, nullptr, round % 3 == 0), IMG_OK);
    // Compared with the colours really present, which can be fewer than distinct.
    ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, want.size());
    EXPECT_TRUE(Colors(p) == px) << round;
  }
}

TEST(ReduceProperties, AGivenExactPaletteKeepsEveryColor) {
  std::mt19937 rng(13);
  for (int round = 0; round < 8; ++round) {
    const uint32_t w = 31, h = 12;
    const std::vector<ref::Rgb> px = RandomPixels(rng, w * h, 20 + rng() % 200);
    std::vector<uint32_t> pal;
    // The set removes duplicates, so each colour used by the page enters the palette once before
    // the extra entries are added.
    for (const ref::Rgb& c : std::set<ref::Rgb>(px.begin(), px.end())) pal.push_back(c.b | c.g << 8 | c.r << 16);
    while (pal.size() < 256 && pal.size() < 230) pal.push_back(rng() & 0xFFFFFF);  // extra entries
    // The entries must work in any order. Since an extra entry may repeat a used colour, the check
    // below compares colours and not indices.
    std::shuffle(pal.begin(), pal.end(), rng);
    Page p(ColorPage(w, h, 5, px));
    ASSERT_EQ(IMG_PageReduceColors(p, static_cast<uint32_t>(pal.size()), pal.data(), round % 2), IMG_OK);
    EXPECT_TRUE(Colors(p) == px) << round;
  }
}

// Whole pages against the model: classification per pixel in rows, the
// fold, the rising threshold, the closest-colour walk and the diffusion.
TEST(ReduceProperties, MatchesTheModel) {
  std::mt19937 rng(17);
  struct Case {
    uint32_t w, h, distinct, k, format, dither;
  } cases[] = {{97, 61, 0, 256, 5, 0}, {97, 61, 0, 256, 6, 1}, {120, 80, 700, 16, 5, 1},
               {80, 50, 0, 2, 5, 1},   {640, 520, 0, 256, 5, 1}, {64, 40, 400, 64, 6, 0}};
  // The cases share one generator, so reordering or inserting a case changes the pixels of those
  // after it.
  for (const Case& c : cases) {
    const std::vector<ref::Rgb> px = RandomPixels(rng, c.w * c.h, c.distinct);
    // The model's calls have a fixed order: classify the pixels, reduce to k colours, assign the
    // palette, then ask for closest entries. Closest returns indices into the palette that Assign
    // gave.
    ref::Octree model(c.k, uint64_t(c.w) * c.h);
    for (const ref::Rgb& v : px) model.Classify(v.b, v.g, v.r, 1);
    model.Reduce();
    const std::vector<ref::Rgb> pal = model.Assign();
    std::vector<uint32_t> want;
    // Dither alone is not enough: the page is diffused only if the model had to merge colours.
    // Otherwise both settings expect the plain closest entry.
    if (c.dither && model.pruned()) {
      want = ref::Diffuse(px, c.w, c.h, [&](uint32_t b, uint32_t g, uint32_t r) { return model.Closest(b, g, r); }, pal);
    } else {
      for (const ref::Rgb& v : px) want.push_back(model.Closest(v.b, v.g, v.r));
    }
    Page p(ColorPage(c.w, c.h, c.format, px));
    ASSERT_EQ(IMG_PageReduceColors(p, c.k, nullptr, c.dither), IMG_OK);
    ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, pal.size());
    // The order of the entries matters here, because the pixels are compared by index afterwards.
    for (size_t i = 0; i < pal.size(); ++i) {
      ASSERT_EQ(p.d()->palette[i].rgbBlue, pal[i].b);
      ASSERT_EQ(p.d()->palette[i].rgbGreen, pal[i].g);
      ASSERT_EQ(p.d()->palette[i].rgbRed, pal[i].r);
    }
    ASSERT_TRUE(Indices(p) == want) << c.w << "x" << c.h << " k " << c.k;
  }
}

// An 8-bit page with more used entries than K: one call per used entry with
// its count, then the walk (or the diffusion over the entries' colours).
TEST(ReduceProperties, PaletteSourceMatchesTheModel) {
  std::mt19937 rng(19);
  for (uint32_t dither : {0u, 1u}) {
    const uint32_t w = 53, h = 29, k = 12;
    Page p(NewPage(w, h, 2));
    PageDescriptor* d = p.d();
    std::vector<ref::Rgb> entries(256);
    // The colours are kept in entries as well, since the reduction replaces the page's palette and
    // the model needs the old one.
    for (uint32_t i = 0; i < 256; ++i) {
      entries[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      d->palette[i] = {entries[i].b, entries[i].g, entries[i].r, 0};
    }
    d->bitmapInfo.biClrUsed = 256;
    std::vector<uint8_t> idx(static_cast<size_t>(RowBytes(p)) * h);
    // Indices are even, from 0 to 178, so odd entries and those above 178 stay unused and must not
    // influence the palette.
    for (auto& v : idx) v = static_cast<uint8_t>(rng() % 90 * 2);  // 90 used entries
    WritePixels(p, idx);
    // Counts cover the w visible pixels of a row and skip any bytes RowBytes adds after them,
    // which hold random indices too.
    uint32_t counts[256] = {};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) ++counts[idx[y * RowBytes(p) + x]];
    // The second argument is the 256 palette entries and not the 1537 pixels, as the model is fed
    // by entry. Calls go in rising index order, each weighted with its count.
    ref::Octree model(k, 256);
    for (uint32_t i = 0; i < 256; ++i)
      if (counts[i]) model.Classify(entries[i].b, entries[i].g, entries[i].r, counts[i]);
    model.Reduce();
    const std::vector<ref::Rgb> pal = model.Assign();
    std::vector<ref::Rgb> px;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) px.push_back(entries[idx[y * RowBytes(p) + x]]);
    std::vector<uint32_t> want;
    // No test of pruned() is needed: far more than 12 colours are in use, so some must be merged.
    if (dither)
      want = ref::Diffuse(px, w, h, [&](uint32_t b, uint32_t g, uint32_t r) { return model.Closest(b, g, r); }, pal);
    else
      for (const ref::Rgb& v : px) want.push_back(model.Closest(v.b, v.g, v.r));
    ASSERT_EQ(IMG_PageReduceColors(p, k, nullptr, dither), IMG_OK);
    ASSERT_EQ(p.d()->bitmapInfo.biClrUsed, pal.size());
    for (size_t i = 0; i < pal.size(); ++i) ASSERT_EQ(p.d()->palette[i].rgbRed, pal[i].r);
    EXPECT_TRUE(Indices(p) == want) << dither;
  }
}

// A given palette on a 24-bit page: the palette search tree's walk.
TEST(ReduceProperties, GivenPaletteMatchesTheSearchTreeModel) {
  std::mt19937 rng(23);
  for (uint32_t dither : {0u, 1u}) {
    const uint32_t w = 45, h = 33, n = 40;
    const std::vector<ref::Rgb> px = RandomPixels(rng, w * h, 0);
    std::vector<ref::Rgb> pal(n);
    std::vector<uint32_t> given(n);
    // The model and the call get the same colours in the same order, so their indices can be
    // compared directly.
    for (uint32_t i = 0; i < n; ++i) {
      pal[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      given[i] = pal[i].b | pal[i].g << 8 | pal[i].r << 16;
    }
    ref::SearchTree model(pal);
    std::vector<uint32_t> want;
    if (dither)
      want = ref::Diffuse(px, w, h, [&](uint32_t b, uint32_t g, uint32_t r) { return model.Find(b, g, r); }, pal);
    else
      for (const ref::Rgb& v : px) want.push_back(model.Find(v.b, v.g, v.r));
    Page p(ColorPage(w, h, 5, px));
    ASSERT_EQ(IMG_PageReduceColors(p, n, given.data(), dither), IMG_OK);
    // A given palette keeps its full length, whether or not a pixel uses each entry.
    EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, n);
    EXPECT_TRUE(Indices(p) == want) << dither;
  }
}

// ---- IMG_PageOptimizePalette -----------------------------------------------

TEST(OptimizePalette, DropsUnusedEntries) {
  Page p(NewPage(7, 3, 2));
  // Blue equals the index, so after the call it tells which old entry a new one came from.
  for (uint32_t i = 0; i < 256; ++i) p.d()->palette[i] = {uint8_t(i), uint8_t(255 - i), 7, 0};
  p.d()->bitmapInfo.biClrUsed = 256;
  std::vector<uint8_t> px(RowBytes(p) * 3);
  // Only indices 3 and 200 occur. They keep their relative order and become 0 and 1.
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 3 ? 200 : 3;
  WritePixels(p, px);
  ASSERT_EQ(IMG_PageOptimizePalette(p), IMG_OK);
  EXPECT_EQ(p.d()->bitmapInfo.biClrUsed, 2u);
  EXPECT_EQ(p.d()->palette[0].rgbBlue, 3);
  EXPECT_EQ(p.d()->palette[1].rgbBlue, 200);
  const std::vector<uint8_t> out = ReadPixels(p);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], px[i] == 3 ? 0 : 1);
}

TEST(OptimizePalette, OtherFormatsAndFullPalettes) {
  Page rgb(NewTestPage(5, false));
  EXPECT_EQ(IMG_PageOptimizePalette(rgb), IMG_E_INVALIDFORMAT);
  Page full(NewPage(256, 1, 2));
  std::vector<uint8_t> px(256);
  // Each index is used once, in falling order, so nothing can be dropped. Renumbering by first
  // appearance would turn 255 into 0 and show in the snapshot.
  for (int i = 0; i < 256; ++i) px[i] = static_cast<uint8_t>(255 - i);
  WritePixels(full, px);
  full.d()->bitmapInfo.biClrUsed = 256;
  const Snapshot before = Take(full);
  EXPECT_EQ(IMG_PageOptimizePalette(full), IMG_OK);
  EXPECT_TRUE(Take(full) == before);
  EXPECT_EQ(IMG_PageOptimizePalette(nullptr), IMG_E_INVALIDARG);
}

TEST(Reduce, SwappedPagesGiveTheSameBytes) {
  for (uint32_t src : {2u, 3u, 5u, 6u}) {
    for (uint32_t k : {2u, 16u, 256u}) {
      for (uint32_t dither : {0u, 1u}) {
        // Both pages start from the same arguments and so should hold the same content. One is
        // then brought into memory and its swap settings are cleared, so that its result stays in
        // memory too; the other keeps its swapping.
        Page mem(NewTestPage(src, true, 31));
        Page swp(NewTestPage(src, true, 31));
        ASSERT_EQ(IMG_PageUnSwapToMemory(mem), IMG_OK);
        ASSERT_EQ(IMG_PageSetSwapParamsW(mem, nullptr, 0, 0, 0), IMG_OK);
        ASSERT_EQ(IMG_PageReduceColors(mem, k, nullptr, dither), IMG_OK);
        ASSERT_EQ(IMG_PageReduceColors(swp, k, nullptr, dither), IMG_OK);
        EXPECT_EQ(mem.d()->frameBuffer->GetType(), VKR_FB_MEMORY);
        // Mode 1 puts results of 64 KiB or more into swap files.
        if (uint64_t(RowBytes(swp)) * PageHeight(swp.d()) >= 0x10000) {
          // The size is that of the reduced page, so it depends on k: two colours give 1-bit rows,
          // about an eighth of the 8-bit size. Smaller results are not checked for their buffer
          // type.
          EXPECT_EQ(swp.d()->frameBuffer->GetType(), VKR_FB_FILE);
        }
        ASSERT_TRUE(ReadPixels(mem) == ReadPixels(swp)) << src << " " << k << " " << dither;
        EXPECT_EQ(memcmp(mem.d()->palette, swp.d()->palette, sizeof mem.d()->palette), 0);
      }
    }
  }
}

}  // namespace

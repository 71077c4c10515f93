// IMG_PageBlend: the ten modes against their formulas evaluated here, on
// chosen byte pairs and on every byte of 32-bit pixels, through the
// function and through the table of large areas; dispatch and errors.
#include <gtest/gtest.h>

#include <math.h>

#include "unit/composite/composite_fixture.h"

using namespace composite_fixture;
using fixture::ReadPixels;

namespace {

// The modes as written (d destination, s source; integer divisions truncate).
uint32_t Expected(uint32_t mode, int d, int s) {
  switch (mode) {
    case 1: return (d * s + 63) / 255;
    case 2: return 255 - ((255 - d) * (255 - s) + 63) / 255;
    case 3: return d < s ? d : s;
    case 4: return s == 255 ? 255 : std::min(255, d * 255 / (255 - s));
    case 5: return s == 0 ? 0 : std::max(0, 255 - (255 - d) * 255 / s);
    case 6: return s + d - 2 * s * d / 255;
    case 7: return d < 128 ? 2 * d * s / 255 : 255 - 2 * (255 - d) * (255 - s) / 255;
    case 8: return s < 128 ? 2 * d * s / 255 : 255 - 2 * (255 - d) * (255 - s) / 255;
    case 9: {
      const double a = d / 255.0, b = s / 255.0;
      return static_cast<uint32_t>(trunc(((1 - (1 - a) * (1 - b)) * b + (1 - b) * b * a) * 255 + 0.5));
    }
    case 10: return static_cast<uint32_t>(d ^ s);
  }
  return 0;
}

const int kBytes[] = {0, 1, 127, 128, 254, 255};

// Gray pages of one row: every pair of the chosen bytes.
TEST(Blend, ModesOnChosenBytePairs) {
  std::vector<uint8_t> dv, sv;
  for (int d : kBytes)
    for (int s : kBytes) {
      dv.push_back(static_cast<uint8_t>(d));
      sv.push_back(static_cast<uint8_t>(s));
    }
  const uint32_t n = static_cast<uint32_t>(dv.size());
  Page src(MakePage(n, 1, IMG_PF_GRAY8, sv));
  for (uint32_t mode = 1; mode <= 10; ++mode) {
    Page dst(MakePage(n, 1, IMG_PF_GRAY8, dv));
    VKR_RECT r = {0, 0, static_cast<int32_t>(n), 1};
    ASSERT_EQ(IMG_PageBlend(dst, &r, src, 0, 0, mode, 0), IMG_OK);
    const std::vector<uint8_t> out = ReadPixels(dst);
    for (uint32_t i = 0; i < n; ++i)
      EXPECT_EQ(out[i], Expected(mode, dv[i], sv[i])) << "mode " << mode << " d " << int(dv[i]) << " s " << int(sv[i]);
    EXPECT_EQ(Rec(dst)->d.changeFlags, 0u);
  }
}

// Every byte pair: small 32-bit pages (the mode function) and a 257 x 256
// gray page (above 524288 bits: the table), alpha bytes included.
TEST(Blend, EveryBytePairThroughFunctionAndTable) {
  std::vector<uint8_t> dv(257 * 256), sv(257 * 256);
  for (uint32_t i = 0; i < 65536; ++i) {
    dv[i] = static_cast<uint8_t>(i >> 8);
    sv[i] = static_cast<uint8_t>(i);
  }
  Page src(MakePage(257, 256, IMG_PF_GRAY8, sv));
  Page small(MakePage(64, 64, IMG_PF_BGRA32, std::vector<uint8_t>(sv.begin(), sv.begin() + 16384)));
  for (uint32_t mode = 1; mode <= 10; ++mode) {
    Page dst(MakePage(257, 256, IMG_PF_GRAY8, dv));
    VKR_RECT r = {0, 0, 257, 256};
    ASSERT_EQ(IMG_PageBlend(dst, &r, src, 0, 0, mode, 0), IMG_OK);
    const std::vector<uint8_t> out = ReadPixels(dst);
    for (uint32_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], Expected(mode, dv[i], sv[i])) << "table, mode " << mode << " at " << i;

    // 64 x 64 x 32 bits = 131072 bits: no table.
    Page d32(MakePage(64, 64, IMG_PF_BGRA32, std::vector<uint8_t>(dv.begin() + 30000, dv.begin() + 46384)));
    const std::vector<uint8_t> before = ReadPixels(d32), sb = ReadPixels(small);
    VKR_RECT r32 = {0, 0, 64, 64};
    ASSERT_EQ(IMG_PageBlend(d32, &r32, small, 0, 0, mode, 0), IMG_OK);
    const std::vector<uint8_t> o32 = ReadPixels(d32);
    for (uint32_t i = 0; i < o32.size(); ++i)
      ASSERT_EQ(o32[i], Expected(mode, before[i], sb[i])) << "function, mode " << mode << " at " << i;
  }
}

TEST(Blend, HandValuesAndSelfBlends) {
  Page w(MakePage(2, 1, IMG_PF_GRAY8, {255, 0}));
  Page s(MakePage(2, 1, IMG_PF_GRAY8, {255, 128}));
  VKR_RECT r = {0, 0, 2, 1};
  ASSERT_EQ(IMG_PageBlend(w, &r, s, 0, 0, 9, 0), IMG_OK);
  EXPECT_EQ(ReadPixels(w), (std::vector<uint8_t>{255, 64}));

  Page p(fixture::NewTestPage(IMG_PF_BGRA32, false, 3));
  const std::vector<uint8_t> before = ReadPixels(p);
  VKR_RECT all = {0, 0, 13, 6};
  ASSERT_EQ(IMG_PageBlend(p, &all, p, 0, 0, 3, 0), IMG_OK);  // darken with itself
  EXPECT_EQ(ReadPixels(p), before);
  ASSERT_EQ(IMG_PageBlend(p, &all, p, 0, 0, 10, 0), IMG_OK);  // exclusive or with itself
  EXPECT_EQ(ReadPixels(p), std::vector<uint8_t>(before.size(), 0));
}

TEST(Blend, CopyModeClippingAndSwappedPages) {
  for (bool swapped : {false, true}) {
    Page dst(fixture::NewTestPage(IMG_PF_BGR24, swapped, 5));
    Page src(fixture::NewTestPage(IMG_PF_BGR24, swapped, 9));
    const uint32_t w = PageWidth(&Rec(dst)->d);
    const uint32_t h = PageHeight(&Rec(dst)->d);
    const std::vector<uint8_t> d0 = ReadPixels(dst), s0 = ReadPixels(src);
    const uint32_t rb = fixture::RowBytes(dst);
    // Partly left of and above the page: the source start moves by as much.
    VKR_RECT r = {-2, -1, 40, static_cast<int32_t>(h) + 9};
    for (uint32_t mode : {0u, 1u}) {
      Page d(fixture::NewTestPage(IMG_PF_BGR24, swapped, 5));
      ASSERT_EQ(IMG_PageBlend(d, &r, src, 3, 0, mode, 0), IMG_OK);
      const std::vector<uint8_t> out = ReadPixels(d);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          for (uint32_t k = 0; k < 3; ++k) {
            const size_t i = y * rb + 3 * x + k;
            // destination (x, y) <- source (x + 5, y + 1) inside both pages
            const bool in = x < 40 && x + 5 < w && y + 1 < h;
            const uint8_t sbyte = in ? s0[(y + 1) * rb + 3 * (x + 5) + k] : 0;
            const uint32_t want = !in ? d0[i] : mode == 0 ? sbyte : Expected(1, d0[i], sbyte);
            ASSERT_EQ(out[i], want) << swapped << " mode " << mode << " " << x << "," << y;
          }
    }
  }
}

TEST(Blend, DispatchAndErrors) {
  Page g(MakePage(2, 1, IMG_PF_GRAY8, {1, 2}));
  Page c(MakePage(2, 1, IMG_PF_BGR24, {1, 2, 3, 4, 5, 6}));
  VKR_RECT r = {0, 0, 2, 1};
  EXPECT_EQ(IMG_PageBlend(g, &r, c, 0, 0, 1, 0), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(IMG_PageBlend(g, &r, g, 0, 0, 11, 0), IMG_E_NOTFORPAGEKIND);
  EXPECT_EQ(IMG_PageBlend(g, nullptr, g, 0, 0, 1, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageBlend(nullptr, &r, g, 0, 0, 1, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageBlend(g, &r, g, 2, 0, 1, 0), IMG_OK);  // source start beyond the source

  // Capability answers: {destination, source} -> {destination, source}.
  struct Case {
    uint32_t d, s, nd, ns;
    uint32_t status;
  } cases[] = {
      {6, 5, 6, 6, IMG_W_CONVERSION_NEEDED}, {4, 3, 4, 4, IMG_W_CONVERSION_NEEDED},
      {3, 4, 4, 4, IMG_W_CONVERSION_NEEDED}, {5, 3, 6, 6, IMG_W_CONVERSION_NEEDED},
      {1, 6, 6, 6, IMG_W_CONVERSION_NEEDED}, {5, 2, 5, 5, IMG_W_CONVERSION_NEEDED},
      {4, 7, 6, 6, IMG_W_CONVERSION_NEEDED}, {7, 3, 5, 5, IMG_W_CONVERSION_NEEDED},
      {5, 5, 5, 5, IMG_OK},
  };
  for (const Case& k : cases) {
    uint32_t d = k.d, s = k.s;
    EXPECT_EQ(IMG_PageBlend(Code(&d), &r, Code(&s), 0, 0, 1, 0), k.status) << k.d << " " << k.s;
    EXPECT_EQ(d, k.nd) << k.d << " " << k.s;
    EXPECT_EQ(s, k.ns) << k.d << " " << k.s;
  }
  // A page in one slot, a code in the other: only the code is written.
  uint32_t s = IMG_PF_BGR24;
  Page c32(MakePage(1, 1, IMG_PF_BGRA32, {1, 2, 3, 4}));
  EXPECT_EQ(IMG_PageBlend(c32, &r, Code(&s), 0, 0, 1, 0), IMG_W_CONVERSION_NEEDED);
  EXPECT_EQ(s, IMG_PF_BGRA32);
}

}  // namespace

namespace {

// One page as source and destination, the areas overlapping: the result
// is the one of a separate copy of the page as the source.
TEST(Blend, OverlappingAreasOfOnePage) {
  struct Case {
    VKR_RECT r;
    uint32_t x, y;
  } cases[] = {{{1, 0, 13, 6}, 0, 0}, {{0, 0, 12, 6}, 1, 0}, {{2, 1, 13, 6}, 0, 0}, {{0, 0, 11, 5}, 2, 1}};
  for (uint32_t format : {IMG_PF_GRAY8, IMG_PF_BGRA32}) {
    for (uint32_t mode : {1u, 5u}) {  // with a vector row, and through the mode function
      for (const Case& k : cases) {
        Page page(fixture::NewTestPage(format, false, 13));
        Page copy(fixture::NewTestPage(format, false, 13));
        Page ref(fixture::NewTestPage(format, false, 13));
        ASSERT_EQ(IMG_PageBlend(ref, &k.r, copy, k.x, k.y, mode, 0), IMG_OK);
        ASSERT_EQ(IMG_PageBlend(page, &k.r, page, k.x, k.y, mode, 0), IMG_OK);
        EXPECT_EQ(ReadPixels(page), ReadPixels(ref)) << format << " mode " << mode << " " << k.r.left;

        Page apage(fixture::NewTestPage(format, false, 13));
        Page aref(fixture::NewTestPage(format, false, 13));
        ASSERT_EQ(IMG_PageAlphaPlace(aref, &k.r, copy, k.x, k.y, 100, 4), IMG_OK);
        ASSERT_EQ(IMG_PageAlphaPlace(apage, &k.r, apage, k.x, k.y, 100, 4), IMG_OK);
        EXPECT_EQ(ReadPixels(apage), ReadPixels(aref)) << "alpha place " << format << " " << k.r.left;
      }
    }
  }
}

}  // namespace

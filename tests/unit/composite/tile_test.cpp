// IMG_PageTile and IMG_PageAlphaTile: the phase rule and the wrap at both
// edges, conversion from every source format, composition of every pixel
// with its own destination, fading, swapped pages, the capability answers.
#include <gtest/gtest.h>

#include "unit/composite/composite_fixture.h"

using namespace composite_fixture;
using fixture::ReadPixels;

namespace {

// The destination after tiling src's rectangle S over the rectangle D of
// dst (both inside their pages) from phase (ox, oy), by the definition:
// pixel (D.left + i, D.top + j) from (S.left + (ox + i) mod Sw, S.top + (oy + j) mod Sh),
// each byte faded by fade, composed by the source's alpha when compose.
std::vector<uint8_t> Tiled(IMG_PAGE dst, IMG_PAGE src, const VKR_RECT& D, const VKR_RECT& S, uint32_t ox,
                           uint32_t oy, uint32_t fade, bool compose) {
  std::vector<uint8_t> d = ReadPixels(dst);
  const std::vector<uint8_t> s = ReadPixels(src);
  const uint32_t df = Rec(dst)->d.pixelFormat, sf = Rec(src)->d.pixelFormat;
  const uint32_t n = fixture::BytesPerPixel(df), rb = fixture::RowBytes(dst);
  const uint32_t sw = S.right - S.left, sh = S.bottom - S.top;
  auto f = [fade](uint32_t v) { return (fade * v + 63) / 255; };
  for (int32_t j = 0; j < D.bottom - D.top; ++j)
    for (int32_t i = 0; i < D.right - D.left; ++i) {
      Pixel p = ReadPixel(src, s, S.left + (ox + i) % sw, S.top + (oy + j) % sh);
      p.b = f(p.b);
      p.g = f(p.g);
      p.r = f(p.r);
      if (sf == IMG_PF_GRAYA16 || sf == IMG_PF_BGRA32) p.a = f(p.a);
      // palette and gray sources: the gray of the faded colour
      p.y = sf == IMG_PF_GRAY8 || sf == IMG_PF_GRAYA16 ? f(ReadPixel(src, s, S.left + (ox + i) % sw,
                                                                      S.top + (oy + j) % sh).y)
                                                       : Gray(p.b, p.g, p.r);
      const uint32_t a = compose ? p.a : 255;
      uint8_t* q = &d[(D.top + j) * rb + (D.left + i) * n];
      if (df == IMG_PF_GRAY8) {
        q[0] = Over(p.y, q[0], a);
      } else if (df == IMG_PF_GRAYA16) {
        q[0] = Over(p.y, q[0], a);
        q[1] = compose ? Over(p.a, q[1], a) : static_cast<uint8_t>(p.a);
      } else {
        q[0] = Over(p.b, q[0], a);
        q[1] = Over(p.g, q[1], a);
        q[2] = Over(p.r, q[2], a);
        if (df == IMG_PF_BGRA32) q[3] = compose ? Over(p.a, q[3], a) : static_cast<uint8_t>(p.a);
      }
    }
  return d;
}

TEST(Tile, TwoByTwoIntoFiveByThreeWithPhase) {
  Page src(MakePage(2, 2, IMG_PF_GRAY8, {10, 11, 20, 21}));
  Page dst(MakePage(5, 3, IMG_PF_GRAY8, std::vector<uint8_t>(15, 0)));
  const VKR_POINT phase = {1, 0};
  ASSERT_EQ(IMG_PageTile(dst, nullptr, src, nullptr, &phase, 0), IMG_OK);
  EXPECT_EQ(ReadPixels(dst), (std::vector<uint8_t>{11, 10, 11, 10, 11, 21, 20, 21, 20, 21, 11, 10, 11, 10, 11}));
  EXPECT_EQ(Rec(dst)->d.changeFlags, 0u);
}

TEST(Tile, PhasesAndWrapAtBothEdges) {
  for (bool swapped : {false, true}) {
    Page src(fixture::NewTestPage(IMG_PF_BGR24, false, 41));
    const struct {
      VKR_RECT d, s;
      VKR_POINT phase;
      bool nullPhase;
    } cases[] = {
        {{0, 0, 13, 6}, {0, 0, 13, 6}, {0, 0}, true},
        {{2, 1, 40, 5}, {3, 1, 8, 4}, {2, 1}, false},      // narrow source repeated, wrap right and bottom
        {{0, 0, 4, 6}, {1, 0, 12, 6}, {9, 5}, false},      // source wider than the destination
        {{1, 1, 30, 6}, {3, 1, 8, 4}, {5, 3}, false},      // phase (Sw, Sh) is phase (0, 0)
        {{1, 1, 30, 6}, {3, 1, 8, 4}, {-7, -1}, false},    // negative phase counts as 0
        {{-5, -5, 400, 900}, {-2, -2, 3, 3}, {7, 8}, false},  // both rectangles clipped
    };
    for (const auto& k : cases) {
      Page dst(fixture::NewTestPage(IMG_PF_BGRA32, swapped, 42));
      VKR_RECT D, S;
      ASSERT_TRUE(ClipToPage(&Rec(dst)->d, &k.d, &D));
      ASSERT_TRUE(ClipToPage(&Rec(src)->d, &k.s, &S));
      const uint32_t ox = k.nullPhase || k.phase.x < 1 ? 0 : k.phase.x % (S.right - S.left);
      const uint32_t oy = k.nullPhase || k.phase.y < 1 ? 0 : k.phase.y % (S.bottom - S.top);
      const std::vector<uint8_t> want = Tiled(dst, src, D, S, ox, oy, 255, false);
      ASSERT_EQ(IMG_PageTile(dst, &k.d, src, &k.s, k.nullPhase ? nullptr : &k.phase, 0), IMG_OK);
      EXPECT_EQ(ReadPixels(dst), want) << swapped << " case " << k.d.left << "," << k.d.right;
    }
  }
}

// Every destination and source format, with and without composition and
// fading, over a non-uniform destination.
TEST(Tile, FormatsCompositionAndFade) {
  for (uint32_t df = IMG_PF_GRAY8; df <= IMG_PF_BGRA32; ++df)
    for (uint32_t sf = IMG_PF_MONO; sf <= IMG_PF_BGRA32; ++sf)
      for (uint32_t flags : {0u, 4u})
        for (uint32_t fade : {255u, 200u, 0u}) {
          Page src(fixture::NewTestPage(sf, false, 51));
          Page dst(fixture::NewTestPage(df, false, 52));
          const VKR_RECT d = {1, 0, 13, 5}, s = {3, 1, 7, 4};
          const VKR_POINT phase = {1, 2};
          const bool compose = flags && (sf == IMG_PF_GRAYA16 || sf == IMG_PF_BGRA32);
          const std::vector<uint8_t> want = Tiled(dst, src, d, s, 1, 2, fade, compose);
          ASSERT_EQ(IMG_PageAlphaTile(dst, &d, src, &s, &phase, static_cast<uint8_t>(fade), flags), IMG_OK);
          ASSERT_EQ(ReadPixels(dst), want) << df << " <- " << sf << " flags " << flags << " fade " << fade;
          const fixture::Snapshot srcAfter = fixture::Take(src);
          Page again(fixture::NewTestPage(sf, false, 51));
          EXPECT_EQ(srcAfter.palette, fixture::Take(again).palette);  // the source's palette is not faded
        }
}

TEST(Tile, MonoSourceFromAnUnalignedColumn) {
  // Row bits 0..15: 0000 0000 0000 0101 -> columns 13.. are 1, 0, 1.
  Page src(MakePage(16, 1, IMG_PF_MONO, {0x00, 0x05}));
  Page dst(MakePage(7, 1, IMG_PF_GRAY8, std::vector<uint8_t>(7, 9)));
  const VKR_RECT s = {13, 0, 16, 1};
  ASSERT_EQ(IMG_PageTile(dst, nullptr, src, &s, nullptr, 0), IMG_OK);
  EXPECT_EQ(ReadPixels(dst), (std::vector<uint8_t>{255, 0, 255, 255, 0, 255, 255}));
}

TEST(Tile, FadeRulesAndEquality) {
  Page src(fixture::NewTestPage(IMG_PF_BGRA32, false, 61));
  Page a(fixture::NewTestPage(IMG_PF_BGRA32, false, 62));
  Page b(fixture::NewTestPage(IMG_PF_BGRA32, false, 62));
  const VKR_POINT phase = {3, 4};
  ASSERT_EQ(IMG_PageTile(a, nullptr, src, nullptr, &phase, 4), IMG_OK);
  ASSERT_EQ(IMG_PageAlphaTile(b, nullptr, src, nullptr, &phase, 255, 4), IMG_OK);
  EXPECT_EQ(ReadPixels(a), ReadPixels(b));
  ASSERT_EQ(IMG_PageAlphaTile(b, nullptr, src, nullptr, &phase, 0, 0), IMG_OK);
  EXPECT_EQ(ReadPixels(b), std::vector<uint8_t>(ReadPixels(b).size(), 0));  // alpha bytes too
}

TEST(Tile, CapabilityAndErrors) {
  struct Q {
    uint32_t d, s, nd, ns, status;
  } qs[] = {
      {1, 3, 5, 3, IMG_W_CONVERSION_NEEDED}, {2, 9, 5, 6, IMG_W_CONVERSION_NEEDED},
      {9, 1, 6, 1, IMG_W_CONVERSION_NEEDED}, {3, 1, 3, 1, IMG_OK}, {6, 4, 6, 4, IMG_OK},
  };
  for (const Q& q : qs) {
    uint32_t d = q.d, s = q.s;
    EXPECT_EQ(IMG_PageTile(Code(&d), nullptr, Code(&s), nullptr, nullptr, 0), q.status) << q.d << " " << q.s;
    EXPECT_EQ(d, q.nd) << q.d << " " << q.s;
    EXPECT_EQ(s, q.ns) << q.d << " " << q.s;
  }
  Page idx(fixture::NewTestPage(IMG_PF_INDEX8, false));
  Page g(fixture::NewTestPage(IMG_PF_GRAY8, false));
  const fixture::Snapshot before = fixture::Take(idx), gb = fixture::Take(g);
  EXPECT_EQ(IMG_PageTile(idx, nullptr, g, nullptr, nullptr, 0), IMG_E_INVALIDFORMAT);
  EXPECT_TRUE(fixture::Take(idx) == before);
  const VKR_RECT outside = {50, 50, 60, 60};
  EXPECT_EQ(IMG_PageTile(g, &outside, idx, nullptr, nullptr, 0), IMG_OK);
  EXPECT_EQ(IMG_PageTile(g, nullptr, idx, &outside, nullptr, 0), IMG_OK);
  EXPECT_TRUE(fixture::Take(g) == gb);
  EXPECT_EQ(IMG_PageTile(nullptr, nullptr, g, nullptr, nullptr, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageTile(g, nullptr, nullptr, nullptr, nullptr, 0), IMG_E_INVALIDARG);
}

}  // namespace

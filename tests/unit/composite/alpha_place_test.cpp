// IMG_PageAlphaPlace: the exact, fast and per-pixel formulas evaluated
// here, same-format and cross-format kernels, the vector kernels against
// their plain twins, and the division by 255 of the vector paths.
#include <gtest/gtest.h>

#include "composite/compose_rows.h"
#include "unit/composite/composite_fixture.h"

using namespace composite_fixture;
using fixture::ReadPixels;

namespace {

const uint32_t kAlphas[] = {0, 1, 127, 128, 254, 255};

TEST(DivideBy255, EqualsTheQuotientOverTheWholeRange) {
  for (uint32_t n = 0; n < 65536; ++n) ASSERT_EQ(DivideBy255(n), n / 255) << n;
}

// Same format, no flag: every byte (A s + (255 - A) d + 126) / 255.
TEST(AlphaPlace, SameFormatExactOnEveryByte) {
  for (uint32_t format = IMG_PF_GRAY8; format <= IMG_PF_BGRA32; ++format) {
    for (bool swapped : {false, true}) {
      Page src(fixture::NewTestPage(format, swapped, 11));
      const std::vector<uint8_t> s = ReadPixels(src);
      for (uint32_t a : kAlphas) {
        Page dst(fixture::NewTestPage(format, swapped, 4));
        const std::vector<uint8_t> d = ReadPixels(dst);
        ASSERT_EQ(IMG_PageAlphaPlace(dst, nullptr, src, 0, 0, static_cast<uint8_t>(a), 0), IMG_OK);
        const std::vector<uint8_t> out = ReadPixels(dst);
        for (size_t i = 0; i < out.size(); ++i)
          ASSERT_EQ(out[i], Over(s[i], d[i], a)) << format << " alpha " << a << " at " << i;
        if (a == 0) {
          EXPECT_EQ(out, d);
        }
        if (a == 255) {
          EXPECT_EQ(out, s);
        }
      }
    }
  }
}

// Flag 4 with a source with alpha: e = (A alpha + 63) / 255, then every
// byte of the pixel, alpha included, composed with e.
TEST(AlphaPlace, SameFormatByTheSourcesAlpha) {
  for (uint32_t format : {IMG_PF_GRAYA16, IMG_PF_BGRA32}) {
    const uint32_t n = fixture::BytesPerPixel(format);
    // Source alphas 0, 1, 127, 128, 254, 255 in turn.
    std::vector<uint8_t> s = fixture::Noise(n * 64, 3), d = fixture::Noise(n * 64, 8);
    for (uint32_t i = 0; i < 64; ++i) s[i * n + n - 1] = static_cast<uint8_t>(kAlphas[i % 6]);
    Page src(MakePage(64, 1, format, s));
    for (uint32_t a : kAlphas) {
      for (bool plain : {false, true}) {
        const bool old = ComposeForcePlainKernels(plain);
        Page dst(MakePage(64, 1, format, d));
        ASSERT_EQ(IMG_PageAlphaPlace(dst, nullptr, src, 0, 0, static_cast<uint8_t>(a), 4), IMG_OK);
        ComposeForcePlainKernels(old);
        const std::vector<uint8_t> out = ReadPixels(dst);
        for (uint32_t x = 0; x < 64; ++x) {
          const uint32_t e = (a * s[x * n + n - 1] + 63) / 255;
          for (uint32_t k = 0; k < n; ++k)
            ASSERT_EQ(out[x * n + k], Over(s[x * n + k], d[x * n + k], e))
                << format << " alpha " << a << " pixel " << x << " plain " << plain;
        }
      }
    }
  }
}

// The vector paths give the plain loops' bytes on rows of every length
// (the tails of 16, 32 bytes and 4, 8 pixels).
TEST(AlphaPlace, VectorKernelsMatchPlainTwins) {
  for (uint32_t len = 0; len < 70; ++len) {
    for (uint32_t a : kAlphas) {
      const std::vector<uint8_t> s = fixture::Noise(len * 4, len), d = fixture::Noise(len * 4, len + 99);
      std::vector<uint8_t> v1 = d, p1 = d, v2 = d, p2 = d;
      const bool old = ComposeForcePlainKernels(false);
      ComposeExactRow(v1.data(), s.data(), len * 4, a);
      ComposePixelRow(v2.data(), s.data(), len, 4, a);
      ComposeForcePlainKernels(true);
      ComposeExactRow(p1.data(), s.data(), len * 4, a);
      ComposePixelRow(p2.data(), s.data(), len, 4, a);
      ComposeForcePlainKernels(old);
      ASSERT_EQ(v1, p1) << len << " " << a;
      ASSERT_EQ(v2, p2) << len << " " << a;
    }
  }
}

// Cross-format kernels: fast formula (A s + (255 - A) d + 126) >> 8 on the
// gray or colour bytes; flag 4 with sources 4 and 6 the per-pixel weight;
// the destination's alpha kept.
TEST(AlphaPlace, CrossFormatKernels) {
  for (uint32_t df = IMG_PF_GRAY8; df <= IMG_PF_BGRA32; ++df) {
    for (uint32_t sf = IMG_PF_INDEX8; sf <= IMG_PF_BGRA32; ++sf) {
      if (sf == df) continue;
      for (uint32_t flags : {0u, 4u}) {
        for (uint32_t a : {0u, 128u, 255u}) {
          Page src(fixture::NewTestPage(sf, false, 21));
          Page dst(fixture::NewTestPage(df, false, 22));
          const std::vector<uint8_t> s = ReadPixels(src), d = ReadPixels(dst);
          ASSERT_EQ(IMG_PageAlphaPlace(dst, nullptr, src, 0, 0, static_cast<uint8_t>(a), flags), IMG_OK);
          const std::vector<uint8_t> out = ReadPixels(dst);
          const uint32_t n = fixture::BytesPerPixel(df), rb = fixture::RowBytes(dst);
          for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 13; ++x) {
              const Pixel p = ReadPixel(src, s, x, y);
              const bool perPixel = flags && (sf == IMG_PF_GRAYA16 || sf == IMG_PF_BGRA32);
              const uint32_t e = (a * p.a + 63) / 255;
              auto mix = [&](uint32_t sv, uint32_t dv) -> uint32_t {
                return perPixel ? Over(sv, dv, e) : (a * sv + (255 - a) * dv + 126) >> 8;
              };
              const uint8_t* dp = &d[y * rb + x * n];
              const uint8_t* op = &out[y * rb + x * n];
              if (df <= IMG_PF_GRAYA16) {
                ASSERT_EQ(op[0], mix(p.y, dp[0])) << df << "<-" << sf << " " << flags << " " << a;
                if (df == IMG_PF_GRAYA16) {
                  ASSERT_EQ(op[1], dp[1]);
                }
              } else {
                ASSERT_EQ(op[0], mix(p.b, dp[0])) << df << "<-" << sf << " " << flags << " " << a;
                ASSERT_EQ(op[1], mix(p.g, dp[1]));
                ASSERT_EQ(op[2], mix(p.r, dp[2]));
                if (df == IMG_PF_BGRA32) {
                  ASSERT_EQ(op[3], dp[3]);
                }
              }
            }
        }
      }
    }
  }
  // Gray 255 over a 24-bit page at alpha 255: the fast formula gives 254.
  Page g(MakePage(1, 1, IMG_PF_GRAY8, {255}));
  Page c(MakePage(1, 1, IMG_PF_BGR24, {0, 0, 0}));
  ASSERT_EQ(IMG_PageAlphaPlace(c, nullptr, g, 0, 0, 255, 0), IMG_OK);
  EXPECT_EQ(ReadPixels(c), (std::vector<uint8_t>{254, 254, 254}));
}

TEST(AlphaPlace, ClippingDispatchAndErrors) {
  Page src(MakePage(4, 2, IMG_PF_GRAY8, {1, 2, 3, 4, 5, 6, 7, 8}));
  const std::vector<uint8_t> d0 = {90, 91, 92, 93, 94, 95, 96, 97};
  struct Case {
    VKR_RECT r;
    uint32_t x, y;
    std::vector<uint8_t> want;
  } cases[] = {
      {{-1, 0, 4, 2}, 0, 0, {2, 3, 4, 93, 6, 7, 8, 97}},   // off the left: the source moves right
      {{2, 1, 9, 9}, 1, 0, {90, 91, 92, 93, 94, 95, 2, 3}},  // past both pages' edges
      {{0, 0, 4, 2}, 3, 1, {8, 91, 92, 93, 94, 95, 96, 97}},  // source start near its corner
      {{4, 0, 9, 2}, 0, 0, d0},                              // wholly right of the page
      {{0, 0, 4, 2}, 4, 0, d0},                              // source start at its width
      {{0, 0, 4, 2}, 0, 2, d0},                              // ... and at its height
  };
  for (const Case& k : cases) {
    Page dst(MakePage(4, 2, IMG_PF_GRAY8, d0));
    ASSERT_EQ(IMG_PageAlphaPlace(dst, &k.r, src, k.x, k.y, 255, 0), IMG_OK);
    EXPECT_EQ(ReadPixels(dst), k.want) << k.r.left << "," << k.r.top << " " << k.x << "," << k.y;
  }

  // Capability: {destination, source} -> {destination, source}.
  struct Q {
    uint32_t d, s, nd, ns, status;
  } qs[] = {
      {2, 6, 6, 6, IMG_W_CONVERSION_NEEDED}, {1, 3, 5, 5, IMG_W_CONVERSION_NEEDED},
      {5, 1, 5, 2, IMG_W_CONVERSION_NEEDED}, {4, 9, 4, 6, IMG_W_CONVERSION_NEEDED},
      {9, 5, 9, 5, IMG_W_CONVERSION_NEEDED}, {3, 6, 3, 6, IMG_OK}, {6, 6, 6, 6, IMG_OK},
  };
  for (const Q& q : qs) {
    uint32_t d = q.d, s = q.s;
    EXPECT_EQ(IMG_PageAlphaPlace(Code(&d), nullptr, Code(&s), 0, 0, 255, 0), q.status) << q.d << " " << q.s;
    EXPECT_EQ(d, q.nd) << q.d << " " << q.s;
    EXPECT_EQ(s, q.ns) << q.d << " " << q.s;
  }
  Page mono(fixture::NewTestPage(IMG_PF_MONO, false));
  Page idx(fixture::NewTestPage(IMG_PF_INDEX8, false));
  const fixture::Snapshot before = fixture::Take(idx);
  EXPECT_EQ(IMG_PageAlphaPlace(src, nullptr, mono, 0, 0, 255, 0), IMG_E_INVALIDFORMAT);
  EXPECT_EQ(IMG_PageAlphaPlace(idx, nullptr, src, 0, 0, 255, 0), IMG_E_INVALIDFORMAT);
  EXPECT_TRUE(fixture::Take(idx) == before);
  EXPECT_EQ(IMG_PageAlphaPlace(nullptr, nullptr, src, 0, 0, 255, 0), IMG_E_INVALIDARG);
  EXPECT_EQ(IMG_PageAlphaPlace(src, nullptr, nullptr, 0, 0, 255, 0), IMG_E_INVALIDARG);
}

}  // namespace

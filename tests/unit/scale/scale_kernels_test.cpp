// Every vector kernel set gives the integers of the plain kernels, on
// random rows with weights up to the largest the tables make.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "geometry/scale_internal.h"

namespace {

// Feeds the same random rows and weights to the plain kernel set and to each vector set that
// exists, and requires equal integers from both. For each length it runs the weighted row sums,
// then the four-row combination and its streamed form; after that, for one to four channels, the
// cubic, area and box passes. All data comes from one generator with a fixed seed, so an extra
// draw changes the data of the checks after it.
TEST(ScaleKernels, VectorSetsMatchThePlainOnes) {
  const ScaleKernels& plain = *ScaleKernelSet(0);
  std::mt19937 rng(12);
  for (int level = 1; level <= 2; ++level) {
    const ScaleKernels* k = ScaleKernelSet(level);
    // The plain set has to exist, but a null vector set is passed over and nothing is compared at
    // that level.
    if (!k) continue;
    for (size_t n : {1u, 7u, 16u, 31u, 32u, 33u, 1000u}) {
      std::vector<uint8_t> s(n + kScaleRowSlack);
      for (auto& b : s) b = static_cast<uint8_t>(rng());
      for (uint32_t w : {0u, 1u, 1024u, 4096u, 4098u}) {
        // Both start at 7, so an element that mulSet leaves out differs from the plain product;
        // mulAdd then adds to sums already found equal.
        std::vector<uint32_t> a(n, 7), b(n, 7);
        plain.mulSet(a.data(), s.data(), n, w);
        k->mulSet(b.data(), s.data(), n, w);
        EXPECT_EQ(a, b) << "mulSet level " << level << " n " << n;
        plain.mulAdd(a.data(), s.data(), n, w);
        k->mulAdd(b.data(), s.data(), n, w);
        EXPECT_EQ(a, b) << "mulAdd level " << level << " n " << n;
      }
      std::vector<uint8_t> more[3];
      for (auto& r : more) {
        // Exactly n bytes, without the slack that s has, so mulRows must not rely on readable
        // bytes past n in these rows.
        r.resize(n);
        for (auto& b : r) b = static_cast<uint8_t>(rng());
      }
      const uint8_t* rows[4] = {s.data(), more[0].data(), more[1].data(), more[2].data()};
      const uint32_t rw[4] = {1024, 4095, 1, 2730};
      for (uint32_t count = 1; count <= 4; ++count) {
        for (bool acc : {false, true}) {
          std::vector<uint32_t> a(n, 99), b(n, 99);
          plain.mulRows(a.data(), rows, rw, count, n, acc);
          k->mulRows(b.data(), rows, rw, count, n, acc);
          EXPECT_EQ(a, b) << "mulRows level " << level << " count " << count << " n " << n;
        }
      }
      // Sums of four rows of horizontal sums, each at most 255 * 4098.
      std::vector<uint32_t> h[4];
      for (auto& r : h) {
        r.resize(n);
        // The weights below sum to 4098, so the largest total is 255 * 4098 * 4098 = 4282369020,
        // which still fits 32 unsigned bits and is 255 after a shift by 24.
        for (auto& v : r) v = rng() % (255u * 4098u + 1);
      }
      const uint32_t w[4] = {683, 2731, 683, 1};
      std::vector<uint8_t> o1(n), o2(n);
      plain.combine4(h[0].data(), h[1].data(), h[2].data(), h[3].data(), w, n, o1.data());
      k->combine4(h[0].data(), h[1].data(), h[2].data(), h[3].data(), w, n, o2.data());
      EXPECT_EQ(o1, o2) << "combine4 level " << level << " n " << n;
      // Streamed from every alignment of out; the bytes around stay.
      for (size_t shift = 0; shift < 4; ++shift) {
        std::vector<uint8_t> o3(n + 72, 0xA5);
        // The bracket gives 1 to 32, so at is a 32-byte boundary plus shift and at[-1] exists. The
        // offset is at most 35, which keeps at[n] inside the n + 72 bytes.
        uint8_t* at = o3.data() + (32 - reinterpret_cast<uintptr_t>(o3.data()) % 32) + shift;
        k->combine4Stream(h[0].data(), h[1].data(), h[2].data(), h[3].data(), w, n, at);
        EXPECT_TRUE(std::equal(o1.begin(), o1.end(), at)) << "combine4Stream level " << level << " n " << n;
        EXPECT_EQ(at[-1], 0xA5);
        EXPECT_EQ(at[n], 0xA5);
      }
    }
    // Horizontal passes over a row of 300 pixels.
    for (uint32_t C = 1; C <= 4; ++C) {
      const uint32_t px = 300, n = 170;
      std::vector<uint8_t> row(px * C + kScaleRowSlack);
      for (auto& b : row) b = static_cast<uint8_t>(rng());
      std::vector<CubicWeight> ct(n);
      BuildCubicWeights(2.5, 290.25, n, static_cast<int32_t>(C), ct.data());
      std::vector<uint32_t> h1(n * C + 4), h2(n * C + 4);
      // Taps inside the row only (the workers clamp the edges themselves).
      plain.cubicRow[C](row.data(), ct.data(), 2, n - 2, h1.data());
      k->cubicRow[C](row.data(), ct.data(), 2, n - 2, h2.data());
      // Drops the last two columns, which were not asked for, and the four spare elements, so what
      // a vector step leaves there is not compared.
      h1.resize(n * C - 2 * C);
      h2.resize(n * C - 2 * C);
      EXPECT_EQ(h1, h2) << "cubicRow level " << level << " C " << C;
      std::vector<uint32_t> v(px * C + 4);
      for (auto& x : v) x = rng() % (255u * 4096u + 1);
      // From one footprint over all 300 pixels to 600 footprints of half a pixel each.
      for (uint32_t dn : {1u, 37u, 150u, 299u, 600u}) {
        std::vector<AreaWeight> at(dn);
        const uint32_t full = BuildAreaWeights(0, px, dn, at.data());
        std::vector<uint8_t> a1(dn * C + 4), a2(dn * C + 4);
        plain.areaColumns[C](v.data(), at.data(), dn, full, a1.data());
        k->areaColumns[C](v.data(), at.data(), dn, full, a2.data());
        a1.resize(dn * C);
        a2.resize(dn * C);
        EXPECT_EQ(a1, a2) << "areaColumns level " << level << " C " << C << " n " << dn;
      }
      // Box sums by whole factors (rows of exactly n F pixels: the kernels
      // must not read beyond them) and their weighing, where the set has them.
      for (uint32_t F = 2; F <= 4; ++F) {
        if (!k->boxSum[C][F] || !k->boxFinish[C]) continue;
        for (uint32_t bn : {1u, 4u, 5u, 8u, 9u, 37u}) {
          std::vector<uint8_t> r0(bn * F * C), r1(bn * F * C);
          for (auto& b : r0) b = static_cast<uint8_t>(rng());
          for (auto& b : r1) b = static_cast<uint8_t>(rng());
          const uint32_t L = BoxLanes(C);
          // Two rows of up to four samples add up to at most 8 * 255 = 2040, far within 16 bits.
          // The first pass replaces the 5s, the second adds to its sums.
          std::vector<uint16_t> s1(bn * L + 16, 5), s2(bn * L + 16, 5);
          plain.boxSum[C][F](r0.data(), bn, s1.data(), false);
          k->boxSum[C][F](r0.data(), bn, s2.data(), false);
          plain.boxSum[C][F](r1.data(), bn, s1.data(), true);
          k->boxSum[C][F](r1.data(), bn, s2.data(), true);
          std::vector<uint8_t> o1(bn * C + 4), o2(bn * C + 4);
          plain.boxFinish[C](s1.data(), bn, 1u << 21, o1.data());
          k->boxFinish[C](s2.data(), bn, 1u << 21, o2.data());
          // Only the first C of the L lanes of a pixel count; any lane beyond them may differ
          // between the sets.
          for (uint32_t i = 0; i < bn; ++i)
            for (uint32_t c = 0; c < C; ++c) ASSERT_EQ(s1[i * L + c], s2[i * L + c]) << "boxSum C " << C << " n " << bn;
          o1.resize(bn * C);
          o2.resize(bn * C);
          EXPECT_EQ(o1, o2) << "boxFinish level " << level << " C " << C << " F " << F << " n " << bn;
        }
      }
    }
  }
}

}  // namespace

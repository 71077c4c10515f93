// The vector rows of the format changes give the bytes of the plain loops,
// for every width around their block sizes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "color/gray_rows.h"

namespace {

TEST(Rows, VectorRowsMatchThePlainLoops) {
  if (!RowsSimdAvailable()) GTEST_SKIP() << "no vector rows on this processor";
  std::mt19937 rng(29);
  for (uint32_t w = 1; w < 70; ++w) {
    for (uint32_t bpp : {3u, 4u}) {
      std::vector<uint8_t> src(bpp * w + 16);
      for (auto& v : src) v = static_cast<uint8_t>(rng());
      std::vector<uint8_t> a(w + 8, 0xEE), b(w + 8, 0xEE);
      if (bpp == 3) {
        GrayRow<3>(src.data(), a.data(), w);
        GrayRowPlain<3>(src.data(), b.data(), w);
      } else {
        GrayRow<4>(src.data(), a.data(), w);
        GrayRowPlain<4>(src.data(), b.data(), w);
      }
      ASSERT_EQ(a, b) << w << " " << bpp;
      std::vector<uint8_t> p = src, q = src;
      if (bpp == 3) {
        GrayInPlace<3>(p.data(), w);
        GrayInPlacePlain<3>(q.data(), w);
      } else {
        GrayInPlace<4>(p.data(), w);
        GrayInPlacePlain<4>(q.data(), w);
      }
      ASSERT_EQ(p, q) << w << " " << bpp;
    }
    std::vector<uint8_t> src(3 * w);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> a(4 * w + 4, 0xEE), b(4 * w + 4, 0xEE);
    Row24To32(src.data(), a.data(), w);
    Row24To32Plain(src.data(), b.data(), w);
    ASSERT_EQ(a, b) << w;
  }
}

TEST(Rows, IndexTo24EveryWidth) {
  std::mt19937 rng(31);
  uint32_t colours[256];
  for (auto& c : colours) c = rng() | 0xFF000000u;
  for (uint32_t w = 1; w < 40; ++w) {
    std::vector<uint8_t> s(w);
    for (auto& v : s) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> d(3 * w + 8, 0xEE);
    RowIndexTo24(s.data(), d.data(), w, colours);
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(d[3 * x + k], uint8_t(colours[s[x]] >> (8 * k))) << w << " " << x;
    for (uint32_t k = 3 * w; k < d.size(); ++k) ASSERT_EQ(d[k], 0xEE) << "wrote past the row, width " << w;
  }
}

}  // namespace

// Area reductions by whole factors (the 16-bit box sums) against the
// weighted sums written out from the weight tables, on every kernel set:
// widths that end inside a vector step, single pixels, windows that start
// inside the source, destination rectangles inside a larger page, and
// factors the box sums do not take (the general path).
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu.h"
#include "geometry/scale.h"
#include "unit/scale/geometry_test_util.h"

using geotest::Fb;
using geotest::MemFb;
using geotest::ReadPixels;

namespace {

// sum over the footprint's rows and columns of vw x hw x sample, >> 24.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& src, uint32_t sw, uint32_t B, int32_t x0,
                               int32_t y0, uint32_t dw, uint32_t dh, const double win[4]) {
  std::vector<AreaWeight> ht(dw), vt(dh);
  const uint32_t hFull = BuildAreaWeights(win[0], win[2], dw, ht.data());
  const uint32_t vFull = BuildAreaWeights(win[1], win[3], dh, vt.data());
  auto weight = [](const AreaWeight& e, int32_t k, uint32_t full) {
    return k == 0 ? e.wFirst : (k == e.count ? e.wLast : full);
  };
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * B);
  for (uint32_t j = 0; j < dh; ++j)
    for (uint32_t i = 0; i < dw; ++i)
      for (uint32_t c = 0; c < B; ++c) {
        uint32_t acc = 0;
        for (int32_t t = 0; t <= vt[j].count; ++t) {
          const uint32_t y = static_cast<uint32_t>(y0) + vt[j].first + static_cast<uint32_t>(t);
          uint32_t h = 0;
          for (int32_t k = 0; k <= ht[i].count; ++k) {
            const uint32_t x = static_cast<uint32_t>(x0) + ht[i].first + static_cast<uint32_t>(k);
            h += weight(ht[i], k, hFull) * src[(static_cast<size_t>(y) * sw + x) * B + c];
          }
          acc += weight(vt[j], t, vFull) * h;
        }
        out[(static_cast<size_t>(j) * dw + i) * B + c] = static_cast<uint8_t>(acc >> 24);
      }
  return out;
}

struct BoxCase {
  uint32_t sw, sh;      // source
  double win[4];        // window
  uint32_t dw, dh;      // destination rectangle's size
};

const BoxCase kCases[] = {
    {96, 40, {0, 0, 96, 40}, 24, 10},      // 4 x 4, 24 groups: whole vector steps
    {108, 28, {0, 0, 108, 28}, 27, 7},     // 4 x 4, a step and a tail
    {4, 4, {0, 0, 4, 4}, 1, 1},            // one destination pixel
    {20, 8, {0, 0, 20, 8}, 5, 4},          // 4 across, 2 down
    {30, 16, {0, 0, 30, 16}, 15, 4},       // 2 across, 4 down
    {70, 50, {8, 4, 68, 48}, 15, 11},      // a window starting inside the source
    {33, 9, {0, 0, 33, 9}, 11, 3},         // 3 x 3: weights not all the same
    {64, 64, {0, 0, 64, 64}, 16, 4},       // 4 across, 16 down
    {41, 12, {0.5, 0, 40.5, 12}, 10, 3},   // a window between pixels
};

TEST(ScaleBox, WholeFactorsGiveTheWeightedSums) {
  constexpr uint32_t kBpp[7] = {0, 1, 8, 8, 16, 24, 32};
  for (uint32_t f = 3; f <= 6; ++f) {
    const uint32_t B = kBpp[f] / 8;
    for (const BoxCase& c : kCases) {
      Fb src = MemFb(c.sw, c.sh, kBpp[f]);
      geotest::FillRandom(src.get(), c.sw * 7 + f);
      const std::vector<uint8_t> px = ReadPixels(src.get());
      const std::vector<uint8_t> want =
          Reference(px, c.sw, B, static_cast<int32_t>(c.win[0]), static_cast<int32_t>(c.win[1]), c.dw, c.dh, c.win);
      for (CpuLevel level : {kCpuPlain, kCpuSse2, kCpuAvx2}) {
        if (level > CpuDetectedLevel()) continue;
        SCOPED_TRACE(testing::Message() << "format " << f << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x"
                                        << c.dh << " level " << level);
        // Into a rectangle 3 pixels in and 2 down of a larger page, whose
        // other pixels must stay.
        Fb dst = MemFb(c.dw + 5, c.dh + 3, kBpp[f]);
        geotest::FillRandom(dst.get(), 99);
        const std::vector<uint8_t> before = ReadPixels(dst.get());
        const VKR_RECT rc = {3, 2, static_cast<int32_t>(c.dw + 3), static_cast<int32_t>(c.dh + 2)};
        ScaleWorker w = SelectScaleWorker(f, nullptr, f, nullptr, kScaleArea);
        const CpuLevel old = CpuForceLevel(level);
        const uint32_t st = w(src.get(), c.win[0], c.win[1], c.win[2], c.win[3], dst.get(), &rc, nullptr, nullptr);
        CpuForceLevel(old);
        ASSERT_EQ(st, IMG_OK);
        const std::vector<uint8_t> got = ReadPixels(dst.get());
        const uint32_t rowBytes = (c.dw + 5) * B;
        for (uint32_t y = 0; y < c.dh + 3; ++y)
          for (uint32_t x = 0; x < (c.dw + 5) * B; ++x) {
            const size_t at = static_cast<size_t>(y) * rowBytes + x;
            const bool inside = y >= 2 && y < c.dh + 2 && x >= 3 * B && x < (c.dw + 3) * B;
            const uint8_t expect =
                inside ? want[(static_cast<size_t>(y - 2) * c.dw) * B + (x - 3 * B)] : before[at];
            ASSERT_EQ(got[at], expect) << "x " << x / B << " channel " << x % B << " y " << y;
          }
      }
    }
  }
}

// The cross-format workers read through the read kinds before summing: a
// 24-bit source into a 32-bit destination by 4 x 4 is the 24-bit result
// with alpha 255, and a 32-bit source into 24 bits the first three bytes'.
TEST(ScaleBox, CrossFormatsSumTheConvertedSamples) {
  Fb src24 = MemFb(52, 16, 24), src32 = MemFb(52, 16, 32);
  geotest::FillRandom(src24.get(), 5);
  geotest::FillRandom(src32.get(), 6);
  const VKR_RECT rc = {0, 0, 13, 4};
  for (CpuLevel level : {kCpuPlain, kCpuAvx2}) {
    if (level > CpuDetectedLevel()) continue;
    const CpuLevel old = CpuForceLevel(level);
    Fb same24 = MemFb(13, 4, 24), to32 = MemFb(13, 4, 32), same32 = MemFb(13, 4, 32), to24 = MemFb(13, 4, 24);
    EXPECT_EQ(SelectScaleWorker(5, nullptr, 5, nullptr, 1)(src24.get(), 0, 0, 52, 16, same24.get(), &rc, nullptr, nullptr), 0u);
    EXPECT_EQ(SelectScaleWorker(5, nullptr, 6, nullptr, 1)(src24.get(), 0, 0, 52, 16, to32.get(), &rc, nullptr, nullptr), 0u);
    EXPECT_EQ(SelectScaleWorker(6, nullptr, 6, nullptr, 1)(src32.get(), 0, 0, 52, 16, same32.get(), &rc, nullptr, nullptr), 0u);
    EXPECT_EQ(SelectScaleWorker(6, nullptr, 5, nullptr, 1)(src32.get(), 0, 0, 52, 16, to24.get(), &rc, nullptr, nullptr), 0u);
    CpuForceLevel(old);
    const std::vector<uint8_t> a = ReadPixels(same24.get()), b = ReadPixels(to32.get());
    const std::vector<uint8_t> c = ReadPixels(same32.get()), d = ReadPixels(to24.get());
    for (size_t i = 0; i < 13 * 4; ++i) {
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(b[i * 4 + k], a[i * 3 + k]) << "pixel " << i << " level " << level;
        EXPECT_EQ(d[i * 3 + k], c[i * 4 + k]) << "pixel " << i << " level " << level;
      }
      EXPECT_EQ(b[i * 4 + 3], 255) << "pixel " << i;
    }
  }
}

}  // namespace

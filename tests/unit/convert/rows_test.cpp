// The vector rows of the format changes give the bytes of the plain loops,
// at every width around their block sizes and from misaligned starts, and
// touch nothing outside the row; the plain loops give the gray formula.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "color/gray_rows.h"
#include "core/cpu.h"

namespace {

// Compares the kernels that gray pixel rows, widen 24-bit pixels to 32 bits or look up palette
// indexes with the plain loops of ConvertRowKernelSet(0), while worked values and formulas pin
// down the plain gray and index loops themselves. Random input goes into a GuardedRow, both
// kernels run on it, and Bytes() and GuardsIntact() judge the outcome. A level whose kernel set
// comes back null is left out. The last two tests change the active processor level, which
// outlives a test, so they put back the level they found.
constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kPad = 40;  // guard bytes before and after every row

// A row of n bytes between guards, placed at an offset from a 64-byte
// boundary so that starts of every alignment are tried.
class GuardedRow {
 public:
  GuardedRow(uint32_t n, uint32_t misalign) : n_(n), off_(kPad + misalign), buf_(n + 2 * kPad + 64, kGuard) {
    uintptr_t a = reinterpret_cast<uintptr_t>(buf_.data());
    // The shift can be worked out only once buf_ has its address. It carries the row to kPad +
    // misalign bytes past a 64-byte boundary: a buffer at 16 past one adds 48, and misalign 3 then
    // starts the row 43 past the next.
    off_ += static_cast<uint32_t>((64 - (a & 63)) & 63);
  }
  uint8_t* data() { return buf_.data() + off_; }
  std::vector<uint8_t> Bytes() const { return {buf_.begin() + off_, buf_.begin() + off_ + n_}; }
  bool GuardsIntact() const {
    // Scans the whole buffer, so the slack left over from the alignment shift counts as guard too.
    for (size_t i = 0; i < buf_.size(); ++i)
      if ((i < off_ || i >= off_ + n_) && buf_[i] != kGuard) return false;
    return true;
  }

 private:
  uint32_t n_;
  uint32_t off_;
  std::vector<uint8_t> buf_;
};

struct Level {
  int level;
  const char* name;
};
const Level kLevels[] = {{1, "SSSE3"}, {2, "AVX2"}};

void Randomize(uint8_t* p, size_t n, std::mt19937& rng) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

TEST(Rows, PlainGrayIsTheTruncatedWeightedSum) {
  // (B, G, R) -> (117 B + 601 G + 306 R) >> 10; (10, 20, 30) gives 22370 >> 10.
  const uint8_t px[][3] = {{10, 20, 30}, {255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 1}};
  // The weights add up to 1024, so white stays 255. Pure green gives 601 * 255 = 153255, which is
  // 149.66 after the division, and (1, 2, 1) gives 1625, or 1.59; rounding would turn these into
  // 150 and 2.
  const uint8_t want[] = {21, 255, 0, 29, 149, 76, 1};
  uint8_t src24[7 * 3], src32[7 * 4], got24[7], got32[7];
  for (int i = 0; i < 7; ++i) {
    for (int c = 0; c < 3; ++c) src24[3 * i + c] = src32[4 * i + c] = px[i][c];
    // A fourth byte that is not zero shows that it stays out of the sum and, further down, that
    // the in-place loop keeps it.
    src32[4 * i + 3] = 9;
  }
  GrayRowPlain<3>(src24, got24, 7);
  GrayRowPlain<4>(src32, got32, 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(got24[i], want[i]) << i;
    EXPECT_EQ(got32[i], want[i]) << i;
  }
  GrayInPlacePlain<4>(src32, 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(src32[4 * i], want[i]);
    EXPECT_EQ(src32[4 * i + 2], want[i]);
    EXPECT_EQ(src32[4 * i + 3], 9) << "alpha kept";
  }
}

// Every pixel value of one channel with the others at their extremes: the
// vector sums must not overflow or round anywhere.
TEST(Rows, VectorGrayOverEveryChannelValue) {
  // 256 values, 3 channels and 4 settings of the other two make 3072 pixels of 3 bytes, converted
  // as one long row.
  std::vector<uint8_t> src(256 * 3 * 4 * 3), a, b;
  size_t n = 0;
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t ch = 0; ch < 3; ++ch)
      for (uint32_t other : {0u, 255u, 128u, 127u}) {
        for (uint32_t c = 0; c < 3; ++c) src[3 * n + c] = static_cast<uint8_t>(c == ch ? v : other);
        ++n;
      }
  const uint32_t w = static_cast<uint32_t>(n);
  b.resize(w);
  GrayRowPlain<3>(src.data(), b.data(), w);
  for (const Level& l : kLevels) {
    const ConvertRowKernels* k = ConvertRowKernelSet(l.level);
    if (!k) continue;
    // Refilled for each level, so results left by the previous level cannot pass for this one's.
    a.assign(w, kGuard);
    k->gray24(src.data(), a.data(), w);
    EXPECT_EQ(a, b) << l.name;
  }
}

TEST(Rows, VectorRowsMatchThePlainLoops) {
  const ConvertRowKernels* plain = ConvertRowKernelSet(0);
  ASSERT_NE(plain, nullptr);
  std::mt19937 rng(29);
  uint32_t colors[256];
  for (auto& c : colors) c = static_cast<uint32_t>(rng());  // top byte must not matter
  // Holds one entry for each pair of index bytes; it must be built from the same colors that the
  // kernels are given below.
  std::vector<uint64_t> pairs(kIndexPairs);
  BuildIndexPairs(colors, pairs.data());
  int tried = 0;
  for (const Level& l : kLevels) {
    const ConvertRowKernels* k = ConvertRowKernelSet(l.level);
    if (!k) continue;
    ++tried;
    for (uint32_t w = 1; w <= 70; ++w) {
      for (uint32_t mis : {0u, 1u, 3u, 13u, 31u}) {
        SCOPED_TRACE(testing::Message() << l.name << " width " << w << " misaligned by " << mis);
        for (uint32_t bpp : {3u, 4u}) {
          // Source and destination get different misalignments, so a kernel cannot rely on both
          // being aligned together: mis 13 puts a at 91 & 31 = 27. The reference row b always has
          // misalignment 0.
          GuardedRow src(bpp * w, mis), a(w, (mis * 7) & 31), b(w, 0);
          Randomize(src.data(), bpp * w, rng);
          (bpp == 3 ? k->gray24 : k->gray32)(src.data(), a.data(), w);
          (bpp == 3 ? plain->gray24 : plain->gray32)(src.data(), b.data(), w);
          ASSERT_EQ(a.Bytes(), b.Bytes()) << "gray, " << bpp << " bytes";
          ASSERT_TRUE(a.GuardsIntact() && src.GuardsIntact()) << "gray, " << bpp << " bytes";

          // The in-place kernels overwrite their input, so each works on its own copy of src. The
          // comparison covers every byte of the pixels, the fourth one included.
          GuardedRow p(bpp * w, mis), q(bpp * w, 0);
          memcpy(p.data(), src.data(), bpp * w);
          memcpy(q.data(), src.data(), bpp * w);
          (bpp == 3 ? k->grayInPlace24 : k->grayInPlace32)(p.data(), w);
          (bpp == 3 ? plain->grayInPlace24 : plain->grayInPlace32)(q.data(), w);
          ASSERT_EQ(p.Bytes(), q.Bytes()) << "in place, " << bpp << " bytes";
          ASSERT_TRUE(p.GuardsIntact()) << "in place, " << bpp << " bytes";
        }
        GuardedRow src(3 * w, mis), a(4 * w, (mis * 5) & 31), b(4 * w, 0);
        Randomize(src.data(), 3 * w, rng);
        k->row24To32(src.data(), a.data(), w);
        plain->row24To32(src.data(), b.data(), w);
        ASSERT_EQ(a.Bytes(), b.Bytes()) << "24 to 32";
        ASSERT_TRUE(a.GuardsIntact() && src.GuardsIntact()) << "24 to 32";

        // The kernel has to give the same bytes with and without the pair table; the plain loop
        // runs without it both times and so stays the common reference.
        const uint64_t* tables[] = {nullptr, pairs.data()};
        for (const uint64_t* table : tables) {
          GuardedRow idx(w, mis), c(3 * w, (mis * 3) & 31), e(3 * w, 0);
          Randomize(idx.data(), w, rng);
          k->rowIndexTo24(idx.data(), c.data(), w, colors, table);
          plain->rowIndexTo24(idx.data(), e.data(), w, colors, nullptr);
          ASSERT_EQ(c.Bytes(), e.Bytes()) << "index to 24, pairs " << (table != nullptr);
          ASSERT_TRUE(c.GuardsIntact() && idx.GuardsIntact()) << "index to 24, pairs " << (table != nullptr);
        }
      }
    }
  }
  // Without a vector level the loops above compare nothing, and the test would otherwise count as
  // passed.
  if (!tried) GTEST_SKIP() << "no vector rows on this processor";
}

TEST(Rows, IndexTo24EveryWidth) {
  std::mt19937 rng(31);
  uint32_t colors[256];
  for (auto& c : colors) c = rng() | 0xFF000000u;
  for (uint32_t w = 1; w < 40; ++w) {
    std::vector<uint8_t> s(w);
    for (auto& v : s) v = static_cast<uint8_t>(rng());
    // Eight guard bytes follow the row. With the top byte of each color set to 0xFF, a four-byte
    // store for the last pixel would leave 0xFF where 0xEE is expected.
    std::vector<uint8_t> d(3 * w + 8, kGuard);
    RowIndexTo24Plain(s.data(), d.data(), w, colors);
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(d[3 * x + k], uint8_t(colors[s[x]] >> (8 * k))) << w << " " << x;
    for (uint32_t k = 3 * w; k < d.size(); ++k) ASSERT_EQ(d[k], kGuard) << "wrote past the row, width " << w;
  }
}

TEST(Rows, IndexPairsHoldBothColors) {
  uint32_t colors[256];
  // The multiplier is odd, so the low 24 bits differ for all 256 entries and a mixed-up index
  // shows.
  for (uint32_t i = 0; i < 256; ++i) colors[i] = (i * 0x9E3779B1u) | 0xFF000000u;
  std::vector<uint64_t> pairs(kIndexPairs);
  // The first index is the low byte of the table position and its color fills the low 24 bits; the
  // second color sits in the 24 bits above. Here colors[1] is 0xFF3779B1 and colors[0] has only
  // its top byte set, so pairs[1] is 0x3779B1 and pairs[256] is 0x3779B1000000.
  BuildIndexPairs(colors, pairs.data());
  for (uint32_t i : {0u, 1u, 77u, 255u})
    for (uint32_t j : {0u, 3u, 128u, 255u})
      EXPECT_EQ(pairs[i | j << 8], (colors[i] & 0xFFFFFFu) | uint64_t(colors[j] & 0xFFFFFFu) << 24) << i << " " << j;
}

TEST(Rows, ForcingThePlainRows) {
  const CpuLevel old = CpuForceLevel(kCpuPlain);
  EXPECT_EQ(&ActiveConvertRowKernels(), ConvertRowKernelSet(0));
  CpuForceLevel(CpuDetectedLevel());
  // Level 2 wins over level 1 when both sets exist; with neither, there is nothing to compare.
  const ConvertRowKernels* best = ConvertRowKernelSet(2) ? ConvertRowKernelSet(2) : ConvertRowKernelSet(1);
  if (best) {
    EXPECT_EQ(&ActiveConvertRowKernels(), best);
  }
  CpuForceLevel(old);
}

}  // namespace

// The one level every kernel family follows: VKR_PLAIN_KERNELS caps it at
// the plain loops (test_convert_plain runs this binary so), a forced level
// never exceeds what the processor has, and each family follows a change.
TEST(ProcessorLevel, SwitchCapAndEveryFamilyFollows) {
  const char* v = getenv("VKR_PLAIN_KERNELS");
  // Unset, empty and "0" all mean a normal run.
  const bool plainRun = v && *v && strcmp(v, "0") != 0;
  // The call returns the level it replaces, which here is the starting level. The variable lowers
  // only that one: a forced level goes up to the detected level even in a plain run.
  const CpuLevel old = CpuForceLevel(kCpuAvx2);
  EXPECT_EQ(plainRun ? kCpuPlain : CpuDetectedLevel(), old);
  EXPECT_EQ(CpuDetectedLevel(), CpuActiveLevel());  // capped at the processor's
  EXPECT_EQ(CpuDetectedLevel(), CpuForceLevel(kCpuPlain));
  EXPECT_EQ(kCpuPlain, CpuActiveLevel());
  EXPECT_EQ(&ActiveConvertRowKernels(), ConvertRowKernelSet(0));
  CpuForceLevel(old);
}

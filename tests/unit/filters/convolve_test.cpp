// IMG_PageFilterMatrix and IMG_PageFilterStdMatrix against a plain
// evaluation of the correlation on pages of every filtered format, in memory
// and in swap files, with the plain and the fast row kernels.
#include <gtest/gtest.h>

#include <stddef.h>

#include <string>
#include <vector>

#include "unit/filters/filter_test_util.h"

// Implemented in C. It fills in the offsets of the record's four fields, then the record's size,
// as a C compiler sees them.
extern "C" void FilterMatrixLayoutFromC(size_t out[5]);

using namespace filtertest;

namespace {

struct Matrix {
  std::string name;
  uint32_t size;
  int32_t divisor, bias;
  std::vector<int32_t> w;
  // The record only points at the weights, so the Matrix must outlive it and w must not be resized
  // while it is in use.
  IMG_FilterMatrix record() const { return {size, divisor, bias, w.data()}; }
};

// The built-in matrices as the caller's documentation lists them.
const Matrix kBuiltIn[9] = {
    {"blur", 3, 9, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"weighted blur", 3, 16, 0, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
    {"sharpen", 3, 3, 0, {0, -2, 0, -2, 11, -2, 0, -2, 0}},
    {"strong sharpen", 3, 1, 0, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
    {"diagonal edges", 3, 1, 127, {-1, 0, -1, 0, 4, 0, -1, 0, -1}},
    {"edges 4", 3, 1, 127, {0, -1, 0, -1, 4, -1, 0, -1, 0}},
    {"edges 8", 3, 1, 127, {-1, -1, -1, -1, 8, -1, -1, -1, -1}},
    {"high-pass", 3, 1, 127, {1, -2, 1, -2, 4, -2, 1, -2, 1}},
    {"emboss", 3, 1, 127, {1, 1, 1, 0, 0, 0, -1, -1, -1}},
};

std::vector<int32_t> Single(uint32_t n, uint32_t r, uint32_t c, int32_t v) {
  // Weights are stored row by row, so row r and column c sit at r * n + c.
  std::vector<int32_t> w(n * n, 0);
  w[r * n + c] = v;
  return w;
}

// Custom matrices: anchors of even sizes, a zero outer ring, truncation of
// negative sums, bias clamping at both ends, weights beyond 16-bit sums.
std::vector<Matrix> CustomMatrices() {
  std::vector<Matrix> m;
  m.push_back({"2x2", 2, 4, 0, {1, 1, 1, 1}});
  // An even size has its anchor left and above the middle, (2 - 1) / 2 = 0 here, so this single
  // weight fetches the pixel one to the right and one down.
  m.push_back({"2x2 skew", 2, 1, 0, {0, 0, 0, 1}});
  m.push_back({"4x4", 4, 7, 3, {1, 0, 0, 2, 0, 3, 0, 0, 0, 0, -1, 0, 1, 0, 0, 2}});
  m.push_back({"5x5 zero ring", 5, 16, 0, {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0}});
  m.push_back({"negative sum / 2", 3, 2, 0, {0, -1, 0, -1, -1, -1, 0, -1, 0}});
  // A negative divisor turns the sign: on a uniform page of value 10 the weights sum to -3, and
  // -30 / -2 + 10 = 25.
  m.push_back({"negative sum / -2 bias", 3, -2, 10, {1, 0, -1, 2, -3, -2, 1, 0, -1}});
  // Any sample plus 300 ends at 255, and in the next matrix even 255 - 300 = -45 ends at 0.
  m.push_back({"bias above", 1, 1, 300, {1}});
  m.push_back({"bias below", 1, 1, -300, {1}});
  // The anchor is (2, 2), so the weight at (0, 0) moves the picture two pixels right and down.
  m.push_back({"5x5 corner shift", 5, 1, 0, Single(5, 0, 0, 1)});
  m.push_back({"right only", 3, 1, 0, {0, 0, 0, 0, 0, 1, 0, 0, 1}});
  // The positive weights add up to 1350, so a sum can reach 1350 * 255 = 344250, far beyond 16
  // bits.
  m.push_back({"wide weights", 3, 1000, 5, {300, -200, 100, -400, 900, -100, 50, 0, -50}});
  // The largest sum is about (2^22 + 2^21) * 255 = 1604321280, which still fits a signed 32-bit
  // value of at most 2147483647.
  m.push_back({"32-bit reach", 3, 7, 0, {1 << 22, -(1 << 22), 3, 0, 1 << 21, 0, -5, 1, 0}});
  m.push_back({"15x15", 15, 31, -2, [] {
                 std::vector<int32_t> w(225, 0);
                 for (uint32_t i = 0; i < 225; i += 7) w[i] = static_cast<int32_t>(i % 5) - 2;
                 // Index 112 is row 7, column 7, the centre of the 15 x 15 square. It is a
                 // multiple of 7, so this replaces a weight the loop has set.
                 w[112] = 40;
                 return w;
               }()});
  return m;
}

// The correlation as written in the documentation, in 64-bit sums.
std::vector<uint8_t> Reference(IMG_PAGE page, const Matrix& m, uint32_t flags) {
  Pixels in(page);
  // Starting from a copy leaves the samples that are not filtered as they were. Reading from in
  // and writing to out also keeps finished results out of later sums.
  Pixels out = in;
  // The anchor is 0 for size 2, 1 for sizes 3 and 4, and 2 for size 5.
  const int32_t a = static_cast<int32_t>((m.size - 1) / 2);
  for (uint32_t y = 0; y < in.h; ++y)
    for (uint32_t x = 0; x < in.w; ++x)
      for (uint32_t c = 0; c < in.b; ++c) {
        if (!Filtered(in.b, c, flags)) continue;
        // The 64-bit sum cannot overflow here, even with the widest matrix. The coordinates are
        // widened as well, since x + k - a goes below zero at the left edge.
        int64_t s = 0;
        for (uint32_t r = 0; r < m.size; ++r)
          for (uint32_t k = 0; k < m.size; ++k)
            s += static_cast<int64_t>(m.w[r * m.size + k]) *
                 in.sample(static_cast<int64_t>(x) + k - a, static_cast<int64_t>(y) + r - a, c);
        // The order matters: the division cuts toward zero first, then the bias is added, and only
        // the end value is clamped to 0..255.
        const int64_t v = s / m.divisor + m.bias;
        out.at(x, y, c) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return out.bytes;
}

struct Size {
  uint32_t w, h;
};

// Page sizes: smaller than the matrices, one pixel, odd widths so the
// vector rows end in a tail.
const Size kSizes[] = {{1, 1}, {2, 3}, {13, 6}, {67, 19}};

TEST(FilterMatrix, EveryMatrixEveryFormatMatchesTheFormula) {
  std::vector<Matrix> all(kBuiltIn, kBuiltIn + 9);
  for (const Matrix& m : CustomMatrices()) all.push_back(m);
  // The whole set runs again for each kernel mode, so the plain and the fast row code must both
  // give the reference bytes.
  KernelModes::Each([&](bool) {
    for (uint32_t format : kFilterFormats)
      for (const Size& s : kSizes)
        for (const Matrix& m : all)
          for (uint32_t flags : {0u, IMG_FILTER_ALPHA}) {
            SCOPED_TRACE(::testing::Message() << m.name << " format " << format << " " << s.w << "x" << s.h
                                              << " flags " << flags);
            // The noise seed depends on the size alone, 67 * 31 + 19 = 2096 for the largest page,
            // so a failure can be repeated.
            Page page(NewNoisePage(s.w, s.h, format, s.w * 31 + s.h));
            // Computed before the call, because the filter replaces the page's own pixels.
            const std::vector<uint8_t> expected = Reference(page, m, flags);
            const IMG_FilterMatrix rec = m.record();
            // ASSERT returns from the lambda only, so a mismatch ends this kernel mode's loops and
            // not the code around them.
            ASSERT_EQ(IMG_PageFilterMatrix(page, &rec, flags), IMG_OK);
            ASSERT_EQ(ReadPixels(page), expected);
            EXPECT_EQ(page.d()->changeFlags & 1u, 1u);
          }
  });
}

TEST(FilterMatrix, BuiltInIndicesAreTheListedMatricesWithAlphaKept) {
  for (uint32_t format : kFilterFormats)
    for (uint32_t i = 0; i < 9; ++i) {
      SCOPED_TRACE(::testing::Message() << "index " << i << " format " << format);
      Page page(NewNoisePage(21, 9, format, i));
      // The call by index takes no flags, so the reference uses 0, which leaves alpha out of the
      // filter.
      const std::vector<uint8_t> expected = Reference(page, kBuiltIn[i], 0);
      ASSERT_EQ(IMG_PageFilterStdMatrix(page, i), IMG_OK);
      EXPECT_EQ(ReadPixels(page), expected);
    }
}

// Swap files with small views: the bands go in chunks and the interior in
// blocks of the views' squares.
TEST(FilterMatrix, SwappedPagesThroughBoundedLocks) {
  // The third and fourth are the custom 4x4 and 15x15, the widest reach across chunk borders. Each
  // element is copied out of a temporary vector that is gone after this statement.
  const Matrix cases[] = {kBuiltIn[3], kBuiltIn[8], CustomMatrices()[2], CustomMatrices().back()};
  KernelModes::Each([&](bool) {
    for (uint32_t format : kFilterFormats)
      for (const Matrix& m : cases) {
        SCOPED_TRACE(::testing::Message() << m.name << " format " << format);
        Page page(NewTestPage(format, true, 5));
        const std::vector<uint8_t> expected = Reference(page, m, 0);
        const IMG_FilterMatrix rec = m.record();
        ASSERT_EQ(IMG_PageFilterMatrix(page, &rec, 0), IMG_OK);
        EXPECT_EQ(page.d()->frameBuffer->GetType(), VKR_FB_FILE);  // the new one follows the page's policy
        ASSERT_EQ(ReadPixels(page), expected);
      }
  });
}

TEST(FilterMatrix, EdgeCases) {
  // Matrix 6 on a uniform page: 127 everywhere, edges included.
  {
    // The weights of matrix 6 add up to 8 - 8 = 0, so a uniform page leaves just the bias. Samples
    // taken beyond the edge must not disturb that sum.
    IMG_PAGE p = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(9, 5, IMG_PF_BGR24, 0x336699u, &p), IMG_OK);
    Page owned(p);
    ASSERT_EQ(IMG_PageFilterStdMatrix(owned, 6), IMG_OK);
    for (uint8_t v : ReadPixels(owned)) ASSERT_EQ(v, 127);
  }
  // The identity 1 x 1 leaves the page unchanged; progress runs 4 + tiles.
  {
    Page page(NewNoisePage(70, 40, IMG_PF_GRAY8, 3));
    const std::vector<uint8_t> before = ReadPixels(page);
    // Static because a lambda passed as a plain function pointer cannot capture a local variable.
    static uint32_t total;
    // Reset here, since a static keeps its value when the test is repeated in one process.
    total = 0;
    IMG_PageSetCallback(page, [](uint32_t, uint32_t t, int64_t) -> int {
      total = t;
      return 1;
    }, 0);
    const int32_t one = 1;
    const IMG_FilterMatrix m = {1, 1, 0, &one};
    ASSERT_EQ(IMG_PageFilterMatrix(page, &m, 0), IMG_OK);
    EXPECT_EQ(ReadPixels(page), before);
    EXPECT_EQ(total, 4u + 2u * 3u);  // 40 rows: 2 tiles high, 70 columns: 3 wide
  }
  // A progress callback that asks to stop does not stop the filter.
  {
    Page page(NewNoisePage(40, 40, IMG_PF_GRAY8, 3));
    // The reference is the full result, so a filter that stopped halfway would fail the
    // comparison.
    const std::vector<uint8_t> expected = Reference(page, kBuiltIn[0], 0);
    IMG_PageSetCallback(page, StopAtOnce, 0);
    ASSERT_EQ(IMG_PageFilterStdMatrix(page, 0), IMG_OK);
    EXPECT_EQ(ReadPixels(page), expected);
  }
  // Truncation toward zero: a sum of -3 over 2 is -1, then the bias.
  {
    IMG_PAGE p = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(3, 3, IMG_PF_GRAY8, 0x010101u, &p), IMG_OK);
    Page page(p);
    // The centre weight alone counts: with every sample at 1 the sum is -3, at the edges too.
    const int32_t w[9] = {0, 0, 0, 0, -3, 0, 0, 0, 0};
    const IMG_FilterMatrix m = {3, 2, 5, w};
    ASSERT_EQ(IMG_PageFilterMatrix(page, &m, 0), IMG_OK);
    for (uint8_t v : ReadPixels(page)) ASSERT_EQ(v, 4);  // -1 + 5, not -2 + 5
  }
}

TEST(FilterMatrix, BadArgumentsLeaveThePageAlone) {
  const int32_t w9[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const int32_t zeros[16] = {};
  // A full 16 x 16 set of weights, so that size 16 is refused for its size and not for lack of
  // data.
  const std::vector<int32_t> w256(256, 1);
  // Refused in turn: sizes 0 and 16, a zero divisor, a null pointer to the weights, and a matrix
  // whose weights are all zero.
  const IMG_FilterMatrix bad[] = {
      {0, 1, 0, w9}, {16, 1, 0, w256.data()}, {3, 0, 0, w9}, {3, 1, 0, nullptr}, {4, 1, 0, zeros},
  };
  for (uint32_t format : kFilterFormats) {
    Page page(NewTestPage(format, false));
    const Snapshot before = Take(page);
    for (const IMG_FilterMatrix& m : bad) {
      EXPECT_EQ(IMG_PageFilterMatrix(page, &m, 0), IMG_E_INVALIDARG);
      EXPECT_TRUE(Take(page) == before);
    }
    EXPECT_EQ(IMG_PageFilterMatrix(page, nullptr, 0), IMG_E_INVALIDARG);
    // Nine matrices are built in, so 8 is the last valid index.
    EXPECT_EQ(IMG_PageFilterStdMatrix(page, 9), IMG_E_INVALIDARG);
    EXPECT_TRUE(Take(page) == before);
  }
  // Page checks.
  const IMG_FilterMatrix m = {3, 9, 0, w9};
  EXPECT_EQ(IMG_PageFilterMatrix(nullptr, &m, 0), IMG_E_INVALIDARG);
  NotAPage other;
  EXPECT_EQ(IMG_PageFilterMatrix(AsPage(&other), &m, 0), IMG_E_INVALIDARG);
  Page page(NewTestPage(IMG_PF_BGR24, false));
  {
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageFilterMatrix(page, &m, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageFilterStdMatrix(page, 1), IMG_E_DCINUSE);
  }
  // Both hold palette indices, so even a valid matrix is refused and the page has to stay as it
  // was.
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_INDEX8}) {
    Page indexed(NewTestPage(format, false));
    const Snapshot before = Take(indexed);
    EXPECT_EQ(IMG_PageFilterMatrix(indexed, &m, 0), IMG_E_INVALIDFORMAT);
    EXPECT_TRUE(Take(indexed) == before);
  }
}

TEST(FilterMatrix, CapabilityQuery) {
  const int32_t w9[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const IMG_FilterMatrix m = {3, 9, 0, w9};
  const struct {
    // The two palette formats are sent to 5, the unknown codes 0 and 7 to 6, and the formats the
    // filter takes get their own code back.
    uint32_t format, status, code;
  } cases[] = {{0, IMG_W_CONVERSION_NEEDED, 6}, {1, IMG_W_CONVERSION_NEEDED, 5}, {2, IMG_W_CONVERSION_NEEDED, 5},
               {3, IMG_OK, 3},  {4, IMG_OK, 4}, {5, IMG_OK, 5}, {6, IMG_OK, 6}, {7, IMG_W_CONVERSION_NEEDED, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Answer a = Ask(c.format, [&](IMG_PAGE p) { return IMG_PageFilterMatrix(p, &m, 0); });
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.code, c.code);
    a = Ask(c.format, [&](IMG_PAGE p) { return IMG_PageFilterStdMatrix(p, 8); });
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.code, c.code);
  }
  // The index is tested before the query is answered.
  const Answer a = Ask(2, [](IMG_PAGE p) { return IMG_PageFilterStdMatrix(p, 9); });
  EXPECT_EQ(a.status, IMG_E_INVALIDARG);
  // The code is still the 2 that was passed in; an answered query would have turned it into 5.
  EXPECT_EQ(a.code, 2u);
}

TEST(FilterMatrix, RecordLayoutIsTheSameInC) {
  size_t c[5];
  FilterMatrixLayoutFromC(c);
  EXPECT_EQ(c[0], offsetof(IMG_FilterMatrix, size));
  EXPECT_EQ(c[1], offsetof(IMG_FilterMatrix, divisor));
  EXPECT_EQ(c[2], offsetof(IMG_FilterMatrix, bias));
  // Three 4-byte fields come before the pointer. With 8-byte pointers the size must be 20, which
  // leaves no room for padding.
  EXPECT_EQ(c[3], 12u);
  EXPECT_EQ(c[4], 12u + sizeof(void*));
  EXPECT_EQ(c[4], sizeof(IMG_FilterMatrix));
}

}  // namespace

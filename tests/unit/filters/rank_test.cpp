// IMG_PageFilterMedian, IMG_PageFilterDespeckle and IMG_PageFilterDustScratch
// against a sort of every window (edges replicated), with the plain
// histogram walk and the fast rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "unit/filters/filter_test_util.h"

using namespace filtertest;

namespace {

// Every filtered sample compared with the T-th smallest of its window
// (T = 2r^2 + 2r) and replaced by it when further than t away.
std::vector<uint8_t> Reference(IMG_PAGE page, uint32_t r, uint32_t t, uint32_t flags) {
  Pixels in(page);
  Pixels out = in;
  const int64_t ri = r;
  const uint32_t rank = 2 * r * r + 2 * r;
  std::vector<uint8_t> window;
  for (uint32_t y = 0; y < in.h; ++y)
    for (uint32_t x = 0; x < in.w; ++x)
      for (uint32_t c = 0; c < in.b; ++c) {
        if (!Filtered(in.b, c, flags)) continue;
        window.clear();
        for (int64_t dy = -ri; dy <= ri; ++dy)
          for (int64_t dx = -ri; dx <= ri; ++dx) window.push_back(in.sample(x + dx, y + dy, c));
        std::nth_element(window.begin(), window.begin() + (rank - 1), window.end());
        const int32_t m = window[rank - 1], p = in.at(x, y, c);
        if (p > m + static_cast<int32_t>(t) || p < m - static_cast<int32_t>(t)) out.at(x, y, c) = static_cast<uint8_t>(m);
      }
  return out.bytes;
}

// A page whose samples take few values, so windows hold ties, with some
// spread-out ones among them.
IMG_PAGE TiedPage(uint32_t w, uint32_t h, uint32_t format, uint32_t seed) {
  IMG_PAGE p = NewNoisePage(w, h, format, seed);
  std::vector<uint8_t> px = ReadPixels(p);
  for (size_t i = 0; i < px.size(); ++i)
    if ((i * 7 + seed) % 5 != 0) px[i] = static_cast<uint8_t>((px[i] & 0xC0) | 0x20);
  WritePixels(p, px);
  return p;
}

struct Size {
  uint32_t w, h;
};

TEST(RankFilter, MedianAndThresholdsMatchASortOfTheWindow) {
  // Radii beyond the page's size: every window of a corner holds mostly
  // replicated edge pixels.
  const Size sizes[] = {{1, 1}, {3, 2}, {13, 6}, {45, 11}};
  const struct {
    uint32_t radius, threshold;
  } cases[] = {{1, 0}, {1, 32}, {2, 0}, {2, 17}, {3, 0}, {3, 6}, {5, 0}, {5, 40}, {7, 0}, {7, 12}, {15, 0}, {15, 3}};
  KernelModes::Each([&](bool) {
    for (uint32_t format : kFilterFormats)
      for (const Size& s : sizes)
        for (const auto& c : cases)
          for (uint32_t flags : {0u, IMG_FILTER_ALPHA}) {
            SCOPED_TRACE(::testing::Message() << "r " << c.radius << " t " << c.threshold << " format " << format
                                              << " " << s.w << "x" << s.h << " flags " << flags);
            Page page(TiedPage(s.w, s.h, format, s.w + c.radius));
            const std::vector<uint8_t> expected = Reference(page, c.radius, c.threshold, flags);
            const uint32_t st = c.threshold == 0
                                    ? IMG_PageFilterMedian(page, c.radius, flags)
                                    : IMG_PageFilterDustScratch(page, c.radius, static_cast<uint8_t>(c.threshold), flags);
            ASSERT_EQ(st, IMG_OK);
            ASSERT_EQ(ReadPixels(page), expected);
          }
  });
}

// Large radii on pages wider than one strip of the column histograms
// (and taller than a window), with and without a threshold and the alpha
// byte.
TEST(RankFilter, LargeRadiiInStripsMatchASortOfTheWindow) {
  // The widest windows on the 1-byte and 4-byte pixels only (their
  // reference sorts are long).
  const struct {
    uint32_t radius, threshold, flags;
    bool everyFormat;
  } cases[] = {{3, 4, IMG_FILTER_ALPHA, true}, {7, 0, IMG_FILTER_ALPHA, true}, {7, 25, 0, true}, {15, 0, 0, false},
               {20, 4, IMG_FILTER_ALPHA, false}};
  KernelModes::Each([&](bool) {
    for (uint32_t format : kFilterFormats)
      for (const auto& c : cases) {
        if (!c.everyFormat && format != IMG_PF_GRAY8 && format != IMG_PF_BGRA32) continue;
        SCOPED_TRACE(::testing::Message() << "format " << format << " r " << c.radius << " t " << c.threshold
                                          << " flags " << c.flags);
        Page page(TiedPage(1100, 16, format, c.radius));
        const std::vector<uint8_t> expected = Reference(page, c.radius, c.threshold, c.flags);
        const uint32_t st = c.threshold == 0
                                ? IMG_PageFilterMedian(page, c.radius, c.flags)
                                : IMG_PageFilterDustScratch(page, c.radius, static_cast<uint8_t>(c.threshold), c.flags);
        ASSERT_EQ(st, IMG_OK);
        ASSERT_EQ(ReadPixels(page), expected);
      }
  });
}

TEST(RankFilter, DespeckleIsRadiusOneThreshold32) {
  KernelModes::Each([&](bool) {
    for (uint32_t format : kFilterFormats) {
      Page page(NewNoisePage(40, 7, format, 11));
      const std::vector<uint8_t> expected = Reference(page, 1, 32, 0);
      ASSERT_EQ(IMG_PageFilterDespeckle(page, 0), IMG_OK);
      EXPECT_EQ(ReadPixels(page), expected);
    }
  });
}

// Swap files: the padded copy follows the page's swap policy; a page too
// wide for the copy's views goes through column blocks.
TEST(RankFilter, SwappedPagesAndColumnBlocks) {
  KernelModes::Each([&](bool) {
    for (uint32_t format : kFilterFormats)
      for (uint32_t r : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "format " << format << " r " << r);
        Page page(NewTestPage(format, true, 3));
        const std::vector<uint8_t> expected = Reference(page, r, 0, 0);
        ASSERT_EQ(IMG_PageFilterMedian(page, r, 0), IMG_OK);
        ASSERT_EQ(ReadPixels(page), expected);
      }
    for (uint32_t r : {1u, 5u}) {
      SCOPED_TRACE(::testing::Message() << "wide, r " << r);
      Page page(TiedPage(25000, 5, IMG_PF_GRAY8, r));
      MoveToSwapFile(page);
      ASSERT_LT(page.d()->frameBuffer->GetMaxColumns(2 * r + 1), 25000u + 2 * r);
      const std::vector<uint8_t> expected = Reference(page, r, 0, 0);
      ASSERT_EQ(IMG_PageFilterMedian(page, r, 0), IMG_OK);
      ASSERT_EQ(ReadPixels(page), expected);
    }
  });
}

TEST(RankFilter, EdgeCases) {
  auto gray = [](uint32_t w, uint32_t h, uint32_t colour) {
    IMG_PAGE p = nullptr;
    EXPECT_EQ(IMG_PageCreateNew(w, h, IMG_PF_GRAY8, colour, &p), IMG_OK);
    return p;
  };
  auto set = [](IMG_PAGE p, uint32_t x, uint32_t y, uint8_t v) {
    std::vector<uint8_t> px = ReadPixels(p);
    px[static_cast<size_t>(y) * RowBytes(p) + x] = v;
    WritePixels(p, px);
  };
  KernelModes::Each([&](bool) {
    // A single black speck on white goes.
    {
      Page page(gray(40, 5, 0xFFFFFFu));
      set(page, 20, 2, 0);
      ASSERT_EQ(IMG_PageFilterDespeckle(page, 0), IMG_OK);
      for (uint8_t v : ReadPixels(page)) ASSERT_EQ(v, 255);
    }
    // Radius 1: a line one pixel wide goes, one two pixels wide stays.
    for (uint32_t width : {1u, 2u}) {
      Page page(gray(40, 6, 0xFFFFFFu));
      for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t k = 0; k < width; ++k) set(page, 17 + k, y, 0);
      const std::vector<uint8_t> before = ReadPixels(page);
      ASSERT_EQ(IMG_PageFilterMedian(page, 1, 0), IMG_OK);
      if (width == 1)
        for (uint8_t v : ReadPixels(page)) ASSERT_EQ(v, 255);
      else
        EXPECT_EQ(ReadPixels(page), before);
    }
    // Threshold 40: 30 darker stays, 50 darker takes the surroundings.
    for (uint32_t darker : {30u, 50u}) {
      Page page(gray(33, 5, 0xC8C8C8u));
      set(page, 16, 2, static_cast<uint8_t>(200 - darker));
      ASSERT_EQ(IMG_PageFilterDustScratch(page, 2, 40, 0), IMG_OK);
      EXPECT_EQ(ReadPixels(page)[2 * RowBytes(page) + 16], darker == 30 ? 170 : 200);
    }
    // Alpha bytes are kept without the flag (a uniform page is unchanged).
    {
      IMG_PAGE p = nullptr;
      ASSERT_EQ(IMG_PageCreateNew(35, 4, IMG_PF_BGRA32, 0x10203040u, &p), IMG_OK);
      Page page(p);
      const std::vector<uint8_t> before = ReadPixels(page);
      ASSERT_EQ(IMG_PageFilterMedian(page, 2, IMG_FILTER_ALPHA), IMG_OK);
      EXPECT_EQ(ReadPixels(page), before);
    }
  });
}

TEST(RankFilter, RadiusZeroAndRadiiBeyondThirtyTwoBits) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  const Snapshot before = Take(page);
  EXPECT_EQ(IMG_PageFilterMedian(page, 0, 0), IMG_OK);
  EXPECT_EQ(IMG_PageFilterDustScratch(page, 0, 0, IMG_FILTER_ALPHA), IMG_OK);
  EXPECT_TRUE(Take(page) == before);
  for (uint32_t r : {0x80000000u, 0xFFFFFFFFu, 0x40000000u, 0x3FFFFFFFu, 40000u, 32768u}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(IMG_PageFilterMedian(page, r, 0), IMG_E_INVALIDARG);
    EXPECT_EQ(IMG_PageFilterDustScratch(page, r, 9, 0), IMG_E_INVALIDARG);
    EXPECT_TRUE(Take(page) == before);
  }
}

TEST(RankFilter, ChecksQueryAndCancellation) {
  Page page(NewTestPage(IMG_PF_BGR24, false));
  EXPECT_EQ(IMG_PageFilterMedian(nullptr, 1, 0), IMG_E_INVALIDARG);
  NotAPage other;
  EXPECT_EQ(IMG_PageFilterDespeckle(AsPage(&other), 0), IMG_E_INVALIDARG);
  {
    NotDecoded nd(page);
    EXPECT_EQ(IMG_PageFilterMedian(page, 1, 0), IMG_E_NOTDECODED);
  }
  {
    DcInUse dc(page);
    EXPECT_EQ(IMG_PageFilterDustScratch(page, 1, 3, 0), IMG_E_DCINUSE);
  }
  for (uint32_t format : {IMG_PF_MONO, IMG_PF_INDEX8}) {
    Page indexed(NewTestPage(format, false));
    const Snapshot before = Take(indexed);
    EXPECT_EQ(IMG_PageFilterMedian(indexed, 1, 0), IMG_E_INVALIDFORMAT);
    EXPECT_TRUE(Take(indexed) == before);
  }
  const struct {
    uint32_t format, status, code;
  } cases[] = {{0, IMG_W_CONVERSION_NEEDED, 6}, {1, IMG_W_CONVERSION_NEEDED, 5}, {2, IMG_W_CONVERSION_NEEDED, 5},
               {3, IMG_OK, 3},  {6, IMG_OK, 6}, {9, IMG_W_CONVERSION_NEEDED, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    for (int op = 0; op < 3; ++op) {
      const Answer a = Ask(c.format, [&](IMG_PAGE p) {
        return op == 0 ? IMG_PageFilterMedian(p, 2, 0) : op == 1 ? IMG_PageFilterDespeckle(p, 0)
                                                                 : IMG_PageFilterDustScratch(p, 3, 9, 0);
      });
      EXPECT_EQ(a.status, c.status);
      EXPECT_EQ(a.code, c.code);
    }
  }
}

// Stopped at the first tick on one thread: nothing filtered yet, the
// padded copy gone (on several threads the bands already under way finish).
TEST(RankFilter, StopAtTheFirstTickLeavesThePage) {
  for (uint32_t r : {1u, 3u}) {
    SCOPED_TRACE(r);
    Page stop(NewTestPage(IMG_PF_GRAY8, false));
    const Snapshot before = Take(stop);
    IMG_PageSetCallback(stop, StopAtOnce, 0);
    EXPECT_EQ(IMG_PageFilterMedian(stop, r, 0), IMG_E_CANCELLED);
    EXPECT_TRUE(Take(stop) == before);
  }
}

// The fast rows against the histogram walk on long rows of random and tied
// samples, every radius with a kernel of its own and one sliding radius.
TEST(RankFilter, FastRowsMatchTheHistogramWalk) {
  for (uint32_t r : {1u, 2u, 4u})
    for (uint32_t b : {1u, 2u, 3u, 4u})
      for (uint32_t width : {7u, 31u, 33u, 200u}) {
        SCOPED_TRACE(::testing::Message() << "r " << r << " B " << b << " width " << width);
        const uint32_t n = 2 * r + 1;
        const size_t rowBytes = static_cast<size_t>(width + 2 * r) * b;
        std::vector<std::vector<uint8_t>> rows(n);
        std::vector<const uint8_t*> ptrs(n);
        for (uint32_t k = 0; k < n; ++k) {
          rows[k] = Noise(rowBytes, k * 13 + width);
          if (k % 2) for (uint8_t& v : rows[k]) v &= 0xE0;
          // Rows of a padded copy: r copies of the first and last pixels.
          for (uint32_t x = 0; x < r; ++x)
            for (uint32_t c = 0; c < b; ++c) {
              rows[k][x * b + c] = rows[k][r * b + c];
              rows[k][rowBytes - (x + 1) * b + c] = rows[k][rowBytes - (r + 1) * b + c];
            }
          ptrs[k] = rows[k].data();
        }
        const std::vector<uint8_t> page = Noise(static_cast<size_t>(width) * b, 99);
        std::vector<uint8_t> plain = page, fast = page;
        std::vector<uint8_t> scratch(RankScratchBytes(width, b, r));
        RankRowArgs a = {ptrs.data(), plain.data(), width, b, r, 5, (1u << b) - 1, scratch.data()};
        // The walk reads the page's own value; the rows' centre stands for it.
        for (uint32_t x = 0; x < width; ++x)
          for (uint32_t c = 0; c < b; ++c) plain[x * b + c] = fast[x * b + c] = rows[r][(x + r) * b + c];
        RankRowPlain(a);
        a.out = fast.data();
        SelectRankRow(r)(a);
        EXPECT_EQ(fast, plain);
      }
}

}  // namespace

// Radius 1 and 2 rows of every width up to 70 pixels (the vector pieces,
// their shifted columns and the overlapping last piece), rows starting at
// every offset within 4 bytes, with a threshold of 0 (the median) and 5,
// every byte filtered or the alpha byte kept.
TEST(RankFilter, NetworkRowsOfEveryWidthMatchTheHistogramWalk) {
  for (uint32_t r : {1u, 2u})
    for (uint32_t b : {1u, 2u, 3u, 4u})
      for (uint32_t width = 1; width <= 70; ++width)
        for (uint32_t offset = 0; offset < 4; ++offset)
          for (uint32_t threshold : {0u, 5u})
            for (uint32_t channels : {(1u << b) - 1, ((1u << b) - 1) >> 1}) {
              // Only pixels with an alpha byte (B = 2, 4) keep one.
              if (channels != (1u << b) - 1 && b != 2 && b != 4) continue;
              SCOPED_TRACE(::testing::Message() << "r " << r << " B " << b << " width " << width << " offset "
                                                << offset << " t " << threshold << " channels " << channels);
              const uint32_t n = 2 * r + 1;
              const size_t rowBytes = static_cast<size_t>(width + 2 * r) * b;
              std::vector<std::vector<uint8_t>> rows(n);
              std::vector<const uint8_t*> ptrs(n);
              for (uint32_t k = 0; k < n; ++k) {
                rows[k] = Noise(rowBytes + offset, k * 31 + width * 7 + offset);
                if ((k + width) % 3 == 0)
                  for (uint8_t& v : rows[k]) v &= 0xF0;
                ptrs[k] = rows[k].data() + offset;
              }
              std::vector<uint8_t> plain(static_cast<size_t>(width) * b + offset);
              for (uint32_t x = 0; x < width * b; ++x) plain[offset + x] = rows[r][offset + r * b + x];
              std::vector<uint8_t> fast = plain;
              std::vector<uint8_t> scratch(RankScratchBytes(width, b, r));
              RankRowArgs a = {ptrs.data(), plain.data() + offset, width, b, r, threshold, channels, scratch.data()};
              RankRowPlain(a);
              a.out = fast.data() + offset;
              SelectRankRow(r)(a);
              ASSERT_EQ(fast, plain);
            }
}

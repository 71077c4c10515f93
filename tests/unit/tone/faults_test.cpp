// Allocation failures in the tone and colour operations: each call runs
// once without failures (the reference), then once per allocation request
// with that request failing.  A failed call answers 0xC20303E8 and leaves
// the page as it was; a call that survives (scratch tables it can do
// without) gives the reference picture and, for histograms, the reference
// counts.  Large pages take the paths with scratch tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/faults/faults_support.h"

namespace {

using namespace faults;

uint32_t g_counts[4][256];

struct Case {
  const char* name;
  std::function<uint32_t(IMG_PAGE)> op;
};

const uint8_t kInverse[256] = {255, 254, 253};

const Case kCases[] = {
    {"gamma", [](IMG_PAGE p) { return IMG_PageGammaCorrection(p, 2, 1.5, 0.7, nullptr); }},
    {"table", [](IMG_PAGE p) { return IMG_PageFilterTable(p, nullptr, kInverse, nullptr, kInverse); }},
    {"auto contrast", [](IMG_PAGE p) { return IMG_PageAutoContrast(p, nullptr); }},
    {"histogram", [](IMG_PAGE p) { return IMG_PageGetHistogramm(p, nullptr, g_counts[0], g_counts[1], g_counts[2], nullptr); }},
    {"histogram with luminance",
     [](IMG_PAGE p) { return IMG_PageGetHistogramm(p, nullptr, g_counts[0], g_counts[1], g_counts[2], g_counts[3]); }},
    {"hls", [](IMG_PAGE p) { return IMG_PageAdjustHLS(p, nullptr, 30, 0.1, 0.2); }},
    {"balance", [](IMG_PAGE p) { return IMG_PageColorBalance(p, nullptr, 5, -5, 9); }},
};

TEST(ToneFaults, FailedCallsChangeNothing) {
  SwapFolder swap;
  struct Size {
    uint32_t w, h;
  } sizes[] = {{13, 7}, {701, 503}};
  for (const Size& size : sizes) {
    for (uint32_t format = IMG_PF_MONO; format <= IMG_PF_BGRA32; ++format) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format) + " width " + std::to_string(size.w));
        PageHolder ref(PatternPage(format, size.w, size.h));
        uint32_t refStatus = 0;
        memset(g_counts, 0xEE, sizeof g_counts);
        const uint32_t requests = CountRequests([&] { refStatus = c.op(ref.p); });
        const PageSnapshot want = TakeSnapshot(ref.p);
        // Counting always takes scratch counters.
        if (c.name[0] == 'h' && c.name[1] == 'i') {
          EXPECT_GT(requests, 0u);
        }
        std::vector<uint32_t> wantCounts(&g_counts[0][0], &g_counts[0][0] + 4 * 256);
        for (uint32_t k = 1; k <= requests; ++k) {
          PageHolder p(PatternPage(format, size.w, size.h));
          const PageSnapshot before = TakeSnapshot(p.p);
          memset(g_counts, 0xEE, sizeof g_counts);
          const uint32_t st = WithFailure(k, [&] { return c.op(p.p); });
          if (IMG_FAILED(st)) {
            EXPECT_EQ(st, kNoMemory) << "request " << k;
            EXPECT_EQ(SnapshotDifferences(TakeSnapshot(p.p), before), "") << "request " << k;
            EXPECT_EQ(g_counts[0][0], 0xEEEEEEEEu) << "request " << k;
          } else {
            EXPECT_EQ(st, refStatus) << "request " << k;
            EXPECT_TRUE(TakeSnapshot(p.p).SamePicture(want)) << "request " << k;
            EXPECT_TRUE(std::equal(wantCounts.begin(), wantCounts.end(), &g_counts[0][0])) << "request " << k;
          }
        }
      }
    }
  }
}

}  // namespace

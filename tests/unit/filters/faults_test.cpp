// Allocation failures during the filters: every request failing in turn.
// A failed call answers 0xC20303E8 and leaves the page as it was; a call
// that survives (a frame buffer whose memory cannot be had goes to a swap
// file) gives the reference picture.  No swap file outlives its frame
// buffer; leaks show in the sanitizer builds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "tests/unit/faults/faults_support.h"

namespace {

using namespace faults;

// A swap folder of this process's own: the binary runs twice at once
// (plain and fast kernels), so the name tells the two runs apart.
class OwnSwapFolder {
 public:
  OwnSwapFolder() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("vkrfilterfaults-" + std::string(VkrPlainKernelsRequested() ? "plain-" : "fast-") +
             std::to_string(static_cast<unsigned long long>(now)));
    std::filesystem::create_directories(path_);
    wide_ = Wide(path_);
    EXPECT_EQ(IMG_SetDefaultSwapParamsW(wide_.c_str(), 0, 0x8000000u, 0), 0u);
  }
  ~OwnSwapFolder() {
    IMG_SetDefaultSwapParamsW(nullptr, 0x400000u, 0x8000000u, 0);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OwnSwapFolder(const OwnSwapFolder&) = delete;
  OwnSwapFolder& operator=(const OwnSwapFolder&) = delete;

  uint32_t Files() const {
    VkrFind find = nullptr;
    if (VkrFindOpen(wide_.c_str(), nullptr, &find) != 0) return 0;
    uint32_t n = 0;
    VKR_WCHAR name[512];
    while (VkrFindNext(find, name, 512) == 0) ++n;
    VkrFindClose(find);
    return n;
  }

 private:
  std::filesystem::path path_;
  WString wide_;
};

struct Case {
  std::string name;
  std::function<uint32_t(IMG_PAGE)> op;
};

const int32_t kCross[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};

const Case kCases[] = {
    {"matrix", [](IMG_PAGE p) {
       const IMG_FilterMatrix m = {3, 1, 0, kCross};
       return IMG_PageFilterMatrix(p, &m, IMG_FILTER_ALPHA);
     }},
    {"built-in 1", [](IMG_PAGE p) { return IMG_PageFilterStdMatrix(p, 1); }},
    {"median 1", [](IMG_PAGE p) { return IMG_PageFilterMedian(p, 1, 0); }},
    {"median 2", [](IMG_PAGE p) { return IMG_PageFilterMedian(p, 2, IMG_FILTER_ALPHA); }},
    {"dust 4", [](IMG_PAGE p) { return IMG_PageFilterDustScratch(p, 4, 9, 0); }},
    {"despeckle", [](IMG_PAGE p) { return IMG_PageFilterDespeckle(p, 0); }},
    {"mosaic", [](IMG_PAGE p) { return IMG_PageFilterMosaic(p, 3, 2, 0); }},
    {"mosaic average", [](IMG_PAGE p) { return IMG_PageFilterMosaic(p, 3, 2, IMG_MOSAIC_AVERAGE); }},
    {"noise", [](IMG_PAGE p) { return IMG_PageFilterNoise(p, nullptr, 0, 0); }},
};

TEST(FilterFaults, EveryRequestFailingInTurn) {
  OwnSwapFolder swap;
  for (uint32_t format = IMG_PF_GRAY8; format <= IMG_PF_BGRA32; ++format)
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name + " on format " + std::to_string(format));
      PageHolder ref(PatternPage(format));
      ASSERT_NE(ref.p, nullptr);
      uint32_t refStatus = 0;
      const uint32_t requests = CountRequests([&] { refStatus = c.op(ref.p); });
      ASSERT_FALSE(IMG_FAILED(refStatus)) << std::hex << refStatus;
      const PageSnapshot want = TakeSnapshot(ref.p);
      for (uint32_t k = 1; k <= requests; ++k) {
        PageHolder p(PatternPage(format));
        const PageSnapshot before = TakeSnapshot(p.p);
        const uint32_t st = WithFailure(k, [&] { return c.op(p.p); });
        if (IMG_FAILED(st)) {
          EXPECT_EQ(st, kNoMemory) << "request " << k;
          EXPECT_EQ(SnapshotDifferences(TakeSnapshot(p.p), before), "") << "request " << k;
        } else {
          EXPECT_EQ(st, refStatus) << "request " << k;
          EXPECT_TRUE(TakeSnapshot(p.p).SamePicture(want)) << "request " << k;
        }
        EXPECT_EQ(swap.Files(), SwappedPages({p.p, ref.p})) << "request " << k;
      }
    }
}

}  // namespace

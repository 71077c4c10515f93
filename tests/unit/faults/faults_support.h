// Helpers of the fault-injection tests: pages with a pattern in every pixel
// format, a private swap folder whose files can be counted, and the loop
// that fails every allocation an operation makes, one after the other.
#ifndef VKR_TESTS_FAULTS_SUPPORT_H
#define VKR_TESTS_FAULTS_SUPPORT_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/page.h"
#include "core/platform/platform.h"
#include "core/runtime/fault.h"
#include "fuzz/harness/page_snapshot.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace faults {

constexpr uint32_t kNoMemory = IMG_E_OUTOFMEMORY;
using WString = std::basic_string<VKR_WCHAR>;

inline WString Wide(const std::filesystem::path& p) {
#if defined(_WIN32)
  return p.wstring();
#else
  const std::string s = p.string();
  return WString(s.begin(), s.end());
#endif
}

// Owns a page or an image for the length of a test.
struct PageHolder {
  IMG_PAGE p = nullptr;
  PageHolder() = default;
  explicit PageHolder(IMG_PAGE page) : p(page) {}
  PageHolder(const PageHolder&) = delete;
  PageHolder& operator=(const PageHolder&) = delete;
  ~PageHolder() { IMG_PageDestroy(p); }
};
struct ImageHolder {
  IMG_IMAGE i = nullptr;
  ImageHolder() { EXPECT_EQ(IMG_ImageCreateEmpty(&i), 0u); }
  ImageHolder(const ImageHolder&) = delete;
  ImageHolder& operator=(const ImageHolder&) = delete;
  ~ImageHolder() { IMG_ImageDestroy(i); }
  uint32_t Count() const {
    uint32_t n = 0xFFFF;
    EXPECT_EQ(IMG_ImageGetPagesCount(i, &n), 0u);
    return n;
  }
  IMG_PAGE Page(int32_t index) const {
    IMG_PAGE p = nullptr;
    EXPECT_EQ(IMG_ImageGetPage(i, index, &p), 0u);
    return p;
  }
};

// A w x h page of format whose pixels (and palette, for 1 and 2) follow a
// pattern with many distinct values; alpha varies too.
inline IMG_PAGE PatternPage(uint32_t format, uint32_t w = 13, uint32_t h = 7) {
  IMG_PAGE page = nullptr;
  const uint32_t color = format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16 ? 0x808080u : 0x000000u;
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, color, &page), 0u);
  if (!page) return nullptr;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    VKR_RGBQUAD pal[7];
    for (uint32_t i = 0; i < 7; ++i)
      pal[i] = VKR_RGBQUAD{static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i * 31),
                           static_cast<uint8_t>(i * i * 5), 0};
    EXPECT_EQ(IMG_PageSetPalette(page, pal, format == IMG_PF_MONO ? 2 : 7), 0u);
  }
  DBitsData b;
  memset(&b, 0, sizeof b);
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, IMG_LOCK_READWRITE, &b), 0u);
  const uint32_t bpp = PageBpp(&PageFromHandle(page)->d);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = b.bits + static_cast<int64_t>(y) * b.stride;
    const uint32_t bytes = (w * bpp + 7) / 8;
    for (uint32_t i = 0; i < bytes; ++i) {
      uint8_t v = static_cast<uint8_t>(i * 37 + y * 101 + 11);
      if (format == IMG_PF_INDEX8) v %= 7;
      row[i] = v;
    }
  }
  EXPECT_EQ(IMG_PageUnlockBlock(page, &b), 0u);
  return page;
}

// A folder of its own that the process's new pages swap into; the number
// of files in it tells whether a failure left a swap file behind.
class SwapFolder {
 public:
  SwapFolder() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vkrfaults-" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF) + "-" +
             std::to_string(++serial));
    std::filesystem::create_directories(path_);
    wide_ = Wide(path_);
    EXPECT_EQ(IMG_SetDefaultSwapParamsW(wide_.c_str(), 0, 0x8000000u, 0), 0u);
  }
  ~SwapFolder() {
    IMG_SetDefaultSwapParamsW(nullptr, 0x400000u, 0x8000000u, 0);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SwapFolder(const SwapFolder&) = delete;
  SwapFolder& operator=(const SwapFolder&) = delete;

  const VKR_WCHAR* wide() const { return wide_.c_str(); }
  const std::filesystem::path& path() const { return path_; }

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

// Frame buffers of the given pages that live in swap files.
inline uint32_t SwappedPages(std::initializer_list<IMG_PAGE> pages) {
  uint32_t n = 0;
  for (IMG_PAGE p : pages) {
    PageRecord* r = PageFromHandle(p);
    if (r && r->d.frameBuffer && r->d.frameBuffer->GetType() == VKR_FB_FILE) ++n;
  }
  return n;
}

// Number of allocation requests op makes when none fails.
inline uint32_t CountRequests(const std::function<void()>& op) {
  VkrFaultArm(0xFFFFFFFFu);
  op();
  const uint32_t n = VkrFaultRequests();
  VkrFaultArm(0);
  return n;
}

// Calls fn with the k-th allocation failing and the hook disarmed after.
template <typename Fn>
uint32_t WithFailure(uint32_t k, Fn&& fn) {
  VkrFaultArm(k);
  const uint32_t st = fn();
  VkrFaultArm(0);
  return st;
}

}  // namespace faults

#endif

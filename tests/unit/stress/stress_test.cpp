// Threads using the library at once, each on pages and images of its own:
// every thread makes a page from memory, converts, scales, turns and
// reduces it, saves it to a BMP file and loads it again (eagerly or
// lazily), half of them with their pages in swap files.  The pictures must
// be those of the same steps run on one thread, and no swap file may be
// left behind.  Built with ThreadSanitizer (preset native-tsan) this is
// also the race check of the code the steps run through.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace {

namespace fs = std::filesystem;
using WString = std::basic_string<VKR_WCHAR>;

WString Wide(const fs::path& p) {
#if defined(_WIN32)
  return p.wstring();
#else
  const std::u16string u = p.u16string();
  return WString(u.begin(), u.end());
#endif
}

constexpr uint32_t Id(const char* s) { return VKR_FOURCC(s[0], s[1], s[2], s[3]); }

// Workers, and rounds of all of them at once.
constexpr int kWorkers = 6;
constexpr int kRounds = 3;

// What a worker ends with: the picture it loaded back, or the first step
// that failed.
struct Outcome {
  std::string failure;  // empty: every step succeeded
  uint32_t width = 0, height = 0, format = 0;
  std::vector<uint8_t> pixels;
  std::vector<VKR_RGBQUAD> palette;
  bool operator==(const Outcome& o) const {
    return failure == o.failure && width == o.width && height == o.height && format == o.format &&
           pixels == o.pixels && palette.size() == o.palette.size() &&
           (palette.empty() || memcmp(palette.data(), o.palette.data(), palette.size() * sizeof(VKR_RGBQUAD)) == 0);
  }
};

// The page's rows (each its own row width) and palette, read through locks
// of one row, as a host reads a page of any size.
bool ReadPage(IMG_PAGE page, Outcome* out) {
  if (IMG_PageGetSize(page, &out->width, &out->height) != 0 || IMG_PageGetFormat(page, &out->format) != 0)
    return false;
  const uint32_t bits = out->format == IMG_PF_MONO ? 1 : out->format == IMG_PF_BGR24 ? 24
                        : out->format == IMG_PF_BGRA32 ? 32 : out->format == IMG_PF_GRAYA16 ? 16 : 8;
  const size_t rowBytes = (size_t(out->width) * bits + 7) / 8;
  for (uint32_t y = 0; y < out->height; ++y) {
    const VKR_RECT row = {0, int32_t(y), int32_t(out->width), int32_t(y + 1)};
    DBitsData b;
    memset(&b, 0, sizeof b);
    if (IMG_PageLockBlock(page, &row, IMG_LOCK_READ, &b) != 0) return false;
    out->pixels.insert(out->pixels.end(), b.bits, b.bits + rowBytes);
    if (IMG_PageUnlockBlock(page, &b) != 0) return false;
  }
  uint32_t count = 256;
  out->palette.resize(256);
  if (out->format == IMG_PF_MONO || out->format == IMG_PF_INDEX8) {
    if (IMG_PageGetPalette(page, out->palette.data(), &count) != 0) return false;
    out->palette.resize(count);
  } else {
    out->palette.clear();
  }
  return true;
}

// The steps of worker k; its files go to folder (swap files too, when
// swapped).
Outcome Work(int k, const fs::path& folder, bool swapped) {
  Outcome o;
  const uint32_t w = 300 + 13 * uint32_t(k), h = 200 + 7 * uint32_t(k);
  const uint32_t stride = (w * 3 + 3) & ~3u;
  std::vector<uint8_t> bytes(size_t(stride) * h);
  uint32_t noise = 2166136261u + uint32_t(k);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w * 3; ++x) {
      noise = noise * 1103515245u + 12345u;
      // smooth gradients with some noise: reduction and scaling both matter
      bytes[size_t(y) * stride + x] = uint8_t((x * 2 + y * (3 + k)) / 3 + ((noise >> 16) & 15));
    }

  auto failed = [&o](const char* step, uint32_t st) {
    if (IMG_FAILED(st) && o.failure.empty()) o.failure = std::string(step) + " " + std::to_string(st);
    return IMG_FAILED(st);
  };
  IMG_PAGE page = nullptr;
  if (failed("from memory", IMG_PageCreateFromMemory(w, h, 5, bytes.data(), int32_t(stride), uint32_t(bytes.size()),
                                                     0, nullptr, &page)))
    return o;
  const WString swapFolder = Wide(folder);
  if (swapped && (failed("swap params", IMG_PageSetSwapParamsW(page, swapFolder.c_str(), 0x10000, 0x10000, 1)) ||
                  failed("swap", IMG_PageSwapToDisk(page, 1)))) {
    IMG_PageDestroy(page);
    return o;
  }
  if (failed("to 32 bits", IMG_PageConvertToFormat(page, IMG_PF_BGRA32)) ||
      failed("scale", IMG_PageScale(page, w * 3 / 2, h * 2 / 3, k % 3)) ||
      failed("turn", IMG_PageRotate(page, uint32_t(k) % 3)) ||
      failed("to 24 bits", IMG_PageConvertToFormat(page, IMG_PF_BGR24)) ||
      failed("reduce", IMG_PageReduceColors(page, 16 + 40 * uint32_t(k % 3), nullptr, uint32_t(k % 2))) ||
      failed("format", IMG_PageSetFormatLongParameter(page, Id("FMT "), Id("BMP "))) ||
      failed("image type", IMG_PageSetFormatLongParameter(page, Id("ITYP"), 9))) {
    IMG_PageDestroy(page);
    return o;
  }

  const WString file = Wide(folder / ("worker-" + std::to_string(k) + ".bmp"));
  IMG_IMAGE image = nullptr;
  if (failed("image", IMG_ImageCreateEmpty(&image))) {
    IMG_PageDestroy(page);
    return o;
  }
  if (failed("insert", IMG_ImageInsertPage(image, -1, page))) IMG_PageDestroy(page);
  if (o.failure.empty()) failed("save", IMG_ImageSaveToFileW(image, file.c_str(), VKR_OPEN_CREATE));
  IMG_ImageDestroy(image);
  if (!o.failure.empty()) return o;

  IMG_IMAGE loaded = nullptr;
  if (failed("image", IMG_ImageCreateEmpty(&loaded))) return o;
  const bool lazy = k % 2 == 1;
  IMG_PAGE back = nullptr;
  if (!failed("load", IMG_ImageLoadW(loaded, file.c_str(), lazy ? IMG_LOAD_LAZY : 0)) &&
      !(lazy && failed("decode", IMG_ImageDecodePage(loaded, 0))) &&
      !failed("page", IMG_ImageGetPage(loaded, 0, &back)) && !ReadPage(back, &o))
    o.failure = "read";
  IMG_ImageDestroy(loaded);
  std::error_code ec;
  fs::remove(folder / ("worker-" + std::to_string(k) + ".bmp"), ec);
  return o;
}

// A folder of its own (the process id in its name), emptied first.
fs::path FreshFolder(const char* name) {
#if defined(_WIN32)
  const long pid = _getpid();
#else
  const long pid = getpid();
#endif
  const fs::path p = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(pid));
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p, ec);
  return p;
}

TEST(Stress, ThreadsOnTheirOwnPagesMatchOneThread) {
  const fs::path folder = FreshFolder("vkr-test-stress");
  // The process-wide defaults are set before any thread makes pages: new
  // pages stay in memory unless their own settings say otherwise.
  const WString swapFolder = Wide(folder);
  ASSERT_EQ(0u, IMG_SetDefaultSwapParamsW(swapFolder.c_str(), 0x10000, 0x40000000, 0));

  std::vector<Outcome> single(kWorkers);
  for (int k = 0; k < kWorkers; ++k) {
    single[k] = Work(k, folder, k % 2 == 0);
    ASSERT_EQ("", single[k].failure) << "worker " << k << " alone";
    ASSERT_FALSE(single[k].pixels.empty());
  }
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Outcome> together(kWorkers);
    std::vector<std::thread> threads;
    // Each worker is swapped in the other half in the second round.
    for (int k = 0; k < kWorkers; ++k)
      threads.emplace_back([&, k] { together[k] = Work(k, folder, (k + round) % 2 == 0); });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kWorkers; ++k) {
      EXPECT_EQ("", together[k].failure) << "worker " << k << " round " << round;
      EXPECT_TRUE(together[k] == single[k]) << "worker " << k << " round " << round;
    }
  }

  // Every page is gone: no swap file (nor anything else) is left.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left[0]);
  EXPECT_EQ(0u, IMG_SetDefaultSwapParamsW(nullptr, 0x10000, 0x40000000, 0));
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace

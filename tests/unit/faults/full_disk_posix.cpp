// A full disk while a swap file or a BMP file is written: a status, not a
// crash, and no swap file (nor a new file that failed) left behind.
//
// The disk fills up in a child process whose files may not grow past
// 1 MiB (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails instead
// of ending the process).  The child reports through its exit code: 0 when
// every step behaved, else the number of the first step that did not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/faults/faults_support.h"

namespace {

using namespace faults;

constexpr rlim_t kFileLimit = 1u << 20;

// Steps, numbered by the exit code the child gives when one goes wrong.
int FullDiskSteps(const SwapFolder& swap) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {kFileLimit, kFileLimit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;

  // 1. A new page whose pixels go to a swap file (mode 1: all from 64 KiB).
  if (IMG_SetDefaultSwapParamsW(swap.wide(), 0, 0x8000000u, 1) != 0) return 2;
  IMG_PAGE page = reinterpret_cast<IMG_PAGE>(1);
  uint32_t st = IMG_PageCreateNew(1000, 1000, IMG_PF_BGR24, 0x123456u, &page);
  if (!IMG_FAILED(st) || page != nullptr) return 3;
  if (swap.Files() != 0) return 4;

  // 2. Moving a page from memory to a swap file.
  if (IMG_SetDefaultSwapParamsW(swap.wide(), 0, 0x8000000u, 0) != 0) return 5;
  PageHolder big(PatternPage(IMG_PF_BGR24, 1000, 700));
  if (!big.p) return 6;
  const PageSnapshot before = TakeSnapshot(big.p);
  st = IMG_PageSwapToDisk(big.p, 0);
  if (!IMG_FAILED(st) || SnapshotDifferences(TakeSnapshot(big.p), before) != "" || swap.Files() != 0) return 7;

  // 3. An operation whose new frame buffer goes to a swap file.
  if (IMG_PageSetSwapParamsW(big.p, swap.wide(), 0, 0, 1) != 0) return 8;
  st = IMG_PageScale(big.p, 1500, 900, 1);
  if (!IMG_FAILED(st) || SnapshotDifferences(TakeSnapshot(big.p), before) != "" || swap.Files() != 0) return 9;
  st = IMG_PageConvertToFormat(big.p, IMG_PF_BGRA32);
  if (!IMG_FAILED(st) || SnapshotDifferences(TakeSnapshot(big.p), before) != "" || swap.Files() != 0) return 10;

  // 4. A BMP file larger than the disk allows (mode 1: created, deleted again).
  ImageHolder image;
  IMG_PAGE copy = nullptr;
  if (IMG_PageClone(big.p, &copy, nullptr) != 0) return 11;
  if (IMG_PageFillDefaultFormatParams(copy, 0) != 0 || IMG_ImageInsertPage(image.i, -1, copy) != 0) return 12;
  const std::filesystem::path out = swap.path() / "big.bmp";
  const WString path = Wide(out);
  st = IMG_ImageSaveToFileW(image.i, path.c_str(), 1);
  if (!IMG_FAILED(st)) return 13;
  if (std::filesystem::exists(out) || swap.Files() != 0) return 14;

  // 5. A file that fits is still written.
  IMG_PAGE small = nullptr;
  if (IMG_PageCreateNew(100, 100, IMG_PF_BGR24, 0xFF0000u, &small) != 0) return 15;
  ImageHolder image2;
  if (IMG_PageFillDefaultFormatParams(small, 0) != 0 || IMG_ImageInsertPage(image2.i, -1, small) != 0) return 16;
  if (IMG_FAILED(IMG_ImageSaveToFileW(image2.i, path.c_str(), 1)) || !std::filesystem::exists(out)) return 17;
  std::filesystem::remove(out);
  return 0;
}

TEST(FullDisk, StatusesAndNoFilesLeft) {
  SwapFolder swap;
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(FullDiskSteps(swap));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed (see the test's source)";
  EXPECT_EQ(swap.Files(), 0u);
}

}  // namespace

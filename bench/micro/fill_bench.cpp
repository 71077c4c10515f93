// Fill and invert of a 6000 x 4000 24-bit page (72,000,000 bytes), in memory
// and in a swap file four times the swap threshold, next to the memory
// bandwidth floor of the same bytes.
//
// Counters
//   x_floor      time of one operation / time of the floor (memset of the
//                page's bytes for a fill, memcpy of them for an invert: an
//                in-place invert reads and writes every byte once)
//   rss_peak_MB  swap pages only: the largest growth of the resident set
//                over what it was before the page was made, while one
//                operation runs (sampled at every row), in MiB
//   view_MB      the page's swap view size, in MiB
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/page.h"
#include "vkrlib30.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 3;
constexpr uint32_t kViewSize = 0x400000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Median seconds of a plain pass over the page's bytes: memset (fill) or
// memcpy between two buffers (invert).
double FloorSeconds(bool readToo) {
  static double cached[2] = {0, 0};
  double& c = cached[readToo ? 1 : 0];
  if (c > 0) return c;
  std::vector<uint8_t> a(kBytes, 1), b(kBytes, 2);
  std::vector<double> t;
  for (int i = 0; i < 7; ++i) {
    const Clock::time_point s = Clock::now();
    if (readToo)
      memcpy(b.data(), a.data(), kBytes);
    else
      memset(b.data(), i, kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    t.push_back(Seconds(s, Clock::now()));
  }
  std::sort(t.begin(), t.end());
  return c = t[t.size() / 2];
}

size_t ResidentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  if (fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
  fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t g_rssBase = 0, g_rssPeak = 0;
int VKR_CALL SampleResident(uint32_t, uint32_t, int64_t) {
  g_rssPeak = std::max(g_rssPeak, ResidentBytes());
  return 1;
}

// The page of a benchmark: in memory, or born in a swap file (the process
// threshold lowered to a quarter of the page while it is created).
IMG_PAGE MakePage(bool swapped) {
  if (swapped) IMG_SetDefaultSwapParamsW(nullptr, kViewSize, static_cast<uint32_t>(kBytes / 4), 0);
  IMG_PAGE page = nullptr;
  const uint32_t st = IMG_PageCreateNew(kWidth, kHeight, IMG_PF_BGR24, 0x00336699, &page);
  if (swapped) IMG_SetDefaultSwapParamsW(nullptr, kViewSize, 0x8000000, 0);
  if (IMG_FAILED(st)) return nullptr;
  return page;
}

template <typename Op>
void Run(benchmark::State& state, bool swapped, bool readToo, Op&& op) {
  const size_t residentBefore = ResidentBytes();
  IMG_PAGE page = MakePage(swapped);
  if (!page) {
    state.SkipWithError("page creation failed");
    return;
  }
  if (swapped) {
    if (reinterpret_cast<PageRecord*>(page)->d.frameBuffer->GetType() != VKR_FB_FILE) {
      state.SkipWithError("page not in a swap file");
      IMG_PageDestroy(page);
      return;
    }
    // One pass with the resident set sampled at every row.
    IMG_PageSetCallback(page, SampleResident, 0);
    g_rssBase = residentBefore;
    g_rssPeak = ResidentBytes();
    op(page, 0u);
    IMG_PageSetCallback(page, nullptr, 0);
    state.counters["rss_peak_MB"] = static_cast<double>(g_rssPeak - g_rssBase) / (1 << 20);
    state.counters["view_MB"] = static_cast<double>(kViewSize) / (1 << 20);
  } else {
    op(page, 0u);  // warm: the pages of the store are touched once
  }
  double total = 0;
  uint32_t i = 1;
  for (auto _ : state) {
    const Clock::time_point s = Clock::now();
    if (IMG_FAILED(op(page, i++))) {
      state.SkipWithError("operation failed");
      break;
    }
    total += Seconds(s, Clock::now());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  if (state.iterations()) state.counters["x_floor"] = total / state.iterations() / FloorSeconds(readToo);
  IMG_PageDestroy(page);
}

uint32_t Fill(IMG_PAGE page, uint32_t i) { return IMG_PageFill(page, nullptr, 0x00102030u + i, 0); }
uint32_t Invert(IMG_PAGE page, uint32_t) { return IMG_PageInvert(page, nullptr); }

void BM_Fill24(benchmark::State& state) { Run(state, state.range(0) != 0, false, Fill); }
void BM_Invert24(benchmark::State& state) { Run(state, state.range(0) != 0, true, Invert); }

void BM_FloorMemset(benchmark::State& state) {
  std::vector<uint8_t> b(kBytes, 1);
  int v = 0;
  for (auto _ : state) {
    memset(b.data(), ++v, kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_FloorMemcpy(benchmark::State& state) {
  std::vector<uint8_t> a(kBytes, 1), b(kBytes, 2);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

}  // namespace

BENCHMARK(BM_FloorMemset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fill24)->ArgName("swapped")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Invert24)->ArgName("swapped")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scale workers, quarter turns and flips on the 6000 x 4000 24-bit photo
// picture (72,000,000 bytes) in memory, as the peer benchmark runs them:
// box reduction to 1500 x 1000, cubic B-spline and nearest doubling to
// 12000 x 8000, a clockwise quarter turn, both flips.  The workers run on
// frame buffers made once, so only the operation is timed.  /0 forces the
// plain kernels, /1 lets the vector kernels run (same bytes, tested); /2
// runs the vector kernels with a thread per processor (the scale workers'
// bands on the pool).
// The quarter turn is clockwise, into a frame buffer made once.
//
// Counter x_floor: time of one operation / time of a memcpy of the page's
// 72,000,000 bytes (the read-once-write-once floor of the peer table).
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/photo_synth.h"
#include "core/cpu.h"
#include "core/ops/band_pool.h"
#include "geometry/scale.h"
#include "geometry/turn.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace {

constexpr uint32_t kW = 6000, kH = 4000;
constexpr size_t kBytes = size_t{kW} * kH * 3;

using Clock = std::chrono::steady_clock;

double FloorSeconds() {
  static double cached = 0;
  if (cached > 0) return cached;
  std::vector<uint8_t> a(kBytes, 1), b(kBytes, 2);
  std::vector<double> t;
  for (int i = 0; i < 7; ++i) {
    const Clock::time_point s = Clock::now();
    memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    t.push_back(std::chrono::duration<double>(Clock::now() - s).count());
  }
  std::sort(t.begin(), t.end());
  return cached = t[t.size() / 2];
}

DFrameBuffer* NewFb(uint32_t w, uint32_t h) {
  DFrameBuffer* fb = DMemFrameBuffer_New();
  if (fb && fb->InitStore(w, h, 24, 4) != 0) {
    fb->Release();
    fb = nullptr;
  }
  return fb;
}

// The photo picture in a frame buffer, made once.
DFrameBuffer* Photo() {
  static DFrameBuffer* fb = nullptr;
  if (fb) return fb;
  fb = NewFb(kW, kH);
  const std::vector<uint8_t> px = SynthPhoto(kW, kH);
  VKR_RECT all = {0, 0, static_cast<int32_t>(kW), static_cast<int32_t>(kH)};
  DBitsData bits = {};
  if (fb->LockRect(&all, VKR_ACCESS_WRITE, &bits) == 0) {
    for (uint32_t y = 0; y < kH; ++y) memcpy(bits.bits + static_cast<size_t>(y) * bits.stride, &px[y * kW * 3], kW * 3);
    fb->UnlockRect(&bits);
  }
  return fb;
}

void Report(benchmark::State& state, double seconds, int runs) {
  if (runs > 0) state.counters["x_floor"] = seconds / runs / FloorSeconds();
}

void ScaleBench(benchmark::State& state, int32_t mode, uint32_t dw, uint32_t dh) {
  const CpuLevel old = CpuForceLevel(state.range(0) == 0 ? kCpuPlain : CpuDetectedLevel());
  const uint32_t oldThreads = BandThreadCount();
  SetBandThreadCount(state.range(0) == 2 ? 0 : 1);
  DFrameBuffer* src = Photo();
  DFrameBuffer* dst = NewFb(dw, dh);
  ScaleWorker worker = SelectScaleWorker(IMG_PF_BGR24, nullptr, IMG_PF_BGR24, nullptr, mode);
  VKR_RECT rc = {0, 0, static_cast<int32_t>(dw), static_cast<int32_t>(dh)};
  // One run untimed: the new destination's pages are faulted in here, so
  // the timed runs are the worker's alone.
  worker(src, 0, 0, kW, kH, dst, &rc, nullptr, nullptr);
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const Clock::time_point s = Clock::now();
    const uint32_t st = worker(src, 0, 0, kW, kH, dst, &rc, nullptr, nullptr);
    total += std::chrono::duration<double>(Clock::now() - s).count();
    ++runs;
    if (st != 0) state.SkipWithError("scale failed");
  }
  Report(state, total, runs);
  dst->Release();
  SetBandThreadCount(oldThreads);
  CpuForceLevel(old);
}

void BM_Down4Box(benchmark::State& state) { ScaleBench(state, kScaleArea, 1500, 1000); }
void BM_Up2Cubic(benchmark::State& state) { ScaleBench(state, kScaleCubic, 12000, 8000); }
void BM_Up2Nearest(benchmark::State& state) { ScaleBench(state, kScaleNearest, 12000, 8000); }

void BM_Rot90(benchmark::State& state) {
  const CpuLevel old = CpuForceLevel(state.range(0) == 0 ? kCpuPlain : CpuDetectedLevel());
  DFrameBuffer* src = Photo();
  DFrameBuffer* dst = NewFb(kH, kW);
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const Clock::time_point s = Clock::now();
    const uint32_t st = TurnQuarter(src, dst, nullptr, true);
    total += std::chrono::duration<double>(Clock::now() - s).count();
    ++runs;
    if (st != 0) state.SkipWithError("turn failed");
  }
  Report(state, total, runs);
  dst->Release();
  CpuForceLevel(old);
}

void FlipBench(benchmark::State& state, bool upsideDown) {
  DFrameBuffer* fb = Photo();
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const Clock::time_point s = Clock::now();
    const uint32_t st = upsideDown ? FlipUpsideDown(fb, nullptr) : FlipLeftRight(fb, nullptr);
    total += std::chrono::duration<double>(Clock::now() - s).count();
    ++runs;
    if (st != 0) state.SkipWithError("flip failed");
  }
  Report(state, total, runs);
}

void BM_FlipLeftRight(benchmark::State& state) { FlipBench(state, false); }
void BM_FlipUpsideDown(benchmark::State& state) { FlipBench(state, true); }

BENCHMARK(BM_Down4Box)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Up2Cubic)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Up2Nearest)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Rot90)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipLeftRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipUpsideDown)->Unit(benchmark::kMillisecond);

}  // namespace

// Format changes and colour reduction of a 6000 x 4000 photo-like page, next
// to the memory bandwidth floor of the bytes they must touch.
//
// Counters
//   x_floor   time of one operation / the floor: the bytes read and written
//             by an ideal single pass (source + result), at the rate of a
//             memcpy of the 72,000,000-byte 24-bit page (the peer
//             benchmark's floor)
//
// Rows: whole operations (IMG_PageConvertToFormat, IMG_PageReduceColors,
// IMG_PageToGrayscale, including the new frame buffer), and the engine's
// row conversion alone into an existing frame buffer (Engine/...), which is
// what the saving path runs.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/photo_synth.h"
#include "color/convert.h"
#include "core/page.h"
#include "vkrlib30.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

using Clock = std::chrono::steady_clock;

// Median seconds of a memcpy of the 24-bit page's bytes.
double MemcpySeconds() {
  static double cached = 0;
  if (cached > 0) return cached;
  std::vector<uint8_t> a(kPixels * 3, 1), b(kPixels * 3, 2);
  std::vector<double> t;
  for (int i = 0; i < 7; ++i) {
    const auto s = Clock::now();
    memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    t.push_back(std::chrono::duration<double>(Clock::now() - s).count());
  }
  std::sort(t.begin(), t.end());
  return cached = t[t.size() / 2];
}

// Floor of an operation that reads `in` and writes `out` bytes per pixel.
double FloorSeconds(double in, double out) { return (in + out) / 6.0 * MemcpySeconds(); }

PageRecord* Rec(IMG_PAGE p) { return reinterpret_cast<PageRecord*>(p); }

// The photo as a page of the format (24-bit, or converted from it once).
IMG_PAGE Photo(uint32_t format) {
  static std::vector<uint8_t> pixels = SynthPhoto(kWidth, kHeight);
  IMG_PAGE p = nullptr;
  if (IMG_FAILED(IMG_PageCreateNew(kWidth, kHeight, IMG_PF_BGR24, 0, &p))) return nullptr;
  DFrameBuffer* fb = Rec(p)->d.frameBuffer;
  for (uint32_t y = 0; y < kHeight; ++y) {
    DBitsData bits;
    uint32_t st;
    uint8_t* row = fb->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
    memcpy(row, &pixels[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
    fb->UnlockRow(&bits);
  }
  if (format == IMG_PF_BGRA32) IMG_PageConvertToFormat(p, format);
  if (format == IMG_PF_INDEX8) IMG_PageReduceColors(p, 256, nullptr, 0);
  return p;
}

// Runs op on a clone of the photo page (made outside the timer).
template <typename Op>
void OnPhoto(benchmark::State& state, uint32_t format, double in, double out, Op op) {
  IMG_PAGE photo = Photo(format);
  if (!photo) {
    state.SkipWithError("no photo page");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    IMG_PAGE copy = nullptr;
    IMG_PageClone(photo, &copy, nullptr);
    const auto s = Clock::now();
    const uint32_t st = op(copy);
    const double sec = std::chrono::duration<double>(Clock::now() - s).count();
    state.SetIterationTime(sec);
    total += sec;
    IMG_PageDestroy(copy);
    if (IMG_FAILED(st)) {
      state.SkipWithError("operation failed");
      break;
    }
  }
  IMG_PageDestroy(photo);
  if (state.iterations())
    state.counters["x_floor"] = total / state.iterations() / FloorSeconds(in, out);
}

void BM_Convert24To32(benchmark::State& s) {
  OnPhoto(s, 5, 3, 4, [](IMG_PAGE p) { return IMG_PageConvertToFormat(p, 6); });
}
void BM_ConvertIndex8To24(benchmark::State& s) {
  OnPhoto(s, 2, 1, 3, [](IMG_PAGE p) { return IMG_PageConvertToFormat(p, 5); });
}
void BM_Gray24(benchmark::State& s) {
  OnPhoto(s, 5, 3, 1, [](IMG_PAGE p) { return IMG_PageConvertToFormat(p, 3); });
}
void BM_GrayInPlace24(benchmark::State& s) {
  OnPhoto(s, 5, 3, 3, [](IMG_PAGE p) { return IMG_PageToGrayscale(p, nullptr); });
}
void BM_Quant256Dither(benchmark::State& s) {
  OnPhoto(s, 5, 3, 1, [](IMG_PAGE p) { return IMG_PageReduceColors(p, 256, nullptr, 1); });
}
void BM_Quant256NoDither(benchmark::State& s) {
  OnPhoto(s, 5, 3, 1, [](IMG_PAGE p) { return IMG_PageReduceColors(p, 256, nullptr, 0); });
}

// The engine's rows alone: source page to a target frame buffer made once.
void EngineRows(benchmark::State& state, uint32_t srcFormat, uint32_t dstFormat, double in, double out) {
  IMG_PAGE photo = Photo(srcFormat);
  IMG_PAGE target = nullptr;
  if (!photo || IMG_FAILED(IMG_PageCreateNew(kWidth, kHeight, dstFormat, 0, &target))) {
    state.SkipWithError("no pages");
    return;
  }
  DFrameBuffer* fb = Rec(target)->d.frameBuffer;
  double total = 0;
  for (auto _ : state) {
    PageDescriptor d = {};
    d.pixelFormat = dstFormat;
    d.bitmapInfo.biClrUsed = dstFormat <= 4 ? 256 : 0;
    ColorConverter cc;
    const auto s = Clock::now();
    cc.Setup(&Rec(photo)->d, &d, nullptr, nullptr, 1, 1);
    cc.Prepare(nullptr);
    for (uint32_t y = 0; y < kHeight; ++y) {
      DBitsData bits;
      uint32_t st;
      uint8_t* row = fb->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
      cc.ConvertRow(row);
      fb->UnlockRow(&bits);
    }
    const double sec = std::chrono::duration<double>(Clock::now() - s).count();
    state.SetIterationTime(sec);
    total += sec;
  }
  IMG_PageDestroy(photo);
  IMG_PageDestroy(target);
  if (state.iterations())
    state.counters["x_floor"] = total / state.iterations() / FloorSeconds(in, out);
}

void BM_Engine24To32(benchmark::State& s) { EngineRows(s, 5, 6, 3, 4); }
void BM_EngineIndex8To24(benchmark::State& s) { EngineRows(s, 2, 5, 1, 3); }
void BM_EngineGray24(benchmark::State& s) { EngineRows(s, 5, 3, 3, 1); }

}  // namespace

BENCHMARK(BM_Convert24To32)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertIndex8To24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Gray24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GrayInPlace24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Engine24To32)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EngineIndex8To24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EngineGray24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Quant256Dither)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Quant256NoDither)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

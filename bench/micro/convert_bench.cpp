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
// IMG_PageToGrayscale, including the new frame buffer), the engine's row
// conversion alone into an existing frame buffer (Engine/...), which is
// what the saving path runs, and the hot row kernels of each level (Rows/...,
// argument 0 plain, 1 SSSE3, 2 AVX2) over one page held in memory.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/photo_synth.h"
#include "color/convert.h"
#include "color/gray_rows.h"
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
// A given palette (a 6 x 7 x 6 colour cube): the palette search tree's walk
// instead of the octree; argument: dither.
void BM_QuantGivenPalette(benchmark::State& s) {
  static uint32_t cube[252];
  for (uint32_t i = 0; i < 252; ++i)
    cube[i] = (i % 6) * 51 | ((i / 6 % 7) * 42) << 8 | ((i / 42) * 51) << 16;
  const uint32_t dither = static_cast<uint32_t>(s.range(0));
  OnPhoto(s, 5, 3, 1, [dither](IMG_PAGE p) { return IMG_PageReduceColors(p, 252, cube, dither); });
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

// A row kernel of the level in state.range(0) over every row of a page
// (source and target plain arrays, written before the timing; indices are
// those of the photo reduced to 256 colours).
template <typename Fn>
void KernelRows(benchmark::State& state, uint32_t srcBytes, uint32_t dstBytes, double in, double out, Fn fn) {
  const ConvertRowKernels* k = ConvertRowKernelSet(static_cast<int>(state.range(0)));
  if (!k) {
    state.SkipWithError("level not available on this processor");
    return;
  }
  static std::vector<uint8_t> pixels = SynthPhoto(kWidth, kHeight);
  std::vector<uint8_t> src(kPixels * srcBytes), dst(kPixels * dstBytes + 1, 1);
  if (srcBytes == 1) {
    IMG_PAGE indexed = Photo(IMG_PF_INDEX8);
    if (!indexed) {
      state.SkipWithError("no photo page");
      return;
    }
    DFrameBuffer* fb = Rec(indexed)->d.frameBuffer;
    for (uint32_t y = 0; y < kHeight; ++y) {
      DBitsData bits;
      uint32_t st;
      const uint8_t* row = fb->LockRow(y, VKR_ACCESS_READ, &bits, &st);
      memcpy(&src[size_t(y) * kWidth], row, kWidth);
      fb->UnlockRow(&bits);
    }
    IMG_PageDestroy(indexed);
  } else {
    src.assign(pixels.begin(), pixels.begin() + src.size());
  }
  uint32_t colors[256];
  for (uint32_t i = 0; i < 256; ++i) colors[i] = (i * 0x9E3779B1u) | 0xFF000000u;
  std::vector<uint64_t> pairs(kIndexPairs);
  BuildIndexPairs(colors, pairs.data());
  double total = 0;
  for (auto _ : state) {
    const auto s = Clock::now();
    for (uint32_t y = 0; y < kHeight; ++y)
      fn(*k, &src[size_t(y) * kWidth * srcBytes], &dst[size_t(y) * kWidth * dstBytes], colors, pairs.data());
    const double sec = std::chrono::duration<double>(Clock::now() - s).count();
    benchmark::DoNotOptimize(dst.data());
    state.SetIterationTime(sec);
    total += sec;
  }
  if (state.iterations())
    state.counters["x_floor"] = total / state.iterations() / FloorSeconds(in, out);
}

using Rows = ConvertRowKernels;
void BM_RowsGray24(benchmark::State& s) {
  KernelRows(s, 3, 1, 3, 1, [](const Rows& k, const uint8_t* a, uint8_t* b, const uint32_t*, const uint64_t*) { k.gray24(a, b, kWidth); });
}
void BM_RowsGrayInPlace24(benchmark::State& s) {
  KernelRows(s, 3, 0, 3, 3, [](const Rows& k, const uint8_t* a, uint8_t*, const uint32_t*, const uint64_t*) {
    k.grayInPlace24(const_cast<uint8_t*>(a), kWidth);
  });
}
void BM_Rows24To32(benchmark::State& s) {
  KernelRows(s, 3, 4, 3, 4, [](const Rows& k, const uint8_t* a, uint8_t* b, const uint32_t*, const uint64_t*) { k.row24To32(a, b, kWidth); });
}
void BM_RowsIndex8To24(benchmark::State& s) {
  KernelRows(s, 1, 3, 1, 3, [](const Rows& k, const uint8_t* a, uint8_t* b, const uint32_t* c, const uint64_t* p) {
    k.rowIndexTo24(a, b, kWidth, c, p);
  });
}

}  // namespace

BENCHMARK(BM_RowsGray24)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsGrayInPlace24)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows24To32)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsIndex8To24)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert24To32)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertIndex8To24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Gray24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GrayInPlace24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Engine24To32)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EngineIndex8To24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EngineGray24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Quant256Dither)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Quant256NoDither)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuantGivenPalette)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Frame buffers of the runtime component: the row locks every worker goes
// through, and the whole-buffer copy.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vkrsdk30.h"

namespace {

const uint32_t kWidth = 6000;  // the width of the peer-benchmark photo

// A frame buffer of kWidth x rows at bpp bits, every byte set; null on failure.
DFrameBuffer* MakeMemory(uint32_t rows, uint32_t bpp) {
  DFrameBuffer* fb = DMemFrameBuffer_New();
  if (!fb) return nullptr;
  if (VKR_FAILED(fb->InitStore(kWidth, rows, bpp, 4))) {
    fb->Release();
    return nullptr;
  }
  return fb;
}

// A swap-file frame buffer in the temp folder (the file goes with it).
DFrameBuffer* MakeMapped(uint32_t rows, uint32_t bpp, uint32_t viewSize) {
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vkr_bench_swap" +
                     std::to_string(getpid()) + ".tmp";
  std::basic_string<VKR_WCHAR> wide(path.begin(), path.end());
  DFrameBuffer* fb = DMappedFrameBuffer_New();
  if (!fb) return nullptr;
  if (VKR_FAILED(DMappedFrameBuffer_Init(fb, wide.c_str(), viewSize)) ||
      VKR_FAILED(fb->InitStore(kWidth, rows, bpp, 4))) {
    fb->Release();
    return nullptr;
  }
  return fb;
}

// Every row locked for reading and writing, one byte touched, unlocked.
void LockEveryRow(benchmark::State& state, DFrameBuffer* fb) {
  if (!fb) {
    state.SkipWithError("frame buffer not created");
    return;
  }
  const uint32_t rows = fb->GetHeight();
  for (auto _ : state) {
    for (uint32_t y = 0; y < rows; y++) {
      DBitsData bits;
      uint32_t status = 0;
      uint8_t* row = fb->LockRow(y, VKR_ACCESS_READWRITE, &bits, &status);
      if (!row) {
        state.SkipWithError("LockRow failed");
        break;
      }
      row[0] ^= 1;
      fb->UnlockRow(&bits);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
  fb->Release();
}

void BM_MemoryLockRow(benchmark::State& state) {
  LockEveryRow(state, MakeMemory(static_cast<uint32_t>(state.range(0)), 24));
}
BENCHMARK(BM_MemoryLockRow)->Arg(1000);

void BM_MappedLockRow(benchmark::State& state) {
  LockEveryRow(state, MakeMapped(static_cast<uint32_t>(state.range(0)), 24, 0x400000));
}
BENCHMARK(BM_MappedLockRow)->Arg(1000);

// Whole-buffer copy between two memory frame buffers of the same geometry.
void BM_MemoryCopy(benchmark::State& state) {
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  DFrameBuffer* src = MakeMemory(rows, 24);
  DFrameBuffer* dst = MakeMemory(rows, 24);
  if (!src || !dst) {
    state.SkipWithError("frame buffer not created");
  } else {
    for (auto _ : state) {
      if (VKR_FAILED(dst->Copy(src, nullptr, 0))) {
        state.SkipWithError("Copy failed");
        break;
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src->GetLineByteWidth() *
                            rows);
  }
  if (src) src->Release();
  if (dst) dst->Release();
}
BENCHMARK(BM_MemoryCopy)->Arg(1000);

}  // namespace

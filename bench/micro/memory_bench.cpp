// The allocator every record and buffer of the library comes from.
#include <benchmark/benchmark.h>
#include <string.h>

#include "vkrlib30.h"

// One block of the given size taken and given back, as a record is.
static void BM_AllocFree(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    void* block = VKR_Alloc(size);
    benchmark::DoNotOptimize(block);
    VKR_Free(block);
  }
}
BENCHMARK(BM_AllocFree)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);

// A row buffer taken, written once and given back, as a worker's scratch row is.
static void BM_AllocTouchFree(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    auto* block = static_cast<uint8_t*>(VKR_Alloc(size));
    memset(block, 0x5A, size);
    benchmark::DoNotOptimize(block);
    VKR_Free(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_AllocTouchFree)->Arg(6000 * 4)->Arg(6000 * 4 * 64);

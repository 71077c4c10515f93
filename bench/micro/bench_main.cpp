// Entry point of vkr_bench.  The benchmarks link the library's code
// statically, so the library's load and unload steps run here, the way the
// shared library's entry point runs them.
#include <benchmark/benchmark.h>

#include "exports/lifecycle.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  VkrLibraryAttach(nullptr);
  benchmark::RunSpecifiedBenchmarks();
  VkrLibraryDetach();
  benchmark::Shutdown();
  return 0;
}

// IMG_PageCreateFromMemory with fuzzed layout, stride, size, palette and
// bytes (harness/page_memory_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/page_memory_harness.h"

VKR_FUZZ_TARGET(RunPageFromMemory)

// Convolution, rank filters, mosaic and noise on fuzzed pages with fuzzed
// matrices, radii, cells and rectangles (harness/filter_ops_harness.h).
// Swap files go to the process's own folder.
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/filter_ops_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunFilterOps)

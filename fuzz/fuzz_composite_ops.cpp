// Place, blend, alpha place, tiling and raster operations between fuzzed
// pages with fuzzed rectangles, positions, modes and codes
// (harness/composite_ops_harness.h).  Swap files go to the process's own
// folder.
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/composite_ops_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunCompositeOps)

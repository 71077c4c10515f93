// Free rotation, shear and deskew on fuzzed pages with fuzzed arguments
// (harness/geometry_ops_harness.h).  Swap files go to the process's own folder.
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/geometry_ops_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunGeometryOps)

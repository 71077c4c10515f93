// Channels, colour statistics and cropping on fuzzed pages with fuzzed arguments
// (harness/channel_ops_harness.h).  Swap files go to the process's own folder.
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/channel_ops_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunChannelOps)

// Tone and colour adjustment on fuzzed pages with fuzzed arguments
// (harness/tone_ops_harness.h).  Swap files go to the process's own folder.
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/tone_ops_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunToneOps)

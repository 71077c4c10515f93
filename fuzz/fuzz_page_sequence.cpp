// Sequences of page operations with fuzzed arguments on two small pages
// (harness/page_sequence_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/page_sequence_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunPageSequence)

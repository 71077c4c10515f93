// Packed DIB blocks of the clipboard: the header checks and the page made
// from them (harness/dib_block_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/dib_block_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunDibBlock)

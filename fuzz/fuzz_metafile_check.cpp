// The metafile record checkers over standard, placeable and enhanced
// metafile bytes (harness/metafile_check_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/metafile_check_harness.h"

VKR_FUZZ_TARGET(RunMetafileCheck)

// BMP files through the loader, eagerly and lazily, then saved back and
// loaded again (harness/bmp_load_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/bmp_load_harness.h"

VKR_FUZZ_TARGET_LIMITED(RunBmpLoad)

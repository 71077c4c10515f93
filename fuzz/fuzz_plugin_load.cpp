// IMG_ImageLoadFromMemory through the format plug-ins next to the program
// (harness/plugin_load_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/plugin_load_harness.h"

VKR_FUZZ_TARGET_LIMITED(fuzzplugins::RunPluginLoad)

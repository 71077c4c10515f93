// Descriptor tables through Fill_FormatParameters and
// ApplyParameterDescriptors (harness/param_descriptors_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/param_descriptors_harness.h"

VKR_FUZZ_TARGET(RunParamDescriptors)

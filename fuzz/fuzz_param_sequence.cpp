// Sequences of the format-parameter functions against a model
// (harness/param_sequence_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/param_sequence_harness.h"

VKR_FUZZ_TARGET(RunParamSequence)

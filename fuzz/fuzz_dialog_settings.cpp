// Stored dialog settings and the dialogs' text rules
// (harness/dialog_settings_harness.h).
#include "fuzz/fuzz_entry.h"
#include "fuzz/harness/dialog_settings_harness.h"

VKR_FUZZ_TARGET(RunDialogSettings)

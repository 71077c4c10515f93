// The colour rule moved to core/color_resolve.h (pixel access and the
// operations share it); this name stays for the files that include it.
#include "core/color_resolve.h"

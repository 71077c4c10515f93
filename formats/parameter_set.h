// The parameter set moved to core/parameter_set.h (page records own one);
// this name stays for the files that include it.
#include "core/parameter_set.h"

// The environment switch of the vector kernels (see kernels.h).
#include "core/kernels.h"

#include <stdlib.h>
#include <string.h>

bool VkrPlainKernelsRequested() {
  static const bool requested = [] {
    const char* v = getenv("VKR_PLAIN_KERNELS");
    return v != nullptr && *v != '\0' && strcmp(v, "0") != 0;
  }();
  return requested;
}

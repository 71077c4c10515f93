// Runtime allocator.  Every record and buffer of the library comes from here,
// and hosts free what the library hands them with the same allocator.
#include <stdlib.h>

#include "core/runtime/fault.h"
#include "vkrsdk30.h"

namespace {
// Requests beyond any real store fail as out of memory without asking the
// system (whose answer to absurd sizes may be to stop the process).
constexpr size_t kLargest = size_t{1} << 40;
}  // namespace

VQRT_API void* VKR_CALL MKallocI(size_t size, uint32_t flags) {
  (void)flags;
  if (VkrFaultShouldFail() || size > kLargest) return nullptr;
  return malloc(size == 0 ? 1 : size);
}

VQRT_API void* VKR_CALL MKreallocI(void* block, size_t size, uint32_t flags) {
  (void)flags;
  if (VkrFaultShouldFail() || size > kLargest) return nullptr;
  return realloc(block, size == 0 ? 1 : size);
}

VQRT_API void VKR_CALL MKfree(void* block) { free(block); }

// Zero-filled block for frame-buffer stores: large requests get pages the
// system has already cleared, so no separate clearing pass touches them.
void* VkrZeroAlloc(size_t size) {
  if (VkrFaultShouldFail() || size > kLargest) return nullptr;
  return calloc(size == 0 ? 1 : size, 1);
}

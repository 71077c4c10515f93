// Runtime allocator.  Every record and buffer of the library comes from here,
// and hosts free what the library hands them with the same allocator.
#include <stdint.h>
#include <stdlib.h>

#include "core/platform/platform.h"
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

// Zero-filled block for frame-buffer stores.  Large stores come from the
// system's page allocator: its pages are already cleared, and natively they
// are huge pages, which makes the first pass over a fresh page several times
// cheaper than taking one fault per 4 KiB.  Sanitizer builds (which define
// VKR_HEAP_STORES_ONLY) keep every store on the heap, where overruns and
// leaks are seen.
#if defined(__SANITIZE_ADDRESS__) && !defined(VKR_HEAP_STORES_ONLY)
#define VKR_HEAP_STORES_ONLY 1
#endif

namespace {
#ifdef VKR_HEAP_STORES_ONLY
constexpr size_t kPagesFrom = SIZE_MAX;
#else
constexpr size_t kPagesFrom = size_t{4} << 20;
#endif
}  // namespace

void* VkrZeroAlloc(size_t size) {
  if (VkrFaultShouldFail() || size > kLargest) return nullptr;
  if (size >= kPagesFrom) return VkrPagesAlloc(size);
  return calloc(size == 0 ? 1 : size, 1);
}

void VkrZeroFree(void* block, size_t size) {
  if (!block) return;
  if (size >= kPagesFrom)
    VkrPagesFree(block, size);
  else
    free(block);
}

// Runtime allocator.  Every record and buffer of the library comes from here,
// and hosts free what the library hands them with the same allocator.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "core/platform/platform.h"
#include "core/runtime/fault.h"
#include "core/runtime/framebuffer.h"
#include "core/runtime/store_cache.h"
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

// Blocks for frame-buffer stores.  Large stores come from the system's page
// allocator: its pages are already cleared, and natively they are huge pages,
// which makes the first pass over a fresh page several times cheaper than
// taking one fault per 4 KiB.  The two large blocks freed last are kept
// (store_cache.h) and handed to the next stores that fit, made to read as
// zeros again (VkrPagesZero) when the store must.  Sanitizer builds (which define
// VKR_HEAP_STORES_ONLY) keep every store on the heap, where overruns and
// leaks are seen.
#if defined(__SANITIZE_ADDRESS__) && !defined(VKR_HEAP_STORES_ONLY)
#define VKR_HEAP_STORES_ONLY 1
#endif

namespace {
#ifndef VKR_HEAP_STORES_ONLY
constexpr size_t kPagesFrom = size_t{4} << 20;
#endif
// Most bytes the kept blocks may hold together.
constexpr size_t kKeptBytes = size_t{512} << 20;

constexpr StoreBackend kSystemPages = {
    [](void* block, size_t size) { VkrPagesFree(block, size); },
    [](void* block, size_t size, size_t newSize) { VkrPagesTrim(block, size, newSize); }};

// Both are built before any code runs and have nothing to undo at exit, so
// that a store freed by another module's exit code still finds them.
std::mutex g_cacheLock;
StoreCache g_cache(kSystemPages, kKeptBytes);
std::mutex& CacheLock() { return g_cacheLock; }
StoreCache& Cache() { return g_cache; }
}  // namespace

void* VkrStoreAlloc(size_t size, bool zeroed) {
  if (VkrFaultShouldFail() || size > kLargest) return nullptr;
#ifndef VKR_HEAP_STORES_ONLY
  if (size >= kPagesFrom) {
    void* kept;
    {
      std::lock_guard<std::mutex> guard(CacheLock());
      kept = Cache().Take(size);
    }
    if (kept) {
      if (zeroed) VkrPagesZero(kept, size);
      return kept;
    }
    return VkrPagesAlloc(size);
  }
#endif
  if (size == 0) size = 1;
  return zeroed ? calloc(size, 1) : malloc(size);
}

void VkrStoreFree(void* block, size_t size) {
  if (!block) return;
#ifndef VKR_HEAP_STORES_ONLY
  if (size >= kPagesFrom) {
    {
      std::lock_guard<std::mutex> guard(CacheLock());
      if (Cache().Keep(block, size)) return;
    }
    VkrPagesFree(block, size);
    return;
  }
#endif
  (void)size;
  free(block);
}

VQRT_API void VKR_CALL VkrStoreCacheRelease(void) {
  std::lock_guard<std::mutex> guard(CacheLock());
  Cache().Release();
}

VQRT_API size_t VKR_CALL VkrStoreCacheBytes(void) {
  std::lock_guard<std::mutex> guard(CacheLock());
  return Cache().bytes();
}

// Handles of the library: tags and the process-wide set of live handles.
//
// Exported functions compare the tag only (a null test, then the first u32);
// IMG_IsValidPageHandle and IMG_IsValidImageHandle also ask the live set, so
// a stale or foreign pointer is answered without touching its memory.
#ifndef VKR_CORE_HANDLES_H
#define VKR_CORE_HANDLES_H

#include <stdint.h>

constexpr uint32_t kPageTag = 0x50414745u;   // 'PAGE'
constexpr uint32_t kImageTag = 0x4D494D47u;  // 'MIMG'

// Pixel-format codes never exceed this; tags always do.  This is what lets a
// capability query share the handle argument of a page operation.
constexpr uint32_t kMaxFormatCode = 65535u;

inline bool HasTag(const void* handle, uint32_t tag) {
  return handle != nullptr && *static_cast<const uint32_t*>(handle) == tag;
}

// Live-handle set.  Records register themselves when built and unregister
// before they are freed.  Thread-safe: pages may be made and destroyed on
// several threads at once (one thread per page).
bool HandleRegister(const void* record);  // false when out of memory
void HandleUnregister(const void* record);
bool HandleIsLive(const void* record, uint32_t tag);

#endif

// Status codes the runtime component answers with (the library's own names
// for them live in vkrlib30.h; the runtime does not depend on that header).
#ifndef VKR_RUNTIME_STATUS_H
#define VKR_RUNTIME_STATUS_H

#include <stdint.h>

constexpr uint32_t kStatusInvalidArg = 0x82030001u;
constexpr uint32_t kStatusNotFound = 0x82030002u;
constexpr uint32_t kStatusWrongState = 0x82030011u;
constexpr uint32_t kStatusCancelled = 0x820301F4u;
constexpr uint32_t kStatusOutOfMemory = 0xC20303E8u;
constexpr uint32_t kStatusBufferTooSmall = 0x820303EBu;

#endif

// The capability query of page operations.
//
// A caller may pass the address of a u32 holding a pixel-format code in place
// of a page.  The operation then answers 0 when it has a worker for that
// format (the u32 stays), or writes its preferred format and answers the
// warning 0x4203271D.  A value above 65535 is a bad handle (0x82030001).
#ifndef VKR_CORE_CAPABILITY_H
#define VKR_CORE_CAPABILITY_H

#include <stdint.h>

// Answer of a selector for a pixel format: true when a worker exists; when
// false, *preferred receives the format the operation would work in.
typedef bool (*CapabilitySelector)(uint32_t format, uint32_t* preferred);

// Wrappers that answer from a range rather than a selector.
struct CapabilityRange {
  uint32_t first;      // codes first..last answer 0
  uint32_t last;
  uint32_t preferred;  // written for every other code
};

// handle is not a page (its tag was compared already) and not null.
uint32_t AnswerCapabilityQuery(void* handle, CapabilitySelector selector);
uint32_t AnswerCapabilityQuery(void* handle, const CapabilityRange& range);

#endif

// Fault injection for tests: fail the Nth allocation (or frame-buffer store)
// from now on.  Off unless a test arms it.
#ifndef VKR_RUNTIME_FAULT_H
#define VKR_RUNTIME_FAULT_H

#include "vkrsdk30.h"

// Arms the hook: the countdown-th request from now fails (1 = the next one),
// and every request after it succeeds again.  0 disarms.
VQRT_API void VKR_CALL VkrFaultArm(uint32_t countdown);
// Number of requests seen since the last arm (to size loops in tests).
VQRT_API uint32_t VKR_CALL VkrFaultRequests(void);
VQRT_API int VKR_CALL VkrFaultShouldFail(void);

#endif

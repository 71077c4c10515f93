/*
 * Counts requests down from the armed value and fails the one that brings it to zero; at zero,
 * requests succeed and are no longer counted.
 */
#include "core/runtime/fault.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_countdown{0};
std::atomic<uint32_t> g_requests{0};
}  // namespace

VQRT_API void VKR_CALL VkrFaultArm(uint32_t countdown) {
  g_requests = 0;
  g_countdown = countdown;
}

VQRT_API uint32_t VKR_CALL VkrFaultRequests(void) { return g_requests; }

VQRT_API int VKR_CALL VkrFaultShouldFail(void) {
  if (g_countdown.load(std::memory_order_relaxed) == 0) return 0;
  ++g_requests;
  uint32_t left = g_countdown.fetch_sub(1) - 1;
  return left == 0 ? 1 : 0;
}

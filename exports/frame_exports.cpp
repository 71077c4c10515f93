// Exported functions of the call frame: handle tests, error texts, allocator.
#include "core/handles.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

// The tag passed to HandleIsLive makes the test type-specific: a live image handle is still
// answered with IMG_E_INVALIDARG here.
IMG_API IMG_STATUS VKR_CALL IMG_IsValidPageHandle(const void* handle) {
  return HandleIsLive(handle, kPageTag) ? IMG_OK : IMG_E_INVALIDARG;
}

IMG_API IMG_STATUS VKR_CALL IMG_IsValidImageHandle(const void* handle) {
  return HandleIsLive(handle, kImageTag) ? IMG_OK : IMG_E_INVALIDARG;
}

// The second argument of FormatError picks the part to format: 0 severity, 1 facility, 2 error
// code.
IMG_API int32_t VKR_CALL IMG_Err_FormatSeverity(uint32_t status, char* buffer, uint32_t bufferSize) {
  return FormatError(status, 0, buffer, bufferSize);
}

IMG_API int32_t VKR_CALL IMG_Err_FormatFacility(uint32_t status, char* buffer, uint32_t bufferSize) {
  return FormatError(status, 1, buffer, bufferSize);
}

IMG_API int32_t VKR_CALL IMG_Err_FormatErrorCode(uint32_t status, char* buffer, uint32_t bufferSize) {
  return FormatError(status, 2, buffer, bufferSize);
}

// Pairs with VKR_Free: blocks come from MKallocI and must go back through MKfree.
IMG_API void* VKR_CALL VKR_Alloc(uint32_t size) { return MKallocI(size, 255); }

IMG_API void VKR_CALL VKR_Free(void* block) { MKfree(block); }

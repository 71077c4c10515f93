// String entry points of the runtime component and the folder check of the
// swap settings.
#include "core/platform/platform.h"
#include "core/runtime/dstring.h"
#include "core/runtime/status.h"

// size counts the terminator, so at most size - 1 characters are copied; the result is the number
// copied without it. With size 4, "abcdef" stores "abc" and returns 3. A null src gives an empty
// string; a null dest or zero size writes nothing.
VQRT_API uint32_t VKR_CALL ds_strcpyn(VKR_WCHAR* dest, const VKR_WCHAR* src, uint32_t size) {
  if (!dest || size == 0) return 0;
  uint32_t n = 0;
  if (src)
    while (n + 1 < size && src[n]) {
      dest[n] = src[n];
      ++n;
    }
  dest[n] = 0;
  return n;
}

VQRT_API int32_t VKR_CALL ds_WideToMulti(char* dest, int32_t destSize, const VKR_WCHAR* src,
                                         int32_t srcLength) {
  return VkrWideToMulti(dest, destSize, src, srcLength);
}

VQRT_API int32_t VKR_CALL ds_MultiToWide(VKR_WCHAR* dest, int32_t destSize, const char* src,
                                         int32_t srcLength) {
  return VkrMultiToWide(dest, destSize, src, srcLength);
}

VQRT_API int32_t VKR_CALL _CheckPath(const VKR_WCHAR* path, int32_t length) {
  // Failure codes have their top bit set, so the cast makes them negative and callers can test for
  // a result below 0.
  if (!path || length < -1) return static_cast<int32_t>(kStatusInvalidArg);
  DStringW folder;
  if (!folder.Assign(path, length)) return static_cast<int32_t>(kStatusOutOfMemory);
  if (folder.empty()) return static_cast<int32_t>(kStatusInvalidArg);
  return static_cast<int32_t>(VkrCheckFolderWritable(folder.c_str()));
}

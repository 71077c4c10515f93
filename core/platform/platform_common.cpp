// Parts of the platform layer that are the same on every system: the
// separator, temporary file names and the wildcard rule.  The system calls
// they need come from the system's own file (platform_win32.cpp or
// platform_posix.cpp).
#include <string.h>
#include <time.h>
#if defined(_WIN32)
#include <wctype.h>
#endif

#include <atomic>

#include "core/platform/platform.h"
#include "core/runtime/status.h"

namespace {

size_t WideLength(const VKR_WCHAR* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

VKR_WCHAR Fold(VKR_WCHAR c) {
#if defined(_WIN32)
  return static_cast<VKR_WCHAR>(towupper(static_cast<wint_t>(c)));
#else
  return c;
#endif
}

bool IsSeparator(VKR_WCHAR c) {
#if defined(_WIN32)
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Names of the form prefix + 4 hex digits + ".tmp"; the search starts at a
// number that differs between processes and calls.
std::atomic<uint32_t> g_tempCounter{0};

uint32_t TempStart() {
  uint32_t seed = g_tempCounter.fetch_add(1);
  if (seed == 0) {
    // Time, processor time and the address of a local (which moves between
    // processes where addresses are randomised).
    uint32_t local = 0;
    seed = static_cast<uint32_t>(time(nullptr)) * 2654435761u ^ static_cast<uint32_t>(clock()) ^
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local) >> 4);
    if (seed == 0) seed = 1;
    g_tempCounter.store(seed + 1);
  }
  return seed * 40503u;
}

}  // namespace

VQRT_API VKR_WCHAR VKR_CALL VkrPathSeparator(void) { return VKR_PATH_SEPARATOR; }

VQRT_API int VKR_CALL VkrNameMatches(const VKR_WCHAR* name, const VKR_WCHAR* pattern) {
  if (!name) return 0;
  if (!pattern) return 1;
  // Greedy match with one back-track point: the last '*' seen.
  const VKR_WCHAR* star = nullptr;
  const VKR_WCHAR* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && Fold(*pattern) == Fold(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0 ? 1 : 0;
}

VQRT_API uint32_t VKR_CALL VkrGetTempFileName(const VKR_WCHAR* folder, const VKR_WCHAR* prefix,
                                              uint32_t unique, VKR_WCHAR* name,
                                              uint32_t nameSize) {
  if (!name || nameSize == 0) return kStatusInvalidArg;
  name[0] = 0;  // a failure leaves an empty name
  if (!folder || !folder[0]) return kStatusInvalidArg;
  size_t folderLength = WideLength(folder);
  size_t prefixLength = WideLength(prefix);
  if (prefixLength > 3) prefixLength = 3;
  bool addSeparator = !IsSeparator(folder[folderLength - 1]);
  size_t total = folderLength + (addSeparator ? 1 : 0) + prefixLength + 4 + 4;
  if (total + 1 > nameSize) return kStatusBufferTooSmall;

  size_t at = 0;
  memcpy(name, folder, folderLength * sizeof(VKR_WCHAR));
  at = folderLength;
  if (addSeparator) name[at++] = VKR_PATH_SEPARATOR;
  for (size_t i = 0; i < prefixLength; ++i) name[at++] = prefix[i];
  VKR_WCHAR* digits = name + at;
  static const char kTail[] = ".tmp";
  for (size_t i = 0; i < 4; ++i) name[at + 4 + i] = static_cast<VKR_WCHAR>(kTail[i]);
  name[total] = 0;

  auto put = [digits](uint32_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i) {
      digits[i] = static_cast<VKR_WCHAR>(kHex[n & 15]);
      n >>= 4;
    }
  };
  if (unique != 0) {
    put(unique & 0xFFFFu);
    return 0;
  }
  uint32_t start = TempStart();
  for (uint32_t i = 0; i < 0xFFFFu; ++i) {
    uint32_t n = (start + i) % 0xFFFFu + 1;  // 1..0xFFFF
    put(n);
    VkrFile f = nullptr;
    uint32_t st = VkrFileOpen(name, VKR_PLATFORM_OPEN_NEW, VKR_ACCESS_WRITE, &f);
    if (st == 0) {
      VkrFileClose(f);
      return 0;
    }
    // An existing name (or, on Windows, one held by a file being deleted)
    // moves on to the next number; anything else is the folder's problem.
    if (st != VKR_OS_STATUS(80) && st != VKR_OS_STATUS(183) && st != VKR_OS_STATUS(5)) {
      name[0] = 0;
      return st;
    }
    if (st == VKR_OS_STATUS(5) && i > 16) {
      name[0] = 0;
      return st;
    }
  }
  name[0] = 0;
  return VKR_OS_STATUS(80);
}

// The two entry points of a libFuzzer target: the library is loaded once
// per process (as the shared library's entry point would), then every input
// goes to the target's harness.
//
// VKR_FUZZ_TARGET_LIMITED is for inputs that size pages themselves (file
// headers): frame buffers above 1 MiB go to swap files in a folder of the
// process's own (vkrfuzz-<pid>-*), and no file may grow past 2 MiB, so a
// header that asks for a huge page costs a failed file size instead of
// gigabytes of disk (VKR_FUZZ_FILE_LIMIT_MB raises the limit, for merges).
#ifndef VKR_FUZZ_ENTRY_H
#define VKR_FUZZ_ENTRY_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "exports/lifecycle.h"
#include "vkrlib30.h"

namespace fuzzentry {

inline char g_swapFolder[256];

inline void RemoveSwapFolder() { rmdir(g_swapFolder); }

inline void LimitFiles() {
  const char* tmp = getenv("TMPDIR");
  snprintf(g_swapFolder, sizeof g_swapFolder, "%s/vkrfuzz-%ld-XXXXXX", tmp && tmp[0] ? tmp : "/tmp",
           static_cast<long>(getpid()));
  if (!mkdtemp(g_swapFolder)) {
    perror("mkdtemp");
    abort();
  }
  atexit(RemoveSwapFolder);
  VKR_WCHAR folder[256];
  size_t n = strlen(g_swapFolder);
  for (size_t i = 0; i <= n; ++i) folder[i] = static_cast<VKR_WCHAR>(g_swapFolder[i]);
  if (IMG_SetDefaultSwapParamsW(folder, 0, 1u << 20, 0) != 0) abort();
  // A merge writes its control file (every input's features) under the
  // same limit: VKR_FUZZ_FILE_LIMIT_MB raises it there.
  rlim_t bytes = rlim_t(2) << 20;
  const char* mb = getenv("VKR_FUZZ_FILE_LIMIT_MB");
  if (mb && atoi(mb) > 2) bytes = static_cast<rlim_t>(atoi(mb)) << 20;
  struct rlimit limit = {bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) perror("setrlimit");
}

// Set on the first input, not at initialisation: libFuzzer installs its own
// SIGXFSZ handler after that (a write past the limit must fail with EFBIG
// instead of ending the process), and the parent of -fork jobs, which runs
// no input, must stay free to write its logs.
inline void LimitFilesOnce() {
  static const bool once = (signal(SIGXFSZ, SIG_IGN), LimitFiles(), true);
  (void)once;
}

}  // namespace fuzzentry

#define VKR_FUZZ_TARGET_WITH(harness, setup, each)                          \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                      \
    VkrLibraryAttach(nullptr);                                              \
    setup;                                                                  \
    return 0;                                                               \
  }                                                                         \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    each;                                                                   \
    harness(data, size);                                                    \
    return 0;                                                               \
  }

#define VKR_FUZZ_TARGET(harness) VKR_FUZZ_TARGET_WITH(harness, (void)0, (void)0)
#define VKR_FUZZ_TARGET_LIMITED(harness) VKR_FUZZ_TARGET_WITH(harness, (void)0, fuzzentry::LimitFilesOnce())

#endif

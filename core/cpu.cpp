// The processor level of the row kernels (see cpu.h).
#include "core/cpu.h"

#include "core/kernels.h"

namespace {

// Tests run from the lowest extension up, so AVX2 without SSSE3 yields only kCpuSse2.
CpuLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("sse2")) return kCpuPlain;
  if (!__builtin_cpu_supports("ssse3")) return kCpuSse2;
  return __builtin_cpu_supports("avx2") ? kCpuAvx2 : kCpuSsse3;
#else
  return kCpuPlain;
#endif
}

// Returns a reference so CpuForceLevel can overwrite the level that the first call initialised.
CpuLevel& Active() {
  static CpuLevel level = VkrPlainKernelsRequested() ? kCpuPlain : CpuDetectedLevel();
  return level;
}

}  // namespace

CpuLevel CpuDetectedLevel() {
  static const CpuLevel detected = Detect();
  return detected;
}

CpuLevel CpuActiveLevel() { return Active(); }

CpuLevel CpuForceLevel(CpuLevel level) {
  const CpuLevel old = Active();
  const CpuLevel top = CpuDetectedLevel();
  // Bounded by the detected level, not the environment's cap: forcing kCpuAvx2 on an SSSE3
  // processor stores kCpuSsse3 even under VKR_PLAIN_KERNELS.
  Active() = level < kCpuPlain ? kCpuPlain : level > top ? top : level;
  return old;
}

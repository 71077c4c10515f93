// The processor level every family of row kernels picks its set from.
//
// The level is found once (the processor's vector extensions), capped at
// kCpuPlain when the environment variable VKR_PLAIN_KERNELS is set to
// anything but "" or "0", so that a whole test run checks the plain loops.
// Each family maps the level to the best set it has at or below it: the
// gray and format rows SSSE3 or AVX2, the quarter turns SSSE3, the scale
// kernels SSE2 or AVX2, the large fills streaming stores from SSE2.
//
// CpuForceLevel is the one test hook: tests that compare the vector sets
// with their plain twins force kCpuPlain, then the detected level, and
// restore what they found.  Not for use while another thread runs kernels.
#ifndef VKR_CORE_CPU_H
#define VKR_CORE_CPU_H

enum CpuLevel : int {
  kCpuPlain = 0,  // the plain loops only
  kCpuSse2 = 1,   // every x86-64 processor
  kCpuSsse3 = 2,
  kCpuAvx2 = 3,   // AVX2 with SSSE3
};

// What the processor has (found once, not capped).
CpuLevel CpuDetectedLevel();
// The level the kernels use: the detected level, capped by VKR_PLAIN_KERNELS
// or set by CpuForceLevel.
CpuLevel CpuActiveLevel();
// Sets the active level, at most the detected one; returns the previous
// active level.
CpuLevel CpuForceLevel(CpuLevel level);

#endif

// Vector kernels and their plain twins.
//
// Every family of row kernels that has a vector path (scaling, turns, gray
// and format rows, fills) keeps a plain loop beside it that gives the same
// bytes.  Setting the environment variable VKR_PLAIN_KERNELS to anything
// but "" or "0" makes every family start on its plain path, so that a
// whole test run checks the plain code.  The families pick their sets from
// the processor level of core/cpu.h, which applies this switch and has the
// one hook that tests use to compare the two.
#ifndef VKR_CORE_KERNELS_H
#define VKR_CORE_KERNELS_H

// True when VKR_PLAIN_KERNELS asked for the plain loops (read once).
bool VkrPlainKernelsRequested();

#endif

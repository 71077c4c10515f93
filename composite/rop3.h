// Raster operations: the kernel switch of the tests.
#ifndef VKR_COMPOSITE_ROP3_H
#define VKR_COMPOSITE_ROP3_H

// Makes IMG_PageRop3 use its plain loops (true) or its vector loops
// (false); returns the previous setting.  VKR_PLAIN_KERNELS sets it at start.
bool Rop3ForcePlainKernels(bool plain);

#endif

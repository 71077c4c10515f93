// Splitting colours into three components (the models of IMG_PageSplit3),
// shared by the split and its tests.
//
//   SplitReference   the components of one colour in double precision, as
//                    the models define them (truncated, clamped to 0..255)
//   SplitPixels      the row kernel of a model: the same bytes from tables
//                    and exact integer arithmetic
#ifndef VKR_COLOR_SPLIT_H
#define VKR_COLOR_SPLIT_H

#include <stdint.h>

constexpr uint32_t kSplitModels = 5;  // 0 RGB, 1 HLS, 2 YCbCr, 3 YIQ, 4 XYZ

void SplitReference(uint32_t model, uint32_t b, uint32_t g, uint32_t r, uint8_t out[3]);

// n pixels of step bytes (3 or 4; blue, green, red first) into the three
// component rows: the vector kernels when the processor has them (and
// VKR_PLAIN_KERNELS does not ask for the plain ones), else the plain ones;
// SplitPlainPixels always the plain ones.  Both give the same bytes.
void SplitPlainPixels(uint32_t model, const uint8_t* src, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1,
                      uint8_t* c2);
void SplitPixels(uint32_t model, const uint8_t* src, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1,
                 uint8_t* c2);
// The vector kernels the processor has (AVX-512 with VBMI, AVX2), widest first, for
// the tests to check each: their number, and the kernel-th of them as
// SplitPixels (nothing for a kernel not there).
uint32_t SplitVectorKernelCount();
void SplitVectorPixels(uint32_t kernel, uint32_t model, const uint8_t* src, uint32_t step, uint32_t n, uint8_t* c0,
                       uint8_t* c1, uint8_t* c2);

#endif

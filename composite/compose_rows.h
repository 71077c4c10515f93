// Row kernels of alpha composition over same-format rows, with vector
// paths (SSE2, AVX2 where the processor has it) beside plain loops that
// give the same bytes.
//
//   exact      every byte d = quotient[product[A][s] + product[255 - A][d]]
//   per pixel  32-bit and gray-with-alpha pixels: e = quotient[product[A][alpha]]
//              (alpha the source pixel's last byte), then every byte of the
//              pixel, alpha included, d = quotient[product[e][s] + product[255 - e][d]]
//
// The vector paths divide by 255 without the quotient table:
// quotient[n] = n / 255 = (n * 0x8081) >> 23 for every n below 65536 (the
// tables' indices end at 65151), i.e. the high half of the 16-bit product
// with 0x8081 shifted right by 7.
#ifndef VKR_COMPOSITE_COMPOSE_ROWS_H
#define VKR_COMPOSITE_COMPOSE_ROWS_H

#include <stdint.h>

// n / 255 for n below 65536, in the form the vector paths use.
inline uint32_t DivideBy255(uint32_t n) { return (n * 0x8081u) >> 23; }

// count bytes of d composed with s by the constant alpha a (exact formula).
void ComposeExactRow(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a);

// count pixels of bytesPerPixel (2 or 4) bytes composed by alpha a times
// each source pixel's own alpha (per-pixel formula).
void ComposePixelRow(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t bytesPerPixel, uint32_t a);

// Blend modes with a vector path over count bytes (d = mode(d, s)):
// 1 multiply (d s + 63) / 255, 2 screen 255 - ((255 - d) (255 - s) + 63) / 255,
// 3 darken min(d, s), 10 exclusive or.  false, with nothing done, for the
// other modes and when the plain loops are chosen: the caller's plain
// loops give the same bytes.
bool BlendVectorRow(uint32_t mode, uint8_t* d, const uint8_t* s, uint32_t count);
// True when BlendVectorRow serves the mode.
bool BlendHasVectorRow(uint32_t mode);

// Makes the kernels above use their plain loops (true) or the best vector
// path (false); returns the previous setting.  VKR_PLAIN_KERNELS sets it
// at start.
bool ComposeForcePlainKernels(bool plain);

#endif

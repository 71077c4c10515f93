// Gray value rows: the 24- and 32-bit to gray kernels shared by format
// changes and the in-place gray conversion.  Y = (117 B + 601 G + 306 R) >> 10.
#ifndef VKR_COLOR_GRAY_ROWS_H
#define VKR_COLOR_GRAY_ROWS_H

#include <stdint.h>

#include "core/arith.h"

// d[x] = Y of the BPP-byte pixel s + BPP x (BPP 3 or 4).
template <uint32_t BPP>
void GrayRow(const uint8_t* s, uint8_t* d, uint32_t w);

// Every pixel's blue, green and red become its Y (alpha stays).
template <uint32_t BPP>
void GrayInPlace(uint8_t* p, uint32_t w);

#endif

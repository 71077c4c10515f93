// Hot rows of the format changes: gray values of 24- and 32-bit pixels
// (Y = (117 B + 601 G + 306 R) >> 10), 24-bit to 32-bit, indexed to 24-bit.
// Each has a plain loop and, where the processor has SSSE3, a vector loop
// giving the same bytes; the entry points choose at run time.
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
// (B, G, R) -> (B, G, R, 255).
void Row24To32(const uint8_t* s, uint8_t* d, uint32_t w);
// Index -> its colour's blue, green, red (colours[i] = B | G << 8 | R << 16).
void RowIndexTo24(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colours);

// The plain loops, and whether the vector ones are used (tests compare).
bool RowsSimdAvailable();
template <uint32_t BPP>
void GrayRowPlain(const uint8_t* s, uint8_t* d, uint32_t w);
template <uint32_t BPP>
void GrayInPlacePlain(uint8_t* p, uint32_t w);
void Row24To32Plain(const uint8_t* s, uint8_t* d, uint32_t w);

#endif

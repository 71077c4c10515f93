// Shared pixel arithmetic: composition tables, gray value, colour distance,
// nearest palette entry, and the clipping rule of a destination rectangle
// with a source area.
//
// Contents
//   ArithTables / ArithTablesInit   built once when the library is loaded
//   Compose                         f over b with alpha a
//   Unpremultiply                   premultiplied sample back to a sample
//   GrayValue                       (117 B + 601 G + 306 R) >> 10
//   ColorDistance, NearestPaletteEntry
//   ClipDestAndSource
//
// Rounding of the composing lookup.  The product table holds
// product[a][v] = 63 + a * v and the quotient table quotient[s] = s / 255
// (integer division).  Composing reads
//     quotient[product[a][f] + product[255 - a][b]]
//   = floor((63 + a f + 63 + (255 - a) b) / 255)
//   = floor((a f + (255 - a) b + 126) / 255),
// i.e. with x = a f + (255 - a) b = 255 q + k (0 <= k < 255) the result is
// q + 1 exactly when k >= 129, else q: the blend x / 255 rounded to nearest,
// except that a remainder of exactly 128 (fraction 0.502) still rounds down.
// The ends are exact: a = 255 gives f and a = 0 gives b (k is 0 there).
// The largest index is 126 + 255 * 255 = 65151, inside the 65536 entries.
// The same bias gives a premultiplied sample:
//     quotient[product[v][a] + 63] = floor((a v + 126) / 255).
//
// The weights of the gray value sum to 1024, so white stays 255.
#ifndef VKR_CORE_ARITH_H
#define VKR_CORE_ARITH_H

#include <stdint.h>

#include "vkrtypes30.h"

struct ArithTables {
  uint16_t product[256][256];       // 63 + a * v
  uint8_t quotient[65536];          // s / 255 (255 from 65280 on, never indexed)
  uint8_t unpremultiply[256][256];  // [a][premultiplied r] -> middle v of r's run
  uint32_t squares[511];            // (d)^2 at [d + 255], d = -255 .. 255
};

extern ArithTables g_arith;

// Builds the tables (idempotent).  Called when the library is loaded, before
// any page operation can run; read-only afterwards.
void ArithTablesInit();

// f over b with alpha a (all 0..255).
inline uint32_t Compose(uint32_t f, uint32_t b, uint32_t a) {
  return g_arith.quotient[g_arith.product[a][f] + g_arith.product[255 - a][b]];
}

// Premultiplied form of v under alpha a: floor((a v + 126) / 255).
inline uint32_t Premultiply(uint32_t v, uint32_t a) {
  return g_arith.quotient[g_arith.product[v][a] + 63];
}

inline uint32_t Unpremultiply(uint32_t r, uint32_t a) { return g_arith.unpremultiply[a][r]; }

// Gray value of blue, green, red.
inline uint32_t GrayValue(uint32_t b, uint32_t g, uint32_t r) {
  return (117 * b + 601 * g + 306 * r) >> 10;
}

inline uint32_t Square(int32_t d) { return g_arith.squares[d + 255]; }

// Squared distance of two blue, green, red triples.
inline uint32_t ColorDistance(uint32_t b1, uint32_t g1, uint32_t r1, uint32_t b2, uint32_t g2,
                              uint32_t r2) {
  return Square(static_cast<int32_t>(b1) - static_cast<int32_t>(b2)) +
         Square(static_cast<int32_t>(g1) - static_cast<int32_t>(g2)) +
         Square(static_cast<int32_t>(r1) - static_cast<int32_t>(r2));
}
// Pixels and palette entries both store blue, green, red in that order.
inline uint32_t ColorDistance(const uint8_t* bgr1, const uint8_t* bgr2) {
  return ColorDistance(bgr1[0], bgr1[1], bgr1[2], bgr2[0], bgr2[1], bgr2[2]);
}

// Index of the first palette entry with the smallest distance to (b, g, r);
// 0 for an empty palette.
uint32_t NearestPaletteEntry(const VKR_RGBQUAD* palette, uint32_t count, uint32_t b, uint32_t g,
                             uint32_t r);

// Clips the destination rectangle dest (in a destination of destWidth x
// destHeight pixels) together with the source area that starts at
// (src->left, src->top) in a source of srcWidth x srcHeight pixels:
//   1. nothing remains unless dest->left < destWidth, dest->right > 0,
//      dest->top < destHeight, dest->bottom > 0, src->left < srcWidth and
//      src->top < srcHeight;
//   2. a negative dest->left (top) moves the source start by as much and
//      becomes 0;
//   3. dest->right (bottom) is cut to destWidth (destHeight);
//   4. src->right (bottom) = source start + the destination's width (height);
//   5. a source end beyond srcWidth (srcHeight) cuts both ends by the excess;
//   6. nothing remains if dest is now empty.
// Returns true when something remains, with both rectangles clipped (they
// have equal sizes); false leaves them unchanged.  A negative source start is
// not moved into the source.
bool ClipDestAndSource(VKR_RECT* dest, int32_t destWidth, int32_t destHeight, VKR_RECT* src,
                       int32_t srcWidth, int32_t srcHeight);

#endif

// Rectangle copy between pages of any two raster formats, with palette
// matching for indexed destinations and optional alpha composing.
//
//   CopyWorker w = SelectCopyWorker(destFormat, &needDest, srcFormat, &needSrc);
//   if (!w) ...  // needDest / needSrc name the format one side must take
//   st = w(&dest->d, &src->d, destRect_or_null, sx, sy, flags, progress);
//
// The destination rectangle (null: the whole destination) and the source
// area of the same size at (sx, sy) are clipped against both pages by the
// shared clipping rule; an empty result is 0.  Rows are copied top to
// bottom, one progress tick each.
#ifndef VKR_COLOR_COPY_CONVERT_H
#define VKR_COLOR_COPY_CONVERT_H

#include <stdint.h>

#include "vkrsdk30.h"

constexpr uint32_t kCopyApproximate = 2u;  // a full indexed palette takes nearest colours
constexpr uint32_t kCopyCompose = 4u;      // alpha sources (4, 6) are composed over the destination

using CopyWorker = uint32_t (*)(PageDescriptor* dest, const PageDescriptor* src,
                                const VKR_RECT* destRect, uint32_t sx, uint32_t sy, uint32_t flags,
                                DCallback* progress);

// The worker for the pair, or null with *neededDest / *neededSrc set to the
// format the destination / source must have (the other one is left as it
// is).  With a worker both receive the formats as they are.  Either out
// pointer may be null.
CopyWorker SelectCopyWorker(uint32_t destFormat, uint32_t* neededDest, uint32_t srcFormat,
                            uint32_t* neededSrc);

// Selects and runs the worker; 0x82030011 when the pair has none.
uint32_t CopyWithConversion(PageDescriptor* dest, const PageDescriptor* src, const VKR_RECT* destRect,
                            uint32_t sx, uint32_t sy, uint32_t flags, DCallback* progress);

// Palette matching of an indexed destination (capacity 2 or 256) against
// `count` source colours; map[k] receives the destination index of colour k.
// The destination palette may grow.  0x82032711 when it cannot take the
// colours and flags lack kCopyApproximate.
uint32_t MatchPaletteColors(PageDescriptor* dest, uint32_t capacity, const VKR_RGBQUAD* colors,
                            uint32_t count, uint32_t flags, uint8_t* map);

// ---- the generic worker's row kernels, for operations with rows of their own

// A palette source's colours as B | G << 8 | R << 16 and their gray values.
struct CopySourcePalette {
  uint32_t color[256];
  uint8_t gray[256];
  explicit CopySourcePalette(const VKR_RGBQUAD* palette);
};

// Converts count pixels of a source row s (format 1: bits from bitOffset,
// most significant first) into the destination row d, composing alpha
// sources over d when the kernel composes.  pal: the source's palette
// (formats 1 and 2).
using CopyRowKernel = void (*)(uint8_t* d, const uint8_t* s, uint32_t bitOffset, uint32_t count,
                               const CopySourcePalette* pal);

// The generic worker's kernel for a destination of format 3..6 and a source
// of format 1..6, composing when compose is set and the source is 4 or 6;
// null for other formats.
CopyRowKernel SelectCopyRowKernel(uint32_t destFormat, uint32_t srcFormat, bool compose);

#endif

// Facts of the pixel formats, in one table.
//
// Format codes 1..6 (IMG_PF_MONO .. IMG_PF_BGRA32) are the raster formats;
// code 0 is no format (every fact 0), IMG_PF_VECTOR a vector page without
// pixels.  A table of workers by format is declared without a size and
// checked against kFormatCount, so that a missed entry is a compile error
// instead of a silent null:
//
//   const Worker kWorkers[] = {nullptr, Mono, Index8, Gray8, GrayA16, Bgr24, Bgra32};
//   static_assert(IsPerFormat(kWorkers), "one worker per format code");
//
// Tables by source and destination raster format have kRasterFormatCount
// rows of kRasterFormatCount cells, indexed by code - 1
// (IsPerRasterFormat).
#ifndef VKR_CORE_PIXEL_FORMAT_H
#define VKR_CORE_PIXEL_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "vkrlib30.h"

// Codes 0..IMG_PF_BGRA32: the index range of a table by format.
constexpr uint32_t kFormatCount = IMG_PF_BGRA32 + 1;
// Codes IMG_PF_MONO..IMG_PF_BGRA32.
constexpr uint32_t kRasterFormatCount = IMG_PF_BGRA32;

struct PixelFormatFacts {
  uint8_t bits;   // bits per pixel
  uint8_t bytes;  // bytes per pixel; 0 for formats of less than a byte
  bool palette;   // pixels are palette indices
  bool alpha;     // the last byte of a pixel is alpha
  bool gray;      // one gray sample (with or without alpha)
};

inline constexpr PixelFormatFacts kPixelFormats[] = {
    {0, 0, false, false, false},  // 0: none
    {1, 0, true, false, false},   // IMG_PF_MONO
    {8, 1, true, false, false},   // IMG_PF_INDEX8
    {8, 1, false, false, true},   // IMG_PF_GRAY8
    {16, 2, false, true, true},   // IMG_PF_GRAYA16
    {24, 3, false, false, false}, // IMG_PF_BGR24
    {32, 4, false, true, false},  // IMG_PF_BGRA32
};

template <typename T, size_t N>
constexpr bool IsPerFormat(const T (&)[N]) {
  return N == kFormatCount;
}
template <typename T, size_t N, size_t M>
constexpr bool IsPerRasterFormat(const T (&)[N][M]) {
  return N == kRasterFormatCount && M == kRasterFormatCount;
}
template <typename T, size_t N>
constexpr bool IsPerRasterFormat(const T (&)[N]) {
  return N == kRasterFormatCount;
}
static_assert(IsPerFormat(kPixelFormats), "one row of facts per format code");

constexpr bool IsRasterFormat(uint32_t format) { return format >= IMG_PF_MONO && format <= IMG_PF_BGRA32; }
// The facts of a code; those of code 0 (all 0) for any code outside 1..6.
constexpr const PixelFormatFacts& FormatFacts(uint32_t format) {
  return kPixelFormats[IsRasterFormat(format) ? format : 0];
}
constexpr uint32_t FormatBits(uint32_t format) { return FormatFacts(format).bits; }
constexpr uint32_t FormatBytes(uint32_t format) { return FormatFacts(format).bytes; }
constexpr bool FormatHasPalette(uint32_t format) { return FormatFacts(format).palette; }
constexpr bool FormatHasAlpha(uint32_t format) { return FormatFacts(format).alpha; }
constexpr bool FormatIsGray(uint32_t format) { return FormatFacts(format).gray; }

#endif

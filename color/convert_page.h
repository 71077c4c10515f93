// A whole raster page through the conversion engine into a new frame buffer:
// the shared road of format changes and colour reduction.
#ifndef VKR_COLOR_CONVERT_PAGE_H
#define VKR_COLOR_CONVERT_PAGE_H

#include <stdint.h>

#include "core/page.h"

// How the progress of the passes is split.
enum class ConvertProgressRule {
  kFormatChange,  // stages: 2 plain, 3 palette pass, 4 colour pass
  kReduction,     // stages: 2 palette pass, 3 colour pass, else the page's own progress
};

// target: pixelFormat, biClrUsed (palette capacity) and, with computePalette
// 0, the palette; size and bits are filled here.  On success the page takes
// the new frame buffer, format, bits and (targets 1 to 4) palette; on
// failure it is unchanged.
uint32_t ConvertPageFormat(PageRecord* page, PageDescriptor* target, uint32_t computePalette,
                           uint32_t dither, ConvertProgressRule rule);

#endif

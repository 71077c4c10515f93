// Fill, invert and colour replacement (color/fill.cpp, invert.cpp,
// replace.cpp); the colour rule is in core/color_resolve.h.
#ifndef VKR_COLOR_FILL_H
#define VKR_COLOR_FILL_H

#include <stdint.h>

#include "core/page.h"

// Fills rect (null: the whole page; clipped to the page) of a raster page
// with a caller colour resolved against the page's palette by policy 3
// (exact, or appended while there is room; on a gray page a colour that is
// not a gray gives 0x82032711 and changes nothing), on the channels of mask
// (3 colour, 7 colour and alpha; alpha from the colour's top byte).  Rows
// top to bottom with progress on the page's callback; change flags bit 0
// set when rows were written.  The page checks are the caller's.
uint32_t FillPageRect(PageRecord* page, const VKR_RECT* rect, uint32_t color, uint32_t channelMask);

#endif

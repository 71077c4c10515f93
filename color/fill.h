// Fill, invert and colour replacement; the colour-resolution rule.
#ifndef VKR_COLOR_FILL_H
#define VKR_COLOR_FILL_H

#include <stdint.h>

#include "core/page.h"

// Fills rect (null: the whole page; clipped to the page) of a raster page
// with a caller colour resolved against the page's palette (policy 3: exact
// or appended), on the channels of mask (3 colour, 7 colour and alpha; alpha
// from the colour's top byte).  Progress on the page's callback.
uint32_t FillPageRect(PageRecord* page, const VKR_RECT* rect, uint32_t colour, uint32_t channelMask);

#endif

// The tone curve: one 256-entry lookup table from brightness, contrast and
// gamma.  Shared by the tone operations, the colour adjustments built on them
// and the exported BuildToneTable.
#ifndef VKR_FILTERS_TONE_CURVE_H
#define VKR_FILTERS_TONE_CURVE_H

#include <stdint.h>

#include "vkrlib30.h"

// Fills table[v] for v = 0..255 with the new value of a channel byte v.
// gamma is clamped into 0.125..8, contrast into 0..2, brightness into
// -255..255.  In double precision: t = 255 (v / 255)^(1 / gamma) (t = v for
// a gamma of exactly 1), then t = (t - 127.5) contrast + 127.5 (unless
// contrast is exactly 1), then t += brightness; the entry is 0 for t < 0,
// else min(255, trunc(t + 0.5)).
void BuildToneCurve(double brightness, double contrast, double gamma, uint8_t table[256]);

#endif

// Histograms of a page's channels, shared by the exported histogram and the
// automatic contrast stretch.
#ifndef VKR_FILTERS_HISTOGRAM_H
#define VKR_FILTERS_HISTOGRAM_H

#include <stdint.h>

#include "core/page.h"

// The histograms of one count, by channel.
enum HistogramChannel { kHistRed = 0, kHistGreen = 1, kHistBlue = 2, kHistLuminance = 3 };

// Counts the pixels of rect (null: the whole page; clipped, nothing left:
// all counters zero) into out[channel][value], every counter set first.
// Gray pages give their gray values in all four histograms; palette pages
// count each pixel's palette entry, each channel at its own byte; the
// luminance is (117 blue + 601 green + 306 red) >> 10.  withLuminance false
// lets colour pages skip the luminance (out[3] is then left zero).  Gray
// and colour pages tick progress (may be null) once a row and stop with
// 0x820301F4 when asked to; palette pages tick without stopping.
// 0x82032712 for formats without a worker, 0xC20303E8 without memory, or
// a failed lock's status.
uint32_t CountHistograms(PageRecord* page, const VKR_RECT* rect, bool withLuminance, DCallback* progress,
                         uint32_t out[4][256]);

#endif

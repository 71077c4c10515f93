// The corrections a format module asks for on a page it decoded: the
// post-decode step list (ConversionStep records appended to the list handed
// to DecodePage / DecodePages).
//
//   0..5   reorder the colour channels with that order code (palette pages:
//          the palette entries)
//   6      invert (palette pages through the palette)
//   7, 8   mirror left and right, turn upside down
//   9      half turn
//   10, 11 quarter turn clockwise, counter-clockwise
//   12     gamma (argument.real) on all three colours, brightness 0,
//          contrast 1
//   above 12: ignored
//
// Each step goes through the same worker as the exported operation that
// does the same (IMG_PageInvert, IMG_PageFlip, IMG_PageRotate; the channel
// order and gamma workers here follow IMG_PageSwapChannels and the tone
// operations).
#ifndef VKR_IMAGE_DECODE_STEPS_H
#define VKR_IMAGE_DECODE_STEPS_H

#include <stdint.h>

#include "core/page.h"
#include "formats/format_module.h"

// Applies steps in list order to a decoded page.  A page format without a
// worker stops the list with 0x82032712, the first failing step with its
// status (a stop through progress: 0x820301F4).  Progress: one stage per
// step on progress (may be null); the operations' own reports on the page's
// callback are routed there for the duration.
uint32_t ApplyDecodeSteps(PageRecord* page, const StepList& steps, DCallback* progress);

// The workers of steps 0..5 and 12 on their own (also used by tests as the
// reference of the exported operations to come).
// Channel order code 0..5 (new bytes 0, 1, 2 from old: 0 012, 1 021, 2 210,
// 3 201, 4 102, 5 120); other codes change nothing.  Formats 1, 2: the 256
// palette entries; 3, 4: nothing; 5, 6: every pixel, alpha kept.
uint32_t PageReorderChannels(PageRecord* page, uint32_t mode, DCallback* progress);
// Tone curve of brightness 0, contrast 1 and gamma on bytes 0..2 (formats 5,
// 6), byte 0 (3, 4) or the palette entries (1, 2).
uint32_t PageApplyGamma(PageRecord* page, double gamma, DCallback* progress);

#endif

// Family base of the whole-area operations (fill, invert, colour
// replacement, alpha merge): clipping to the page and the row loop that
// hands each row span of a rectangle to a worker under a frame-buffer lock.
//
// Workers see raw spans only: fn(bits, bitOffset, count) with bits the byte
// of the span's first pixel, bitOffset that pixel's bit counted from bit 7
// (1-bit pages only, else 0) and count the pixels of the span.  A row is one
// span unless the frame buffer limits the columns of a lock (swap files with
// small views), in which case it comes in several; for 1-bit pages the
// pieces start on whole bytes.
#ifndef VKR_COLOR_FILL_ROWS_H
#define VKR_COLOR_FILL_ROWS_H

#include <stdint.h>

#include "core/ops/clip.h"
#include "core/ops/drivers.h"
#include "core/page.h"

#endif

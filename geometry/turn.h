// Quarter turns, half turns and flips of frame buffers (the workers of
// IMG_PageRotate and IMG_PageFlip; free rotation and the clipboard use them
// too).  Pixels are moved, never blended; every bits per pixel of the page
// formats (1, 8, 16, 24, 32) is handled exactly.
//
// All of them lock within the frame buffers' limits (GetMaxSquare,
// GetMaxRows), so swapped pages are turned with bounded memory.  Progress
// is reported (Start, one Tick per tile or row, Finish) but a zero Tick does
// not stop them.  Results: 0; 0x82030001 for frame buffers of other bits
// per pixel or mismatched sizes; 0xC20303E8; a failed lock's status.
#ifndef VKR_GEOMETRY_TURN_H
#define VKR_GEOMETRY_TURN_H

#include <stdint.h>

#include "vkrsdk30.h"

// Fills dst (height x width of src, same bits per pixel) with src turned a
// quarter: pixel (x, y) of a W x H source goes to (H - 1 - y, x) clockwise,
// to (y, W - 1 - x) counter-clockwise.  Tile by tile; the bits after the
// last pixel of 1-bit rows end as 0.
uint32_t TurnQuarter(DFrameBuffer* src, DFrameBuffer* dst, DCallback* progress, bool clockwise);

// In place: (x, y) -> (W - 1 - x, H - 1 - y).  A failure leaves the row
// pairs reached turned.
uint32_t TurnHalf(DFrameBuffer* fb, DCallback* progress);

// In place: (x, y) -> (W - 1 - x, y).
uint32_t FlipLeftRight(DFrameBuffer* fb, DCallback* progress);

// In place: (x, y) -> (x, H - 1 - y), whole lines swapped (any bits per pixel).
uint32_t FlipUpsideDown(DFrameBuffer* fb, DCallback* progress);

// The quarter turns' copy kernels follow the processor level (SSSE3 and
// up: vector blocks of 3 and 4 bytes); tests switch it with CpuForceLevel
// (core/cpu.h).

#endif

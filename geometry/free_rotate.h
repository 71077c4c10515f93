// Free rotation, shear and deskew: the pieces the three operations share
// (the background pixel, the rotation worker and its size rule) and the
// frame-buffer workers the tests drive with small lock limits.
//
// Contents
//   RotateBackground     the background colour laid out in the page's format
//   ResolveBackground    the colour rule for the background of one call
//   RotateSize           the size of the rotated canvas
//   RotateFrameBuffer    the tiled rotation of one frame buffer into another
//   RunRotation          the rotation worker on a page (new frame buffer)
//   ShearFrameBuffer     horizontal or vertical shear of one frame buffer
//   DetectSkew           the skew angle of an 8-bit gray frame buffer
#ifndef VKR_GEOMETRY_FREE_ROTATE_H
#define VKR_GEOMETRY_FREE_ROTATE_H

#include <stdint.h>

#include "core/page.h"
#include "vkrsdk30.h"

// Interpolation of the three operations: nearest neighbour, or bilinear
// (rotation) and sub-pixel shift (shear).
constexpr uint32_t kRotateNearest = 0u;
constexpr uint32_t kRotateBilinear = 1u;

// Flag bit 2 of the three operations: the background's alpha is the
// colour's high byte (otherwise 255).
constexpr uint32_t kBackgroundAlphaFlag = 4u;

// The background of one call: bytesPerPixel bytes of the resolved colour in
// the page's format (index or gray; gray, alpha; B, G, R; B, G, R, A), and
// a row of 32 such pixels copied wherever background is needed.
struct RotateBackground {
  uint32_t bytesPerPixel;
  uint8_t pixel[4];
  uint8_t row[32 * 4];
};

// Resolves colour for the page (formats 2..6) under the policy of flags
// bits 0-1, with the alpha rule of bit 2, into *bg.  The page is not
// touched: a colour the rule appends to the palette goes into *palette and
// *paletteCount (copies of the page's), which the caller stores only when
// the operation succeeds.  0 or 0x82032711.
uint32_t ResolveBackground(const PageDescriptor* d, uint32_t colour, uint32_t flags, RotateBackground* bg,
                           VKR_RGBQUAD* palette, uint32_t* paletteCount);

// The palette copy of a successful operation goes back into the page.
void StoreResolvedPalette(PageDescriptor* d, const VKR_RGBQUAD* palette, uint32_t paletteCount);

// W' = trunc(W |cos| + H |sin| + 0.5), H' = trunc(W |sin| + H |cos| + 0.5).
// false when either is beyond 0x7FFFFFFF.
bool RotateSize(uint32_t width, uint32_t height, double angle, uint32_t* outWidth, uint32_t* outHeight);

// True when the rotation (also deskew) has a worker for the format with
// this interpolation; otherwise *preferred is the format to convert to.
bool RotateHasWorker(uint32_t format, uint32_t interpolation, uint32_t* preferred);

// Fills dst (RotateSize of src) with src, of pixel format format, rotated
// by angle degrees about its centre: destination pixel (X, Y) samples the
// source at
//   x = (X - W'/2) cos - (Y - H'/2) sin + W/2,
//   y = (X - W'/2) sin + (Y - H'/2) cos + H/2,
// by nearest neighbour (trunc(x + 0.5), trunc(y + 0.5)) or bilinearly with
// 12-bit weights (the four taps from floor(x), floor(y)); taps off the
// source take the background.  Tiles within both frame buffers' square lock
// limit, blocks of 32 x 32 inside them; one Tick per block on progress (may
// be null), whose answer is not examined.  0, 0x82030001 for frame buffers
// that do not fit (bits per pixel, size), 0x82032712 without a worker for
// the bytes per pixel, or a lock's status.
uint32_t RotateFrameBuffer(DFrameBuffer* src, DFrameBuffer* dst, uint32_t format, double angle,
                           uint32_t interpolation, const RotateBackground& bg, DCallback* progress);

// true forces the plain bilinear block kernels where vector ones exist
// (tests compare both; VKR_PLAIN_KERNELS=1 starts with them).  Returns the
// previous setting; not for use while another thread rotates.
bool FreeRotateForcePlainKernels(bool plain);

// The rotation worker on a page: a new frame buffer of the rotated size
// (page's bits per pixel, its frame buffer's row alignment, the page's swap
// policy), filled by RotateFrameBuffer with the page's progress callback or
// progress, installed only on success.
uint32_t RunRotation(PageRecord* page, double angle, uint32_t interpolation, const RotateBackground& bg,
                     DCallback* progress);

// Fills dst with src (of pixel format format) sheared by the factor
// t = tan(angle), |t| <= 1: axis 0 moves row y right by offset[y] pixels
// (dst is W + E wide), any other axis moves column x down by offset[x]
// rows (dst is H + E high); interpolation 1 adds the 10-bit sub-pixel
// shift.  ShearExtra gives E for count rows (axis 0) or columns.  Progress
// over the destination rows (a Tick per row, per band of rows for the
// columns); a false Tick ends with 0x820301F4.
uint32_t ShearExtra(uint32_t count, double t, uint32_t interpolation);
uint32_t ShearFrameBuffer(DFrameBuffer* src, DFrameBuffer* dst, uint32_t format, double t, uint32_t axis,
                          uint32_t interpolation, const RotateBackground& bg, DCallback* progress);

// The skew angle (degrees) of the content of an 8-bit gray frame buffer:
// projection profiles over angles from -30 to 30 in steps of 1, refined in
// halving steps down to 1/64 degree.  Every profile Starts progress with
// the rows and Ticks once per row; a false Tick ends with 0x820301F4.
uint32_t DetectSkew(DFrameBuffer* gray, DCallback* progress, double* angle);

#endif

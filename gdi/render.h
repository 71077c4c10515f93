// Drawing pages on device contexts: the renderer behind IMG_PageDraw,
// IMG_PageDrawF and IMG_PageStretchDraw (and the bitmap builder and the
// Open dialog's preview), and printing (IMG_PagePrint).
//
// The renderer maps the destination to device pixels, clips the source
// window to the page moving the device edges with it, resamples the window
// once by the scaling engine to exactly the device size into a 32-bit DIB
// section, composes alpha over a background and masks channels where asked,
// and transfers the result with SetDIBitsToDevice: GDI never stretches on
// this path.  Vector pages go to their draw entry.
#ifndef VKR_GDI_RENDER_H
#define VKR_GDI_RENDER_H

#include <windows.h>

#include <stdint.h>

#include "vkrlib30.h"

// Draw flags.
constexpr uint32_t kDrawOverPageBackground = 0x1u;  // compose over bgColor, not the device
constexpr uint32_t kDrawNoBlue = 0x100u;
constexpr uint32_t kDrawNoGreen = 0x200u;
constexpr uint32_t kDrawNoRed = 0x400u;
constexpr uint32_t kDrawOpaque = 0x800u;  // ignore alpha (forced for formats without it)

// The renderer.  handle: a page; dest in logical units of hdc; the source
// window in page pixels; mode 0, 1 or 2 (the scaling engine's).  Results:
// 0 (also when nothing is left after clipping: the transfer's own result
// is not reported); 0x82030001 not a page, a null device context, an empty
// window, a mode outside 0..2; 0x82032713, 0x82032716; 0x82030011 a vector
// page without draw entry; 0xC20303E8 scratch memory; a Windows error when
// the DIB section cannot be made.
uint32_t RenderPage(IMG_PAGE handle, HDC hdc, const RECT& dest, double left, double top, double right,
                    double bottom, uint32_t flags, uint32_t mode);

// Printing's query of the device's raster capabilities, replaceable by
// tests (null: GetDeviceCaps(hdc, RASTERCAPS)).  Returns the previous one.
using RasterCapsQuery = int (*)(HDC hdc);
RasterCapsQuery PrintSetRasterCapsQuery(RasterCapsQuery query);

#endif

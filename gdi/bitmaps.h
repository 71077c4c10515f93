// GDI bitmaps of pages and pages of GDI bitmaps, shared by the exports,
// printing and the clipboard.
#ifndef VKR_GDI_BITMAPS_H
#define VKR_GDI_BITMAPS_H

#include <windows.h>

#include <stdint.h>

#include "core/page.h"

// A bitmap compatible with dc (null: the screen) of rect (inside the page),
// the page drawn into it by the renderer over its background colour, mode
// 0.  0x82032715 when GDI cannot make the context or the bitmap; else the
// draw's status, with *out the bitmap (the caller's) whatever it is.
uint32_t CompatibleBitmapOfPage(PageRecord* page, const VKR_RECT& rect, HDC dc, HBITMAP* out);

// A new page from a bitmap through palette (null: the stock default
// palette).  0x82032715 when GDI fails; page creation's failures.
uint32_t PageFromBitmap(HBITMAP bitmap, HPALETTE palette, IMG_PAGE* out);

#endif

// The library's vector-page table: the operations on pages whose picture is
// an enhanced metafile (pixel format 0x8000, the picture in the page
// descriptor's enhMetafile, owned by the page).  The metafile module copies
// this table into the VectorFunctions of its formats; conversion, saving,
// cloning, page emptying and drawing reach vector pages only through it.
//
// Contents
//   kVectorPageTable     the nine slots, in VectorFunctions order
//   the slots            for the tests
//
// Rasterisers draw the picture stretched to the page's size into a target
// raster descriptor of that size, in bands of as many rows as the target's
// frame buffer locks at once: each band is played into a bottom-up DIB
// section (24 bits, or 1 bit with the target's two palette colours) and
// copied into the target's rows.  The alpha rasteriser plays the picture
// over white and over black and takes alpha from the difference.
#ifndef VKR_FORMATS_XMF_VECTOR_PAGE_H
#define VKR_FORMATS_XMF_VECTOR_PAGE_H

#include <stdint.h>

#include "vkrsdk30.h"

extern const VectorFunctions kVectorPageTable;

// Deletes the picture and clears the handle.  No picture: 0.
uint32_t VKR_CALL VectorReleasePicture(PageDescriptor* page);
// The destination gets its own copy (its old picture, if any, is deleted
// after the copy succeeded).  No picture in the source: 0, nothing copied.
uint32_t VKR_CALL VectorCopyPicture(PageDescriptor* source, PageDescriptor* dest);
// The pixel size the picture is rasterised at.  No picture: 0x82030011;
// 0 or above 0x7FFFFFFF: 0x82030001.
uint32_t VKR_CALL VectorSetPictureSize(PageDescriptor* page, uint32_t width, uint32_t height);
// A new copy of the picture for the caller.  No picture: 0x82030011.
uint32_t VKR_CALL VectorGetPictureCopy(PageDescriptor* page, void** enhMetafile);
// 0x820304B0 always.
uint32_t VKR_CALL VectorUnsupported(PageDescriptor* page);
// Into targets of format 3 (gray value of each pixel) or 5, 4 or 6, 1.
// background: COLORREF of the unpainted pixels (above 0xFFFFFF, none:
// white).  Results: 0; 0x82030011 no picture; 0x82030001 a target of
// another format or size, or without frame buffer; 0x820301F4 stopped
// through progress (may be null); a lock's status; a Win32 error.
uint32_t VKR_CALL VectorRasterize(PageDescriptor* page, PageDescriptor* target, uint32_t background,
                                  DCallback* progress);
uint32_t VKR_CALL VectorRasterizeAlpha(PageDescriptor* page, PageDescriptor* target, uint32_t background,
                                       DCallback* progress);
uint32_t VKR_CALL VectorRasterizeMono(PageDescriptor* page, PageDescriptor* target, uint32_t background,
                                      DCallback* progress);
// Plays the picture into hdc so that the page-pixel window (left, top) -
// (right, bottom) lands on dest.  No picture: 0x82030011; a null device
// context or rectangle, or an empty window: 0x82030001.
uint32_t VKR_CALL VectorDrawPicture(PageDescriptor* page, void* hdc, const VKR_RECT* dest, double left,
                                    double top, double right, double bottom);

#endif

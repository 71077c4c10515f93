// The page record and the family base of page operations.
//
// Contents
//   PageRecord         the record behind an IMG_PAGE handle
//   page geometry      width, height, bits per pixel from the header
//   PageEnter          the fixed checks of a page operation + capability query
//   PageInstallFrameBuffer   replace the pixels after a worker succeeded
//
// Shape of a page operation (every exported operation follows it):
//
//   static const Worker kWorkers[] = {nullptr, Mono, Index8, ...};  // by format
//   static_assert(IsPerFormat(kWorkers), "...");                   // core/pixel_format.h
//   static bool Select(uint32_t format, uint32_t* preferred) { ... } // selector
//   IMG_STATUS IMG_PageDoThing(IMG_PAGE handle, ...) {
//     uint32_t st;
//     PageRecord* page = PageEnter(handle, Select, &st);   // tag, decoded, DC
//     if (!page) return st;                                // or the query answer
//     Worker w = ...selector...;  if (!w) return IMG_E_INVALIDFORMAT;
//     ...w(&page->d, rect, args, page->callback)...
//   }
#ifndef VKR_CORE_PAGE_H
#define VKR_CORE_PAGE_H

#include <stdint.h>

#include "core/capability.h"
#include "core/handles.h"
#include "core/pixel_format.h"
#include "core/runtime/dstring.h"
#include "core/runtime/progress.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

struct ImageRecord;     // image/image.h
struct VectorFunctions; // formats/format_module.h

struct PageRecord {
  uint32_t tag;  // kPageTag
  DStringW name;
  PageDescriptor d;  // what modules and workers receive
  const VectorFunctions* vectorFunctions;
  void* dcHandle;     // HDC handed out, or the marker 1 of a locked DIB section
  void* dcOldObject;  // object selected out of that device context
  void* dcBitmap;     // DIB section selected into it
  VKR_RECT dcRect;    // page rectangle the device context covers
  DCallbackImpl callback;
  DStringW swapPath;  // ends with a path separator when not empty
  uint32_t swapViewSize;
  uint32_t swapThreshold;
  uint32_t swapMode;
  ImageRecord* ownerImage;
};

// ---- geometry -------------------------------------------------------------

inline uint32_t PageWidth(const PageDescriptor* d) { return static_cast<uint32_t>(d->bitmapInfo.biWidth); }
inline uint32_t PageHeight(const PageDescriptor* d) { return static_cast<uint32_t>(d->bitmapInfo.biHeight); }
inline uint32_t PageBpp(const PageDescriptor* d) { return d->bitmapInfo.biBitCount; }
inline uint32_t PagePaletteCount(const PageDescriptor* d) { return d->bitmapInfo.biClrUsed; }
inline bool PageIsDecoded(const PageDescriptor* d) { return d->filePageIndex < 0; }
inline bool PageIsVector(const PageDescriptor* d) { return d->pixelFormat == IMG_PF_VECTOR; }
inline bool PageHasAlpha(uint32_t format) { return FormatHasAlpha(format); }
// Channel mask of "all channels" for a format: 7 with alpha, else 3.
inline uint32_t PageAllChannels(uint32_t format) { return PageHasAlpha(format) ? 7u : 3u; }
uint32_t BitsPerPixelOfFormat(uint32_t format);  // 0 for codes outside 1..6
// The gray palette of gray pages: entry i is (i, i, i, 0), 256 entries.
void WriteGrayPalette(VKR_RGBQUAD* palette);
// The gray palette written into the page's palette, used count 256.
inline void PageSetGrayPalette(PageDescriptor* d) {
  WriteGrayPalette(d->palette);
  d->bitmapInfo.biClrUsed = 256;
}

inline PageRecord* PageFromHandle(void* handle) {
  return HasTag(handle, kPageTag) ? static_cast<PageRecord*>(handle) : nullptr;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline PageRecord* PageFromDescriptor(PageDescriptor* d) {
  return reinterpret_cast<PageRecord*>(reinterpret_cast<char*>(d) - offsetof(PageRecord, d));
}
#pragma GCC diagnostic pop

// ---- the family base ----------------------------------------------------

// Checks of a page that must be present: tag (0x82030001), decoded
// (0x82032713), no device context handed out (0x82032716).  0 when usable.
uint32_t PageCheck(const void* handle);

// Frame of a page operation.  Returns the page when the handle is a usable
// page; otherwise null and *status holds the answer: a failed check, or the
// capability query's answer when the handle addresses a format code and the
// operation supports the query (selector non-null).
PageRecord* PageEnter(void* handle, CapabilitySelector selector, uint32_t* status);
PageRecord* PageEnter(void* handle, const CapabilityRange& range, uint32_t* status);

// Installs a new frame buffer built for the page (by CreatePageFrameBuffer,
// filled by a worker): the old one is released, width and height follow the
// new one, change flags bits 0 and 1 are set.  Call only on success; on
// failure Release the new frame buffer and leave the page alone.
void PageInstallFrameBuffer(PageRecord* page, DFrameBuffer* fb);

#endif

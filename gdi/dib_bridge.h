// The bridge between pages and DIB memory: what rendering, device contexts,
// bitmaps, the clipboard and the Open dialog's preview share.
//
// Contents
//   DibInfo             a BITMAPINFO with a 256-entry colour table
//   DibViewFormat       the format a page is shown to GDI in (4 -> 3)
//   DibInfoForPage      the GDI view of a page rectangle
//   DibStride           row bytes of DIB memory
//   DibView             DIB memory (a DIB section's bits, a clipboard
//                       block's pixel array, a scratch buffer) as a page
//                       descriptor over a user-memory frame buffer, so the
//                       rectangle-copy and scaling workers reach it
//   DibCopyFromPage     page rectangle -> DIB view (the view's format)
//   DibCopyToPage       DIB view -> page rectangle (alpha of 4 pages kept)
//   DibSection          a DIB section of a page rectangle, RAII
//
// DIB memory is bottom-up unless made top-down: a view wraps it with row
// step -(row bytes) from its last row, so that row 0 of the view is the
// top of the picture either way.
//
// A preview picture of a page, for example (a DIB section the caller keeps):
//   DibInfo info;  DibInfoForPage(&page->d, w, h, false, &info);
//   info.header.biBitCount = 32;  info.header.biClrUsed = 0;
//   DibSection dib;  if (!dib.Create(nullptr, info)) return IMG_E_GDI;
//   DibView view;  view.Init(IMG_PF_BGRA32, w, h, dib.bits(), false, nullptr, 0);
//   SelectScaleWorker(page->d.pixelFormat, ..., IMG_PF_BGRA32, ..., mode)(
//       page->d.frameBuffer, l, t, r, b, view.frameBuffer(), &whole, &progress, palette);
// or draw it on a context with RenderPage (gdi/render.h).
#ifndef VKR_GDI_DIB_BRIDGE_H
#define VKR_GDI_DIB_BRIDGE_H

#include <windows.h>

#include <stdint.h>

#include "core/page.h"

struct DibInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// The format a page of `format` is shown to GDI in: gray with alpha (4) as
// 8-bit gray (3); every other raster format as itself.
inline uint32_t DibViewFormat(uint32_t format) { return format == IMG_PF_GRAYA16 ? IMG_PF_GRAY8 : format; }

// Row bytes of DIB memory: ((width x bits + 31) / 32) x 4.
inline uint32_t DibStride(uint32_t width, uint32_t bits) {
  return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bits + 31) / 32) * 4);
}

// The GDI view of a width x height rectangle of a raster page: its header
// with that size (bottom-up, positive height; negative for topDown), bits
// of DibViewFormat, compression 0, and its first min(paletteCount, 256)
// entries; a format 4 page: 8 bits, biClrUsed 0 and the gray ramp.
void DibInfoForPage(const PageDescriptor* page, int32_t width, int32_t height, bool topDown, DibInfo* out);

// DIB memory of width x height pixels of a raster format (1..6) seen as a
// page: descriptor with that format, size, palette (copied, count entries)
// and a user-memory frame buffer over bits.  The memory stays the caller's
// and must outlive the view.
class DibView {
 public:
  DibView() = default;
  ~DibView();
  DibView(const DibView&) = delete;
  DibView& operator=(const DibView&) = delete;

  // bits: the lowest address of the memory; rows rowBytes apart (0:
  // DibStride(width, bits of format)).  0x82030001 for a bad format or
  // size, else the frame buffer's status.
  uint32_t Init(uint32_t format, uint32_t width, uint32_t height, void* bits, bool topDown,
                const VKR_RGBQUAD* palette, uint32_t paletteCount, uint32_t rowBytes = 0);

  PageDescriptor* descriptor() { return &d_; }
  DFrameBuffer* frameBuffer() { return d_.frameBuffer; }

 private:
  PageDescriptor d_ = {};
};

// Copies the page's pixels of pageRect (inside the page) into the whole
// view by the rectangle-copy worker for (view format <- page format) with
// flags 3.  0x82030011 when the pair has no worker; the worker's status.
uint32_t DibCopyFromPage(DibView& view, const PageDescriptor* page, const VKR_RECT& pageRect,
                         DCallback* progress);

// Copies the view (from its pixel 0, 0) back into the page at pageRect,
// clipped by the shared clipping rule, by the worker for (page format <-
// view format) with flags 3; a format 4 page takes the gray values and
// keeps its alpha.  Change flags bit 0 is set when pixels were written.
uint32_t DibCopyToPage(PageDescriptor* page, const VKR_RECT& pageRect, DibView& view, DCallback* progress);

// A DIB section in the GDI view of a page rectangle, deleted with the
// object unless Release()d to the caller.
class DibSection {
 public:
  DibSection() = default;
  ~DibSection() {
    if (bitmap_) DeleteObject(bitmap_);
  }
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  // CreateDIBSection on dc (null: a screen context, released again) with
  // info, DIB_RGB_COLORS, section and offset.  false when GDI gives no
  // bitmap or no bits.
  bool Create(HDC dc, const DibInfo& info, HANDLE section = nullptr, DWORD offset = 0);
  HBITMAP bitmap() const { return bitmap_; }
  void* bits() const { return bits_; }
  HBITMAP Release() {
    HBITMAP b = bitmap_;
    bitmap_ = nullptr;
    return b;
  }

 private:
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
};

// The page rectangle clipped to the page: the whole page for null; false
// when empty.
bool DibClipToPage(const PageDescriptor* page, const VKR_RECT* rect, VKR_RECT* out);

// A DIB section holding a copy of rect (inside the page) of a raster page
// in its GDI view, made on dc (null: the screen).  0x82032715 when GDI
// fails; 0x82030011 without a copy worker; else the copy's status, with
// *out the bitmap (the caller's) on success.
uint32_t DibSectionOfPage(PageRecord* page, const VKR_RECT& rect, HDC dc, HANDLE section, DWORD offset,
                          HBITMAP* out);

#endif

// DIB sections and device contexts of pages: IMG_PageGetDibSection,
// IMG_PageGetDC, IMG_PageReleaseDC, and the locked DIB section of ordinals
// 196 (PageLockAsDibSection) and 197 (PageUnlockDibSection).
//
// While a context is out the page records it (dcHandle, the object it
// replaced in the context, the DIB section, and the page rectangle the DIB
// shows: the caller's rectangle clipped to the page, so that every context
// pixel goes back onto the page pixel it showed).  A locked DIB section
// marks dcHandle with 1 and keeps its frame-buffer lock in dcOldObject.
#include <windows.h>

#include <string.h>

#include "gdi/dib_bridge.h"
#include "vkrlib30.h"

namespace {

const CapabilityRange kGdiFormats = {IMG_PF_MONO, IMG_PF_BGRA32, IMG_PF_BGR24};
const CapabilityRange kLockFormats = {IMG_PF_BGRA32, IMG_PF_BGRA32, IMG_PF_BGRA32};
void* const kLockedDibMarker = reinterpret_cast<void*>(1);

void ClearDeviceContextFields(PageRecord* page) {
  page->dcHandle = nullptr;
  page->dcOldObject = nullptr;
  page->dcBitmap = nullptr;
  page->dcRect = VKR_RECT{0, 0, 0, 0};
}

// The raster page behind a handle for the DIB operations, or null with
// *status set (the capability query answered, a failed check, a vector page).
PageRecord* EnterRaster(IMG_PAGE handle, const CapabilityRange& range, uint32_t* status) {
  PageRecord* page = PageEnter(handle, range, status);
  if (page && (PageIsVector(&page->d) || !page->d.frameBuffer)) {
    *status = IMG_E_INVALIDFORMAT;
    return nullptr;
  }
  return page;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageGetDibSection(IMG_PAGE handle, IMG_HBITMAP* out, const VKR_RECT* rect,
                                                  IMG_HDC dc, IMG_HANDLE section, uint32_t offset) {
  uint32_t st;
  PageRecord* page = EnterRaster(handle, kGdiFormats, &st);
  if (!page) return st;
  if (!out) return IMG_E_INVALIDARG;
  VKR_RECT r;
  if (!DibClipToPage(&page->d, rect, &r)) return IMG_E_INVALIDARG;
  HBITMAP bitmap = nullptr;
  st = DibSectionOfPage(page, r, dc, section, offset, &bitmap);
  if (!IMG_FAILED(st)) *out = bitmap;
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetDC(IMG_PAGE handle, IMG_HDC reference, const VKR_RECT* rect, IMG_HDC* out) {
  if (out && HasTag(handle, kPageTag)) *out = nullptr;
  uint32_t st;
  PageRecord* page = EnterRaster(handle, kGdiFormats, &st);
  if (!page) return st;
  if (!out) return IMG_E_INVALIDARG;
  VKR_RECT r;
  if (!DibClipToPage(&page->d, rect, &r)) return IMG_E_INVALIDARG;
  HDC dc = CreateCompatibleDC(reference);
  if (!dc) return IMG_E_GDI;
  HBITMAP bitmap = nullptr;
  st = DibSectionOfPage(page, r, dc, nullptr, 0, &bitmap);
  HGDIOBJ old = IMG_FAILED(st) ? nullptr : SelectObject(dc, bitmap);
  if (!old) {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
    return IMG_FAILED(st) ? st : IMG_E_GDI;
  }
  GdiFlush();
  page->dcOldObject = old;
  page->dcBitmap = bitmap;
  page->dcHandle = dc;
  page->dcRect = r;
  *out = dc;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageReleaseDC(IMG_PAGE handle, IMG_HDC hdc) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (!PageIsDecoded(&page->d)) return IMG_E_NOTDECODED;
  if (!page->dcHandle) return IMG_OK;
  if (page->dcHandle == kLockedDibMarker || page->dcHandle != hdc) return IMG_E_INVALIDARG;
  HDC dc = static_cast<HDC>(page->dcHandle);
  HBITMAP bitmap = static_cast<HBITMAP>(page->dcBitmap);
  GdiFlush();
  SelectObject(dc, static_cast<HGDIOBJ>(page->dcOldObject));
  // What was drawn goes back whatever happens next; the context goes in
  // every case, and the copy's status is the answer.
  uint32_t st = IMG_E_GDI;
  DIBSECTION ds;
  memset(&ds, 0, sizeof ds);
  if (GetObjectW(bitmap, sizeof ds, &ds) == int(sizeof ds) && ds.dsBm.bmBits) {
    DibView view;
    st = view.Init(DibViewFormat(page->d.pixelFormat), uint32_t(ds.dsBm.bmWidth), uint32_t(ds.dsBm.bmHeight),
                   ds.dsBm.bmBits, ds.dsBmih.biHeight < 0, page->d.palette, ds.dsBmih.biClrUsed);
    if (!IMG_FAILED(st)) st = DibCopyToPage(&page->d, page->dcRect, view, &page->callback);
  }
  DeleteObject(bitmap);
  DeleteDC(dc);
  ClearDeviceContextFields(page);
  return st;
}

IMG_API IMG_STATUS VKR_CALL PageLockAsDibSection(IMG_PAGE handle, const VKR_RECT* rect, IMG_HBITMAP* bitmap,
                                                  DBitsData* bits) {
  (void)rect;
  uint32_t st;
  PageRecord* page = EnterRaster(handle, kLockFormats, &st);
  if (!page) return st;
  if (!bitmap || !bits) return IMG_E_INVALIDARG;
  if (page->d.pixelFormat != IMG_PF_BGRA32) return IMG_E_INVALIDFORMAT;
  const int32_t w = page->d.bitmapInfo.biWidth, h = page->d.bitmapInfo.biHeight;
  const VKR_RECT whole = {0, 0, w, h};
  DBitsData lock;
  memset(&lock, 0, sizeof lock);
  st = page->d.frameBuffer->LockRect(&whole, VKR_ACCESS_READWRITE, &lock);
  if (IMG_FAILED(st)) return st;
  DibInfo info;
  DibInfoForPage(&page->d, w, h, true, &info);
  DibSection dib;
  // The page keeps its own copy of the lock, so that ordinal 197 unlocks
  // only with the descriptor handed out here.
  DBitsData* kept = static_cast<DBitsData*>(MKallocI(sizeof(DBitsData), 255));
  if (!kept || !dib.Create(nullptr, info)) {
    page->d.frameBuffer->UnlockRect(&lock);
    if (kept) MKfree(kept);
    return kept ? IMG_E_GDI : IMG_E_OUTOFMEMORY;
  }
  *kept = lock;
  // Top-down, so the DIB's rows are the page's rows in order.
  const size_t rowBytes = size_t(w) * 4;
  for (int32_t y = 0; y < h; ++y)
    memcpy(static_cast<uint8_t*>(dib.bits()) + size_t(y) * rowBytes, lock.bits + intptr_t(y) * lock.stride, rowBytes);
  page->dcHandle = kLockedDibMarker;
  page->dcOldObject = kept;
  page->dcBitmap = dib.bitmap();
  page->dcRect = whole;
  *bits = lock;
  *bitmap = dib.Release();
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL PageUnlockDibSection(IMG_PAGE handle, DBitsData* bits) {
  PageRecord* page = PageFromHandle(handle);
  if (!page || !bits) return IMG_E_INVALIDARG;
  if (page->dcHandle != kLockedDibMarker) return IMG_OK;
  DBitsData* kept = static_cast<DBitsData*>(page->dcOldObject);
  if (memcmp(kept, bits, sizeof *bits) != 0) return IMG_E_INVALIDARG;
  HBITMAP bitmap = static_cast<HBITMAP>(page->dcBitmap);
  GdiFlush();
  DIBSECTION ds;
  memset(&ds, 0, sizeof ds);
  const int32_t w = page->dcRect.right, h = page->dcRect.bottom;
  if (GetObjectW(bitmap, sizeof ds, &ds) == int(sizeof ds) && ds.dsBm.bmBits && ds.dsBm.bmWidth == w &&
      ds.dsBm.bmHeight == h) {
    const size_t rowBytes = size_t(w) * 4;
    for (int32_t y = 0; y < h; ++y)
      memcpy(kept->bits + intptr_t(y) * kept->stride, static_cast<uint8_t*>(ds.dsBm.bmBits) + size_t(y) * rowBytes,
             rowBytes);
    page->d.changeFlags |= 1u;
  }
  const uint32_t st = page->d.frameBuffer->UnlockRect(kept);
  MKfree(kept);
  DeleteObject(bitmap);
  ClearDeviceContextFields(page);
  return st;
}

// Page records and simple properties.  Creating a page with its pixels,
// cloning and decoding need the colour operations and the image container:
// they are in image/page_make.cpp.
//
// Contents
//   record helpers      PageRecordNew, PageEmpty, PageRecordFree
//   owner detach        PageSetOwnerDetach
//   destruction         IMG_PageDestroy
//   properties          size, format, background colour, names, DPI, flags,
//                       callbacks
#include "core/page_life.h"

#include <string.h>

#include <new>

#include "core/parameter_set.h"
#include "core/swap.h"

namespace {

constexpr uint32_t kDpiX = 0x44504958u;  // 'DPIX'
constexpr uint32_t kDpiY = 0x44504959u;  // 'DPIY'
// Start value of bgColor. IMG_PageGetBgColor hands the field out as it is, so a new page reports
// this value and not an error.
constexpr uint32_t kNoColor = 0xFF000000u;
constexpr uint32_t kNoTransparentColor = 0xFFFFFFFFu;

}  // namespace

// ---- owner detach ---------------------------------------------------------

namespace {
// One hook for the whole process. While it is null, PageEmpty skips the call to the owner.
PageOwnerDetach g_ownerDetach = nullptr;
}

void PageSetOwnerDetach(PageOwnerDetach detach) { g_ownerDetach = detach; }

// ---- record helpers -------------------------------------------------------

PageRecord* PageRecordNew(uint32_t* status) {
  void* mem = MKallocI(sizeof(PageRecord), 255);
  if (!mem) {
    *status = IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  memset(mem, 0, sizeof(PageRecord));
  // Placement new runs the constructors of the string and callback members inside the MKallocI
  // block. The record must therefore end with an explicit destructor call and MKfree, not with
  // delete.
  PageRecord* page = new (mem) PageRecord();
  page->tag = kPageTag;
  // A negative index counts as decoded, so a new page passes that test of PageCheck before it has
  // any pixels.
  page->d.filePageIndex = -1;
  page->d.bgColor = kNoColor;
  page->d.transparentColor = kNoTransparentColor;
  page->d.bitmapInfo.biSize = 40;
  page->d.formatParams = ParameterSetCreate();
  // The steps run left to right and registration comes last, so the failure path has no handle to
  // unregister. Only the parameter set needs a release of its own there.
  if (!page->d.formatParams || !SwapCopyDefaults(page) || !HandleRegister(page)) {
    if (page->d.formatParams) ParameterSetDestroy(page->d.formatParams);
    page->~PageRecord();
    MKfree(mem);
    *status = IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  *status = IMG_OK;
  return page;
}

// Takes the content out of a page but keeps the record usable. Name, colours, callback and swap
// settings are not reset here, while the format parameters, and with them the DPI, are cleared.
// The owner's hook runs first and so still finds the content in place.
void PageEmpty(PageRecord* page) {
  if (page->ownerImage && g_ownerDetach) g_ownerDetach(page->ownerImage, page);
  PageDescriptor& d = page->d;
  // A vector page's picture belongs to its vector functions.
  if (PageIsVector(&d) && page->vectorFunctions && page->vectorFunctions->ReleasePicture)
    page->vectorFunctions->ReleasePicture(&d);
  // This must follow ReleasePicture, because PageIsVector reads pixelFormat to decide whether
  // there is a picture to release.
  d.pixelFormat = 0;
  d.filePageIndex = -1;
  if (d.formatParams) d.formatParams->Clear();
  d.bitmapInfo.biWidth = 0;
  d.bitmapInfo.biHeight = 0;
  d.bitmapInfo.biBitCount = 0;
  if (d.frameBuffer) {
    d.frameBuffer->Release();
    d.frameBuffer = nullptr;
  }
  if (d.vectorObject) {
    d.vectorObject->Release();
    d.vectorObject = nullptr;
  }
  page->vectorFunctions = nullptr;
  // A plain assignment, unlike the OR in PageInstallFrameBuffer: earlier bits are dropped, so 1 or
  // 3 becomes 2.
  d.changeFlags = 2;
}

void PageRecordFree(PageRecord* page) {
  if (!page) return;
  // Emptying comes before the parameter set is destroyed, because PageEmpty still calls Clear on
  // that set.
  PageEmpty(page);
  HandleUnregister(page);
  if (page->d.formatParams) ParameterSetDestroy(page->d.formatParams);
  page->tag = 0;
  page->~PageRecord();
  MKfree(page);
}

// ---- destruction ----------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageDestroy(IMG_PAGE handle) {
  if (!handle) return IMG_OK;
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // The caller gets IMG_OK although the page lives on, so success does not prove that the record
  // is gone.
  if (page->ownerImage) return IMG_OK;  // the image destroys its pages
  PageRecordFree(page);
  return IMG_OK;
}

// ---- properties -----------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageGetSize(IMG_PAGE handle, uint32_t* width, uint32_t* height) {
  // PageFromHandle tests the tag alone, not the state that PageCheck asks for. The properties can
  // thus be read while a page is undecoded or its device context is handed out.
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (width) *width = PageWidth(&page->d);
  if (height) *height = PageHeight(&page->d);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormat(IMG_PAGE handle, uint32_t* format) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (format) *format = page->d.pixelFormat;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetBgColor(IMG_PAGE handle, uint32_t* color) {
  PageRecord* page = PageFromHandle(handle);
  if (!page || !color) return IMG_E_INVALIDARG;
  *color = page->d.bgColor;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetBgColor(IMG_PAGE handle, uint32_t color) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // Only the field changes: no pixel is repainted and changeFlags stays as it was.
  page->d.bgColor = color;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetNameW(IMG_PAGE handle, const VKR_WCHAR* name) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // The text is copied aside before the page's name is touched, so running out of memory in that
  // copy leaves the old name intact. A null name leaves fresh empty and so empties the page's
  // name.
  DStringW fresh;
  if (name && !fresh.Assign(name)) return IMG_E_OUTOFMEMORY;
  if (!page->name.Assign(fresh)) return IMG_E_OUTOFMEMORY;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetNameA(IMG_PAGE handle, const char* name) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // The old name goes first here, so a failure leaves the page with an empty name, not with the
  // previous one.
  page->name.Clear();
  if (name && !page->name.Append(name, -1)) {
    page->name.Clear();
    return IMG_E_OUTOFMEMORY;
  }
  return IMG_OK;
}

// Result: 0 for an empty name (buffer untouched), else the name's length in
// 16-bit units plus 1; the text is copied truncated and terminated.
IMG_API uint32_t VKR_CALL IMG_PageGetNameW(IMG_PAGE handle, VKR_WCHAR* buffer, uint32_t size) {
  PageRecord* page = PageFromHandle(handle);
  if (!page || page->name.empty()) return 0;
  if (buffer && size) ds_strcpyn(buffer, page->name.c_str(), size);
  // The full length is returned even when the copy was cut: a name of 10 units with size 4 gives
  // 11. A call with a null buffer therefore tells the size to allocate.
  return static_cast<uint32_t>(page->name.size() + 1);
}

IMG_API uint32_t VKR_CALL IMG_PageGetNameA(IMG_PAGE handle, char* buffer, uint32_t size) {
  PageRecord* page = PageFromHandle(handle);
  if (!page || page->name.empty()) return 0;
  if (buffer && size) {
    DString text;
    if (!page->name.ToMulti(text)) {
      buffer[0] = '\0';
    } else {
      // size is at least 1 here, so size - 1 cannot wrap. With 10 bytes of text and size 4, n is 3
      // and the terminator goes into buffer[3].
      size_t n = text.size() < size - 1 ? text.size() : size - 1;
      memcpy(buffer, text.c_str(), n);
      buffer[n] = '\0';
    }
  }
  return static_cast<uint32_t>(page->name.size() + 1);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetDPI(IMG_PAGE handle, uint32_t* x, uint32_t* y) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  ParameterSet* set = page->d.formatParams;
  // A missing set or a missing entry reads as 0 and the call still succeeds, so 0 stands for a
  // resolution that is not set.
  if (x && (!set || set->GetLong(kDpiX, x) != IMG_OK)) *x = 0;
  if (y && (!set || set->GetLong(kDpiY, y) != IMG_OK)) *y = 0;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetDPI(IMG_PAGE handle, uint32_t x, uint32_t y) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  uint32_t status = IMG_OK;
  ParameterSet* set = PageParams(page, &status);
  if (!set) return status;
  // Zero means "leave this one alone": (300, 0) changes x only. x is stored before y, so a failure
  // on y leaves the new x in place.
  if (x && (status = set->SetLong(kDpiX, x)) != IMG_OK) return status;
  if (y && (status = set->SetLong(kDpiY, y)) != IMG_OK) return status;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetIntFlags(IMG_PAGE handle, uint32_t* flags) {
  PageRecord* page = PageFromHandle(handle);
  if (!page || !flags) return IMG_E_INVALIDARG;
  uint32_t f = 0;
  // Bits 0 and 1 report the two states in which PageCheck refuses a page; bit 2 reports locked
  // blocks, which PageCheck does not look at. An undecoded page with a locked block gives 1 | 4 =
  // 5.
  if (!PageIsDecoded(&page->d)) f |= 1;
  if (page->dcHandle) f |= 2;
  if (page->d.frameBuffer && page->d.frameBuffer->GetLockedBlocksCount() > 0) f |= 4;
  *flags = f;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetCallback(IMG_PAGE handle, IMG_PROGRESS_PROC proc, int64_t user) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // The pair is kept in the record's own callback object, so it stays in force for later
  // operations on this page until it is set again.
  page->callback.SetExtCallBack(proc, user);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetCallback(IMG_PAGE handle, IMG_PROGRESS_PROC* proc, int64_t* user) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  page->callback.GetExtCallBack(proc, user);
  return IMG_OK;
}

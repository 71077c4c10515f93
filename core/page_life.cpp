// Page lifetime and simple properties.
//
// Contents
//   record helpers      PageRecordNew, PageEmpty, PageRecordFree
//   creation            IMG_PageCreateNew
//   destruction         IMG_PageDestroy
//   cloning             IMG_PageClone
//   properties          size, format, background colour, names, DPI, flags,
//                       callbacks
#include "core/page_life.h"

#include <string.h>

#include <new>

#include "color/copy_convert.h"
#include "color/fill.h"
#include "core/swap.h"
#include "formats/parameter_set.h"
#include "image/image.h"

namespace {

// Builds, empties, clones and frees page records and serves their simple properties. Creation and
// cloning both start from PageRecordNew, fill the descriptor and attach the contents; a failure
// after that goes to PageRecordFree, so a half-built record never reaches the caller.
// PageRecordFree in turn runs PageEmpty, which detaches the page from its image and releases what
// it holds. The property calls resolve the handle with PageFromHandle and so also serve pages that
// are not decoded, while IMG_PageClone insists on PageCheck.
constexpr uint32_t kDpiX = 0x44504958u;  // 'DPIX'
constexpr uint32_t kDpiY = 0x44504959u;  // 'DPIY'
constexpr uint32_t kNoColour = 0xFF000000u;
constexpr uint32_t kNoTransparentColour = 0xFFFFFFFFu;

void SetHeader(PageDescriptor* d, uint32_t width, uint32_t height, uint32_t bpp) {
  VKR_BITMAPINFOHEADER& h = d->bitmapInfo;
  // biClrUsed is carried across the memset, so resetting the header does not lose the palette
  // count; the other fields are written anew or stay 0.
  uint32_t used = h.biClrUsed;
  memset(&h, 0, sizeof h);
  h.biSize = 40;
  h.biWidth = static_cast<int32_t>(width);
  h.biHeight = static_cast<int32_t>(height);
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bpp);
  h.biXPelsPerMeter = 72;
  h.biYPelsPerMeter = 72;
  h.biClrUsed = used;
}

// Entry i becomes the gray (i, i, i), so entry 128 has 128 in all three channels and a gray value
// is its own palette index.
void WriteGrayRamp(PageDescriptor* d) {
  for (uint32_t i = 0; i < 256; ++i) {
    VKR_RGBQUAD& q = d->palette[i];
    q.rgbBlue = q.rgbGreen = q.rgbRed = static_cast<uint8_t>(i);
    q.rgbReserved = 0;
  }
  d->bitmapInfo.biClrUsed = 256;
}

}  // namespace

// ---- record helpers -------------------------------------------------------

PageRecord* PageRecordNew(uint32_t* status) {
  void* mem = MKallocI(sizeof(PageRecord), 255);
  if (!mem) {
    *status = IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  // The zero fill has to come before the placement new; done afterwards it would wipe what the
  // constructors of members such as name and callback have set up.
  memset(mem, 0, sizeof(PageRecord));
  PageRecord* page = new (mem) PageRecord();
  page->tag = kPageTag;
  page->d.filePageIndex = -1;
  page->d.bgColor = kNoColour;
  page->d.transparentColor = kNoTransparentColour;
  page->d.bitmapInfo.biSize = 40;
  page->d.formatParams = ParameterSetCreate();
  // Registration is the last step of the chain, so a failure in an earlier one leaves no handle to
  // unregister.
  if (!page->d.formatParams || !SwapCopyDefaults(page) || !HandleRegister(page)) {
    if (page->d.formatParams) ParameterSetDestroy(page->d.formatParams);
    // A record made by placement new in a raw block needs its destructor run by hand; MKfree only
    // gives the memory back.
    page->~PageRecord();
    MKfree(mem);
    *status = IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  *status = IMG_OK;
  return page;
}

void PageEmpty(PageRecord* page) {
  if (page->ownerImage) ImageRemovePageEntry(page->ownerImage, page);
  PageDescriptor& d = page->d;
  // A vector page's picture belongs to its vector functions.
  if (PageIsVector(&d) && page->vectorFunctions && page->vectorFunctions->ReleasePicture)
    page->vectorFunctions->ReleasePicture(&d);
  // Reset only now, because the vector test and ReleasePicture above still work on the descriptor
  // as it was.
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
  // With this and the pointers nulled above, PageEmpty can run again on the same record without a
  // second Release, as happens when PageRecordFree follows an earlier PageEmpty.
  page->vectorFunctions = nullptr;
  d.changeFlags = 2;
}

// Accepts null. PageEmpty goes first because it still uses the owner link and the parameter set;
// it only clears that set, so the set itself is destroyed here.
void PageRecordFree(PageRecord* page) {
  if (!page) return;
  PageEmpty(page);
  HandleUnregister(page);
  if (page->d.formatParams) ParameterSetDestroy(page->d.formatParams);
  page->tag = 0;
  page->~PageRecord();
  MKfree(page);
}

// ---- creation -------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageCreateNew(uint32_t width, uint32_t height, uint32_t pixelFormat,
                                              uint32_t colour, IMG_PAGE* out) {
  if (out) *out = nullptr;
  // The format is judged before out, so a call with both wrong gets IMG_E_INVALIDFORMAT.
  if (pixelFormat < IMG_PF_MONO || pixelFormat > IMG_PF_BGRA32) return IMG_E_INVALIDFORMAT;
  if (!out) return IMG_E_INVALIDARG;
  uint32_t status;
  PageRecord* page = PageRecordNew(&status);
  if (!page) return status;
  const uint32_t bpp = BitsPerPixelOfFormat(pixelFormat);
  page->d.pixelFormat = pixelFormat;
  // The header keeps sizes as signed 32-bit numbers: 0x7FFFFFFF still fits, 0x80000000 would turn
  // negative. The record already exists at this point and must be freed on the way out.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
    PageRecordFree(page);
    return IMG_E_WRONGSTATE;
  }
  SetHeader(&page->d, width, height, bpp);
  // Must stay ahead of WriteGrayRamp, which raises the count to 256 for the two gray formats.
  page->d.bitmapInfo.biClrUsed = 0;
  DFrameBuffer* fb = CreatePageFrameBuffer(page, width, height, bpp, 4, &status);
  if (!fb) {
    PageRecordFree(page);
    return status;
  }
  // From here the record owns fb, so PageRecordFree also releases it if the fill fails.
  page->d.frameBuffer = fb;
  if (pixelFormat == IMG_PF_GRAY8 || pixelFormat == IMG_PF_GRAYA16) WriteGrayRamp(&page->d);
  status = FillPageRect(page, nullptr, colour, PageAllChannels(pixelFormat));
  if (IMG_FAILED(status)) {
    PageRecordFree(page);
    return status;
  }
  // Reset after the fill, so a new page starts without change flags whatever the steps above have
  // set.
  page->d.changeFlags = 0;
  *out = reinterpret_cast<IMG_PAGE>(page);
  return IMG_OK;
}

// ---- destruction ----------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageDestroy(IMG_PAGE handle) {
  // IMG_OK does not prove that the record is gone: null gives it too, and so does a page that
  // still belongs to an image and stays alive there.
  if (!handle) return IMG_OK;
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (page->ownerImage) return IMG_OK;  // the image destroys its pages
  PageRecordFree(page);
  return IMG_OK;
}

// ---- cloning --------------------------------------------------------------

uint32_t PageCloneRecord(PageRecord* src, const VKR_RECT* rect, PageRecord** out) {
  // Works in steps: clip the rectangle, make a new record, copy the descriptive fields, then the
  // contents. Background and transparent colour are not among the fields copied here. *out is
  // written only on success.
  const uint32_t width = PageWidth(&src->d), height = PageHeight(&src->d);
  VKR_RECT r = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  // Clips rect to the page. On a page of 100 by 80, {-5, 10, 200, 50} becomes {0, 10, 100, 50}, a
  // copy of 100 by 40. A rect that misses the page ends up with its edges crossed or equal and is
  // refused.
  if (rect) {
    if (rect->left > r.left) r.left = rect->left;
    if (rect->top > r.top) r.top = rect->top;
    if (rect->right < r.right) r.right = rect->right;
    if (rect->bottom < r.bottom) r.bottom = rect->bottom;
    if (r.left >= r.right || r.top >= r.bottom) return IMG_E_INVALIDARG;
  }
  // Judged after clipping, so a rect that reaches beyond the page on all sides still counts as
  // whole. Vector pages accept that, but no real part.
  const bool whole = r.left == 0 && r.top == 0 && r.right == static_cast<int32_t>(width) &&
                     r.bottom == static_cast<int32_t>(height);
  if (PageIsVector(&src->d) && !whole) return IMG_E_INVALIDFORMAT;
  if (!PageIsVector(&src->d) && !src->d.frameBuffer) return IMG_E_WRONGSTATE;

  uint32_t status;
  PageRecord* copy = PageRecordNew(&status);
  if (!copy) return status;
  PageDescriptor& d = copy->d;
  d.pixelFormat = src->d.pixelFormat;
  copy->vectorFunctions = src->vectorFunctions;
  if (!copy->name.Assign(src->name) ||
      (src->d.formatParams &&
       (status = d.formatParams->CopyFrom(src->d.formatParams)) != IMG_OK)) {
    PageRecordFree(copy);
    // If the name copy fails, CopyFrom is not reached and status still holds the IMG_OK from
    // PageRecordNew; the fallback then reports the lack of memory.
    return IMG_FAILED(status) ? status : IMG_E_OUTOFMEMORY;
  }
  // Brings over the source's full size as well; a raster copy gets its own size below, once its
  // frame buffer exists.
  d.bitmapInfo = src->d.bitmapInfo;
  memcpy(d.palette, src->d.palette, sizeof d.palette);
  IMG_PROGRESS_PROC proc;
  int64_t user;
  src->callback.GetExtCallBack(&proc, &user);
  copy->callback.SetExtCallBack(proc, user);

  if (PageIsVector(&src->d)) {
    // The picture is copied by the page's vector functions; the copy has no
    // frame buffer.
    const VectorFunctions* vf = src->vectorFunctions;
    // A page lacking vector functions or CopyPicture takes the same cleanup path as a failed copy.
    status = vf && vf->CopyPicture ? vf->CopyPicture(&src->d, &d) : IMG_E_NOTFORPAGEKIND;
    if (IMG_FAILED(status)) {
      PageRecordFree(copy);
      return status;
    }
    d.changeFlags = 0;
    *out = copy;
    return IMG_OK;
  }
  const uint32_t rw = static_cast<uint32_t>(r.right - r.left);
  const uint32_t rh = static_cast<uint32_t>(r.bottom - r.top);
  DFrameBuffer* fb = CreatePageFrameBuffer(copy, rw, rh, PageBpp(&src->d), 4, &status);
  if (!fb) {
    PageRecordFree(copy);
    return status;
  }
  // Buffer and size have to be in place before the worker runs, since it is given the target only
  // through &d.
  d.frameBuffer = fb;
  d.bitmapInfo.biWidth = static_cast<int32_t>(rw);
  d.bitmapInfo.biHeight = static_cast<int32_t>(rh);
  // The pixels go through the same-format worker of the rectangle copy.
  CopyWorker copyRect = SelectCopyWorker(d.pixelFormat, nullptr, src->d.pixelFormat, nullptr);
  // r.left and r.top are the offset into the source. Progress goes through the source's callback,
  // and a missing worker ends as IMG_E_WRONGSTATE.
  status = copyRect ? copyRect(&d, &src->d, nullptr, static_cast<uint32_t>(r.left),
                               static_cast<uint32_t>(r.top), 0, &src->callback)
                    : IMG_E_WRONGSTATE;
  if (IMG_FAILED(status)) {
    PageRecordFree(copy);
    return status;
  }
  d.changeFlags = 0;
  *out = copy;
  return IMG_OK;
}

// After a failure *out keeps the caller's old value, unlike in IMG_PageCreateNew, which nulls it
// first.
IMG_API IMG_STATUS VKR_CALL IMG_PageClone(IMG_PAGE handle, IMG_PAGE* out, const VKR_RECT* rect) {
  if (!HasTag(handle, kPageTag) || !out) return IMG_E_INVALIDARG;
  uint32_t status = PageCheck(handle);
  if (status != IMG_OK) return status;
  PageRecord* copy = nullptr;
  status = PageCloneRecord(reinterpret_cast<PageRecord*>(handle), rect, &copy);
  if (status == IMG_OK) *out = reinterpret_cast<IMG_PAGE>(copy);
  return status;
}

// ---- properties -----------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageGetSize(IMG_PAGE handle, uint32_t* width, uint32_t* height) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // Either pointer may be null when the caller wants just one of the sizes.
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

IMG_API IMG_STATUS VKR_CALL IMG_PageGetBgColor(IMG_PAGE handle, uint32_t* colour) {
  PageRecord* page = PageFromHandle(handle);
  // Unlike in the size and format getters, a null pointer is an error here.
  if (!page || !colour) return IMG_E_INVALIDARG;
  *colour = page->d.bgColor;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetBgColor(IMG_PAGE handle, uint32_t colour) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // Only the stored value changes; pixels and change flags stay as they are.
  page->d.bgColor = colour;
  return IMG_OK;
}

// The text is first built in a local string, so running out of memory there leaves the old name in
// place. A null name leaves that string empty and so clears the page's name.
IMG_API IMG_STATUS VKR_CALL IMG_PageSetNameW(IMG_PAGE handle, const VKR_WCHAR* name) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  DStringW fresh;
  if (name && !fresh.Assign(name)) return IMG_E_OUTOFMEMORY;
  if (!page->name.Assign(fresh)) return IMG_E_OUTOFMEMORY;
  return IMG_OK;
}

// The old name is dropped before the new one is converted; a failure therefore leaves the page
// unnamed, not with its former name.
IMG_API IMG_STATUS VKR_CALL IMG_PageSetNameA(IMG_PAGE handle, const char* name) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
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
  // Counts the whole name, not the part copied: "Scan" gives 5 even if the buffer holds 3 units. A
  // null buffer can thus be used to ask for the size.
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
      // One byte is kept for the terminator; size is not 0 here, so size - 1 cannot wrap. A text
      // of 10 bytes with size 4 gives n = 3 and the terminator in buffer[3].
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
  // A missing set or entry reads as 0 and the call still succeeds, so 0 tells the caller that no
  // value is available.
  if (x && (!set || set->GetLong(kDpiX, x) != IMG_OK)) *x = 0;
  if (y && (!set || set->GetLong(kDpiY, y) != IMG_OK)) *y = 0;
  return IMG_OK;
}

// A 0 leaves that axis unchanged. x is stored before y, so if y fails the new x remains.
IMG_API IMG_STATUS VKR_CALL IMG_PageSetDPI(IMG_PAGE handle, uint32_t x, uint32_t y) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  uint32_t status = IMG_OK;
  ParameterSet* set = PageParams(page, &status);
  if (!set) return status;
  if (x && (status = set->SetLong(kDpiX, x)) != IMG_OK) return status;
  if (y && (status = set->SetLong(kDpiY, y)) != IMG_OK) return status;
  return IMG_OK;
}

// Bits add up: 1 for not decoded, 2 for a DC handle present, 4 for locked blocks in the frame
// buffer. A decoded page with a DC handle and one locked block gives 6.
IMG_API IMG_STATUS VKR_CALL IMG_PageGetIntFlags(IMG_PAGE handle, uint32_t* flags) {
  PageRecord* page = PageFromHandle(handle);
  if (!page || !flags) return IMG_E_INVALIDARG;
  uint32_t f = 0;
  if (!PageIsDecoded(&page->d)) f |= 1;
  if (page->dcHandle) f |= 2;
  if (page->d.frameBuffer && page->d.frameBuffer->GetLockedBlocksCount() > 0) f |= 4;
  *flags = f;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetCallback(IMG_PAGE handle, IMG_PROGRESS_PROC proc, int64_t user) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  page->callback.SetExtCallBack(proc, user);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetCallback(IMG_PAGE handle, IMG_PROGRESS_PROC* proc, int64_t* user) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  page->callback.GetExtCallBack(proc, user);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageDecode(IMG_PAGE handle) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (PageIsDecoded(&page->d)) return IMG_OK;
  ImageRecord* image = page->ownerImage;
  // Decoding runs through the owning image by page index, so a page that is not decoded and has no
  // image cannot be decoded here.
  if (!image) return IMG_E_WRONGSTATE;
  int32_t index = ImageIndexOfPage(image, page);
  if (index < 0) return IMG_E_WRONGSTATE;
  ImageDecodePageAt(image, static_cast<uint32_t>(index), nullptr);
  // The outcome is taken from the image's lastStatus, so nothing that could change it may come
  // between the decode and this line.
  return image->lastStatus;
}

// Pages made from other parts of the library: a new page filled with a
// colour (the fill), a clone of a page or of a rectangle of it (the
// rectangle copy), and the decoding of a page of an image (the image
// container).  The records themselves are core/page_life.h's.
//
// Contents
//   creation            IMG_PageCreateNew
//   cloning             PageCloneRecord, IMG_PageClone
//   decoding            IMG_PageDecode
#include <string.h>

#include "color/copy_convert.h"
#include "color/fill.h"
#include "core/ops/clip.h"
#include "core/page_life.h"
#include "core/parameter_set.h"
#include "core/swap.h"
#include "image/image.h"

namespace {

// Builds pages by filling a new frame buffer or by copying an existing page, and has an image
// decode one of its pages. Creation and cloning run in the same order: a new record, its
// descriptor fields, the frame buffer, the pixels, and last the cleared change flags. A failure
// once the record exists frees it, so a caller gets a finished page or a status. Decoding makes no
// page here; it finds the page's index in its owner and passes that to the image.
void SetHeader(PageDescriptor* d, uint32_t width, uint32_t height, uint32_t bpp) {
  VKR_BITMAPINFOHEADER& h = d->bitmapInfo;
  // The colour count is carried across the memset; a caller that wants another count sets it
  // afterwards, as IMG_PageCreateNew does with 0.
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

}  // namespace

// ---- creation -------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageCreateNew(uint32_t width, uint32_t height, uint32_t pixelFormat,
                                              uint32_t color, IMG_PAGE* out) {
  // Cleared before the checks, so every failure leaves a null page. The format is tested before
  // out, so a bad format with a null out gives IMG_E_INVALIDFORMAT.
  if (out) *out = nullptr;
  if (pixelFormat < IMG_PF_MONO || pixelFormat > IMG_PF_BGRA32) return IMG_E_INVALIDFORMAT;
  if (!out) return IMG_E_INVALIDARG;
  uint32_t status;
  PageRecord* page = PageRecordNew(&status);
  if (!page) return status;
  const uint32_t bpp = BitsPerPixelOfFormat(pixelFormat);
  page->d.pixelFormat = pixelFormat;
  // The header holds both sizes as int32_t; 0x80000000 would turn negative there.
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
    PageRecordFree(page);
    return IMG_E_WRONGSTATE;
  }
  SetHeader(&page->d, width, height, bpp);
  page->d.bitmapInfo.biClrUsed = 0;
  DFrameBuffer* fb = CreatePageFrameBuffer(page, width, height, bpp, 4, &status);
  if (!fb) {
    PageRecordFree(page);
    return status;
  }
  // Attached before the fill, because FillPageRect is given only the page and has to reach its
  // pixels through it.
  page->d.frameBuffer = fb;
  if (pixelFormat == IMG_PF_GRAY8 || pixelFormat == IMG_PF_GRAYA16) PageSetGrayPalette(&page->d);
  status = FillPageRect(page, nullptr, color, PageAllChannels(pixelFormat));
  if (IMG_FAILED(status)) {
    PageRecordFree(page);
    return status;
  }
  // Cleared after palette and fill, so a flag raised by those steps does not reach the caller.
  page->d.changeFlags = 0;
  *out = reinterpret_cast<IMG_PAGE>(page);
  return IMG_OK;
}

// ---- cloning --------------------------------------------------------------

uint32_t PageCloneRecord(PageRecord* src, const VKR_RECT* rect, PageRecord** out) {
  const uint32_t width = PageWidth(&src->d), height = PageHeight(&src->d);
  VKR_RECT r;
  // A false result from the clip is an error only for a rectangle the caller gave; with rect null
  // the work goes on with r.
  if (!ClipToPage(&src->d, rect, &r) && rect) return IMG_E_INVALIDARG;
  const bool whole = r.left == 0 && r.top == 0 && r.right == static_cast<int32_t>(width) &&
                     r.bottom == static_cast<int32_t>(height);
  // CopyPicture takes no rectangle, so a vector page is cloned whole or not at all. The test uses
  // the clipped r: on a 100 x 50 page the rectangle 0,0,200,200 becomes 0,0,100,50 and passes.
  if (PageIsVector(&src->d) && !whole) return IMG_E_INVALIDFORMAT;
  if (!PageIsVector(&src->d) && !src->d.frameBuffer) return IMG_E_WRONGSTATE;

  uint32_t status;
  PageRecord* copy = PageRecordNew(&status);
  if (!copy) return status;
  PageDescriptor& d = copy->d;
  d.pixelFormat = src->d.pixelFormat;
  copy->vectorFunctions = src->vectorFunctions;
  // A status that is not itself a failure, as when only the name could not be assigned, is
  // returned as IMG_E_OUTOFMEMORY.
  if (!copy->name.Assign(src->name) ||
      (src->d.formatParams &&
       (status = d.formatParams->CopyFrom(src->d.formatParams)) != IMG_OK)) {
    PageRecordFree(copy);
    return IMG_FAILED(status) ? status : IMG_E_OUTOFMEMORY;
  }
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
  d.frameBuffer = fb;
  // The header was copied from the source, so it gets the size of the clipped part: left 10 and
  // right 30 give a width of 20.
  d.bitmapInfo.biWidth = static_cast<int32_t>(rw);
  d.bitmapInfo.biHeight = static_cast<int32_t>(rh);
  // The pixels go through the same-format worker of the rectangle copy.
  CopyWorker copyRect = SelectCopyWorker(d.pixelFormat, nullptr, src->d.pixelFormat, nullptr);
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

// Unlike IMG_PageCreateNew, a failure leaves *out as the caller had it.
IMG_API IMG_STATUS VKR_CALL IMG_PageClone(IMG_PAGE handle, IMG_PAGE* out, const VKR_RECT* rect) {
  if (!HasTag(handle, kPageTag) || !out) return IMG_E_INVALIDARG;
  uint32_t status = PageCheck(handle);
  if (status != IMG_OK) return status;
  PageRecord* copy = nullptr;
  status = PageCloneRecord(reinterpret_cast<PageRecord*>(handle), rect, &copy);
  if (status == IMG_OK) *out = reinterpret_cast<IMG_PAGE>(copy);
  return status;
}

// ---- decoding -------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageDecode(IMG_PAGE handle) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // Tested before the owner, so a decoded page succeeds even when it belongs to no image.
  if (PageIsDecoded(&page->d)) return IMG_OK;
  ImageRecord* image = page->ownerImage;
  if (!image) return IMG_E_WRONGSTATE;
  int32_t index = ImageIndexOfPage(image, page);
  if (index < 0) return IMG_E_WRONGSTATE;
  // The page may be gone after this call, since a module that decodes all pages in one pass has
  // the undecodable ones destroyed. Only the image is read afterwards.
  ImageDecodePageAt(image, static_cast<uint32_t>(index), nullptr);
  return image->lastStatus;
}

// The format-change operations: IMG_PageConvertToFormat (raster pages
// through the conversion engine, vector pages drawn first) and
// IMG_PageToGrayscale.
#include <string.h>

#include "color/convert.h"
#include "color/convert_page.h"
#include "color/gray_rows.h"
#include "core/ops/clip.h"
#include "core/ops/drivers.h"
#include "core/ops/entry.h"
#include "core/ops/scoped.h"
#include "core/page.h"
#include "core/page_life.h"
#include "vkrlib30.h"

// A vector page is drawn by its vector functions over its background
// colour: into 3 and 5 by the opaque rasteriser, into 4 and 6 by the one that
// keeps alpha; 1 and 2 are drawn in 24 bits and then converted as a raster
// page (in a page of its own, so that a failure leaves this one as it was).
// On success the page takes the pixels and loses its picture.
static uint32_t ConvertVectorPage(PageRecord* page, uint32_t format) {
  const VectorFunctions* vf = page->vectorFunctions;
  const uint32_t drawn = format <= IMG_PF_INDEX8 ? IMG_PF_BGR24 : format;
  VEC_RasterizeProc rasterize = nullptr;
  if (vf) rasterize = drawn == IMG_PF_GRAY8 || drawn == IMG_PF_BGR24 ? vf->RasterizePicture : vf->RasterizePictureAlpha;
  // Covers both a page without vector functions and a function table without the entry this format
  // needs; nothing has been allocated yet.
  if (!rasterize) return IMG_E_WRONGSTATE;
  const uint32_t width = PageWidth(&page->d), height = PageHeight(&page->d);
  uint32_t st = IMG_OK;
  NewFrameBuffer fresh;
  st = fresh.Create(page, width, height, BitsPerPixelOfFormat(drawn));
  if (!fresh.get()) return st;
  // The copy keeps the page's size and other settings, but must not share its frame buffer,
  // metafile or vector state. Those are replaced or cleared below, while page->d stays intact as
  // the source of the drawing.
  PageDescriptor target = page->d;
  target.pixelFormat = drawn;
  target.bitmapInfo.biBitCount = static_cast<uint16_t>(BitsPerPixelOfFormat(drawn));
  target.bitmapInfo.biClrUsed = 0;
  target.frameBuffer = fresh.get();
  target.enhMetafile = nullptr;
  memset(target.vectorState, 0, sizeof target.vectorState);
  target.vectorObject = nullptr;
  if (drawn == IMG_PF_GRAY8 || drawn == IMG_PF_GRAYA16) {
    WriteGrayPalette(target.palette);
    target.bitmapInfo.biClrUsed = 256;
  }
  st = rasterize(&page->d, &target, page->d.bgColor, &page->callback);
  if (IMG_FAILED(st)) return st;
  if (drawn != format) {
    PageRecord* raster = PageRecordNew(&st);
    if (!raster) return st;
    raster->d.pixelFormat = drawn;
    raster->d.bitmapInfo = target.bitmapInfo;
    raster->d.frameBuffer = fresh.Detach();  // the raster page owns it now
    // The temporary page takes over the swap settings and the caller's progress procedure, so the
    // second pass runs under the same conditions as the page itself.
    raster->swapViewSize = page->swapViewSize;
    raster->swapThreshold = page->swapThreshold;
    raster->swapMode = page->swapMode;
    IMG_PROGRESS_PROC proc = nullptr;
    int64_t user = 0;
    page->callback.GetExtCallBack(&proc, &user);
    raster->callback.SetExtCallBack(proc, user);
    PageDescriptor reduced;
    memset(&reduced, 0, sizeof reduced);
    reduced.pixelFormat = format;
    reduced.bitmapInfo.biSize = 40;
    // Here biClrUsed is the palette capacity, 2 or 256. The palette can stay zeroed because
    // computePalette is passed as 1.
    reduced.bitmapInfo.biClrUsed = format == IMG_PF_MONO ? 2 : 256;
    st = raster->swapPath.Assign(page->swapPath) ? IMG_OK : IMG_E_OUTOFMEMORY;
    // Skipped when the path could not be assigned, so that both failures share the cleanup below.
    if (!IMG_FAILED(st)) st = ConvertPageFormat(raster, &reduced, 1, 1, ConvertProgressRule::kFormatChange);
    if (IMG_FAILED(st)) {
      PageRecordFree(raster);
      return st;
    }
    // ConvertPageFormat has put a new buffer into the raster page. It moves back to fresh, and the
    // pointer is cleared so that PageRecordFree does not take the buffer with it.
    fresh.Adopt(raster->d.frameBuffer);
    raster->d.frameBuffer = nullptr;
    target.bitmapInfo = raster->d.bitmapInfo;
    memcpy(target.palette, raster->d.palette, sizeof target.palette);
    PageRecordFree(raster);
  }
  // The picture goes only now, since no step from here on returns an error. vf cannot be null,
  // because rasterize was read from it.
  if (vf->ReleasePicture) vf->ReleasePicture(&page->d);
  fresh.Install(page);
  page->d.pixelFormat = format;
  page->d.bitmapInfo.biBitCount = static_cast<uint16_t>(BitsPerPixelOfFormat(format));
  // For formats 1 and 2 the count comes from the reduced raster page, for 3 and 4 it is the 256
  // set above; 5 and 6 have no palette.
  page->d.bitmapInfo.biClrUsed = format <= IMG_PF_GRAYA16 ? target.bitmapInfo.biClrUsed : 0;
  if (format <= IMG_PF_GRAYA16) memcpy(page->d.palette, target.palette, sizeof page->d.palette);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageConvertToFormat(IMG_PAGE handle, uint32_t format) {
  // Tested before the handle, so a bad format gives IMG_E_INVALIDARG whatever the page is.
  if (!IsRasterFormat(format)) return IMG_E_INVALIDARG;
  uint32_t st;
  PageRecord* page = OpEnter(handle, NoQuery(), &st);
  if (!page) return st;
  if (page->d.pixelFormat == format) return IMG_OK;
  if (PageIsVector(&page->d)) return ConvertVectorPage(page, format);
  if (!IsRasterFormat(page->d.pixelFormat) || !page->d.frameBuffer)
    return IMG_E_INVALIDFORMAT;
  PageDescriptor target;
  memset(&target, 0, sizeof target);
  target.pixelFormat = format;
  target.bitmapInfo.biSize = 40;
  // Palette capacity by target: 2 for format 1, 256 for 2 to 4, and 0 for 5 and 6.
  target.bitmapInfo.biClrUsed = format == IMG_PF_MONO ? 2 : format <= IMG_PF_GRAYA16 ? 256 : 0;
  return ConvertPageFormat(page, &target, 1, 1, ConvertProgressRule::kFormatChange);
}

static const CapabilityRange kGrayscaleRange = {IMG_PF_MONO, IMG_PF_BGRA32, IMG_PF_BGRA32};

// Indexed pages change format to GRAY8 as a whole, whatever rect is; pages already gray are left
// alone. The 24 and 32 bit pages keep their format, and just the pixels inside rect are rewritten.
IMG_API IMG_STATUS VKR_CALL IMG_PageToGrayscale(IMG_PAGE handle, const VKR_RECT* rect) {
  uint32_t st;
  PageRecord* page = OpEnter(handle, kGrayscaleRange, &st);
  if (!page) return st;
  const uint32_t format = page->d.pixelFormat;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) return IMG_PageConvertToFormat(handle, IMG_PF_GRAY8);
  if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) return IMG_OK;
  if (format != IMG_PF_BGR24 && format != IMG_PF_BGRA32) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  // An empty rectangle must leave here, as span is a divisor below.
  if (!ClipToPage(&page->d, rect, &r)) return IMG_OK;
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t span = static_cast<uint32_t>(r.right - r.left);
  const uint32_t rows = static_cast<uint32_t>(r.bottom - r.top);
  // Bands of rows under one lock, within the frame buffer's limit for the
  // rectangle's width.
  uint32_t band = kConvertBandBytes / (span * (format == IMG_PF_BGR24 ? 3 : 4));
  const uint32_t limit = fb->GetMaxRows(span);
  if (band > limit) band = limit;
  if (band > rows) band = rows;
  // The division gives 0 when one row is larger than kConvertBandBytes; a band still needs one row
  // to advance.
  if (band == 0) band = 1;
  st = ForEachBandInPlace(BandsIndependent{}, fb, r, band, VKR_ACCESS_READWRITE, &page->callback,
                          [format, span](uint8_t* bits, int32_t stride, uint32_t n) {
                            for (uint32_t i = 0; i < n; ++i) {
                              // The cast keeps the product signed: a uint32_t times a negative
                              // stride would wrap to a large positive offset.
                              uint8_t* row = bits + static_cast<ptrdiff_t>(i) * stride;
                              if (format == IMG_PF_BGR24)
                                GrayInPlace<3>(row, span);
                              else
                                GrayInPlace<4>(row, span);
                            }
                          });
  if (IMG_FAILED(st)) return st;
  // Calls that return early for a gray page or an empty rectangle do not get here, so their flags
  // stay as they were.
  page->d.changeFlags |= 1u;
  return IMG_OK;
}

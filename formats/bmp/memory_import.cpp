// IMG_PageCreateFromMemory: a new page from pixel data laid out like the
// pixel array of a DIB, decoded by the codec component's BMP decoder.
#include <string.h>

#include "core/page.h"
#include "core/page_life.h"
#include "core/runtime/progress.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace {

// One row of the memory layout types 1..8.
struct MemoryType {
  uint32_t bits;         // decoder bits per pixel
  uint32_t compression;  // decoder compression (types 4 and 6: 3 when masks are given)
  uint32_t colors;       // palette entries the page can hold; 0: no palette
  uint32_t pageFormat;
};

const MemoryType kTypes[9] = {
    {0, 0, 0, 0},
    {1, 0, 2, IMG_PF_MONO},     {4, 0, 16, IMG_PF_INDEX8},  {8, 0, 256, IMG_PF_INDEX8},
    {16, 0, 0, IMG_PF_BGR24},   {24, 0, 0, IMG_PF_BGR24},   {32, 0, 0, IMG_PF_BGRA32},
    {4, 2, 16, IMG_PF_INDEX8},  {8, 1, 256, IMG_PF_INDEX8},
};

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageCreateFromMemory(uint32_t width, uint32_t height, uint32_t type,
                                                     const void* bits, int32_t stride, uint32_t size,
                                                     uint32_t paletteCount, const VKR_RGBQUAD* palette,
                                                     IMG_PAGE* out) {
  if (out) *out = nullptr;
  if (!out || !bits || type < 1 || type > 8) return IMG_E_INVALIDARG;
  const MemoryType& t = kTypes[type];
  if (t.colors && (!palette || paletteCount == 0)) return IMG_E_INVALIDARG;
  // Types 4 and 6 take bit fields when a palette is given: its first three
  // entries are the red, green and blue masks.
  const bool fields = (t.bits == 16 || t.bits == 32) && palette && paletteCount != 0;
  if (fields && paletteCount < 3) return IMG_E_INVALIDARG;
  const bool rle = t.compression == 1 || t.compression == 2;
  // The stream starts at the lowest address of the rows: for a negative
  // stride that is the last stored row, (height - 1) strides below bits.
  // Run-length data is one sequence of codes starting at bits; its stride
  // only tells the row order.
  uintptr_t start = reinterpret_cast<uintptr_t>(bits);
  if (!rle) {
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * t.bits + 7) / 8;
    const uint64_t step = stride < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(stride)) : static_cast<uint64_t>(stride);
    if (width == 0 || height == 0 || step < rowBytes) return IMG_E_INVALIDARG;
    // Rows that cannot all be in the data are refused before any page is
    // made: a large size with a few bytes must not build a huge swap file
    // only to find the data short.
    if (static_cast<uint64_t>(height - 1) * step + rowBytes > size) return IMG_E_BADFILEDATA;
    if (stride < 0) {
      const uint64_t below = static_cast<uint64_t>(height - 1) * step;
      if (below > start) return IMG_E_INVALIDARG;
      start -= static_cast<uintptr_t>(below);
    }
  }

  IMG_PAGE handle = nullptr;
  uint32_t st = IMG_PageCreateNew(width, height, t.pageFormat, 0, &handle);
  if (IMG_FAILED(st)) return st;
  PageRecord* page = PageFromHandle(handle);

  DSIO* stream = nullptr;
  int64_t made = DFixedMemoryBlock_Create(&stream, reinterpret_cast<void*>(start), size, VKR_ACCESS_READ);
  if (made < 0 || !stream) {
    PageRecordFree(page);
    return made < 0 ? VKR_STATUS_FROM_I64(made) : IMG_E_OUTOFMEMORY;
  }

  uint32_t used = 0;
  if (t.colors) {
    used = paletteCount < t.colors ? paletteCount : t.colors;
    memcpy(page->d.palette, palette, used * sizeof(VKR_RGBQUAD));
    page->d.bitmapInfo.biClrUsed = used;
  }
  uint32_t masks[3] = {0, 0, 0};
  uint32_t compression = t.compression;
  if (fields) {
    memcpy(masks, palette, sizeof masks);
    compression = 3;
  }
  DCallbackImpl progress;
  progress.Start(height);
  st = BMPDecodeEx(t.bits, width, height, stream, stride, page->d.frameBuffer, compression, masks, progress, 0,
                   const_cast<VKR_RGBQUAD*>(palette));
  stream->Release();
  if (IMG_FAILED(st)) {
    // The caller gets no half-decoded page.
    PageRecordFree(page);
    return st;
  }
  *out = handle;
  return st;
}

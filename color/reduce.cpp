// Colour reduction of whole pages: IMG_PageReduceColors through the
// conversion engine, and IMG_PageOptimizePalette.
#include <string.h>

#include "color/convert.h"
#include "color/convert_page.h"
#include "core/ops/entry.h"
#include "core/page.h"
#include "vkrlib30.h"

static const CapabilityRange kReduceRange = {1, 6, 5};

IMG_API IMG_STATUS VKR_CALL IMG_PageReduceColors(IMG_PAGE handle, uint32_t colors,
                                                 const uint32_t* palette, uint32_t dither) {
  uint32_t st;
  PageRecord* page = OpEnter(handle, kReduceRange, &st);
  // A count below 2 is refused before the page's state is: a page that is
  // not decoded or lends its device context still answers 0x82030001 for
  // it (capability answers are not failures and stand).
  if (!page) return colors < 2 && IMG_FAILED(st) ? IMG_E_INVALIDARG : st;
  if (colors < 2) return IMG_E_INVALIDARG;
  if (colors > 256) colors = 256;
  if (!IsRasterFormat(page->d.pixelFormat) || !page->d.frameBuffer)
    return IMG_E_INVALIDFORMAT;
  PageDescriptor target;
  memset(&target, 0, sizeof target);
  target.bitmapInfo.biSize = 40;
  target.pixelFormat = colors == 2 ? IMG_PF_MONO : IMG_PF_INDEX8;
  target.bitmapInfo.biClrUsed = colors;
  if (palette) memcpy(target.palette, palette, colors * sizeof(uint32_t));
  return ConvertPageFormat(page, &target, palette ? 0 : 1, dither, ConvertProgressRule::kReduction);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageOptimizePalette(IMG_PAGE handle) {
  uint32_t st;
  PageRecord* page = OpEnter(handle, NoQuery(), &st);
  if (!page) return st;
  if (page->d.pixelFormat != IMG_PF_INDEX8 || !page->d.frameBuffer) return IMG_E_INVALIDFORMAT;
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t w = PageWidth(&page->d), h = PageHeight(&page->d);
  bool used[256] = {};
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData bits;
    const uint8_t* row = fb->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    if (!row) return st;
    for (uint32_t x = 0; x < w; ++x) used[row[x]] = true;
    fb->UnlockRow(&bits);
  }
  uint8_t renumber[256];
  uint32_t n = 0;
  for (uint32_t i = 0; i < 256; ++i)
    if (used[i]) renumber[i] = static_cast<uint8_t>(n++);
  if (n == 256) return IMG_OK;
  bool identity = true;
  for (uint32_t i = 0; i < 256; ++i)
    if (used[i] && renumber[i] != i) identity = false;
  if (!identity) {
    uint8_t back[256] = {};
    for (uint32_t i = 0; i < 256; ++i)
      if (used[i]) back[renumber[i]] = static_cast<uint8_t>(i);
    // A lock that fails half-way puts the rows already rewritten back, so
    // that pixels and palette still agree, and its status is returned.
    auto rewrite = [&](uint32_t rows, const uint8_t* table, uint32_t* status) {
      for (uint32_t y = 0; y < rows; ++y) {
        DBitsData bits;
        uint8_t* row = fb->LockRow(y, VKR_ACCESS_READWRITE, &bits, status);
        if (!row) {
          if (!IMG_FAILED(*status)) *status = IMG_E_FRAMEACCESS;
          return y;
        }
        for (uint32_t x = 0; x < w; ++x) row[x] = table[row[x]];
        *status = fb->UnlockRow(&bits);
        if (IMG_FAILED(*status)) return y + 1;
      }
      return rows;
    };
    uint32_t failed = IMG_OK;
    const uint32_t done = rewrite(h, renumber, &failed);
    if (done < h || IMG_FAILED(failed)) {
      uint32_t ignored = IMG_OK;
      rewrite(done, back, &ignored);
      return failed;
    }
  }
  // Entries move down in increasing order, so none is overwritten before it moves.
  for (uint32_t i = 0; i < 256; ++i)
    if (used[i]) page->d.palette[renumber[i]] = page->d.palette[i];
  page->d.bitmapInfo.biClrUsed = n;
  page->d.changeFlags |= 1u;
  return IMG_OK;
}

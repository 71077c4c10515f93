// Composing a 32-bit page over its own background colour (exported by
// ordinal only as PageMergeAlphaWithBgColor).
#include "color/fill_rows.h"
#include "core/arith.h"
#include "core/ops/entry.h"

namespace {

// Blue, green, red of every pixel become the composition of the pixel over
// (b, g, r) with the pixel's alpha; alpha stays.
void MergeSpan(uint8_t* p, uint32_t count, const uint8_t* bg) {
  for (uint32_t i = 0; i < count; ++i, p += 4) {
    const uint32_t a = p[3];
    p[0] = static_cast<uint8_t>(Compose(p[0], bg[0], a));
    p[1] = static_cast<uint8_t>(Compose(p[1], bg[1], a));
    p[2] = static_cast<uint8_t>(Compose(p[2], bg[2], a));
  }
}

}  // namespace

// 32-bit pages: every pixel composed over the background colour (a
// COLORREF, whatever its top byte); other formats: 0, nothing changes.
IMG_API IMG_STATUS VKR_CALL PageMergeAlphaWithBgColor(IMG_PAGE handle) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, NoQuery(), &status);
  if (!page) return status;
  PageDescriptor* d = &page->d;
  if (d->pixelFormat != IMG_PF_BGRA32) return IMG_OK;
  VKR_RECT r;
  if (!ClipToPage(d, nullptr, &r)) return IMG_OK;
  const uint32_t k = d->bgColor;
  const uint8_t bg[3] = {static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)};
  uint32_t rows = 0;
  status = ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, &page->callback, &rows,
                          [&bg](uint8_t* p, uint32_t, uint32_t n) { MergeSpan(p, n, bg); });
  if (rows) d->changeFlags |= 1u;
  return status;
}

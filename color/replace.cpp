// Replacing one colour by another inside a rectangle of a page.
//
// Gray and colour pages compare the first M bytes of every N-byte pixel
// with the old colour and replace them by the new one (M = N when alpha
// takes part, else the alpha byte is neither compared nor changed).  Palette
// pages only have both colours checked against the palette: their pixels
// and palette stay as they are.
#include <string.h>

#include "color/fill_rows.h"
#include "core/color_resolve.h"
#include "core/ops/entry.h"
#include "core/pixel_format.h"

namespace {

constexpr uint32_t kReplaceWithAlpha = 4u;  // flags bit 2

struct ReplaceArgs {
  uint8_t from[4];
  uint8_t to[4];
};

typedef uint32_t (*ReplaceWorker)(PageRecord* page, const VKR_RECT* rect, uint32_t oldColor, uint32_t newColor,
                                  uint32_t flags, uint32_t* rowsDone);

template <uint32_t N, uint32_t M>
void ReplaceSpan(uint8_t* p, uint32_t count, const ReplaceArgs& a) {
  for (uint32_t i = 0; i < count; ++i, p += N) {
    bool same = true;
    for (uint32_t k = 0; k < M; ++k) same = same && p[k] == a.from[k];
    if (same)
      for (uint32_t k = 0; k < M; ++k) p[k] = a.to[k];
  }
}

template <uint32_t N, uint32_t M>
uint32_t ReplaceRows(PageRecord* page, const VKR_RECT& r, const ReplaceArgs& a, uint32_t* rowsDone) {
  return ForEachRowSpan(page->d.frameBuffer, r, VKR_ACCESS_READWRITE, &page->callback, rowsDone,
                        [&a](uint8_t* p, uint32_t, uint32_t n) { ReplaceSpan<N, M>(p, n, a); });
}

void Bgra(uint32_t color, uint8_t* out) {
  out[0] = static_cast<uint8_t>(color >> 16);
  out[1] = static_cast<uint8_t>(color >> 8);
  out[2] = static_cast<uint8_t>(color);
  out[3] = static_cast<uint8_t>(color >> 24);
}

// Formats 1 and 2: the rectangle must be the page; both colours are
// resolved against a copy of the palette (policy 3 appends nothing).
uint32_t ReplacePalette(PageRecord* page, const VKR_RECT* rect, uint32_t oldColor, uint32_t newColor,
                        uint32_t flags, uint32_t*) {
  PageDescriptor* d = &page->d;
  if (!IsWholePage(d, rect)) return IMG_E_INVALIDFORMAT;
  VKR_RGBQUAD palette[256];
  memcpy(palette, d->palette, sizeof palette);
  const uint32_t capacity = d->pixelFormat == IMG_PF_MONO ? 2u : 256u;
  uint32_t used = PagePaletteCount(d);
  uint32_t status = ResolveColor(&oldColor, flags, palette, &used, capacity);
  if (IMG_FAILED(status)) return status;
  return ResolveColor(&newColor, flags, palette, &used, capacity);
}

// Formats 3 and 4: gray values by the colour rule; N = 2 compares and
// replaces alpha too with flags bit 2.
template <uint32_t N>
uint32_t ReplaceGray(PageRecord* page, const VKR_RECT* rect, uint32_t oldColor, uint32_t newColor,
                     uint32_t flags, uint32_t* rowsDone) {
  VKR_RECT r;
  if (!ClipToPage(&page->d, rect, &r)) return IMG_OK;
  uint32_t status = ResolvePageColor(&page->d, &oldColor, flags);
  if (IMG_FAILED(status)) return status;
  status = ResolvePageColor(&page->d, &newColor, flags);
  if (IMG_FAILED(status)) return status;
  ReplaceArgs a = {{static_cast<uint8_t>(oldColor), static_cast<uint8_t>(oldColor >> 24)},
                   {static_cast<uint8_t>(newColor), static_cast<uint8_t>(newColor >> 24)}};
  if (N == 2 && (flags & kReplaceWithAlpha)) return ReplaceRows<N, 2>(page, r, a, rowsDone);
  return ReplaceRows<N, 1>(page, r, a, rowsDone);
}

// Formats 5 and 6: blue, green, red (and alpha on 6 with flags bit 2).
template <uint32_t N>
uint32_t ReplaceColor(PageRecord* page, const VKR_RECT* rect, uint32_t oldColor, uint32_t newColor,
                       uint32_t flags, uint32_t* rowsDone) {
  VKR_RECT r;
  if (!ClipToPage(&page->d, rect, &r)) return IMG_OK;
  ReplaceArgs a;
  Bgra(oldColor, a.from);
  Bgra(newColor, a.to);
  if (N == 4 && (flags & kReplaceWithAlpha)) return ReplaceRows<N, 4>(page, r, a, rowsDone);
  return ReplaceRows<N, 3>(page, r, a, rowsDone);
}

const ReplaceWorker kReplaceWorkers[] = {
    nullptr, ReplacePalette, ReplacePalette, ReplaceGray<1>, ReplaceGray<2>, ReplaceColor<3>, ReplaceColor<4>,
};
static_assert(IsPerFormat(kReplaceWorkers), "one worker per format code");

ReplaceWorker SelectReplace(uint32_t format, uint32_t* preferred) {
  ReplaceWorker w = format < kFormatCount ? kReplaceWorkers[format] : nullptr;
  *preferred = w ? format : IMG_PF_BGRA32;
  return w;
}

bool ReplaceCapability(uint32_t format, uint32_t* preferred) { return SelectReplace(format, preferred) != nullptr; }

}  // namespace

// Inside rect (null: the whole page) every pixel of the old colour takes the
// new colour; flags: bits 0-1 the colour rule for gray pages, bit 2 alpha
// takes part (formats 4 and 6).
IMG_API IMG_STATUS VKR_CALL IMG_PageReplaceColor(IMG_PAGE handle, uint32_t oldColor, uint32_t newColor,
                                                 const VKR_RECT* rect, uint32_t flags) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, ReplaceCapability, &status);
  if (!page) return status;
  uint32_t format;
  ReplaceWorker worker = SelectReplace(page->d.pixelFormat, &format);
  if (!worker) return IMG_E_INVALIDFORMAT;
  uint32_t rows = 0;
  status = worker(page, rect, oldColor, newColor, flags, &rows);
  if (rows) page->d.changeFlags |= 1u;
  return status;
}

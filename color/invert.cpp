// Inverting a page or a rectangle of it.
//
// Palette pages are inverted through their palette (whole page only); gray
// and colour pages by complementing the gray or colour bytes of every pixel,
// alpha kept.
#include <string.h>

#include "color/fill_rows.h"
#include "color/span_ops.h"
#include "core/ops/entry.h"
#include "core/pixel_format.h"

namespace {

typedef uint32_t (*InvertWorker)(PageDescriptor* d, const VKR_RECT& r, DCallback* progress, uint32_t* rowsDone);

// Bytes 0..2 of all 256 entries complemented, byte 3 kept.
uint32_t InvertPalette(PageDescriptor* d, const VKR_RECT&, DCallback*, uint32_t* rowsDone) {
  for (VKR_RGBQUAD& q : d->palette) {
    q.rgbBlue = static_cast<uint8_t>(~q.rgbBlue);
    q.rgbGreen = static_cast<uint8_t>(~q.rgbGreen);
    q.rgbRed = static_cast<uint8_t>(~q.rgbRed);
  }
  *rowsDone = 1;
  return IMG_OK;
}

// Every byte of pixels of N bytes complemented.
template <uint32_t N>
uint32_t InvertAll(PageDescriptor* d, const VKR_RECT& r, DCallback* progress, uint32_t* rowsDone) {
  const uint8_t ones = 0xFF;
  const WordMask<1> flip(&ones, &ones);
  return ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, progress, rowsDone,
                        [&flip](uint8_t* p, uint32_t, uint32_t n) { flip.Flip(p, n * N); });
}

// All bytes but the last (alpha) of pixels of N bytes complemented.
template <uint32_t N>
uint32_t InvertColor(PageDescriptor* d, const VKR_RECT& r, DCallback* progress, uint32_t* rowsDone) {
  uint8_t mask[N];
  memset(mask, 0xFF, N);
  mask[N - 1] = 0;
  const WordMask<N> flip(mask, mask);
  return ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, progress, rowsDone,
                        [&flip](uint8_t* p, uint32_t, uint32_t n) { flip.Flip(p, n); });
}

// Workers by pixel format for the whole page and for a rectangle.
const InvertWorker kInvertPage[] = {
    nullptr, InvertPalette, InvertPalette, InvertAll<1>, InvertColor<2>, InvertAll<3>, InvertColor<4>,
};
const InvertWorker kInvertRect[] = {
    nullptr, nullptr, nullptr, InvertAll<1>, InvertColor<2>, InvertAll<3>, InvertColor<4>,
};
static_assert(IsPerFormat(kInvertPage) && IsPerFormat(kInvertRect), "one worker per format code");

// Palette pages inverted in a rectangle would need a true-colour page.
InvertWorker SelectInvert(uint32_t format, bool withRect, uint32_t* preferred) {
  const InvertWorker* table = withRect ? kInvertRect : kInvertPage;
  InvertWorker w = format < kFormatCount ? table[format] : nullptr;
  if (w)
    *preferred = format;
  else
    *preferred = (withRect && (format == IMG_PF_MONO || format == IMG_PF_INDEX8)) ? IMG_PF_BGR24 : IMG_PF_BGRA32;
  return w;
}

bool InvertPageCapability(uint32_t format, uint32_t* preferred) {
  return SelectInvert(format, false, preferred) != nullptr;
}
bool InvertRectCapability(uint32_t format, uint32_t* preferred) {
  return SelectInvert(format, true, preferred) != nullptr;
}

}  // namespace

// Inverts the page (rect null) or the part inside rect; palette pages only
// as a whole (through the palette), else 0x82032712.
IMG_API IMG_STATUS VKR_CALL IMG_PageInvert(IMG_PAGE handle, const VKR_RECT* rect) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, rect ? InvertRectCapability : InvertPageCapability, &status);
  if (!page) return status;
  PageDescriptor* d = &page->d;
  uint32_t format;
  InvertWorker worker = SelectInvert(d->pixelFormat, rect != nullptr, &format);
  if (!worker) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_OK;
  uint32_t rows = 0;
  status = worker(d, r, &page->callback, &rows);
  if (rows) d->changeFlags |= 1u;
  return status;
}

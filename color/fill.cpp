// Filling a rectangle of a page with one colour.
//
// Contents
//   span workers    bits, whole pixels (pattern stores), colour keeping alpha
//   selector        worker per pixel format
//   FillPageRect    the fill used by page creation
//   IMG_PageFill    the exported operation
#include "color/fill.h"

#include <string.h>

#include "color/fill_rows.h"
#include "color/span_ops.h"
#include "core/color_resolve.h"
#include "core/cpu.h"
#include "core/ops/entry.h"
#include "core/pixel_format.h"

namespace {

constexpr uint32_t kFillWriteAlpha = 4u;  // flags bit 2: alpha from colour byte 3

// The stored bytes of the resolved colour for the page's format, and
// whether the alpha byte (last byte of the pixel) is written too.
struct FillArgs {
  uint8_t px[4];
  bool writeAlpha;
};

typedef uint32_t (*FillWorker)(DFrameBuffer* fb, const VKR_RECT& r, const FillArgs& a, DCallback* progress,
                               uint32_t* rowsDone);

uint32_t FillMono(DFrameBuffer* fb, const VKR_RECT& r, const FillArgs& a, DCallback* progress,
                  uint32_t* rowsDone) {
  const bool set = a.px[0] != 0;
  return ForEachRowSpan(fb, r, VKR_ACCESS_READWRITE, progress, rowsDone,
                        [set](uint8_t* p, uint32_t bit, uint32_t n) { SpanSetBits(p, bit, n, set); });
}

// Whole pixels of N bytes: write-only locks, pattern stores (streaming
// ones when the rectangle is far larger than the caches, unless the plain
// kernels were asked for).
template <uint32_t N>
uint32_t FillSolid(DFrameBuffer* fb, const VKR_RECT& r, const FillArgs& a, DCallback* progress,
                   uint32_t* rowsDone) {
  const PixelPattern<N> pattern(a.px);
  const uint64_t bytes = uint64_t{N} * static_cast<uint32_t>(r.right - r.left) * static_cast<uint32_t>(r.bottom - r.top);
  if (bytes >= kStreamFillBytes && CpuActiveLevel() >= kCpuSse2)
    return ForEachRowSpan(fb, r, VKR_ACCESS_WRITE, progress, rowsDone,
                          [&pattern](uint8_t* p, uint32_t, uint32_t n) { pattern.Stream(p, n); });
  return ForEachRowSpan(fb, r, VKR_ACCESS_WRITE, progress, rowsDone,
                        [&pattern](uint8_t* p, uint32_t, uint32_t n) { pattern.Store(p, n); });
}

// Pixels of N bytes whose last byte (alpha) is kept: the colour bytes are
// merged into 8-byte words under a mask.
template <uint32_t N>
uint32_t FillKeepAlpha(DFrameBuffer* fb, const VKR_RECT& r, const FillArgs& a, DCallback* progress,
                       uint32_t* rowsDone) {
  uint8_t keep[N] = {};
  keep[N - 1] = 0xFF;
  uint8_t value[N];
  memcpy(value, a.px, N);
  value[N - 1] = 0;
  const WordMask<N> mask(keep, value);
  return ForEachRowSpan(fb, r, VKR_ACCESS_READWRITE, progress, rowsDone,
                        [&mask](uint8_t* p, uint32_t, uint32_t n) { mask.Merge(p, n); });
}

template <uint32_t N>
uint32_t FillWithAlpha(DFrameBuffer* fb, const VKR_RECT& r, const FillArgs& a, DCallback* progress,
                       uint32_t* rowsDone) {
  return a.writeAlpha ? FillSolid<N>(fb, r, a, progress, rowsDone) : FillKeepAlpha<N>(fb, r, a, progress, rowsDone);
}

const FillWorker kFillWorkers[] = {
    nullptr,           FillMono,         FillSolid<1>, FillSolid<1>,
    FillWithAlpha<2>, FillSolid<3>, FillWithAlpha<4>,
};
static_assert(IsPerFormat(kFillWorkers), "one worker per format code");

FillWorker SelectFill(uint32_t format, uint32_t* preferred) {
  FillWorker w = format < kFormatCount ? kFillWorkers[format] : nullptr;
  if (w)
    *preferred = format;
  else
    *preferred = IMG_PF_BGRA32;
  return w;
}

bool FillCapability(uint32_t format, uint32_t* preferred) { return SelectFill(format, preferred) != nullptr; }

// Bytes of a resolved colour as format stores them.
FillArgs StoredBytes(uint32_t format, uint32_t color, uint32_t flags) {
  FillArgs a = {};
  const uint8_t red = static_cast<uint8_t>(color), green = static_cast<uint8_t>(color >> 8);
  const uint8_t blue = static_cast<uint8_t>(color >> 16), alpha = static_cast<uint8_t>(color >> 24);
  a.writeAlpha = (flags & kFillWriteAlpha) != 0;
  switch (format) {
    case IMG_PF_MONO:
      a.px[0] = red != 0 ? 1 : 0;
      break;
    case IMG_PF_INDEX8:
    case IMG_PF_GRAY8:
      a.px[0] = red;
      break;
    case IMG_PF_GRAYA16:
      a.px[0] = red;
      a.px[1] = alpha;
      break;
    case IMG_PF_BGR24:
      a.px[0] = blue, a.px[1] = green, a.px[2] = red;
      break;
    default:
      a.px[0] = blue, a.px[1] = green, a.px[2] = red, a.px[3] = alpha;
      break;
  }
  return a;
}

// The fill after the page checks: selector, clipping, colour rule, worker.
uint32_t FillChecked(PageRecord* page, const VKR_RECT* rect, uint32_t color, uint32_t flags) {
  PageDescriptor* d = &page->d;
  uint32_t format;
  FillWorker worker = SelectFill(d->pixelFormat, &format);
  if (!worker) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_OK;
  uint32_t status = ResolvePageColor(d, &color, flags);
  if (IMG_FAILED(status)) return status;
  uint32_t rows = 0;
  status = worker(d->frameBuffer, r, StoredBytes(format, color, flags), &page->callback, &rows);
  if (rows) d->changeFlags |= 1u;
  return status;
}

}  // namespace

uint32_t FillPageRect(PageRecord* page, const VKR_RECT* rect, uint32_t color, uint32_t channelMask) {
  if (!page) return IMG_E_INVALIDARG;
  return FillChecked(page, rect, color, kColorPolicyExactOrAdd | (channelMask & kFillWriteAlpha));
}

IMG_API IMG_STATUS VKR_CALL IMG_PageFill(IMG_PAGE handle, const VKR_RECT* rect, uint32_t color, uint32_t flags) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, FillCapability, &status);
  if (!page) return status;
  return FillChecked(page, rect, color, flags);
}

// Colour adjustments: IMG_PageAdjustHLS (hue, lightness, saturation) and
// IMG_PageColorBalance (an offset per colour).
//
// Contents
//   workers             by pixel format, kHlsWorkers (the model: hls_rows.h)
//   IMG_PageAdjustHLS, IMG_PageColorBalance
#include <math.h>

#include "core/ops/ops.h"
#include "filters/hls_rows.h"
#include "filters/tone_apply.h"

namespace {

// ---- workers --------------------------------------------------------------------

typedef uint32_t (*HlsWorker)(PageRecord* page, const VKR_RECT* rect, const HlsModel& model);

// Palette pages: null or the whole page only; no progress.
uint32_t HlsPalette(PageRecord* page, const VKR_RECT* rect, const HlsModel& model) {
  PageDescriptor* d = &page->d;
  if (!IsWholePage(d, rect)) return IMG_E_INVALIDFORMAT;
  if (model.TableOnly()) {
    const uint8_t* const t[3] = {model.Lightness(), model.Lightness(), model.Lightness()};
    ApplyTablesToPalette(d, t);
  } else {
    for (VKR_RGBQUAD& q : d->palette) {
      uint8_t bgr[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
      model.Convert(bgr);
      q.rgbBlue = bgr[0];
      q.rgbGreen = bgr[1];
      q.rgbRed = bgr[2];
    }
  }
  d->changeFlags |= 1u;
  return IMG_OK;
}

// Colour pixels of N bytes, row by row; ticks are reported, their answers
// ignored.
template <uint32_t N>
uint32_t HlsPixels(PageRecord* page, const VKR_RECT* rect, const HlsModel& model) {
  PageDescriptor* d = &page->d;
  TicksOnly ticks(&page->callback);
  if (model.TableOnly()) {
    const uint8_t* const t[3] = {model.Lightness(), model.Lightness(), model.Lightness()};
    return ApplyTables(page, rect, t, PaletteRect::kNullOrWhole, &ticks);
  }
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_OK;
  uint32_t rows = 0;
  const uint32_t st = ForEachRowSpan(BandsIndependent{}, d->frameBuffer, r, VKR_ACCESS_READWRITE, &ticks, &rows,
                                     [&model](uint8_t* p, uint32_t, uint32_t n) { model.ConvertSpan(p, n, N); });
  if (rows) d->changeFlags |= 1u;
  return st;
}

const HlsWorker kHlsWorkers[7] = {
    nullptr, HlsPalette, HlsPalette, nullptr, nullptr, HlsPixels<3>, HlsPixels<4>,
};

// Gray pages would need colour: 8-bit gray asks for 24 bits, the rest for 32.
bool HlsCapability(uint32_t format, uint32_t* preferred) {
  if (format < 7 && kHlsWorkers[format]) return true;
  *preferred = format == IMG_PF_GRAY8 ? IMG_PF_BGR24 : IMG_PF_BGRA32;
  return false;
}

}  // namespace

// Rotates the hue by hue degrees, raises (> 0) or lowers the lightness by
// the fraction lightness and the saturation by saturation, inside rect.
IMG_API IMG_STATUS VKR_CALL IMG_PageAdjustHLS(IMG_PAGE handle, const VKR_RECT* rect, double hue, double lightness,
                                              double saturation) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, HlsCapability, &status);
  if (!page) return status;
  const uint32_t format = page->d.pixelFormat;
  const HlsWorker worker = format < 7 ? kHlsWorkers[format] : nullptr;
  if (!worker) return IMG_E_INVALIDFORMAT;
  const float h = static_cast<float>(hue), l = static_cast<float>(lightness), s = static_cast<float>(saturation);
  if (!isfinite(h) || !isfinite(l) || !isfinite(s)) return IMG_E_INVALIDARG;
  if (h == 0.0f && s == 0.0f && l == 0.0f) return IsPaletteFormat(format) && !IsWholePage(&page->d, rect)
                                                        ? IMG_E_INVALIDFORMAT
                                                        : IMG_OK;
  const HlsModel model(h, l, s);
  return worker(page, rect, model);
}

// Adds red, green and blue (each kept within -255..255) to the colours,
// results kept within 0..255.
IMG_API IMG_STATUS VKR_CALL IMG_PageColorBalance(IMG_PAGE handle, const VKR_RECT* rect, int32_t red, int32_t green,
                                                 int32_t blue) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, TableCapability, &status);
  if (!page) return status;
  if (IsPaletteFormat(page->d.pixelFormat) && red == 0 && green == 0 && blue == 0) return IMG_OK;
  const int32_t offsets[3] = {blue, green, red};  // byte order
  uint8_t tables[3][256];
  for (int c = 0; c < 3; ++c) {
    const int32_t v = offsets[c] < -255 ? -255 : offsets[c] > 255 ? 255 : offsets[c];
    for (int32_t i = 0; i < 256; ++i) {
      const int32_t t = i + v;
      tables[c][i] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
    }
  }
  const uint8_t* const t[3] = {tables[0], tables[1], tables[2]};
  return ApplyTables(page, rect, t, PaletteRect::kNullOrWhole, &page->callback);
}

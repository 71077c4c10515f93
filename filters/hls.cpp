// Colour adjustments: IMG_PageAdjustHLS (hue, lightness, saturation) and
// IMG_PageColorBalance (an offset per colour).
//
// Contents
//   HlsModel            the hue-lightness-saturation round trip of one colour
//   HlsCache            results by colour, for large rectangles
//   workers             by pixel format, kHlsWorkers
//   IMG_PageAdjustHLS, IMG_PageColorBalance
//
// The model runs in single precision, the arguments rounded to it first;
// every step is written in the order the model gives, so that a colour's
// result is the same wherever it is computed.  Two guards beyond the plain
// model: a hue that one wrap of 360 degrees cannot bring back (a shift
// beyond about a turn) is first taken modulo 360, and the lightness table
// saturates at 0 and 255 for changes beyond plus or minus 1.
#include <math.h>
#include <string.h>

#include "core/ops/ops.h"
#include "filters/tone_apply.h"

namespace {

// A channel value of the model (0..1 nominal) as a byte: trunc(255 f),
// kept within 0..255 (a value that is not a number gives 0).
inline uint8_t ToByte(float f) {
  const float v = 255.0f * f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// ---- the model ------------------------------------------------------------------

class HlsModel {
 public:
  HlsModel(float hue, float lightness, float saturation) : hue_(hue), s_(saturation) {
    k_ = saturation >= 0.0f ? 1.0f - saturation : 1.0f + saturation;
    for (int i = 0; i < 256; ++i) {
      const float fi = static_cast<float>(i);
      const float t = lightness >= 0.0f ? (fi * (1.0f - lightness) / 255.0f + lightness) * 255.0f
                                        : fi * (1.0f + lightness);
      lightness_[i] = !(t > 0.0f) ? 0 : t >= 255.0f ? 255 : static_cast<uint8_t>(t);
    }
  }

  // Hue and saturation unchanged: only the lightness table applies.
  bool TableOnly() const { return hue_ == 0.0f && s_ == 0.0f; }
  const uint8_t* Lightness() const { return lightness_; }

  // Bytes 0..2 (blue, green, red) of one pixel or palette entry.
  void Convert(uint8_t* bgr) const {
    const int r = bgr[2], g = bgr[1], b = bgr[0];
    const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const float l = static_cast<float>(mx + mn) / 510.0f;
    float h = 0.0f, s = 0.0f;
    if (mx != mn) {
      const float d = static_cast<float>(mx - mn);
      s = l < 0.5f ? d / static_cast<float>(mx + mn) : d / static_cast<float>(510 - (mx + mn));
      const float rc = static_cast<float>(mx - r) / d;
      const float gc = static_cast<float>(mx - g) / d;
      const float bc = static_cast<float>(mx - b) / d;
      if (r == mx) h = 60.0f * (6.0f + bc - gc);
      if (g == mx) h = 60.0f * (2.0f + rc - bc);
      if (b == mx) h = 60.0f * (4.0f + gc - rc);
      if (h > 360.0f) h -= 360.0f;
    }
    h = h + hue_;
    s = s * k_;
    if (s_ >= 0.0f) s = s + s_;
    // One wrap brings each channel's angle back for hues from -240 to 600.
    if (h < -240.0f || h > 600.0f) {
      h = fmodf(h, 360.0f);
      if (h < 0.0f) h += 360.0f;
    }
    uint8_t out[3];
    if (s == 0.0f) {
      out[0] = out[1] = out[2] = ToByte(l);
    } else {
      const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
      const float m1 = 2.0f * l - m2;
      out[2] = ToByte(Channel(m1, m2, h + 120.0f));
      out[1] = ToByte(Channel(m1, m2, h));
      out[0] = ToByte(Channel(m1, m2, h - 120.0f));
    }
    bgr[0] = lightness_[out[0]];
    bgr[1] = lightness_[out[1]];
    bgr[2] = lightness_[out[2]];
  }

 private:
  static float Channel(float m1, float m2, float x) {
    if (x > 360.0f)
      x -= 360.0f;
    else if (x < 0.0f)
      x += 360.0f;
    if (x < 60.0f) return m1 + (m2 - m1) * x / 60.0f;
    if (x < 180.0f) return m2;
    if (x < 240.0f) return m1 + (m2 - m1) * (240.0f - x) / 60.0f;
    return m1;
  }

  float hue_, s_, k_;
  uint8_t lightness_[256];
};

// ---- results by colour ------------------------------------------------------------

// A colour's result depends on the colour alone, so rectangles of many
// pixels keep results in a direct-mapped cache of kCacheEntries: the key
// is the colour with bit 31 set (0 = empty), the value its result.
constexpr uint32_t kCacheBits = 16;
constexpr uint32_t kCacheEntries = 1u << kCacheBits;
constexpr uint64_t kCachePixels = 1u << 16;

class HlsCache {
 public:
  explicit HlsCache(const HlsModel& model) : model_(model), keys_(nullptr), values_(nullptr) {}
  // false without memory: the caller converts every pixel.
  bool Init() {
    if (!memory_.Alloc(2 * kCacheEntries * sizeof(uint32_t))) return false;
    keys_ = memory_.as<uint32_t>();
    values_ = keys_ + kCacheEntries;
    memset(keys_, 0, kCacheEntries * sizeof(uint32_t));
    return true;
  }
  void Convert(uint8_t* bgr) {
    const uint32_t colour = bgr[0] | (bgr[1] << 8) | (static_cast<uint32_t>(bgr[2]) << 16);
    const uint32_t slot = (colour * 2654435761u) >> (32 - kCacheBits);
    const uint32_t key = colour | 0x80000000u;
    if (keys_[slot] != key) {
      uint8_t px[3] = {bgr[0], bgr[1], bgr[2]};
      model_.Convert(px);
      keys_[slot] = key;
      values_[slot] = px[0] | (px[1] << 8) | (static_cast<uint32_t>(px[2]) << 16);
    }
    const uint32_t v = values_[slot];
    bgr[0] = static_cast<uint8_t>(v);
    bgr[1] = static_cast<uint8_t>(v >> 8);
    bgr[2] = static_cast<uint8_t>(v >> 16);
  }

 private:
  const HlsModel& model_;
  ScratchBuffer memory_;
  uint32_t* keys_;
  uint32_t* values_;
};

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
  const uint64_t area = static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
  HlsCache cache(model);
  uint32_t rows = 0, st;
  if (area >= kCachePixels && cache.Init())
    st = ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, &ticks, &rows,
                        [&cache](uint8_t* p, uint32_t, uint32_t n) {
                          for (uint32_t i = 0; i < n; ++i, p += N) cache.Convert(p);
                        });
  else
    st = ForEachRowSpan(d->frameBuffer, r, VKR_ACCESS_READWRITE, &ticks, &rows,
                        [&model](uint8_t* p, uint32_t, uint32_t n) {
                          for (uint32_t i = 0; i < n; ++i, p += N) model.Convert(p);
                        });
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

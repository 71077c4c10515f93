// ErrorDiffusion: serpentine Floyd-Steinberg state and row workers.
#ifndef VKR_COLOR_ERROR_DIFFUSION_H
#define VKR_COLOR_ERROR_DIFFUSION_H

#include <stddef.h>
#include <stdint.h>

#include "color/nearest_tree.h"
#include "color/quantize_base.h"
#include "vkrsdk30.h"

// ---- ErrorDiffusion ---------------------------------------------------------

// Serpentine Floyd-Steinberg: even rows left to right, odd rows right to
// left.  Per channel: s = this column's stored error + the carried error
// (which already holds 7e); adjusted = clamp(value + (s + 8) / 16), the
// division truncating toward zero; e = adjusted - chosen colour; 7e is
// carried on, 3e added to the column behind, the column's entry becomes
// 5e + the previous pixel's e.
class ErrorDiffusion {
 public:
  ErrorDiffusion() = default;
  ErrorDiffusion(const ErrorDiffusion&) = delete;
  ErrorDiffusion& operator=(const ErrorDiffusion&) = delete;
  ~ErrorDiffusion();
  uint32_t Init(uint32_t width);
  bool Ready() const { return errors_ != nullptr; }

  // Diffuses one row.  Fetch(x, &b, &g, &r) gives pixel x's colour, Find
  // maps a colour to an index, palette gives an index's colour; Store(x,
  // index) writes the result.
  template <typename Fetch, typename FindFn, typename Store>
  void Row(const Fetch& fetch, const FindFn& find, const VKR_RGBQUAD* palette, const Store& store);

  // Row for 3- or 4-byte colour pixels (blue, green, red first) and colours
  // found in tree, whose answers index palette (256 entries, as a page's;
  // those the tree never answers are read but not used): out[x] = index of
  // pixel x.
  // The same arithmetic as Row with tree.Find, in a loop that waits on as
  // few steps per pixel as it can (each pixel's colour depends on the index
  // of the one before).  A page uses either this or Row, not both.
  void ColorRow(const uint8_t* pixels, uint32_t bytesPerPixel, NearestTree* tree,
                 const VKR_RGBQUAD* palette, uint8_t* out);
  // A row of width bytes for ColourRow's indices (1-bit targets pack them).
  uint8_t* IndexRow() { return indices_; }

 private:
  template <int kStep, uint32_t kBytes>
  VKR_QUANT_SCALAR void ColorRowIn(const uint8_t* pixels, NearestTree* tree, const VKR_RGBQUAD* palette, uint8_t* out);

  int32_t* errors_ = nullptr;  // (width + 2) x {b, g, r}
  uint8_t* indices_ = nullptr;
  uint32_t width_ = 0;
  uint32_t row_ = 0;
  // 7 x the palette's blue, green and red, and a zero entry 256 that stands
  // for the pixel before the first of a row (no carried error).
  int32_t sevenfold_[3][257] = {};
  const VKR_RGBQUAD* sevenfoldOf_ = nullptr;
};

// Clamping of a diffused channel value to 0..255.
inline int32_t DiffusionClamp(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

template <typename Fetch, typename FindFn, typename Store>
void ErrorDiffusion::Row(const Fetch& fetch, const FindFn& find, const VKR_RGBQUAD* palette,
                         const Store& store) {
  const int32_t w = static_cast<int32_t>(width_);
  const bool forward = (row_ & 1u) == 0;
  const int32_t step = forward ? 1 : -1;
  int32_t x = forward ? 0 : w - 1;
  int32_t carryB = 0, carryG = 0, carryR = 0;  // 7e of the previous pixel
  int32_t prevB = 0, prevG = 0, prevR = 0;     // e of the previous pixel
  for (int32_t i = 0; i < w; ++i, x += step) {
    int32_t* col = errors_ + 3 * (x + 1);
    int32_t* behind = errors_ + 3 * (x + 1 - step);
    uint32_t vb, vg, vr;
    fetch(static_cast<uint32_t>(x), &vb, &vg, &vr);
    const int32_t sb = col[0] + carryB, sg = col[1] + carryG, sr = col[2] + carryR;
    const int32_t ab = DiffusionClamp(static_cast<int32_t>(vb) + (sb + 8) / 16);
    const int32_t ag = DiffusionClamp(static_cast<int32_t>(vg) + (sg + 8) / 16);
    const int32_t ar = DiffusionClamp(static_cast<int32_t>(vr) + (sr + 8) / 16);
    const uint32_t index = find(static_cast<uint32_t>(ab), static_cast<uint32_t>(ag),
                                static_cast<uint32_t>(ar));
    const VKR_RGBQUAD& p = palette[index];
    const int32_t eb = ab - p.rgbBlue, eg = ag - p.rgbGreen, er = ar - p.rgbRed;
    carryB = 7 * eb;
    carryG = 7 * eg;
    carryR = 7 * er;
    behind[0] += 3 * eb;
    behind[1] += 3 * eg;
    behind[2] += 3 * er;
    col[0] = 5 * eb + prevB;
    col[1] = 5 * eg + prevG;
    col[2] = 5 * er + prevR;
    prevB = eb;
    prevG = eg;
    prevR = er;
    store(static_cast<uint32_t>(x), index);
  }
  ++row_;
}

#endif

// The hue-lightness-saturation model of IMG_PageAdjustHLS, for one colour
// (HlsModel::Convert, the plain path) and for spans of pixels four at a
// time (SSE2, the same bytes).
//
// The model runs in single precision, the arguments rounded to it first;
// every step is written in the order the model gives, so that a colour's
// result is the same in both paths.  Two guards beyond the plain model: a
// hue that one wrap of 360 degrees cannot bring back (a shift beyond about
// a turn) is first taken modulo 360, and the lightness table saturates at
// 0 and 255 for changes beyond plus or minus 1.
#ifndef VKR_FILTERS_HLS_ROWS_H
#define VKR_FILTERS_HLS_ROWS_H

#include <stdint.h>

class HlsModel {
 public:
  HlsModel(float hue, float lightness, float saturation);

  // Hue and saturation unchanged: only the lightness table applies.
  bool TableOnly() const { return hue_ == 0.0f && s_ == 0.0f; }
  const uint8_t* Lightness() const { return lightness_; }

  // Bytes 0..2 (blue, green, red) of one pixel or palette entry.
  void Convert(uint8_t* bgr) const;

  // count pixels of n bytes (3 or 4; byte 3 kept) at p.
  void ConvertSpan(uint8_t* p, uint32_t count, uint32_t n) const;

 private:
  float hue_, s_, k_;
  uint8_t lightness_[256];
};

// Forces the plain path (true) or lets the vector one be used again
// (false); returns the previous setting.  VKR_PLAIN_KERNELS starts it true.
bool HlsForcePlain(bool plain);

#endif

// The HLS model: the plain path, one colour at a time, and the SSE2 path,
// four pixels at a time with the same single-precision operations in the
// same order (IEEE arithmetic gives the same bytes), branches turned into
// selections.  The vector path serves hue shifts of -240 to 240 degrees,
// where no hue needs the modulo guard; others take the plain path.
#include "filters/hls_rows.h"

#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/kernels.h"

namespace {

// A channel value of the model (0..1 nominal) as a byte: trunc(255 f),
// kept within 0..255 (a value that is not a number gives 0).
inline uint8_t ToByte(float f) {
  // The range tests come before the cast because converting an out-of-range float to uint8_t is
  // undefined. The fraction is dropped, not rounded: 0.5 gives 127.5 and so 127.
  const float v = 255.0f * f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// The value of one channel at angle x, brought into range once.
inline float Channel(float m1, float m2, float x) {
  // After the wrap the tests run in ascending order, each relying on the ones before: a ramp from
  // m1 up to m2 over 0..60, m2 up to 180, a ramp down to 240, then m1. At x = 30 the result is
  // halfway between m1 and m2.
  if (x > 360.0f)
    x -= 360.0f;
  else if (x < 0.0f)
    x += 360.0f;
  if (x < 60.0f) return m1 + (m2 - m1) * x / 60.0f;
  if (x < 180.0f) return m2;
  if (x < 240.0f) return m1 + (m2 - m1) * (240.0f - x) / 60.0f;
  return m1;
}

// Returns a reference so that HlsForcePlain can write the setting; the start value is read once,
// at the first call.
bool& ForcedPlain() {
  static bool plain = VkrPlainKernelsRequested();
  return plain;
}

}  // namespace

// Reading the old value first also initialises the static, so the first call returns the start
// setting. Without SSE2 nothing reads the setting.
bool HlsForcePlain(bool plain) {
  const bool old = ForcedPlain();
  ForcedPlain() = plain;
  return old;
}

HlsModel::HlsModel(float hue, float lightness, float saturation) : hue_(hue), s_(saturation) {
  // Convert computes s * k_, plus s_ when that is not negative. With saturation 0.5, s = 0.4
  // becomes 0.7; with -0.5 it becomes 0.2.
  k_ = saturation >= 0.0f ? 1.0f - saturation : 1.0f + saturation;
  for (int i = 0; i < 256; ++i) {
    const float fi = static_cast<float>(i);
    // Raising moves a value towards 255 by the fraction, lowering scales it towards 0: 100 becomes
    // 177 (177.5 truncated) at 0.5 and 50 at -0.5.
    const float t = lightness >= 0.0f ? (fi * (1.0f - lightness) / 255.0f + lightness) * 255.0f
                                      : fi * (1.0f + lightness);
    lightness_[i] = !(t > 0.0f) ? 0 : t >= 255.0f ? 255 : static_cast<uint8_t>(t);
  }
}

void HlsModel::Convert(uint8_t* bgr) const {
  const int r = bgr[2], g = bgr[1], b = bgr[0];
  const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const float l = static_cast<float>(mx + mn) / 510.0f;
  float h = 0.0f, s = 0.0f;
  // Equal channels keep h and s at 0, which also avoids dividing by d = 0. Past this test neither
  // saturation divisor can be 0, since the sum lies within 1..509.
  if (mx != mn) {
    const float d = static_cast<float>(mx - mn);
    s = l < 0.5f ? d / static_cast<float>(mx + mn) : d / static_cast<float>(510 - (mx + mn));
    const float rc = static_cast<float>(mx - r) / d;
    const float gc = static_cast<float>(mx - g) / d;
    const float bc = static_cast<float>(mx - b) / d;
    // These are separate tests, not an else chain: on a tie the last match wins, blue over green
    // over red. ConvertSpan applies its selections in the same order.
    if (r == mx) h = 60.0f * (6.0f + bc - gc);
    if (g == mx) h = 60.0f * (2.0f + rc - bc);
    if (b == mx) h = 60.0f * (4.0f + gc - rc);
    // Only the red formula can pass 360: r = 255, g = 128, b = 0 gives about 390, hence about 30.
    if (h > 360.0f) h -= 360.0f;
  }
  h = h + hue_;
  s = s * k_;
  // A gray pixel arrives with s = 0 and h = hue_, so a positive s_ gives it a colour at that
  // angle.
  if (s_ >= 0.0f) s = s + s_;
  // One wrap brings each channel's angle back for hues from -240 to 600.
  if (h < -240.0f || h > 600.0f) {
    // fmodf keeps the sign of its first argument, so a negative remainder needs a turn added: -300
    // becomes 60.
    h = fmodf(h, 360.0f);
    if (h < 0.0f) h += 360.0f;
  }
  uint8_t out[3];
  if (s == 0.0f) {
    out[0] = out[1] = out[2] = ToByte(l);
  } else {
    // m1 and m2 lie equally far below and above l; l = 0.5 with s = 1 gives 0 and 1.
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    out[2] = ToByte(Channel(m1, m2, h + 120.0f));
    out[1] = ToByte(Channel(m1, m2, h));
    out[0] = ToByte(Channel(m1, m2, h - 120.0f));
  }
  // Lightness applies last, to the truncated bytes, so it never affects the hue and saturation
  // steps.
  bgr[0] = lightness_[out[0]];
  bgr[1] = lightness_[out[1]];
  bgr[2] = lightness_[out[2]];
}

#if defined(__SSE2__)

namespace {

// Each mask lane must be all ones or all zeros, as the compare intrinsics give.
inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Channel() on four lanes.
inline __m128 Channel4(__m128 m1, __m128 m2, __m128 x) {
  const __m128 c0 = _mm_setzero_ps(), c60 = _mm_set1_ps(60.0f), c180 = _mm_set1_ps(180.0f),
               c240 = _mm_set1_ps(240.0f), c360 = _mm_set1_ps(360.0f);
  const __m128 above = _mm_cmpgt_ps(x, c360), below = _mm_cmplt_ps(x, c0);
  x = Select(above, _mm_sub_ps(x, c360), Select(below, _mm_add_ps(x, c360), x));
  const __m128 span = _mm_sub_ps(m2, m1);
  const __m128 rising = _mm_add_ps(m1, _mm_div_ps(_mm_mul_ps(span, x), c60));
  const __m128 falling = _mm_add_ps(m1, _mm_div_ps(_mm_mul_ps(span, _mm_sub_ps(c240, x)), c60));
  // Selections run from the highest bound to the lowest, so the lowest matching range wins, as
  // with the early returns in Channel().
  __m128 f = Select(_mm_cmplt_ps(x, c240), falling, m1);
  f = Select(_mm_cmplt_ps(x, c180), m2, f);
  return Select(_mm_cmplt_ps(x, c60), rising, f);
}

// ToByte() on four lanes: max with 0 first (a NaN lane gives 0), then at
// most 255, truncated.
inline __m128i ToByte4(__m128 f) {
  const __m128 v = _mm_mul_ps(_mm_set1_ps(255.0f), f);
  // Operand order matters: _mm_max_ps returns its second operand when either is NaN, so zero must
  // come second.
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

}  // namespace

void HlsModel::ConvertSpan(uint8_t* p, uint32_t count, uint32_t n) const {
  uint32_t i = 0;
  // The hue before the shift lies within 0..360, so these limits keep the sum within -240..600,
  // where Convert skips fmodf too.
  if (!ForcedPlain() && hue_ >= -240.0f && hue_ <= 240.0f) {
    const __m128 c0 = _mm_setzero_ps(), c05 = _mm_set1_ps(0.5f), c1 = _mm_set1_ps(1.0f), c2 = _mm_set1_ps(2.0f),
                 c4 = _mm_set1_ps(4.0f), c6 = _mm_set1_ps(6.0f), c60 = _mm_set1_ps(60.0f),
                 c120 = _mm_set1_ps(120.0f), c360 = _mm_set1_ps(360.0f), c510 = _mm_set1_ps(510.0f);
    const __m128 hue = _mm_set1_ps(hue_), k = _mm_set1_ps(k_), sat = _mm_set1_ps(s_);
    const bool addS = s_ >= 0.0f;
    alignas(16) int32_t out[3][4];
    for (; i + 4 <= count; i += 4) {
      uint8_t* q = p + static_cast<size_t>(i) * n;
      const __m128 r = _mm_cvtepi32_ps(_mm_setr_epi32(q[2], q[n + 2], q[2 * n + 2], q[3 * n + 2]));
      const __m128 g = _mm_cvtepi32_ps(_mm_setr_epi32(q[1], q[n + 1], q[2 * n + 1], q[3 * n + 1]));
      const __m128 b = _mm_cvtepi32_ps(_mm_setr_epi32(q[0], q[n], q[2 * n], q[3 * n]));
      const __m128 mx = _mm_max_ps(r, _mm_max_ps(g, b)), mn = _mm_min_ps(r, _mm_min_ps(g, b));
      const __m128 sum = _mm_add_ps(mx, mn);
      const __m128 l = _mm_div_ps(sum, c510);
      // Gray lanes divide by d = 0 below and yield NaN; the mask clears h and s to 0 before the
      // shift is added.
      const __m128 gray = _mm_cmpeq_ps(mx, mn);
      const __m128 d = _mm_sub_ps(mx, mn);
      __m128 s = _mm_div_ps(d, Select(_mm_cmplt_ps(l, c05), sum, _mm_sub_ps(c510, sum)));
      const __m128 rc = _mm_div_ps(_mm_sub_ps(mx, r), d);
      const __m128 gc = _mm_div_ps(_mm_sub_ps(mx, g), d);
      const __m128 bc = _mm_div_ps(_mm_sub_ps(mx, b), d);
      __m128 h = _mm_mul_ps(c60, _mm_sub_ps(_mm_add_ps(c6, bc), gc));
      h = Select(_mm_cmpeq_ps(g, mx), _mm_mul_ps(c60, _mm_sub_ps(_mm_add_ps(c2, rc), bc)), h);
      h = Select(_mm_cmpeq_ps(b, mx), _mm_mul_ps(c60, _mm_sub_ps(_mm_add_ps(c4, gc), rc)), h);
      h = Select(_mm_cmpgt_ps(h, c360), _mm_sub_ps(h, c360), h);
      h = _mm_andnot_ps(gray, h);
      s = _mm_andnot_ps(gray, s);
      h = _mm_add_ps(h, hue);
      s = _mm_mul_ps(s, k);
      if (addS) s = _mm_add_ps(s, sat);
      const __m128 m2 = Select(_mm_cmple_ps(l, c05), _mm_mul_ps(l, _mm_add_ps(c1, s)),
                               _mm_sub_ps(_mm_add_ps(l, s), _mm_mul_ps(l, s)));
      const __m128 m1 = _mm_sub_ps(_mm_mul_ps(c2, l), m2);
      const __m128 flat = _mm_cmpeq_ps(s, c0);
      const __m128i lb = ToByte4(l);
      const __m128i flatI = _mm_castps_si128(flat);
      auto pick = [&](__m128 x) {
        const __m128i v = ToByte4(Channel4(m1, m2, x));
        return _mm_or_si128(_mm_and_si128(flatI, lb), _mm_andnot_si128(flatI, v));
      };
      _mm_store_si128(reinterpret_cast<__m128i*>(out[0]), pick(_mm_add_ps(h, c120)));
      _mm_store_si128(reinterpret_cast<__m128i*>(out[1]), pick(h));
      _mm_store_si128(reinterpret_cast<__m128i*>(out[2]), pick(_mm_sub_ps(h, c120)));
      for (int j = 0; j < 4; ++j) {
        q[j * n + 2] = lightness_[out[0][j]];
        q[j * n + 1] = lightness_[out[1][j]];
        q[j * n] = lightness_[out[2][j]];
      }
    }
  }
  // Takes the last 0 to 3 pixels after the vector loop, or the whole span when that loop was
  // skipped.
  for (; i < count; ++i) Convert(p + static_cast<size_t>(i) * n);
}

#else

void HlsModel::ConvertSpan(uint8_t* p, uint32_t count, uint32_t n) const {
  for (uint32_t i = 0; i < count; ++i) Convert(p + static_cast<size_t>(i) * n);
}

#endif

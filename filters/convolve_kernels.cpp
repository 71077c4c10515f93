// Convolution rows: the plain loop and 16-bit AVX2 lanes.
//
// The vector row holds each partial sum in a signed 16-bit lane, so it is
// chosen only when the sum of |weight| x 255 fits 16 bits (every partial
// sum then fits too) and the bias fits 16 bits.  Division: a sum s of at
// most 15 bits and an integer divisor d give trunc(s / d) exactly from a
// single-precision quotient: a quotient that is not a whole number lies at
// least 1 / |d| from the nearest whole number, while its rounding error is
// below |s / d| x 2^-24 <= 2^-9 / |d|; a divisor beyond 2^24 gives 0 either
// way.  The bias is added with 16-bit saturation and the result packed with
// unsigned saturation: a value that saturates stays on the side of the
// clamp it belongs to.
#include <stdlib.h>
#include <string.h>

#include "core/kernels.h"
#include "filters/filter_kernels.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#define VKR_FILTERS_X86 1
#include <immintrin.h>
#endif

namespace {

bool g_filtersPlain = VkrPlainKernelsRequested();

inline uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

#ifdef VKR_FILTERS_X86

#define VKR_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

// 32 bytes of sums: lo holds bytes 0-7 and 16-23, hi 8-15 and 24-31 (the
// in-lane order of unpack, undone by the pack at the end).
VKR_AVX2 inline __m256i DivideLanes(__m256i s, __m256 divisor) {
  const __m256i a = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(s));
  const __m256i b = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(s, 1));
  const __m256i qa = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a), divisor));
  const __m256i qb = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(b), divisor));
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(qa, qb), 0xD8);
}

template <bool Divide>
VKR_AVX2 void ConvRowAvx2(const uint8_t* src, uint8_t* dst, uint32_t bytes, const ConvTaps& taps) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(taps.bias));
  const __m256 divisor = _mm256_set1_ps(static_cast<float>(taps.divisor));
  uint32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i lo = zero, hi = zero;
    for (uint32_t k = 0; k < taps.count; ++k) {
      const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(taps.weights[k]));
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + taps.offsets[k]));
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), w));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), w));
    }
    if (Divide) {
      lo = DivideLanes(lo, divisor);
      hi = DivideLanes(hi, divisor);
    }
    lo = _mm256_adds_epi16(lo, bias);
    hi = _mm256_adds_epi16(hi, bias);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  if (i < bytes) ConvRowPlain(src + i, dst + i, bytes - i, taps);
}

#endif

}  // namespace

void ConvRowPlain(const uint8_t* src, uint8_t* dst, uint32_t bytes, const ConvTaps& taps) {
  for (uint32_t i = 0; i < bytes; ++i) {
    int64_t s = 0;
    for (uint32_t k = 0; k < taps.count; ++k) s += static_cast<int64_t>(taps.weights[k]) * src[i + taps.offsets[k]];
    dst[i] = Clamp255(s / taps.divisor + taps.bias);
  }
}

ConvRowFn SelectConvRow(const ConvTaps& taps) {
#ifdef VKR_FILTERS_X86
  if (!FilterVectorKernelsActive()) return ConvRowPlain;
  int64_t reach = 0;
  for (uint32_t k = 0; k < taps.count; ++k) reach += llabs(static_cast<long long>(taps.weights[k])) * 255;
  if (reach > 32767 || taps.bias < -32768 || taps.bias > 32767) return ConvRowPlain;
  return taps.divisor == 1 ? ConvRowAvx2<false> : ConvRowAvx2<true>;
#else
  (void)taps;
  return ConvRowPlain;
#endif
}

bool FilterKernelsForcePlain(bool plain) {
  const bool was = g_filtersPlain;
  g_filtersPlain = plain;
  return was;
}

bool FilterVectorKernelsActive() {
#ifdef VKR_FILTERS_X86
  static const bool avx2 = HasAvx2();
  return avx2 && !g_filtersPlain;
#else
  return false;
#endif
}

// Splitting a page into three gray pages, one per component of a colour
// model.
//
// Contents
//   reference       the models in double precision
//   exact kernels   the same bytes without floating point per pixel
//   AVX2 HLS        eight pixels a step, chosen at run time (plain twin:
//                   the table kernel; VKR_PLAIN_KERNELS selects it)
//   AVX-512 HLS     sixteen pixels a step, where the processor has it
//                   (with VBMI)
//   row workers     by pixel format: colour pixels, palette and gray lookups
//   IMG_PageSplit3  bands of rows, on several threads when the setting
//                   allows
//
// Every component is truncated toward zero and clamped to 0..255.  The
// linear models (YCbCr, YIQ, XYZ) have decimal weights, so each component
// is n / D exactly for an integer n and D = 10^3, 10^4 or 10^6; the double
// evaluation is off by far less than 1 / D, so it truncates to floor(n / D)
// except when n / D is an integer, where it may land just below.  The
// kernels take floor(n / D) and run the double evaluation only for those
// exact quotients.  HLS: L depends on max + min only, S on max - min and
// max + min, and H on d = max - min and N = the hue in sixths of d
// (60 N / d degrees); the double evaluation gives one result per (d, N) (it
// is checked over every colour by the tests), so all three come from tables
// built from the double evaluation once.
#include "color/split.h"

#include <string.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "color/stat_bands.h"
#include "core/kernels.h"
#include "core/ops/ops.h"
#include "core/page_life.h"
#include "core/swap.h"

namespace {

// ---- reference -----------------------------------------------------------------

uint8_t Component(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(static_cast<int>(v));
}

void HlsReference(double b, double g, double r, uint8_t out[3]) {
  double mx = r > g ? r : g, mn = r < g ? r : g;
  if (b > mx) mx = b;
  if (b < mn) mn = b;
  const double d = mx - mn;
  const double l = (mx + mn) / 510;
  double h = 0, s = 0;
  if (d != 0) {
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    if (r == mx) h = 60 * (bc + 6 - gc);
    if (g == mx) h = 60 * (rc + 4 - bc);
    if (b == mx) h = 60 * (gc + 2 - rc);
    if (h > 360) h -= 360;
    s = l <= 0.5 ? d / (mx + mn) : d / (510 - mx - mn);
  }
  out[0] = Component(h * 255 / 360);
  out[1] = Component(l * 255);
  out[2] = Component(s * 255);
}

}  // namespace

void SplitReference(uint32_t model, uint32_t bi, uint32_t gi, uint32_t ri, uint8_t out[3]) {
  const double b = bi, g = gi, r = ri;
  switch (model) {
    case 0:
      out[0] = static_cast<uint8_t>(ri), out[1] = static_cast<uint8_t>(gi), out[2] = static_cast<uint8_t>(bi);
      break;
    case 1:
      HlsReference(b, g, r, out);
      break;
    case 2: {
      const double y = 0.299 * r + 0.587 * g + 0.114 * b;
      out[0] = Component(y);
      out[1] = Component((b - y) * 0.565 + 128);
      out[2] = Component((r - y) * 0.713 + 128);
      break;
    }
    case 3:
      out[0] = Component(0.2992 * r + 0.5868 * g + 0.114 * b);
      out[1] = Component(0.596 * r - 0.2741 * g - 0.3219 * b + 128);
      out[2] = Component(0.2109 * r - 0.5229 * g + 0.312 * b + 128);
      break;
    default:
      out[0] = Component(0.412453 * r + 0.35758 * g + 0.180423 * b);
      out[1] = Component(0.212671 * r + 0.71516 * g + 0.072169 * b);
      out[2] = Component(0.019334 * r + 0.119193 * g + 0.950227 * b);
      break;
  }
}

namespace {

// ---- exact kernels ---------------------------------------------------------------

// A linear component (wr R + wg G + wb B + bias) / den, the weights being
// the model's decimals times den.
struct Linear {
  int32_t wr, wg, wb, bias, den;
};

// Components of models 2..4.  Cb = (B - Y) 0.565 + 128 with the unrounded
// Y = (299 R + 587 G + 114 B) / 1000 is (886 B - 299 R - 587 G) 565 / 10^6
// + 128; Cr likewise with 713 and 701 R - 587 G - 114 B.
constexpr Linear kLinear[3][3] = {
    {{299, 587, 114, 0, 1000},
     {-299 * 565, -587 * 565, 886 * 565, 128000000, 1000000},
     {701 * 713, -587 * 713, -114 * 713, 128000000, 1000000}},
    {{2992, 5868, 1140, 0, 10000}, {5960, -2741, -3219, 1280000, 10000}, {2109, -5229, 3120, 1280000, 10000}},
    {{412453, 357580, 180423, 0, 1000000},
     {212671, 715160, 72169, 0, 1000000},
     {19334, 119193, 950227, 0, 1000000}},
};

// One linear component of (b, g, r): floor(n / den) clamped; exact
// quotients through the double evaluation (component k of the model).
template <uint32_t Model, uint32_t K>
inline uint8_t LinearComponent(uint32_t b, uint32_t g, uint32_t r) {
  constexpr Linear c = kLinear[Model - 2][K];
  const int32_t n = c.wr * static_cast<int32_t>(r) + c.wg * static_cast<int32_t>(g) +
                    c.wb * static_cast<int32_t>(b) + c.bias;
  if (n <= 0) return 0;
  const uint32_t q = static_cast<uint32_t>(n) / static_cast<uint32_t>(c.den);
  if (q > 255) return 255;
  if (static_cast<uint32_t>(n) - q * static_cast<uint32_t>(c.den) == 0) {
    uint8_t out[3];
    SplitReference(Model, b, g, r, out);
    return out[K];
  }
  return static_cast<uint8_t>(q);
}

// HLS tables from the double evaluation: L by max + min, S by d and
// max + min, H by HueIndex (d and N).
struct HlsTables {
  static constexpr uint32_t kHues = 1 + 254 * 766 + 6 * 255 + 1;  // HueIndex of d 255, N 6 d, plus one
  uint8_t l[511];
  uint8_t s[256][511];
  uint8_t h[kHues];
  // Bit q set where h is one below the quotient q = 255 N / (6 d) (only
  // ever where that is an integer): what the vector rows subtract.  An
  // integer quotient q fixes N / d = 2 q / 85, and the double evaluation
  // of the hue depends on the channels through N / d alone (its divisions
  // of integers are rounded correctly), so q alone says whether it lands
  // below (checked over every colour by the tests).
  uint32_t below[8];

  HlsTables() {
    memset(this, 0, sizeof *this);
    uint8_t out[3];
    for (uint32_t sum = 0; sum < 511; ++sum) {
      HlsReference(sum - sum / 2, sum / 2, sum / 2, out);  // max + min = sum
      l[sum] = out[1];
    }
    for (uint32_t d = 1; d < 256; ++d)
      for (uint32_t sum = d; sum + d <= 510; sum += 2) {
        const uint32_t mx = (sum + d) / 2, mn = (sum - d) / 2;
        HlsReference(mn, mn, mx, out);
        s[d][sum] = out[2];
      }
    for (uint32_t d = 1; d < 256; ++d)
      // Every colour with max d and min 0 (one of the three is d, one 0)
      // gives every N of that d.
      for (uint32_t t = 0; t <= d; ++t) {
        const uint32_t colours[6][3] = {{d, t, 0}, {d, 0, t}, {t, d, 0}, {0, d, t}, {t, 0, d}, {0, t, d}};
        for (const auto& c : colours) {  // r, g, b
          HlsReference(c[2], c[1], c[0], out);
          const uint32_t at = HueIndex(c[2], c[1], c[0], d, d);
          h[at] = out[0];
          const uint32_t sixths = at - 1 - (d - 1) * (3 * d + 1);  // N
          const uint32_t q = 255 * sixths / (6 * d);
          if (out[0] != q) below[q / 32] |= 1u << (q % 32);
        }
      }
  }

  // Where the hue of (b, g, r) with maximum mx and d = max - min sits in h:
  // 1 + (d - 1)(3 d + 1) + N, the 6 d' + 1 entries of every d' < d first,
  // with N = 2 d + R - G when blue is largest, else 4 d + B - R when green
  // is, else 6 d + G - B less 6 d when above it (the later tests of the hue
  // win on ties); 0 for gray colours (d = 0, N = 0).  Written with selects
  // rather than branches: which channel is largest is not predictable.
  static uint32_t HueIndex(uint32_t b, uint32_t g, uint32_t r, uint32_t mx, uint32_t d) {
    const int32_t di = static_cast<int32_t>(d), bi = static_cast<int32_t>(b), gi = static_cast<int32_t>(g),
                  ri = static_cast<int32_t>(r);
    const int32_t nB = 2 * di + ri - gi, nG = 4 * di + bi - ri;
    const int32_t nR = gi > bi ? gi - bi : 6 * di + gi - bi;
    const int32_t n = b == mx ? nB : (g == mx ? nG : nR);
    return static_cast<uint32_t>(1 + (di - 1) * (3 * di + 1) + n);
  }
};

const HlsTables& Hls() {
  static const HlsTables tables;
  return tables;
}

// ---- row kernels ----------------------------------------------------------------

typedef void (*PixelKernel)(const uint8_t* src, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1, uint8_t* c2);

void SplitRgb(const uint8_t* p, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1, uint8_t* c2) {
  for (uint32_t i = 0; i < n; ++i, p += step) {
    c0[i] = p[2];
    c1[i] = p[1];
    c2[i] = p[0];
  }
}

void SplitHls(const uint8_t* p, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1, uint8_t* c2) {
  const HlsTables& t = Hls();
  for (uint32_t i = 0; i < n; ++i, p += step) {
    const uint32_t b = p[0], g = p[1], r = p[2];
    uint32_t mx = r > g ? r : g, mn = r < g ? r : g;
    if (b > mx) mx = b;
    if (b < mn) mn = b;
    const uint32_t d = mx - mn, sum = mx + mn;
    c1[i] = t.l[sum];
    c2[i] = t.s[d][sum];
    c0[i] = t.h[HlsTables::HueIndex(b, g, r, mx, d)];
  }
}

template <uint32_t Model>
void SplitLinear(const uint8_t* p, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1, uint8_t* c2) {
  for (uint32_t i = 0; i < n; ++i, p += step) {
    const uint32_t b = p[0], g = p[1], r = p[2];
    c0[i] = LinearComponent<Model, 0>(b, g, r);
    c1[i] = LinearComponent<Model, 1>(b, g, r);
    c2[i] = LinearComponent<Model, 2>(b, g, r);
  }
}

const PixelKernel kPlainKernels[kSplitModels] = {SplitRgb, SplitHls, SplitLinear<2>, SplitLinear<3>,
                                                 SplitLinear<4>};

#if defined(__x86_64__) || defined(_M_X64)

// ---- AVX2 HLS (chosen at run time) ------------------------------------------------
//
// Eight pixels a step in 32-bit lanes, without the byte tables: the double
// evaluation of L never falls below (max + min) / 2 and that of S never
// below floor(255 d / (max + min)), or floor(255 d / (510 - max - min))
// above the middle; both are those quotients exactly (checked over every
// colour by the tests).  H is floor(255 N / (6 d)) except at some of the
// quotients that are integers, where the double evaluation lands one
// below: a bit table of those quotients says where to take one off (one
// word of it picked by a lane permute, no gather).  The
// quotients come from single-precision division of exact integers: the
// numerators stay below 2^24 and a quotient that is no integer lies at
// least 1 / 1530 from one, far more than the division's rounding.

#define VKR_AVX2 __attribute__((target("avx2")))

VKR_AVX2 inline void StoreLanes(__m256i v, uint8_t* out) {
  const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
}

VKR_AVX2 inline __m256i Quotient(__m256i num, __m256i den) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(den)));
}

VKR_AVX2 void Avx2SplitHls(const uint8_t* p, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1, uint8_t* c2) {
  const HlsTables& t = Hls();
  const __m256i byte = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1), k255 = _mm256_set1_epi32(255),
                k510 = _mm256_set1_epi32(510), k31 = _mm256_set1_epi32(31);
  const __m128i pick = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.below));
  uint32_t i = 0;
  // 3-byte pixels: the second 16-byte load of a step ends 4 bytes past it.
  const uint32_t room = step == 3 ? 10 : 8;
  for (; i + room <= n; i += 8) {
    const uint8_t* q = p + static_cast<size_t>(i) * step;
    __m256i v;
    if (step == 4) {
      v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    } else {
      const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), pick);
      const __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 12)), pick);
      v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    const __m256i b = _mm256_and_si256(v, byte), g = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte),
                  r = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
    const __m256i mx = _mm256_max_epi32(_mm256_max_epi32(r, g), b), mn = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    const __m256i d = _mm256_sub_epi32(mx, mn), sum = _mm256_add_epi32(mx, mn);
    // L and S.
    StoreLanes(_mm256_srli_epi32(sum, 1), c1 + i);
    __m256i den = _mm256_blendv_epi8(sum, _mm256_sub_epi32(k510, sum), _mm256_cmpgt_epi32(sum, k255));
    den = _mm256_max_epi32(den, one);  // gray: 0 / 1
    StoreLanes(Quotient(_mm256_sub_epi32(_mm256_slli_epi32(d, 8), d), den), c2 + i);
    // N: blue's formula over green's over red's.
    const __m256i d2 = _mm256_add_epi32(d, d), d4 = _mm256_add_epi32(d2, d2), d6 = _mm256_add_epi32(d4, d2);
    const __m256i nB = _mm256_sub_epi32(_mm256_add_epi32(d2, r), g);
    const __m256i nG = _mm256_sub_epi32(_mm256_add_epi32(d4, b), r);
    const __m256i gb = _mm256_sub_epi32(g, b);
    const __m256i nR = _mm256_blendv_epi8(_mm256_add_epi32(d6, gb), gb, _mm256_cmpgt_epi32(g, b));
    const __m256i nv = _mm256_blendv_epi8(_mm256_blendv_epi8(nR, nG, _mm256_cmpeq_epi32(g, mx)), nB,
                                          _mm256_cmpeq_epi32(b, mx));
    const __m256i num = _mm256_sub_epi32(_mm256_slli_epi32(nv, 8), nv);  // 255 N
    const __m256i hueDen = _mm256_max_epi32(d6, one);
    const __m256i h = Quotient(num, hueDen);  // 0 .. 255
    // Less the bit of the integer quotients the double evaluation lands below.
    const __m256i whole = _mm256_cmpeq_epi32(_mm256_mullo_epi32(h, hueDen), num);
    const __m256i word = _mm256_permutevar8x32_epi32(below, _mm256_srli_epi32(h, 5));
    const __m256i bit = _mm256_and_si256(_mm256_and_si256(_mm256_srlv_epi32(word, _mm256_and_si256(h, k31)), one), whole);
    StoreLanes(_mm256_sub_epi32(h, bit), c0 + i);
  }
  if (i < n) SplitHls(p + static_cast<size_t>(i) * step, step, n - i, c0 + i, c1 + i, c2 + i);
}

const PixelKernel kAvx2Kernels[kSplitModels] = {SplitRgb, Avx2SplitHls, SplitLinear<2>, SplitLinear<3>,
                                                SplitLinear<4>};

// ---- AVX-512 HLS (chosen at run time) ----------------------------------------------
//
// The AVX2 rows' arithmetic on sixteen pixels a step, the quotients from
// reciprocals rather than divisions (Quotient16).  Sixteen 3-byte pixels
// come from one 64-byte load (a masked load is far slower on rows that
// stream from memory), spread into the blue, green and red lanes by three
// byte permutes.

#define VKR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// Some compilers' AVX-512 intrinsics start from an undefined register and
// warn about it as an uninitialised value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// floor(num / den) for 0 <= num / den <= 255, den 1 .. 1530, num < 2^24:
// the reciprocal estimate (relative error below 2^-14) refined by one
// Newton step is within a few 2^-24 of 1 / den, so num times it is within
// 1e-4 of the quotient; a quotient that is no integer lies at least
// 1 / 1530 (6.5e-4) from one, so adding 3e-4 and truncating gives the
// floor exactly, without a division.
VKR_AVX512 inline __m512i Quotient16(__m512i num, __m512i den) {
  const __m512 x = _mm512_cvtepi32_ps(den);
  __m512 r = _mm512_rcp14_ps(x);
  r = _mm512_mul_ps(r, _mm512_fnmadd_ps(x, r, _mm512_set1_ps(2.0f)));
  return _mm512_cvttps_epi32(_mm512_fmadd_ps(_mm512_cvtepi32_ps(num), r, _mm512_set1_ps(3e-4f)));
}

VKR_AVX512 void Avx512SplitHls(const uint8_t* p, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1,
                               uint8_t* c2) {
  const HlsTables& t = Hls();
  const __m512i byte = _mm512_set1_epi32(0xFF), one = _mm512_set1_epi32(1), k255 = _mm512_set1_epi32(255),
                k510 = _mm512_set1_epi32(510);
  // Byte 0 of lane k from byte 3 k + c of the pixels (c: blue, green, red).
  alignas(64) uint8_t picks[3][64];
  for (uint32_t k = 0; k < 64; ++k)
    for (uint32_t c = 0; c < 3; ++c) picks[c][k] = static_cast<uint8_t>(3 * (k / 4) + c);
  const __m512i pickB = _mm512_load_si512(picks[0]), pickG = _mm512_load_si512(picks[1]),
                pickR = _mm512_load_si512(picks[2]);
  const __m512i below = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.below)));
  const __m512i k31 = _mm512_set1_epi32(31);
  uint32_t i = 0;
  // 3-byte pixels: the 64-byte load of a step ends 16 bytes past it.
  const uint32_t room = step == 3 ? 22 : 16;
  for (; i + room <= n; i += 16) {
    const uint8_t* q = p + static_cast<size_t>(i) * step;
    __m512i b, g, r;
    if (step == 4) {
      const __m512i v = _mm512_loadu_si512(q);
      b = _mm512_and_si512(v, byte), g = _mm512_and_si512(_mm512_srli_epi32(v, 8), byte);
      r = _mm512_and_si512(_mm512_srli_epi32(v, 16), byte);
    } else {
      const __m512i v = _mm512_loadu_si512(q);
      b = _mm512_maskz_permutexvar_epi8(0x1111111111111111ull, pickB, v);
      g = _mm512_maskz_permutexvar_epi8(0x1111111111111111ull, pickG, v);
      r = _mm512_maskz_permutexvar_epi8(0x1111111111111111ull, pickR, v);
    }
    const __m512i mx = _mm512_max_epi32(_mm512_max_epi32(r, g), b), mn = _mm512_min_epi32(_mm512_min_epi32(r, g), b);
    const __m512i d = _mm512_sub_epi32(mx, mn), sum = _mm512_add_epi32(mx, mn);
    // L and S.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + i), _mm512_cvtepi32_epi8(_mm512_srli_epi32(sum, 1)));
    __m512i den = _mm512_mask_sub_epi32(sum, _mm512_cmpgt_epi32_mask(sum, k255), k510, sum);
    den = _mm512_max_epi32(den, one);  // gray: 0 / 1
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c2 + i),
                     _mm512_cvtepi32_epi8(Quotient16(_mm512_sub_epi32(_mm512_slli_epi32(d, 8), d), den)));
    // N: blue's formula over green's over red's.
    const __m512i d2 = _mm512_add_epi32(d, d), d4 = _mm512_add_epi32(d2, d2), d6 = _mm512_add_epi32(d4, d2);
    const __m512i nB = _mm512_sub_epi32(_mm512_add_epi32(d2, r), g);
    const __m512i nG = _mm512_sub_epi32(_mm512_add_epi32(d4, b), r);
    const __m512i gb = _mm512_sub_epi32(g, b);
    __m512i nv = _mm512_mask_add_epi32(gb, _mm512_cmple_epi32_mask(g, b), gb, d6);
    nv = _mm512_mask_mov_epi32(nv, _mm512_cmpeq_epi32_mask(g, mx), nG);
    nv = _mm512_mask_mov_epi32(nv, _mm512_cmpeq_epi32_mask(b, mx), nB);
    const __m512i num = _mm512_sub_epi32(_mm512_slli_epi32(nv, 8), nv);  // 255 N
    const __m512i hueDen = _mm512_max_epi32(d6, one);
    __m512i h = Quotient16(num, hueDen);
    // Less the bit of the integer quotients the double evaluation lands below.
    const __mmask16 whole = _mm512_cmpeq_epi32_mask(_mm512_mullo_epi32(h, hueDen), num);
    const __m512i word = _mm512_permutexvar_epi32(_mm512_srli_epi32(h, 5), below);
    const __mmask16 bit = _mm512_mask_test_epi32_mask(whole, _mm512_srlv_epi32(word, _mm512_and_si512(h, k31)), one);
    h = _mm512_mask_sub_epi32(h, bit, h, one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + i), _mm512_cvtepi32_epi8(h));
  }
  if (i < n) Avx2SplitHls(p + static_cast<size_t>(i) * step, step, n - i, c0 + i, c1 + i, c2 + i);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const PixelKernel kAvx512Kernels[kSplitModels] = {SplitRgb, Avx512SplitHls, SplitLinear<2>, SplitLinear<3>,
                                                  SplitLinear<4>};

// The vector kernels the processor has, widest first.
struct VectorKernels {
  const PixelKernel* kernels[2];
  uint32_t count;
};

VectorKernels DetectVectorKernels() {
  __builtin_cpu_init();
  VectorKernels v = {{nullptr, nullptr}, 0};
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi"))
    v.kernels[v.count++] = kAvx512Kernels;
  if (__builtin_cpu_supports("avx2")) v.kernels[v.count++] = kAvx2Kernels;
  return v;
}

#else

struct VectorKernels {
  const PixelKernel* kernels[1];
  uint32_t count;
};

VectorKernels DetectVectorKernels() { return VectorKernels{{nullptr}, 0}; }

#endif

const VectorKernels kVectorKernels = DetectVectorKernels();

const PixelKernel* DetectKernels() {
  return kVectorKernels.count && !VkrPlainKernelsRequested() ? kVectorKernels.kernels[0] : kPlainKernels;
}

const PixelKernel* const kKernels = DetectKernels();

}  // namespace

void SplitPixels(uint32_t model, const uint8_t* src, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1,
                 uint8_t* c2) {
  kKernels[model](src, step, n, c0, c1, c2);
}

void SplitPlainPixels(uint32_t model, const uint8_t* src, uint32_t step, uint32_t n, uint8_t* c0, uint8_t* c1,
                      uint8_t* c2) {
  kPlainKernels[model](src, step, n, c0, c1, c2);
}

uint32_t SplitVectorKernelCount() { return kVectorKernels.count; }

void SplitVectorPixels(uint32_t kernel, uint32_t model, const uint8_t* src, uint32_t step, uint32_t n, uint8_t* c0,
                       uint8_t* c1, uint8_t* c2) {
  if (kernel < kVectorKernels.count) kVectorKernels.kernels[kernel][model](src, step, n, c0, c1, c2);
}

namespace {

// Components of every index of a palette or gray page.
struct ComponentTable {
  uint8_t c[3][256];
};

void PaletteComponents(const PageDescriptor* d, uint32_t model, ComponentTable* t) {
  uint8_t bgr[256 * 3];
  for (uint32_t i = 0; i < 256; ++i) {
    bgr[3 * i] = d->palette[i].rgbBlue;
    bgr[3 * i + 1] = d->palette[i].rgbGreen;
    bgr[3 * i + 2] = d->palette[i].rgbRed;
  }
  kKernels[model](bgr, 3, 256, t->c[0], t->c[1], t->c[2]);
}

// The gray shortcuts: RGB (v, v, v), HLS (0, v, 0), YCbCr and YIQ
// (v, 128, 128), XYZ (0.950456 v, v, 1.088754 v).
void GrayComponents(uint32_t model, ComponentTable* t) {
  for (uint32_t v = 0; v < 256; ++v) {
    const uint8_t g = static_cast<uint8_t>(v);
    switch (model) {
      case 0:
        t->c[0][v] = t->c[1][v] = t->c[2][v] = g;
        break;
      case 1:
        t->c[0][v] = 0, t->c[1][v] = g, t->c[2][v] = 0;
        break;
      case 2:
      case 3:
        t->c[0][v] = g, t->c[1][v] = 128, t->c[2][v] = 128;
        break;
      default:
        t->c[0][v] = Component(v * 0.950456), t->c[1][v] = g, t->c[2][v] = Component(v * 1.088754);
        break;
    }
  }
}

// One band's rows: source rows and the three outputs (null: not wanted).
struct SplitBand {
  const uint8_t* src;
  int32_t srcStride;
  uint32_t srcBitOffset;
  uint8_t* out[3];
  int32_t outStride[3];
  uint32_t rows, width;
};

// Row workers by pixel format: colour pixels through the model's kernel,
// palette and gray pages through the component table.
struct SplitJob {
  uint32_t model;
  const ComponentTable* table;
  uint8_t* scratch;  // 3 rows of width bytes a thread for the outputs not wanted
};
typedef void (*SplitRow)(const SplitJob& job, const uint8_t* src, uint32_t bitOffset, uint32_t n, uint8_t* c0,
                         uint8_t* c1, uint8_t* c2);

void SplitMonoRow(const SplitJob& job, const uint8_t* src, uint32_t bitOffset, uint32_t n, uint8_t* c0, uint8_t* c1,
                  uint8_t* c2) {
  const ComponentTable& t = *job.table;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = bitOffset + i;
    const uint32_t v = (src[b >> 3] >> (7 - (b & 7))) & 1u;
    c0[i] = t.c[0][v], c1[i] = t.c[1][v], c2[i] = t.c[2][v];
  }
}

template <uint32_t N>
void SplitTableRow(const SplitJob& job, const uint8_t* src, uint32_t, uint32_t n, uint8_t* c0, uint8_t* c1,
                   uint8_t* c2) {
  const ComponentTable& t = *job.table;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = src[static_cast<size_t>(i) * N];
    c0[i] = t.c[0][v], c1[i] = t.c[1][v], c2[i] = t.c[2][v];
  }
}

template <uint32_t N>
void SplitColourRow(const SplitJob& job, const uint8_t* src, uint32_t, uint32_t n, uint8_t* c0, uint8_t* c1,
                    uint8_t* c2) {
  kKernels[job.model](src, N, n, c0, c1, c2);
}

const SplitRow kSplitRows[7] = {
    nullptr, SplitMonoRow, SplitTableRow<1>, SplitTableRow<1>, SplitTableRow<2>, SplitColourRow<3>, SplitColourRow<4>,
};

bool SplitCapability(uint32_t format, uint32_t* preferred) {
  if (format < 7 && kSplitRows[format]) return true;
  *preferred = IMG_PF_BGRA32;
  return false;
}

// The pages made for the outputs; those not handed out are freed.
class OutputPages {
 public:
  OutputPages() : pages_{nullptr, nullptr, nullptr} {}
  ~OutputPages() {
    for (PageRecord*& p : pages_)
      if (p) PageRecordFree(p);
  }
  OutputPages(const OutputPages&) = delete;
  OutputPages& operator=(const OutputPages&) = delete;

  // A gray page of width x height with its own frame buffer.
  uint32_t Make(uint32_t k, uint32_t width, uint32_t height) {
    uint32_t st = IMG_OK;
    PageRecord* page = PageRecordNew(&st);
    if (!page) return st;
    pages_[k] = page;
    PageDescriptor* d = &page->d;
    d->pixelFormat = IMG_PF_GRAY8;
    VKR_BITMAPINFOHEADER& h = d->bitmapInfo;
    h.biSize = 40;
    h.biWidth = static_cast<int32_t>(width);
    h.biHeight = static_cast<int32_t>(height);
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biXPelsPerMeter = 72;
    h.biYPelsPerMeter = 72;
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      d->palette[i] = VKR_RGBQUAD{v, v, v, 0};
    }
    h.biClrUsed = 256;
    d->frameBuffer = CreatePageFrameBuffer(page, width, height, 8, 4, &st);
    return d->frameBuffer ? IMG_OK : st;
  }
  PageRecord* get(uint32_t k) const { return pages_[k]; }
  IMG_PAGE Release(uint32_t k) {
    PageRecord* p = pages_[k];
    pages_[k] = nullptr;
    return reinterpret_cast<IMG_PAGE>(p);
  }

 private:
  PageRecord* pages_[3];
};

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageSplit3(IMG_PAGE handle, IMG_PAGE* first, IMG_PAGE* second, IMG_PAGE* third,
                                           uint32_t model) {
  IMG_PAGE* outs[3] = {first, second, third};
  for (IMG_PAGE* o : outs)
    if (o) *o = nullptr;
  uint32_t status;
  PageRecord* page = OpEnter(handle, SplitCapability, &status);
  if (!page) return status;
  if (model >= kSplitModels) return IMG_E_INVALIDARG;
  if (!first && !second && !third) return IMG_E_INVALIDARG;
  // One page per output: two outputs at one address would lose a page.
  if ((first && (first == second || first == third)) || (second && second == third)) return IMG_E_INVALIDARG;
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  SplitRow row = format < 7 ? kSplitRows[format] : nullptr;
  if (!row) return IMG_E_INVALIDFORMAT;
  DFrameBuffer* src = d->frameBuffer;
  if (!src) return IMG_E_WRONGSTATE;
  const uint32_t w = PageWidth(d), h = PageHeight(d);

  OutputPages pages;
  DFrameBuffer* fbs[4] = {src, nullptr, nullptr, nullptr};
  for (uint32_t k = 0; k < 3; ++k) {
    if (!outs[k]) continue;
    status = pages.Make(k, w, h);
    if (IMG_FAILED(status)) return status;
    fbs[k + 1] = pages.get(k)->d.frameBuffer;
  }
  ComponentTable table;
  SplitJob job = {model, &table, nullptr};
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8)
    PaletteComponents(d, model, &table);
  else if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16)
    GrayComponents(model, &table);
  // Rows of the outputs not wanted go to scratch, 3 rows for each thread
  // (bands at once take one set each).
  const uint32_t threads = BandThreadCount();
  ScratchBuffer scratch;
  if (!scratch.Alloc(static_cast<size_t>(w) * 3 * threads)) return IMG_E_OUTOFMEMORY;
  job.scratch = scratch.get();
  PartialSlots scratchSlots(threads);

  // Rows are independent: the bands may run on several threads.
  const uint32_t bandRows = BandRows(fbs, 4, w, 256u * 1024u);
  {
    ProgressRun run(&page->callback, h);
    status = RunBandsIf(true, fbs, 4, 0, h, bandRows, &run, nullptr, [&](uint32_t y0, uint32_t y1) -> uint32_t {
      const VKR_RECT band = {0, static_cast<int32_t>(y0), static_cast<int32_t>(w), static_cast<int32_t>(y1)};
      ScopedLock s, o[3];
      uint32_t st = s.Lock(src, band, VKR_ACCESS_READ);
      if (IMG_FAILED(st)) return st;
      for (uint32_t k = 0; k < 3; ++k) {
        if (!fbs[k + 1]) continue;
        st = o[k].Lock(fbs[k + 1], band, VKR_ACCESS_WRITE);
        if (IMG_FAILED(st)) return st;
      }
      // A band beyond the slots (the thread count raised meanwhile by
      // another thread) takes scratch rows of its own.
      const uint32_t slot = scratchSlots.Take();
      ScratchBuffer own;
      if (slot == PartialSlots::kNone && !own.Alloc(static_cast<size_t>(w) * 3)) return IMG_E_OUTOFMEMORY;
      uint8_t* rest = slot == PartialSlots::kNone ? own.get() : job.scratch + static_cast<size_t>(slot) * 3 * w;
      for (uint32_t i = 0; i < y1 - y0; ++i) {
        uint8_t* c[3];
        for (uint32_t k = 0; k < 3; ++k) c[k] = fbs[k + 1] ? o[k].row(i) : rest + static_cast<size_t>(k) * w;
        row(job, s.row(i), d->pixelFormat == IMG_PF_MONO ? s.bitOffset() : 0u, w, c[0], c[1], c[2]);
      }
      if (slot != PartialSlots::kNone) scratchSlots.Give(slot);
      for (ScopedLock& l : o) {
        st = l.Unlock();
        if (IMG_FAILED(st)) return st;
      }
      return s.Unlock();
    });
  }
  if (IMG_FAILED(status)) return status;
  for (uint32_t k = 0; k < 3; ++k)
    if (outs[k]) *outs[k] = pages.Release(k);
  return IMG_OK;
}

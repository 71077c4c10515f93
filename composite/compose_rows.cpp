// Row kernels of alpha composition (see compose_rows.h).
#include "composite/compose_rows.h"

#include <string.h>

#include "core/arith.h"
#include "core/kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
// SSE2 is part of every x86-64 processor, so the Sse2 kernels need no run-time test; only the AVX2
// ones do.
#define VKR_COMPOSE_X86 1
#include <immintrin.h>
#endif

namespace {

// Read by the public functions at the bottom on every call, so a switch takes effect from the next
// row. rop3.cpp has a g_plain of its own, which this one does not affect.
bool g_plain = VkrPlainKernelsRequested();

// ---- plain loops -------------------------------------------------------------

void PlainExact(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a) {
  const uint16_t* pa = g_arith.product[a];
  const uint16_t* pb = g_arith.product[255 - a];
  // Both products carry a bias of 63, so the sum is a s + (255 - a) d + 126, at most 65151. With a
  // = 0 it is 255 d + 126, which divides back to exactly d; with a = 255 it gives exactly s.
  for (uint32_t i = 0; i < count; ++i) d[i] = g_arith.quotient[pa[s[i]] + pb[d[i]]];
}

// N is the pixel size and the alpha is its last byte. The weight e is taken before the inner loop
// writes anything, so it still holds for the whole pixel when s and d are the same row.
template <uint32_t N>
void PlainPixels(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a) {
  for (uint32_t i = 0; i < count; ++i, d += N, s += N) {
    const uint32_t e = g_arith.quotient[g_arith.product[a][s[N - 1]]];
    for (uint32_t k = 0; k < N; ++k) d[k] = static_cast<uint8_t>(Compose(s[k], d[k], e));
  }
}

#ifdef VKR_COMPOSE_X86

// ---- SSE2 ------------------------------------------------------------------------

// (w s + (255 - w) d + 126) / 255 on 16-bit lanes (w, s, d all 0..255).
inline __m128i Sse2Blend(__m128i s, __m128i d, __m128i w) {
  const __m128i k255 = _mm_set1_epi16(255), k126 = _mm_set1_epi16(126), kDiv = _mm_set1_epi16(static_cast<short>(0x8081));
  // The low 16 bits of each product are enough: the two weights add up to 255, so the sum stays
  // within 65025 and fits an unsigned lane even after adding 126.
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(w, s), _mm_mullo_epi16(_mm_sub_epi16(k255, w), d));
  t = _mm_add_epi16(t, k126);
  // The high-half multiply must be the unsigned one, as both t and 0x8081 can have their top bit
  // set. For w = 128, s = 200, d = 100: t = 25600 + 12700 + 126 = 38426, the high half is 19288,
  // and 19288 >> 7 = 150.
  return _mm_srli_epi16(_mm_mulhi_epu16(t, kDiv), 7);
}

void Sse2Exact(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a) {
  const __m128i z = _mm_setzero_si128(), w = _mm_set1_epi16(static_cast<short>(a));
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo = Sse2Blend(_mm_unpacklo_epi8(sv, z), _mm_unpacklo_epi8(dv, z), w);
    const __m128i hi = Sse2Blend(_mm_unpackhi_epi8(sv, z), _mm_unpackhi_epi8(dv, z), w);
    // Every lane is already 0..255, so the saturating pack only narrows, and it puts the bytes
    // back in the order the unpacks took them from.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  // The last 0..15 bytes go through the plain loop, so nothing beyond count is read or written.
  PlainExact(d + i, s + i, count - i, a);
}

// Per-pixel weights of two 32-bit pixels in 16-bit lanes: alpha broadcast
// to the pixel's four lanes, then e = (a alpha + 63) / 255.
inline __m128i Sse2Weights32(__m128i s16, __m128i a16) {
  // 0xFF selects lane 3 of each half, which is the alpha of each widened 32-bit pixel; this is why
  // the function serves only four-byte pixels. With a = 128 an alpha of 255 gives e = 128, and an
  // alpha of 128 gives (16384 + 63) / 255 = 64.
  __m128i al = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  const __m128i kDiv = _mm_set1_epi16(static_cast<short>(0x8081));
  return _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(al, a16), _mm_set1_epi16(63)), kDiv), 7);
}

void Sse2Pixels32(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a) {
  const __m128i z = _mm_setzero_si128(), a16 = _mm_set1_epi16(static_cast<short>(a));
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    const __m128i slo = _mm_unpacklo_epi8(sv, z), shi = _mm_unpackhi_epi8(sv, z);
    // The alpha lane is blended by e like the three colour lanes, just as PlainPixels does it.
    const __m128i lo = Sse2Blend(slo, _mm_unpacklo_epi8(dv, z), Sse2Weights32(slo, a16));
    const __m128i hi = Sse2Blend(shi, _mm_unpackhi_epi8(dv, z), Sse2Weights32(shi, a16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(lo, hi));
  }
  PlainPixels<4>(d + 4 * i, s + 4 * i, count - i, a);
}

// ---- AVX2 (chosen at run time) -----------------------------------------------------

#define VKR_AVX2 __attribute__((target("avx2")))

// Same arithmetic as Sse2Blend on sixteen lanes. The target attribute lets this code be built
// without AVX2 enabled for the whole file, so it may run only after HasAvx2 has returned true.
VKR_AVX2 inline __m256i Avx2Blend(__m256i s, __m256i d, __m256i w) {
  const __m256i k255 = _mm256_set1_epi16(255), k126 = _mm256_set1_epi16(126);
  const __m256i kDiv = _mm256_set1_epi16(static_cast<short>(0x8081));
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(w, s), _mm256_mullo_epi16(_mm256_sub_epi16(k255, w), d));
  t = _mm256_add_epi16(t, k126);
  return _mm256_srli_epi16(_mm256_mulhi_epu16(t, kDiv), 7);
}

VKR_AVX2 void Avx2Exact(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a) {
  const __m256i z = _mm256_setzero_si256(), w = _mm256_set1_epi16(static_cast<short>(a));
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo = Avx2Blend(_mm256_unpacklo_epi8(sv, z), _mm256_unpacklo_epi8(dv, z), w);
    const __m256i hi = Avx2Blend(_mm256_unpackhi_epi8(sv, z), _mm256_unpackhi_epi8(dv, z), w);
    // AVX2 unpacks and packs work inside each 128-bit half. Both steps split the halves the same
    // way, so the bytes return to their places without a permute.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  // Up to 31 bytes remain: Sse2Exact takes a block of 16 if there is one and hands the rest to
  // PlainExact. A count of 45 runs as 32 + 0 + 13.
  Sse2Exact(d + i, s + i, count - i, a);
}

VKR_AVX2 inline __m256i Avx2Weights32(__m256i s16, __m256i a16) {
  const __m256i al = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
  const __m256i kDiv = _mm256_set1_epi16(static_cast<short>(0x8081));
  return _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(al, a16), _mm256_set1_epi16(63)), kDiv), 7);
}

VKR_AVX2 void Avx2Pixels32(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a) {
  const __m256i z = _mm256_setzero_si256(), a16 = _mm256_set1_epi16(static_cast<short>(a));
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    const __m256i slo = _mm256_unpacklo_epi8(sv, z), shi = _mm256_unpackhi_epi8(sv, z);
    const __m256i lo = Avx2Blend(slo, _mm256_unpacklo_epi8(dv, z), Avx2Weights32(slo, a16));
    const __m256i hi = Avx2Blend(shi, _mm256_unpackhi_epi8(dv, z), Avx2Weights32(shi, a16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_packus_epi16(lo, hi));
  }
  Sse2Pixels32(d + 4 * i, s + 4 * i, count - i, a);
}

// ---- blend modes ---------------------------------------------------------------------

// (a b + 63) / 255 on 16-bit lanes.
inline __m128i Sse2Mul(__m128i a, __m128i b) {
  // The largest value is 65025 + 63 = 65088, which still fits the unsigned lane. For 200 and 100
  // the result is 20063 / 255 = 78.
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(63));
  return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

template <uint32_t Mode>
inline __m128i Sse2Mode(__m128i dv, __m128i sv) {
  if constexpr (Mode == 3) return _mm_min_epu8(dv, sv);
  if constexpr (Mode == 10) return _mm_xor_si128(dv, sv);
  const __m128i z = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
  // On bytes, exclusive or with 0xFF is 255 - v. For d = 200 and s = 100 the complements 55 and
  // 155 give (8525 + 63) / 255 = 33, and the final complement makes it 222.
  if constexpr (Mode == 2) {  // screen: the complement of the complements' product
    dv = _mm_xor_si128(dv, ones);
    sv = _mm_xor_si128(sv, ones);
  }
  const __m128i lo = Sse2Mul(_mm_unpacklo_epi8(dv, z), _mm_unpacklo_epi8(sv, z));
  const __m128i hi = Sse2Mul(_mm_unpackhi_epi8(dv, z), _mm_unpackhi_epi8(sv, z));
  const __m128i r = _mm_packus_epi16(lo, hi);
  return Mode == 2 ? _mm_xor_si128(r, ones) : r;
}

// Handles whole 16-byte blocks only and returns how many bytes it did, a multiple of 16; the
// caller owns the remainder.
template <uint32_t Mode>
uint32_t Sse2ModeRow(uint8_t* d, const uint8_t* s, uint32_t count) {
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Sse2Mode<Mode>(dv, sv));
  }
  return i;
}

// The last count % 16 bytes through a padded block.
template <uint32_t Mode>
void Sse2ModeBytes(uint8_t* d, const uint8_t* s, uint32_t count) {
  const uint32_t i = Sse2ModeRow<Mode>(d, s, count);
  // Also the way out for a count of 0, where neither pointer has been read; BlendHasVectorRow
  // depends on that.
  if (i == count) return;
  uint8_t td[16] = {}, ts[16] = {};
  memcpy(td, d + i, count - i);
  memcpy(ts, s + i, count - i);
  // The zero padding is combined too, but only count - i bytes are copied back. A count of 37 does
  // 32 bytes in place and 5 through the block, without touching memory past the row.
  Sse2ModeRow<Mode>(td, ts, 16);
  memcpy(d + i, td, count - i);
}

bool HasAvx2() {
  // This runs from the initializer of kVector, during static initialization, so the processor data
  // is set up explicitly before it is queried.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// The third argument counts bytes for exact but pixels for pixels32; the fourth is the constant
// opacity.
struct Kernels {
  void (*exact)(uint8_t*, const uint8_t*, uint32_t, uint32_t);
  void (*pixels32)(uint8_t*, const uint8_t*, uint32_t, uint32_t);
};
// Chosen once at start-up. The pointers are null until this initializer has run, so rows must not
// be composed from static initializers that may run earlier.
const Kernels kVector = HasAvx2() ? Kernels{Avx2Exact, Avx2Pixels32} : Kernels{Sse2Exact, Sse2Pixels32};

#endif

}  // namespace

// d and s may be the same row but must not partly overlap: the kernels load blocks of different
// sizes before storing, so each would see different bytes already changed. IMG_PageAlphaPlace
// takes its source pointer from OverlapGuard.
void ComposeExactRow(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t a) {
#ifdef VKR_COMPOSE_X86
  if (!g_plain) return kVector.exact(d, s, count, a);
#endif
  PlainExact(d, s, count, a);
}

void ComposePixelRow(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t bytesPerPixel, uint32_t a) {
  // Gray-with-alpha pixels always take the plain loop, since the vector weights expect the alpha
  // in every fourth lane. Any size other than 2 is handled as four bytes.
  if (bytesPerPixel == 2) return PlainPixels<2>(d, s, count, a);
#ifdef VKR_COMPOSE_X86
  if (!g_plain) return kVector.pixels32(d, s, count, a);
#endif
  PlainPixels<4>(d, s, count, a);
}

bool BlendVectorRow(uint32_t mode, uint8_t* d, const uint8_t* s, uint32_t count) {
#ifdef VKR_COMPOSE_X86
  if (g_plain) return false;
  // The numbers are those of IMG_PageBlend, whose kModeRows holds the matching plain row at mode -
  // 1. A case added here must give the same bytes as that row.
  switch (mode) {
    case 1: Sse2ModeBytes<1>(d, s, count); return true;
    case 2: Sse2ModeBytes<2>(d, s, count); return true;
    case 3: Sse2ModeBytes<3>(d, s, count); return true;
    case 10: Sse2ModeBytes<10>(d, s, count); return true;
    default: return false;
  }
#else
  (void)mode;
  (void)d;
  (void)s;
  (void)count;
  return false;
#endif
}

bool BlendHasVectorRow(uint32_t mode) {
  uint8_t none = 0;
  // A count of 0 makes this a pure query: the mode is dispatched as usual, but no byte of the
  // dummy is read or written.
  return BlendVectorRow(mode, &none, &none, 0);
}

// Switch only between operations. IMG_PageBlend asks BlendHasVectorRow once per call and then
// ignores the result of BlendVectorRow, so turning plain loops on midway would leave its remaining
// rows unblended.
bool ComposeForcePlainKernels(bool plain) {
  const bool old = g_plain;
  g_plain = plain;
  return old;
}

// Gray value rows and the other hot format-change rows (see gray_rows.h):
// plain loops, SSSE3 and AVX2 ones where the processor has them (same bytes).
//
// Contents
//   plain rows
//   vector gray values   the exact weighted sum in 32-bit lanes
//   SSSE3 rows, AVX2 rows
//   indexed rows         two pixels per lookup through the table of pairs
//   kernel sets and the choice between them
//
// The vector gray value.  64 (117 B + 601 G + 306 R) is at most 64 x 1024 x
// 255 < 2^24, and with 601 split as 300 + 301 every weight times 64 fits a
// signed 16-bit word:
//
//   64 S = (7488 B + 19200 G) + (19584 R + 19264 G)
//
// Two pmaddwd over the word pairs (B, G) and (R, G) of each pixel and one add
// give 64 S in a 32-bit lane; Y = S >> 10 is then bits 16..23 of the lane,
// exactly, with nothing above them.
#include "color/gray_rows.h"
#include "core/cpu.h"

#include <stdlib.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VKR_ROWS_X86 1
#endif

namespace {

inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void StoreU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

}  // namespace

// ---- plain rows ---------------------------------------------------------------

template <uint32_t BPP>
void GrayRowPlain(const uint8_t* s, uint8_t* d, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x, s += BPP) d[x] = static_cast<uint8_t>(GrayValue(s[0], s[1], s[2]));
}

template <uint32_t BPP>
void GrayInPlacePlain(uint8_t* p, uint32_t w) {
  for (uint32_t x = 0; x < w; ++x, p += BPP) p[0] = p[1] = p[2] = static_cast<uint8_t>(GrayValue(p[0], p[1], p[2]));
}

void Row24To32Plain(const uint8_t* s, uint8_t* d, uint32_t w) {
  uint32_t x = 0;
  for (; x + 1 < w; ++x) StoreU32(d + 4 * x, LoadU32(s + 3 * x) | 0xFF000000u);
  if (x < w) {
    const uint8_t* p = s + 3 * x;
    StoreU32(d + 4 * x, p[0] | (p[1] << 8) | (p[2] << 16) | 0xFF000000u);
  }
}

void RowIndexTo24Plain(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colors, const uint64_t*) {
  uint32_t x = 0;
  // Eight pixels make three 64-bit words.
  for (; x + 8 <= w; x += 8, d += 24) {
    const uint64_t c0 = colors[s[x]] & 0xFFFFFF, c1 = colors[s[x + 1]] & 0xFFFFFF;
    const uint64_t c2 = colors[s[x + 2]] & 0xFFFFFF, c3 = colors[s[x + 3]] & 0xFFFFFF;
    const uint64_t c4 = colors[s[x + 4]] & 0xFFFFFF, c5 = colors[s[x + 5]] & 0xFFFFFF;
    const uint64_t c6 = colors[s[x + 6]] & 0xFFFFFF, c7 = colors[s[x + 7]] & 0xFFFFFF;
    const uint64_t w0 = c0 | (c1 << 24) | (c2 << 48);
    const uint64_t w1 = (c2 >> 16) | (c3 << 8) | (c4 << 32) | (c5 << 56);
    const uint64_t w2 = (c5 >> 8) | (c6 << 16) | (c7 << 40);
    memcpy(d, &w0, 8);
    memcpy(d + 8, &w1, 8);
    memcpy(d + 16, &w2, 8);
  }
  // Four pixels make three 32-bit words.
  for (; x + 4 <= w; x += 4, d += 12) {
    const uint32_t c0 = colors[s[x]] & 0xFFFFFF, c1 = colors[s[x + 1]] & 0xFFFFFF;
    const uint32_t c2 = colors[s[x + 2]] & 0xFFFFFF, c3 = colors[s[x + 3]] & 0xFFFFFF;
    StoreU32(d, c0 | (c1 << 24));
    StoreU32(d + 4, (c1 >> 8) | (c2 << 16));
    StoreU32(d + 8, (c2 >> 16) | (c3 << 8));
  }
  for (; x < w; ++x, d += 3) {
    const uint32_t c = colors[s[x]];
    d[0] = static_cast<uint8_t>(c);
    d[1] = static_cast<uint8_t>(c >> 8);
    d[2] = static_cast<uint8_t>(c >> 16);
  }
}

void BuildIndexPairs(const uint32_t* colors, uint64_t* pairs) {
  for (uint32_t j = 0; j < 256; ++j) {
    const uint64_t high = static_cast<uint64_t>(colors[j] & 0xFFFFFF) << 24;
    uint64_t* row = pairs + (j << 8);
    for (uint32_t i = 0; i < 256; ++i) row[i] = (colors[i] & 0xFFFFFF) | high;
  }
}

template void GrayRowPlain<3>(const uint8_t*, uint8_t*, uint32_t);
template void GrayRowPlain<4>(const uint8_t*, uint8_t*, uint32_t);
template void GrayInPlacePlain<3>(uint8_t*, uint32_t);
template void GrayInPlacePlain<4>(uint8_t*, uint32_t);

namespace {

const ConvertRowKernels kPlainRows = {
    GrayRowPlain<3>, GrayRowPlain<4>, GrayInPlacePlain<3>, GrayInPlacePlain<4>, Row24To32Plain, RowIndexTo24Plain,
};

}  // namespace

#ifdef VKR_ROWS_X86

namespace {

// ---- vector gray values -----------------------------------------------------

// The weights of the file comment, as pmaddwd pairs.
constexpr int kWeightBG = 7488 | (19200 << 16);
constexpr int kWeightRG = 19584 | (19264 << 16);

// Byte-shuffle controls taking 4 pixels to word pairs: (B, G) and (R, G) of
// pixel i in 32-bit lane i.  24-bit pixels starting at byte o of the
// register (o = 4: loaded 4 bytes early, so that a load never reaches past
// the pixels it serves), 32-bit pixels.
#define VKR_Z (-128)
#define VKR_PAIRS(o, a, b, c, d) \
  (o) + (a), VKR_Z, (o) + (b), VKR_Z, (o) + (c), VKR_Z, (o) + (d), VKR_Z
#define VKR_BG24(o) VKR_PAIRS(o, 0, 1, 3, 4), VKR_PAIRS(o, 6, 7, 9, 10)
#define VKR_RG24(o) VKR_PAIRS(o, 2, 1, 5, 4), VKR_PAIRS(o, 8, 7, 11, 10)
#define VKR_BG32 VKR_PAIRS(0, 0, 1, 4, 5), VKR_PAIRS(0, 8, 9, 12, 13)
#define VKR_RG32 VKR_PAIRS(0, 2, 1, 6, 5), VKR_PAIRS(0, 10, 9, 14, 13)

// 64 S of 4 pixels, one per 32-bit lane (Y in bits 16..23).
__attribute__((target("ssse3"))) inline __m128i Sum4(__m128i px, __m128i bg, __m128i rg) {
  return _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(px, bg), _mm_set1_epi32(kWeightBG)),
                       _mm_madd_epi16(_mm_shuffle_epi8(px, rg), _mm_set1_epi32(kWeightRG)));
}

// Y of 16 pixels from the sums of pixels 0-3, 4-7, 8-11, 12-15.
__attribute__((target("ssse3"))) inline __m128i Pack16(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16)),
                          _mm_packs_epi32(_mm_srli_epi32(c, 16), _mm_srli_epi32(d, 16)));
}

inline __m128i LoadU128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Y of the 16 BPP-byte pixels at s.  24-bit: pixels 4k..4k+3 are bytes
// 12k..12k+11; the loads at 8, 20 and 32 end at byte 48.
template <uint32_t BPP>
__attribute__((target("ssse3"))) inline __m128i Gray16(const uint8_t* s) {
  if (BPP == 3) {
    const __m128i bg0 = _mm_setr_epi8(VKR_BG24(0)), rg0 = _mm_setr_epi8(VKR_RG24(0));
    const __m128i bg4 = _mm_setr_epi8(VKR_BG24(4)), rg4 = _mm_setr_epi8(VKR_RG24(4));
    return Pack16(Sum4(LoadU128(s), bg0, rg0), Sum4(LoadU128(s + 8), bg4, rg4),
                  Sum4(LoadU128(s + 20), bg4, rg4), Sum4(LoadU128(s + 32), bg4, rg4));
  }
  const __m128i bg = _mm_setr_epi8(VKR_BG32), rg = _mm_setr_epi8(VKR_RG32);
  return Pack16(Sum4(LoadU128(s), bg, rg), Sum4(LoadU128(s + 16), bg, rg), Sum4(LoadU128(s + 32), bg, rg),
                Sum4(LoadU128(s + 48), bg, rg));
}

// ---- SSSE3 rows ---------------------------------------------------------------

template <uint32_t BPP>
__attribute__((target("ssse3"))) void GrayRowSsse3(const uint8_t* s, uint8_t* d, uint32_t w) {
  uint32_t x = 0;
  for (; x + 16 <= w; x += 16) StoreU128(d + x, Gray16<BPP>(s + BPP * x));
  GrayRowPlain<BPP>(s + BPP * x, d + x, w - x);
}

template <uint32_t BPP>
__attribute__((target("ssse3"))) void GrayInPlaceSsse3(uint8_t* p, uint32_t w) {
  uint32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    uint8_t* q = p + BPP * x;
    const __m128i y = Gray16<BPP>(q);
    if (BPP == 3) {
      // y0 y0 y0 y1 y1 y1 ...: 48 bytes from the 16 values.
      StoreU128(q, _mm_shuffle_epi8(y, _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5)));
      StoreU128(q + 16, _mm_shuffle_epi8(y, _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10)));
      StoreU128(q + 32,
                _mm_shuffle_epi8(y, _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)));
    } else {
      const __m128i keepA = _mm_set1_epi32(static_cast<int>(0xFF000000u));
      for (int k = 0; k < 4; ++k) {
        const char o = static_cast<char>(4 * k), z = VKR_Z;
        const __m128i spread = _mm_shuffle_epi8(
            y, _mm_setr_epi8(o, o, o, z, char(o + 1), char(o + 1), char(o + 1), z, char(o + 2), char(o + 2),
                             char(o + 2), z, char(o + 3), char(o + 3), char(o + 3), z));
        uint8_t* dst = q + 16 * k;
        StoreU128(dst, _mm_or_si128(_mm_and_si128(LoadU128(dst), keepA), spread));
      }
    }
  }
  GrayInPlacePlain<BPP>(p + BPP * x, w - x);
}

__attribute__((target("ssse3"))) void Row24To32Ssse3(const uint8_t* s, uint8_t* d, uint32_t w) {
  uint32_t x = 0;
  const char z = VKR_Z;
  const __m128i shuf = _mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Each load reads 16 bytes for 4 pixels (12): stop while 16 fit in the row.
  for (; x + 6 <= w; x += 4)
    StoreU128(d + 4 * x, _mm_or_si128(_mm_shuffle_epi8(LoadU128(s + 3 * x), shuf), alpha));
  Row24To32Plain(s + 3 * x, d + 4 * x, w - x);
}

// ---- AVX2 rows ----------------------------------------------------------------

// How far ahead of the pixels being read the AVX2 gray rows ask for the
// source: the hardware's own prefetching leaves these loops waiting for
// memory on large pages.  A hint only; it never faults.
constexpr uint32_t kPrefetchAhead = 4096;

__attribute__((target("avx2"))) inline __m256i Load2x128(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadU128(lo)), LoadU128(hi), 1);
}
__attribute__((target("avx2"))) inline __m256i LoadU256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void StoreU256(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 64 S of 8 pixels, one per 32-bit lane.
__attribute__((target("avx2"))) inline __m256i Sum8(__m256i px, __m256i bg, __m256i rg) {
  return _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(px, bg), _mm256_set1_epi32(kWeightBG)),
                          _mm256_madd_epi16(_mm256_shuffle_epi8(px, rg), _mm256_set1_epi32(kWeightRG)));
}

__attribute__((target("avx2"))) inline __m256i Pack32(__m256i a, __m256i b, __m256i c, __m256i d) {
  return _mm256_packus_epi16(_mm256_packs_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16)),
                             _mm256_packs_epi32(_mm256_srli_epi32(c, 16), _mm256_srli_epi32(d, 16)));
}

// Y of the 32 BPP-byte pixels at s, in order.
template <uint32_t BPP>
__attribute__((target("avx2"))) inline __m256i Gray32(const uint8_t* s) {
  if (BPP == 3) {
    // Register k holds pixels 4k..4k+3 in its low half and 16+4k.. in its
    // high half, so that the packs below leave them in order.  Every group
    // but the first is loaded 4 bytes early; the last load ends at byte 96.
    const __m256i bgFirst = _mm256_setr_epi8(VKR_BG24(0), VKR_BG24(4)), rgFirst = _mm256_setr_epi8(VKR_RG24(0), VKR_RG24(4));
    const __m256i bg = _mm256_setr_epi8(VKR_BG24(4), VKR_BG24(4)), rg = _mm256_setr_epi8(VKR_RG24(4), VKR_RG24(4));
    return Pack32(Sum8(Load2x128(s, s + 44), bgFirst, rgFirst), Sum8(Load2x128(s + 8, s + 56), bg, rg),
                  Sum8(Load2x128(s + 20, s + 68), bg, rg), Sum8(Load2x128(s + 32, s + 80), bg, rg));
  }
  // Pixels 8k..8k+7 in register k; the packs leave 4-pixel groups in the
  // order 0 2 4 6 1 3 5 7, put right by one permute.
  const __m256i bg = _mm256_setr_epi8(VKR_BG32, VKR_BG32), rg = _mm256_setr_epi8(VKR_RG32, VKR_RG32);
  const __m256i y = Pack32(Sum8(LoadU256(s), bg, rg), Sum8(LoadU256(s + 32), bg, rg), Sum8(LoadU256(s + 64), bg, rg),
                           Sum8(LoadU256(s + 96), bg, rg));
  return _mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

template <uint32_t BPP>
__attribute__((target("avx2"))) void GrayRowAvx2(const uint8_t* s, uint8_t* d, uint32_t w) {
  uint32_t x = 0;
  for (; x + 32 <= w; x += 32) {
    const uint8_t* p = s + BPP * x;
    _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead + 64), _MM_HINT_T0);
    if (BPP == 4) _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead + 128), _MM_HINT_T0);
    StoreU256(d + x, Gray32<BPP>(p));
  }
  // The rest as one more block ending at the row's end, over values already
  // written (the same ones: the source is another row).
  if (x < w && w >= 32)
    StoreU256(d + w - 32, Gray32<BPP>(s + BPP * (w - 32)));
  else
    GrayRowSsse3<BPP>(s + BPP * x, d + x, w - x);
}

template <uint32_t BPP>
__attribute__((target("avx2"))) void GrayInPlaceAvx2(uint8_t* p, uint32_t w);

// 24-bit: the 32 values become 96 bytes y0 y0 y0 y1 ...; byte i of the
// three stores is y[i / 3], taken from the half of y that holds it.
template <>
__attribute__((target("avx2"))) void GrayInPlaceAvx2<3>(uint8_t* p, uint32_t w) {
  const __m256i spread0 = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,  //
                                           5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m256i spread1 = _mm256_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15,  //
                                           0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m256i spread2 = _mm256_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10,  //
                                           10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  uint32_t x = 0;
  for (; x + 32 <= w; x += 32) {
    uint8_t* q = p + 3 * x;
    _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead + 64), _MM_HINT_T0);
    const __m256i y = Gray32<3>(q);
    StoreU256(q, _mm256_shuffle_epi8(_mm256_permute2x128_si256(y, y, 0x00), spread0));
    StoreU256(q + 32, _mm256_shuffle_epi8(y, spread1));
    StoreU256(q + 64, _mm256_shuffle_epi8(_mm256_permute2x128_si256(y, y, 0x11), spread2));
  }
  GrayInPlaceSsse3<3>(p + 3 * x, w - x);
}

// 32-bit: each 8-pixel register is done on its own; Y goes from byte 2 of
// its lane to bytes 0..2, alpha stays.
template <>
__attribute__((target("avx2"))) void GrayInPlaceAvx2<4>(uint8_t* p, uint32_t w) {
  const __m256i bg = _mm256_setr_epi8(VKR_BG32, VKR_BG32), rg = _mm256_setr_epi8(VKR_RG32, VKR_RG32);
  const char z = VKR_Z;
  const __m256i spread = _mm256_setr_epi8(2, 2, 2, z, 6, 6, 6, z, 10, 10, 10, z, 14, 14, 14, z,  //
                                          2, 2, 2, z, 6, 6, 6, z, 10, 10, 10, z, 14, 14, 14, z);
  const __m256i keepA = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  uint32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    uint8_t* q = p + 4 * x;
    _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead), _MM_HINT_T0);
    const __m256i v = LoadU256(q);
    StoreU256(q, _mm256_or_si256(_mm256_and_si256(v, keepA), _mm256_shuffle_epi8(Sum8(v, bg, rg), spread)));
  }
  GrayInPlacePlain<4>(p + 4 * x, w - x);
}

__attribute__((target("avx2"))) void Row24To32Avx2(const uint8_t* s, uint8_t* d, uint32_t w) {
  const char z = VKR_Z;
  // Pixels 0-3 from a load at 0, pixels 4-7 from a load at 8 (bytes 4..15
  // of it), so that no load passes the 8 pixels' 24 bytes.
  const __m256i shuf = _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z,  //
                                        4, 5, 6, z, 7, 8, 9, z, 10, 11, 12, z, 13, 14, 15, z);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  uint32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const uint8_t* q = s + 3 * x;
    if ((x & 31) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead + 64), _MM_HINT_T0);
    }
    StoreU256(d + 4 * x, _mm256_or_si256(_mm256_shuffle_epi8(Load2x128(q, q + 8), shuf), alpha));
  }
  if (x < w && w >= 8) {  // one more block ending at the row's end, as in GrayRowAvx2
    const uint8_t* q = s + 3 * (w - 8);
    StoreU256(d + 4 * (w - 8), _mm256_or_si256(_mm256_shuffle_epi8(Load2x128(q, q + 8), shuf), alpha));
  } else {
    Row24To32Plain(s + 3 * x, d + 4 * x, w - x);
  }
}

// ---- indexed rows ---------------------------------------------------------------

// Sixteen pixels as eight pairs, each one 8-byte load and one 8-byte store
// of which 6 bytes count; the next store overwrites the other 2.
// (Little-endian: the bytes i, j read as one word are i | j << 8.)
void RowIndexTo24Pairs(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colors, const uint64_t* pairs) {
  if (!pairs) {
    RowIndexTo24Plain(s, d, w, colors);
    return;
  }
  uint32_t x = 0;
  // The last store of a block ends 2 bytes past its pixels: 3 x + 50 <= 3 w.
  for (; x + 17 <= w; x += 16, d += 48) {
    uint64_t v, u;
    memcpy(&v, s + x, 8);
    memcpy(&u, s + x + 8, 8);
    const uint64_t p0 = pairs[v & 0xFFFF], p1 = pairs[(v >> 16) & 0xFFFF];
    const uint64_t p2 = pairs[(v >> 32) & 0xFFFF], p3 = pairs[v >> 48];
    const uint64_t p4 = pairs[u & 0xFFFF], p5 = pairs[(u >> 16) & 0xFFFF];
    const uint64_t p6 = pairs[(u >> 32) & 0xFFFF], p7 = pairs[u >> 48];
    memcpy(d, &p0, 8);
    memcpy(d + 6, &p1, 8);
    memcpy(d + 12, &p2, 8);
    memcpy(d + 18, &p3, 8);
    memcpy(d + 24, &p4, 8);
    memcpy(d + 30, &p5, 8);
    memcpy(d + 36, &p6, 8);
    memcpy(d + 42, &p7, 8);
  }
  RowIndexTo24Plain(s + x, d, w - x, colors);
}

#undef VKR_RG32
#undef VKR_BG32
#undef VKR_RG24
#undef VKR_BG24
#undef VKR_PAIRS
#undef VKR_Z

const ConvertRowKernels kSsse3Rows = {
    GrayRowSsse3<3>, GrayRowSsse3<4>, GrayInPlaceSsse3<3>, GrayInPlaceSsse3<4>, Row24To32Ssse3, RowIndexTo24Pairs,
};

const ConvertRowKernels kAvx2Rows = {
    GrayRowAvx2<3>, GrayRowAvx2<4>, GrayInPlaceAvx2<3>, GrayInPlaceAvx2<4>, Row24To32Avx2,
    // Gathering the colours is slower than the pairs' lookups.
    RowIndexTo24Pairs,
};

const ConvertRowKernels& RowsFor(CpuLevel level) {
  return level >= kCpuAvx2 ? kAvx2Rows : level >= kCpuSsse3 ? kSsse3Rows : kPlainRows;
}

}  // namespace

const ConvertRowKernels* ConvertRowKernelSet(int level) {
  const CpuLevel top = CpuDetectedLevel();
  switch (level) {
    case 0: return &kPlainRows;
    case 1: return top >= kCpuSsse3 ? &kSsse3Rows : nullptr;
    case 2: return top >= kCpuAvx2 ? &kAvx2Rows : nullptr;
    default: return nullptr;
  }
}

#else  // no vector rows on this processor family

namespace {
const ConvertRowKernels& RowsFor(CpuLevel) { return kPlainRows; }
}  // namespace

const ConvertRowKernels* ConvertRowKernelSet(int level) { return level == 0 ? &kPlainRows : nullptr; }

#endif

const ConvertRowKernels& ActiveConvertRowKernels() { return RowsFor(CpuActiveLevel()); }

template <uint32_t BPP>
void GrayRow(const uint8_t* s, uint8_t* d, uint32_t w) {
  const ConvertRowKernels& k = ActiveConvertRowKernels();
  (BPP == 3 ? k.gray24 : k.gray32)(s, d, w);
}
template <uint32_t BPP>
void GrayInPlace(uint8_t* p, uint32_t w) {
  const ConvertRowKernels& k = ActiveConvertRowKernels();
  (BPP == 3 ? k.grayInPlace24 : k.grayInPlace32)(p, w);
}
void Row24To32(const uint8_t* s, uint8_t* d, uint32_t w) { ActiveConvertRowKernels().row24To32(s, d, w); }
void RowIndexTo24(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colors, const uint64_t* pairs) {
  ActiveConvertRowKernels().rowIndexTo24(s, d, w, colors, pairs);
}

template void GrayRow<3>(const uint8_t*, uint8_t*, uint32_t);
template void GrayRow<4>(const uint8_t*, uint8_t*, uint32_t);
template void GrayInPlace<3>(uint8_t*, uint32_t);
template void GrayInPlace<4>(uint8_t*, uint32_t);

// Gray value rows and the other hot format-change rows (see gray_rows.h):
// plain loops, and SSSE3 ones where the processor has them (same bytes).
#include "color/gray_rows.h"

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

void RowIndexTo24(const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* colours) {
  uint32_t x = 0;
  // Eight pixels make three 64-bit words.
  for (; x + 8 <= w; x += 8, d += 24) {
    const uint64_t c0 = colours[s[x]] & 0xFFFFFF, c1 = colours[s[x + 1]] & 0xFFFFFF;
    const uint64_t c2 = colours[s[x + 2]] & 0xFFFFFF, c3 = colours[s[x + 3]] & 0xFFFFFF;
    const uint64_t c4 = colours[s[x + 4]] & 0xFFFFFF, c5 = colours[s[x + 5]] & 0xFFFFFF;
    const uint64_t c6 = colours[s[x + 6]] & 0xFFFFFF, c7 = colours[s[x + 7]] & 0xFFFFFF;
    const uint64_t w0 = c0 | (c1 << 24) | (c2 << 48);
    const uint64_t w1 = (c2 >> 16) | (c3 << 8) | (c4 << 32) | (c5 << 56);
    const uint64_t w2 = (c5 >> 8) | (c6 << 16) | (c7 << 40);
    memcpy(d, &w0, 8);
    memcpy(d + 8, &w1, 8);
    memcpy(d + 16, &w2, 8);
  }
  // Four pixels make three 32-bit words.
  for (; x + 4 <= w; x += 4, d += 12) {
    const uint32_t c0 = colours[s[x]] & 0xFFFFFF, c1 = colours[s[x + 1]] & 0xFFFFFF;
    const uint32_t c2 = colours[s[x + 2]] & 0xFFFFFF, c3 = colours[s[x + 3]] & 0xFFFFFF;
    StoreU32(d, c0 | (c1 << 24));
    StoreU32(d + 4, (c1 >> 8) | (c2 << 16));
    StoreU32(d + 8, (c2 >> 16) | (c3 << 8));
  }
  for (; x < w; ++x, d += 3) {
    const uint32_t c = colours[s[x]];
    d[0] = static_cast<uint8_t>(c);
    d[1] = static_cast<uint8_t>(c >> 8);
    d[2] = static_cast<uint8_t>(c >> 16);
  }
}

template void GrayRowPlain<3>(const uint8_t*, uint8_t*, uint32_t);
template void GrayRowPlain<4>(const uint8_t*, uint8_t*, uint32_t);
template void GrayInPlacePlain<3>(uint8_t*, uint32_t);
template void GrayInPlacePlain<4>(uint8_t*, uint32_t);

// ---- SSSE3 rows ---------------------------------------------------------------

#ifdef VKR_ROWS_X86

namespace {

// Gray values of 16 pixels whose blue, green and red bytes are in b, g, r:
// (117 B + 601 G + 306 R) >> 10 exactly, in 32-bit lanes (pmaddwd).
__attribute__((target("ssse3"))) inline __m128i Gray16(__m128i b, __m128i g, __m128i r) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wbg = _mm_set1_epi32(117 | (601 << 16));
  const __m128i wr = _mm_set1_epi32(306);
  __m128i out16[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i b16 = half ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
    const __m128i g16 = half ? _mm_unpackhi_epi8(g, zero) : _mm_unpacklo_epi8(g, zero);
    const __m128i r16 = half ? _mm_unpackhi_epi8(r, zero) : _mm_unpacklo_epi8(r, zero);
    const __m128i lo = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b16, g16), wbg),
                                                    _mm_madd_epi16(_mm_unpacklo_epi16(r16, zero), wr)),
                                      10);
    const __m128i hi = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b16, g16), wbg),
                                                    _mm_madd_epi16(_mm_unpackhi_epi16(r16, zero), wr)),
                                      10);
    out16[half] = _mm_packs_epi32(lo, hi);
  }
  return _mm_packus_epi16(out16[0], out16[1]);
}

// Blue, green and red planes of 16 packed 3-byte pixels (48 bytes).
__attribute__((target("ssse3"))) inline void Split16(const uint8_t* s, __m128i* b, __m128i* g, __m128i* r) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
  const char z = -128;
  // channel c of pixel i sits at byte 3i + c of the 48.
  *b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z)),
                                 _mm_shuffle_epi8(a1, _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z))),
                    _mm_shuffle_epi8(a2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13)));
  *g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z)),
                                 _mm_shuffle_epi8(a1, _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z))),
                    _mm_shuffle_epi8(a2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14)));
  *r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z)),
                                 _mm_shuffle_epi8(a1, _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z))),
                    _mm_shuffle_epi8(a2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15)));
}

// Blue, green and red planes of 16 4-byte pixels (64 bytes).
__attribute__((target("ssse3"))) inline void Split16x4(const uint8_t* s, __m128i* b, __m128i* g, __m128i* r) {
  const __m128i m = _mm_set1_epi32(0xFF);
  __m128i c[3][4];
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    c[0][k] = _mm_and_si128(v, m);
    c[1][k] = _mm_and_si128(_mm_srli_epi32(v, 8), m);
    c[2][k] = _mm_and_si128(_mm_srli_epi32(v, 16), m);
  }
  __m128i* out[3] = {b, g, r};
  for (int ch = 0; ch < 3; ++ch)
    *out[ch] = _mm_packus_epi16(_mm_packs_epi32(c[ch][0], c[ch][1]), _mm_packs_epi32(c[ch][2], c[ch][3]));
}

template <uint32_t BPP>
__attribute__((target("ssse3"))) void GrayRowSsse3(const uint8_t* s, uint8_t* d, uint32_t w) {
  uint32_t x = 0;
  // 16 pixels at a time; the 3-byte loads read 48 bytes, all inside the row.
  for (; x + 16 <= w; x += 16) {
    __m128i b, g, r;
    if (BPP == 3)
      Split16(s + 3 * x, &b, &g, &r);
    else
      Split16x4(s + 4 * x, &b, &g, &r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), Gray16(b, g, r));
  }
  GrayRowPlain<BPP>(s + BPP * x, d + x, w - x);
}

template <uint32_t BPP>
__attribute__((target("ssse3"))) void GrayInPlaceSsse3(uint8_t* p, uint32_t w) {
  uint32_t x = 0;
  const char z = -128;
  for (; x + 16 <= w; x += 16) {
    uint8_t* q = p + BPP * x;
    __m128i b, g, r;
    if (BPP == 3)
      Split16(q, &b, &g, &r);
    else
      Split16x4(q, &b, &g, &r);
    const __m128i y = Gray16(b, g, r);
    if (BPP == 3) {
      // y0 y0 y0 y1 y1 y1 ...: 48 bytes from the 16 values.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                       _mm_shuffle_epi8(y, _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16),
                       _mm_shuffle_epi8(y, _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32),
                       _mm_shuffle_epi8(y, _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)));
    } else {
      const __m128i keepA = _mm_set1_epi32(static_cast<int>(0xFF000000u));
      for (int k = 0; k < 4; ++k) {
        const char o = static_cast<char>(4 * k);
        const __m128i spread = _mm_shuffle_epi8(
            y, _mm_setr_epi8(o, o, o, z, char(o + 1), char(o + 1), char(o + 1), z, char(o + 2), char(o + 2),
                             char(o + 2), z, char(o + 3), char(o + 3), char(o + 3), z));
        __m128i* dst = reinterpret_cast<__m128i*>(q + 16 * k);
        const __m128i old = _mm_loadu_si128(dst);
        _mm_storeu_si128(dst, _mm_or_si128(_mm_and_si128(old, keepA), spread));
      }
    }
    (void)z;
  }
  GrayInPlacePlain<BPP>(p + BPP * x, w - x);
}

__attribute__((target("ssse3"))) void Row24To32Ssse3(const uint8_t* s, uint8_t* d, uint32_t w) {
  uint32_t x = 0;
  const char z = -128;
  const __m128i shuf = _mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Each load reads 16 bytes for 4 pixels (12): stop while 16 fit in the row.
  for (; x + 6 <= w; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x),
                     _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x)), shuf),
                                  alpha));
  Row24To32Plain(s + 3 * x, d + 4 * x, w - x);
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

}  // namespace

bool RowsSimdAvailable() { return HasSsse3(); }

template <uint32_t BPP>
void GrayRow(const uint8_t* s, uint8_t* d, uint32_t w) {
  if (HasSsse3())
    GrayRowSsse3<BPP>(s, d, w);
  else
    GrayRowPlain<BPP>(s, d, w);
}

template <uint32_t BPP>
void GrayInPlace(uint8_t* p, uint32_t w) {
  if (HasSsse3())
    GrayInPlaceSsse3<BPP>(p, w);
  else
    GrayInPlacePlain<BPP>(p, w);
}

void Row24To32(const uint8_t* s, uint8_t* d, uint32_t w) {
  if (HasSsse3())
    Row24To32Ssse3(s, d, w);
  else
    Row24To32Plain(s, d, w);
}

#else  // no SIMD rows on this processor family

bool RowsSimdAvailable() { return false; }
template <uint32_t BPP>
void GrayRow(const uint8_t* s, uint8_t* d, uint32_t w) {
  GrayRowPlain<BPP>(s, d, w);
}
template <uint32_t BPP>
void GrayInPlace(uint8_t* p, uint32_t w) {
  GrayInPlacePlain<BPP>(p, w);
}
void Row24To32(const uint8_t* s, uint8_t* d, uint32_t w) { Row24To32Plain(s, d, w); }

#endif

template void GrayRow<3>(const uint8_t*, uint8_t*, uint32_t);
template void GrayRow<4>(const uint8_t*, uint8_t*, uint32_t);
template void GrayInPlace<3>(uint8_t*, uint32_t);
template void GrayInPlace<4>(uint8_t*, uint32_t);

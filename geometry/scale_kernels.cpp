// Row kernels of the filtering scale workers: the plain C++ versions, and
// the vector versions (SSE2 on every x86-64 processor, AVX2 where the
// processor has it) that give the same integers.  The set follows the
// processor level (core/cpu.h); CpuForceLevel lets tests compare the two.
#include <string.h>

#include "core/cpu.h"
#include "geometry/scale_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#define VKR_SCALE_X86 1
#include <immintrin.h>
#endif

namespace {

// ---- plain kernels -----------------------------------------------------------

// v[i] = w * s[i], added to v[i] (Add).
template <bool Add>
void PlainMul(uint32_t* v, const uint8_t* s, size_t n, uint32_t w) {
  for (size_t i = 0; i < n; ++i) v[i] = (Add ? v[i] : 0) + w * s[i];
}

void PlainMulRows(uint32_t* v, const uint8_t* const* rows, const uint32_t* w, uint32_t count,
                  size_t n, bool accumulate) {
  if (!accumulate) PlainMul<false>(v, rows[0], n, w[0]);
  for (uint32_t t = accumulate ? 0 : 1; t < count; ++t) PlainMul<true>(v, rows[t], n, w[t]);
}

void PlainCombine4(const uint32_t* h0, const uint32_t* h1, const uint32_t* h2, const uint32_t* h3,
                   const uint32_t* w, size_t n, uint8_t* out) {
  const uint32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((w0 * h0[i] + w1 * h1[i] + w2 * h2[i] + w3 * h3[i]) >> 24);
}

template <uint32_t C>
void PlainCubicRow(const uint8_t* s, const CubicWeight* tab, uint32_t begin, uint32_t end,
                   uint32_t* h) {
  for (uint32_t i = begin; i < end; ++i) {
    const uint8_t* p = s + tab[i].offset;
    const uint32_t* w = tab[i].w;
    uint32_t* o = h + static_cast<size_t>(i) * C;
    for (uint32_t c = 0; c < C; ++c)
      o[c] = w[0] * p[c] + w[1] * p[C + c] + w[2] * p[2 * C + c] + w[3] * p[3 * C + c];
  }
}

template <uint32_t C>
void PlainAreaColumns(const uint32_t* v, const AreaWeight* tab, uint32_t n, uint32_t full,
                      uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, out += C) {
    const AreaWeight& e = tab[i];
    const uint32_t* p = v + static_cast<size_t>(e.first) * C;
    uint32_t acc[C];
    for (uint32_t c = 0; c < C; ++c) acc[c] = e.wFirst * p[c];
    if (e.count >= 1) {
      // The inner indices share one weight: summed first, then weighed.
      uint32_t mid[C] = {};
      const uint32_t* q = p + C;
      for (int32_t k = 1; k < e.count; ++k, q += C)
        for (uint32_t c = 0; c < C; ++c) mid[c] += q[c];
      for (uint32_t c = 0; c < C; ++c) acc[c] += full * mid[c] + e.wLast * q[c];
    }
    for (uint32_t c = 0; c < C; ++c) out[c] = static_cast<uint8_t>(acc[c] >> 24);
  }
}

template <uint32_t C, uint32_t F>
void PlainBoxSum(const uint8_t* s, uint32_t n, uint16_t* acc, bool add) {
  constexpr uint32_t L = BoxLanes(C);
  for (uint32_t i = 0; i < n; ++i, s += F * C, acc += L) {
    for (uint32_t c = 0; c < C; ++c) {
      uint32_t sum = 0;
      for (uint32_t k = 0; k < F; ++k) sum += s[k * C + c];
      acc[c] = static_cast<uint16_t>(add ? acc[c] + sum : sum);
    }
  }
}

template <uint32_t C>
void PlainBoxFinish(const uint16_t* acc, uint32_t n, uint32_t k, uint8_t* out) {
  constexpr uint32_t L = BoxLanes(C);
  for (uint32_t i = 0; i < n; ++i, acc += L, out += C)
    for (uint32_t c = 0; c < C; ++c) out[c] = static_cast<uint8_t>((acc[c] * k) >> 24);
}

const ScaleKernels kPlain = {
    PlainMul<false>,
    PlainMul<true>,
    PlainMulRows,
    PlainCombine4,
    PlainCombine4,
    {nullptr, PlainCubicRow<1>, PlainCubicRow<2>, PlainCubicRow<3>, PlainCubicRow<4>},
    nullptr,
    {nullptr, PlainAreaColumns<1>, PlainAreaColumns<2>, PlainAreaColumns<3>, PlainAreaColumns<4>},
    {{}, {nullptr, nullptr, PlainBoxSum<1, 2>, PlainBoxSum<1, 3>, PlainBoxSum<1, 4>},
     {nullptr, nullptr, PlainBoxSum<2, 2>, PlainBoxSum<2, 3>, PlainBoxSum<2, 4>},
     {nullptr, nullptr, PlainBoxSum<3, 2>, PlainBoxSum<3, 3>, PlainBoxSum<3, 4>},
     {nullptr, nullptr, PlainBoxSum<4, 2>, PlainBoxSum<4, 3>, PlainBoxSum<4, 4>}},
    {nullptr, PlainBoxFinish<1>, PlainBoxFinish<2>, PlainBoxFinish<3>, PlainBoxFinish<4>},
};

#ifdef VKR_SCALE_X86

// Two weights as the (lo, hi) pair of 16-bit values in a 32-bit lane.
inline int32_t WeightPair(uint32_t lo, uint32_t hi) {
  return static_cast<int32_t>(lo | (hi << 16));
}

// ---- SSE2 (every x86-64 processor) ---------------------------------------------

// Cubic horizontal pass for 3- and 4-byte pixels.  The four taps of a
// destination pixel are 4 consecutive source pixels; their bytes are
// interleaved into (tap 0, tap 1) and (tap 2, tap 3) pairs per channel and
// multiplied-and-added with the weight pairs (pmaddwd: exact, every
// product and sum fits 32 bits).  A 3-byte pixel's sums are stored as 4
// lanes; the fourth lane is overwritten by the next pixel (the sum rows
// have room for it, and the high-edge segment is filled afterwards).
template <uint32_t C>
void Sse2CubicRow(const uint8_t* s, const CubicWeight* tab, uint32_t begin, uint32_t end,
                  uint32_t* h) {
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t i = begin; i < end; ++i) {
    const uint32_t* w = tab[i].w;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + tab[i].offset));
    const __m128i a = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, C)), zero);
    const __m128i b = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_srli_si128(v, 2 * C), _mm_srli_si128(v, 3 * C)), zero);
    const __m128i w01 = _mm_set1_epi32(WeightPair(w[0], w[1]));
    const __m128i w23 = _mm_set1_epi32(WeightPair(w[2], w[3]));
    const __m128i r = _mm_add_epi32(_mm_madd_epi16(a, w01), _mm_madd_epi16(b, w23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + static_cast<size_t>(i) * C), r);
  }
}

// ---- AVX2 (chosen at run time) -------------------------------------------------------

#define VKR_AVX2 __attribute__((target("avx2")))
// The row kernels start on a cache line, so that their loops do not move
// against the processor's 32- and 64-byte fetch boundaries when unrelated
// code changes the library's layout (their speed varied with it by 10%).
#define VKR_KERNEL_ALIGN __attribute__((aligned(64)))

// 8 samples: zero-extended to 32-bit lanes, each lane an (s, 0) pair of
// 16-bit values, times the (w, 0) pair: s * w exactly.
VKR_AVX2 inline __m256i Avx2Products(const uint8_t* s, __m256i w) {
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
  return _mm256_madd_epi16(_mm256_cvtepu8_epi32(b), w);
}

// As PlainMul, 16 samples a step.
template <bool Add>
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2Mul(uint32_t* v, const uint8_t* s, size_t n, uint32_t w) {
  const __m256i wv = _mm256_set1_epi32(static_cast<int32_t>(w));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* p0 = reinterpret_cast<__m256i*>(v + i);
    __m256i* p1 = reinterpret_cast<__m256i*>(v + i + 8);
    __m256i lo = Avx2Products(s + i, wv);
    __m256i hi = Avx2Products(s + i + 8, wv);
    if (Add) {
      lo = _mm256_add_epi32(_mm256_loadu_si256(p0), lo);
      hi = _mm256_add_epi32(_mm256_loadu_si256(p1), hi);
    }
    _mm256_storeu_si256(p0, lo);
    _mm256_storeu_si256(p1, hi);
  }
  for (; i < n; ++i) v[i] = (Add ? v[i] : 0) + w * s[i];
}

// Rows in pairs: the bytes of two rows interleaved into (a, b) pairs of
// 16-bit values, times the (wa, wb) pair: wa a + wb b exactly.  A missing
// fourth (or second) row is row 0 again with weight 0.
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2MulRows(uint32_t* v, const uint8_t* const* rows, const uint32_t* w,
                          uint32_t count, size_t n, bool accumulate) {
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = count > 1 ? rows[1] : rows[0];
  const uint8_t* r2 = count > 2 ? rows[2] : rows[0];
  const uint8_t* r3 = count > 3 ? rows[3] : rows[0];
  const uint32_t w0 = w[0], w1 = count > 1 ? w[1] : 0, w2 = count > 2 ? w[2] : 0,
                 w3 = count > 3 ? w[3] : 0;
  const __m256i w01 = _mm256_set1_epi32(WeightPair(w0, w1));
  const __m256i w23 = _mm256_set1_epi32(WeightPair(w2, w3));
  const bool four = count > 2;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    __m256i lo = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), w01);
    __m256i hi = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), w01);
    if (four) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + i));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + i));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(c, d)), w23));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(c, d)), w23));
    }
    __m256i* p0 = reinterpret_cast<__m256i*>(v + i);
    __m256i* p1 = reinterpret_cast<__m256i*>(v + i + 8);
    if (accumulate) {
      lo = _mm256_add_epi32(lo, _mm256_loadu_si256(p0));
      hi = _mm256_add_epi32(hi, _mm256_loadu_si256(p1));
    }
    _mm256_storeu_si256(p0, lo);
    _mm256_storeu_si256(p1, hi);
  }
  for (; i < n; ++i) {
    const uint32_t x = w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
    v[i] = accumulate ? v[i] + x : x;
  }
}

VKR_AVX2 inline __m256i Avx2Load(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VKR_AVX2 inline __m256i Avx2Combine8(const uint32_t* h0, const uint32_t* h1, const uint32_t* h2,
                                     const uint32_t* h3, __m256i w0, __m256i w1, __m256i w2,
                                     __m256i w3) {
  __m256i a = _mm256_add_epi32(_mm256_mullo_epi32(Avx2Load(h0), w0), _mm256_mullo_epi32(Avx2Load(h1), w1));
  __m256i b = _mm256_add_epi32(_mm256_mullo_epi32(Avx2Load(h2), w2), _mm256_mullo_epi32(Avx2Load(h3), w3));
  return _mm256_srli_epi32(_mm256_add_epi32(a, b), 24);
}

// The whole 32-byte groups of out, cached or (Stream) streaming stores;
// returns how many bytes they hold.
template <bool Stream>
VKR_AVX2 inline size_t Avx2Combine4Groups(const uint32_t* h0, const uint32_t* h1, const uint32_t* h2,
                                          const uint32_t* h3, const uint32_t* w, size_t n, uint8_t* out) {
  const __m256i w0 = _mm256_set1_epi32(static_cast<int32_t>(w[0]));
  const __m256i w1 = _mm256_set1_epi32(static_cast<int32_t>(w[1]));
  const __m256i w2 = _mm256_set1_epi32(static_cast<int32_t>(w[2]));
  const __m256i w3 = _mm256_set1_epi32(static_cast<int32_t>(w[3]));
  // The packs work within 128-bit lanes; this puts the 32-bit groups back
  // in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a = Avx2Combine8(h0 + i, h1 + i, h2 + i, h3 + i, w0, w1, w2, w3);
    __m256i b = Avx2Combine8(h0 + i + 8, h1 + i + 8, h2 + i + 8, h3 + i + 8, w0, w1, w2, w3);
    __m256i c = Avx2Combine8(h0 + i + 16, h1 + i + 16, h2 + i + 16, h3 + i + 16, w0, w1, w2, w3);
    __m256i d = Avx2Combine8(h0 + i + 24, h1 + i + 24, h2 + i + 24, h3 + i + 24, w0, w1, w2, w3);
    __m256i p = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d)), order);
    if (Stream)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), p);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), p);
  }
  return i;
}

VKR_AVX2 VKR_KERNEL_ALIGN void Avx2Combine4(const uint32_t* h0, const uint32_t* h1, const uint32_t* h2,
                           const uint32_t* h3, const uint32_t* w, size_t n, uint8_t* out) {
  const size_t i = Avx2Combine4Groups<false>(h0, h1, h2, h3, w, n, out);
  PlainCombine4(h0 + i, h1 + i, h2 + i, h3 + i, w, n - i, out + i);
}

// As Avx2Combine4, with the whole 32-byte groups of out written past the
// caches (streaming stores): for destinations far larger than the caches,
// whose bytes would otherwise be read in before they are overwritten.
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2Combine4Stream(const uint32_t* h0, const uint32_t* h1, const uint32_t* h2,
                                                  const uint32_t* h3, const uint32_t* w, size_t n, uint8_t* out) {
  // Up to the first 32-byte boundary of out as cached stores.
  size_t head = (32 - (reinterpret_cast<uintptr_t>(out) & 31)) & 31;
  if (head > n) head = n;
  PlainCombine4(h0, h1, h2, h3, w, head, out);
  h0 += head, h1 += head, h2 += head, h3 += head, out += head, n -= head;
  const size_t i = Avx2Combine4Groups<true>(h0, h1, h2, h3, w, n, out);
  // The streamed bytes are in memory before the row is handed on.
  _mm_sfence();
  PlainCombine4(h0 + i, h1 + i, h2 + i, h3 + i, w, n - i, out + i);
}

// Cubic horizontal pass, two destination pixels per register (one in each
// 128-bit lane), as Sse2CubicRow.
template <uint32_t C>
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2CubicRow(const uint8_t* s, const CubicWeight* tab, uint32_t begin, uint32_t end,
                           uint32_t* h) {
  const __m256i zero = _mm256_setzero_si256();
  uint32_t i = begin;
  for (; i + 2 <= end; i += 2) {
    const CubicWeight& e0 = tab[i];
    const CubicWeight& e1 = tab[i + 1];
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + e0.offset))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + e1.offset)), 1);
    const __m256i a =
        _mm256_unpacklo_epi8(_mm256_unpacklo_epi8(v, _mm256_srli_si256(v, C)), zero);
    const __m256i b = _mm256_unpacklo_epi8(
        _mm256_unpacklo_epi8(_mm256_srli_si256(v, 2 * C), _mm256_srli_si256(v, 3 * C)), zero);
    // The weight pairs of pixel i in the low lane, of pixel i + 1 in the high.
    const int32_t p01 = WeightPair(e0.w[0], e0.w[1]), q01 = WeightPair(e1.w[0], e1.w[1]);
    const int32_t p23 = WeightPair(e0.w[2], e0.w[3]), q23 = WeightPair(e1.w[2], e1.w[3]);
    const __m256i w01 = _mm256_setr_epi32(p01, p01, p01, p01, q01, q01, q01, q01);
    const __m256i w23 = _mm256_setr_epi32(p23, p23, p23, p23, q23, q23, q23, q23);
    const __m256i r = _mm256_add_epi32(_mm256_madd_epi16(a, w01), _mm256_madd_epi16(b, w23));
    // Pixel i first: pixel i + 1's store overwrites the spare lane of i.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + static_cast<size_t>(i) * C),
                     _mm256_castsi256_si128(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + static_cast<size_t>(i + 1) * C),
                     _mm256_extracti128_si256(r, 1));
  }
  Sse2CubicRow<C>(s, tab, i, end, h);
}

// The repeating middle of a cubic row (CubicBlocks): per register two
// 16-byte loads (one a lane), the tap pairs picked by pshufb as 16-bit
// values, pmaddwd with the weight pairs: 8 values in order.  Regs > 0: a
// block of that many registers, whose masks and weights stay in registers.
VKR_AVX2 inline __m256i Avx2CubicBlockReg(const uint8_t* s, const CubicBlockReg& g, __m256i m01, __m256i m23,
                                          __m256i w01, __m256i w23) {
  const __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g.load[0]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g.load[1])), 1);
  return _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, m01), w01),
                          _mm256_madd_epi16(_mm256_shuffle_epi8(v, m23), w23));
}

VKR_AVX2 inline __m256i Avx2Load256(const void* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// One register of a block whose masks, weights and load offsets are held
// in registers.
struct Avx2BlockReg {
  __m256i m01, m23, w01, w23;
  ptrdiff_t lo, hi;
};

VKR_AVX2 inline Avx2BlockReg Avx2HoldBlockReg(const CubicBlockReg& g) {
  return {Avx2Load256(g.pairs[0]), Avx2Load256(g.pairs[1]), Avx2Load256(g.w[0]), Avx2Load256(g.w[1]), g.load[0],
          g.load[1]};
}

VKR_AVX2 inline void Avx2StoreBlockReg(const uint8_t* s, const Avx2BlockReg& g, uint32_t* out) {
  const __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g.lo))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g.hi)), 1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, g.m01), g.w01),
                                       _mm256_madd_epi16(_mm256_shuffle_epi8(v, g.m23), g.w23)));
}

// Blocks of 1, 2 or 3 registers, written out so that everything a block
// needs stays in registers.
template <uint32_t Regs>
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2CubicBlocksOf(const uint8_t* s, const CubicBlocks& b, uint32_t* out) {
  static_assert(Regs >= 1 && Regs <= 3, "1 to 3 registers");
  const Avx2BlockReg g0 = Avx2HoldBlockReg(b.reg[0]);
  const Avx2BlockReg g1 = Avx2HoldBlockReg(b.reg[Regs > 1 ? 1 : 0]);
  const Avx2BlockReg g2 = Avx2HoldBlockReg(b.reg[Regs > 2 ? 2 : 0]);
  const ptrdiff_t advance = b.advance;
  for (uint32_t k = 0; k < b.blocks; ++k, s += advance, out += 8 * Regs) {
    Avx2StoreBlockReg(s, g0, out);
    if (Regs > 1) Avx2StoreBlockReg(s, g1, out + 8);
    if (Regs > 2) Avx2StoreBlockReg(s, g2, out + 16);
  }
}

VKR_AVX2 VKR_KERNEL_ALIGN void Avx2CubicBlocks(const uint8_t* s, const CubicBlocks& b, uint32_t C, uint32_t* h) {
  uint32_t* out = h + static_cast<size_t>(b.begin) * C;
  switch (b.regs) {
    case 1:
      return Avx2CubicBlocksOf<1>(s, b, out);
    case 2:
      return Avx2CubicBlocksOf<2>(s, b, out);
    case 3:
      return Avx2CubicBlocksOf<3>(s, b, out);
    default:
      break;
  }
  for (uint32_t k = 0; k < b.blocks; ++k, s += b.advance) {
    for (uint32_t r = 0; r < b.regs; ++r, out += 8) {
      const CubicBlockReg& g = b.reg[r];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          Avx2CubicBlockReg(s, g, Avx2Load256(g.pairs[0]), Avx2Load256(g.pairs[1]),
                                            Avx2Load256(g.w[0]), Avx2Load256(g.w[1])));
    }
  }
}

// Area horizontal pass for 3- and 4-channel pixels: one pixel's channels
// in the lanes of a register (a 3-channel pixel's fourth lane is the next
// pixel's first sample, weighed and dropped: the 4-byte store of pixel i is
// overwritten by pixel i + 1, the last one lands in the room after out).
VKR_AVX2 inline __m128i Avx2Load4(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <uint32_t C>
VKR_AVX2 void Avx2AreaColumns(const uint32_t* v, const AreaWeight* tab, uint32_t n, uint32_t full,
                              uint8_t* out) {
  const __m128i fullv = _mm_set1_epi32(static_cast<int32_t>(full));
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t i = 0; i < n; ++i) {
    const AreaWeight& e = tab[i];
    const uint32_t* p = v + static_cast<size_t>(e.first) * C;
    __m128i acc = _mm_mullo_epi32(Avx2Load4(p), _mm_set1_epi32(static_cast<int32_t>(e.wFirst)));
    if (e.count >= 1) {
      __m128i mid = zero;
      const uint32_t* q = p + C;
      for (int32_t k = 1; k < e.count; ++k, q += C) mid = _mm_add_epi32(mid, Avx2Load4(q));
      acc = _mm_add_epi32(acc, _mm_mullo_epi32(mid, fullv));
      acc = _mm_add_epi32(acc, _mm_mullo_epi32(Avx2Load4(q), _mm_set1_epi32(static_cast<int32_t>(e.wLast))));
    }
    acc = _mm_srli_epi32(acc, 24);
    acc = _mm_packus_epi16(_mm_packus_epi32(acc, zero), zero);
    const int32_t bytes = _mm_cvtsi128_si32(acc);
    memcpy(out + static_cast<size_t>(i) * C, &bytes, 4);
  }
}

// Box sums of 4 pixels across.  The bytes of each group of 4 pixels are
// put channel by channel (pshufb), neighbouring bytes summed in pairs
// (pmaddubsw with 1s) and the pairs of each channel added (phaddw).  Two
// groups are worked per register, one in each 128-bit lane; the lanes then
// hold groups (0, 2) and (1, 3), which the 64-bit permute puts in order.
template <uint32_t C>
VKR_AVX2 inline __m256i Avx2Box4Groups(const uint8_t* s, __m256i order, __m256i ones) {
  // Groups g of 4 pixels at s + 4 C g; C = 3 reads 4 bytes beyond group 3.
  const __m256i a = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * C)), 1);
  const __m256i b = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * C))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12 * C)), 1);
  const __m256i pa = _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, order), ones);
  const __m256i pb = _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, order), ones);
  return _mm256_permute4x64_epi64(_mm256_hadd_epi16(pa, pb), 0xD8);
}

template <uint32_t C>
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2BoxSum4(const uint8_t* s, uint32_t n, uint16_t* acc, bool add) {
  static_assert(C == 3 || C == 4, "3 or 4 channels");
  // Channel by channel within a lane: C = 3 puts 12 bytes so, the last 4
  // lanes zero; C = 4 all 16.
  const __m256i order = C == 3 ? _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0,
                                                  3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1)
                               : _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                                  4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  uint32_t i = 0;
  // 4 groups a step; the 16-byte loads of 3-byte pixels stay inside the row.
  const uint32_t vec = C == 3 ? (n >= 5 ? n - 1 : 0) : n;
  for (; i + 4 <= vec; i += 4) {
    __m256i v = Avx2Box4Groups<C>(s + static_cast<size_t>(i) * 4 * C, order, ones);
    __m256i* p = reinterpret_cast<__m256i*>(acc + static_cast<size_t>(i) * 4);
    if (add) v = _mm256_add_epi16(v, _mm256_loadu_si256(p));
    _mm256_storeu_si256(p, v);
  }
  PlainBoxSum<C, 4>(s + static_cast<size_t>(i) * 4 * C, n - i, acc + static_cast<size_t>(i) * 4, add);
}

// Box sums of 2 pixels across: pshufb puts each channel's two bytes side
// by side (3 channels: two groups of 6 bytes a lane, the fourth value of
// each group zero; 4 channels: two groups of 8 bytes a lane) and pmaddubsw
// with 1s adds them: the lanes hold groups in order.  One channel: the
// pairs are neighbouring bytes already.
template <uint32_t C>
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2BoxSum2(const uint8_t* s, uint32_t n, uint16_t* acc, bool add) {
  const __m256i ones = _mm256_set1_epi8(1);
  uint32_t i = 0;
  if (C == 1) {
    for (; i + 16 <= n; i += 16) {
      __m256i v = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i)), ones);
      __m256i* p = reinterpret_cast<__m256i*>(acc + i);
      if (add) v = _mm256_add_epi16(v, _mm256_loadu_si256(p));
      _mm256_storeu_si256(p, v);
    }
  } else {
    const __m256i order = C == 3 ? _mm256_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1, 0, 3, 1,
                                                    4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1)
                                 : _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1,
                                                    5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    // 4 groups a step; the 16-byte loads of 3-byte pixels stay inside the row.
    const uint32_t vec = C == 3 ? (n >= 5 ? n - 1 : 0) : n;
    for (; i + 4 <= vec; i += 4) {
      const uint8_t* q = s + static_cast<size_t>(i) * 2 * C;
      const __m256i a = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * C)), 1);
      __m256i v = _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, order), ones);
      __m256i* p = reinterpret_cast<__m256i*>(acc + static_cast<size_t>(i) * 4);
      if (add) v = _mm256_add_epi16(v, _mm256_loadu_si256(p));
      _mm256_storeu_si256(p, v);
    }
  }
  constexpr uint32_t L = BoxLanes(C);
  PlainBoxSum<C, 2>(s + static_cast<size_t>(i) * 2 * C, n - i, acc + static_cast<size_t>(i) * L, add);
}

// Box sums of 4 one-channel pixels: byte pairs added (pmaddubsw with 1s),
// then the pairs' pairs (phaddw); the lanes hold groups 0-3, 8-11 | 4-7,
// 12-15, which the 64-bit permute puts in order.
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2BoxSum4Gray(const uint8_t* s, uint32_t n, uint16_t* acc, bool add) {
  const __m256i ones = _mm256_set1_epi8(1);
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8_t* q = s + static_cast<size_t>(i) * 4;
    const __m256i a = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)), ones);
    __m256i v = _mm256_permute4x64_epi64(_mm256_hadd_epi16(a, b), 0xD8);
    __m256i* p = reinterpret_cast<__m256i*>(acc + i);
    if (add) v = _mm256_add_epi16(v, _mm256_loadu_si256(p));
    _mm256_storeu_si256(p, v);
  }
  PlainBoxSum<1, 4>(s + static_cast<size_t>(i) * 4, n - i, acc + i, add);
}

// (sum * k) >> 24 for 8 values a step (8 one-channel groups, 2 groups of
// 3 or 4 channels), the 3-channel groups' fourth bytes dropped (pshufb);
// each 8-byte store of 3-channel groups overlaps the next one's place (out
// has room after its end).
template <uint32_t C>
VKR_AVX2 VKR_KERNEL_ALIGN void Avx2BoxFinish(const uint16_t* acc, uint32_t n, uint32_t k, uint8_t* out) {
  static_assert(C == 1 || C == 3 || C == 4, "1, 3 or 4 channels");
  constexpr uint32_t L = BoxLanes(C), G = 8 / L;
  const __m256i kv = _mm256_set1_epi32(static_cast<int32_t>(k));
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  uint32_t i = 0;
  for (; i + G <= n; i += G) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + static_cast<size_t>(i) * L));
    const __m256i x = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_cvtepu16_epi32(v), kv), 24);
    __m128i b = _mm_packus_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    b = _mm_packus_epi16(b, b);
    if (C == 3) b = _mm_shuffle_epi8(b, drop);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<size_t>(i) * C), b);
  }
  PlainBoxFinish<C>(acc + static_cast<size_t>(i) * L, n - i, k, out + static_cast<size_t>(i) * C);
}

const ScaleKernels kSse2 = {
    PlainMul<false>,
    PlainMul<true>,
    PlainMulRows,
    PlainCombine4,
    PlainCombine4,
    {nullptr, PlainCubicRow<1>, PlainCubicRow<2>, Sse2CubicRow<3>, Sse2CubicRow<4>},
    nullptr,
    {nullptr, PlainAreaColumns<1>, PlainAreaColumns<2>, PlainAreaColumns<3>, PlainAreaColumns<4>},
    {},  // the general area path
    {},
};

const ScaleKernels kAvx2 = {
    Avx2Mul<false>,
    Avx2Mul<true>,
    Avx2MulRows,
    Avx2Combine4,
    Avx2Combine4Stream,
    {nullptr, PlainCubicRow<1>, PlainCubicRow<2>, Avx2CubicRow<3>, Avx2CubicRow<4>},
    Avx2CubicBlocks,
    {nullptr, PlainAreaColumns<1>, PlainAreaColumns<2>, Avx2AreaColumns<3>, Avx2AreaColumns<4>},
    // Whole factors without a vector kernel take the general area path.
    {{},
     {nullptr, nullptr, Avx2BoxSum2<1>, nullptr, Avx2BoxSum4Gray},
     {},
     {nullptr, nullptr, Avx2BoxSum2<3>, nullptr, Avx2BoxSum4<3>},
     {nullptr, nullptr, Avx2BoxSum2<4>, nullptr, Avx2BoxSum4<4>}},
    {nullptr, Avx2BoxFinish<1>, nullptr, Avx2BoxFinish<3>, Avx2BoxFinish<4>},
};

const ScaleKernels& KernelsFor(CpuLevel level) {
  return level >= kCpuAvx2 ? kAvx2 : level >= kCpuSse2 ? kSse2 : kPlain;
}

#else

const ScaleKernels& KernelsFor(CpuLevel) { return kPlain; }

#endif

}  // namespace

const ScaleKernels& PlainScaleKernels() { return kPlain; }

const ScaleKernels* ScaleKernelSet(int level) {
  switch (level) {
    case 0:
      return &kPlain;
#ifdef VKR_SCALE_X86
    case 1:
      return &kSse2;
    case 2:
      return CpuDetectedLevel() >= kCpuAvx2 ? &kAvx2 : nullptr;
#endif
    default:
      return nullptr;
  }
}

const ScaleKernels& ActiveScaleKernels() { return KernelsFor(CpuActiveLevel()); }

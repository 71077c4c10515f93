// Rank filter rows: the histogram walk, a sliding histogram that follows
// the rank from pixel to pixel, and selection networks for radius 1 and 2.
//
// All give the same bytes: m is the smallest value of which at least
// T = 2r^2 + 2r samples of the window are not above (the T-th smallest).
#include <string.h>

#include "filters/filter_kernels.h"
#include "vkrlib30.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#define VKR_RANK_X86 1
#include "filters/rank_networks.h"
#endif

namespace {

inline uint32_t Rank(uint32_t r) { return 2 * r * r + 2 * r; }

inline bool Replace(uint32_t p, uint32_t m, uint32_t t) { return p > m + t || p + t < m; }

// ---- sliding histogram ---------------------------------------------------------------

// One channel's window histogram with the current m and the count of
// samples below it; after every change Settle moves m to the T-th smallest
// (a few steps between neighbouring windows).  Samples entering and leaving
// are counted in four tables (entering and leaving, even and odd window
// rows), so that runs of equal samples, common in photographs, do not wait
// on one counter; a bin's count is the difference, modulo 2^32.
struct RankTracker {
  uint32_t in[2][256], out[2][256];
  void Clear() { memset(this, 0, sizeof *this); }
  uint32_t Count(uint32_t v) const { return in[0][v] + in[1][v] - out[0][v] - out[1][v]; }
};

// m and the count below it, kept in registers by the row loop.
inline uint32_t Settle(const RankTracker& h, uint32_t rank, uint32_t* m, uint32_t* below) {
  uint32_t v = *m, b = *below;
  for (uint32_t c = h.Count(v); b + c < rank; c = h.Count(++v)) b += c;
  while (b >= rank) b -= h.Count(--v);
  *m = v;
  *below = b;
  return v;
}

// ---- selection networks --------------------------------------------------------------

#ifdef VKR_RANK_X86

inline bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

VKR_AVX2 inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The bytes written for the medians m of the centre bytes p: p where the
// byte is not filtered or m is within the threshold, else m.  A threshold
// of 0 keeps p only where p equals m, so m serves there as well.
template <bool kThreshold>
VKR_AVX2 inline void StoreRank(uint8_t* out, __m256i m, __m256i p, __m256i keepUnfiltered, __m256i t) {
  __m256i keep = keepUnfiltered;
  if constexpr (kThreshold) {
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(p, m), _mm256_subs_epu8(m, p));
    keep = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(d, t), _mm256_setzero_si256()), keepUnfiltered);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(m, p, keep));
}

// Radius 1 on B bytes a pixel: the three rows sorted once per 32 padded
// bytes, the sorted columns B and 2B bytes on taken from two neighbouring
// pieces by byte shifts; the last output bytes (fewer than 64) with the
// columns of each output byte sorted from the window rows.
template <uint32_t B, bool kThreshold>
VKR_AVX2 void RankRowR1(const RankRowArgs& a) {
  const uint32_t bytes = a.width * B, padded = bytes + 2 * B;
  alignas(32) uint8_t keepBytes[32];
  for (uint32_t k = 0; k < 32; ++k) keepBytes[k] = (a.channels >> (k % B)) & 1u ? 0 : 0xFF;
  const __m256i keepUnfiltered = _mm256_load_si256(reinterpret_cast<const __m256i*>(keepBytes));
  const __m256i t = _mm256_set1_epi8(static_cast<char>(a.threshold));
  const uint8_t* r0 = a.rows[0];
  const uint8_t* r1 = a.rows[1];
  const uint8_t* r2 = a.rows[2];
  uint32_t i = 0;
  if (padded >= 64) {
    // Kept in named registers from piece to piece (not an array, which the
    // compiler keeps in memory).
    __m256i lo, mid, hi;
    {
      __m256i s[3];
      Sort3(Load(r0), Load(r1), Load(r2), s);
      lo = s[0];
      mid = s[1];
      hi = s[2];
    }
    for (; i + 64 <= padded; i += 32) {
      __m256i s[3], c[3][3];
      Sort3(Load(r0 + i + 32), Load(r1 + i + 32), Load(r2 + i + 32), s);
      const __m256i x0 = _mm256_permute2x128_si256(lo, s[0], 0x21);
      const __m256i x1 = _mm256_permute2x128_si256(mid, s[1], 0x21);
      const __m256i x2 = _mm256_permute2x128_si256(hi, s[2], 0x21);
      c[0][0] = lo;
      c[0][1] = mid;
      c[0][2] = hi;
      c[1][0] = _mm256_alignr_epi8(x0, lo, B);
      c[1][1] = _mm256_alignr_epi8(x1, mid, B);
      c[1][2] = _mm256_alignr_epi8(x2, hi, B);
      c[2][0] = _mm256_alignr_epi8(x0, lo, 2 * B);
      c[2][1] = _mm256_alignr_epi8(x1, mid, 2 * B);
      c[2][2] = _mm256_alignr_epi8(x2, hi, 2 * B);
      StoreRank<kThreshold>(a.out + i, SelectRankR1(c), Load(r1 + i + B), keepUnfiltered, t);
      lo = s[0];
      mid = s[1];
      hi = s[2];
    }
  }
  // The pattern of kept bytes lines up at multiples of 32 for B = 1, 2, 4
  // (B = 3 keeps none) and at bytes - 32, a multiple of B.
  for (; i < bytes; i += 32) {
    if (i + 32 > bytes) i = bytes - 32;
    __m256i c[3][3];
    for (uint32_t j = 0; j < 3; ++j)
      Sort3(Load(r0 + i + j * B), Load(r1 + i + j * B), Load(r2 + i + j * B), c[j]);
    StoreRank<kThreshold>(a.out + i, SelectRankR1(c), Load(r1 + i + B), keepUnfiltered, t);
  }
}

template <bool kThreshold>
VKR_AVX2 void RankRowR1Bytes(const RankRowArgs& a) {
  switch (a.bytesPerPixel) {
    case 1: RankRowR1<1, kThreshold>(a); break;
    case 2: RankRowR1<2, kThreshold>(a); break;
    case 3: RankRowR1<3, kThreshold>(a); break;
    default: RankRowR1<4, kThreshold>(a); break;
  }
}

VKR_AVX2 void RankRowR1Direct(const RankRowArgs& a) {
  if (a.threshold == 0)
    RankRowR1Bytes<false>(a);
  else
    RankRowR1Bytes<true>(a);
}

// The padded columns of the window rows sorted into n planes of bytes
// (plane q holds every byte's q-th smallest of the n rows), then every
// output byte selected from the n sorted columns at steps of B bytes.
template <uint32_t R>
VKR_AVX2 void RankRowNetwork(const RankRowArgs& a) {
  constexpr uint32_t n = 2 * R + 1;
  const uint32_t b = a.bytesPerPixel;
  const uint32_t padded = (a.width + 2 * R) * b, bytes = a.width * b;
  if (bytes < 32) {
    RankRowPlain(a);
    return;
  }
  if constexpr (R == 1) {
    RankRowR1Direct(a);
    return;
  }
  uint8_t* plane[n];
  const size_t planeBytes = (padded + 31) & ~static_cast<size_t>(31);
  for (uint32_t q = 0; q < n; ++q) plane[q] = a.scratch + q * planeBytes;
  for (uint32_t i = 0;; i += 32) {
    if (i + 32 > padded) i = padded - 32;  // the last piece overlaps the one before
    __m256i s[n];
    if constexpr (R == 1)
      Sort3(Load(a.rows[0] + i), Load(a.rows[1] + i), Load(a.rows[2] + i), s);
    else
      Sort5(Load(a.rows[0] + i), Load(a.rows[1] + i), Load(a.rows[2] + i), Load(a.rows[3] + i),
            Load(a.rows[4] + i), s);
    for (uint32_t q = 0; q < n; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane[q] + i), s[q]);
    if (i + 32 >= padded) break;
  }
  // Bytes kept: the unfiltered ones (B is 1 to 4, so 32 bytes hold whole pixels).
  alignas(32) uint8_t keepBytes[32];
  for (uint32_t k = 0; k < 32; ++k) keepBytes[k] = (a.channels >> (k % b)) & 1u ? 0 : 0xFF;
  const __m256i keepUnfiltered = _mm256_load_si256(reinterpret_cast<const __m256i*>(keepBytes));
  const __m256i t = _mm256_set1_epi8(static_cast<char>(a.threshold));
  const __m256i zero = _mm256_setzero_si256();
  const uint8_t* centre = a.rows[R] + R * b;
  for (uint32_t i = 0;; i += 32) {
    if (i + 32 > bytes) i = bytes - 32;  // a multiple of B: the pattern of kept bytes still lines up
    __m256i c[n][n];
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t q = 0; q < n; ++q) c[j][q] = Load(plane[q] + i + j * b);
    __m256i m;
    if constexpr (R == 1)
      m = SelectRankR1(c);
    else
      m = SelectRankR2(c);
    const __m256i p = Load(centre + i);
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(p, m), _mm256_subs_epu8(m, p));
    const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(d, t), zero), keepUnfiltered);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.out + i), _mm256_blendv_epi8(m, p, keep));
    if (i + 32 >= bytes) break;
  }
}

#endif

// Large radii: one tracker per filtered channel, n samples in and n out
// per pixel.
void RankRowSliding(const RankRowArgs& a) {
  RankTracker* tr = reinterpret_cast<RankTracker*>(a.scratch);
  const uint32_t b = a.bytesPerPixel, r = a.radius, n = 2 * r + 1, rank = Rank(r);
  for (uint32_t c = 0; c < b; ++c) {
    if (!((a.channels >> c) & 1u)) continue;
    RankTracker& h = tr[c];
    h.Clear();
    uint32_t m = 0, below = 0;
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t x = 0; x < 2 * r; ++x) ++h.in[k & 1][a.rows[k][x * b + c]];
    for (uint32_t x = 0; x < a.width; ++x) {
      const uint32_t enter = (x + 2 * r) * b + c, leave = x * b + c;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t v = a.rows[k][enter];
        ++h.in[k & 1][v];
        below += v < m;
      }
      Settle(h, rank, &m, &below);
      uint8_t* p = a.out + x * b + c;
      if (Replace(*p, m, a.threshold)) *p = static_cast<uint8_t>(m);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t v = a.rows[k][leave];
        ++h.out[k & 1][v];
        below -= v < m;
      }
    }
  }
}

}  // namespace

void RankRowPlain(const RankRowArgs& a) {
  uint32_t hist[4][256];
  const uint32_t b = a.bytesPerPixel, r = a.radius, n = 2 * r + 1, rank = Rank(r);
  memset(hist, 0, sizeof hist);
  // Columns 0 .. 2r - 1 one by one: a block of columns after the first
  // does not start with r + 1 copies of one pixel.
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t x = 0; x < 2 * r; ++x)
      for (uint32_t c = 0; c < b; ++c) ++hist[c][a.rows[k][x * b + c]];
  for (uint32_t x = 0; x < a.width; ++x) {
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t c = 0; c < b; ++c) ++hist[c][a.rows[k][(x + 2 * r) * b + c]];
    for (uint32_t c = 0; c < b; ++c) {
      if (!((a.channels >> c) & 1u)) continue;
      uint32_t m = 0, total = hist[c][0];
      while (total < rank) total += hist[c][++m];
      uint8_t* p = a.out + x * b + c;
      if (Replace(*p, m, a.threshold)) *p = static_cast<uint8_t>(m);
    }
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t c = 0; c < b; ++c) --hist[c][a.rows[k][x * b + c]];
  }
}

RankRowFn SelectRankRow(uint32_t radius) {
  if (!FilterVectorKernelsActive()) return RankRowPlain;
#ifdef VKR_RANK_X86
  static const bool avx2 = HasAvx2();
  if (avx2 && radius == 1) return RankRowNetwork<1>;
  if (avx2 && radius == 2) return RankRowNetwork<2>;
#endif
  return RankRowSliding;
}

size_t RankScratchBytes(uint32_t width, uint32_t bytesPerPixel, uint32_t radius) {
  if (radius <= 2) {
    const size_t padded = (static_cast<size_t>(width) + 2 * radius) * bytesPerPixel;
    return (2 * radius + 1) * ((padded + 31) & ~static_cast<size_t>(31));
  }
  return 4 * sizeof(RankTracker);
}

// ---- column histograms -------------------------------------------------------------

struct RankColumns {
  uint32_t paddedWidth, bytes, radius;
  bool started;
  uint16_t* fine;    // [channel][column][256], at 32 bytes
  uint16_t* coarse;  // [channel][column][16], at 32 bytes
  uint8_t* top;      // the previous window's first row
  void* fineBlock;   // the blocks fine and coarse lie in
  void* coarseBlock;
};

#ifdef VKR_RANK_X86

namespace {

// Lane j of kFrom[k] is 1 where j >= k: a sample of value v counts in the
// lanes v >> 4 .. 15 of its column's coarse histogram and in the lanes
// v & 15 .. 15 of its group of fine bins (both kept as running totals).
struct FromTable {
  alignas(32) uint16_t lanes[16][16];
  constexpr FromTable() : lanes() {
    for (uint32_t k = 0; k < 16; ++k)
      for (uint32_t j = 0; j < 16; ++j) lanes[k][j] = j >= k ? 1 : 0;
  }
};
constexpr FromTable kFrom;

VKR_AVX2 inline __m256i LoadA(const uint16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
VKR_AVX2 inline void StoreA(uint16_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

// Lanes below limit + 1 (limit below 65535), counted.
VKR_AVX2 inline uint32_t LanesNotAbove(__m256i v, __m256i limit) {
  const __m256i le = _mm256_cmpeq_epi16(_mm256_max_epu16(v, limit), limit);
  return static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(le)))) / 2;
}

// The columns' histograms hold, per coarse bin, the samples not above the
// bin's last value, and per fine bin the samples of its group not above
// it; the window's sums of them then are running totals already, and the
// rank's bin is the count of lanes below it.
template <bool kThreshold>
VKR_AVX2 void ColumnsChannel(RankColumns* s, const RankRowArgs& a, uint32_t c) {
  const uint32_t b = a.bytesPerPixel, r = a.radius, n = 2 * r + 1, pw = a.width + 2 * r;
  uint16_t* fine = s->fine + static_cast<size_t>(c) * s->paddedWidth * 256;
  uint16_t* coarse = s->coarse + static_cast<size_t>(c) * s->paddedWidth * 16;
  // Columns down by one row (or filled from the whole window at the start).
  if (!s->started) {
    memset(fine, 0, static_cast<size_t>(pw) * 256 * sizeof(uint16_t));
    memset(coarse, 0, static_cast<size_t>(pw) * 16 * sizeof(uint16_t));
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t x = 0; x < pw; ++x) {
        const uint32_t v = a.rows[k][x * b + c];
        uint16_t* hc = coarse + x * 16;
        uint16_t* hf = fine + x * 256 + (v & 0xF0);
        StoreA(hc, _mm256_add_epi16(LoadA(hc), LoadA(kFrom.lanes[v >> 4])));
        StoreA(hf, _mm256_add_epi16(LoadA(hf), LoadA(kFrom.lanes[v & 15])));
      }
  } else {
    const uint8_t* in = a.rows[n - 1] + c;
    const uint8_t* out = s->top + c;
    const uint8_t* const end = in + static_cast<size_t>(pw) * b;
    for (uint16_t *hc = coarse, *hf = fine; in != end; in += b, out += b, hc += 16, hf += 256) {
      const uint32_t vo = *out, vi = *in;
      StoreA(hc, _mm256_add_epi16(_mm256_sub_epi16(LoadA(hc), LoadA(kFrom.lanes[vo >> 4])),
                                  LoadA(kFrom.lanes[vi >> 4])));
      uint16_t* fo = hf + (vo & 0xF0);
      StoreA(fo, _mm256_sub_epi16(LoadA(fo), LoadA(kFrom.lanes[vo & 15])));
      uint16_t* fi = hf + (vi & 0xF0);
      StoreA(fi, _mm256_add_epi16(LoadA(fi), LoadA(kFrom.lanes[vi & 15])));
    }
  }
  // The window's coarse totals, and its 16 fine totals in the coarse bin
  // of the rank.
  __m256i hc = _mm256_setzero_si256();
  for (uint32_t x = 0; x < n; ++x) hc = _mm256_add_epi16(hc, LoadA(coarse + x * 16));
  // totals[1 + k]: the window's samples not above coarse bin k; totals[0] = 0.
  alignas(32) uint16_t totals[32] = {};
  const uint32_t rank = Rank(r);
  const __m256i below1 = _mm256_set1_epi16(static_cast<int16_t>(rank - 1));
  // The fine totals of bin cur follow the window in seg; when the rank
  // moves to another bin (rarely: neighbouring windows share all but two
  // columns) they are summed anew from the window's columns.  That costs
  // less than keeping every bin's totals up to date.
  uint32_t cur = 16;
  __m256i seg = _mm256_setzero_si256();
  // Columns x - 1 (leaving) and x + 2r (entering) of pixel x; its sample.
  const uint16_t* coarseOut = coarse - 16;
  const uint16_t* coarseIn = coarse + 2 * r * 16;
  const uint16_t* fineOut = fine - 256;
  const uint16_t* fineIn = fine + 2 * r * 256;
  uint8_t* p = a.out + c;
  for (uint32_t x = 0; x < a.width; ++x, coarseOut += 16, coarseIn += 16, fineOut += 256, fineIn += 256, p += b) {
    if (x) hc = _mm256_sub_epi16(_mm256_add_epi16(hc, LoadA(coarseIn)), LoadA(coarseOut));
    // Lane 15 holds all n^2 samples, so the bin is at most 15.
    const uint32_t bin = LanesNotAbove(hc, below1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(totals + 1), hc);
    const uint32_t below = totals[bin];
    if (bin == cur) {
      seg = _mm256_sub_epi16(_mm256_add_epi16(seg, LoadA(fineIn + bin * 16)), LoadA(fineOut + bin * 16));
    } else {
      seg = _mm256_setzero_si256();
      for (uint32_t j = x; j < x + n; ++j) seg = _mm256_add_epi16(seg, LoadA(fine + static_cast<size_t>(j) * 256 + bin * 16));
      cur = bin;
    }
    // rank - below samples of the window lie in the bin, or more.
    const __m256i fineBelow = _mm256_set1_epi16(static_cast<int16_t>(rank - below - 1));
    const uint32_t m = bin * 16 + LanesNotAbove(seg, fineBelow);
    // The answer is taken without a branch on it (it changes from pixel to
    // pixel without a pattern); with no threshold it is m.
    if constexpr (kThreshold) {
      const uint32_t v = *p, d = v > m ? v - m : m - v;
      const uint32_t take = 0u - static_cast<uint32_t>(d > a.threshold);
      *p = static_cast<uint8_t>((m & take) | (v & ~take));
    } else {
      *p = static_cast<uint8_t>(m);
    }
  }
}

// The first byte at a multiple of 32 in a block of 32 bytes more (null
// for null).
void* AlignedIn(void* block) {
  if (!block) return nullptr;
  return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + 31) & ~static_cast<uintptr_t>(31));
}

}  // namespace

RankColumns* RankColumnsCreate(uint32_t paddedWidth, uint32_t bytesPerPixel, uint32_t radius) {
  static const bool avx2 = HasAvx2();
  if (!avx2 || !FilterVectorKernelsActive() || radius < 3 || radius > 127) return nullptr;
  const uint64_t fineBytes = static_cast<uint64_t>(paddedWidth) * bytesPerPixel * 256 * sizeof(uint16_t);
  const uint64_t coarseBytes = static_cast<uint64_t>(paddedWidth) * bytesPerPixel * 16 * sizeof(uint16_t);
  const uint64_t topBytes = static_cast<uint64_t>(paddedWidth) * bytesPerPixel;
  if (fineBytes + coarseBytes + topBytes > 0x10000000u) return nullptr;
  RankColumns* s = static_cast<RankColumns*>(VKR_Alloc(sizeof(RankColumns)));
  if (!s) return nullptr;
  s->fineBlock = VKR_Alloc(static_cast<uint32_t>(fineBytes + 32));
  s->coarseBlock = VKR_Alloc(static_cast<uint32_t>(coarseBytes + 32));
  s->fine = static_cast<uint16_t*>(AlignedIn(s->fineBlock));
  s->coarse = static_cast<uint16_t*>(AlignedIn(s->coarseBlock));
  s->top = static_cast<uint8_t*>(VKR_Alloc(static_cast<uint32_t>(topBytes)));
  s->paddedWidth = paddedWidth;
  s->bytes = bytesPerPixel;
  s->radius = radius;
  s->started = false;
  if (!s->fineBlock || !s->coarseBlock || !s->top) {
    RankColumnsDestroy(s);
    return nullptr;
  }
  return s;
}

void RankColumnsRestart(RankColumns* s) { s->started = false; }

void RankColumnsRow(RankColumns* s, const RankRowArgs& a) {
  for (uint32_t c = 0; c < a.bytesPerPixel; ++c)
    if ((a.channels >> c) & 1u) {
      if (a.threshold)
        ColumnsChannel<true>(s, a, c);
      else
        ColumnsChannel<false>(s, a, c);
    }
  memcpy(s->top, a.rows[0], static_cast<size_t>(a.width + 2 * a.radius) * s->bytes);
  s->started = true;
}

#else

RankColumns* RankColumnsCreate(uint32_t, uint32_t, uint32_t) { return nullptr; }
void RankColumnsRestart(RankColumns*) {}
void RankColumnsRow(RankColumns*, const RankRowArgs&) {}

#endif

void RankColumnsDestroy(RankColumns* s) {
  if (!s) return;
  if (s->fineBlock) VKR_Free(s->fineBlock);
  if (s->coarseBlock) VKR_Free(s->coarseBlock);
  if (s->top) VKR_Free(s->top);
  VKR_Free(s);
}

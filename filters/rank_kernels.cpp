// Rank filter rows: the histogram walk, a sliding histogram that follows
// the rank from pixel to pixel, and selection networks for radius 1 and 2.
//
// All give the same bytes: m is the smallest value of which at least
// T = 2r^2 + 2r samples of the window are not above (the T-th smallest).
#include <string.h>

#include "filters/filter_kernels.h"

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

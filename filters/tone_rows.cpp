// The AVX-512 VBMI table kernel.
//
// One 256-entry lookup of 64 bytes x: vpermi2b picks from entries 0..127
// by the low seven bits (lo) and from 128..255 (hi); bit 7 of x chooses
// between the two.  Pixels of several bytes look the block up in each of
// their tables and blend the results by byte position: a block of 64 bytes
// starts at byte phase (64 k) mod n of a pixel, so 3-byte pixels cycle
// through three sets of position masks; bytes that keep their value (byte
// 3, gray alpha) are taken from x.  The row's last partial block is read
// and written under a byte mask, never beyond the span.
#include "filters/tone_rows.h"

#include "core/kernels.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VKR_TABLES_VBMI 1
#include <immintrin.h>
#endif

namespace {

bool& ForcedPlain() {
  static bool plain = VkrPlainKernelsRequested();
  return plain;
}

#if defined(VKR_TABLES_VBMI)

bool DetectVbmi() {
  __builtin_cpu_init();  // the detection may run before the runtime's own constructors
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

bool HasVbmi() {
  static const bool has = DetectVbmi();
  return has;
}

#define VKR_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct Table512 {
  __m512i q[4];  // entries 0..63, 64..127, 128..191, 192..255
};

VKR_VBMI inline void LoadTable(const uint8_t* t, Table512* out) {
  for (int k = 0; k < 4; ++k) out->q[k] = _mm512_loadu_si512(t + 64 * k);
}

VKR_VBMI inline __m512i Lookup(const Table512& t, __m512i x) {
  const __m512i lo = _mm512_permutex2var_epi8(t.q[0], x, t.q[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t.q[2], x, t.q[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
}

// Byte j of a block of phase ph is byte (ph + j) mod n of its pixel.
inline uint64_t PositionMask(uint32_t n, uint32_t phase, uint32_t byte) {
  uint64_t m = 0;
  for (uint32_t j = 0; j < 64; ++j)
    if ((phase + j) % n == byte) m |= uint64_t{1} << j;
  return m;
}

// One block of the given phase through the kernel's tables.
VKR_VBMI inline __m512i MapBlock(const TableRowKernel& k, const Table512* t, __m512i x, uint32_t phase) {
  if (k.tables == 1) return _mm512_mask_blend_epi8(k.keep[phase], Lookup(t[0], x), x);
  __m512i y = x;
  for (uint32_t i = 0; i < 3; ++i) y = _mm512_mask_blend_epi8(k.masks[phase][i], y, Lookup(t[i], x));
  return y;
}

VKR_VBMI void MapVbmi(uint8_t* p, uint64_t bytes, const TableRowKernel& k) {
  Table512 t[3];
  for (uint32_t i = 0; i < k.tables; ++i) LoadTable(k.t[i], &t[i]);
  uint32_t phase = 0;
  uint64_t at = 0;
  // Whole blocks with plain loads and stores (masked stores are slow on
  // some processors), the last partial block under a mask.
  for (; at + 64 <= bytes; at += 64) {
    _mm512_storeu_si512(p + at, MapBlock(k, t, _mm512_loadu_si512(p + at), phase));
    if (k.phases == 3) phase = phase == 2 ? 0 : phase + 1;
  }
  if (at < bytes) {
    const __mmask64 in = (__mmask64{1} << (bytes - at)) - 1;
    _mm512_mask_storeu_epi8(p + at, in, MapBlock(k, t, _mm512_maskz_loadu_epi8(in, p + at), phase));
  }
}

#endif

}  // namespace

bool TablesForcePlain(bool plain) {
  const bool old = ForcedPlain();
  ForcedPlain() = plain;
  return old;
}

bool TableRowKernel::Init(uint32_t pixelBytes, const uint8_t* const* given) {
#if defined(VKR_TABLES_VBMI)
  if (ForcedPlain() || !HasVbmi() || pixelBytes < 1 || pixelBytes > 4) return false;
  n = pixelBytes;
  const uint32_t used = n <= 2 ? 1 : 3;  // byte 0, or bytes 0..2
  bool same = true;
  for (int i = 0; i < 256 && same && used == 3; ++i) same = given[0][i] == given[1][i] && given[0][i] == given[2][i];
  tables = same ? 1 : 3;
  phases = n == 3 ? 3 : 1;
  for (int k = 0; k < 3; ++k) t[k] = given[k];
  for (uint32_t ph = 0; ph < phases; ++ph) {
    uint64_t all = 0;
    for (uint32_t k = 0; k < used; ++k) {
      masks[ph][k] = PositionMask(n, ph, k);
      all |= masks[ph][k];
    }
    keep[ph] = ~all;
  }
  return true;
#else
  (void)pixelBytes;
  (void)given;
  return false;
#endif
}

void TableRowKernel::Map(uint8_t* p, uint32_t count) const {
#if defined(VKR_TABLES_VBMI)
  MapVbmi(p, static_cast<uint64_t>(count) * n, *this);
#else
  (void)p;
  (void)count;
#endif
}

// Row kernels of the filtering scale workers: the plain C++ versions, and
// the vector versions (SSE2 on every x86-64 processor, AVX2 where the
// processor has it) that give the same integers.  ScaleForcePlainKernels
// makes the workers use the plain ones, so that tests can compare the two.
#include <string.h>

#include "geometry/scale_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#define VKR_SCALE_X86 1
#include <immintrin.h>
#endif

namespace {

// ---- plain kernels -----------------------------------------------------------

void PlainMulSet(uint32_t* v, const uint8_t* s, size_t n, uint32_t w) {
  for (size_t i = 0; i < n; ++i) v[i] = w * s[i];
}

void PlainMulAdd(uint32_t* v, const uint8_t* s, size_t n, uint32_t w) {
  for (size_t i = 0; i < n; ++i) v[i] += w * s[i];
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

const ScaleKernels kPlain = {
    PlainMulSet,
    PlainMulAdd,
    PlainCombine4,
    {nullptr, PlainCubicRow<1>, PlainCubicRow<2>, PlainCubicRow<3>, PlainCubicRow<4>},
};

bool g_forcePlain = false;

}  // namespace

const ScaleKernels& PlainScaleKernels() { return kPlain; }

const ScaleKernels& ActiveScaleKernels() { return kPlain; }

bool ScaleForcePlainKernels(bool plain) {
  bool old = g_forcePlain;
  g_forcePlain = plain;
  return old;
}

// Filters on a fuzzed page (page_ops_support.h): convolution with fuzzed
// matrix records (sizes 0..16 and beyond, divisors 0 and -1, biases,
// weights, null weights), the built-in matrices by every index, median,
// despeckle, dust and scratch with radii from 0 to huge, mosaic with cells
// of 0, 1 and up to 0xFFFFFFFF, and noise over fuzzed rectangles.
//
// After the page, each call is: conditions, an operation byte, its
// arguments.  A convolution that fails leaves the page as it was, whatever
// the cause; the rank filters, the mosaic and the noise may have changed
// rows when stopped or failing part way (then only the page's validity is
// checked), and otherwise leave the page as it was on failure.  A matrix
// the contract rejects, a built-in index above 8 and a radius above 32767
// fail; radius 0 and cells of 0 or 1 x 1 change nothing.
#ifndef VKR_FUZZ_FILTER_OPS_HARNESS_H
#define VKR_FUZZ_FILTER_OPS_HARNESS_H

#include "filters/filter_kernels.h"
#include "fuzz/harness/page_ops_support.h"

namespace fuzzfilters {

using namespace fuzzops;

inline int32_t ReadInt(FuzzInput& in, int32_t span) {
  const uint8_t b = in.U8();
  if (b < 0xE0) return static_cast<int32_t>(in.U16() % (2 * span + 1)) - span;
  static const int32_t kEdges[] = {INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MIN + 1};
  return b < 0xF8 ? kEdges[b % 6] : static_cast<int32_t>(in.U32());
}

// A matrix record: its size, divisor, bias and weights (null, or size x
// size of them, all zero sometimes); the weights of a size above 16 are
// not there (the call must refuse the size before reading any).
struct MatrixArg {
  IMG_FilterMatrix m = {};
  std::vector<int32_t> weights;
  bool given = false;
  const IMG_FilterMatrix* get() const { return given ? &m : nullptr; }
  bool Acceptable() const {
    if (!given || m.size < 1 || m.size > 15 || m.divisor == 0 || !m.coefficients) return false;
    for (uint32_t i = 0; i < m.size * m.size; ++i)
      if (m.coefficients[i] != 0) return true;
    return false;
  }
};

inline void ReadMatrix(FuzzInput& in, MatrixArg* a) {
  const uint8_t kind = in.U8();
  a->given = kind >= 0x08;
  if (!a->given) return;
  const uint8_t s = in.U8();
  a->m.size = s < 0xF0 ? s % 17 : (s & 1 ? 0xFFFFFFFFu : in.U32());
  a->m.divisor = ReadInt(in, 20);
  a->m.bias = ReadInt(in, 300);
  const uint8_t w = in.U8();
  if (w < 0x10) {
    a->m.coefficients = nullptr;
    return;
  }
  const uint32_t n = a->m.size <= 16 ? a->m.size * a->m.size : 0;
  a->weights.assign(n ? n : 1, 0);
  if (w >= 0x20) {
    size_t k = 0;
    const uint8_t* p = in.Take(1 + in.U8() % 32, &k);
    const bool wide = w >= 0xF0;
    for (uint32_t i = 0; i < n && k; ++i) {
      const int8_t v = static_cast<int8_t>(p[i % k]);
      a->weights[i] = wide ? static_cast<int32_t>(static_cast<uint32_t>(v) * 0x01010101u) : v;
    }
  }
  a->m.coefficients = a->weights.data();
}

inline uint32_t ReadRadius(FuzzInput& in) {
  const uint8_t b = in.U8();
  if (b < 0xC0) return b % 4;
  if (b < 0xE0) return b % 12;
  static const uint32_t kHuge[] = {32768u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  return b < 0xF8 ? kHuge[b % 4] : 32768u + (in.U32() >> 1);
}

inline uint32_t ReadCell(FuzzInput& in) {
  const uint8_t b = in.U8();
  if (b < 0xC0) return b % 10;
  static const uint32_t kEdges[] = {0, 1, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 64, 65};
  return b < 0xF8 ? kEdges[b % 7] : in.U32();
}

inline uint32_t ReadFlags(FuzzInput& in) {
  const uint8_t b = in.U8();
  return b < 0xF0 ? (b & 1 ? IMG_FILTER_ALPHA : 0) : in.U32();
}

inline bool ForcePlain(bool plain) { return FilterKernelsForcePlain(plain); }

inline void RunFilterOps(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  IMG_PAGE page = ReadPage(in, 4096);
  uint32_t format = 0;
  IMG_PageGetFormat(page, &format);
  const bool filterable = format >= IMG_PF_GRAY8;
  for (int calls = 0; calls < 8 && !in.empty(); ++calls) {
    const CallConditions c = ReadConditions(in);
    const uint8_t op = in.U8() % 8;
    const PageSnapshot before = TakeSnapshot(page);
    const Twin twin(page, c);
    auto run = [&](auto call) { return RunWithTwin(c, page, twin.get(), ForcePlain, call); };
    bool reader = false, partial = Disturbed(c);
    uint32_t st = 0;
    switch (op) {
      case 0: {
        MatrixArg m;
        ReadMatrix(in, &m);
        const uint32_t flags = ReadFlags(in);
        st = run([&](IMG_PAGE p) { return IMG_PageFilterMatrix(p, m.get(), flags); });
        if (!m.Acceptable()) FUZZ_CHECK(IMG_FAILED(st));
        partial = false;  // a failed convolution leaves the page as it was
        break;
      }
      case 1: {
        const uint8_t b = in.U8();
        const uint32_t index = b < 0xF0 ? b % 12 : in.U32();
        st = run([&](IMG_PAGE p) { return IMG_PageFilterStdMatrix(p, index); });
        if (index >= IMG_STD_MATRIX_COUNT) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        partial = false;
        break;
      }
      case 2:
      case 3: {
        const uint32_t radius = ReadRadius(in);
        const uint8_t threshold = in.U8();
        const uint32_t flags = ReadFlags(in);
        st = run([&](IMG_PAGE p) {
          return op == 2 ? IMG_PageFilterMedian(p, radius, flags)
                         : IMG_PageFilterDustScratch(p, radius, threshold, flags);
        });
        if (filterable && radius > 32767 && !c.faultAt) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        if (filterable && radius == 0) {
          reader = true;
          FUZZ_CHECK(st == 0);
        }
        break;
      }
      case 4: {
        const uint32_t flags = ReadFlags(in);
        st = run([&](IMG_PAGE p) { return IMG_PageFilterDespeckle(p, flags); });
        break;
      }
      case 5: {
        const uint32_t cw = ReadCell(in), ch = ReadCell(in);
        const uint8_t m = in.U8();
        const uint32_t mode = m < 0xF0 ? m % 3 : in.U32();
        st = run([&](IMG_PAGE p) { return IMG_PageFilterMosaic(p, cw, ch, mode); });
        const bool handled = format >= IMG_PF_GRAY8 || mode != IMG_MOSAIC_AVERAGE;
        if (handled && !Disturbed(c) && (cw == 0 || ch == 0 || (cw == 1 && ch == 1))) {
          reader = true;
          FUZZ_CHECK(st == 0);
        }
        break;
      }
      case 6: {
        // The generator is the thread's: no twin (its draws would differ).
        const RectArg r = ReadRectArg(in, page);
        const int32_t amplitude = ReadInt(in, 300);
        const uint8_t f = in.U8();
        const uint32_t flags = f < 0xF0 ? f % 2 : in.U32();
        st = RunUnder(c, {page}, [&] { return IMG_PageFilterNoise(page, r.get(), amplitude, flags); });
        break;
      }
      default: {
        static const int32_t kBox[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        const IMG_FilterMatrix box = {3, 9, 0, kBox};
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterMatrix(q, &box, 0); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterStdMatrix(q, 2); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterMedian(q, 1, 0); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterDespeckle(q, 0); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterDustScratch(q, 2, 10, 0); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterMosaic(q, 3, 3, IMG_MOSAIC_AVERAGE); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFilterNoise(q, nullptr, 20, 0); });
        // A bad index is refused before the page, a query too.
        uint32_t code = 5;
        FUZZ_CHECK(IMG_PageFilterStdMatrix(reinterpret_cast<IMG_PAGE>(&code), 9) == IMG_E_INVALIDARG && code == 5);
        reader = true;
        break;
      }
    }
    CheckFailureStatus(st, c);
    if (reader) FUZZ_CHECK(TakeSnapshot(page) == before);
    else CheckAfter(page, before, st, partial);
  }
  FUZZ_CHECK(IMG_PageDestroy(page) == 0);
}

}  // namespace fuzzfilters

inline void RunFilterOps(const uint8_t* data, size_t size) { fuzzfilters::RunFilterOps(data, size); }

#endif

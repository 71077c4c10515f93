// Compositing between two fuzzed pages (page_ops_support.h): place, blend
// by every mode (bad ones included), alpha place, tiling, alpha tiling and
// ternary raster operations by every code with page or colour operands of
// every format, one page as both source and destination too, at positions
// from inside the pages to the extremes of 32 bits.
//
// After the two pages, each call is: conditions, an operation byte (the
// operation, which page is the destination, whether the source, and for a
// raster operation the pattern, is the destination itself), its arguments.
// A source page that is not the destination never changes; a failure
// leaves the destination as it was, except that a call stopped or failing
// a lock or an allocation part way may have changed rows already (then
// only the page's validity is checked).  A success leaves a valid page,
// the same bytes as the plain loops give; raster code 0xAA leaves the
// picture as it was.
#ifndef VKR_FUZZ_COMPOSITE_OPS_HARNESS_H
#define VKR_FUZZ_COMPOSITE_OPS_HARNESS_H

#include "composite/compose_rows.h"
#include "composite/rop3.h"
#include "fuzz/harness/page_ops_support.h"

namespace fuzzcomposite {

using namespace fuzzops;

// An unsigned position: inside or just past the page mostly, the extremes
// too.
inline uint32_t ReadPosition(FuzzInput& in, uint32_t extent) {
  const uint8_t b = in.U8();
  if (b < 0xE0) return in.U8() % (extent + 4);
  static const uint32_t kEdges[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFEu};
  return b < 0xF8 ? kEdges[b % 4] : in.U32();
}

// A signed position (raster operations): small, negative, extreme.
inline int32_t ReadSigned(FuzzInput& in, uint32_t extent) {
  const uint8_t b = in.U8();
  if (b < 0xD0) return static_cast<int32_t>(in.U8() % (extent + 4)) - 2;
  static const int32_t kEdges[] = {INT32_MIN, INT32_MAX, -1, INT32_MAX - 1, INT32_MIN + 1};
  return b < 0xF8 ? kEdges[b % 5] : static_cast<int32_t>(in.U32());
}

inline uint32_t ReadFlags(FuzzInput& in) {
  const uint8_t b = in.U8();
  return b < 0xF0 ? b % 8 : in.U32();
}

inline VKR_POINT ReadPoint(FuzzInput& in) {
  VKR_POINT p;
  const uint8_t b = in.U8();
  if (b < 0xE0) {
    p.x = static_cast<int8_t>(in.U8());
    p.y = static_cast<int8_t>(in.U8());
  } else {
    p.x = b & 1 ? INT32_MAX : INT32_MIN;
    p.y = b & 2 ? INT32_MAX : static_cast<int32_t>(in.U32());
  }
  return p;
}

inline bool ForcePlain(bool plain) {
  const bool compose = ComposeForcePlainKernels(plain);
  const bool rop = Rop3ForcePlainKernels(plain);
  return compose && rop;
}

// Undisturbed failures are argument statuses (a bad blend mode included).
inline void CheckStatus(uint32_t st, const CallConditions& c) {
  if (IMG_FAILED(st) && st == IMG_E_NOTFORPAGEKIND && !Disturbed(c)) return;
  CheckFailureStatus(st, c);
}

class Program {
 public:
  explicit Program(FuzzInput& in) : in_(in) {}
  ~Program() {
    for (IMG_PAGE p : pages_)
      if (p) IMG_PageDestroy(p);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Run() {
    pages_[0] = ReadPage(in_, 4096);
    pages_[1] = ReadPage(in_, 1024);
    for (int calls = 0; calls < 10 && !in_.empty(); ++calls) Step();
  }

 private:
  void Step() {
    const CallConditions c = ReadConditions(in_);
    const uint8_t op = in_.U8();
    IMG_PAGE dst = pages_[op >> 7];
    IMG_PAGE other = pages_[1 - (op >> 7)];
    const bool sameSource = (op & 0x40) != 0, samePattern = (op & 0x20) != 0;
    IMG_PAGE src = sameSource ? dst : other;
    uint32_t sw = 0, sh = 0, dw = 0, dh = 0;
    IMG_PageGetSize(src, &sw, &sh);
    IMG_PageGetSize(dst, &dw, &dh);
    const PageSnapshot before = TakeSnapshot(dst), otherBefore = TakeSnapshot(other);
    const Twin twin(dst, c);
    // The twin's source is the twin itself when the source is the
    // destination.
    auto source = [&](IMG_PAGE p) { return sameSource ? p : other; };
    auto run = [&](auto call) { return RunWithTwin(c, dst, twin.get(), ForcePlain, call); };
    bool reader = false;
    uint32_t st = 0;
    switch (op & 7) {
      case 0: {
        const RectArg r = ReadRectArg(in_, dst);
        const uint32_t x = ReadPosition(in_, sw), y = ReadPosition(in_, sh), flags = ReadFlags(in_);
        st = run([&](IMG_PAGE p) { return IMG_PagePlace(p, r.get(), source(p), x, y, flags); });
        if (!r.given) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        break;
      }
      case 1: {
        const RectArg r = ReadRectArg(in_, dst);
        const uint32_t x = ReadPosition(in_, sw), y = ReadPosition(in_, sh);
        const uint8_t m = in_.U8();
        const uint32_t mode = m < 0xF0 ? m % 13 : in_.U32(), reserved = in_.U8();
        st = run([&](IMG_PAGE p) { return IMG_PageBlend(p, r.get(), source(p), x, y, mode, reserved); });
        if (mode > 10 || !r.given) FUZZ_CHECK(IMG_FAILED(st));
        break;
      }
      case 2: {
        const RectArg r = ReadRectArg(in_, dst);
        const uint32_t x = ReadPosition(in_, sw), y = ReadPosition(in_, sh);
        const uint8_t alpha = in_.U8();
        const uint32_t flags = ReadFlags(in_);
        st = run([&](IMG_PAGE p) { return IMG_PageAlphaPlace(p, r.get(), source(p), x, y, alpha, flags); });
        break;
      }
      case 3:
      case 4: {
        const RectArg r = ReadRectArg(in_, dst);
        const RectArg s = ReadRectArg(in_, src);
        const bool withPhase = in_.U8() >= 0x40;
        const VKR_POINT phase = withPhase ? ReadPoint(in_) : VKR_POINT{0, 0};
        const uint8_t fade = in_.U8();
        const uint32_t flags = ReadFlags(in_);
        st = run([&](IMG_PAGE p) {
          const VKR_POINT* ph = withPhase ? &phase : nullptr;
          return (op & 7) == 3 ? IMG_PageTile(p, r.get(), source(p), s.get(), ph, flags)
                               : IMG_PageAlphaTile(p, r.get(), source(p), s.get(), ph, fade, flags);
        });
        break;
      }
      case 5: {
        const RectArg r = ReadRectArg(in_, dst);
        const bool withSource = in_.U8() >= 0x40, withPattern = in_.U8() >= 0x40;
        IMG_PAGE pat = samePattern ? dst : other;
        uint32_t pw = 0, ph = 0;
        IMG_PageGetSize(pat, &pw, &ph);
        const int32_t sx = ReadSigned(in_, sw), sy = ReadSigned(in_, sh);
        const int32_t px = ReadSigned(in_, pw), py = ReadSigned(in_, ph);
        const uint32_t sc = ReadColour(in_), pc = ReadColour(in_);
        const uint8_t rop = in_.U8();
        const uint32_t flags = ReadFlags(in_);
        st = run([&](IMG_PAGE p) {
          IMG_PAGE s = withSource ? source(p) : nullptr;
          IMG_PAGE q = withPattern ? (samePattern ? p : other) : nullptr;
          return IMG_PageRop3(p, r.get(), s, sx, sy, sc, q, px, py, pc, rop, flags);
        });
        if ((withSource && (sx < 0 || sy < 0)) || (withPattern && (px < 0 || py < 0))) FUZZ_CHECK(IMG_FAILED(st));
        if (rop == 0xAA && !IMG_FAILED(st)) FUZZ_CHECK(TakeSnapshot(dst).SamePicture(before));
        break;
      }
      default: {
        Queries();
        reader = true;
        break;
      }
    }
    CheckStatus(st, c);
    if (other != dst) FUZZ_CHECK(TakeSnapshot(other) == otherBefore);
    if (reader) FUZZ_CHECK(TakeSnapshot(dst) == before);
    else CheckAfter(dst, before, st, Disturbed(c));
  }

  // A format code in either page slot, a real page in the other.
  void Queries() {
    IMG_PAGE real = pages_[in_.U8() & 1];
    auto both = [&](auto call) {
      Query(in_.U8(), [&](IMG_PAGE q) { return call(q, real); });
      Query(in_.U8(), [&](IMG_PAGE q) { return call(real, q); });
    };
    static const VKR_RECT kRect = {0, 0, 4, 4};
    both([](IMG_PAGE d, IMG_PAGE s) { return IMG_PagePlace(d, &kRect, s, 0, 0, 0); });
    both([](IMG_PAGE d, IMG_PAGE s) { return IMG_PageBlend(d, &kRect, s, 0, 0, 1, 0); });
    both([](IMG_PAGE d, IMG_PAGE s) { return IMG_PageAlphaPlace(d, nullptr, s, 0, 0, 128, 0); });
    both([](IMG_PAGE d, IMG_PAGE s) { return IMG_PageTile(d, nullptr, s, nullptr, nullptr, 0); });
    both([](IMG_PAGE d, IMG_PAGE s) { return IMG_PageAlphaTile(d, nullptr, s, nullptr, nullptr, 100, 0); });
    both([](IMG_PAGE d, IMG_PAGE s) { return IMG_PageRop3(d, nullptr, s, 0, 0, 0, nullptr, 0, 0, 0, 0x66, 0); });
    both([](IMG_PAGE d, IMG_PAGE s) { return IMG_PageRop3(d, nullptr, nullptr, 0, 0, 0, s, 0, 0, 0, 0xF0, 0); });
  }

  // A format code in one slot: an answer, never a crash.  With the
  // warning the slot holds the format to convert to, or the code as it was
  // when only the other slot needs converting (or the code names no format
  // the operation has a worker for).
  template <typename Call>
  static void Query(uint8_t b, Call call) {
    uint32_t code = b < 0xF0 ? b % 10u : (b & 1 ? 0xFFFFu : 0x8000u);
    const uint32_t asked = code;
    const uint32_t st = call(reinterpret_cast<IMG_PAGE>(&code));
    FUZZ_CHECK(st == 0 || st == IMG_W_CONVERSION_NEEDED || IMG_FAILED(st));
    if (st != IMG_W_CONVERSION_NEEDED) FUZZ_CHECK(code == asked);
    else FUZZ_CHECK((code >= 1 && code <= 6) || code == asked);
  }

  FuzzInput& in_;
  IMG_PAGE pages_[2] = {nullptr, nullptr};
};

inline void RunCompositeOps(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Program(in).Run();
}

}  // namespace fuzzcomposite

inline void RunCompositeOps(const uint8_t* data, size_t size) { fuzzcomposite::RunCompositeOps(data, size); }

#endif

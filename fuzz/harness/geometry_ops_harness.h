// Free rotation, shear and deskew on a fuzzed page (page_ops_support.h),
// with fuzzed angles (NaN, infinities, huge values), backgrounds,
// interpolation codes and flags.
//
// After the page, each call is: conditions (page_ops_support.h), an
// operation byte, its arguments.  A failure leaves the page exactly as it
// was, whatever the cause (these operations build the result aside);
// arguments the contract refuses must be refused; a rotation gives the
// bounding box of the rotated page.  The sequence ends when the page has
// grown beyond a few tens of thousands of pixels.
#ifndef VKR_FUZZ_GEOMETRY_OPS_HARNESS_H
#define VKR_FUZZ_GEOMETRY_OPS_HARNESS_H

#include "color/gray_rows.h"
#include "core/cpu.h"
#include "fuzz/harness/page_ops_support.h"
#include "geometry/free_rotate.h"

namespace fuzzgeometry {

using namespace fuzzops;

inline uint32_t ReadInterpolation(FuzzInput& in) {
  const uint8_t b = in.U8();
  return b < 0xF0 ? b % 2 : (b & 1 ? in.U32() : 2);
}

// Whether the angle is a multiple of 90 degrees (the turns).
inline bool QuarterTurn(double angle) { return isfinite(angle) && fmod(angle, 90.0) == 0.0; }

inline void CheckRotatedSize(double angle, uint32_t w, uint32_t h, uint32_t nw, uint32_t nh) {
  if (QuarterTurn(angle)) {
    const bool odd = fmod(fabs(angle), 180.0) == 90.0;
    FUZZ_CHECK(nw == (odd ? h : w) && nh == (odd ? w : h));
    return;
  }
  const double rad = fmod(angle, 360.0) * 0.017453292519943295;  // degrees to radians
  const double c = fabs(cos(rad)), s = fabs(sin(rad));
  const double ew = w * c + h * s, eh = w * s + h * c;
  FUZZ_CHECK(fabs(nw - ew) <= 1.0 && fabs(nh - eh) <= 1.0);
}

// The plain block kernels of the rotation and the plain gray rows (deskew
// measures on a gray copy), forced or not.
inline bool ForcePlain(bool plain) {
  const bool rotate = FreeRotateForcePlainKernels(plain);
  const CpuLevel was = CpuForceLevel(plain ? kCpuPlain : CpuDetectedLevel());
  return rotate && was == kCpuPlain;
}

inline void RunGeometryOps(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  IMG_PAGE page = ReadPage(in, 4096);
  for (int calls = 0; calls < 6 && !in.empty(); ++calls) {
    uint32_t w = 0, h = 0, format = 0;
    IMG_PageGetSize(page, &w, &h);
    IMG_PageGetFormat(page, &format);
    if (static_cast<uint64_t>(w) * h > 40000) break;
    const CallConditions c = ReadConditions(in);
    const uint8_t op = in.U8() % 4;
    const PageSnapshot before = TakeSnapshot(page);
    const Twin twin(page, c);
    auto run = [&](auto call) { return RunWithTwin(c, page, twin.get(), ForcePlain, call); };
    uint32_t st = 0;
    switch (op) {
      case 0: {
        const double angle = ReadDouble(in, -400, 400);
        const uint32_t colour = ReadColour(in), interpolation = ReadInterpolation(in), flags = in.U8();
        st = run([&](IMG_PAGE p) { return IMG_PageFreeRotate(p, angle, colour, interpolation, flags); });
        if (!isfinite(angle)) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        if (!QuarterTurn(angle) && interpolation > 1) FUZZ_CHECK(IMG_FAILED(st));
        if (!IMG_FAILED(st)) {
          uint32_t nw = 0, nh = 0;
          IMG_PageGetSize(page, &nw, &nh);
          CheckRotatedSize(angle, w, h, nw, nh);
        }
        break;
      }
      case 1: {
        const double angle = ReadDouble(in, -50, 50);
        const uint32_t axis = in.U8() < 0xF0 ? in.U8() % 2 : in.U32();
        const uint32_t colour = ReadColour(in), interpolation = ReadInterpolation(in), flags = in.U8();
        st = run([&](IMG_PAGE p) { return IMG_PageShear(p, angle, axis, colour, interpolation, flags); });
        if (!(angle >= -45.0 && angle <= 45.0)) FUZZ_CHECK(st == IMG_E_INVALIDARG);
        if (interpolation > 1) FUZZ_CHECK(IMG_FAILED(st));
        if (!IMG_FAILED(st)) {
          uint32_t nw = 0, nh = 0;
          IMG_PageGetSize(page, &nw, &nh);
          FUZZ_CHECK(axis == 0 ? nh == h && nw >= w : nw == w && nh >= h);
        }
        break;
      }
      case 2: {
        const uint32_t colour = ReadColour(in), interpolation = ReadInterpolation(in), flags = in.U8();
        st = run([&](IMG_PAGE p) { return IMG_PageDeskew(p, colour, interpolation, flags); });
        if (interpolation > 1) FUZZ_CHECK(IMG_FAILED(st));
        break;
      }
      default: {
        const double angle = ReadDouble(in, -400, 400);
        const uint32_t interpolation = ReadInterpolation(in);
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageFreeRotate(q, angle, 0, interpolation, 0); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageShear(q, angle, 0, 0, interpolation, 0); });
        QueryCodes(in, [&](IMG_PAGE q) { return IMG_PageDeskew(q, 0, interpolation, 0); });
        break;
      }
    }
    CheckFailureStatus(st, c);
    CheckAfter(page, before, st, false);
  }
  FUZZ_CHECK(IMG_PageDestroy(page) == 0);
}

}  // namespace fuzzgeometry

inline void RunGeometryOps(const uint8_t* data, size_t size) { fuzzgeometry::RunGeometryOps(data, size); }

#endif

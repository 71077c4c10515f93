// Reference arithmetic of the tone tests: the tone curve written out from
// its definition, and the expected page after tables are applied.
#ifndef VKR_TESTS_TONE_REFERENCE_H
#define VKR_TESTS_TONE_REFERENCE_H

#include <math.h>
#include <string.h>

#include <array>
#include <vector>

#include "unit/fill/page_fixture.h"

namespace tone_ref {

using Table = std::array<uint8_t, 256>;

inline Table Identity() {
  Table t;
  for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(v);
  return t;
}

// Clamp each value into its range, then gamma, contrast, brightness in
// double precision, rounded half up; a result that is not a number (NaN
// arguments) or below 0 gives 0.
inline Table Curve(double b, double c, double g) {
  auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; };
  g = clamp(g, 0.125, 8.0);
  c = clamp(c, 0.0, 2.0);
  b = clamp(b, -255.0, 255.0);
  Table out;
  for (int v = 0; v < 256; ++v) {
    double t = v;
    if (g != 1.0) t = 255.0 * pow(v / 255.0, 1.0 / g);
    if (c != 1.0) t = (t - 127.5) * c + 127.5;
    if (b != 0.0) t += b;
    if (!(t >= 0.0))
      out[v] = 0;
    else
      out[v] = static_cast<uint8_t>(fmin(255.0, trunc(t + 0.5)));
  }
  return out;
}

// The page as expected after tables (byte order: [0] byte 0 ...) were
// applied to the pixels of r (already clipped) or, on palette pages, to the
// palette.
inline fixture::Snapshot Applied(IMG_PAGE p, fixture::Snapshot s, const Table* t, const VKR_RECT& r) {
  const uint32_t format = fixture::Rec(p)->d.pixelFormat;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    for (size_t i = 0; i < s.palette.size(); i += 4)
      for (int k = 0; k < 3; ++k) s.palette[i + k] = t[k][s.palette[i + k]];
  } else {
    fixture::Packed px{s.pixels, fixture::RowBytes(p), fixture::Bpp(format)};
    const int channels = format <= IMG_PF_GRAYA16 ? 1 : 3;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x)
        for (int k = 0; k < channels; ++k) px.at(x, y)[k] = t[k][px.at(x, y)[k]];
  }
  s.changeFlags |= 1u;
  return s;
}

inline const char* FormatName(uint32_t f) {
  static const char* const kNames[7] = {"?", "mono", "index8", "gray8", "graya16", "bgr24", "bgra32"};
  return f < 7 ? kNames[f] : "?";
}

}  // namespace tone_ref

#endif

// Plain evaluations of free rotation and shear, pixel by pixel, on packed
// rows (width x bytes per pixel each): what the tiled and row workers must
// give byte for byte.
#ifndef VKR_TESTS_ROTATE_REFERENCE_H
#define VKR_TESTS_ROTATE_REFERENCE_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace rotref {

// Computes free rotation and shear directly from their formulas, as expected values for tests.
// Both operations read a packed Image, build a new one of the size the result needs and leave the
// source unchanged. Rotate walks the destination and samples the source backwards. Shear gets an
// offset and a fraction per row or column from ShearTables, then has ShearLine move and blend each
// line on its own. The background is passed as raw bytes and must hold at least n of them.
struct Image {
  uint32_t w = 0, h = 0, n = 1;  // n bytes per pixel
  std::vector<uint8_t> px;
  const uint8_t* at(int64_t x, int64_t y) const { return &px[(static_cast<size_t>(y) * w + x) * n]; }
  uint8_t* at(int64_t x, int64_t y) { return &px[(static_cast<size_t>(y) * w + x) * n]; }
};

inline Image Make(uint32_t w, uint32_t h, uint32_t n, const std::vector<uint8_t>& px) {
  Image im;
  im.w = w;
  im.h = h;
  im.n = n;
  im.px = px;
  // A px that is too short is padded with zeros and one that is too long is cut, so at() can rely
  // on w x h x n bytes.
  im.px.resize(static_cast<size_t>(w) * h * n);
  return im;
}

// Destination pixel (X, Y) of a W' x H' canvas samples the source at
// x = u cos - v sin + W/2, y = u sin + v cos + H/2, u = X - W'/2, v = Y - H'/2.
inline Image Rotate(const Image& s, double angle, uint32_t interpolation, const uint8_t* bg) {
  const double r = angle * 0.017453292519943295;
  const double c = cos(r), sn = sin(r);
  Image d;
  // The bounding box of the turned source, rounded to nearest: 4 x 3 at 90 degrees gives 3 x 4.
  d.w = static_cast<uint32_t>(s.w * fabs(c) + s.h * fabs(sn) + 0.5);
  d.h = static_cast<uint32_t>(s.w * fabs(sn) + s.h * fabs(c) + 0.5);
  d.n = s.n;
  d.px.assign(static_cast<size_t>(d.w) * d.h * d.n, 0);
  // Each tap falls back to the background separately, so a bilinear sample on the border blends
  // source and background.
  auto tap = [&](int64_t x, int64_t y) -> const uint8_t* {
    return x >= 0 && x < s.w && y >= 0 && y < s.h ? s.at(x, y) : bg;
  };
  for (uint32_t Y = 0; Y < d.h; ++Y)
    for (uint32_t X = 0; X < d.w; ++X) {
      // Halving with 2.0 keeps this in floating point, so pixels left of the centre get a negative
      // u instead of wrapping around.
      const double u = X - d.w / 2.0, v = Y - d.h / 2.0;
      const double x = u * c - v * sn + s.w / 2.0;
      const double y = u * sn + v * c + s.h / 2.0;
      uint8_t* o = d.at(X, Y);
      if (interpolation == 0) {
        // trunc rounds towards zero, so x = -1.2 gives trunc(-0.7) = 0 and still samples column 0,
        // where floor would give the background.
        memcpy(o, tap(static_cast<int64_t>(trunc(x + 0.5)), static_cast<int64_t>(trunc(y + 0.5))), s.n);
        continue;
      }
      const double x0 = floor(x), y0 = floor(y);
      // The rounding can reach 4096 itself; the left tap then weighs 0 and the right one counts in
      // full.
      const uint32_t fx = static_cast<uint32_t>(trunc((x - x0) * 4096 + 0.5));
      const uint32_t fy = static_cast<uint32_t>(trunc((y - y0) * 4096 + 0.5));
      const int64_t ix = static_cast<int64_t>(x0), iy = static_cast<int64_t>(y0);
      const uint8_t *a = tap(ix, iy), *b = tap(ix + 1, iy), *e = tap(ix, iy + 1), *f = tap(ix + 1, iy + 1);
      // The four weights add up to 4096 x 4096 = 2^24, so the sum is at most 255 x 2^24 =
      // 4278190080 and fits in 32 unsigned bits.
      for (uint32_t k = 0; k < s.n; ++k)
        o[k] = static_cast<uint8_t>((a[k] * (4096 - fx) * (4096 - fy) + b[k] * fx * (4096 - fy) +
                                     e[k] * (4096 - fx) * fy + f[k] * fx * fy) >> 24);
    }
  return d;
}

// Offsets (whole pixels) and fractions (1/1024) of n rows or columns.
inline void ShearTables(uint32_t n, double t, bool interp, std::vector<int64_t>* off, std::vector<uint32_t>* frac,
                        uint32_t* extra) {
  // n must be at least 1, because extra is read from the line that moves furthest: the last one
  // for t >= 0, the first one otherwise.
  off->assign(n, 0);
  frac->assign(n, 0);
  if (t >= 0) {
    for (uint32_t i = 0; i < n; ++i) {
      if (interp) {
        (*off)[i] = static_cast<int64_t>(floor(i * t));
        (*frac)[i] = static_cast<uint32_t>(trunc((i * t - floor(i * t)) * 1024));
      } else {
        (*off)[i] = static_cast<int64_t>(trunc(i * t + 0.5));
      }
    }
    *extra = static_cast<uint32_t>((*off)[n - 1]) + (interp && (*frac)[n - 1] ? 1 : 0);
  } else {
    // A negative slope is mirrored so that offsets stay at or above 0: n = 3 and t = -1 give M = 2
    // and offsets 2, 1, 0.
    const double a = -t, M = (n - 1) * a;
    for (uint32_t i = 0; i < n; ++i) {
      if (interp) {
        (*off)[i] = static_cast<int64_t>(floor(M - i * a));
        (*frac)[i] = static_cast<uint32_t>(trunc(((M - i * a) - (*off)[i]) * 1024));
      } else {
        (*off)[i] = static_cast<int64_t>(trunc(M + 0.5)) - static_cast<int64_t>(trunc(i * a + 0.5));
      }
    }
    *extra = static_cast<uint32_t>((*off)[0]) + (interp && (*frac)[0] ? 1 : 0);
  }
}

// The samples of one line (a row, or a column read downwards) moved by off
// and shifted by f / 1024 when f x 255 > 1023.
inline std::vector<uint8_t> ShearLine(const std::vector<uint8_t>& line, uint32_t count, uint32_t n, int64_t off,
                                      uint32_t f, bool interp, uint32_t outCount, const uint8_t* bg) {
  std::vector<uint8_t> out(static_cast<size_t>(outCount) * n);
  for (uint32_t i = 0; i < outCount; ++i) memcpy(&out[i * n], bg, n);
  memcpy(&out[off * n], line.data(), static_cast<size_t>(count) * n);
  // With f up to 4 every share is 0 (255 x 4 = 1020, below 1024), so skipping changes nothing.
  // With f = 0 the skip is also needed, as the line may end at the canvas edge with no pixel after
  // it.
  if (interp && f * 255 > 1023)
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t carry = (bg[k] * f) >> 10;
      // Runs one pixel past the line, so that the share carried out of its last pixel lands in the
      // background there.
      for (uint32_t i = 0; i <= count; ++i) {
        uint8_t& s = out[(off + i) * n + k];
        const uint32_t m = (s * f) >> 10;
        // The result stays within a byte: what a pixel gives away and what it receives use the
        // same f, so even 255 next to 255 yields 255.
        s = static_cast<uint8_t>(s - m + carry);
        carry = m;
      }
    }
  return out;
}

inline Image Shear(const Image& s, double t, uint32_t axis, bool interp, const uint8_t* bg) {
  std::vector<int64_t> off;
  std::vector<uint32_t> frac;
  uint32_t extra = 0;
  // Axis 0 moves rows sideways and needs one entry per row; otherwise columns move down and each
  // column needs one.
  ShearTables(axis == 0 ? s.h : s.w, t, interp, &off, &frac, &extra);
  Image d;
  d.n = s.n;
  d.w = axis == 0 ? s.w + extra : s.w;
  d.h = axis == 0 ? s.h : s.h + extra;
  d.px.assign(static_cast<size_t>(d.w) * d.h * d.n, 0);
  if (axis == 0) {
    for (uint32_t y = 0; y < s.h; ++y) {
      std::vector<uint8_t> line(s.at(0, y), s.at(0, y) + static_cast<size_t>(s.w) * s.n);
      std::vector<uint8_t> out = ShearLine(line, s.w, s.n, off[y], frac[y], interp, d.w, bg);
      memcpy(d.at(0, y), out.data(), out.size());
    }
  } else {
    for (uint32_t x = 0; x < s.w; ++x) {
      std::vector<uint8_t> line;
      // The bytes of a column are not adjacent, so they are gathered into a line, sheared like a
      // row and scattered back below.
      for (uint32_t y = 0; y < s.h; ++y) line.insert(line.end(), s.at(x, y), s.at(x, y) + s.n);
      std::vector<uint8_t> out = ShearLine(line, s.h, s.n, off[x], frac[x], interp, d.h, bg);
      for (uint32_t y = 0; y < d.h; ++y) memcpy(d.at(x, y), &out[static_cast<size_t>(y) * s.n], s.n);
    }
  }
  return d;
}

}  // namespace rotref

#endif

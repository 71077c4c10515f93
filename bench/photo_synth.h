// A photo-like 24-bit test picture for the benchmarks: smooth gradients,
// hard-edged shapes, fine stripes, a checker patch and +-12 hash noise per
// channel (the recipe of the peer benchmark's inputs), blue, green, red,
// top row first, rows packed (stride 3 x width).
#ifndef VKR_BENCH_PHOTO_SYNTH_H
#define VKR_BENCH_PHOTO_SYNTH_H

#include <math.h>
#include <stdint.h>

#include <vector>

// The products wrap modulo 2^32 and there is no other state, so the same x, y and salt give the
// same byte in every run and the picture repeats exactly.
inline uint8_t SynthHashNoise(uint32_t x, uint32_t y, uint32_t salt) {
  uint32_t v = (x * 73856093u) ^ (y * 19349663u) ^ (salt * 83492791u);
  v ^= v >> 13;
  v *= 0x5BD1E995u;
  v ^= v >> 15;
  v *= 0x27D4EB2Du;
  v ^= v >> 16;
  return static_cast<uint8_t>(v & 0xFF);
}

inline std::vector<uint8_t> SynthPhoto(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  struct Shape {
    int kind, a, b, c, d;
    float r, g, bl;
  };
  // Kind 0 is a rectangle: left, top, right, bottom, the last two excluded. Kind 1 is a disc:
  // centre a, b and radius c, with d unused. Positions are absolute pixels, so a 1000x1000 picture
  // shows only part of the first rectangle.
  const Shape shapes[] = {{0, 400, 300, 1700, 1200, 235, 40, 35},  {0, 4100, 2600, 5600, 3700, 20, 30, 160},
                          {1, 3000, 1400, 700, 0, 250, 230, 60},   {1, 1500, 3000, 550, 0, 15, 120, 45},
                          {0, 2200, 3300, 3900, 3800, 245, 245, 245}};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float fx = float(x) / w, fy = float(y) / h, xx = float(x), yy = float(y);
      float r = 30 + 170 * fx + 28 * sinf(yy / 170.0f + xx / 390.0f);
      float g = 50 + 150 * fy + 22 * cosf(xx / 230.0f - yy / 510.0f);
      const float dd = (fx - 0.55f) * (fx - 0.55f) + (fy - 0.45f) * (fy - 0.45f);
      float b = 210 - 260 * dd + 18 * sinf((xx + yy) / 300.0f);
      // No break on a hit: where shapes overlap, the later one in the table wins.
      for (const Shape& s : shapes) {
        bool in = s.kind == 0 ? (int(x) >= s.a && int(x) < s.c && int(y) >= s.b && int(y) < s.d)
                              : ((xx - s.a) * (xx - s.a) + (yy - s.b) * (yy - s.b) < float(s.c) * s.c);
        if (in) r = s.r, g = s.g, b = s.bl;
      }
      if (y >= 1700 && y < 2300 && x >= 4300 && x < 5700) {
        // Of each four columns the first is black and the second white; the other two keep the
        // colour beneath.
        const uint32_t k = (x - 4300) % 4;
        if (k == 0) r = g = b = 0;
        if (k == 1) r = g = b = 255;
      }
      if (y >= 3300 && y < 3800 && x >= 400 && x < 1200) {
        const bool chk = (((x - 400) / 8 + (y - 3300) / 8) % 2) != 0;
        if (chk) r = g = b = 10;
        else r = 240, g = 220, b = 200;
      }
      float v[3] = {r, g, b};
      uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 3];
      for (int c = 0; c < 3; ++c) {
        // Byte 0 gives -12 and byte 255 gives +12. The salts 11, 12 and 13 keep the noise of red,
        // green and blue apart.
        const float n = SynthHashNoise(x, y, 11 + c) * (24.0f / 255.0f) - 12.0f;
        float t = rintf(v[c] + n);
        // Clamped before the cast, because converting an out-of-range float to uint8_t is
        // undefined.
        t = t < 0 ? 0 : (t > 255 ? 255 : t);
        p[2 - c] = static_cast<uint8_t>(t);  // blue, green, red
      }
    }
  }
  return out;
}

#endif

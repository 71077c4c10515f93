// Pixels for the quantiser's tests: photo-like pages (smooth channels with
// noise, flat patches, clipped columns) and random ones, as packed blue,
// green, red triples.
#ifndef VKR_TESTS_QUANTIZE_SAMPLE_PIXELS_H
#define VKR_TESTS_QUANTIZE_SAMPLE_PIXELS_H

#include <stdint.h>

#include <random>
#include <vector>

namespace sample {

// Photo-like pixels: smooth channels, hash noise of +-12, flat patches
// (runs of one colour) and clipped areas.
inline std::vector<uint8_t> PhotoPixels(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> px(3 * size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
      v ^= v >> 13;
      v *= 0x5BD1E995u;
      v ^= v >> 15;
      int32_t c[3] = {int32_t(20 + 230 * x / w), int32_t(40 + 200 * y / h), int32_t(250 - 240 * (x + y) / (w + h))};
      const bool flat = (x / 16 + y / 16) % 5 == 0;
      for (int k = 0; k < 3; ++k) {
        const int32_t n = flat ? 0 : int32_t((v >> (8 * k)) & 0xFF) * 24 / 255 - 12;
        int32_t t = c[k] + n;
        if (x % 37 == 0) t = k == 1 ? 300 : -20;  // clipped
        px[3 * (size_t(y) * w + x) + k] = uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
      }
    }
  return px;
}

inline std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t pixels) {
  std::vector<uint8_t> px(3 * pixels);
  for (auto& v : px) v = uint8_t(rng());
  return px;
}

}  // namespace sample

#endif

// Tight loops over one locked row span, shared by the fill family.
//
//   SpanSetBits      set or clear a run of bits (1-bit rows), masks at the
//                    partial bytes, whole bytes in between
//   PixelPattern<N>  store one N-byte pixel over a span (96-byte pattern
//                    blocks, a multiple of every pixel size); Stream does
//                    the same with non-temporal stores, for fills too large
//                    to stay in the caches (the bytes go to memory without
//                    being read first, about twice as fast there)
//   WordMask<N>      per-byte masks repeated over 8-byte words: merge a
//                    value under a keep mask, or flip bits; spans start on a
//                    pixel, so word i % 8 lines up with the pixel bytes
#ifndef VKR_COLOR_SPAN_OPS_H
#define VKR_COLOR_SPAN_OPS_H

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Fills of at least this many bytes in all use PixelPattern::Stream.
constexpr uint64_t kStreamFillBytes = uint64_t{8} << 20;

// Bits bit .. bit + n - 1 of p (bit 0 = bit 7 of p[0]) become set (1) or
// clear (0).  n > 0.
inline void SpanSetBits(uint8_t* p, uint32_t bit, uint32_t n, bool set) {
  p += bit / 8;
  bit %= 8;
  const uint32_t end = bit + n;  // exclusive, counted from p[0] bit 7
  const uint8_t fill = set ? 0xFF : 0x00;
  auto apply = [set](uint8_t& b, uint32_t mask) {
    b = static_cast<uint8_t>(set ? (b | mask) : (b & ~mask));
  };
  if (end <= 8) {
    apply(p[0], (0xFFu >> bit) & (0xFF00u >> end));
    return;
  }
  const uint32_t last = (end - 1) / 8;
  uint32_t first = 0;
  if (bit) {
    apply(p[0], 0xFFu >> bit);
    first = 1;
  }
  const uint32_t tailBits = end - last * 8;  // 1..8
  if (tailBits == 8) {
    memset(p + first, fill, last + 1 - first);
  } else {
    memset(p + first, fill, last - first);
    apply(p[last], (0xFF00u >> tailBits) & 0xFFu);
  }
}

template <uint32_t N>
class PixelPattern {
 public:
  static constexpr size_t kBlock = 96;
  explicit PixelPattern(const uint8_t* px) {
    for (size_t i = 0; i < kBlock; ++i) block_[i] = px[i % N];
  }
  void Store(uint8_t* p, uint32_t count) const {
    size_t bytes = static_cast<size_t>(count) * N;
    if (N == 1) {
      memset(p, block_[0], bytes);
      return;
    }
    size_t i = 0;
    for (; i + kBlock <= bytes; i += kBlock) memcpy(p + i, block_, kBlock);
    memcpy(p + i, block_, bytes - i);
  }

  // As Store, bypassing the caches where the target allows (SSE2): plain
  // stores up to the first 16-byte boundary and after the last whole
  // 48-byte group (48 bytes hold whole pixels of every size), streaming
  // stores in between.
  void Stream(uint8_t* p, uint32_t count) const {
#if defined(__SSE2__)
    const size_t bytes = static_cast<size_t>(count) * N;
    if (bytes < 128) {
      Store(p, count);
      return;
    }
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
    memcpy(p, block_, head);
    const uint8_t* from = block_ + head % N;  // the pattern as it goes on at p + head
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
    size_t i = head;
    for (; i + 48 <= bytes; i += 48) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 32), c);
    }
    memcpy(p + i, from, bytes - i);
    _mm_sfence();
#else
    Store(p, count);
#endif
  }

 private:
  uint8_t block_[kBlock];
};

template <uint32_t N>
class WordMask {
  static_assert(8 % N == 0, "pixel size must divide 8");

 public:
  // keep/value: the N bytes of one pixel.
  WordMask(const uint8_t* keep, const uint8_t* value) {
    for (size_t i = 0; i < 8; ++i) {
      keepBytes_[i] = keep[i % N];
      valueBytes_[i] = value[i % N];
    }
    memcpy(&keep_, keepBytes_, 8);
    memcpy(&value_, valueBytes_, 8);
  }
  // Every byte becomes (byte & keep) | value.
  void Merge(uint8_t* p, uint32_t count) const {
    const size_t bytes = static_cast<size_t>(count) * N;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      uint64_t w;
      memcpy(&w, p + i, 8);
      w = (w & keep_) | value_;
      memcpy(p + i, &w, 8);
    }
    for (; i < bytes; ++i) p[i] = static_cast<uint8_t>((p[i] & keepBytes_[i % 8]) | valueBytes_[i % 8]);
  }
  // Every byte becomes byte ^ value (keep unused).
  void Flip(uint8_t* p, uint32_t count) const {
    const size_t bytes = static_cast<size_t>(count) * N;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      uint64_t w;
      memcpy(&w, p + i, 8);
      w ^= value_;
      memcpy(p + i, &w, 8);
    }
    for (; i < bytes; ++i) p[i] = static_cast<uint8_t>(p[i] ^ valueBytes_[i % 8]);
  }

 private:
  uint64_t keep_, value_;
  uint8_t keepBytes_[8], valueBytes_[8];
};

#endif

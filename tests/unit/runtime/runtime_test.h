// Helpers of the runtime component's tests: 16-bit literals, temporary
// paths, deterministic patterns and a bit-exact view of a locked block.
#ifndef VKR_TESTS_RUNTIME_TEST_H
#define VKR_TESTS_RUNTIME_TEST_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "core/runtime/dstring.h"
#include "vkrsdk30.h"

#if defined(_WIN32)
#define T16(s) L##s
#else
#define T16(s) u##s
#endif

using WString = std::basic_string<VKR_WCHAR>;

inline WString TempFolder() {
  VKR_WCHAR buffer[1024];
  uint32_t n = VkrGetTempFolder(buffer, 1024);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 1024u);
  return WString(buffer, n);
}

// A new empty file in the temporary folder (removed by the test).
inline WString NewTempFile(const VKR_WCHAR* prefix = T16("vkt")) {
  VKR_WCHAR name[1024];
  EXPECT_EQ(VkrGetTempFileName(TempFolder().c_str(), prefix, 0, name, 1024), 0u);
  return WString(name);
}

inline bool FileExists(const WString& path) {
  VkrFile f = nullptr;
  if (VkrFileOpen(path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ, &f) != 0) return false;
  VkrFileClose(f);
  return true;
}

// xorshift: the same bytes on every run and system.
struct Pattern {
  explicit Pattern(uint32_t seed) : state(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 11); }
  void Fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
  }
  uint32_t state;
};

// Bit i (0 = most significant bit of p[0]).
inline uint32_t BitAt(const uint8_t* p, uint64_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1u; }
inline void SetBitAt(uint8_t* p, uint64_t i, uint32_t v) {
  uint8_t m = static_cast<uint8_t>(0x80u >> (i & 7));
  p[i >> 3] = static_cast<uint8_t>(v ? (p[i >> 3] | m) : (p[i >> 3] & ~m));
}

// The pixels of a locked block, packed row after row from bit 0, whatever
// the delivery (stride, bit offset).
inline std::vector<uint8_t> BlockBits(const DBitsData& b, uint32_t bpp) {
  uint32_t w = static_cast<uint32_t>(b.rect.right - b.rect.left);
  uint32_t h = static_cast<uint32_t>(b.rect.bottom - b.rect.top);
  uint64_t rowBits = static_cast<uint64_t>(w) * bpp;
  std::vector<uint8_t> out(static_cast<size_t>((rowBits * h + 7) / 8), 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = b.bits + static_cast<ptrdiff_t>(y) * b.stride;
    if (bpp >= 8) {
      memcpy(out.data() + y * (rowBits / 8), row, static_cast<size_t>(rowBits / 8));
    } else {
      for (uint64_t i = 0; i < rowBits; ++i) SetBitAt(out.data(), y * rowBits + i, BitAt(row, b.bitOffset + i));
    }
  }
  return out;
}

// The same pixels taken from a reference image of rows rowBytes apart.
inline std::vector<uint8_t> ReferenceBits(const std::vector<uint8_t>& image, uint32_t rowBytes,
                                          const VKR_RECT& r, uint32_t bpp) {
  uint32_t w = static_cast<uint32_t>(r.right - r.left);
  uint32_t h = static_cast<uint32_t>(r.bottom - r.top);
  uint64_t rowBits = static_cast<uint64_t>(w) * bpp;
  std::vector<uint8_t> out(static_cast<size_t>((rowBits * h + 7) / 8), 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = image.data() + static_cast<size_t>(r.top + y) * rowBytes;
    for (uint64_t i = 0; i < rowBits; ++i)
      SetBitAt(out.data(), y * rowBits + i, BitAt(row, static_cast<uint64_t>(r.left) * bpp + i));
  }
  return out;
}

// A mapped frame buffer in a new swap file of the temporary folder.
inline DFrameBuffer* NewSwapFrameBuffer(uint32_t width, uint32_t height, uint32_t bpp,
                                        uint32_t align, uint32_t viewSize) {
  DFrameBuffer* fb = DMappedFrameBuffer_New();
  if (!fb) return nullptr;
  WString path = NewTempFile(T16("vkr"));
  if (DMappedFrameBuffer_Init(fb, path.c_str(), viewSize) != 0 ||
      fb->InitStore(width, height, bpp, align) != 0) {
    fb->Release();
    return nullptr;
  }
  return fb;
}

inline DFrameBuffer* NewMemoryFrameBuffer(uint32_t width, uint32_t height, uint32_t bpp,
                                          uint32_t align) {
  DFrameBuffer* fb = DMemFrameBuffer_New();
  if (fb && fb->InitStore(width, height, bpp, align) != 0) {
    fb->Release();
    return nullptr;
  }
  return fb;
}

struct FrameBufferDeleter {
  void operator()(DFrameBuffer* fb) const {
    if (fb) fb->Release();
  }
};

#endif

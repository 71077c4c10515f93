// Frame buffers for the geometry tests: in memory, in a swap file with a
// small view, and a wrapper that declares small lock limits (refusing and
// counting locks beyond them) and fails a chosen lock.  Helpers to fill
// frame buffers with random pixels and read their pixels back.
#ifndef VKR_TESTS_GEOMETRY_TEST_UTIL_H
#define VKR_TESTS_GEOMETRY_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "common/limited_frame_buffer.h"
#include "core/platform/platform.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace geotest {

// Owns a frame buffer.
class Fb {
 public:
  Fb() = default;
  explicit Fb(DFrameBuffer* fb) : fb_(fb) {}
  Fb(Fb&& o) noexcept : fb_(o.fb_) { o.fb_ = nullptr; }
  Fb& operator=(Fb&& o) noexcept {
    reset(o.fb_);
    o.fb_ = nullptr;
    return *this;
  }
  Fb(const Fb&) = delete;
  Fb& operator=(const Fb&) = delete;
  ~Fb() { reset(nullptr); }
  void reset(DFrameBuffer* fb) {
    if (fb_) fb_->Release();
    fb_ = fb;
  }
  DFrameBuffer* get() const { return fb_; }
  DFrameBuffer* operator->() const { return fb_; }
  DFrameBuffer* release() {
    DFrameBuffer* f = fb_;
    fb_ = nullptr;
    return f;
  }

 private:
  DFrameBuffer* fb_ = nullptr;
};

inline Fb MemFb(uint32_t w, uint32_t h, uint32_t bpp) {
  Fb fb(DMemFrameBuffer_New());
  EXPECT_NE(fb.get(), nullptr);
  EXPECT_EQ(fb->InitStore(w, h, bpp, 4), 0u);
  return fb;
}

// A frame buffer in a new swap file of the temporary folder, mapped view
// bytes at a time (the runtime rounds tiny views up to its granularity).
inline Fb SwapFb(uint32_t w, uint32_t h, uint32_t bpp, uint32_t view = 0x10000) {
  VKR_WCHAR folder[VKR_MAX_PATH], name[VKR_MAX_PATH];
  const VKR_WCHAR prefix[] = {'v', 'k', 'r', 0};
  EXPECT_GT(VkrGetTempFolder(folder, VKR_MAX_PATH), 0u);
  EXPECT_EQ(VkrGetTempFileName(folder, prefix, 0, name, VKR_MAX_PATH), 0u);
  Fb fb(DMappedFrameBuffer_New());
  EXPECT_NE(fb.get(), nullptr);
  EXPECT_EQ(DMappedFrameBuffer_Init(fb.get(), name, view), 0u);
  EXPECT_EQ(fb->InitStore(w, h, bpp, 4), 0u);
  EXPECT_EQ(fb->GetType(), VKR_FB_FILE);
  return fb;
}

inline size_t SpanBytes(uint32_t w, uint32_t bpp) { return (static_cast<size_t>(w) * bpp + 7) / 8; }

// Pixels of all rows, row after row, span bytes only (1-bit rows with the
// bits after the last pixel cleared unless keepPadding).
inline std::vector<uint8_t> ReadPixels(DFrameBuffer* fb, bool keepPadding = false) {
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight(), bpp = fb->GetBPP();
  const size_t span = SpanBytes(w, bpp);
  std::vector<uint8_t> out(span * h);
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData bits = {};
    uint32_t st = 0;
    uint8_t* p = fb->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    EXPECT_NE(p, nullptr) << st;
    if (!p) return out;
    memcpy(&out[y * span], p, span);
    if (bpp == 1 && (w & 7) && !keepPadding) out[y * span + span - 1] &= static_cast<uint8_t>(0xFF00u >> (w & 7));
    fb->UnlockRow(&bits);
  }
  return out;
}

inline void WritePixels(DFrameBuffer* fb, const std::vector<uint8_t>& px) {
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight(), bpp = fb->GetBPP();
  const size_t span = SpanBytes(w, bpp);
  ASSERT_EQ(px.size(), span * h);
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData bits = {};
    uint32_t st = 0;
    uint8_t* p = fb->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
    ASSERT_NE(p, nullptr) << st;
    memcpy(p, &px[y * span], span);
    fb->UnlockRow(&bits);
  }
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

inline void FillRandom(DFrameBuffer* fb, uint32_t seed) {
  WritePixels(fb, RandomBytes(SpanBytes(fb->GetWidth(), fb->GetBPP()) * fb->GetHeight(), seed));
}

// The lock-limiting stand-in is the tests' common one.
using LimitedFb = testfb::LimitedFb;

// Progress callback counting ticks; stops at tick stopAt (0: never).
struct ProgressProbe {
  uint32_t ticks = 0;
  uint32_t stopAt = 0;
  uint32_t lastTotal = 0;
  static int VKR_CALL Proc(uint32_t position, uint32_t total, int64_t user) {
    auto* self = reinterpret_cast<ProgressProbe*>(user);
    ++self->ticks;
    self->lastTotal = total;
    return (self->stopAt && self->ticks >= self->stopAt) ? 0 : 1;
  }
};

}  // namespace geotest

#endif

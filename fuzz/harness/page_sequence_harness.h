// Fuzzed sequences of the exported page operations with fuzzed arguments
// on two small pages of any format (in memory or in swap files).
//
// The bytes are a program: first the two pages (format, size, palette,
// pixels, where they are stored), then one byte per call picking the
// operation and the following ones its arguments.  A call may run with an
// allocation failure injected (the "arm" operation).  Promises checked:
//   - every call returns (no crash, no leak: the sanitizers watch);
//   - a call that fails leaves its page exactly as it was: pixels, palette,
//     header, colours, change flags, parameters, name, the frame buffer
//     object itself;
//   - a source page is never changed, whatever the call answers;
//   - a page stays a live handle of a raster format and a size of at most
//     the largest the operations were asked for;
//   - a clone has the size of the part asked for, clipped to the page;
//   - capability queries (a format code in place of the page) answer 0,
//     a code to convert to with IMG_W_CONVERSION_NEEDED, or a failure.
#ifndef VKR_FUZZ_PAGE_SEQUENCE_HARNESS_H
#define VKR_FUZZ_PAGE_SEQUENCE_HARNESS_H

#include <math.h>

#include <vector>

#include "core/runtime/fault.h"
#include "fuzz/harness/fuzz_support.h"
#include "fuzz/harness/page_snapshot.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace fuzzops {

constexpr uint32_t kMaxSide = 24;     // pages made from the input
constexpr uint32_t kMaxScaled = 40;   // sizes the scale calls ask for
constexpr size_t kMaxCalls = 48;

// Palette entries and other long arrays: from a seed the input gives, so
// that one call does not use up the rest of the program.
inline void Entries(uint32_t seed, uint32_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = seed ^ (seed >> 15);
  }
}

inline uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format <= IMG_PF_BGRA32 ? kBits[format] : 0;
}

// A page of a fuzzed format and size, its palette and pixels from the
// input; null when the input asks for nothing the library makes.
inline IMG_PAGE MakePage(FuzzInput& in) {
  const uint32_t format = 1 + in.Below(IMG_PF_BGRA32);
  const uint32_t w = 1 + in.Below(kMaxSide), h = 1 + in.Below(kMaxSide);
  IMG_PAGE page = nullptr;
  if (IMG_PageCreateNew(w, h, format, 0, &page) != 0 || !page) return nullptr;
  if (format == IMG_PF_MONO || format == IMG_PF_INDEX8) {
    uint32_t values[256];
    const uint32_t count = format == IMG_PF_MONO ? 2 : 1 + in.Below(256);
    Entries(in.U32(), values, count);
    VKR_RGBQUAD entries[256];
    memcpy(entries, values, sizeof(uint32_t) * count);
    FUZZ_CHECK(IMG_PageSetPalette(page, entries, count) == 0);
  }
  const size_t rowBytes = (static_cast<size_t>(w) * BitsOf(format) + 7) / 8;
  DBitsData bits;
  memset(&bits, 0, sizeof bits);
  FUZZ_CHECK(IMG_PageLockBlock(page, nullptr, IMG_LOCK_WRITE, &bits) == 0);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = bits.bits + static_cast<ptrdiff_t>(y) * bits.stride;
    for (size_t i = 0; i < rowBytes; ++i) row[i] = in.U8();
  }
  FUZZ_CHECK(IMG_PageUnlockBlock(page, &bits) == 0);
  if (in.Bit()) {
    FUZZ_CHECK(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0x10000, 1) == 0);
    FUZZ_CHECK(!IMG_FAILED(IMG_PageSwapToDisk(page, 0)));
  }
  return page;
}

// Mostly inside or near the pages, now and then far away.
inline int32_t Coordinate(FuzzInput& in) {
  const uint8_t v = in.U8();
  if (v < 0xC0) return static_cast<int32_t>(v % (kMaxSide + 2));
  if (v < 0xF0) return static_cast<int32_t>(v % (kMaxScaled + 16)) - 8;
  static const int32_t kFar[] = {INT32_MIN, INT32_MIN + 1, -65536, 65536, INT32_MAX - 1, INT32_MAX};
  return kFar[v % 6];
}

// A rectangle, or null (*rect is then unused): mostly one of a small size
// from a corner near the page, else any four coordinates.
inline const VKR_RECT* Rect(FuzzInput& in, VKR_RECT* rect) {
  const uint32_t how = in.Below(4);
  if (how == 0) return nullptr;
  rect->left = Coordinate(in);
  rect->top = Coordinate(in);
  if (how == 3) {
    rect->right = Coordinate(in);
    rect->bottom = Coordinate(in);
  } else {
    auto beyond = [&in](int32_t from) {
      const int64_t v = static_cast<int64_t>(from) + 1 + in.Below(kMaxSide);
      return static_cast<int32_t>(v < INT32_MAX ? v : INT32_MAX);
    };
    rect->right = beyond(rect->left);
    rect->bottom = beyond(rect->top);
  }
  return rect;
}

inline double Edge(FuzzInput& in) {
  switch (in.Below(16)) {
    case 0: return NAN;
    case 1: return in.Bit() ? INFINITY : -INFINITY;
    case 2: return in.F64();
    default: return static_cast<double>(in.Below(8 * kMaxSide)) / 8.0;
  }
}

// What a caller can see of a page after a call that may have changed it.
inline void CheckPage(IMG_PAGE page) {
  FUZZ_CHECK(IMG_IsValidPageHandle(page) == 0);
  uint32_t w = 0, h = 0, format = 0;
  FUZZ_CHECK(IMG_PageGetSize(page, &w, &h) == 0);
  FUZZ_CHECK(IMG_PageGetFormat(page, &format) == 0);
  FUZZ_CHECK(format >= IMG_PF_MONO && format <= IMG_PF_BGRA32);
  FUZZ_CHECK(w >= 1 && h >= 1 && w <= kMaxScaled + kMaxSide && h <= kMaxScaled + kMaxSide);
}

enum Op : uint32_t {
  kConvert, kGray, kReduce, kOptimize, kScale, kScaleFrom, kScaleFromF, kRotate, kFlip, kSetPixel,
  kSetPixelIndex, kSetPalette, kSetPaletteItem, kFill, kInvert, kReplace, kMergeAlpha, kColours, kClone,
  kSwap, kQuery, kArm, kOpCount
};

class Sequence {
 public:
  explicit Sequence(FuzzInput& in) : in_(in) {}
  ~Sequence() {
    VkrFaultArm(0);
    for (IMG_PAGE p : pages_)
      if (p) FUZZ_CHECK(IMG_PageDestroy(p) == 0);
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  void Run() {
    pages_[0] = MakePage(in_);
    pages_[1] = MakePage(in_);
    if (!pages_[0] || !pages_[1]) return;
    for (size_t n = 0; n < kMaxCalls && !in_.empty(); ++n) Call();
  }

 private:
  void Call() {
    const uint32_t op = in_.Below(kOpCount);
    const uint32_t which = in_.Bit() ? 1 : 0;
    IMG_PAGE page = pages_[which];
    IMG_PAGE other = pages_[1 - which];
    if (op == kArm) {
      armCount_ = 1 + in_.Below(12);
      armNext_ = true;
      return;
    }
    if (op == kQuery) {
      Query();
      return;
    }
    const PageSnapshot before = TakeSnapshot(page);
    const PageSnapshot otherBefore = TakeSnapshot(other);
    const bool armed = armNext_;
    armNext_ = false;
    if (armed) VkrFaultArm(armCount_);
    VKR_RECT r1, r2;
    uint32_t st = 0;
    switch (op) {
      case kConvert: st = IMG_PageConvertToFormat(page, in_.Below(8)); break;
      case kGray: st = IMG_PageToGrayscale(page, Rect(in_, &r1)); break;
      case kReduce: {
        const uint32_t colours = in_.Below(4) ? 2 + in_.Below(255) : in_.U16();
        const bool given = in_.Bit();
        const uint32_t dither = in_.Below(3);
        uint32_t palette[256];
        Entries(in_.U32(), palette, 256);
        st = IMG_PageReduceColors(page, colours, given ? palette : nullptr, dither);
        break;
      }
      case kOptimize: st = IMG_PageOptimizePalette(page); break;
      case kScale:
        st = IMG_PageScale(page, in_.Below(kMaxScaled + 1), in_.Below(kMaxScaled + 1),
                           static_cast<int32_t>(in_.Below(5)) - 1);
        break;
      case kScaleFrom: {
        const bool self = in_.Below(4) == 0;
        const VKR_RECT* d = Rect(in_, &r1);
        const VKR_RECT* s = Rect(in_, &r2);
        st = IMG_PageScaleFrom(page, d, self ? page : other, s, static_cast<int32_t>(in_.Below(5)) - 1);
        break;
      }
      case kScaleFromF: {
        const VKR_RECT* d = Rect(in_, &r1);
        const double left = Edge(in_), top = Edge(in_);
        const double right = in_.Bit() ? Edge(in_) : left + (1 + in_.Below(8 * kMaxSide)) / 8.0;
        const double bottom = in_.Bit() ? Edge(in_) : top + (1 + in_.Below(8 * kMaxSide)) / 8.0;
        st = IMG_PageScaleFromF(page, d, other, left, top, right, bottom, static_cast<int32_t>(in_.Below(5)) - 1);
        break;
      }
      case kRotate: st = IMG_PageRotate(page, in_.Below(5)); break;
      case kFlip: st = IMG_PageFlip(page, in_.Below(3)); break;
      case kSetPixel: {
        const int32_t x = Coordinate(in_), y = Coordinate(in_);
        st = IMG_PageSetPixel(page, x, y, in_.U32(), in_.Below(8));
        break;
      }
      case kSetPixelIndex: {
        const int32_t x = Coordinate(in_), y = Coordinate(in_);
        st = IMG_PageSetPixelIndex(page, x, y, in_.U8());
        break;
      }
      case kSetPalette: {
        const uint32_t count = in_.Below(300);
        const bool given = in_.Below(8) != 0;
        uint32_t values[300];
        Entries(in_.U32(), values, count);
        VKR_RGBQUAD entries[300];
        memcpy(entries, values, sizeof(uint32_t) * count);
        st = IMG_PageSetPalette(page, given ? entries : nullptr, count);
        break;
      }
      case kSetPaletteItem: {
        const uint32_t entry = in_.U32();
        st = IMG_PageSetPaletteItem(page, in_.Below(8) ? &entry : nullptr, in_.U8());
        break;
      }
      case kFill: {
        const VKR_RECT* r = Rect(in_, &r1);
        st = IMG_PageFill(page, r, in_.U32(), in_.Below(8));
        break;
      }
      case kInvert: st = IMG_PageInvert(page, Rect(in_, &r1)); break;
      case kReplace: {
        const uint32_t from = in_.Bit() ? in_.U32() : in_.U8() * 0x010101u, to = in_.U32();
        const VKR_RECT* r = Rect(in_, &r1);
        st = IMG_PageReplaceColor(page, from, to, r, in_.Below(8));
        break;
      }
      case kMergeAlpha: st = PageMergeAlphaWithBgColor(page); break;
      case kColours:
        st = in_.Bit() ? IMG_PageSetBgColor(page, in_.U32()) : IMG_PageSetTransparentColor(page, in_.U32());
        break;
      case kClone: st = Clone(page, Rect(in_, &r1)); break;
      case kSwap:
        if (in_.Bit()) {
          st = IMG_PageSetSwapParamsW(page, nullptr, 0x10000 << in_.Below(3), 0x10000, in_.Below(4));
          if (!IMG_FAILED(st)) st = IMG_PageSwapToDisk(page, in_.Below(2));
        } else {
          st = IMG_PageUnSwapToMemory(page);
        }
        break;
      default: break;
    }
    VkrFaultArm(0);
    // Promises about the outcome hold with or without an injected failure.
    (void)armed;
    if (IMG_FAILED(st)) {
      const PageSnapshot after = TakeSnapshot(page);
      if (after != before) {
        fprintf(stderr, "operation %u failed with %08X and changed: %s\n", op, st,
                SnapshotDifferences(before, after).c_str());
        FuzzFail("a failed call left its page changed", __FILE__, __LINE__);
      }
    }
    const PageSnapshot otherAfter = TakeSnapshot(other);
    if (otherAfter != otherBefore) {
      fprintf(stderr, "operation %u (status %08X) changed the other page: %s\n", op, st,
              SnapshotDifferences(otherBefore, otherAfter).c_str());
      FuzzFail("a call changed a page it was not given to change", __FILE__, __LINE__);
    }
    CheckPage(page);
  }

  // A clone of rect clipped to the page (null: all of it).
  uint32_t Clone(IMG_PAGE page, const VKR_RECT* rect) {
    IMG_PAGE copy = nullptr;
    const uint32_t st = IMG_PageClone(page, &copy, rect);
    if (IMG_FAILED(st)) {
      FUZZ_CHECK(copy == nullptr);
      return st;
    }
    FUZZ_CHECK(copy != nullptr);
    uint32_t w = 0, h = 0, cw = 0, ch = 0;
    FUZZ_CHECK(IMG_PageGetSize(page, &w, &h) == 0 && IMG_PageGetSize(copy, &cw, &ch) == 0);
    int64_t l = 0, t = 0, r = w, b = h;
    if (rect) {
      l = rect->left > 0 ? rect->left : 0;
      t = rect->top > 0 ? rect->top : 0;
      r = rect->right < static_cast<int64_t>(w) ? rect->right : w;
      b = rect->bottom < static_cast<int64_t>(h) ? rect->bottom : h;
    }
    FUZZ_CHECK(r > l && b > t && cw == r - l && ch == b - t);
    FUZZ_CHECK(IMG_PageDestroy(copy) == 0);
    return st;
  }

  // A capability query of a page operation with a fuzzed format code.
  void Query() {
    uint32_t code = in_.Below(4) ? 1 + in_.Below(IMG_PF_BGRA32) : in_.U32();
    const uint32_t asked = code;
    IMG_PAGE query = reinterpret_cast<IMG_PAGE>(&code);
    uint32_t st = 0;
    switch (in_.Below(6)) {
      case 0: st = IMG_PageScale(query, 1 + in_.Below(8), 1 + in_.Below(8), static_cast<int32_t>(in_.Below(3))); break;
      case 1: st = IMG_PageRotate(query, in_.Below(3)); break;
      case 2: st = IMG_PageInvert(query, nullptr); break;
      case 3: st = IMG_PageFill(query, nullptr, 0, 0); break;
      case 4: st = IMG_PageToGrayscale(query, nullptr); break;
      default: st = IMG_PageOptimizePalette(query); break;
    }
    if (st == IMG_W_CONVERSION_NEEDED)
      FUZZ_CHECK(code >= IMG_PF_MONO && code <= IMG_PF_BGRA32 && code != asked);
    else if (!IMG_FAILED(st))
      FUZZ_CHECK(code == asked);
  }

  FuzzInput& in_;
  IMG_PAGE pages_[2] = {nullptr, nullptr};
  bool armNext_ = false;
  uint32_t armCount_ = 0;
};

}  // namespace fuzzops

inline void RunPageSequence(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  fuzzops::Sequence sequence(in);
  sequence.Run();
}

#endif

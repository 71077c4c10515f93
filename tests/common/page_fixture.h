// Pages for the pixel-access and fill tests: creation in memory or in a swap
// file, raw row contents in and out, and a snapshot of everything an
// operation may change (pixels, palette, used count, change flags).
#ifndef VKR_TESTS_PAGE_FIXTURE_H
#define VKR_TESTS_PAGE_FIXTURE_H

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/page.h"
#include "core/pixel_format.h"
#include "vkrlib30.h"

namespace fixture {

inline PageRecord* Rec(IMG_PAGE p) { return reinterpret_cast<PageRecord*>(p); }

inline uint32_t Bpp(uint32_t format) { return FormatBits(format); }
inline uint32_t BytesPerPixel(uint32_t format) { return Bpp(format) / 8; }

inline uint32_t RowBytes(IMG_PAGE p) {
  const PageDescriptor* d = &Rec(p)->d;
  return (PageWidth(d) * PageBpp(d) + 7) / 8;
}

// Owns a page for the length of a test.
class Page {
 public:
  Page() = default;
  explicit Page(IMG_PAGE p) : p_(p) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page() { IMG_PageDestroy(p_); }
  IMG_PAGE get() const { return p_; }
  operator IMG_PAGE() const { return p_; }
  PageRecord* rec() const { return Rec(p_); }
  PageDescriptor* d() const { return &Rec(p_)->d; }

 private:
  IMG_PAGE p_ = nullptr;
};

// Visits the rows of the page, locked with access, in pieces the frame
// buffer accepts; fn(y, byteOffsetInRow, bytes, count).
template <typename Fn>
void ForRows(IMG_PAGE page, uint32_t access, Fn&& fn) {
  DFrameBuffer* fb = Rec(page)->d.frameBuffer;
  ASSERT_NE(fb, nullptr);
  const uint32_t w = PageWidth(&Rec(page)->d), h = PageHeight(&Rec(page)->d), bpp = PageBpp(&Rec(page)->d);
  uint32_t chunk = fb->GetMaxColumns(1);
  if (chunk == 0 || chunk > w) chunk = w;
  if (bpp == 1 && chunk < w) chunk &= ~7u;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; x += chunk) {
      const uint32_t end = x + chunk < w ? x + chunk : w;
      VKR_RECT r = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(end),
                    static_cast<int32_t>(y + 1)};
      DBitsData bits;
      ASSERT_EQ(fb->LockRect(&r, access, &bits), IMG_OK);
      ASSERT_EQ(bits.bitOffset, 0u);
      const uint32_t from = x * bpp / 8, to = (end * bpp + 7) / 8;
      fn(y, from, bits.bits, to - from);
      ASSERT_EQ(fb->UnlockRect(&bits), IMG_OK);
    }
  }
}

// Packed rows ((width * bpp + 7) / 8 bytes each, no padding).
inline std::vector<uint8_t> ReadPixels(IMG_PAGE page) {
  const uint32_t rb = RowBytes(page);
  std::vector<uint8_t> out(static_cast<size_t>(rb) * PageHeight(&Rec(page)->d));
  ForRows(page, VKR_ACCESS_READ, [&](uint32_t y, uint32_t off, uint8_t* p, uint32_t n) {
    memcpy(&out[static_cast<size_t>(y) * rb + off], p, n);
  });
  return out;
}

// The index of every pixel of an indexed page (formats 1 and 2), row by row.
inline std::vector<uint32_t> Indices(IMG_PAGE p) {
  const PageDescriptor* d = &Rec(p)->d;
  const uint32_t w = PageWidth(d), h = PageHeight(d), rb = RowBytes(p);
  const std::vector<uint8_t> px = ReadPixels(p);
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      out.push_back(d->pixelFormat == 1 ? (px[y * rb + x / 8] >> (7 - x % 8)) & 1u : px[y * rb + x]);
  return out;
}

inline void WritePixels(IMG_PAGE page, const std::vector<uint8_t>& in) {
  const uint32_t rb = RowBytes(page);
  ASSERT_EQ(in.size(), static_cast<size_t>(rb) * PageHeight(&Rec(page)->d));
  ForRows(page, VKR_ACCESS_WRITE, [&](uint32_t y, uint32_t off, uint8_t* p, uint32_t n) {
    memcpy(p, &in[static_cast<size_t>(y) * rb + off], n);
  });
}

// Deterministic bytes (a multiplicative hash of the position).
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(((i + seed) * 2654435761u) >> 24);
  return v;
}

// New page of format filled with noise.  Palette pages get a palette of
// `paletteEntries` distinct entries (1-bit: black, white).
inline IMG_PAGE NewNoisePage(uint32_t w, uint32_t h, uint32_t format, uint32_t seed, uint32_t paletteEntries = 16) {
  IMG_PAGE p = nullptr;
  uint32_t color = format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16 ? 0x404040u : 0;
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, color, &p), IMG_OK);
  if (!p) return nullptr;
  PageDescriptor* d = &Rec(p)->d;
  if (format == IMG_PF_MONO) {
    d->palette[0] = {0, 0, 0, 0};
    d->palette[1] = {0xFF, 0xFF, 0xFF, 0};
    d->bitmapInfo.biClrUsed = 2;
  } else if (format == IMG_PF_INDEX8) {
    for (uint32_t i = 0; i < paletteEntries; ++i)
      d->palette[i] = {static_cast<uint8_t>(i * 4), static_cast<uint8_t>(i * 8), static_cast<uint8_t>(i * 16),
                       static_cast<uint8_t>(i)};
    d->bitmapInfo.biClrUsed = paletteEntries;
  }
  std::vector<uint8_t> bytes = Noise(static_cast<size_t>(RowBytes(p)) * h, seed);
  if (format == IMG_PF_INDEX8)  // indices inside the palette
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(b % paletteEntries);
  WritePixels(p, bytes);
  d->changeFlags = 0;
  return p;
}

// Moves the page's pixels into a swap file whose views are 0x10000 bytes.
inline void MoveToSwapFile(IMG_PAGE p) {
  ASSERT_EQ(IMG_PageSetSwapParamsW(p, nullptr, 0x10000, 0x10000, 1), IMG_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(p, 0), IMG_OK);
  ASSERT_EQ(Rec(p)->d.frameBuffer->GetType(), VKR_FB_FILE);
}

// Everything an operation on a page may change.
struct Snapshot {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  uint32_t used = 0;
  uint32_t changeFlags = 0;
  uint32_t transparent = 0;
  bool operator==(const Snapshot& o) const {
    return pixels == o.pixels && palette == o.palette && used == o.used && changeFlags == o.changeFlags &&
           transparent == o.transparent;
  }
};

inline Snapshot Take(IMG_PAGE p) {
  Snapshot s;
  const PageDescriptor* d = &Rec(p)->d;
  s.pixels = ReadPixels(p);
  const uint8_t* pal = reinterpret_cast<const uint8_t*>(d->palette);
  s.palette.assign(pal, pal + sizeof d->palette);
  s.used = d->bitmapInfo.biClrUsed;
  s.changeFlags = d->changeFlags;
  s.transparent = d->transparentColor;
  return s;
}

// Geometry of the test pages of a format: small ones in memory (odd widths,
// so rows are padded and 1-bit rows end inside a byte) and ones larger than
// the swap threshold and several views of 0x10000 bytes.
struct Geometry {
  uint32_t w, h;
};
inline Geometry SmallSize(uint32_t format) { return {format == IMG_PF_MONO ? 21u : 13u, 6u}; }
inline Geometry SwapSize(uint32_t format) {
  const uint32_t w = format == IMG_PF_MONO ? 1029u : 211u;
  const uint32_t rb = (w * Bpp(format) + 7) / 8;
  return {w, (3u * 0x10000u) / rb + 1};
}

// A page of the format, in memory or in a swap file, filled with noise.
inline IMG_PAGE NewTestPage(uint32_t format, bool swapped, uint32_t seed = 7) {
  const Geometry g = swapped ? SwapSize(format) : SmallSize(format);
  IMG_PAGE p = NewNoisePage(g.w, g.h, format, seed);
  if (p && swapped) MoveToSwapFile(p);
  return p;
}

// Packed-buffer access of the reference expectations.
struct Packed {
  std::vector<uint8_t>& bytes;
  uint32_t rowBytes, bpp;
  uint8_t* at(uint32_t x, uint32_t y) { return &bytes[static_cast<size_t>(y) * rowBytes + x * bpp / 8]; }
  bool bit(uint32_t x, uint32_t y) { return (*at(x, y) & (0x80u >> (x % 8))) != 0; }
  void setBit(uint32_t x, uint32_t y, bool on) {
    uint8_t m = static_cast<uint8_t>(0x80u >> (x % 8));
    *at(x, y) = static_cast<uint8_t>(on ? (*at(x, y) | m) : (*at(x, y) & ~m));
  }
};

// The page rectangle clipped the way the operations clip (null: whole page).
inline bool Clip(IMG_PAGE p, const VKR_RECT* rect, VKR_RECT* out) {
  const int32_t w = static_cast<int32_t>(PageWidth(&Rec(p)->d)), h = static_cast<int32_t>(PageHeight(&Rec(p)->d));
  VKR_RECT r = {0, 0, w, h};
  if (rect) {
    r.left = rect->left > 0 ? rect->left : 0;
    r.top = rect->top > 0 ? rect->top : 0;
    r.right = rect->right < w ? rect->right : w;
    r.bottom = rect->bottom < h ? rect->bottom : h;
  }
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// Pages in the states the page checks refuse.  Each restores the page when
// it goes out of scope.
class NotDecoded {
 public:
  explicit NotDecoded(IMG_PAGE p) : d_(&Rec(p)->d) { d_->filePageIndex = 0; }
  ~NotDecoded() { d_->filePageIndex = -1; }

 private:
  PageDescriptor* d_;
};
class DcInUse {
 public:
  explicit DcInUse(IMG_PAGE p) : r_(Rec(p)) { r_->dcHandle = reinterpret_cast<void*>(1); }
  ~DcInUse() { r_->dcHandle = nullptr; }

 private:
  PageRecord* r_;
};

// A record that is not a page (an image's tag).
struct NotAPage {
  uint32_t tag = 0x4D494D47u;
  uint32_t rest[64] = {};
};
inline IMG_PAGE AsPage(void* p) { return reinterpret_cast<IMG_PAGE>(p); }

// Capability query: status and the code left in the u32.
struct Answer {
  uint32_t status, code;
};
template <typename Call>
Answer Ask(uint32_t code, Call&& call) {
  uint32_t v = code;
  uint32_t st = call(AsPage(&v));
  return {st, v};
}

// Progress function that asks to stop at its first call.
inline int VKR_CALL StopAtOnce(uint32_t, uint32_t, int64_t) { return 0; }

}  // namespace fixture

#endif

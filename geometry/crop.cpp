// Cropping a page to a rectangle, and the search for the smallest rectangle
// holding every pixel that differs from a background colour.
//
// Contents
//   crop workers      whole row spans (formats 2..6); 1-bit bands realigned
//                     by the source frame buffer into the new one
//   search workers    first and last differing pixel of a span, by format
//   background        the value pixels are compared with
//   IMG_PageCrop, IMG_PageFindCropBox
//
// The search reads as few pixels as it can: rows from the top until one
// holds content, rows from the bottom likewise, and of the rows between
// only the columns left of the box and right of it, until the box spans
// the whole width.
#include <string.h>

#include "core/ops/ops.h"
#include "core/ops/row_scan.h"

namespace {

// ---- crop workers ------------------------------------------------------------------

typedef uint32_t (*CropWorker)(DFrameBuffer* src, const VKR_RECT& r, DFrameBuffer* dst, DCallback* progress);

// Rows of N-byte pixels: the span of r copied as it is, band by band.
template <uint32_t N>
uint32_t CropBytes(DFrameBuffer* src, const VKR_RECT& r, DFrameBuffer* dst, DCallback* progress) {
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  const size_t bytes = static_cast<size_t>(w) * N;
  return ForEachBand(src, r, dst, VKR_RECT{0, 0, w, h}, 0, progress, [bytes](const BandPair& b) -> uint32_t {
    for (uint32_t i = 0; i < b.rows; ++i) memcpy(b.dst->row(i), b.src->row(i), bytes);
    return IMG_OK;
  });
}

// 1-bit rows: the source frame buffer delivers each band of r into the
// locked band of the new frame buffer, column r.left as the first pixel of
// every row (a realigning lock into the caller's memory); the bits past the
// last pixel of a row are cleared.
uint32_t CropBits(DFrameBuffer* src, const VKR_RECT& r, DFrameBuffer* dst, DCallback* progress) {
  const uint32_t w = static_cast<uint32_t>(r.right - r.left), h = static_cast<uint32_t>(r.bottom - r.top);
  uint32_t band = src->GetMaxRows(w);
  const uint32_t dstRows = dst->GetMaxRows(0);
  if (band == 0 || (dstRows && dstRows < band)) band = dstRows;
  if (band == 0) band = 1;
  const uint32_t lastBits = w & 7u;
  const uint8_t keep = static_cast<uint8_t>((0xFF00u >> lastBits) & 0xFFu);
  ProgressRun run(progress, h);
  return RunBands(0, h, band, &run, [&](uint32_t y0, uint32_t y1) -> uint32_t {
    const int32_t n = static_cast<int32_t>(y1 - y0);
    ScopedLock out, in;
    uint32_t st = out.Lock(dst, VKR_RECT{0, static_cast<int32_t>(y0), static_cast<int32_t>(w),
                                         static_cast<int32_t>(y0) + n},
                           VKR_ACCESS_WRITE);
    if (IMG_FAILED(st)) return st;
    in.data()->bits = out.bits();
    in.data()->stride = out.stride();
    const int32_t sy = r.top + static_cast<int32_t>(y0);
    st = in.Lock(src, VKR_RECT{r.left, sy, r.right, sy + n},
                 VKR_ACCESS_READ | VKR_ACCESS_TEMPBUF | VKR_ACCESS_CALLERBUF);
    if (IMG_FAILED(st)) return st;
    st = in.Unlock();
    if (IMG_FAILED(st)) return st;
    if (lastBits)
      for (int32_t i = 0; i < n; ++i) out.row(static_cast<uint32_t>(i))[w / 8] &= keep;
    return out.Unlock();
  });
}

const CropWorker kCropWorkers[7] = {
    nullptr, CropBits, CropBytes<1>, CropBytes<1>, CropBytes<2>, CropBytes<3>, CropBytes<4>,
};

bool CropCapability(uint32_t format, uint32_t* preferred) {
  if (format < 7 && kCropWorkers[format]) return true;
  *preferred = IMG_PF_BGRA32;
  return false;
}

// ---- search workers -----------------------------------------------------------------

// The background as each format compares it.
struct Background {
  uint32_t value;       // index or gray value (formats 1..4)
  uint8_t monoByte;     // a byte of 8 background pixels (format 1)
  uint8_t bgr[3];       // formats 5, 6
  uint64_t words[3];    // 24 bytes of background pixels (8 of format 5, 6 of format 6)
  uint64_t colourMask;  // the colour bytes of two format-6 pixels
};

// First (Last) differing pixel of n pixels starting at p (1-bit: at bit
// bitOffset counted from bit 7 of p[0]); -1 when there is none.
struct SearchWorker {
  int32_t (*first)(const uint8_t* p, uint32_t bitOffset, uint32_t n, const Background& bg);
  int32_t (*last)(const uint8_t* p, uint32_t bitOffset, uint32_t n, const Background& bg);
};

inline bool BitDiffers(const uint8_t* p, uint32_t bit, const Background& bg) {
  return ((p[bit >> 3] ^ bg.monoByte) & (0x80u >> (bit & 7))) != 0;
}

// 1-bit spans: whole bytes compared with 0x00 or 0xFF while they are
// background, the byte that holds the last pixel through its mask, single
// pixels where a byte differs or the span starts inside a byte.
int32_t MonoFirst(const uint8_t* p, uint32_t bitOffset, uint32_t n, const Background& bg) {
  const uint32_t end = bitOffset + n;
  uint32_t bit = bitOffset;
  for (; bit < end && (bit & 7); ++bit)
    if (BitDiffers(p, bit, bg)) return static_cast<int32_t>(bit - bitOffset);
  while (bit + 8 <= end && p[bit >> 3] == bg.monoByte) bit += 8;
  if (bit < end && end - bit < 8) {
    const uint32_t mask = (0xFFu << (8 - (end - bit))) & 0xFFu;
    if (((p[bit >> 3] ^ bg.monoByte) & mask) == 0) return -1;
  }
  for (; bit < end; ++bit)
    if (BitDiffers(p, bit, bg)) return static_cast<int32_t>(bit - bitOffset);
  return -1;
}

int32_t MonoLast(const uint8_t* p, uint32_t bitOffset, uint32_t n, const Background& bg) {
  uint32_t end = bitOffset + n;  // exclusive
  const uint32_t tail = end & 7u;
  if (tail && end - tail >= bitOffset) {
    const uint32_t mask = (0xFFu << (8 - tail)) & 0xFFu;
    if (((p[end >> 3] ^ bg.monoByte) & mask) == 0) end -= tail;
  }
  while (end >= bitOffset + 8 && !(end & 7) && p[(end >> 3) - 1] == bg.monoByte) end -= 8;
  while (end > bitOffset) {
    --end;
    if (BitDiffers(p, end, bg)) return static_cast<int32_t>(end - bitOffset);
  }
  return -1;
}

template <uint32_t Step>
int32_t ByteFirst(const uint8_t* p, uint32_t, uint32_t n, const Background& bg) {
  const uint8_t v = static_cast<uint8_t>(bg.value);
  for (uint32_t i = 0; i < n; ++i)
    if (p[static_cast<size_t>(i) * Step] != v) return static_cast<int32_t>(i);
  return -1;
}

template <uint32_t Step>
int32_t ByteLast(const uint8_t* p, uint32_t, uint32_t n, const Background& bg) {
  const uint8_t v = static_cast<uint8_t>(bg.value);
  for (uint32_t i = n; i-- > 0;)
    if (p[static_cast<size_t>(i) * Step] != v) return static_cast<int32_t>(i);
  return -1;
}

inline bool ColourDiffers(const uint8_t* q, const Background& bg) {
  return q[0] != bg.bgr[0] || q[1] != bg.bgr[1] || q[2] != bg.bgr[2];
}

inline uint64_t Word(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Colour spans: 24-byte blocks compared with the background's block as
// three words (alpha masked out for format 6) while they are equal, then
// pixel by pixel.
template <uint32_t N>
bool BlockIsBackground(const uint8_t* q, const Background& bg) {
  if (N == 3) return Word(q) == bg.words[0] && Word(q + 8) == bg.words[1] && Word(q + 16) == bg.words[2];
  return (Word(q) & bg.colourMask) == bg.words[0] && (Word(q + 8) & bg.colourMask) == bg.words[0] &&
         (Word(q + 16) & bg.colourMask) == bg.words[0];
}

template <uint32_t N>
int32_t ColourFirst(const uint8_t* p, uint32_t, uint32_t n, const Background& bg) {
  constexpr uint32_t kBlock = 24 / N;  // pixels per 24 bytes
  uint32_t i = 0;
  while (i + kBlock <= n && BlockIsBackground<N>(p + static_cast<size_t>(i) * N, bg)) i += kBlock;
  for (; i < n; ++i)
    if (ColourDiffers(p + static_cast<size_t>(i) * N, bg)) return static_cast<int32_t>(i);
  return -1;
}

template <uint32_t N>
int32_t ColourLast(const uint8_t* p, uint32_t, uint32_t n, const Background& bg) {
  constexpr uint32_t kBlock = 24 / N;
  uint32_t end = n;
  while (end >= kBlock && BlockIsBackground<N>(p + static_cast<size_t>(end - kBlock) * N, bg)) end -= kBlock;
  while (end-- > 0)
    if (ColourDiffers(p + static_cast<size_t>(end) * N, bg)) return static_cast<int32_t>(end);
  return -1;
}

// By pixel format (2 and 3 share one).
const SearchWorker kSearchWorkers[7] = {
    {nullptr, nullptr},
    {MonoFirst, MonoLast},
    {ByteFirst<1>, ByteLast<1>},
    {ByteFirst<1>, ByteLast<1>},
    {ByteFirst<2>, ByteLast<2>},
    {ColourFirst<3>, ColourLast<3>},
    {ColourFirst<4>, ColourLast<4>},
};

// ---- background -------------------------------------------------------------------

constexpr uint32_t kBackgroundIsValue = 1u;  // flags bit 0: the colour is the index or gray value
constexpr uint32_t kBackgroundNearest = 2u;  // flags bit 1: the nearest palette entry

uint32_t ResolveBackground(const PageDescriptor* d, uint32_t colour, uint32_t flags, Background* bg) {
  memset(bg, 0, sizeof *bg);
  const uint32_t format = d->pixelFormat;
  const uint8_t red = static_cast<uint8_t>(colour), green = static_cast<uint8_t>(colour >> 8),
                blue = static_cast<uint8_t>(colour >> 16);
  if (format == IMG_PF_BGR24 || format == IMG_PF_BGRA32) {
    bg->bgr[0] = blue, bg->bgr[1] = green, bg->bgr[2] = red;
    uint8_t block[24];
    if (format == IMG_PF_BGR24) {
      for (uint32_t i = 0; i < 24; ++i) block[i] = bg->bgr[i % 3];
      memcpy(bg->words, block, sizeof bg->words);
    } else {
      for (uint32_t i = 0; i < 24; ++i) block[i] = i % 4 == 3 ? 0 : bg->bgr[i % 4];
      const uint8_t mask[8] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
      memcpy(&bg->colourMask, mask, sizeof mask);
      bg->words[0] = Word(block) & bg->colourMask;
    }
    return IMG_OK;
  }
  const uint32_t capacity = format == IMG_PF_MONO ? 2u : 256u;
  if (flags & kBackgroundIsValue) {
    if (colour >= capacity) return IMG_E_INVALIDARG;
    bg->value = colour;
  } else {
    uint32_t count = PagePaletteCount(d);
    if (count > capacity) count = capacity;
    if (flags & kBackgroundNearest) {
      bg->value = NearestPaletteEntry(d->palette, count, blue, green, red);
    } else {
      uint32_t i = 0;
      while (i < count && !(d->palette[i].rgbBlue == blue && d->palette[i].rgbGreen == green &&
                            d->palette[i].rgbRed == red))
        ++i;
      if (i == count) return IMG_E_INVALIDARG;
      bg->value = i;
    }
  }
  bg->monoByte = bg->value ? 0xFF : 0x00;
  return IMG_OK;
}

// The search over a page's rows, with the columns it reads.
class BoxSearch {
 public:
  BoxSearch(DFrameBuffer* fb, uint32_t width, const SearchWorker& worker, const Background& bg)
      : fb_(fb), chunk_(RowScanPieces(fb, width)), worker_(worker), bg_(bg), temp_(fb, chunk_) {}

  // First (last) differing column of row y within [x0, x1), or -1.
  uint32_t First(int32_t y, int32_t x0, int32_t x1, int32_t* found) { return Find(y, x0, x1, false, found); }
  uint32_t Last(int32_t y, int32_t x0, int32_t x1, int32_t* found) { return Find(y, x0, x1, true, found); }

 private:
  uint32_t Find(int32_t y, int32_t x0, int32_t x1, bool fromRight, int32_t* found) {
    *found = -1;
    const SearchWorker& w = worker_;
    const Background& bg = bg_;
    return ScanRow(fb_, chunk_, y, x0, x1, VKR_ACCESS_READ, fromRight, nullptr,
                   [&](const uint8_t* p, uint32_t bit, uint32_t n, uint32_t x) {
                     const int32_t i = fromRight ? w.last(p, bit, n, bg) : w.first(p, bit, n, bg);
                     if (i < 0) return false;
                     *found = static_cast<int32_t>(x) + i;
                     return true;
                   });
  }

  DFrameBuffer* fb_;
  uint32_t chunk_;
  SearchWorker worker_;
  Background bg_;
  RowScanTemp temp_;
};

}  // namespace

// Cuts the page down to rect intersected with the page; null rect: 0,
// nothing done; an empty intersection: 0x82030001.  The page keeps its
// pixels when the copy fails.
IMG_API IMG_STATUS VKR_CALL IMG_PageCrop(IMG_PAGE handle, const VKR_RECT* rect) {
  if (!rect && (!handle || HasTag(handle, kPageTag))) return IMG_OK;
  uint32_t status;
  PageRecord* page = OpEnter(handle, CropCapability, &status);
  if (!page) return status;
  if (!rect) return IMG_OK;
  PageDescriptor* d = &page->d;
  VKR_RECT r;
  if (!ClipToPage(d, rect, &r)) return IMG_E_INVALIDARG;
  const uint32_t format = d->pixelFormat;
  CropWorker worker = format < 7 ? kCropWorkers[format] : nullptr;
  if (!worker) return IMG_E_INVALIDFORMAT;
  DFrameBuffer* src = d->frameBuffer;
  if (!src) return IMG_E_WRONGSTATE;
  return ReplacePixels(page, static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top),
                       PageBpp(d), [&](DFrameBuffer* fresh) { return worker(src, r, fresh, &page->callback); });
}

// The smallest rectangle holding every pixel that differs from the
// background (flags bit 0: colour is the index or gray value; bit 1: the
// nearest palette entry, else the exact one); the whole page when none
// does.  *result is all zeros when the call fails before the search, the
// box found so far when it is stopped.
IMG_API IMG_STATUS VKR_CALL IMG_PageFindCropBox(IMG_PAGE handle, VKR_RECT* result, uint32_t colour,
                                                uint32_t flags) {
  if (result) memset(result, 0, sizeof *result);
  uint32_t status;
  PageRecord* page = OpEnter(handle, CropCapability, &status);
  if (!page) return status;
  if (!result) return IMG_E_INVALIDARG;
  PageDescriptor* d = &page->d;
  const uint32_t format = d->pixelFormat;
  if (format >= 7 || !kSearchWorkers[format].first) return IMG_E_INVALIDFORMAT;
  DFrameBuffer* fb = d->frameBuffer;
  if (!fb) return IMG_E_WRONGSTATE;
  Background bg;
  status = ResolveBackground(d, colour, flags, &bg);
  if (IMG_FAILED(status)) return status;
  const int32_t w = static_cast<int32_t>(PageWidth(d)), h = static_cast<int32_t>(PageHeight(d));
  VKR_RECT box = {0, 0, w, h};
  if (w == 0 || h == 0) {
    *result = box;
    return IMG_OK;
  }

  BoxSearch search(fb, static_cast<uint32_t>(w), kSearchWorkers[format], bg);
  ProgressRun run(&page->callback, static_cast<uint32_t>(h));
  status = [&]() -> uint32_t {
    int32_t at = -1, y = 0;
    // Top: the first row with content.
    for (; y < h; ++y) {
      uint32_t st = search.First(y, 0, w, &at);
      if (IMG_FAILED(st)) return st;
      if (at >= 0) {
        int32_t last;
        st = search.Last(y, at, w, &last);
        if (IMG_FAILED(st)) return st;
        box = VKR_RECT{at, y, last + 1, y + 1};
      }
      st = run.Tick();
      if (IMG_FAILED(st)) return st;
      if (at >= 0) break;
    }
    if (y == h) return IMG_OK;  // nothing but background: the whole page
    // Bottom: the last row with content.
    for (int32_t b = h - 1; b > box.top; --b) {
      uint32_t st = search.First(b, 0, w, &at);
      if (IMG_FAILED(st)) return st;
      if (at >= 0) {
        box.bottom = b + 1;
        if (at < box.left) box.left = at;
        int32_t last;
        st = search.Last(b, at > box.right ? at : box.right, w, &last);
        if (IMG_FAILED(st)) return st;
        if (last + 1 > box.right) box.right = last + 1;
      }
      st = run.Tick();
      if (IMG_FAILED(st)) return st;
      if (at >= 0) break;
    }
    // Between them: only the columns outside the box, while it can grow.
    for (int32_t m = box.top + 1; m < box.bottom - 1 && (box.left > 0 || box.right < w); ++m) {
      uint32_t st;
      if (box.left > 0) {
        st = search.First(m, 0, box.left, &at);
        if (IMG_FAILED(st)) return st;
        if (at >= 0) box.left = at;
      }
      if (box.right < w) {
        st = search.Last(m, box.right, w, &at);
        if (IMG_FAILED(st)) return st;
        if (at >= 0) box.right = at + 1;
      }
      st = run.Tick();
      if (IMG_FAILED(st)) return st;
    }
    return IMG_OK;
  }();
  *result = box;
  return status;
}

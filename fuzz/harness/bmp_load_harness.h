// A BMP file (any bytes) through the loader, eagerly and lazily, then saved
// back to BMP and loaded again.
//
//   eager   IMG_ImageLoadFromMemory: a format index or a failure; every page
//           left is decoded, of a pixel format 1..6
//   lazy    the same bytes loaded with the lazy flag: the same outcome of
//           opening; every page is then decoded on demand and must be the
//           picture the eager load gave
//   saved   the eager image written to a memory stream as BMP must succeed
//           (a page BMP read, BMP can write) and load again; pictures stored
//           without loss (all but 16-bit files) come back colour for colour
//
// The data sits in an exactly sized block, so a read past it is caught.
#ifndef VKR_FUZZ_BMP_LOAD_HARNESS_H
#define VKR_FUZZ_BMP_LOAD_HARNESS_H

#include <vector>

#include "fuzz/harness/fuzz_support.h"
#include "fuzz/harness/page_snapshot.h"
#include "image/image.h"
#include "image/load.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace fuzzbmp {

constexpr uint32_t kImageType = 0x49545950u;  // 'ITYP'
// Pages larger than this are only loaded: not compared, saved or loaded
// again (keeps each run short; a small file may ask for a large page).
constexpr uint64_t kMaxCheckedPixels = 1u << 15;

class Image {
 public:
  Image() { FUZZ_CHECK(IMG_ImageCreateEmpty(&image_) == 0 && image_); }
  ~Image() { IMG_ImageDestroy(image_); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  IMG_IMAGE get() const { return image_; }
  uint32_t Count() const {
    uint32_t n = 0;
    FUZZ_CHECK(IMG_ImageGetPagesCount(image_, &n) == 0);
    return n;
  }
  IMG_PAGE Page(uint32_t i) const {
    IMG_PAGE p = nullptr;
    FUZZ_CHECK(IMG_ImageGetPage(image_, static_cast<int32_t>(i), &p) == 0 && p);
    return p;
  }

 private:
  IMG_IMAGE image_ = nullptr;
};

// Colour (blue, green, red) of every pixel, from the snapshot's rows and
// palette: pictures compared across a change of palette order or of
// storage format.
inline std::vector<uint32_t> Colors(const PageSnapshot& s) {
  const uint32_t w = static_cast<uint32_t>(s.header.biWidth), h = static_cast<uint32_t>(s.header.biHeight);
  const uint32_t bpp = s.header.biBitCount;
  const size_t rowBytes = (static_cast<size_t>(w) * bpp + 7) / 8;
  std::vector<uint32_t> out;
  FUZZ_CHECK(s.pixelsRead && s.pixels.size() == rowBytes * h);
  out.reserve(static_cast<size_t>(w) * h);
  auto entry = [&](uint32_t i) -> uint32_t {
    return s.entries[i].rgbBlue | (s.entries[i].rgbGreen << 8) | (s.entries[i].rgbRed << 16);
  };
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = s.pixels.data() + y * rowBytes;
    for (uint32_t x = 0; x < w; ++x) {
      switch (s.pixelFormat) {
        case 1: out.push_back(entry((row[x / 8] >> (7 - x % 8)) & 1u)); break;
        case 2: out.push_back(entry(row[x])); break;
        case 3: out.push_back(row[x] * 0x010101u); break;
        case 4: out.push_back(row[2 * x] * 0x010101u); break;
        case 5: out.push_back(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16)); break;
        default: out.push_back(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16)); break;
      }
    }
  }
  return out;
}

inline uint64_t Area(IMG_PAGE page) {
  uint32_t w = 0, h = 0;
  FUZZ_CHECK(IMG_PageGetSize(page, &w, &h) == 0);
  return static_cast<uint64_t>(w) * h;
}

inline void CheckLoaded(const Image& image, uint32_t status) {
  if (IMG_FAILED(status)) {
    FUZZ_CHECK(image.Count() == 0);
    return;
  }
  FUZZ_CHECK(status < IMG_GetSupportedFormatsCount());
  FUZZ_CHECK(image.Count() >= 1);
}

// What a page read from a BMP file says about itself: 'FMT ' 'BMP ', a
// variant, the stored bits with the pixel format and image type they give,
// a palette the bits can address, a resolution.
inline void CheckBmpPage(IMG_PAGE page) {
  uint32_t fmt = 0, variant = 9, bits = 0, type = 0, dpi = 0, format = 0;
  FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, 0x464D5420u, &fmt) == 0 && fmt == 0x424D5020u);
  FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, 0x54595045u, &variant) == 0 && variant <= 2);
  FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, 0x42505020u, &bits) == 0);
  FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, kImageType, &type) == 0);
  FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, 0x44504958u, &dpi) == 0);
  FUZZ_CHECK(IMG_PageGetFormatLongParameter(page, 0x44504959u, &dpi) == 0);
  FUZZ_CHECK(IMG_PageGetFormat(page, &format) == 0);
  struct ByBits { uint32_t bits, format, type, colors; };
  static const ByBits kByBits[] = {{1, 1, 2, 2}, {4, 2, 5, 16}, {8, 2, 9, 256}, {16, 5, 20, 0}, {24, 5, 16, 0}, {32, 6, 21, 0}};
  const ByBits* b = nullptr;
  for (const ByBits& e : kByBits)
    if (e.bits == bits) b = &e;
  FUZZ_CHECK(b != nullptr);
  FUZZ_CHECK(format == b->format && type == b->type);
  FUZZ_CHECK(PageFromHandle(page)->d.bitmapInfo.biClrUsed <= b->colors);
}

// Every alpha byte of a page decoded from a 32-bit file is 255.
inline void CheckOpaque(const PageSnapshot& s) {
  if (s.pixelFormat != IMG_PF_BGRA32 || !s.pixelsRead) return;
  for (size_t i = 3; i < s.pixels.size(); i += 4) FUZZ_CHECK(s.pixels[i] == 255);
}

// Bytes the saved file of a page may take: header, palette or masks, and
// rows of 4 bytes per pixel (run-length rows stay within 2 bytes per pixel
// plus their codes).
inline uint64_t SaveBound(IMG_PAGE page) {
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  return 2048 + static_cast<uint64_t>(h) * (4 * static_cast<uint64_t>(w) + 16);
}

}  // namespace fuzzbmp

inline void RunBmpLoad(const uint8_t* data, size_t size) {
  using namespace fuzzbmp;
  std::vector<uint8_t> file(data, data + size);
  file.push_back(0);  // a valid address for an empty file; not counted

  Image eager;
  const uint32_t st = IMG_ImageLoadFromMemory(eager.get(), file.data(), size);
  CheckLoaded(eager, st);
  const uint32_t pages = eager.Count();
  for (uint32_t i = 0; i < pages; ++i) {
    uint32_t flags = 0, format = 0;
    FUZZ_CHECK(IMG_PageGetIntFlags(eager.Page(i), &flags) == 0 && (flags & 1) == 0);
    FUZZ_CHECK(IMG_PageGetFormat(eager.Page(i), &format) == 0 && format >= 1 && format <= 6);
    if (st == 0) CheckBmpPage(eager.Page(i));  // format 0 is BMP
    if (Area(eager.Page(i)) <= kMaxCheckedPixels) CheckOpaque(TakeSnapshot(eager.Page(i)));
  }

  // Lazily: opening ends the same way; each page decodes to the same picture.
  {
    Image lazy;
    DSIO* stream = nullptr;
    FUZZ_CHECK(DFixedMemoryBlock_Create(&stream, file.data(), size, VKR_ACCESS_READ) >= 0 && stream);
    const uint32_t lst = ImageLoadFromStream(ImageFromHandle(lazy.get()), stream, kLoadLazy);
    CheckLoaded(lazy, lst);
    // Opening failed: the eager load failed the same way.  Both opened: the
    // same format.  (An eager load whose every page failed to decode
    // reports that failure; the lazy one has its pages still to decode.)
    if (IMG_FAILED(lst) || !IMG_FAILED(st)) FUZZ_CHECK(st == lst);
    const uint32_t n = lazy.Count();
    uint32_t decoded = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t flags = 0;
      FUZZ_CHECK(IMG_PageGetIntFlags(lazy.Page(i), &flags) == 0 && (flags & 1) == 1);
    }
    for (uint32_t i = 0; i < n && i < lazy.Count(); ++i) {
      const uint32_t dst = IMG_ImageDecodePage(lazy.get(), static_cast<int32_t>(i));
      if (IMG_FAILED(dst)) continue;
      uint32_t flags = 0;
      FUZZ_CHECK(IMG_PageGetIntFlags(lazy.Page(i), &flags) == 0 && (flags & 1) == 0);
      ++decoded;
      // The eager load kept the pages that decoded, in file order.
      if (decoded <= pages && Area(lazy.Page(i)) <= kMaxCheckedPixels) {
        const PageSnapshot a = TakeSnapshot(eager.Page(decoded - 1));
        const PageSnapshot b = TakeSnapshot(lazy.Page(i));
        FUZZ_CHECK(a.SamePicture(b));
      }
    }
    FUZZ_CHECK(decoded == pages);
  }
  if (pages == 0) return;

  // Saved back to BMP (a single page) and loaded again.
  IMG_PAGE first = eager.Page(0);
  if (Area(first) > kMaxCheckedPixels) return;
  const uint64_t bound = SaveBound(first);
  std::vector<uint8_t> out(static_cast<size_t>(bound));
  DSIO* target = nullptr;
  FUZZ_CHECK(DFixedMemoryBlock_Create(&target, out.data(), out.size(), VKR_ACCESS_READWRITE) >= 0 && target);
  const PageSnapshot before = TakeSnapshot(first);
  const uint32_t sst = ImageSaveToStream(eager.get(), target);
  const int64_t written = target->GetDataSize();
  target->Release();
  FUZZ_CHECK(!IMG_FAILED(sst));
  FUZZ_CHECK(TakeSnapshot(first) == before);  // saving leaves the page alone
  FUZZ_CHECK(written > 0 && static_cast<uint64_t>(written) <= out.size());

  Image again;
  const uint32_t ast = IMG_ImageLoadFromMemory(again.get(), out.data(), static_cast<uint64_t>(written));
  FUZZ_CHECK(!IMG_FAILED(ast) && again.Count() == 1);
  IMG_PAGE back = again.Page(0);
  uint32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0;
  FUZZ_CHECK(IMG_PageGetSize(first, &w0, &h0) == 0 && IMG_PageGetSize(back, &w1, &h1) == 0);
  FUZZ_CHECK(w0 == w1 && h0 == h1);
  uint32_t type = 0;
  IMG_PageGetFormatLongParameter(first, kImageType, &type);
  if (type != 19 && type != 20) {
    const PageSnapshot after = TakeSnapshot(back);
    // Stored the same way: the same bytes; else colour for colour.
    if (!after.SamePicture(before)) FUZZ_CHECK(Colors(before) == Colors(after));
  }
}

#endif

// Direct access to a page's contents: single pixels, the palette, the
// transparent colour and locked blocks of the frame buffer.
//
// Contents
//   pixel helpers        checks, one-pixel lock
//   pixels               IMG_PageGetPixel, IMG_PageGetPixelIndex,
//                        IMG_PageSetPixel, IMG_PageSetPixelIndex
//   palette              IMG_PageGetPalette, IMG_PageSetPalette,
//                        IMG_PageGetPaletteItem, IMG_PageSetPaletteItem
//   transparent colour   IMG_PageGetTransparentColor, IMG_PageSetTransparentColor
//   blocks               IMG_PageLockBlock, IMG_PageUnlockBlock
//
// Pixel values are COLORREF-style u32s (red in bits 0-7) with a high byte
// by format: the palette index (1, 2), 255 (3, 5) or the alpha (4, 6).
// Each pixel call locks and unlocks one pixel; callers touching many pixels
// lock blocks instead.
#include <string.h>

#include "core/color_resolve.h"
#include "core/page.h"

namespace {

// Formats whose single pixels can be read, set and locked (capability
// answers of these wrappers).
const CapabilityRange kRasterFormats = {IMG_PF_MONO, IMG_PF_BGRA32, IMG_PF_BGRA32};
// IMG_PageSetPixelIndex: formats that store an index or a gray value.
const CapabilityRange kIndexFormats = {0, IMG_PF_GRAYA16, IMG_PF_INDEX8};

constexpr uint32_t kSetPixelAlpha = 4u;  // IMG_PageSetPixel flags bit 2

// The checks after the page's own: coordinates inside, raster format.
uint32_t CheckPixel(const PageRecord* page, int32_t x, int32_t y) {
  const PageDescriptor* d = &page->d;
  if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= PageWidth(d) || static_cast<uint32_t>(y) >= PageHeight(d))
    return IMG_E_INVALIDARG;
  if (!IsRasterFormat(d->pixelFormat)) return IMG_E_INVALIDFORMAT;
  if (!d->frameBuffer) return IMG_E_WRONGSTATE;
  return IMG_OK;
}

// Locks the pixel (x, y); on 1-bit pages from the byte that holds it.
// *bit receives the pixel's bit counted from bit 7 of *bits->bits.
uint32_t LockPixel(PageRecord* page, int32_t x, int32_t y, uint32_t access, DBitsData* bits, uint32_t* bit) {
  const bool mono = page->d.pixelFormat == IMG_PF_MONO;
  const int32_t left = mono ? (x & ~7) : x;
  VKR_RECT r = {left, y, x + 1, y + 1};
  uint32_t status = page->d.frameBuffer->LockRect(&r, access, bits);
  if (IMG_FAILED(status)) return status;
  *bit = mono ? bits->bitOffset + static_cast<uint32_t>(x - left) : 0u;
  return IMG_OK;
}

inline uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) | (static_cast<uint32_t>(blue) << 16);
}

inline uint32_t PaletteValue(const PageDescriptor* d, uint32_t index) {
  const VKR_RGBQUAD& q = d->palette[index & 0xFF];
  return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue) | (index << 24);
}

// The value of the pixel at p (bit: its bit on 1-bit pages).
uint32_t ReadValue(const PageDescriptor* d, const uint8_t* p, uint32_t bit) {
  switch (d->pixelFormat) {
    case IMG_PF_MONO:
      return PaletteValue(d, (p[bit / 8] & (0x80u >> (bit % 8))) ? 1u : 0u);
    case IMG_PF_INDEX8:
      return PaletteValue(d, p[0]);
    case IMG_PF_GRAY8:
      return Rgb(p[0], p[0], p[0]) | 0xFF000000u;
    case IMG_PF_GRAYA16:
      return Rgb(p[0], p[0], p[0]) | (static_cast<uint32_t>(p[1]) << 24);
    case IMG_PF_BGR24:
      return Rgb(p[2], p[1], p[0]) | 0xFF000000u;
    default:
      return Rgb(p[2], p[1], p[0]) | (static_cast<uint32_t>(p[3]) << 24);
  }
}

// Stores a resolved colour (index or gray value in byte 0 for 1..4).
void WriteValue(const PageDescriptor* d, uint8_t* p, uint32_t bit, uint32_t color, uint32_t flags) {
  const uint8_t low = static_cast<uint8_t>(color);
  const uint8_t alpha = static_cast<uint8_t>(color >> 24);
  const bool writeAlpha = (flags & kSetPixelAlpha) != 0;
  switch (d->pixelFormat) {
    case IMG_PF_MONO: {
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
      uint8_t& b = p[bit / 8];
      b = static_cast<uint8_t>(low ? (b | mask) : (b & ~mask));
      break;
    }
    case IMG_PF_INDEX8:
    case IMG_PF_GRAY8:
      p[0] = low;
      break;
    case IMG_PF_GRAYA16:
      p[0] = low;
      if (writeAlpha) p[1] = alpha;
      break;
    default:
      p[0] = static_cast<uint8_t>(color >> 16);
      p[1] = static_cast<uint8_t>(color >> 8);
      p[2] = low;
      if (d->pixelFormat == IMG_PF_BGRA32 && writeAlpha) p[3] = alpha;
      break;
  }
}

// Palette entries a format shows through IMG_PageGetPalette/SetPalette.
uint32_t PaletteRoom(uint32_t format) {
  switch (format) {
    case IMG_PF_MONO:
      return 2;
    case IMG_PF_INDEX8:
    case IMG_PF_GRAY8:
    case IMG_PF_GRAYA16:
      return 256;
    default:
      return 0;
  }
}

}  // namespace

// ---- pixels ---------------------------------------------------------------

// The value of pixel (x, y) (see the top of this file).
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPixel(IMG_PAGE handle, int32_t x, int32_t y, uint32_t* value) {
  uint32_t status;
  PageRecord* page = PageEnter(handle, kRasterFormats, &status);
  if (!page) return status;
  if (!value) return IMG_E_INVALIDARG;
  if ((status = CheckPixel(page, x, y)) != IMG_OK) return status;
  DBitsData bits;
  uint32_t bit;
  status = LockPixel(page, x, y, VKR_ACCESS_READ, &bits, &bit);
  if (IMG_FAILED(status)) return status;
  const uint32_t v = ReadValue(&page->d, bits.bits, bit);
  status = page->d.frameBuffer->UnlockRect(&bits);
  if (IMG_FAILED(status)) return status;
  *value = v;
  return IMG_OK;
}

// The palette index (1, 2) or gray value (3, 4) of pixel (x, y);
// 0xFFFFFFFF on colour pages.  index may be null.
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPixelIndex(IMG_PAGE handle, int32_t x, int32_t y, uint32_t* index) {
  uint32_t value;
  uint32_t status = IMG_PageGetPixel(handle, x, y, &value);
  if (IMG_FAILED(status) || status == IMG_W_CONVERSION_NEEDED || !HasTag(handle, kPageTag)) return status;
  if (!index) return IMG_OK;
  switch (reinterpret_cast<PageRecord*>(handle)->d.pixelFormat) {
    case IMG_PF_MONO:
    case IMG_PF_INDEX8:
      *index = value >> 24;
      break;
    case IMG_PF_GRAY8:
    case IMG_PF_GRAYA16:
      *index = value & 0xFF;
      break;
    default:
      *index = 0xFFFFFFFFu;
      break;
  }
  return IMG_OK;
}

// Sets pixel (x, y) to colour; flags bits 0-1 the colour rule (1 and 3 not
// on formats 5 and 6), bit 2 the colour's top byte as alpha (4 and 6).
IMG_API IMG_STATUS VKR_CALL IMG_PageSetPixel(IMG_PAGE handle, int32_t x, int32_t y, uint32_t color,
                                             uint32_t flags) {
  uint32_t status;
  PageRecord* page = PageEnter(handle, kRasterFormats, &status);
  if (!page) return status;
  if ((status = CheckPixel(page, x, y)) != IMG_OK) return status;
  PageDescriptor* d = &page->d;
  if (d->pixelFormat >= IMG_PF_BGR24) {
    if (flags & kColorPolicyIndex) return IMG_E_INVALIDARG;  // policies 1 and 3
  } else {
    status = ResolvePageColor(d, &color, flags);
    if (IMG_FAILED(status)) return status;
  }
  DBitsData bits;
  uint32_t bit;
  status = LockPixel(page, x, y, VKR_ACCESS_READWRITE, &bits, &bit);
  if (IMG_FAILED(status)) return status;
  WriteValue(d, bits.bits, bit, color, flags);
  status = d->frameBuffer->UnlockRect(&bits);
  return IMG_FAILED(status) ? status : IMG_OK;
}

// IMG_PageSetPixel with policy 1: a palette index (1, 2; below the used
// count) or a gray value (3, 4).  Colour pages answer 0x82030001.
IMG_API IMG_STATUS VKR_CALL IMG_PageSetPixelIndex(IMG_PAGE handle, int32_t x, int32_t y, uint8_t index) {
  if (handle && !HasTag(handle, kPageTag)) return AnswerCapabilityQuery(handle, kIndexFormats);
  return IMG_PageSetPixel(handle, x, y, index, kColorPolicyIndex);
}

// ---- palette --------------------------------------------------------------

// Copies up to *count entries (2 on 1-bit pages, 256 on indexed and gray
// pages, none on colour pages) and reports that number in *count.
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPalette(IMG_PAGE handle, VKR_RGBQUAD* entries, uint32_t* count) {
  if (!count) return IMG_E_INVALIDARG;
  uint32_t status;
  PageRecord* page = PageEnter(handle, nullptr, &status);
  if (!page) return status;
  const PageDescriptor* d = &page->d;
  if (!IsRasterFormat(d->pixelFormat)) return IMG_E_INVALIDFORMAT;
  const uint32_t room = PaletteRoom(d->pixelFormat);
  if (entries && room) memcpy(entries, d->palette, sizeof(VKR_RGBQUAD) * (*count < room ? *count : room));
  *count = room;
  return IMG_OK;
}

// Replaces the first min(count, room) entries; the used count grows to at
// least that many.  Colour pages: nothing changes, 0.
IMG_API IMG_STATUS VKR_CALL IMG_PageSetPalette(IMG_PAGE handle, const VKR_RGBQUAD* entries, uint32_t count) {
  uint32_t status;
  PageRecord* page = PageEnter(handle, nullptr, &status);
  if (!page) return status;
  if (!entries || count == 0) return IMG_E_INVALIDARG;
  PageDescriptor* d = &page->d;
  if (!IsRasterFormat(d->pixelFormat)) return IMG_E_INVALIDFORMAT;
  const uint32_t room = PaletteRoom(d->pixelFormat);
  const uint32_t n = count < room ? count : room;
  if (n == 0) return IMG_OK;
  memmove(d->palette, entries, sizeof(VKR_RGBQUAD) * n);
  if (d->bitmapInfo.biClrUsed < n) d->bitmapInfo.biClrUsed = n;
  return IMG_OK;
}

// Entry index as a u32: blue bits 0-7, green 8-15, red 16-23, reserved
// 24-31; any index, whatever the used count.
IMG_API IMG_STATUS VKR_CALL IMG_PageGetPaletteItem(IMG_PAGE handle, uint32_t* entry, uint8_t index) {
  uint32_t status;
  PageRecord* page = PageEnter(handle, nullptr, &status);
  if (!page) return status;
  if (!entry) return IMG_E_INVALIDARG;
  const VKR_RGBQUAD& q = page->d.palette[index];
  *entry = static_cast<uint32_t>(q.rgbBlue) | (static_cast<uint32_t>(q.rgbGreen) << 8) |
           (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbReserved) << 24);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetPaletteItem(IMG_PAGE handle, const uint32_t* entry, uint8_t index) {
  uint32_t status;
  PageRecord* page = PageEnter(handle, nullptr, &status);
  if (!page) return status;
  if (!entry) return IMG_E_INVALIDARG;
  const uint32_t e = *entry;
  VKR_RGBQUAD& q = page->d.palette[index];
  q.rgbBlue = static_cast<uint8_t>(e);
  q.rgbGreen = static_cast<uint8_t>(e >> 8);
  q.rgbRed = static_cast<uint8_t>(e >> 16);
  q.rgbReserved = static_cast<uint8_t>(e >> 24);
  return IMG_OK;
}

// ---- transparent colour -----------------------------------------------------

// The value kept for the caller; the library does not use it.  colour may
// be null.
IMG_API IMG_STATUS VKR_CALL IMG_PageGetTransparentColor(IMG_PAGE handle, uint32_t* color) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (color) *color = page->d.transparentColor;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetTransparentColor(IMG_PAGE handle, uint32_t color) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  page->d.transparentColor = color;
  return IMG_OK;
}

// ---- blocks -----------------------------------------------------------------

// Locks rect (null: the whole page) of the frame buffer with mode (1 read,
// 2 write, 3 both); the frame buffer's status is returned.  Release with
// IMG_PageUnlockBlock before the pixels are replaced.
IMG_API IMG_STATUS VKR_CALL IMG_PageLockBlock(IMG_PAGE handle, const VKR_RECT* rect, uint32_t mode,
                                              DBitsData* bits) {
  uint32_t status;
  PageRecord* page = PageEnter(handle, kRasterFormats, &status);
  if (!page) return status;
  if (!bits) return IMG_E_INVALIDARG;
  PageDescriptor* d = &page->d;
  if (!IsRasterFormat(d->pixelFormat)) return IMG_E_INVALIDFORMAT;
  if (!d->frameBuffer) return IMG_E_WRONGSTATE;
  const VKR_RECT whole = {0, 0, static_cast<int32_t>(PageWidth(d)), static_cast<int32_t>(PageHeight(d))};
  return d->frameBuffer->LockRect(rect ? rect : &whole, mode, bits);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageUnlockBlock(IMG_PAGE handle, DBitsData* bits) {
  if (handle && !HasTag(handle, kPageTag)) return AnswerCapabilityQuery(handle, kRasterFormats);
  PageRecord* page = PageFromHandle(handle);
  if (!page || !bits) return IMG_E_INVALIDARG;
  if (!page->d.frameBuffer) return IMG_E_INVALIDFORMAT;
  return page->d.frameBuffer->UnlockRect(bits);
}

// The library's vector-page table (see vector_page.h).
//
// Contents
//   helpers            the picture of a page, Win32 statuses, DIB sections
//   the band driver    sections per band, playing, copying into the target
//   row writers        24-bit, gray, mono, alpha from white and black
//   the slots          release, copy, size, copy out, rasterisers, drawing
//   kVectorPageTable
#include <windows.h>

#include "formats/xmf/vector_page.h"

#include <string.h>

#include "core/arith.h"
#include "vkrlib30.h"

namespace {

// ---- helpers ------------------------------------------------------------------

HENHMETAFILE PictureOf(const PageDescriptor* page) {
  return page ? static_cast<HENHMETAFILE>(page->enhMetafile) : nullptr;
}

uint32_t LastWin32Status() { return IMG_WIN32_STATUS(GetLastError()); }

// Unpainted pixels: the background colour, white when there is none.
COLORREF BackgroundOf(uint32_t colour) { return colour > 0xFFFFFFu ? RGB(255, 255, 255) : colour; }

// A DIB section selected into a memory device context: w x rows pixels,
// bottom-up, 24 bits or 1 bit with two colours.
class BandSection {
 public:
  BandSection() = default;
  BandSection(const BandSection&) = delete;
  BandSection& operator=(const BandSection&) = delete;
  ~BandSection() {
    if (dc_) {
      if (old_) SelectObject(dc_, old_);
      DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
  }

  // 0 or the Win32 status.
  uint32_t Make(uint32_t width, uint32_t rows, uint32_t bitsPerPixel, const VKR_RGBQUAD* colours) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[2];
    } info;
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = static_cast<LONG>(width);
    info.header.biHeight = static_cast<LONG>(rows);
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.header.biCompression = BI_RGB;
    bitsPerPixel_ = bitsPerPixel;
    if (colours) {
      colours_[0] = colours[0];
      colours_[1] = colours[1];
      info.header.biClrUsed = 2;
      for (int i = 0; i < 2; ++i) {
        info.colours[i].rgbBlue = colours[i].rgbBlue;
        info.colours[i].rgbGreen = colours[i].rgbGreen;
        info.colours[i].rgbRed = colours[i].rgbRed;
      }
    }
    dc_ = CreateCompatibleDC(nullptr);
    if (!dc_) return LastWin32Status();
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_ || !bits) return LastWin32Status();
    old_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<uint8_t*>(bits);
    width_ = width;
    rows_ = rows;
    stride_ = ((static_cast<size_t>(width) * bitsPerPixel + 31) / 32) * 4;
    return IMG_OK;
  }

  // Fills the section with colour (1 bit: the nearer of the two colours)
  // and plays the picture stretched to width x height with page row y at
  // the section's top row.  The fill is written directly, so that it is the
  // colour itself and never a dithered pattern.
  uint32_t Play(HENHMETAFILE picture, COLORREF colour, uint32_t height, uint32_t y) {
    GdiFlush();
    Fill(colour);
    RECT place = {0, -static_cast<LONG>(y), static_cast<LONG>(width_), static_cast<LONG>(height) - static_cast<LONG>(y)};
    if (!PlayEnhMetaFile(dc_, picture, &place)) return LastWin32Status();
    GdiFlush();
    return IMG_OK;
  }

  // Row j of the band, counted from its top.
  const uint8_t* Row(uint32_t j) const { return bits_ + (rows_ - 1 - j) * stride_; }

 private:
  void Fill(COLORREF colour) {
    const uint8_t b = GetBValue(colour), g = GetGValue(colour), r = GetRValue(colour);
    if (bitsPerPixel_ == 1) {
      const uint32_t d0 = ColorDistance(b, g, r, colours_[0].rgbBlue, colours_[0].rgbGreen, colours_[0].rgbRed);
      const uint32_t d1 = ColorDistance(b, g, r, colours_[1].rgbBlue, colours_[1].rgbGreen, colours_[1].rgbRed);
      memset(bits_, d1 < d0 ? 0xFF : 0x00, stride_ * rows_);
      return;
    }
    for (uint32_t x = 0; x < width_; ++x) {
      bits_[3 * x] = b;
      bits_[3 * x + 1] = g;
      bits_[3 * x + 2] = r;
    }
    for (uint32_t j = 1; j < rows_; ++j) memcpy(bits_ + j * stride_, bits_, stride_);
  }

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint8_t* bits_ = nullptr;
  uint32_t width_ = 0, rows_ = 0, bitsPerPixel_ = 24;
  size_t stride_ = 0;
  VKR_RGBQUAD colours_[2] = {};
};

// ---- the band driver -----------------------------------------------------------

// Bands are as tall as the target's frame buffer locks at once, and no
// section holds more than this many bytes (shorter bands draw the same
// pixels).
constexpr uint64_t kMaxSectionBytes = 16u << 20;

// The checks every rasteriser makes: a picture, a target of the page's
// size with a frame buffer in one of the formats.
uint32_t CheckTarget(const PageDescriptor* page, const PageDescriptor* target, uint32_t formatA, uint32_t formatB) {
  if (!PictureOf(page)) return IMG_E_WRONGSTATE;
  if (!target || !target->frameBuffer) return IMG_E_INVALIDARG;
  if (target->pixelFormat != formatA && target->pixelFormat != formatB) return IMG_E_INVALIDARG;
  const int32_t w = page->bitmapInfo.biWidth, h = page->bitmapInfo.biHeight;
  if (w <= 0 || h <= 0) return IMG_E_INVALIDARG;
  DFrameBuffer* fb = target->frameBuffer;
  if (fb->GetWidth() != static_cast<uint32_t>(w) || fb->GetHeight() != static_cast<uint32_t>(h)) return IMG_E_INVALIDARG;
  return IMG_OK;
}

// Plays the picture band by band into `sections` sections (each filled with
// its colour first) and hands each band to write(rows of the sections, the
// target rows locked for writing, band rows, width).
template <uint32_t Sections, typename Write>
uint32_t RunBands(const PageDescriptor* page, PageDescriptor* target, uint32_t bitsPerPixel,
                  const COLORREF (&colours)[Sections], DCallback* progress, Write write) {
  const HENHMETAFILE picture = PictureOf(page);
  const uint32_t width = static_cast<uint32_t>(page->bitmapInfo.biWidth);
  const uint32_t height = static_cast<uint32_t>(page->bitmapInfo.biHeight);
  DFrameBuffer* fb = target->frameBuffer;
  uint64_t band = fb->GetMaxRows(width);
  const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32) * 4;
  if (band * rowBytes > kMaxSectionBytes) band = kMaxSectionBytes / rowBytes;
  if (band > height) band = height;
  if (band == 0) band = 1;

  BandSection sections[Sections];
  for (uint32_t s = 0; s < Sections; ++s) {
    const uint32_t st = sections[s].Make(width, static_cast<uint32_t>(band), bitsPerPixel,
                                         bitsPerPixel == 1 ? target->palette : nullptr);
    if (IMG_FAILED(st)) return st;
  }
  if (progress) progress->Start(height);
  uint32_t st = IMG_OK;
  for (uint32_t y = 0; y < height && !IMG_FAILED(st); y += static_cast<uint32_t>(band)) {
    const uint32_t rows = static_cast<uint32_t>(height - y < band ? height - y : band);
    for (uint32_t s = 0; s < Sections && !IMG_FAILED(st); ++s) st = sections[s].Play(picture, colours[s], height, y);
    if (IMG_FAILED(st)) break;
    VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(width), static_cast<int32_t>(y + rows)};
    DBitsData bits;
    st = fb->LockRect(&r, VKR_ACCESS_WRITE, &bits);
    if (IMG_FAILED(st)) break;
    for (uint32_t j = 0; j < rows; ++j) {
      const uint8_t* src[Sections];
      for (uint32_t s = 0; s < Sections; ++s) src[s] = sections[s].Row(j);
      write(src, bits.bits + static_cast<ptrdiff_t>(j) * bits.stride, width);
    }
    st = fb->UnlockRect(&bits);
    if (!IMG_FAILED(st) && progress && !progress->Tick(rows)) st = IMG_E_CANCELLED;
  }
  if (progress) progress->Finish();
  return st;
}

// ---- row writers ----------------------------------------------------------------

void WriteBgr(const uint8_t* const* src, uint8_t* dst, uint32_t width) { memcpy(dst, src[0], 3 * static_cast<size_t>(width)); }

void WriteGray(const uint8_t* const* src, uint8_t* dst, uint32_t width) {
  const uint8_t* s = src[0];
  for (uint32_t x = 0; x < width; ++x, s += 3) dst[x] = static_cast<uint8_t>(GrayValue(s[0], s[1], s[2]));
}

void WriteMono(const uint8_t* const* src, uint8_t* dst, uint32_t width) { memcpy(dst, src[0], (width + 7) / 8); }

// From the rendering over white t (src[0]) and over black k (src[1]): the
// picture's alpha is 255 - (t - k), on the blue byte, modulo 256; a fully
// transparent pixel takes the background, any other the un-premultiplied
// black rendering.
template <uint32_t Format>
struct AlphaWriter {
  uint8_t bg[3];  // blue, green, red of the background
  void operator()(const uint8_t* const* src, uint8_t* dst, uint32_t width) const {
    const uint8_t* t = src[0];
    const uint8_t* k = src[1];
    for (uint32_t x = 0; x < width; ++x, t += 3, k += 3) {
      const uint32_t a = (255u - static_cast<uint32_t>(t[0] - k[0])) & 0xFFu;
      if constexpr (Format == IMG_PF_BGRA32) {
        uint8_t* d = dst + 4 * x;
        if (a == 0) {
          d[0] = bg[0];
          d[1] = bg[1];
          d[2] = bg[2];
        } else {
          d[0] = static_cast<uint8_t>(Unpremultiply(k[0], a));
          d[1] = static_cast<uint8_t>(Unpremultiply(k[1], a));
          d[2] = static_cast<uint8_t>(Unpremultiply(k[2], a));
        }
        d[3] = static_cast<uint8_t>(a);
      } else {
        uint8_t* d = dst + 2 * x;
        d[0] = static_cast<uint8_t>(a == 0 ? GrayValue(bg[0], bg[1], bg[2]) : Unpremultiply(GrayValue(k[0], k[1], k[2]), a));
        d[1] = static_cast<uint8_t>(a);
      }
    }
  }
};

}  // namespace

// ---- the slots --------------------------------------------------------------------

uint32_t VKR_CALL VectorReleasePicture(PageDescriptor* page) {
  HENHMETAFILE picture = PictureOf(page);
  if (!picture) return IMG_OK;
  page->enhMetafile = nullptr;
  return DeleteEnhMetaFile(picture) ? IMG_OK : LastWin32Status();
}

uint32_t VKR_CALL VectorCopyPicture(PageDescriptor* source, PageDescriptor* dest) {
  HENHMETAFILE picture = PictureOf(source);
  if (!picture) return IMG_OK;
  if (!dest) return IMG_E_INVALIDARG;
  HENHMETAFILE copy = CopyEnhMetaFileW(picture, nullptr);
  if (!copy) return LastWin32Status();
  HENHMETAFILE old = PictureOf(dest);
  dest->enhMetafile = copy;
  if (old && old != picture) DeleteEnhMetaFile(old);
  return IMG_OK;
}

uint32_t VKR_CALL VectorSetPictureSize(PageDescriptor* page, uint32_t width, uint32_t height) {
  if (!PictureOf(page)) return IMG_E_WRONGSTATE;
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return IMG_E_INVALIDARG;
  page->bitmapInfo.biWidth = static_cast<int32_t>(width);
  page->bitmapInfo.biHeight = static_cast<int32_t>(height);
  return IMG_OK;
}

uint32_t VKR_CALL VectorGetPictureCopy(PageDescriptor* page, void** enhMetafile) {
  HENHMETAFILE picture = PictureOf(page);
  if (!picture) return IMG_E_WRONGSTATE;
  if (!enhMetafile) return IMG_E_INVALIDARG;
  HENHMETAFILE copy = CopyEnhMetaFileW(picture, nullptr);
  if (!copy) return LastWin32Status();
  *enhMetafile = copy;
  return IMG_OK;
}

uint32_t VKR_CALL VectorUnsupported(PageDescriptor*) { return IMG_E_NOTFORPAGEKIND; }

uint32_t VKR_CALL VectorRasterize(PageDescriptor* page, PageDescriptor* target, uint32_t background,
                                  DCallback* progress) {
  uint32_t st = CheckTarget(page, target, IMG_PF_GRAY8, IMG_PF_BGR24);
  if (IMG_FAILED(st)) return st;
  const COLORREF colours[1] = {BackgroundOf(background)};
  if (target->pixelFormat == IMG_PF_BGR24) return RunBands(page, target, 24, colours, progress, WriteBgr);
  return RunBands(page, target, 24, colours, progress, WriteGray);
}

uint32_t VKR_CALL VectorRasterizeAlpha(PageDescriptor* page, PageDescriptor* target, uint32_t background,
                                       DCallback* progress) {
  uint32_t st = CheckTarget(page, target, IMG_PF_GRAYA16, IMG_PF_BGRA32);
  if (IMG_FAILED(st)) return st;
  const COLORREF bg = BackgroundOf(background);
  const uint8_t bgr[3] = {GetBValue(bg), GetGValue(bg), GetRValue(bg)};
  const COLORREF colours[2] = {RGB(255, 255, 255), RGB(0, 0, 0)};
  if (target->pixelFormat == IMG_PF_BGRA32)
    return RunBands(page, target, 24, colours, progress, AlphaWriter<IMG_PF_BGRA32>{{bgr[0], bgr[1], bgr[2]}});
  return RunBands(page, target, 24, colours, progress, AlphaWriter<IMG_PF_GRAYA16>{{bgr[0], bgr[1], bgr[2]}});
}

uint32_t VKR_CALL VectorRasterizeMono(PageDescriptor* page, PageDescriptor* target, uint32_t background,
                                      DCallback* progress) {
  if (!PictureOf(page)) return IMG_E_WRONGSTATE;
  if (target && target->frameBuffer && (target->frameBuffer->GetBPP() != 1 || target->bitmapInfo.biBitCount != 1))
    return IMG_E_INVALIDARG;
  uint32_t st = CheckTarget(page, target, IMG_PF_MONO, IMG_PF_MONO);
  if (IMG_FAILED(st)) return st;
  const COLORREF colours[1] = {BackgroundOf(background)};
  return RunBands(page, target, 1, colours, progress, WriteMono);
}

uint32_t VKR_CALL VectorDrawPicture(PageDescriptor* page, void* hdc, const VKR_RECT* dest, double left, double top,
                                    double right, double bottom) {
  HENHMETAFILE picture = PictureOf(page);
  if (!picture) return IMG_E_WRONGSTATE;
  if (!hdc || !dest || !(right != left) || !(bottom != top)) return IMG_E_INVALIDARG;
  const double sx = static_cast<double>(dest->right - dest->left) / (right - left);
  const double sy = static_cast<double>(dest->bottom - dest->top) / (bottom - top);
  const double x = dest->left - sx * left, y = dest->top - sy * top;
  const double w = page->bitmapInfo.biWidth * sx, h = page->bitmapInfo.biHeight * sy;
  RECT place;
  place.left = static_cast<LONG>(x);
  place.top = static_cast<LONG>(y);
  place.right = place.left + static_cast<LONG>(w);
  place.bottom = place.top + static_cast<LONG>(h);
  HDC dc = static_cast<HDC>(hdc);
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  const BOOL played = PlayEnhMetaFile(dc, picture, &place);
  const uint32_t st = played ? IMG_OK : LastWin32Status();
  if (oldMode) SetStretchBltMode(dc, oldMode);
  return st;
}

const VectorFunctions kVectorPageTable = {
    sizeof(VectorFunctions), 0,
    VectorReleasePicture,    VectorCopyPicture,    VectorSetPictureSize, VectorGetPictureCopy, VectorUnsupported,
    VectorRasterize,         VectorRasterizeAlpha, VectorDrawPicture,    VectorRasterizeMono,
};

// Enhanced metafiles and pages (Windows): the picture of a vector page for
// the caller, and stamping a metafile onto a raster page.
//
// Contents
//   IMG_PageGetEnhMetafile
//   PageStampEnhMetafile (ordinal 195)
#include <windows.h>

#include <string.h>

#include "core/page.h"
#include "vkrlib30.h"

namespace {

// A DIB section of the stamp's target selected into nothing, with its bits.
struct StampBuffer {
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  ~StampBuffer() {
    if (bitmap) DeleteObject(bitmap);
  }
};

// Plays the metafile into buffer (cleared to fill first) over the whole
// target of width x height.  false when GDI fails.
bool PlayInto(HDC dc, StampBuffer& buffer, HENHMETAFILE metafile, const BITMAPINFO* info, size_t bytes,
              uint8_t fill, int32_t width, int32_t height) {
  void* bits = nullptr;
  buffer.bitmap = CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!buffer.bitmap || !bits) return false;
  buffer.bits = static_cast<uint8_t*>(bits);
  memset(buffer.bits, fill, bytes);
  HGDIOBJ old = SelectObject(dc, buffer.bitmap);
  if (!old) return false;
  RECT place = {0, 0, width, height};
  PlayEnhMetaFile(dc, metafile, &place);
  GdiFlush();
  SelectObject(dc, old);
  return true;
}

inline uint32_t Bit(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }

// One row of the merge.  black: the rendering over 0, white: over 255.
// page: the page row at the target's left edge (bit offset `bit` for 1-bit
// pages).  Unpainted pixels keep the page, painted ones take the picture.
void MergeRow(uint32_t format, uint8_t* page, uint32_t bit, const uint8_t* black, const uint8_t* white,
              uint32_t width) {
  switch (format) {
    case IMG_PF_MONO:
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t at = bit + x;
        const uint32_t mask = 0x80u >> (at & 7);
        uint8_t& byte = page[at >> 3];
        const uint32_t p = (byte & mask) ? 1u : 0u;
        const uint32_t v = (p & Bit(white, x)) | Bit(black, x);
        byte = static_cast<uint8_t>(v ? (byte | mask) : (byte & ~mask));
      }
      break;
    case IMG_PF_GRAYA16:
      for (uint32_t x = 0; x < width; ++x)
        if (black[x] == white[x]) {
          page[2 * x] = black[x];
          page[2 * x + 1] = 255;
        }
      break;
    case IMG_PF_BGRA32:
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* k = black + 3 * x;
        const uint8_t* t = white + 3 * x;
        if (k[0] == t[0] && k[1] == t[1] && k[2] == t[2]) {
          uint8_t* d = page + 4 * x;
          d[0] = k[0];
          d[1] = k[1];
          d[2] = k[2];
          d[3] = 255;
        }
      }
      break;
    default: {  // 8 and 24 bits: byte by byte
      const size_t n = static_cast<size_t>(width) * (format == IMG_PF_BGR24 ? 3 : 1);
      for (size_t i = 0; i < n; ++i) page[i] = static_cast<uint8_t>((page[i] & white[i]) | black[i]);
      break;
    }
  }
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageGetEnhMetafile(IMG_PAGE handle, IMG_HENHMETAFILE* out, int32_t copy) {
  PageRecord* page = PageFromHandle(handle);
  if (!page || !out) return IMG_E_INVALIDARG;
  HENHMETAFILE picture = static_cast<HENHMETAFILE>(page->d.enhMetafile);
  if (!picture) return IMG_E_INVALIDFORMAT;
  if (!copy) {
    *out = picture;
    return IMG_OK;
  }
  HENHMETAFILE duplicate = CopyEnhMetaFileW(picture, nullptr);
  if (!duplicate) return IMG_WIN32_STATUS(GetLastError());
  *out = duplicate;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL PageStampEnhMetafile(IMG_PAGE handle, IMG_HENHMETAFILE metafile, const VKR_RECT* rect,
                                                  uint32_t flags) {
  (void)flags;
  uint32_t st = PageCheck(handle);
  if (st != IMG_OK) return st;
  if (!metafile) return IMG_E_INVALIDARG;
  PageRecord* page = reinterpret_cast<PageRecord*>(handle);
  const uint32_t format = page->d.pixelFormat;
  DFrameBuffer* fb = page->d.frameBuffer;
  if (format < IMG_PF_MONO || format > IMG_PF_BGRA32 || !fb) return IMG_E_INVALIDFORMAT;

  const int32_t w = static_cast<int32_t>(PageWidth(&page->d)), h = static_cast<int32_t>(PageHeight(&page->d));
  VKR_RECT t = {0, 0, w, h};
  if (rect) {
    if (rect->left > t.left) t.left = rect->left;
    if (rect->top > t.top) t.top = rect->top;
    if (rect->right < t.right) t.right = rect->right;
    if (rect->bottom < t.bottom) t.bottom = rect->bottom;
    if (t.left >= t.right || t.top >= t.bottom) return IMG_E_INVALIDARG;
  }
  if (t.left >= t.right || t.top >= t.bottom) return IMG_OK;
  const int32_t tw = t.right - t.left, th = t.bottom - t.top;

  // The page's header and palette for the target's size; pages with alpha
  // are drawn without it (gray, 24 bits).
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD palette[256];
  } info;
  memset(&info, 0, sizeof info);
  const uint32_t bits = format == IMG_PF_GRAYA16 ? 8 : format == IMG_PF_BGRA32 ? 24 : PageBpp(&page->d);
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = tw;
  info.header.biHeight = th;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits);
  info.header.biCompression = BI_RGB;
  if (bits <= 8) {
    info.header.biClrUsed = PagePaletteCount(&page->d);
    memcpy(info.palette, page->d.palette, sizeof info.palette);
  }
  const size_t stride = ((static_cast<size_t>(tw) * bits + 31) / 32) * 4;
  const size_t bytes = stride * static_cast<size_t>(th);

  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return IMG_E_WRONGSTATE;
  StampBuffer black, white;
  HENHMETAFILE picture = static_cast<HENHMETAFILE>(metafile);
  const BITMAPINFO* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
  const bool made = PlayInto(dc, black, picture, bmi, bytes, 0, tw, th) &&
                    PlayInto(dc, white, picture, bmi, bytes, 255, tw, th);
  DeleteDC(dc);
  if (!made) return IMG_E_WRONGSTATE;

  const uint32_t bpp = PageBpp(&page->d);
  st = IMG_OK;
  for (int32_t j = 0; j < th && st == IMG_OK; ++j) {
    DBitsData locked;
    uint8_t* row = fb->LockRow(static_cast<uint32_t>(t.top + j), VKR_ACCESS_READWRITE, &locked, &st);
    if (!row) {
      if (!IMG_FAILED(st)) st = IMG_E_WRONGSTATE;
      break;
    }
    // The target's left edge in the row (1-bit rows: byte and bit).
    const size_t first = static_cast<size_t>(t.left) * bpp + (format == IMG_PF_MONO ? locked.bitOffset : 0u);
    const size_t from = static_cast<size_t>(th - 1 - j) * stride;  // DIB rows run bottom-up
    MergeRow(format, row + first / 8, static_cast<uint32_t>(first & 7), black.bits + from, white.bits + from,
             static_cast<uint32_t>(tw));
    const uint32_t un = fb->UnlockRow(&locked);
    if (IMG_FAILED(un)) st = un;
  }
  if (st == IMG_OK) page->d.changeFlags |= 1u;
  return st;
}

// The clipboard: IMG_PageCopyToClipboard, IMG_PageCreateFromClipboard.
//
// Written: CF_PALETTE, CF_DIB (the page's layout; 32 bits with bit fields;
// gray with alpha as 8-bit gray), CF_BITMAP.  Read, in the default order or
// the caller's: CF_DIB (the block parsed as outside input by DibBlockToPage,
// sized by GlobalSize), CF_BITMAP (with CF_PALETTE), CF_ENHMETAFILE,
// CF_METAFILEPICT and CF_TIFF (their bytes loaded by the registered
// formats).
#include <windows.h>

#include <string.h>

#include "formats/bmp/dib_block.h"
#include "gdi/bitmaps.h"
#include "gdi/dib_bridge.h"
#include "vkrlib30.h"

namespace {

constexpr uint32_t kDpiX = 0x44504958u;  // 'DPIX'
constexpr uint32_t kDpiY = 0x44504959u;  // 'DPIY'
const int32_t kDefaultOrder[5] = {CF_DIB, CF_BITMAP, CF_ENHMETAFILE, CF_METAFILEPICT, CF_TIFF};

// Pixels per metre of a page's resolution parameter (missing or below 2: 72).
LONG PelsPerMeter(PageRecord* page, uint32_t id) {
  uint32_t dpi = 0;
  // A missing parameter block, a failed lookup and a value of 0 or 1 all fall back to 72. MulDiv
  // rounds to nearest, so 72 dpi gives 2835 (720000 / 254 = 2834.6) and 300 dpi gives 11811.
  if (!page->d.formatParams || page->d.formatParams->GetLong(id, &dpi) != IMG_OK || dpi < 2) dpi = 72;
  return MulDiv(int(dpi), 10000, 254);
}

void PutPalette(PageRecord* page) {
  const uint32_t n = PagePaletteCount(&page->d) < 256 ? PagePaletteCount(&page->d) : 256;
  if (n == 0) return;
  // Same layout as LOGPALETTE, whose own declaration has room for one entry only; this one holds
  // the 256 that the count is capped at.
  struct {
    WORD version;
    WORD count;
    PALETTEENTRY entries[256];
  } logical;
  logical.version = 0x300;
  logical.count = WORD(n);
  for (uint32_t i = 0; i < n; ++i) {
    const VKR_RGBQUAD& q = page->d.palette[i];
    logical.entries[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical));
  // Once SetClipboardData succeeds the system owns the palette and it must not be deleted here;
  // only a refused one is still ours.
  if (palette && !SetClipboardData(CF_PALETTE, palette)) DeleteObject(palette);
}

// Builds one packed block: the header, then the colour table or bit masks, then the rows of the
// clipped rectangle. headerBytes is both the amount copied from info and the offset of the first
// row, so tableBytes must match what the header announces.
void PutDib(PageRecord* page, const VKR_RECT& r) {
  const uint32_t format = page->d.pixelFormat;
  const uint32_t viewFormat = DibViewFormat(format);
  const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  DibInfo info;
  DibInfoForPage(&page->d, int32_t(w), int32_t(h), false, &info);
  const uint32_t bits = info.header.biBitCount;
  // Stays zero when neither branch below applies; the rows then follow the header directly.
  uint32_t tableBytes = 0;
  if (format <= IMG_PF_GRAYA16) {
    // Gray with alpha takes the page's 256-entry gray ramp.  A palette
    // page without entries in use still gets the table its header implies.
    uint32_t n = PagePaletteCount(&page->d) < 256 ? PagePaletteCount(&page->d) : 256;
    // An 8-bit page with no entries in use gets 1 << 8 = 256 colours, a table of 1024 bytes.
    if (n == 0) n = 1u << bits;
    info.header.biClrUsed = n;
    memcpy(info.colors, page->d.palette, sizeof info.colors);
    tableBytes = info.header.biClrUsed * 4;
  } else if (format == IMG_PF_BGRA32) {
    // With BI_BITFIELDS three DWORD masks (red, green, blue) stand where the colour table would,
    // so the rows start at 40 + 12 = 52 bytes.
    info.header.biCompression = BI_BITFIELDS;
    const DWORD masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    memcpy(info.colors, masks, sizeof masks);
    tableBytes = sizeof masks;
  }
  info.header.biXPelsPerMeter = PelsPerMeter(page, kDpiX);
  info.header.biYPelsPerMeter = PelsPerMeter(page, kDpiY);
  const uint64_t headerBytes = sizeof(BITMAPINFOHEADER) + tableBytes;
  // Summed in 64 bits so that a large page cannot wrap the size before the limit below is tested,
  // even where SIZE_T has 32 bits.
  const uint64_t total = headerBytes + uint64_t(h) * DibStride(w, bits);
  if (total > SIZE_MAX / 2) return;
  // The clipboard takes movable memory only. Zero filling keeps bytes that the row copy does not
  // write from carrying old heap contents to other programs.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(total));
  if (!block) return;
  uint8_t* p = static_cast<uint8_t*>(GlobalLock(block));
  // Stands as the result if the lock fails, so that the block is freed at the end instead of being
  // offered.
  uint32_t st = IMG_E_OUTOFMEMORY;
  if (p) {
    memcpy(p, &info, size_t(headerBytes));
    DibView view;
    st = view.Init(viewFormat, w, h, p + headerBytes, false, page->d.palette, info.header.biClrUsed);
    if (!IMG_FAILED(st)) st = DibCopyFromPage(view, &page->d, r, nullptr);
    GlobalUnlock(block);
  }
  // The block passes to the system only when SetClipboardData accepts it; after a failed copy or a
  // refusal it is freed here.
  if (IMG_FAILED(st) || !SetClipboardData(CF_DIB, block)) GlobalFree(block);
}

void PutBitmap(PageRecord* page, const VKR_RECT& r) {
  HBITMAP bitmap = nullptr;
  CompatibleBitmapOfPage(page, r, nullptr, &bitmap);
  if (bitmap && !SetClipboardData(CF_BITMAP, bitmap)) DeleteObject(bitmap);
}

// ---- reading ---------------------------------------------------------------------

uint32_t WindowsError() { return IMG_WIN32_STATUS(GetLastError()); }

// The first page of bytes loaded by the registered formats; the result is
// the loader's (the index of the format that read them) or a failure.
uint32_t PageFromBytes(const void* bytes, size_t size, IMG_PAGE* out) {
  IMG_IMAGE image = nullptr;
  uint32_t st = IMG_ImageCreateEmpty(&image);
  if (IMG_FAILED(st)) return st;
  st = IMG_ImageLoadFromMemory(image, bytes, size);
  if (!IMG_FAILED(st)) {
    IMG_PAGE page = nullptr;
    // Taking the page out of the image lets it outlive IMG_ImageDestroy below; st keeps the
    // loader's format index.
    const uint32_t taken = IMG_ImageRemovePage(image, 0, &page);
    if (IMG_FAILED(taken) || !page)
      st = IMG_FAILED(taken) ? taken : IMG_E_NODATA;
    else
      *out = page;
  }
  IMG_ImageDestroy(image);
  return st;
}

uint32_t ReadDib(IMG_PAGE* out) {
  HANDLE h = GetClipboardData(CF_DIB);
  if (!h) return IMG_E_NODATA;
  const SIZE_T size = GlobalSize(h);
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
  if (!p) return IMG_E_NODATA;
  const uint32_t st = DibBlockToPage(p, size, out);
  // The handle still belongs to the clipboard, so it is unlocked and never freed.
  GlobalUnlock(h);
  return st;
}

uint32_t ReadBitmap(IMG_PAGE* out) {
  HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  if (!bitmap) return IMG_E_NODATA;
  // The palette is optional: with null, PageFromBitmap uses the stock default palette.
  HPALETTE palette =
      IsClipboardFormatAvailable(CF_PALETTE) ? static_cast<HPALETTE>(GetClipboardData(CF_PALETTE)) : nullptr;
  return PageFromBitmap(bitmap, palette, out);
}

// Bytes of a metafile handed over by a Windows call (size query, then copy).
template <typename GetBits>
uint32_t PageFromMetafileBits(const GetBits& get, IMG_PAGE* out) {
  const UINT size = get(0u, nullptr);
  if (size == 0) return WindowsError();
  uint8_t* bytes = static_cast<uint8_t*>(MKallocI(size, 255));
  if (!bytes) return IMG_E_OUTOFMEMORY;
  uint32_t st;
  // The copy must return exactly the size queried; a shorter result is treated as a failure and
  // its bytes are not parsed.
  if (get(size, bytes) != size)
    st = WindowsError();
  else
    st = PageFromBytes(bytes, size, out);
  MKfree(bytes);
  return st;
}

uint32_t ReadEnhMetafile(IMG_PAGE* out) {
  HENHMETAFILE emf = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
  if (!emf) return IMG_E_NODATA;
  return PageFromMetafileBits([emf](UINT n, BYTE* b) { return GetEnhMetaFileBits(emf, n, b); }, out);
}

uint32_t ReadMetafilePict(IMG_PAGE* out) {
  HANDLE h = GetClipboardData(CF_METAFILEPICT);
  if (!h) return IMG_E_NODATA;
  // The block is another program's: it must hold the whole record.
  if (GlobalSize(h) < sizeof(METAFILEPICT)) return IMG_E_NODATA;
  const METAFILEPICT* pict = static_cast<const METAFILEPICT*>(GlobalLock(h));
  if (!pict) return WindowsError();
  // The handle is copied out while the block is locked; the metafile's bits are fetched through it
  // after the unlock.
  HMETAFILE wmf = pict->hMF;
  GlobalUnlock(h);
  if (!wmf) return IMG_E_NODATA;
  return PageFromMetafileBits([wmf](UINT n, BYTE* b) { return GetMetaFileBitsEx(wmf, n, b); }, out);
}

uint32_t ReadTiff(IMG_PAGE* out) {
  HANDLE h = GetClipboardData(CF_TIFF);
  if (!h) return IMG_E_NODATA;
  const SIZE_T size = GlobalSize(h);
  if (size == 0) return WindowsError();
  const void* p = GlobalLock(h);
  if (!p) return WindowsError();
  // The block stays locked for the whole load, because the loader reads straight from this memory.
  const uint32_t st = PageFromBytes(p, size, out);
  GlobalUnlock(h);
  return st;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageCopyToClipboard(IMG_PAGE handle, uint32_t flags, const VKR_RECT* rect) {
  const uint32_t st = PageCheck(handle);
  if (st != IMG_OK) return st;
  PageRecord* page = reinterpret_cast<PageRecord*>(handle);
  if (PageIsVector(&page->d) || !page->d.frameBuffer) return IMG_E_INVALIDFORMAT;
  VKR_RECT r;
  if (!DibClipToPage(&page->d, rect, &r)) return IMG_E_INVALIDARG;
  // Every check of the page and rectangle comes before this, so no early return leaves the
  // clipboard open.
  if (!OpenClipboard(nullptr)) return WindowsError();
  if (flags & IMG_CLIP_EMPTY) EmptyClipboard();
  if (flags & IMG_CLIP_PALETTE) PutPalette(page);
  if (flags & IMG_CLIP_DIB) PutDib(page, r);
  if (flags & IMG_CLIP_BITMAP) PutBitmap(page, r);
  CloseClipboard();
  // The Put helpers report nothing back: success means the arguments were accepted and the
  // clipboard opened, not that each requested format was placed.
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageCreateFromClipboard(IMG_PAGE* out, int32_t* formats, uint32_t* count) {
  if (!out) return IMG_E_INVALIDARG;
  *out = nullptr;
  // The caller's list counts only when both pointers are given and the count is not zero;
  // otherwise the default order is used and *count is left alone.
  const bool callers = formats && count && *count;
  const int32_t* list = callers ? formats : kDefaultOrder;
  const uint32_t n = callers ? *count : 5u;
  if (!OpenClipboard(nullptr)) return WindowsError();
  uint32_t st = IMG_OK;
  uint32_t index = 0;
  IMG_PAGE page = nullptr;
  for (; index < n && !page; ++index) {
    switch (list[index]) {
      case CF_DIB:
        st = ReadDib(&page);
        break;
      case CF_BITMAP:
        st = ReadBitmap(&page);
        break;
      case CF_ENHMETAFILE:
        st = ReadEnhMetafile(&page);
        break;
      case CF_METAFILEPICT:
        st = ReadMetafilePict(&page);
        break;
      case CF_TIFF:
        st = ReadTiff(&page);
        break;
      default:
        break;  // not a format pages are read from
    }
    // A page that came with a failing status is dropped, so the loop goes on to the next format.
    if (page && IMG_FAILED(st)) {
      IMG_PageDestroy(page);
      page = nullptr;
    }
  }
  CloseClipboard();
  if (page) {
    *out = page;
    // On return *count is the position of the format that was read, not a number of formats. The
    // loop steps index once more before it stops: for {CF_TIFF, CF_DIB} read as CF_DIB, index ends
    // at 2 and *count becomes 1.
    if (callers) *count = index - 1;
  }
  // For metafiles and TIFF a success is the loader's format index, which need not equal IMG_OK;
  // test it with IMG_FAILED.
  return st;
}

// Pages and DIB memory (see dib_bridge.h).
#include "gdi/dib_bridge.h"

#include <string.h>

#include "color/copy_convert.h"
#include "vkrlib30.h"

namespace {

// Carries pixels between pages and DIB memory in both directions. A page rectangle is first
// described as a DIB header with a colour table, a DIB section is created from that, and its bits
// are wrapped in a page-like view so that the same copy workers serve both sides. The way back
// normally uses a worker too; only gray views returning to gray-with-alpha pages take a
// hand-written row loop. The view borrows its memory, so the bitmap has to outlive it.
constexpr uint32_t kCopyFlags = 3u;  // the flags the device-context copies pass

// Gray values of a view row into the gray bytes of a gray-with-alpha row.
void GrayIntoGrayAlpha(uint8_t* d, const uint8_t* s, uint32_t width) {
  // Only even bytes are written, so each alpha byte at 2x + 1 survives: grays 10, 20 over 1, 255,
  // 2, 128 give 10, 255, 20, 128.
  for (uint32_t x = 0; x < width; ++x) d[2 * x] = s[x];
}

}  // namespace

void DibInfoForPage(const PageDescriptor* page, int32_t width, int32_t height, bool topDown, DibInfo* out) {
  memset(out, 0, sizeof *out);
  const uint32_t format = DibViewFormat(page->pixelFormat);
  BITMAPINFOHEADER& h = out->header;
  // The page's header is the starting point, so fields not overwritten below, such as the
  // resolution, carry over to the DIB.
  h = *reinterpret_cast<const BITMAPINFOHEADER*>(&page->bitmapInfo);
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = topDown ? -height : height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(BitsPerPixelOfFormat(format));
  h.biCompression = BI_RGB;
  h.biSizeImage = 0;
  if (page->pixelFormat == IMG_PF_GRAYA16) {
    // For an 8-bit DIB a colour count of 0 means the full 256 entries, which the ramp fills.
    h.biClrUsed = 0;
    for (uint32_t i = 0; i < 256; ++i) out->colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  } else if (format <= IMG_PF_GRAY8) {
    // Capped because the colour table has room for 256 entries.
    const uint32_t n = PagePaletteCount(page) < 256 ? PagePaletteCount(page) : 256;
    h.biClrUsed = n;
    memcpy(out->colors, page->palette, n * sizeof(RGBQUAD));
  } else {
    h.biClrUsed = 0;
  }
}

DibView::~DibView() {
  if (d_.frameBuffer) d_.frameBuffer->Release();
}

uint32_t DibView::Init(uint32_t format, uint32_t width, uint32_t height, void* bits, bool topDown,
                       const VKR_RGBQUAD* palette, uint32_t paletteCount, uint32_t rowBytes) {
  const uint32_t bpp = BitsPerPixelOfFormat(format);
  // Sizes above INT32_MAX would not survive the signed casts below. A call refused here leaves an
  // earlier view intact, while a later failure leaves it without a frame buffer.
  if (bpp == 0 || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || !bits)
    return IMG_E_INVALIDARG;
  // The old buffer must go before the memset, which would wipe the only pointer to it.
  if (d_.frameBuffer) {
    d_.frameBuffer->Release();
    d_.frameBuffer = nullptr;
  }
  memset(&d_, 0, sizeof d_);
  const uint32_t stride = rowBytes ? rowBytes : DibStride(width, bpp);
  if (stride > INT32_MAX) return IMG_E_INVALIDARG;
  uint8_t* row0 = static_cast<uint8_t*>(bits);
  int32_t step = static_cast<int32_t>(stride);
  // Row 0 is the top of the picture, stored last in bottom-up memory. With height 3 and stride 8
  // it starts at bits + 16 and the step is -8, so row 2 lands on bits.
  if (!topDown) {
    row0 += static_cast<size_t>(height - 1) * stride;
    step = -step;
  }
  DFrameBuffer* fb = nullptr;
  const uint32_t st = DUserMemFrameBuffer_New(width, height, bpp, step, row0, &fb);
  if (IMG_FAILED(st)) return st;
  d_.pixelFormat = format;
  d_.filePageIndex = -1;
  d_.bitmapInfo.biSize = sizeof(VKR_BITMAPINFOHEADER);
  d_.bitmapInfo.biWidth = static_cast<int32_t>(width);
  d_.bitmapInfo.biHeight = static_cast<int32_t>(height);
  d_.bitmapInfo.biPlanes = 1;
  d_.bitmapInfo.biBitCount = static_cast<uint16_t>(bpp);
  // Gray formats get the ramp and ignore the palette passed in.
  if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
    for (uint32_t i = 0; i < 256; ++i) d_.palette[i] = VKR_RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    d_.bitmapInfo.biClrUsed = 256;
  } else if (palette && paletteCount) {
    const uint32_t n = paletteCount < 256 ? paletteCount : 256;
    memcpy(d_.palette, palette, n * sizeof(VKR_RGBQUAD));
    d_.bitmapInfo.biClrUsed = n;
  }
  d_.bgColor = 0xFF000000u;
  d_.transparentColor = 0xFF000000u;
  d_.frameBuffer = fb;
  return IMG_OK;
}

uint32_t DibCopyFromPage(DibView& view, const PageDescriptor* page, const VKR_RECT& pageRect,
                         DCallback* progress) {
  CopyWorker w = SelectCopyWorker(view.descriptor()->pixelFormat, nullptr, page->pixelFormat, nullptr);
  if (!w) return IMG_E_WRONGSTATE;
  // Only the rectangle's corner is passed on, so the view must already have the rectangle's size.
  return w(view.descriptor(), page, nullptr, static_cast<uint32_t>(pageRect.left),
           static_cast<uint32_t>(pageRect.top), kCopyFlags, progress);
}

uint32_t DibCopyToPage(PageDescriptor* page, const VKR_RECT& pageRect, DibView& view, DCallback* progress) {
  PageDescriptor* v = view.descriptor();
  uint32_t st;
  if (page->pixelFormat == IMG_PF_GRAYA16 && v->pixelFormat == IMG_PF_GRAY8) {
    // The gray values go back; the alpha the context could not show stays.
    // The rectangle cut to the page and to the view's size (the view
    // starts at its pixel 0, 0 on the rectangle's corner).
    VKR_RECT dest = pageRect;
    // Cutting to the view's size must precede the shift for negative edges, since it measures from
    // the original corner. The subtraction is 64-bit so that extreme edges cannot overflow.
    if (int64_t(dest.right) - dest.left > v->bitmapInfo.biWidth) dest.right = dest.left + v->bitmapInfo.biWidth;
    if (int64_t(dest.bottom) - dest.top > v->bitmapInfo.biHeight) dest.bottom = dest.top + v->bitmapInfo.biHeight;
    VKR_RECT src = {0, 0, 0, 0};
    // A dest of -3 to 10 becomes 0 to 10 and reads view columns 3 to 13, so pixels keep their
    // places.
    if (dest.left < 0) {
      src.left = -dest.left;
      dest.left = 0;
    }
    if (dest.top < 0) {
      src.top = -dest.top;
      dest.top = 0;
    }
    if (dest.right > page->bitmapInfo.biWidth) dest.right = page->bitmapInfo.biWidth;
    if (dest.bottom > page->bitmapInfo.biHeight) dest.bottom = page->bitmapInfo.biHeight;
    if (dest.left >= dest.right || dest.top >= dest.bottom) return IMG_OK;
    src.right = src.left + (dest.right - dest.left);
    src.bottom = src.top + (dest.bottom - dest.top);
    const uint32_t width = static_cast<uint32_t>(dest.right - dest.left);
    const uint32_t rows = static_cast<uint32_t>(dest.bottom - dest.top);
    if (progress) progress->Start(rows);
    st = IMG_OK;
    // Both buffers are locked one row at a time. A failure or cancellation ends the loop, but rows
    // already written stay in the page.
    for (uint32_t y = 0; y < rows && !IMG_FAILED(st); ++y) {
      VKR_RECT dr = {dest.left, dest.top + int32_t(y), dest.right, dest.top + int32_t(y) + 1};
      VKR_RECT sr = {src.left, src.top + int32_t(y), src.right, src.top + int32_t(y) + 1};
      DBitsData db, sb;
      st = v->frameBuffer->LockRect(&sr, VKR_ACCESS_READ, &sb);
      if (IMG_FAILED(st)) break;
      // Read-write access, because the alpha bytes already in the row have to be kept.
      st = page->frameBuffer->LockRect(&dr, VKR_ACCESS_READWRITE, &db);
      if (!IMG_FAILED(st)) {
        GrayIntoGrayAlpha(db.bits, sb.bits, width);
        st = page->frameBuffer->UnlockRect(&db);
        page->changeFlags |= 1u;
      }
      // The view's row is unlocked even when the page's lock failed, and the earlier error takes
      // precedence over this status.
      const uint32_t su = v->frameBuffer->UnlockRect(&sb);
      if (!IMG_FAILED(st)) st = su;
      if (!IMG_FAILED(st) && progress && !progress->Tick(1)) st = IMG_E_CANCELLED;
    }
    if (progress) progress->Finish();
    return st;
  }
  CopyWorker w = SelectCopyWorker(page->pixelFormat, nullptr, v->pixelFormat, nullptr);
  if (!w) return IMG_E_WRONGSTATE;
  VKR_RECT dest = pageRect;
  st = w(page, v, &dest, 0, 0, kCopyFlags, progress);
  page->changeFlags |= 1u;
  return st;
}

bool DibSection::Create(HDC dc, const DibInfo& info, HANDLE section, DWORD offset) {
  HDC screen = dc ? nullptr : GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(dc ? dc : screen, info.info(), DIB_RGB_COLORS, &bits, section, offset);
  if (screen) ReleaseDC(nullptr, screen);
  if (!b) return false;
  if (!bits) {
    DeleteObject(b);
    return false;
  }
  // The previous bitmap is deleted only once the new one is complete, so a failed call leaves the
  // object as it was.
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = b;
  bits_ = bits;
  return true;
}

bool DibClipToPage(const PageDescriptor* page, const VKR_RECT* rect, VKR_RECT* out) {
  VKR_RECT r = {0, 0, page->bitmapInfo.biWidth, page->bitmapInfo.biHeight};
  if (rect) {
    if (rect->left > r.left) r.left = rect->left;
    if (rect->top > r.top) r.top = rect->top;
    if (rect->right < r.right) r.right = rect->right;
    if (rect->bottom < r.bottom) r.bottom = rect->bottom;
  }
  // An empty intersection leaves the output untouched: on a 100-wide page, 120 to 150 clips to 120
  // to 100 and returns false.
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

uint32_t DibSectionOfPage(PageRecord* page, const VKR_RECT& rect, HDC dc, HANDLE section, DWORD offset,
                          HBITMAP* out) {
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  DibInfo info;
  DibInfoForPage(&page->d, w, h, false, &info);
  // Declared before the view so that it is destroyed after it. Each early return below deletes the
  // bitmap; only the release at the end hands it to the caller.
  DibSection dib;
  if (!dib.Create(dc, info, section, offset)) return IMG_E_GDI;
  DibView view;
  uint32_t st = view.Init(DibViewFormat(page->d.pixelFormat), uint32_t(w), uint32_t(h), dib.bits(), false,
                          page->d.palette, info.header.biClrUsed);
  if (IMG_FAILED(st)) return st;
  st = DibCopyFromPage(view, &page->d, rect, &page->callback);
  if (st == IMG_E_WRONGSTATE || IMG_FAILED(st)) return st;
  *out = dib.Release();
  return st;
}

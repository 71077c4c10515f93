// The renderer and the three draw operations (see render.h).
//
// Contents
//   window clipping      the source window cut to the page, device edges moved with it
//   composition rows     mask only, alpha, alpha with mask
//   Resample             the scaling engine into the 32-bit target
//   TransferRowsAsTheyAre   1:1 opaque draws straight from the page's rows
//   RenderPage
//   IMG_PageDraw, IMG_PageDrawF, IMG_PageStretchDraw
#include "gdi/render.h"

#include <math.h>
#include <string.h>

#include "core/arith.h"
#include "core/page.h"
#include "core/runtime/progress.h"
#include "gdi/dib_bridge.h"
#include "geometry/scale.h"

namespace {

constexpr uint32_t kAllColours = 0xFFFFFFu;

// The source window l, t, r, b clipped to a page of pw x ph pixels, with
// the device edges dl, dt, dr, db (dl <= dr, dt <= db) moved along at the
// scale factors sx, sy.
struct Mapping {
  double l, t, r, b;
  int32_t dl, dt, dr, db;
};

void ClipWindow(Mapping& m, double sx, double sy, uint32_t pw, uint32_t ph) {
  if (m.l < 0) {
    const int32_t d = static_cast<int32_t>(ceil(m.dl - sx * m.l));
    m.l += (d - m.dl) / sx;
    m.dl = d;
  }
  if (m.t < 0) {
    const int32_t d = static_cast<int32_t>(ceil(m.dt - sy * m.t));
    m.t += (d - m.dt) / sy;
    m.dt = d;
  }
  if (m.r > pw) {
    const int32_t d = static_cast<int32_t>(floor(m.dr - (m.r - pw) * sx));
    m.r -= (m.dr - d) / sx;
    m.dr = d;
  }
  if (m.b > ph) {
    const int32_t d = static_cast<int32_t>(floor(m.db - (m.b - ph) * sy));
    m.b -= (m.db - d) / sy;
    m.db = d;
  }
  // The edges moved in floating point may land a rounding step outside
  // the page, whose pixel the workers would refuse to read.
  if (m.l < 0) m.l = 0;
  if (m.t < 0) m.t = 0;
  if (m.r > pw) m.r = pw;
  if (m.b > ph) m.b = ph;
}

// ---- composition, one call per picture (rows are contiguous) -----------------

// Opaque with a channel mask: the pixel AND the mask.
void MaskPixels(uint8_t* dib, const uint8_t* scratch, size_t count, uint32_t mask) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dib);
  const uint32_t* s = reinterpret_cast<const uint32_t*>(scratch);
  for (size_t i = 0; i < count; ++i) d[i] = s[i] & mask;
}

// Alpha: blue, green and red of the (masked) scratch pixel composed over
// the DIB's with the scratch pixel's alpha; the DIB's fourth byte stays.
template <bool Masked>
void ComposePixels(uint8_t* dib, const uint8_t* scratch, size_t count, uint32_t mask) {
  const uint8_t m0 = uint8_t(mask), m1 = uint8_t(mask >> 8), m2 = uint8_t(mask >> 16);
  for (size_t i = 0; i < count; ++i, dib += 4, scratch += 4) {
    const uint32_t a = scratch[3];
    const uint16_t* fa = g_arith.product[a];
    const uint16_t* ba = g_arith.product[255 - a];
    const uint32_t s0 = Masked ? scratch[0] & m0 : scratch[0];
    const uint32_t s1 = Masked ? scratch[1] & m1 : scratch[1];
    const uint32_t s2 = Masked ? scratch[2] & m2 : scratch[2];
    dib[0] = g_arith.quotient[fa[s0] + ba[dib[0]]];
    dib[1] = g_arith.quotient[fa[s1] + ba[dib[1]]];
    dib[2] = g_arith.quotient[fa[s2] + ba[dib[2]]];
  }
}

// Every pixel (blue, green, red, 0) of the COLORREF colour.
void FillPixels(uint8_t* dib, size_t count, uint32_t colour) {
  const uint32_t v = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  uint32_t* d = reinterpret_cast<uint32_t*>(dib);
  for (size_t i = 0; i < count; ++i) d[i] = v;
}

// Scratch memory of the buffer path.
struct Scratch {
  uint8_t* bytes = nullptr;
  ~Scratch() {
    if (bytes) MKfree(bytes);
  }
};

// A memory context compatible with hdc with one bitmap selected, restored
// and deleted on exit.
struct SelectedDC {
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  SelectedDC(HDC compatible, HGDIOBJ object) {
    dc = CreateCompatibleDC(compatible);
    if (dc) old = SelectObject(dc, object);
  }
  ~SelectedDC() {
    if (dc) {
      if (old) SelectObject(dc, old);
      DeleteDC(dc);
    }
  }
  bool ok() const { return dc && old; }
};

// Expands the 24-bit pixels at the start of each 4 x w byte row into
// blue, green, red, 255, in place, from the right so that nothing is
// overwritten before it is read.
void ExpandRowsInPlace(uint8_t* bits, uint32_t w, uint32_t h) {
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = bits + size_t(y) * w * 4;
    for (uint32_t x = w; x-- > 0;) {
      const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      row[4 * x] = b;
      row[4 * x + 1] = g;
      row[4 * x + 2] = r;
      row[4 * x + 3] = 255;
    }
  }
}

// Resamples the clipped window into target, w x h 32-bit pixels stored
// bottom-up.  24-bit pages go through the engine's same-format worker into
// the first three quarters of each row and are widened afterwards: the
// same bytes as the cross-format worker into format 6 (both compute each
// channel alike), for a third of the work.  The worker's status is not
// reported: a worker that stops leaves the target as prepared.
uint32_t Resample(PageRecord* page, const Mapping& m, uint32_t w, uint32_t h, uint32_t mode, uint8_t* target) {
  const uint32_t format = page->d.pixelFormat;
  const bool widen = format == IMG_PF_BGR24;
  DibView wrapped;
  const uint32_t st = wrapped.Init(widen ? IMG_PF_BGR24 : IMG_PF_BGRA32, w, h, target, false, nullptr, 0, w * 4);
  if (IMG_FAILED(st)) return st;
  ScaleWorker worker =
      SelectScaleWorker(format, nullptr, widen ? IMG_PF_BGR24 : IMG_PF_BGRA32, nullptr, int32_t(mode));
  if (!worker) return IMG_OK;
  DCallbackImpl progress;
  const RECT whole = {0, 0, int32_t(w), int32_t(h)};
  const VKR_RGBQUAD* palette = (format == IMG_PF_MONO || format == IMG_PF_INDEX8) ? page->d.palette : nullptr;
  worker(page->d.frameBuffer, m.l, m.t, m.r, m.b, wrapped.frameBuffer(), reinterpret_cast<const VKR_RECT*>(&whole),
         &progress, palette);
  if (widen) ExpandRowsInPlace(target, w, h);
  return IMG_OK;
}

// 1:1 nearest-neighbour draws of an opaque window of a 24- or 32-bit page
// need no resampling: the page's own rows go to SetDIBitsToDevice, locked
// whole-width in one lock.  False when the frame buffer cannot lock them
// at once, or delivers them at a stride other than a DIB's.
bool TransferRowsAsTheyAre(PageRecord* page, HDC hdc, const Mapping& m, const POINT& origin) {
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t pw = PageWidth(&page->d);
  const int32_t l = int32_t(m.l), t = int32_t(m.t), w = m.dr - m.dl, h = m.db - m.dt;
  if (fb->GetMaxRows(pw) < uint32_t(h)) return false;
  const VKR_RECT rows = {0, t, int32_t(pw), t + h};
  DBitsData b;
  if (IMG_FAILED(fb->LockRect(&rows, VKR_ACCESS_READ, &b))) return false;
  const uint32_t bits = PageBpp(&page->d);
  const bool fits = b.stride == int32_t(DibStride(pw, bits));
  if (fits) {
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = int32_t(pw);
    info.bmiHeader.biHeight = -h;  // top-down: the locked rows in order
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bits);
    SetDIBitsToDevice(hdc, origin.x, origin.y, DWORD(w), DWORD(h), l, 0, 0, UINT(h), b.bits, &info,
                      DIB_RGB_COLORS);
  }
  fb->UnlockRect(&b);
  return fits;
}

}  // namespace

uint32_t RenderPage(IMG_PAGE handle, HDC hdc, const RECT& dest, double l, double t, double r, double b,
                    uint32_t flags, uint32_t mode) {
  uint32_t st = PageCheck(handle);
  if (st != IMG_OK) return st;
  PageRecord* page = reinterpret_cast<PageRecord*>(handle);
  if (!hdc) return IMG_E_INVALIDARG;
  if (!(r - l > 0) || !(b - t > 0)) return IMG_E_INVALIDARG;
  // A mode without a scaling worker would transfer a picture never drawn.
  if (mode > kScaleCubic) return IMG_E_INVALIDARG;
  if (PageIsVector(&page->d)) {
    const VectorFunctions* vf = page->vectorFunctions;
    if (!vf || !vf->DrawPicture) return IMG_E_WRONGSTATE;
    return vf->DrawPicture(&page->d, hdc, reinterpret_cast<const VKR_RECT*>(&dest), l, t, r, b);
  }
  const uint32_t format = page->d.pixelFormat;
  if (!PageHasAlpha(format)) flags |= kDrawOpaque;

  POINT corners[2] = {{dest.left, dest.top}, {dest.right, dest.bottom}};
  if (!LPtoDP(hdc, corners, 2)) return IMG_WIN32_STATUS(GetLastError());
  Mapping m = {l, t, r, b, corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  if (m.dl > m.dr) {
    const int32_t s = m.dl;
    m.dl = m.dr;
    m.dr = s;
  }
  if (m.dt > m.db) {
    const int32_t s = m.dt;
    m.dt = m.db;
    m.db = s;
  }
  const double sx = double(m.dr - m.dl) / (r - l), sy = double(m.db - m.dt) / (b - t);
  const uint32_t pw = PageWidth(&page->d), ph = PageHeight(&page->d);
  if (sx > 0 && sy > 0) ClipWindow(m, sx, sy, pw, ph);
  if (m.l >= m.r || m.t >= m.b || m.dl >= m.dr || m.dt >= m.db) return IMG_OK;

  POINT origin = {m.dl, m.dt};
  DPtoLP(hdc, &origin, 1);
  const uint32_t w = uint32_t(m.dr - m.dl), h = uint32_t(m.db - m.dt);

  uint32_t mask = kAllColours;
  if (flags & kDrawNoBlue) mask &= ~0x0000FFu;
  if (flags & kDrawNoGreen) mask &= ~0x00FF00u;
  if (flags & kDrawNoRed) mask &= ~0xFF0000u;
  const bool opaque = (flags & kDrawOpaque) != 0;
  const bool direct = opaque && mask == kAllColours;
  if (direct && mode == kScaleNearest && (format == IMG_PF_BGR24 || format == IMG_PF_BGRA32) &&
      m.l == floor(m.l) && m.t == floor(m.t) && m.r - m.l == w && m.b - m.t == h &&
      TransferRowsAsTheyAre(page, hdc, m, origin))
    return IMG_OK;

  DibInfo info;
  memset(&info, 0, sizeof info);
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = int32_t(w);
  info.header.biHeight = int32_t(h);
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  DibSection dib;
  SetLastError(0);
  if (!dib.Create(hdc, info)) return IMG_WIN32_STATUS(GetLastError());
  uint8_t* dibBits = static_cast<uint8_t*>(dib.bits());
  const size_t pixels = size_t(w) * h;

  Scratch scratch;
  uint8_t* target = dibBits;
  if (!direct) {
    scratch.bytes = static_cast<uint8_t*>(MKallocI(pixels * 4, 255));
    if (!scratch.bytes) return IMG_E_OUTOFMEMORY;
    target = scratch.bytes;
    if (!opaque) {
      if (flags & kDrawOverPageBackground) {
        FillPixels(dibBits, pixels, page->d.bgColor);
      } else {
        SelectedDC mem(hdc, dib.bitmap());
        if (mem.ok()) BitBlt(mem.dc, 0, 0, int(w), int(h), hdc, origin.x, origin.y, SRCCOPY);
        GdiFlush();
      }
    }
  }

  st = Resample(page, m, w, h, mode, target);
  if (IMG_FAILED(st)) return st;

  if (!direct) {
    if (opaque)
      MaskPixels(dibBits, scratch.bytes, pixels, mask);
    else if (mask == kAllColours)
      ComposePixels<false>(dibBits, scratch.bytes, pixels, mask);
    else
      ComposePixels<true>(dibBits, scratch.bytes, pixels, mask);
  }
  SetDIBitsToDevice(hdc, origin.x, origin.y, w, h, 0, 0, 0, h, dibBits, info.info(), DIB_RGB_COLORS);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageDraw(IMG_PAGE page, IMG_HDC hdc, int32_t x, int32_t y, uint32_t width,
                                         uint32_t height, int32_t sourceX, int32_t sourceY, uint32_t flags) {
  uint32_t st = PageCheck(page);
  if (st != IMG_OK) return st;
  if (!hdc) return IMG_E_INVALIDARG;
  const RECT dest = {x, y, int32_t(int64_t(x) + width), int32_t(int64_t(y) + height)};
  POINT corners[2] = {{dest.left, dest.top}, {dest.right, dest.bottom}};
  if (!LPtoDP(hdc, corners, 2)) return IMG_WIN32_STATUS(GetLastError());
  const double w = fabs(double(corners[1].x) - corners[0].x), h = fabs(double(corners[1].y) - corners[0].y);
  return RenderPage(page, hdc, dest, sourceX, sourceY, sourceX + w, sourceY + h, flags, kScaleNearest);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageDrawF(IMG_PAGE page, IMG_HDC hdc, const VKR_RECT* destination, double left,
                                          double top, double right, double bottom, uint32_t flags, uint32_t mode) {
  // A missing destination is the empty rectangle: nothing is drawn.
  const RECT dest = destination ? *reinterpret_cast<const RECT*>(destination) : RECT{0, 0, 0, 0};
  return RenderPage(page, hdc, dest, left, top, right, bottom, flags, mode);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageStretchDraw(IMG_PAGE page, IMG_HDC hdc, const VKR_RECT* destination,
                                                const VKR_RECT* source, uint32_t flags, uint32_t mode) {
  const RECT dest = destination ? *reinterpret_cast<const RECT*>(destination) : RECT{0, 0, 0, 0};
  const RECT src = source ? *reinterpret_cast<const RECT*>(source) : RECT{0, 0, 0, 0};
  return RenderPage(page, hdc, dest, src.left, src.top, src.right, src.bottom, flags, mode);
}

// Shear: IMG_PageShear.
//
// Contents
//   offset tables    whole-pixel offsets and 10-bit fractions for both signs
//   row workers      horizontal shear, a row at a time
//   column workers   vertical shear, strips of columns by bands of rows
//   worker table, ShearFrameBuffer, IMG_PageShear
//
// The sub-pixel shift moves a run right (or down) by f / 1024 of a pixel:
// each sample s becomes s - (s f >> 10) + carry, the carry being the
// previous sample's (s f >> 10), the background's for the first one.  It
// walks the copied pixels and the background pixel after them, and only
// where f x 255 > 1023 (smaller fractions change no sample by more than
// the rounding).
#include <math.h>
#include <string.h>

#include "core/ops/ops.h"
#include "geometry/free_rotate.h"
#include "vkrlib30.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMaxShearAngle = 45.0;
constexpr uint32_t kFractionBits = 10;
constexpr uint32_t kFractionOne = 1u << kFractionBits;  // 1024
constexpr uint32_t kStripColumns = 256;  // vertical shear: columns and rows of a block at most
constexpr uint32_t kBandRows = 256;

inline bool FractionShifts(uint32_t f) { return f * 255u > kFractionOne - 1; }

// ---- offset tables -------------------------------------------------------------

// Whole pixels and fraction (1/1024) of row or column i of n.
void ShearEntry(uint32_t i, uint32_t n, double t, uint32_t interpolation, uint32_t* offset, uint32_t* fraction) {
  *fraction = 0;
  if (t >= 0) {
    const double p = static_cast<double>(i) * t;
    if (interpolation) {
      const double f = floor(p);
      *offset = static_cast<uint32_t>(f);
      *fraction = static_cast<uint32_t>((p - f) * kFractionOne);
    } else {
      *offset = static_cast<uint32_t>(p + 0.5);
    }
    return;
  }
  const double a = -t, M = static_cast<double>(n - 1) * a, p = static_cast<double>(i) * a;
  if (interpolation) {
    const double q = M - p, f = floor(q);
    *offset = static_cast<uint32_t>(f);
    *fraction = static_cast<uint32_t>((q - f) * kFractionOne);
  } else {
    *offset = static_cast<uint32_t>(M + 0.5) - static_cast<uint32_t>(p + 0.5);
  }
}

// The extra width (or height): the largest offset, that of the last row
// for t >= 0 and of the first for t < 0, plus the pixel a fraction moves
// into.
uint32_t ShearExtent(uint32_t n, double t, uint32_t interpolation) {
  uint32_t off = 0, frac = 0;
  ShearEntry(t >= 0 ? n - 1 : 0, n, t, interpolation, &off, &frac);
  return off + (interpolation && frac != 0 ? 1u : 0u);
}

// offset[i] and fraction[i] of every row or column.
struct ShearTable {
  ScratchBuffer offsets, fractions;
  uint32_t extra = 0;

  bool Build(uint32_t n, double t, uint32_t interpolation) {
    if (!offsets.Alloc(static_cast<size_t>(n) * sizeof(uint32_t)) ||
        !fractions.Alloc(static_cast<size_t>(n) * sizeof(uint32_t)))
      return false;
    uint32_t* off = offsets.as<uint32_t>();
    uint32_t* frac = fractions.as<uint32_t>();
    for (uint32_t i = 0; i < n; ++i) ShearEntry(i, n, t, interpolation, off + i, frac + i);
    extra = ShearExtent(n, t, interpolation);
    return true;
  }
  const uint32_t* offset() const { return offsets.as<uint32_t>(); }
  const uint32_t* fraction() const { return fractions.as<uint32_t>(); }
};

// Writes count background pixels of N bytes at d.
template <uint32_t N>
void FillBackground(uint8_t* d, size_t count, const RotateBackground& bg) {
  while (count) {
    const size_t n = count < 32 ? count : 32;
    memcpy(d, bg.row, n * N);
    d += n * N;
    count -= n;
  }
}

// ---- row workers ---------------------------------------------------------------

// The sub-pixel shift of count pixels of N bytes from p, in place.
template <uint32_t N>
void ShiftRun(uint8_t* p, uint32_t count, uint32_t f, const RotateBackground& bg) {
  uint32_t carry[N];
  for (uint32_t k = 0; k < N; ++k) carry[k] = (bg.pixel[k] * f) >> kFractionBits;
  for (uint32_t i = 0; i < count; ++i, p += N)
    for (uint32_t k = 0; k < N; ++k) {
      const uint32_t s = p[k], m = (s * f) >> kFractionBits;
      p[k] = static_cast<uint8_t>(s - m + carry[k]);
      carry[k] = m;
    }
}

struct ShearJob {
  DFrameBuffer* src;
  DFrameBuffer* dst;
  const ShearTable* table;
  uint32_t interpolation;
  const RotateBackground* bg;
  DCallback* progress;
};

typedef uint32_t (*ShearWorker)(const ShearJob& j);

// Row y moves right by offset[y] pixels: background, the row, background.
template <uint32_t N>
uint32_t ShearRows(const ShearJob& j) {
  const uint32_t W = j.src->GetWidth(), H = j.src->GetHeight(), DW = j.dst->GetWidth();
  const uint32_t* off = j.table->offset();
  const uint32_t* frac = j.table->fraction();
  ProgressRun run(j.progress, H);
  for (uint32_t y = 0; y < H; ++y) {
    ScopedLock s, d;
    const int32_t top = static_cast<int32_t>(y);
    uint32_t st = s.Lock(j.src, VKR_RECT{0, top, static_cast<int32_t>(W), top + 1}, VKR_ACCESS_READ);
    if (IMG_FAILED(st)) return st;
    st = d.Lock(j.dst, VKR_RECT{0, top, static_cast<int32_t>(DW), top + 1}, VKR_ACCESS_WRITE);
    if (IMG_FAILED(st)) return st;
    uint8_t* row = d.bits();
    const uint32_t o = off[y];
    FillBackground<N>(row, o, *j.bg);
    memcpy(row + static_cast<size_t>(o) * N, s.bits(), static_cast<size_t>(W) * N);
    FillBackground<N>(row + (static_cast<size_t>(o) + W) * N, DW - o - W, *j.bg);
    if (j.interpolation && FractionShifts(frac[y])) ShiftRun<N>(row + static_cast<size_t>(o) * N, W + 1, frac[y], *j.bg);
    st = d.Unlock();
    if (IMG_FAILED(st)) return st;
    st = s.Unlock();
    if (IMG_FAILED(st)) return st;
    st = run.Tick();
    if (st != IMG_OK) return st;
  }
  return IMG_OK;
}

// ---- column workers --------------------------------------------------------------

// Column x moves down by offset[x] rows.  Destination rows are made top to
// bottom; last[] keeps, per column, the sample the previous destination
// row took (background above and below the column), which is the carry's
// source of the shift.
template <uint32_t N>
uint32_t ShearColumns(const ShearJob& j) {
  const uint32_t W = j.src->GetWidth(), H = j.src->GetHeight(), DH = j.dst->GetHeight();
  const uint32_t* off = j.table->offset();
  const uint32_t* frac = j.table->fraction();
  const uint8_t* bgp = j.bg->pixel;
  ScratchBuffer lastBuf;
  if (!lastBuf.Alloc(static_cast<size_t>(W) * N)) return IMG_E_OUTOFMEMORY;
  uint8_t* last = lastBuf.get();
  for (uint32_t x = 0; x < W; ++x) memcpy(last + static_cast<size_t>(x) * N, bgp, N);

  // Strips of k columns, whose offsets differ by at most k rows (|t| <= 1;
  // one column has one offset), in bands that both locks can hold.
  uint32_t k = W < kStripColumns ? W : kStripColumns;
  while (k > 1 && j.src->GetMaxRows(k) < 2 * k + 1) k = (k + 1) / 2;
  const uint32_t spread = k == 1 ? 0 : k;
  uint32_t band = j.src->GetMaxRows(k);
  band = band > spread ? band - spread : 1;
  const uint32_t dstRows = j.dst->GetMaxRows(k);
  if (dstRows && dstRows < band) band = dstRows;
  if (band > kBandRows) band = kBandRows;
  if (band == 0) band = 1;

  ProgressRun run(j.progress, DH);
  for (uint32_t y0 = 0; y0 < DH; y0 += band) {
    const uint32_t y1 = DH - y0 > band ? y0 + band : DH;
    for (uint32_t x0 = 0; x0 < W; x0 += k) {
      const uint32_t x1 = W - x0 > k ? x0 + k : W;
      const uint32_t oa = off[x0], ob = off[x1 - 1];
      const uint32_t omin = oa < ob ? oa : ob, omax = oa < ob ? ob : oa;
      // Source rows y - offset of the block, on the page.
      const int64_t sTop = static_cast<int64_t>(y0) - omax, sEnd = static_cast<int64_t>(y1) - omin;
      const int64_t top = sTop < 0 ? 0 : sTop, end = sEnd > H ? H : sEnd;
      ScopedLock s, d;
      uint32_t st;
      if (top < end) {
        st = s.Lock(j.src, VKR_RECT{static_cast<int32_t>(x0), static_cast<int32_t>(top), static_cast<int32_t>(x1),
                                    static_cast<int32_t>(end)},
                    VKR_ACCESS_READ);
        if (IMG_FAILED(st)) return st;
      }
      st = d.Lock(j.dst, VKR_RECT{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                  static_cast<int32_t>(y1)},
                  VKR_ACCESS_WRITE);
      if (IMG_FAILED(st)) return st;
      for (uint32_t y = y0; y < y1; ++y) {
        uint8_t* o = d.row(y - y0);
        for (uint32_t x = x0; x < x1; ++x, o += N) {
          const int64_t sy = static_cast<int64_t>(y) - off[x];
          const uint8_t* cur =
              sy >= 0 && sy < H ? s.row(static_cast<uint32_t>(sy - top)) + static_cast<size_t>(x - x0) * N : bgp;
          uint8_t* prev = last + static_cast<size_t>(x) * N;
          const uint32_t f = frac[x];
          if (j.interpolation && FractionShifts(f) && sy >= 0 && sy <= H) {
            for (uint32_t c = 0; c < N; ++c) {
              const uint32_t v = cur[c];
              o[c] = static_cast<uint8_t>(v - ((v * f) >> kFractionBits) + ((prev[c] * f) >> kFractionBits));
              prev[c] = static_cast<uint8_t>(v);
            }
          } else {
            memcpy(o, cur, N);
            memcpy(prev, cur, N);
          }
        }
      }
      st = d.Unlock();
      if (IMG_FAILED(st)) return st;
      st = s.Unlock();
      if (IMG_FAILED(st)) return st;
    }
    const uint32_t st = run.Tick(y1 - y0);
    if (st != IMG_OK) return st;
  }
  return IMG_OK;
}

// ---- worker table ------------------------------------------------------------------

struct ShearWorkers {
  ShearWorker rows, columns;
};

// By pixel format, then interpolation; nullptr: convert first (1-bit pages;
// indexed pages take no sub-pixel shift).
const ShearWorkers kShearWorkers[7][2] = {
    {{nullptr, nullptr}, {nullptr, nullptr}},
    {{nullptr, nullptr}, {nullptr, nullptr}},
    {{ShearRows<1>, ShearColumns<1>}, {nullptr, nullptr}},
    {{ShearRows<1>, ShearColumns<1>}, {ShearRows<1>, ShearColumns<1>}},
    {{ShearRows<2>, ShearColumns<2>}, {ShearRows<2>, ShearColumns<2>}},
    {{ShearRows<3>, ShearColumns<3>}, {ShearRows<3>, ShearColumns<3>}},
    {{ShearRows<4>, ShearColumns<4>}, {ShearRows<4>, ShearColumns<4>}},
};

}  // namespace

uint32_t ShearExtra(uint32_t count, double t, uint32_t interpolation) {
  return count ? ShearExtent(count, t, interpolation) : 0;
}

uint32_t ShearFrameBuffer(DFrameBuffer* src, DFrameBuffer* dst, uint32_t format, double t, uint32_t axis,
                          uint32_t interpolation, const RotateBackground& bg, DCallback* progress) {
  if (!src || !dst || interpolation > kRotateBilinear || format > IMG_PF_BGRA32 || !(fabs(t) <= 1.0))
    return IMG_E_INVALIDARG;
  const ShearWorkers& w = kShearWorkers[format][interpolation];
  if (!w.rows) return IMG_E_INVALIDFORMAT;
  const uint32_t W = src->GetWidth(), H = src->GetHeight();
  if (src->GetBPP() != bg.bytesPerPixel * 8 || dst->GetBPP() != src->GetBPP() || W == 0 || H == 0)
    return IMG_E_INVALIDARG;
  ShearTable table;
  if (!table.Build(axis == 0 ? H : W, t, interpolation)) return IMG_E_OUTOFMEMORY;
  const uint64_t dw = axis == 0 ? uint64_t{W} + table.extra : W;
  const uint64_t dh = axis == 0 ? H : uint64_t{H} + table.extra;
  if (dst->GetWidth() != dw || dst->GetHeight() != dh) return IMG_E_INVALIDARG;
  const ShearJob job = {src, dst, &table, interpolation, &bg, progress};
  return axis == 0 ? w.rows(job) : w.columns(job);
}

// Slants the page by angle degrees (at most 45 either way): axis 0 moves
// rows right, any other axis moves columns down.
IMG_API IMG_STATUS VKR_CALL IMG_PageShear(IMG_PAGE handle, double angle, uint32_t axis, uint32_t colour,
                                          uint32_t interpolation, uint32_t flags) {
  if (!(angle >= -kMaxShearAngle && angle <= kMaxShearAngle) || interpolation > kRotateBilinear)
    return IMG_E_INVALIDARG;
  uint32_t st;
  PageRecord* page = OpEnter(
      handle, [interpolation](uint32_t f, uint32_t* p) { return RotateHasWorker(f, interpolation, p); }, &st);
  if (!page) return st;
  const double t = tan(angle * kPi / 180.0);
  const uint32_t format = page->d.pixelFormat;
  DFrameBuffer* old = page->d.frameBuffer;
  if (format > IMG_PF_BGRA32 || !kShearWorkers[format][interpolation].rows || !old) return IMG_E_INVALIDFORMAT;
  RotateBackground bg;
  VKR_RGBQUAD palette[256];
  uint32_t count = 0;
  st = ResolveBackground(&page->d, colour, flags, &bg, palette, &count);
  if (IMG_FAILED(st)) return st;
  const uint32_t W = PageWidth(&page->d), H = PageHeight(&page->d);
  const uint64_t extra = ShearExtra(axis == 0 ? H : W, t, interpolation);
  const uint64_t dw = axis == 0 ? W + extra : W, dh = axis == 0 ? H : H + extra;
  if (dw > 0x7FFFFFFFu || dh > 0x7FFFFFFFu) return IMG_E_OUTOFMEMORY;
  NewFrameBuffer fresh;
  st = fresh.Create(page, static_cast<uint32_t>(dw), static_cast<uint32_t>(dh), PageBpp(&page->d), old->GetAlign());
  if (IMG_FAILED(st)) return st;
  st = ShearFrameBuffer(old, fresh.get(), format, t, axis, interpolation, bg, &page->callback);
  if (IMG_FAILED(st)) return st;
  fresh.Install(page);
  StoreResolvedPalette(&page->d, palette, count);
  page->d.changeFlags |= 3u;
  return IMG_OK;
}

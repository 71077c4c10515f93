// Convolution filters: a caller's matrix (IMG_PageFilterMatrix) and the nine
// built-in ones (IMG_PageFilterStdMatrix).
//
// Contents
//   built-in matrices
//   tap list      non-zero weights with their offsets and extents
//   bands         the edge rows and columns, source coordinates clamped
//   interior      blocks within GetMaxSquare, rows over byte offsets
//   exports
//
// The matrix is a correlation window (not flipped): the weight at row r,
// column c reads the pixel at (x + c - a, y + r - a), a = (N - 1) / 2.  The
// result goes into a new frame buffer made under the page's swap policy, so
// every output pixel comes from unfiltered input; the page takes it only on
// success.
//
// Locks.  A region is locked together with the source it reads: the
// region grown by the taps' extents, which here always include the offset
// 0 (the kept alpha byte is copied from the pixel itself).  The edge bands
// go in chunks within both frame buffers' column or row limits, the
// interior in blocks of at most GetMaxSquare less the extents.
#include <string.h>

#include "core/ops/ops.h"
#include "filters/filter_kernels.h"

namespace {

// ---- built-in matrices ------------------------------------------------------------

struct StdMatrix {
  int32_t weights[9];
  int32_t divisor;
  int32_t bias;
};

const StdMatrix kStdMatrices[IMG_STD_MATRIX_COUNT] = {
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0},             // mean blur
    {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0},            // weighted blur
    {{0, -2, 0, -2, 11, -2, 0, -2, 0}, 3, 0},        // sharpen
    {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0},     // strong sharpen
    {{-1, 0, -1, 0, 4, 0, -1, 0, -1}, 1, 127},       // diagonal edges
    {{0, -1, 0, -1, 4, -1, 0, -1, 0}, 1, 127},       // edges, 4 neighbours
    {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 127},   // edges, 8 neighbours
    {{1, -2, 1, -2, 4, -2, 1, -2, 1}, 1, 127},       // high-pass
    {{1, 1, 1, 0, 0, 0, -1, -1, -1}, 1, 127},        // emboss, light from above
};

// ---- tap list -----------------------------------------------------------------------

constexpr uint32_t kMaxMatrixSize = 15;
constexpr int32_t kTile = 32;

inline int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The matrix as the workers use it.  Extents (lo/hi) cover the taps and the
// offset 0.
struct ConvPlan {
  ScratchBuffer weightBuf, dxBuf, dyBuf, offsetBuf;
  uint32_t count = 0;
  int32_t loX = 0, hiX = 0, loY = 0, hiY = 0;  // extents, 0 included
  int32_t minDy = 0, maxDy = 0, minDx = 0, maxDx = 0;
  int32_t divisor = 1, bias = 0;
  uint32_t bytes = 0;     // per pixel
  bool keepLast = false;  // last byte copied from the source pixel
  int32_t stride = 0;     // of the locked source the offsets were made for (0: none yet)

  const int32_t* weights() const { return weightBuf.as<int32_t>(); }
  const int32_t* dx() const { return dxBuf.as<int32_t>(); }
  const int32_t* dy() const { return dyBuf.as<int32_t>(); }
  ptrdiff_t* offsets() const { return offsetBuf.as<ptrdiff_t>(); }
};

// The matrix's shape is valid (size, divisor, weights given).
bool MatrixValid(const IMG_FilterMatrix* m) {
  return m && m->divisor != 0 && m->size >= 1 && m->size <= kMaxMatrixSize && m->coefficients;
}

// Non-zero weights in row-major order with their offsets; 0x82030001 when
// there is none, 0xC20303E8 when the arrays cannot be had.
uint32_t BuildPlan(const IMG_FilterMatrix& m, uint32_t bytesPerPixel, uint32_t flags, ConvPlan* p) {
  const uint32_t n = m.size;
  const int32_t a = static_cast<int32_t>((n - 1) / 2);
  uint32_t count = 0;
  for (uint32_t i = 0; i < n * n; ++i) count += m.coefficients[i] != 0;
  if (count == 0) return IMG_E_INVALIDARG;
  if (!p->weightBuf.Alloc(count * sizeof(int32_t)) || !p->dxBuf.Alloc(count * sizeof(int32_t)) ||
      !p->dyBuf.Alloc(count * sizeof(int32_t)) || !p->offsetBuf.Alloc(count * sizeof(ptrdiff_t)))
    return IMG_E_OUTOFMEMORY;
  int32_t* w = p->weightBuf.as<int32_t>();
  int32_t* dx = p->dxBuf.as<int32_t>();
  int32_t* dy = p->dyBuf.as<int32_t>();
  p->minDx = p->minDy = 1 << 30;
  p->maxDx = p->maxDy = -(1 << 30);
  uint32_t k = 0;
  for (uint32_t r = 0; r < n; ++r)
    for (uint32_t c = 0; c < n; ++c) {
      const int32_t v = m.coefficients[r * n + c];
      if (v == 0) continue;
      w[k] = v;
      dx[k] = static_cast<int32_t>(c) - a;
      dy[k] = static_cast<int32_t>(r) - a;
      p->minDx = Min32(p->minDx, dx[k]);
      p->maxDx = Max32(p->maxDx, dx[k]);
      p->minDy = Min32(p->minDy, dy[k]);
      p->maxDy = Max32(p->maxDy, dy[k]);
      ++k;
    }
  p->count = count;
  p->loX = Min32(p->minDx, 0);
  p->hiX = Max32(p->maxDx, 0);
  p->loY = Min32(p->minDy, 0);
  p->hiY = Max32(p->maxDy, 0);
  p->divisor = m.divisor;
  p->bias = m.bias;
  p->bytes = bytesPerPixel;
  p->keepLast = (bytesPerPixel == 2 || bytesPerPixel == 4) && (flags & IMG_FILTER_ALPHA) == 0;
  return IMG_OK;
}

// One filtered byte of a pixel from samples located by sample(dx, dy).
template <typename Sample>
inline uint8_t FilterByte(const ConvPlan& p, Sample&& sample) {
  int64_t s = 0;
  const int32_t* w = p.weights();
  for (uint32_t k = 0; k < p.count; ++k) s += static_cast<int64_t>(w[k]) * sample(p.dx()[k], p.dy()[k]);
  const int64_t v = s / p.divisor + p.bias;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// ---- bands ----------------------------------------------------------------------------

struct Geometry {
  int32_t w, h;
};

// Filters the region r of dst from src with every source coordinate
// clamped into the page: the source locked is the region grown by the
// extents, clamped.
uint32_t FilterClamped(const ConvPlan& p, DFrameBuffer* src, DFrameBuffer* dst, const Geometry& g,
                       const VKR_RECT& r) {
  const VKR_RECT s = {Clamp32(r.left + p.loX, 0, g.w - 1), Clamp32(r.top + p.loY, 0, g.h - 1),
                      Clamp32(r.right - 1 + p.hiX, 0, g.w - 1) + 1, Clamp32(r.bottom - 1 + p.hiY, 0, g.h - 1) + 1};
  ScopedLock ls, ld;
  uint32_t st = ls.Lock(src, s, VKR_ACCESS_READ);
  if (IMG_FAILED(st)) return st;
  st = ld.Lock(dst, r, VKR_ACCESS_WRITE);
  if (IMG_FAILED(st)) return st;
  const uint32_t b = p.bytes;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* out = ld.row(static_cast<uint32_t>(y - r.top));
    for (int32_t x = r.left; x < r.right; ++x, out += b) {
      for (uint32_t c = 0; c < b; ++c) {
        auto sample = [&](int32_t dx, int32_t dy) -> int32_t {
          const int32_t sx = Clamp32(x + dx, 0, g.w - 1) - s.left;
          const int32_t sy = Clamp32(y + dy, 0, g.h - 1) - s.top;
          return ls.row(static_cast<uint32_t>(sy))[static_cast<uint32_t>(sx) * b + c];
        };
        out[c] = (p.keepLast && c == b - 1) ? static_cast<uint8_t>(sample(0, 0)) : FilterByte(p, sample);
      }
    }
  }
  st = ld.Unlock();
  const uint32_t su = ls.Unlock();
  return IMG_FAILED(st) ? st : su;
}

// A band [x0, x1) x [y0, y1) in chunks: along x (rows fixed) when alongX,
// else along y, each as large as both frame buffers lock at once.
uint32_t FilterBand(const ConvPlan& p, DFrameBuffer* src, DFrameBuffer* dst, const Geometry& g, int32_t x0,
                    int32_t y0, int32_t x1, int32_t y1, bool alongX) {
  if (x0 >= x1 || y0 >= y1) return IMG_OK;
  // A source that locks the band's whole length sets no limit; otherwise
  // the chunk grown by the extents must fit it.
  int64_t chunk, srcLimit;
  if (alongX) {
    const uint32_t rows = static_cast<uint32_t>(y1 - y0);
    const uint32_t srcRows = static_cast<uint32_t>(Clamp32(y1 - 1 + p.hiY, 0, g.h - 1) -
                                                   Clamp32(y0 + p.loY, 0, g.h - 1) + 1);
    chunk = dst->GetMaxColumns(rows);
    srcLimit = src->GetMaxColumns(srcRows);
    if (srcLimit < g.w) srcLimit -= p.hiX - p.loX;
  } else {
    const uint32_t cols = static_cast<uint32_t>(x1 - x0);
    const uint32_t srcCols = static_cast<uint32_t>(Clamp32(x1 - 1 + p.hiX, 0, g.w - 1) -
                                                   Clamp32(x0 + p.loX, 0, g.w - 1) + 1);
    chunk = dst->GetMaxRows(cols);
    srcLimit = src->GetMaxRows(srcCols);
    if (srcLimit < g.h) srcLimit -= p.hiY - p.loY;
  }
  if (srcLimit < chunk) chunk = srcLimit;
  if (chunk <= 0) return IMG_E_INVALIDARG;
  if (chunk > 0x7FFFFFFF) chunk = 0x7FFFFFFF;
  const int32_t step = static_cast<int32_t>(chunk);
  const int32_t from = alongX ? x0 : y0, to = alongX ? x1 : y1;
  for (int32_t a = from; a < to;) {
    const int32_t b = to - a > step ? a + step : to;
    const VKR_RECT r = alongX ? VKR_RECT{a, y0, b, y1} : VKR_RECT{x0, a, x1, b};
    const uint32_t st = FilterClamped(p, src, dst, g, r);
    if (IMG_FAILED(st)) return st;
    a = b;
  }
  return IMG_OK;
}

// ---- interior ------------------------------------------------------------------------

// Side of the interior blocks for a frame buffer square of `square` and a
// span of the extents: rounded down to a multiple of 32 above 32; 0 when
// nothing fits.
int32_t BlockSide(uint32_t dstSquare, uint32_t srcSquare, int32_t span) {
  int64_t side = static_cast<int64_t>(srcSquare) - span;
  if (static_cast<int64_t>(dstSquare) < side) side = dstSquare;
  if (side <= 0) return 0;
  if (side > kTile) side &= ~static_cast<int64_t>(kTile - 1);
  return side > 0x40000000 ? 0x40000000 : static_cast<int32_t>(side);
}

inline uint32_t CeilDiv(int32_t a, int32_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// One block of the interior: rows over byte offsets into the locked source,
// no clamping.
uint32_t FilterBlock(ConvPlan& p, DFrameBuffer* src, DFrameBuffer* dst, const VKR_RECT& r) {
  ScopedLock ls, ld;
  uint32_t st = ls.Lock(src, VKR_RECT{r.left + p.loX, r.top + p.loY, r.right + p.hiX, r.bottom + p.hiY},
                        VKR_ACCESS_READ);
  if (IMG_FAILED(st)) return st;
  st = ld.Lock(dst, r, VKR_ACCESS_WRITE);
  if (IMG_FAILED(st)) return st;
  const uint32_t b = p.bytes;
  if (p.stride != ls.stride() || p.stride == 0) {
    p.stride = ls.stride();
    for (uint32_t k = 0; k < p.count; ++k)
      p.offsets()[k] = static_cast<ptrdiff_t>(p.dx()[k] - p.loX) * b +
                       static_cast<ptrdiff_t>(p.dy()[k] - p.loY) * p.stride;
  }
  const ConvTaps taps = {p.weights(), p.offsets(), p.count, p.divisor, p.bias};
  const ConvRowFn row = SelectConvRow(taps);
  const ptrdiff_t centre = static_cast<ptrdiff_t>(-p.loX) * b + static_cast<ptrdiff_t>(-p.loY) * p.stride;
  const uint32_t pixels = static_cast<uint32_t>(r.right - r.left);
  const bool keepLast = p.keepLast;
  // Rows [y0, y1) of the block; they read the locked source and the taps
  // and write their own destination rows, so strips of them run at once.
  auto rows = [&](uint32_t y0, uint32_t y1) -> uint32_t {
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* s = ls.row(y);
      uint8_t* d = ld.row(y);
      row(s, d, pixels * b, taps);
      if (keepLast)
        for (uint32_t x = 0; x < pixels; ++x) d[x * b + b - 1] = s[centre + x * b + b - 1];
    }
    return IMG_OK;
  };
  const uint32_t height = static_cast<uint32_t>(r.bottom - r.top);
  const uint32_t threads = BandThreadCount();
  const uint32_t strip = height / (threads * 4u) + 1;
  typedef decltype(rows) Rows;
  // Back to one thread when the run's bookkeeping cannot be had.
  if (threads < 2 || height < 2 * threads ||
      IMG_FAILED(RunBandsOnPool(
          0, height, strip, threads, nullptr,
          [](void* c, uint32_t y0, uint32_t y1) -> uint32_t { return (*static_cast<Rows*>(c))(y0, y1); }, &rows,
          nullptr)))
    rows(0, height);
  st = ld.Unlock();
  const uint32_t su = ls.Unlock();
  return IMG_FAILED(st) ? st : su;
}

// Filters all of src into dst.  Progress: 4 + tiles steps, one tick per
// band (skipped ones too) and one per 32 x 32 tile of the interior; the
// ticks' answers are ignored (the filter is not cancelled).
uint32_t Convolve(DFrameBuffer* src, DFrameBuffer* dst, ConvPlan& p, DCallback* progress) {
  const Geometry g = {static_cast<int32_t>(src->GetWidth()), static_cast<int32_t>(src->GetHeight())};
  const int32_t t = Min32(Max32(0, -p.minDy), g.h), bo = Min32(Max32(0, p.maxDy), g.h);
  const int32_t l = Min32(Max32(0, -p.minDx), g.w), ri = Min32(Max32(0, p.maxDx), g.w);
  const int32_t iy0 = t, iy1 = g.h - bo, ix0 = l, ix1 = g.w - ri;
  const bool interior = iy0 < iy1 && ix0 < ix1;
  int32_t bh = 0, bw = 0;
  uint32_t tiles = 0;
  if (interior) {
    const uint32_t sq = src->GetMaxSquare(), dq = dst->GetMaxSquare();
    bh = BlockSide(dq, sq, p.hiY - p.loY);
    bw = BlockSide(dq, sq, p.hiX - p.loX);
    if (bh == 0 || bw == 0) return IMG_E_INVALIDARG;
    tiles = CeilDiv(iy1 - iy0, Min32(bh, kTile)) * CeilDiv(ix1 - ix0, Min32(bw, kTile));
  }
  ProgressRun run(progress, 4 + tiles);
  // Bands: top, left, right, bottom.
  const struct {
    int32_t x0, y0, x1, y1;
    bool alongX;
  } bands[4] = {{0, 0, g.w, t, true},
                {0, t, l, g.h - bo, false},
                {g.w - ri, t, g.w, g.h - bo, false},
                {0, g.h - bo, g.w, g.h, true}};
  for (const auto& band : bands) {
    const uint32_t st = FilterBand(p, src, dst, g, band.x0, band.y0, band.x1, band.y1, band.alongX);
    if (IMG_FAILED(st)) return st;
    run.Tick(1);
  }
  if (!interior) return IMG_OK;
  const int32_t th = Min32(bh, kTile), tw = Min32(bw, kTile);
  for (int32_t y = iy0; y < iy1; y += bh) {
    const int32_t y1 = iy1 - y > bh ? y + bh : iy1;
    for (int32_t x = ix0; x < ix1; x += bw) {
      const int32_t x1 = ix1 - x > bw ? x + bw : ix1;
      const uint32_t st = FilterBlock(p, src, dst, VKR_RECT{x, y, x1, y1});
      if (IMG_FAILED(st)) return st;
      run.Tick(CeilDiv(y1 - y, th) * CeilDiv(x1 - x, tw));
    }
  }
  return IMG_OK;
}

// ---- exports ---------------------------------------------------------------------------

typedef uint32_t (*ConvWorker)(DFrameBuffer* src, DFrameBuffer* dst, ConvPlan& plan, DCallback* progress);

// One worker serves every format it filters; it reads the pixel size from
// the frame buffer.
const ConvWorker kConvWorkers[7] = {nullptr, nullptr, nullptr, Convolve, Convolve, Convolve, Convolve};

ConvWorker SelectConvolve(uint32_t format, uint32_t* preferred) {
  ConvWorker w = format < 7 ? kConvWorkers[format] : nullptr;
  *preferred = w ? format : (format == IMG_PF_MONO || format == IMG_PF_INDEX8) ? IMG_PF_BGR24 : IMG_PF_BGRA32;
  return w;
}

bool ConvolveCapability(uint32_t format, uint32_t* preferred) { return SelectConvolve(format, preferred) != nullptr; }

uint32_t FilterPage(IMG_PAGE handle, const IMG_FilterMatrix& matrix, uint32_t flags) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, ConvolveCapability, &status);
  if (!page) return status;
  uint32_t format;
  const ConvWorker worker = SelectConvolve(page->d.pixelFormat, &format);
  if (!worker) return IMG_E_INVALIDFORMAT;
  DFrameBuffer* src = page->d.frameBuffer;
  if (!src) return IMG_E_INVALIDFORMAT;
  ConvPlan plan;
  status = BuildPlan(matrix, src->GetBPP() / 8, flags, &plan);
  if (IMG_FAILED(status)) return status;
  return ReplacePixels(
      page, src->GetWidth(), src->GetHeight(), src->GetBPP(),
      [&](DFrameBuffer* fresh) { return worker(src, fresh, plan, &page->callback); }, src->GetAlign());
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageFilterMatrix(IMG_PAGE page, const IMG_FilterMatrix* matrix, uint32_t flags) {
  if (!MatrixValid(matrix)) return IMG_E_INVALIDARG;
  return FilterPage(page, *matrix, flags);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageFilterStdMatrix(IMG_PAGE page, uint32_t index) {
  if (index >= IMG_STD_MATRIX_COUNT) return IMG_E_INVALIDARG;
  const StdMatrix& m = kStdMatrices[index];
  const IMG_FilterMatrix matrix = {3, m.divisor, m.bias, m.weights};
  return FilterPage(page, matrix, 0);
}

// Free rotation: IMG_PageFreeRotate and the rotation worker deskew uses.
//
// Contents
//   mapping          destination pixel to source position, in doubles
//   block kernels    nearest and bilinear, with and without bounds tests,
//                    templates over the bytes per pixel; vector bilinear
//                    blocks of 3- and 4-byte pixels beside the plain ones
//   worker table     kernels by pixel format
//   tiled walk       tiles within the lock limits, 32 x 32 blocks inside
//   RunRotation, IMG_PageFreeRotate
//
// Exactness.  Every pixel's source position is computed the same way, by
// the mapping below: x = (u c - v s) + W/2, y = (u s + v c) + H/2 with
// u = X - W'/2, v = Y - H'/2, where the four products are rounded doubles.
// The block kernels take u c and u s from a table by column and v s, v c
// once per row, which are the same roundings, so a block gives the bytes a
// per-pixel evaluation of the mapping gives.  Rounded products, differences
// and sums are monotone in each operand, so over a rectangle of pixels the
// computed x and y are extreme at its corners: the corners bound every tap
// of a block or a tile.
#include <math.h>
#include <string.h>

#include "core/kernels.h"
#include "core/ops/ops.h"
#include "geometry/free_rotate.h"
#include "vkrlib30.h"

#if defined(__x86_64__) || defined(_M_X64)
#define VKR_ROTATE_X86 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kBlockSide = 32;  // destination pixels per side of a block
constexpr uint32_t kWeightBits = 12;
constexpr uint32_t kWeightOne = 1u << kWeightBits;  // 4096

// ---- mapping -------------------------------------------------------------------

struct RotateMap {
  double c, s;
  double halfW, halfH;    // source W / 2, H / 2
  double halfDW, halfDH;  // destination W' / 2, H' / 2

  void At(int64_t X, int64_t Y, double* x, double* y) const {
    const double u = static_cast<double>(X) - halfDW, v = static_cast<double>(Y) - halfDH;
    const double uc = u * c, us = u * s, vs = v * s, vc = v * c;
    *x = (uc - vs) + halfW;
    *y = (us + vc) + halfH;
  }
};

// Source positions of a rectangle's pixels: the smallest and largest x and
// y, read at its corners.
struct SourceBox {
  double minX, maxX, minY, maxY;
};

SourceBox MapBox(const RotateMap& m, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1) {
  SourceBox b;
  const int64_t xs[2] = {X0, X1 - 1}, ys[2] = {Y0, Y1 - 1};
  bool first = true;
  for (int64_t Y : ys)
    for (int64_t X : xs) {
      double x, y;
      m.At(X, Y, &x, &y);
      if (first || x < b.minX) b.minX = x;
      if (first || x > b.maxX) b.maxX = x;
      if (first || y < b.minY) b.minY = y;
      if (first || y > b.maxY) b.maxY = y;
      first = false;
    }
  return b;
}

// 12-bit fraction of a position above its floor: trunc((p - floor p) 4096 + 0.5),
// 0 .. 4096.
inline uint32_t Fraction(double p, double floorP) {
  return static_cast<uint32_t>((p - floorP) * static_cast<double>(kWeightOne) + 0.5);
}

// ---- block kernels ----------------------------------------------------------------

// One block of the destination and the source rectangle locked for its tile.
struct BlockJob {
  const uint8_t* src;  // pixel (L, T) of the source
  ptrdiff_t srcStride;
  int64_t L, T, R, B;  // locked source rectangle (R, B exclusive)
  uint8_t* dst;        // first pixel of the block's first row
  ptrdiff_t dstStride;
  int64_t X0, Y0;      // the block's first pixel in the destination
  uint32_t bw, bh;
  const double* uc;  // by destination column: u c and u s
  const double* us;
  const RotateMap* map;
  const RotateBackground* bg;
};

typedef void (*BlockKernel)(const BlockJob& j);

void FillBlock(const BlockJob& j) {
  const size_t bytes = static_cast<size_t>(j.bw) * j.bg->bytesPerPixel;
  uint8_t* d = j.dst;
  for (uint32_t r = 0; r < j.bh; ++r, d += j.dstStride) memcpy(d, j.bg->row, bytes);
}

inline const uint8_t* SourcePixel(const BlockJob& j, int64_t x, int64_t y, uint32_t bytes) {
  return j.src + (y - j.T) * j.srcStride + (x - j.L) * static_cast<int64_t>(bytes);
}

// Walks the block's destination pixels, each with the source position it
// maps from: at(o, x, y) for the pixel at o.
template <uint32_t N, typename At>
inline void ForEachPosition(const BlockJob& j, At at) {
  const RotateMap& m = *j.map;
  uint8_t* d = j.dst;
  for (uint32_t r = 0; r < j.bh; ++r, d += j.dstStride) {
    const double v = static_cast<double>(j.Y0 + r) - m.halfDH;
    const double vs = v * m.s, vc = v * m.c;
    uint8_t* o = d;
    for (uint32_t i = 0; i < j.bw; ++i, o += N) {
      const int64_t X = j.X0 + i;
      at(o, (j.uc[X] - vs) + m.halfW, (j.us[X] + vc) + m.halfH);
    }
  }
}

// Nearest neighbour, every tap inside the locked source: trunc(x + 0.5)
// of a position that is not negative is its floor.
template <uint32_t N>
void NearestInside(const BlockJob& j) {
  ForEachPosition<N>(j, [&j](uint8_t* o, double x, double y) {
    memcpy(o, SourcePixel(j, static_cast<int32_t>(x + 0.5), static_cast<int32_t>(y + 0.5), N), N);
  });
}

// Nearest neighbour with the bounds test: a tap outside the locked source
// (which holds every tap of the tile that lies on the page) is background.
template <uint32_t N>
void NearestTested(const BlockJob& j) {
  ForEachPosition<N>(j, [&j](uint8_t* o, double x, double y) {
    const int64_t xi = static_cast<int64_t>(x + 0.5), yi = static_cast<int64_t>(y + 0.5);
    const bool in = xi >= j.L && xi < j.R && yi >= j.T && yi < j.B;
    memcpy(o, in ? SourcePixel(j, xi, yi, N) : j.bg->pixel, N);
  });
}

// Bilinear: the four taps around the position with weights
// (4096 - fx)(4096 - fy), fx (4096 - fy), (4096 - fx) fy, fx fy, which add
// up to 2^24; each channel is the top byte of the 32-bit sum.
template <uint32_t N>
inline void Blend4(uint8_t* o, const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11,
                   uint32_t fx, uint32_t fy) {
  const uint32_t w11 = fx * fy;
  const uint32_t w10 = (fx << kWeightBits) - w11;
  const uint32_t w01 = (fy << kWeightBits) - w11;
  const uint32_t w00 = (1u << (2 * kWeightBits)) - (fx << kWeightBits) - (fy << kWeightBits) + w11;
  for (uint32_t k = 0; k < N; ++k)
    o[k] = static_cast<uint8_t>((p00[k] * w00 + p10[k] * w10 + p01[k] * w01 + p11[k] * w11) >> (2 * kWeightBits));
}

// Every tap inside the locked source: positions are not negative, so the
// floor is the truncation.
template <uint32_t N>
void BilinearInside(const BlockJob& j) {
  ForEachPosition<N>(j, [&j](uint8_t* o, double x, double y) {
    const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    const uint8_t* p = SourcePixel(j, x0, y0, N);
    Blend4<N>(o, p, p + N, p + j.srcStride, p + j.srcStride + N, Fraction(x, x0), Fraction(y, y0));
  });
}

// With the bounds test: a tap outside the locked source contributes the
// background.  The locked source holds every tap on the page except, at an
// integral largest position, the tap after it, whose weight is then 0.
template <uint32_t N>
void BilinearTested(const BlockJob& j) {
  const uint8_t* bgp = j.bg->pixel;
  ForEachPosition<N>(j, [&j, bgp](uint8_t* o, double x, double y) {
    const double fx0 = floor(x), fy0 = floor(y);
    const int64_t x0 = static_cast<int64_t>(fx0), y0 = static_cast<int64_t>(fy0);
    const uint32_t fx = Fraction(x, fx0), fy = Fraction(y, fy0);
    const bool c0 = x0 >= j.L && x0 < j.R, c1 = x0 + 1 >= j.L && x0 + 1 < j.R;
    const bool r0 = y0 >= j.T && y0 < j.B, r1 = y0 + 1 >= j.T && y0 + 1 < j.B;
    Blend4<N>(o, c0 && r0 ? SourcePixel(j, x0, y0, N) : bgp, c1 && r0 ? SourcePixel(j, x0 + 1, y0, N) : bgp,
              c0 && r1 ? SourcePixel(j, x0, y0 + 1, N) : bgp, c1 && r1 ? SourcePixel(j, x0 + 1, y0 + 1, N) : bgp,
              fx, fy);
  });
}

#ifdef VKR_ROTATE_X86

// The bilinear block of 3- and 4-byte pixels with vector arithmetic: two
// positions at a time in two-lane doubles (the same operations, so the same
// roundings, as the plain loop), and per pixel the two taps of a row as
// (left, right) pairs of 16-bit samples, blended horizontally by pmaddwd
// into 32-bit lanes and vertically by 32-bit products.  Integer sums are
// exact, so the bytes are the plain loop's.  A pixel whose 8-byte loads
// would reach past the locked source row goes the plain way.
template <uint32_t N>
__attribute__((target("sse4.1"))) inline void BlendVector(const BlockJob& j, int32_t x0, int32_t y0, uint32_t fx,
                                                         uint32_t fy, uint8_t* out, int64_t wideEnd) {
  const uint8_t* p = SourcePixel(j, x0, y0, N);
  const ptrdiff_t ss = j.srcStride;
  if (x0 > wideEnd) {
    Blend4<N>(out, p, p + N, p + ss, p + ss + N, fx, fy);
    return;
  }
  const __m128i pairs = N == 3 ? _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1)
                               : _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m128i pack = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i wx = _mm_set1_epi32(static_cast<int32_t>((fx << 16) | (kWeightOne - fx)));
  const __m128i a = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), pairs);
  const __m128i b = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + ss)), pairs);
  const __m128i top = _mm_mullo_epi32(_mm_madd_epi16(a, wx), _mm_set1_epi32(static_cast<int32_t>(kWeightOne - fy)));
  const __m128i bottom = _mm_mullo_epi32(_mm_madd_epi16(b, wx), _mm_set1_epi32(static_cast<int32_t>(fy)));
  const __m128i sum = _mm_srli_epi32(_mm_add_epi32(top, bottom), 2 * kWeightBits);
  const int32_t bytes = _mm_cvtsi128_si32(_mm_shuffle_epi8(sum, pack));
  memcpy(out, &bytes, N);
}

template <uint32_t N>
__attribute__((target("sse4.1"))) void BilinearInsideVector(const BlockJob& j) {
  const RotateMap& m = *j.map;
  const __m128d halfW = _mm_set1_pd(m.halfW), halfH = _mm_set1_pd(m.halfH);
  const __m128d one = _mm_set1_pd(static_cast<double>(kWeightOne)), half = _mm_set1_pd(0.5);
  // Pixels whose two taps of a row lie in its first (R - L) N - 8 bytes.
  const int64_t wideEnd = j.R - (N == 3 ? 3 : 2);
  uint8_t* d = j.dst;
  for (uint32_t r = 0; r < j.bh; ++r, d += j.dstStride) {
    const double v = static_cast<double>(j.Y0 + r) - m.halfDH;
    const double vsd = v * m.s, vcd = v * m.c;
    const __m128d vs = _mm_set1_pd(vsd), vc = _mm_set1_pd(vcd);
    uint8_t* o = d;
    uint32_t i = 0;
    for (; i + 2 <= j.bw; i += 2, o += 2 * N) {
      const int64_t X = j.X0 + i;
      const __m128d x = _mm_add_pd(_mm_sub_pd(_mm_loadu_pd(j.uc + X), vs), halfW);
      const __m128d y = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(j.us + X), vc), halfH);
      const __m128i xi = _mm_cvttpd_epi32(x), yi = _mm_cvttpd_epi32(y);
      const __m128i fx = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, _mm_cvtepi32_pd(xi)), one), half));
      const __m128i fy = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(y, _mm_cvtepi32_pd(yi)), one), half));
      BlendVector<N>(j, _mm_cvtsi128_si32(xi), _mm_cvtsi128_si32(yi), static_cast<uint32_t>(_mm_cvtsi128_si32(fx)),
                     static_cast<uint32_t>(_mm_cvtsi128_si32(fy)), o, wideEnd);
      BlendVector<N>(j, _mm_extract_epi32(xi, 1), _mm_extract_epi32(yi, 1),
                     static_cast<uint32_t>(_mm_extract_epi32(fx, 1)), static_cast<uint32_t>(_mm_extract_epi32(fy, 1)),
                     o + N, wideEnd);
    }
    if (i < j.bw) {
      const int64_t X = j.X0 + i;
      const double x = (j.uc[X] - vsd) + m.halfW, y = (j.us[X] + vcd) + m.halfH;
      const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
      BlendVector<N>(j, x0, y0, Fraction(x, x0), Fraction(y, y0), o, wideEnd);
    }
  }
}

bool VectorKernelsAvailable() { return __builtin_cpu_supports("sse4.1"); }

#endif

bool g_rotatePlain = VkrPlainKernelsRequested();

// ---- worker table --------------------------------------------------------------------

struct RotateKernels {
  BlockKernel inside, tested;
};

// By pixel format, then interpolation; nullptr: convert first (1-bit pages;
// indexed pages are not blended).
const RotateKernels kRotateWorkers[7][2] = {
    {{nullptr, nullptr}, {nullptr, nullptr}},
    {{nullptr, nullptr}, {nullptr, nullptr}},
    {{NearestInside<1>, NearestTested<1>}, {nullptr, nullptr}},
    {{NearestInside<1>, NearestTested<1>}, {BilinearInside<1>, BilinearTested<1>}},
    {{NearestInside<2>, NearestTested<2>}, {BilinearInside<2>, BilinearTested<2>}},
    {{NearestInside<3>, NearestTested<3>}, {BilinearInside<3>, BilinearTested<3>}},
    {{NearestInside<4>, NearestTested<4>}, {BilinearInside<4>, BilinearTested<4>}},
};

// ---- tiled walk ------------------------------------------------------------------------

// Where a block's taps lie against the locked source [L, R) x [T, B) and
// the page [0, W) x [0, H).
enum class BlockKind { kInside, kTested, kOutside };

BlockKind Classify(const SourceBox& b, uint32_t interpolation, int64_t L, int64_t T, int64_t R, int64_t B,
                   int64_t W, int64_t H) {
  double lo[2] = {b.minX, b.minY}, hi[2] = {b.maxX, b.maxY};
  const int64_t lock0[2] = {L, T}, lock1[2] = {R, B}, page[2] = {W, H};
  bool inside = true, outside = false;
  for (int a = 0; a < 2; ++a) {
    // First and last tap index along the axis, as doubles (no overflow).
    double first, last;
    if (interpolation == kRotateNearest) {
      first = trunc(lo[a] + 0.5);
      last = trunc(hi[a] + 0.5);
    } else {
      first = floor(lo[a]);
      last = floor(hi[a]) + 1.0;
    }
    if (first < static_cast<double>(lock0[a]) || last >= static_cast<double>(lock1[a])) inside = false;
    if (last < 0.0 || first >= static_cast<double>(page[a])) outside = true;
  }
  if (inside) return BlockKind::kInside;
  return outside ? BlockKind::kOutside : BlockKind::kTested;
}

// End (exclusive) of the source a tile locks along an axis whose largest
// position is p: ceil(p) + 1, which holds the bilinear taps, and at least
// trunc(p + 0.5) + 1, the nearest tap, which truncation toward zero puts
// on row or column 0 for positions down to -1.5.
inline double LockEnd(double p) {
  const double byCeil = ceil(p) + 1.0, byNearest = trunc(p + 0.5) + 1.0;
  return byCeil > byNearest ? byCeil : byNearest;
}

inline int64_t ClampTo(double v, int64_t hi) {
  if (!(v > 0.0)) return 0;
  return v >= static_cast<double>(hi) ? hi : static_cast<int64_t>(v);
}

// Passes the ticks on and never asks to stop: a rotation runs to its end.
class AnswerIgnored final : public DCallback {
 public:
  explicit AnswerIgnored(DCallback* to) : to_(to) {}
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* user) override {
    if (proc) *proc = nullptr;
    if (user) *user = 0;
  }
  void VKR_CALL Start(uint32_t total) override { to_->Start(total); }
  int VKR_CALL Tick(uint32_t step) override {
    to_->Tick(step);
    return 1;
  }
  void VKR_CALL Finish() override { to_->Finish(); }

 private:
  DCallback* to_;
};

// Frees the temporary buffers of both frame buffers on every exit.
struct TempBuffers {
  DFrameBuffer* a;
  DFrameBuffer* b;
  ~TempBuffers() {
    a->FreeTempBuf();
    b->FreeTempBuf();
  }
};

}  // namespace

uint32_t RotateFrameBuffer(DFrameBuffer* src, DFrameBuffer* dst, uint32_t format, double angle,
                           uint32_t interpolation, const RotateBackground& bg, DCallback* progress) {
  if (!src || !dst || interpolation > kRotateBilinear || format > IMG_PF_BGRA32) return IMG_E_INVALIDARG;
  RotateKernels k = kRotateWorkers[format][interpolation];
  if (!k.inside) return IMG_E_INVALIDFORMAT;
#ifdef VKR_ROTATE_X86
  if (!g_rotatePlain && interpolation == kRotateBilinear && VectorKernelsAvailable()) {
    if (format == IMG_PF_BGR24) k.inside = BilinearInsideVector<3>;
    if (format == IMG_PF_BGRA32) k.inside = BilinearInsideVector<4>;
  }
#endif
  const uint32_t bpp = src->GetBPP();
  const uint32_t W = src->GetWidth(), H = src->GetHeight();
  uint32_t DW = 0, DH = 0;
  if (bpp != bg.bytesPerPixel * 8 || dst->GetBPP() != bpp || !RotateSize(W, H, angle, &DW, &DH) ||
      dst->GetWidth() != DW || dst->GetHeight() != DH)
    return IMG_E_INVALIDARG;

  const double r = angle * 0.017453292519943295;
  RotateMap m;
  m.c = cos(r);
  m.s = sin(r);
  m.halfW = W / 2.0;
  m.halfH = H / 2.0;
  m.halfDW = DW / 2.0;
  m.halfDH = DH / 2.0;

  ScratchBuffer columns;
  if (!columns.Alloc(static_cast<size_t>(DW) * 2 * sizeof(double))) return IMG_E_OUTOFMEMORY;
  double* uc = columns.as<double>();
  double* us = uc + DW;
  for (uint32_t X = 0; X < DW; ++X) {
    const double u = static_cast<double>(X) - m.halfDW;
    uc[X] = u * m.c;
    us[X] = u * m.s;
  }

  // Tiles whose rotated source area fits the source's square lock.
  const double root2 = sqrt(2.0);
  const double bySource = trunc((static_cast<double>(src->GetMaxSquare()) - 2.0) / root2);
  uint32_t tile = bySource < 1.0 ? 1u : bySource > 2147483647.0 ? 0x7FFFFFFFu : static_cast<uint32_t>(bySource);
  const uint32_t dstSquare = dst->GetMaxSquare();
  if (dstSquare && tile > dstSquare) tile = dstSquare;
  // On several threads, rows of tiles enough for about four bands a thread
  // (the tiles only bound the locks: the bytes do not depend on them).
  const uint32_t threads = BandThreadCount();
  if (threads > 1) {
    const uint64_t share = (static_cast<uint64_t>(DH) / (threads * 4u) + kBlockSide - 1) / kBlockSide * kBlockSide;
    const uint64_t smaller = share < kBlockSide ? kBlockSide : share;
    if (smaller < tile) tile = static_cast<uint32_t>(smaller);
  }
  if (tile > kBlockSide) tile &= ~(kBlockSide - 1);
  const uint32_t side = static_cast<uint32_t>(trunc(tile * root2 + 2.5));
  TempBuffers temp = {src, dst};
  // The lock mode each answers (the temporary-buffer flag, or none).
  const uint32_t srcMode = src->AllocTempBuf(side, side) & VKR_ACCESS_TEMPBUF;
  const uint32_t dstMode = dst->AllocTempBuf(tile, tile) & VKR_ACCESS_TEMPBUF;

  const uint32_t block = tile < kBlockSide ? tile : kBlockSide;
  const uint64_t blocks = ((static_cast<uint64_t>(DH) + block - 1) / block) * ((static_cast<uint64_t>(DW) + block - 1) / block);
  // Progress counts blocks in a 32-bit total (a page of 2^32 blocks of 32 x
  // 32 pixels, 4 terapixels, cannot be made).
  if (blocks > 0xFFFFFFFFu) return IMG_E_OUTOFMEMORY;
  AnswerIgnored ticks(progress);
  ProgressRun run(progress ? &ticks : nullptr, static_cast<uint32_t>(blocks));

  // Bands: the rows of tiles, counted in the blocks they tick (a tile is a
  // whole number of blocks high); each reads the source and writes its own
  // tiles, so the bands may run at once.
  const uint32_t N = bg.bytesPerPixel;
  const uint32_t blocksAcross = static_cast<uint32_t>((static_cast<uint64_t>(DW) + block - 1) / block);
  const uint32_t blocksPerBand = tile / block * blocksAcross;
  DFrameBuffer* const both[2] = {src, dst};
  auto band = [&](uint32_t b0, uint32_t) -> uint32_t {
    const uint32_t ty = b0 / blocksPerBand * tile;
    const uint32_t ty1 = DH - ty > tile ? ty + tile : DH;
    for (uint32_t tx = 0; tx < DW; tx += tile) {
      const uint32_t tx1 = DW - tx > tile ? tx + tile : DW;
      const SourceBox tb = MapBox(m, tx, ty, tx1, ty1);
      const int64_t L = ClampTo(floor(tb.minX), W), R = ClampTo(LockEnd(tb.maxX), W);
      const int64_t T = ClampTo(floor(tb.minY), H), B = ClampTo(LockEnd(tb.maxY), H);
      ScopedLock sl, dl;
      uint32_t st;
      if (L < R && T < B) {
        st = sl.Lock(src, VKR_RECT{static_cast<int32_t>(L), static_cast<int32_t>(T), static_cast<int32_t>(R),
                                   static_cast<int32_t>(B)},
                     VKR_ACCESS_READ | srcMode);
        if (IMG_FAILED(st)) return st;
      }
      st = dl.Lock(dst, VKR_RECT{static_cast<int32_t>(tx), static_cast<int32_t>(ty), static_cast<int32_t>(tx1),
                                 static_cast<int32_t>(ty1)},
                   VKR_ACCESS_WRITE | dstMode);
      if (IMG_FAILED(st)) return st;
      BlockJob j;
      j.src = sl.bits();
      j.srcStride = sl.stride();
      j.L = sl.locked() ? L : 0;
      j.T = sl.locked() ? T : 0;
      j.R = sl.locked() ? R : 0;
      j.B = sl.locked() ? B : 0;
      j.dstStride = dl.stride();
      j.uc = uc;
      j.us = us;
      j.map = &m;
      j.bg = &bg;
      for (uint32_t by = ty; by < ty1; by += block) {
        const uint32_t by1 = ty1 - by > block ? by + block : ty1;
        for (uint32_t bx = tx; bx < tx1; bx += block) {
          const uint32_t bx1 = tx1 - bx > block ? bx + block : tx1;
          j.dst = dl.row(by - ty) + static_cast<size_t>(bx - tx) * N;
          j.X0 = bx;
          j.Y0 = by;
          j.bw = bx1 - bx;
          j.bh = by1 - by;
          const BlockKind kind = Classify(MapBox(m, bx, by, bx1, by1), interpolation, j.L, j.T, j.R, j.B, W, H);
          if (kind == BlockKind::kOutside)
            FillBlock(j);
          else if (kind == BlockKind::kInside)
            k.inside(j);
          else
            k.tested(j);
        }
      }
      st = dl.Unlock();
      const uint32_t su = sl.Unlock();
      if (IMG_FAILED(st)) return st;
      if (IMG_FAILED(su)) return su;
    }
    return IMG_OK;
  };
  return RunBandsIf(true, both, 2, 0, static_cast<uint32_t>(blocks), blocksPerBand, &run, nullptr, band, true);
}

bool FreeRotateForcePlainKernels(bool plain) {
  const bool old = g_rotatePlain;
  g_rotatePlain = plain;
  return old;
}

uint32_t RunRotation(PageRecord* page, double angle, uint32_t interpolation, const RotateBackground& bg,
                     DCallback* progress) {
  DFrameBuffer* old = page->d.frameBuffer;
  if (!old) return IMG_E_INVALIDFORMAT;
  uint32_t w = 0, h = 0;
  if (!RotateSize(PageWidth(&page->d), PageHeight(&page->d), angle, &w, &h)) return IMG_E_OUTOFMEMORY;
  NewFrameBuffer fresh;
  uint32_t st = fresh.Create(page, w, h, PageBpp(&page->d), old->GetAlign());
  if (IMG_FAILED(st)) return st;
  st = RotateFrameBuffer(old, fresh.get(), page->d.pixelFormat, angle, interpolation, bg, progress);
  if (IMG_FAILED(st)) return st;
  fresh.Install(page);
  return IMG_OK;
}

// Rotates the page about its centre by angle degrees (counter-clockwise),
// onto the rotated bounding box; quarter and half turns move the pixels.
IMG_API IMG_STATUS VKR_CALL IMG_PageFreeRotate(IMG_PAGE handle, double angle, uint32_t colour,
                                               uint32_t interpolation, uint32_t flags) {
  if (interpolation > kRotateBilinear) return IMG_E_INVALIDARG;
  uint32_t st;
  PageRecord* page = OpEnter(
      handle, [interpolation](uint32_t f, uint32_t* p) { return RotateHasWorker(f, interpolation, p); }, &st);
  if (!page) return st;
  if (!isfinite(angle)) return IMG_E_INVALIDARG;
  // fmod is exact: angle - 360 trunc(angle / 360) loses whole degrees once
  // 360 trunc(...) is rounded (|angle| above 2^53 or so).
  angle = fmod(angle, 360.0);
  if (angle == 0.0) return IMG_OK;
  if (angle == 90.0 || angle == -270.0) return IMG_PageRotate(handle, 0);
  if (angle == 180.0 || angle == -180.0) return IMG_PageRotate(handle, 1);
  if (angle == 270.0 || angle == -90.0) return IMG_PageRotate(handle, 2);
  uint32_t preferred = 0;
  if (!RotateHasWorker(page->d.pixelFormat, interpolation, &preferred) || !page->d.frameBuffer)
    return IMG_E_INVALIDFORMAT;
  RotateBackground bg;
  VKR_RGBQUAD palette[256];
  uint32_t count = 0;
  st = ResolveBackground(&page->d, colour, flags, &bg, palette, &count);
  if (IMG_FAILED(st)) return st;
  st = RunRotation(page, angle, interpolation, bg, &page->callback);
  if (IMG_FAILED(st)) return st;
  StoreResolvedPalette(&page->d, palette, count);
  page->d.changeFlags |= 3u;
  return IMG_OK;
}

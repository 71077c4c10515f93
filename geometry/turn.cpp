// Quarter turns, half turns and flips: IMG_PageRotate and IMG_PageFlip.
//
// Contents
//   byte tiled quarter turn   formats 2..6, tile by tile within the frame
//                             buffers' lock limits, 128 x 128 blocks inside
//   1-bit tiled quarter turn  bands on byte boundaries, 8 x 8 bit transposes
//   half turn                 in place, two rows at a time
//   mirror left-right         in place, row by row
//   upside down               in place, row pairs swapped (every format)
//   worker tables, IMG_PageRotate, IMG_PageFlip
//
// These operations do not stop when the progress callback asks to: pixels
// are only moved, and a quarter turn replaces the frame buffer only after
// the last tile.
#include <string.h>

#include "core/cpu.h"
#include "core/ops/drivers.h"
#include "core/ops/entry.h"
#include "core/page.h"
#include "core/swap.h"
#include "geometry/raster_util.h"
#include "geometry/turn.h"
#include "vkrlib30.h"

#if defined(__x86_64__) || defined(_M_X64)
#define VKR_TURN_X86 1
#include <immintrin.h>
#endif

namespace {

typedef uint32_t (*QuarterTurnWorker)(DFrameBuffer* src, DFrameBuffer* dst, DCallback* progress,
                                      bool clockwise);
typedef uint32_t (*InPlaceWorker)(DFrameBuffer* fb, DCallback* progress);

// ---- byte tiled quarter turn ---------------------------------------------------

// Pixels per side of the blocks inside a tile: 256 (a block of 3-byte
// pixels is 192 KiB on each side, within the second-level cache) turns the
// 24-bit photo faster than 128 or 512: longer source runs for the
// hardware's prefetching, and fewer destination rows to prefetch.
constexpr uint32_t kBlock = 256;

// One block of bw x bh source pixels: s addresses its top-left pixel, d the
// destination pixel of that source pixel.  Counter-clockwise each source
// pixel goes one destination row up from the one before and each source
// row one destination column right; clockwise one row down and one column
// left.  Groups of G source rows are moved together, so that every store
// writes G neighbouring destination pixels at once.

// Pixel of B bytes as an integer.  wide: the 4 bytes from p may be read.
template <uint32_t B>
inline uint32_t LoadPixel(const uint8_t* p, bool wide) {
  uint32_t v = 0;
  if (B == 3 && wide) {
    memcpy(&v, p, 4);
    return v & 0xFFFFFFu;
  }
  memcpy(&v, p, B);
  return v;
}

// Stores G pixels of B bytes (q[0] first) at d.
template <uint32_t B, uint32_t G>
inline void StoreGroup(uint8_t* d, const uint32_t* q) {
  if (B == 1) {
    uint64_t v = 0;
    for (uint32_t g = 0; g < G; ++g) v |= static_cast<uint64_t>(q[g]) << (8 * g);
    memcpy(d, &v, 8);
  } else if (B == 2) {
    const uint64_t v = q[0] | (static_cast<uint64_t>(q[1]) << 16) |
                       (static_cast<uint64_t>(q[2]) << 32) | (static_cast<uint64_t>(q[3]) << 48);
    memcpy(d, &v, 8);
  } else if (B == 3) {
    const uint64_t lo = q[0] | (static_cast<uint64_t>(q[1]) << 24) | (static_cast<uint64_t>(q[2]) << 48);
    const uint32_t hi = (q[2] >> 16) | (q[3] << 8);
    memcpy(d, &lo, 8);
    memcpy(d + 8, &hi, 4);
  } else {
    const uint64_t lo = q[0] | (static_cast<uint64_t>(q[1]) << 32);
    const uint64_t hi = q[2] | (static_cast<uint64_t>(q[3]) << 32);
    memcpy(d, &lo, 8);
    memcpy(d + 8, &hi, 8);
  }
}

template <uint32_t B>
void TurnBlock(const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds, uint32_t bw, uint32_t bh,
               bool clockwise) {
  const ptrdiff_t down = clockwise ? ds : -ds;             // next source pixel
  const ptrdiff_t across = clockwise ? -ptrdiff_t(B) : B;  // next source row
  uint32_t j = 0;
  if (B >= 2) {
    // Four source rows at a time, in the order of their destination columns.
    const ptrdiff_t step = clockwise ? -ss : ss;
    for (; j + 4 <= bh; j += 4) {
      const uint8_t* a = s + static_cast<ptrdiff_t>(clockwise ? j + 3 : j) * ss;
      const uint8_t* b = a + step;
      const uint8_t* c = b + step;
      const uint8_t* e = c + step;
      uint8_t* dp = d + static_cast<ptrdiff_t>(clockwise ? j + 3 : j) * across;
      // The block's rows are short runs for the hardware's prefetching: ask
      // for the next four rows while these are moved.
      if (j + 8 <= bh) {
        const uint8_t* n = s + static_cast<ptrdiff_t>(j + 4) * ss;
        for (int r = 0; r < 4; ++r, n += ss)
          for (uint32_t o = 0; o < bw * B; o += 64) __builtin_prefetch(n + o);
      }
      uint32_t q[4];
      uint32_t i = 0;
      for (; i + 1 < bw; ++i, dp += down) {
        const size_t o = static_cast<size_t>(i) * B;
        q[0] = LoadPixel<B>(a + o, true);
        q[1] = LoadPixel<B>(b + o, true);
        q[2] = LoadPixel<B>(c + o, true);
        q[3] = LoadPixel<B>(e + o, true);
        StoreGroup<B, 4>(dp, q);
      }
      // The last pixel of a row: no byte after it may be read.
      const size_t o = static_cast<size_t>(i) * B;
      q[0] = LoadPixel<B>(a + o, false);
      q[1] = LoadPixel<B>(b + o, false);
      q[2] = LoadPixel<B>(c + o, false);
      q[3] = LoadPixel<B>(e + o, false);
      StoreGroup<B, 4>(dp, q);
    }
  }
  for (; j < bh; ++j) {
    const uint8_t* sp = s + static_cast<ptrdiff_t>(j) * ss;
    uint8_t* dp = d + static_cast<ptrdiff_t>(j) * across;
    for (uint32_t i = 0; i < bw; ++i, sp += B, dp += down) memcpy(dp, sp, B);
  }
}

typedef void (*TurnBlockFn)(const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                            bool);
const TurnBlockFn kTurnBlock[5] = {nullptr, TurnBlock<1>, TurnBlock<2>, TurnBlock<3>,
                                   TurnBlock<4>};

#ifdef VKR_TURN_X86

// Vector blocks for 3- and 4-byte pixels: four pixels of each of four
// source rows are loaded, spread to 32-bit lanes (3-byte pixels), turned
// as a 4 x 4 matrix of lanes and stored as four destination runs of four
// pixels.  The pixels the whole-register loads cannot reach safely at the
// end of a row go the plain way.  The groups of four source rows go in the
// order of their destination columns, left to right, so that a run of
// 3-byte pixels can be stored as a whole register: its four bytes too many
// fall on the next group's columns, which are written after it.  The last
// group stores exactly its 12 bytes.
// Four pixels of four 32-bit lanes (3-byte pixels packed first) at o.
template <uint32_t B>
__attribute__((target("ssse3"))) inline void StoreRun(uint8_t* o, __m128i c, __m128i pack, bool exact) {
  if (B == 3) {
    const __m128i q = _mm_shuffle_epi8(c, pack);
    if (!exact) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), q);
      return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), q);
    const int32_t hi = _mm_cvtsi128_si32(_mm_srli_si128(q, 8));
    memcpy(o + 8, &hi, 4);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), c);
  }
}

// Groups between the one being moved and the one whose destination lines
// are asked for (about 50 bytes ahead in each destination row).
constexpr uint32_t kAhead = 4;

template <uint32_t B>
__attribute__((target("ssse3"))) void VectorTurnBlock(const uint8_t* s, ptrdiff_t ss, uint8_t* d,
                                                      ptrdiff_t ds, uint32_t bw, uint32_t bh,
                                                      bool clockwise) {
  const ptrdiff_t down = clockwise ? ds : -ds;
  const ptrdiff_t across = clockwise ? -ptrdiff_t(B) : B;
  const ptrdiff_t step = clockwise ? -ss : ss;
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // 16-byte loads from pixel i stay inside the row while i + reach <= bw.
  const uint32_t reach = B == 3 ? 6 : 4;
  const uint32_t groups = bh / 4;
  // Source row of group n's destination column 0 (its leftmost), the
  // groups taken left to right in the destination.
  auto firstRow = [&](uint32_t n) { return clockwise ? 4 * (groups - 1 - n) + 3 : 4 * n; };
  for (uint32_t n = 0; n < groups; ++n) {
    const uint32_t j = firstRow(n);
    const bool exact = n + 1 == groups;
    const uint8_t* r[4];
    r[0] = s + static_cast<ptrdiff_t>(j) * ss;
    r[1] = r[0] + step;
    r[2] = r[1] + step;
    r[3] = r[2] + step;
    uint8_t* dp = d + static_cast<ptrdiff_t>(j) * across;
    if (!exact) {
      // The block's rows are short runs for the hardware's prefetching:
      // ask for the next group's rows while these are moved.
      const uint8_t* nr = s + static_cast<ptrdiff_t>(firstRow(n + 1)) * ss;
      for (int g = 0; g < 4; ++g, nr += step)
        for (uint32_t o = 0; o < bw * B; o += 64) __builtin_prefetch(nr + o);
    }
    if (n + kAhead < groups) {
      // The destination of the group kAhead further on, one line a
      // destination row, asked for with the intent to write: a single
      // thread otherwise waits for each line it starts to own.
      const uint8_t* ahead = d + static_cast<ptrdiff_t>(firstRow(n + kAhead)) * across;
      for (uint32_t k = 0; k < bw; ++k) __builtin_prefetch(ahead + static_cast<ptrdiff_t>(k) * down, 1, 3);
    }
    uint32_t i = 0;
    for (; i + reach <= bw; i += 4, dp += 4 * down) {
      const size_t o = static_cast<size_t>(i) * B;
      __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[0] + o));
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[1] + o));
      __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[2] + o));
      __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[3] + o));
      if (B == 3) {
        v0 = _mm_shuffle_epi8(v0, spread);
        v1 = _mm_shuffle_epi8(v1, spread);
        v2 = _mm_shuffle_epi8(v2, spread);
        v3 = _mm_shuffle_epi8(v3, spread);
      }
      const __m128i t0 = _mm_unpacklo_epi32(v0, v1);
      const __m128i t1 = _mm_unpackhi_epi32(v0, v1);
      const __m128i t2 = _mm_unpacklo_epi32(v2, v3);
      const __m128i t3 = _mm_unpackhi_epi32(v2, v3);
      StoreRun<B>(dp, _mm_unpacklo_epi64(t0, t2), pack, exact);
      StoreRun<B>(dp + down, _mm_unpackhi_epi64(t0, t2), pack, exact);
      StoreRun<B>(dp + 2 * down, _mm_unpacklo_epi64(t1, t3), pack, exact);
      StoreRun<B>(dp + 3 * down, _mm_unpackhi_epi64(t1, t3), pack, exact);
    }
    uint32_t q[4];
    for (; i < bw; ++i, dp += down) {
      const size_t o = static_cast<size_t>(i) * B;
      const bool wide = i + 1 < bw;
      for (int g = 0; g < 4; ++g) q[g] = LoadPixel<B>(r[g] + o, wide);
      StoreGroup<B, 4>(dp, q);
    }
  }
  // The rows after the last group: to the right of every group's columns
  // counter-clockwise, to the left clockwise; exact stores.
  const uint32_t j = 4 * groups;
  if (j < bh)
    TurnBlock<B>(s + static_cast<ptrdiff_t>(j) * ss, ss, d + static_cast<ptrdiff_t>(j) * across, ds,
                 bw, bh - j, clockwise);
}

#endif

TurnBlockFn TurnBlockFor(uint32_t B) {
#ifdef VKR_TURN_X86
  if (CpuActiveLevel() >= kCpuSsse3) {
    if (B == 3) return VectorTurnBlock<3>;
    if (B == 4) return VectorTurnBlock<4>;
  }
#endif
  return kTurnBlock[B];
}

// Copies a source tile of cw x rh pixels (s, ss) into its turned
// destination tile of rh x cw pixels (d, ds).
void TurnTile(TurnBlockFn block, uint32_t B, const uint8_t* s, ptrdiff_t ss, uint8_t* d,
              ptrdiff_t ds, uint32_t cw, uint32_t rh, bool clockwise) {
  for (uint32_t bi = 0; bi < cw; bi += kBlock) {
    const uint32_t bw = cw - bi < kBlock ? cw - bi : kBlock;
    for (uint32_t bj = 0; bj < rh; bj += kBlock) {
      const uint32_t bh = rh - bj < kBlock ? rh - bj : kBlock;
      const uint8_t* sp = s + static_cast<ptrdiff_t>(bj) * ss + static_cast<ptrdiff_t>(bi) * B;
      // Destination of source pixel (bi, bj) of the tile.
      const uint32_t col = clockwise ? rh - 1 - bj : bj;
      const uint32_t row = clockwise ? bi : cw - 1 - bi;
      uint8_t* dp = d + static_cast<ptrdiff_t>(row) * ds + static_cast<ptrdiff_t>(col) * B;
      block(sp, ss, dp, ds, bw, bh, clockwise);
    }
  }
}

// TurnTile on the threads the setting allows: strips of whole blocks of
// source rows, each turned into its own columns of the destination tile
// (the same blocks as one TurnTile, so the same bytes).  The tile is
// locked by the caller's thread; the strips touch its memory only.  Back
// to one thread when the run's bookkeeping cannot be had.
void TurnTileOnThreads(TurnBlockFn block, uint32_t B, const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds,
                       uint32_t cw, uint32_t rh, bool clockwise) {
  const uint32_t threads = BandWorkThreads(BandThreadCount(), static_cast<uint64_t>(cw) * rh * B * 2);
  const uint32_t share = (rh / (threads * 4u) + kBlock - 1) / kBlock * kBlock;
  const uint32_t strip = share > kBlock ? share : kBlock;
  if (threads > 1 && rh > strip) {
    auto part = [&](uint32_t r0, uint32_t r1) -> uint32_t {
      TurnTile(block, B, s + static_cast<ptrdiff_t>(r0) * ss, ss,
               d + static_cast<ptrdiff_t>(clockwise ? rh - r1 : r0) * B, ds, cw, r1 - r0, clockwise);
      return IMG_OK;
    };
    typedef decltype(part) Part;
    const uint32_t st = RunBandsOnPool(
        0, rh, strip, threads, nullptr,
        [](void* c, uint32_t b, uint32_t e) -> uint32_t { return (*static_cast<Part*>(c))(b, e); }, &part, nullptr);
    if (!IMG_FAILED(st)) return;
  }
  TurnTile(block, B, s, ss, d, ds, cw, rh, clockwise);
}

// Temporary buffers of both frame buffers, freed on every exit.
class TempBuffers {
 public:
  TempBuffers(DFrameBuffer* src, uint32_t sw, uint32_t sh, DFrameBuffer* dst, uint32_t dw,
              uint32_t dh)
      : src_(src), dst_(dst) {
    srcFlag = src->AllocTempBuf(sw, sh);
    dstFlag = dst->AllocTempBuf(dw, dh);
  }
  ~TempBuffers() {
    src_->FreeTempBuf();
    dst_->FreeTempBuf();
  }
  uint32_t srcFlag, dstFlag;

 private:
  DFrameBuffer* src_;
  DFrameBuffer* dst_;
};

uint32_t TurnBytes(DFrameBuffer* src, DFrameBuffer* dst, DCallback* progress, bool clockwise) {
  const uint32_t bpp = src->GetBPP();
  const uint32_t B = bpp / 8;
  if (bpp % 8 != 0 || B < 1 || B > 4 || dst->GetBPP() != bpp) return IMG_E_INVALIDARG;
  const uint32_t W = src->GetWidth(), H = src->GetHeight();
  if (dst->GetWidth() != H || dst->GetHeight() != W) return IMG_E_INVALIDARG;
  // Square tiles that both frame buffers can lock: a source tile is locked
  // as it is and its turned copy on the other side, so the smaller of the
  // two limits serves both (equal limits when both live alike).
  uint32_t tile = src->GetMaxSquare();
  const uint32_t tileD = dst->GetMaxSquare();
  if (tileD < tile) tile = tileD;
  if (tile == 0) tile = 1;
  TempBuffers temp(src, tile, tile, dst, tile, tile);

  const uint64_t tiles =
      static_cast<uint64_t>((H + tile - 1) / tile) * ((W + tile - 1) / tile);
  ProgressRun run(progress, tiles > 1 ? static_cast<uint32_t>(tiles) : 0);
  const TurnBlockFn block = TurnBlockFor(B);
  BlockLock sl(src), dl(dst);
  for (uint32_t y = 0; y < H; y += tile) {
    const uint32_t rh = H - y < tile ? H - y : tile;
    for (uint32_t x = 0; x < W; x += tile) {
      const uint32_t cw = W - x < tile ? W - x : tile;
      uint32_t st = sl.Lock(static_cast<int32_t>(x), static_cast<int32_t>(y),
                            static_cast<int32_t>(x + cw), static_cast<int32_t>(y + rh),
                            VKR_ACCESS_READ | temp.srcFlag);
      if (VKR_FAILED(st)) return st;
      if (clockwise)
        st = dl.Lock(static_cast<int32_t>(H - y - rh), static_cast<int32_t>(x),
                     static_cast<int32_t>(H - y), static_cast<int32_t>(x + cw),
                     VKR_ACCESS_WRITE | temp.dstFlag);
      else
        st = dl.Lock(static_cast<int32_t>(y), static_cast<int32_t>(W - x - cw),
                     static_cast<int32_t>(y + rh), static_cast<int32_t>(W - x),
                     VKR_ACCESS_WRITE | temp.dstFlag);
      if (VKR_FAILED(st)) return st;  // the source lock goes first (scope order)
      TurnTileOnThreads(block, B, sl.bits(), sl.stride(), dl.bits(), dl.stride(), cw, rh, clockwise);
      dl.Unlock();
      sl.Unlock();
      run.Tick();
    }
  }
  return IMG_OK;
}

// ---- 1-bit tiled quarter turn ----------------------------------------------------

// 8 x 8 bit matrix transpose: bit (7 - c) of a[q] becomes bit (7 - q) of
// t[c] (most significant bit first on both sides).
void Transpose8(const uint8_t a[8], uint8_t t[8]) {
  uint64_t x = 0;
  for (int q = 0; q < 8; ++q) x |= static_cast<uint64_t>(a[q]) << (56 - 8 * q);
  uint64_t v;
  v = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= v ^ (v << 7);
  v = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= v ^ (v << 14);
  v = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= v ^ (v << 28);
  for (int c = 0; c < 8; ++c) t[c] = static_cast<uint8_t>(x >> (56 - 8 * c));
}

inline uint32_t GetBit(const uint8_t* p, uint32_t bit) { return (p[bit >> 3] >> (7 - (bit & 7))) & 1; }
inline void PutBit(uint8_t* p, uint32_t bit, uint32_t v) {
  const uint8_t m = static_cast<uint8_t>(0x80u >> (bit & 7));
  if (v)
    p[bit >> 3] |= m;
  else
    p[bit >> 3] &= static_cast<uint8_t>(~m);
}

// One 1-bit tile.  The source tile covers source rows sy0 .. sy0+rows-1 and
// columns sx0 .. sx0+cols-1 (sx0 a multiple of 8); the destination tile its
// turned image, whose columns start on a byte (dc0 = first destination
// column).  Destination column dc0 + q comes from source row rowOf(q),
// destination row of source column x is x (clockwise) or W - 1 - x.
struct BitTile {
  const uint8_t* s;
  ptrdiff_t ss;
  uint32_t sBit;  // bit offset of the tile's first pixel in its first byte
  uint8_t* d;
  ptrdiff_t ds;
  uint32_t dBit;
  uint32_t cols, rows;  // source tile size
  bool clockwise;
  // The destination columns to fill, qFirst a multiple of 8 (a strip of
  // the tile; 0 .. rows for all of it).
  uint32_t qFirst, qEnd;
};

void TurnBitTile(const BitTile& t) {
  // Destination column q (0 .. rows-1 of the tile) holds source row
  // rows-1-q (clockwise) or q; destination row r holds source column
  // r (clockwise) or cols-1-r.
  auto srcRowOf = [&](uint32_t q) { return t.clockwise ? t.rows - 1 - q : q; };
  auto dstRowOf = [&](uint32_t c) { return t.clockwise ? c : t.cols - 1 - c; };
  if (t.sBit == 0 && t.dBit == 0) {
    uint8_t a[8], tr[8];
    for (uint32_t q0 = t.qFirst; q0 < t.qEnd; q0 += 8) {
      const uint32_t qn = t.qEnd - q0 < 8 ? t.qEnd - q0 : 8;
      for (uint32_t x0 = 0; x0 < t.cols; x0 += 8) {
        for (uint32_t q = 0; q < 8; ++q)
          a[q] = q < qn ? t.s[static_cast<ptrdiff_t>(srcRowOf(q0 + q)) * t.ss + (x0 >> 3)] : 0;
        Transpose8(a, tr);
        const uint32_t cn = t.cols - x0 < 8 ? t.cols - x0 : 8;
        // Only the band that ends a destination row is shorter than 8
        // rows: the bits after its last pixel are the row's padding, 0.
        for (uint32_t c = 0; c < cn; ++c)
          t.d[static_cast<ptrdiff_t>(dstRowOf(x0 + c)) * t.ds + (q0 >> 3)] = tr[c];
      }
    }
    return;
  }
  for (uint32_t q = t.qFirst; q < t.qEnd; ++q) {
    const uint8_t* sp = t.s + static_cast<ptrdiff_t>(srcRowOf(q)) * t.ss;
    for (uint32_t c = 0; c < t.cols; ++c)
      PutBit(t.d + static_cast<ptrdiff_t>(dstRowOf(c)) * t.ds, t.dBit + q, GetBit(sp, t.sBit + c));
  }
}

// TurnBitTile on the threads the setting allows: strips of destination
// columns on whole bytes, each written by one thread (a tile whose bits do
// not begin on bytes stays on one thread: its strips would share bytes).
void TurnBitTileOnThreads(const BitTile& t) {
  const uint32_t threads = BandWorkThreads(BandThreadCount(), static_cast<uint64_t>(t.rows) * ((t.cols + 7) / 8) * 2);
  const uint32_t strip = (t.rows / (threads * 4u) + 7) & ~7u;
  if (threads > 1 && t.sBit == 0 && t.dBit == 0 && strip != 0 && t.rows > strip) {
    auto part = [&t](uint32_t q0, uint32_t q1) -> uint32_t {
      BitTile p = t;
      p.qFirst = q0;
      p.qEnd = q1;
      TurnBitTile(p);
      return IMG_OK;
    };
    typedef decltype(part) Part;
    const uint32_t st = RunBandsOnPool(
        0, t.rows, strip, threads, nullptr,
        [](void* c, uint32_t b, uint32_t e) -> uint32_t { return (*static_cast<Part*>(c))(b, e); }, &part, nullptr);
    if (!IMG_FAILED(st)) return;
  }
  TurnBitTile(t);
}

uint32_t TurnBits(DFrameBuffer* src, DFrameBuffer* dst, DCallback* progress, bool clockwise) {
  if (src->GetBPP() != 1 || dst->GetBPP() != 1) return IMG_E_INVALIDARG;
  const uint32_t W = src->GetWidth(), H = src->GetHeight();
  if (dst->GetWidth() != H || dst->GetHeight() != W) return IMG_E_INVALIDARG;
  uint32_t band = src->GetMaxRows(2048);
  if (band > 256) band = 256;
  uint32_t span = dst->GetMaxRows(256);
  if (span > 2048) span = 2048;
  band &= ~7u;
  span &= ~7u;
  if (band == 0) band = 8;
  if (span == 0) span = 8;
  TempBuffers temp(src, span, band, dst, band, span);

  const uint64_t tiles = static_cast<uint64_t>((H + band - 1) / band) * ((W + span - 1) / span);
  ProgressRun run(progress, tiles > 1 ? static_cast<uint32_t>(tiles) : 0);
  BlockLock sl(src), dl(dst);
  // Bands of source rows are laid out so that their destination columns
  // begin on bytes: from the top counter-clockwise (destination column y),
  // from the bottom clockwise (destination column H - 1 - y).
  for (uint32_t b0 = 0; b0 < H; b0 += band) {
    const uint32_t rh = H - b0 < band ? H - b0 : band;
    const uint32_t y = clockwise ? H - b0 - rh : b0;  // first source row
    for (uint32_t x = 0; x < W; x += span) {
      const uint32_t cw = W - x < span ? W - x : span;
      uint32_t st = sl.Lock(static_cast<int32_t>(x), static_cast<int32_t>(y),
                            static_cast<int32_t>(x + cw), static_cast<int32_t>(y + rh),
                            VKR_ACCESS_READ | temp.srcFlag);
      if (VKR_FAILED(st)) return st;
      const int32_t dl0 = static_cast<int32_t>(clockwise ? H - y - rh : y);
      const int32_t dt0 = static_cast<int32_t>(clockwise ? x : W - x - cw);
      st = dl.Lock(dl0, dt0, dl0 + static_cast<int32_t>(rh), dt0 + static_cast<int32_t>(cw),
                   VKR_ACCESS_WRITE | temp.dstFlag);
      if (VKR_FAILED(st)) return st;
      const BitTile t = {sl.bits(), sl.stride(), sl.bitOffset(), dl.bits(), dl.stride(),
                         dl.bitOffset(), cw, rh, clockwise, 0, rh};
      TurnBitTileOnThreads(t);
      dl.Unlock();
      sl.Unlock();
      run.Tick();
    }
  }
  return IMG_OK;
}

// ---- row reversal ------------------------------------------------------------------

template <uint32_t B>
void ReversePixels(const uint8_t* s, uint8_t* d, uint32_t w) {
  const uint8_t* sp = s + static_cast<size_t>(w) * B;
  for (uint32_t i = 0; i < w; ++i) {
    sp -= B;
    memcpy(d + static_cast<size_t>(i) * B, sp, B);
  }
}

// Each byte with its bits in reverse order.
const uint8_t* BitReversal() {
  static const struct Table {
    uint8_t r[256];
    Table() {
      for (int i = 0; i < 256; ++i) {
        uint8_t v = 0;
        for (int b = 0; b < 8; ++b)
          if (i & (1 << b)) v |= static_cast<uint8_t>(0x80 >> b);
        r[i] = v;
      }
    }
  } table;
  return table.r;
}

// d (zeroed bits after the last pixel) = s with its w bits in reverse order.
void ReverseBits(const uint8_t* s, uint8_t* d, uint32_t w) {
  const uint8_t* r = BitReversal();
  const uint32_t n = (w + 7) / 8;
  const uint32_t pad = 8 * n - w;
  // Reversing whole bytes puts bit w-1 at bit pad; a shift by pad aligns it.
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t hi = r[s[n - 1 - k]];
    const uint32_t lo = k + 1 < n ? r[s[n - 2 - k]] : 0;
    d[k] = static_cast<uint8_t>(pad ? ((hi << pad) | (lo >> (8 - pad))) : hi);
  }
}

typedef void (*ReverseFn)(const uint8_t* s, uint8_t* d, uint32_t w);
const ReverseFn kReverse[5] = {ReverseBits, ReversePixels<1>, ReversePixels<2>, ReversePixels<3>,
                               ReversePixels<4>};

// Bytes of a row that rows hold: the pixels of 8-bit and wider formats, the
// whole bytes of a 1-bit row.
size_t RowBytes(uint32_t bpp, uint32_t w) { return (static_cast<size_t>(w) * bpp + 7) / 8; }

ReverseFn ReverseFor(uint32_t bpp) {
  if (bpp == 1) return kReverse[0];
  if (bpp % 8 == 0 && bpp >= 8 && bpp <= 32) return kReverse[bpp / 8];
  return nullptr;
}

// ---- row pairs ---------------------------------------------------------------------

// pair(row y, row H - 1 - y) for the rows y of the upper half, both locked
// for reading and writing, a tick of run after each pair.
template <class Pair>
uint32_t EachRowPair(DFrameBuffer* fb, ProgressRun& run, Pair pair) {
  const uint32_t H = fb->GetHeight();
  RowLock a(fb), b(fb);
  uint32_t st = IMG_OK;
  for (uint32_t y = 0; y < H / 2; ++y) {
    uint8_t* pa = a.Lock(y, VKR_ACCESS_READWRITE, &st);
    if (!pa) return st;
    uint8_t* pb = b.Lock(H - 1 - y, VKR_ACCESS_READWRITE, &st);
    if (!pb) return st;
    pair(pa, pb);
    b.Unlock();
    a.Unlock();
    run.Tick();
  }
  return IMG_OK;
}

// ---- half turn ---------------------------------------------------------------------

uint32_t HalfTurn(DFrameBuffer* fb, DCallback* progress) {
  const uint32_t bpp = fb->GetBPP();
  const ReverseFn reverse = ReverseFor(bpp);
  if (!reverse) return IMG_E_INVALIDARG;
  const uint32_t W = fb->GetWidth(), H = fb->GetHeight();
  const size_t bytes = RowBytes(bpp, W);
  Scratch<uint8_t> tmp;
  if (!tmp.Alloc(bytes)) return IMG_E_OUTOFMEMORY;
  uint8_t* const t = tmp.get();
  ProgressRun run(progress, H / 2);
  uint32_t st = EachRowPair(fb, run, [=](uint8_t* pa, uint8_t* pb) {
    reverse(pa, t, W);
    reverse(pb, pa, W);
    memcpy(pb, t, bytes);
  });
  if (st != IMG_OK || !(H & 1)) return st;
  RowLock middle(fb);
  uint8_t* p = middle.Lock(H / 2, VKR_ACCESS_READWRITE, &st);
  if (!p) return st;
  reverse(p, t, W);
  memcpy(p, t, bytes);
  return IMG_OK;
}

// ---- mirror left-right -------------------------------------------------------------

template <uint32_t B>
void SwapPixels(uint8_t* p, uint32_t w) {
  uint8_t* l = p;
  uint8_t* r = p + static_cast<size_t>(w - 1) * B;
  for (uint32_t i = 0; i < w / 2; ++i, l += B, r -= B) {
    uint8_t t[B];
    memcpy(t, l, B);
    memcpy(l, r, B);
    memcpy(r, t, B);
  }
}

// 3-byte pixels: four from each end at a time, reversed as two integers.
inline void Reverse4x3(const uint8_t* c, uint64_t* lo, uint32_t* hi) {
  uint64_t a;
  uint32_t b;
  memcpy(&a, c, 8);
  memcpy(&b, c + 8, 4);
  const uint32_t m = 0xFFFFFFu;
  const uint32_t p0 = static_cast<uint32_t>(a) & m;
  const uint32_t p1 = static_cast<uint32_t>(a >> 24) & m;
  const uint32_t p2 = (static_cast<uint32_t>(a >> 48) | (b << 16)) & m;
  const uint32_t p3 = b >> 8;
  *lo = p3 | (static_cast<uint64_t>(p2) << 24) | (static_cast<uint64_t>(p1) << 48);
  *hi = (p1 >> 16) | (p0 << 8);
}

template <>
void SwapPixels<3>(uint8_t* p, uint32_t w) {
  uint32_t i = 0;
  for (; 2 * i + 8 <= w; i += 4) {
    uint8_t* l = p + static_cast<size_t>(i) * 3;
    uint8_t* r = p + static_cast<size_t>(w - 4 - i) * 3;
    uint64_t llo, rlo;
    uint32_t lhi, rhi;
    Reverse4x3(l, &llo, &lhi);
    Reverse4x3(r, &rlo, &rhi);
    memcpy(l, &rlo, 8);
    memcpy(l + 8, &rhi, 4);
    memcpy(r, &llo, 8);
    memcpy(r + 8, &lhi, 4);
  }
  for (; i < w / 2; ++i) {
    uint8_t* l = p + static_cast<size_t>(i) * 3;
    uint8_t* r = p + static_cast<size_t>(w - 1 - i) * 3;
    uint8_t t[3];
    memcpy(t, l, 3);
    memcpy(l, r, 3);
    memcpy(r, t, 3);
  }
}

// 1-bit rows in place: the bytes reversed end for end (each byte's bits
// reversed), then the row shifted up by the bits after its last pixel, so
// that bit i becomes bit w - 1 - i and the bits after the last pixel 0.
void SwapBits(uint8_t* p, uint32_t w) {
  const uint8_t* r = BitReversal();
  const uint32_t n = (w + 7) / 8;
  const uint32_t pad = 8 * n - w;
  for (uint32_t k = 0; k < n / 2; ++k) {
    const uint8_t t = r[p[k]];
    p[k] = r[p[n - 1 - k]];
    p[n - 1 - k] = t;
  }
  if (n & 1) p[n / 2] = r[p[n / 2]];
  if (pad == 0) return;
  for (uint32_t k = 0; k + 1 < n; ++k) p[k] = static_cast<uint8_t>((p[k] << pad) | (p[k + 1] >> (8 - pad)));
  p[n - 1] = static_cast<uint8_t>(p[n - 1] << pad);
}

typedef void (*SwapFn)(uint8_t*, uint32_t);
const SwapFn kSwap[5] = {SwapBits, SwapPixels<1>, SwapPixels<2>, SwapPixels<3>, SwapPixels<4>};

#ifdef VKR_TURN_X86

// Mirrors of 1-, 2- and 4-byte pixels: 16 bytes from each end at a time,
// each reversed pixel by pixel and stored at the other end.
template <uint32_t B>
__attribute__((target("ssse3"))) void VectorSwapPixels(uint8_t* p, uint32_t w) {
  const __m128i reverse =
      B == 1   ? _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
      : B == 2 ? _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)
               : _mm_setr_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  constexpr uint32_t n = 16 / B;  // pixels a register
  uint32_t i = 0;
  for (; 2 * (i + n) <= w; i += n) {
    uint8_t* l = p + static_cast<size_t>(i) * B;
    uint8_t* r = p + static_cast<size_t>(w - n - i) * B;
    __builtin_prefetch(l + 1024, 1, 3);  // as for 3-byte pixels below
    __builtin_prefetch(r - 1024, 1, 3);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l), _mm_shuffle_epi8(b, reverse));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_shuffle_epi8(a, reverse));
  }
  for (; i < w / 2; ++i) {
    uint8_t* l = p + static_cast<size_t>(i) * B;
    uint8_t* r = p + static_cast<size_t>(w - 1 - i) * B;
    uint8_t t[B];
    memcpy(t, l, B);
    memcpy(l, r, B);
    memcpy(r, t, B);
  }
}

// 3-byte pixels: five from each end at a time.  The left register holds
// pixels i .. i+4 in bytes 0..14 and the first byte of pixel i+5 in byte
// 15; the right one the last byte of the pixel before its five in byte 0
// and the five in bytes 1..15.  Each end gets the other's five reversed and
// keeps its own extra byte, so every load and store stays inside the row.
__attribute__((target("ssse3"))) void VectorSwapPixels3(uint8_t* p, uint32_t w) {
  const __m128i toLeft = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -1);
  const __m128i toRight = _mm_setr_epi8(-1, 12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2);
  const __m128i lastByte = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
  const __m128i firstByte = _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Left bytes 3i .. 3i+15 below right bytes 3(w-5-i)-1 .. 3(w-i)-1.
  auto fits = [w](uint32_t i) { return 6 * static_cast<uint64_t>(i) + 32 <= 3 * static_cast<uint64_t>(w); };
  auto left = [p](uint32_t i) { return p + static_cast<size_t>(i) * 3; };
  auto right = [p, w](uint32_t i) { return p + static_cast<size_t>(w - 5 - i) * 3 - 1; };
  uint32_t i = 0;
  if (fits(0)) {
    // The registers of the next five pixels are loaded before this step's
    // stores, which share a byte with them at each end: a load that half
    // overlaps a store just made would wait for it.
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left(0)));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right(0)));
    for (;;) {
      const __m128i toL = _mm_or_si128(_mm_shuffle_epi8(b, toLeft), _mm_and_si128(a, lastByte));
      const __m128i toR = _mm_or_si128(_mm_shuffle_epi8(a, toRight), _mm_and_si128(b, firstByte));
      const uint32_t next = i + 5;
      const bool more = fits(next);
      // Both ends a kilobyte ahead, for writing: the hardware's
      // prefetching is late on the run that goes down from the row's end.
      __builtin_prefetch(left(i) + 1024, 1, 3);
      __builtin_prefetch(right(i) - 1024, 1, 3);
      if (more) {
        a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left(next)));
        b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right(next)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(left(i)), toL);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(right(i)), toR);
      i = next;
      if (!more) break;
    }
  }
  for (; i < w / 2; ++i) {
    uint8_t* l = p + static_cast<size_t>(i) * 3;
    uint8_t* r = p + static_cast<size_t>(w - 1 - i) * 3;
    uint8_t t[3];
    memcpy(t, l, 3);
    memcpy(l, r, 3);
    memcpy(r, t, 3);
  }
}

#endif

// The mirror of a row of bpp bits a pixel; null for other depths.
SwapFn SwapFor(uint32_t bpp) {
  if (bpp == 1) return kSwap[0];
  if (bpp % 8 != 0 || bpp < 8 || bpp > 32) return nullptr;
#ifdef VKR_TURN_X86
  if (CpuActiveLevel() >= kCpuSsse3) {
    switch (bpp / 8) {
      case 1: return VectorSwapPixels<1>;
      case 2: return VectorSwapPixels<2>;
      case 3: return VectorSwapPixels3;
      default: return VectorSwapPixels<4>;
    }
  }
#endif
  return kSwap[bpp / 8];
}

// Runs a row function over every row of fb, locked for reading and writing,
// one tick per row: on one thread oneThread(row), a lock a row; on several
// (ops_detail::ParallelRowBlock) anyThread(row), which must give the same
// bytes, a lock a block of rows.
template <class OneThread, class AnyThread>
uint32_t EachRow(DFrameBuffer* fb, ProgressRun& run, OneThread oneThread, AnyThread anyThread) {
  const uint32_t W = fb->GetWidth(), H = fb->GetHeight();
  uint32_t threads;
  const uint32_t block = ops_detail::ParallelRowBlock(true, &fb, 1, W, H, &threads);
  if (block) {
    auto part = [&](uint32_t y0, uint32_t y1) -> uint32_t {
      ScopedLock lock;
      const uint32_t st =
          lock.Lock(fb, VKR_RECT{0, static_cast<int32_t>(y0), static_cast<int32_t>(W), static_cast<int32_t>(y1)},
                    VKR_ACCESS_READWRITE);
      if (IMG_FAILED(st)) return st;
      for (uint32_t y = y0; y < y1; ++y) anyThread(lock.row(y - y0));
      return lock.Unlock();
    };
    return ops_detail::OnPool(&fb, 1, 0, H, block, threads, &run, nullptr, true, part, false);
  }
  RowLock lock(fb);
  uint32_t st = IMG_OK;
  for (uint32_t y = 0; y < H; ++y) {
    uint8_t* p = lock.Lock(y, VKR_ACCESS_READWRITE, &st);
    if (!p) return st;
    oneThread(p);
    lock.Unlock();
    run.Tick();
  }
  return IMG_OK;
}

uint32_t MirrorRows(DFrameBuffer* fb, DCallback* progress) {
  const uint32_t bpp = fb->GetBPP();
  const SwapFn swap = SwapFor(bpp);
  if (!swap) return IMG_E_INVALIDARG;
  const uint32_t W = fb->GetWidth();
  ProgressRun run(progress, fb->GetHeight());
  const auto inPlace = [=](uint8_t* p) { swap(p, W); };
  if (bpp != 1) return EachRow(fb, run, inPlace, inPlace);
  // 1 bit on one thread: the row reversed into a scratch row and copied back.
  const size_t bytes = RowBytes(bpp, W);
  Scratch<uint8_t> tmp;
  if (!tmp.Alloc(bytes)) return IMG_E_OUTOFMEMORY;
  uint8_t* const t = tmp.get();
  return EachRow(
      fb, run,
      [=](uint8_t* p) {
        ReverseBits(p, t, W);
        memcpy(p, t, bytes);
      },
      inPlace);
}

// ---- upside down ---------------------------------------------------------------------

uint32_t SwapRows(DFrameBuffer* fb, DCallback* progress) {
  const uint32_t H = fb->GetHeight();
  // The whole line; a row delivered in a buffer has its 4-byte-aligned span.
  size_t bytes = fb->GetLineByteWidth();
  const size_t span = (RowBytes(fb->GetBPP(), fb->GetWidth()) + 3) & ~static_cast<size_t>(3);
  if (span < bytes) bytes = span;
  Scratch<uint8_t> tmp;
  if (!tmp.Alloc(bytes)) return IMG_E_OUTOFMEMORY;
  uint8_t* const t = tmp.get();
  // 1-bit rows: the bits after the last pixel end as 0 in both rows (a row
  // delivered in a buffer brings them as 0 and takes back only its pixels,
  // so they would otherwise depend on where the rows lie in a swap file).
  const uint32_t tailBits = fb->GetBPP() == 1 ? fb->GetWidth() % 8 : 0;
  const size_t last = RowBytes(fb->GetBPP(), fb->GetWidth()) - 1;
  const uint8_t keep = static_cast<uint8_t>(0xFFu << (8 - tailBits));
  ProgressRun run(progress, H / 2);
  uint32_t threads;
  const uint32_t block = ops_detail::ParallelRowBlock(true, &fb, 1, fb->GetWidth(), H / 2, &threads);
  if (!block)
    return EachRowPair(fb, run, [=](uint8_t* pa, uint8_t* pb) {
      memcpy(t, pa, bytes);
      memcpy(pa, pb, bytes);
      memcpy(pb, t, bytes);
      if (tailBits) {
        pa[last] &= keep;
        pb[last] &= keep;
      }
    });
  // On several threads: a block of upper rows and the block of their lower
  // partners locked at once, the rows swapped through a buffer of each
  // thread's own.
  const int32_t W = static_cast<int32_t>(fb->GetWidth());
  auto part = [&](uint32_t y0, uint32_t y1) -> uint32_t {
    ScopedLock top, bottom;
    uint32_t st = top.Lock(fb, VKR_RECT{0, static_cast<int32_t>(y0), W, static_cast<int32_t>(y1)},
                           VKR_ACCESS_READWRITE);
    if (IMG_FAILED(st)) return st;
    st = bottom.Lock(fb, VKR_RECT{0, static_cast<int32_t>(H - y1), W, static_cast<int32_t>(H - y0)},
                     VKR_ACCESS_READWRITE);
    if (IMG_FAILED(st)) return st;
    uint8_t piece[1024];
    for (uint32_t y = y0; y < y1; ++y) {
      uint8_t* pa = top.row(y - y0);
      uint8_t* pb = bottom.row(y1 - 1 - y);
      for (size_t o = 0; o < bytes; o += sizeof piece) {
        const size_t n = bytes - o < sizeof piece ? bytes - o : sizeof piece;
        memcpy(piece, pa + o, n);
        memcpy(pa + o, pb + o, n);
        memcpy(pb + o, piece, n);
      }
      if (tailBits) {
        pa[last] &= keep;
        pb[last] &= keep;
      }
    }
    st = bottom.Unlock();
    const uint32_t su = top.Unlock();
    return IMG_FAILED(st) ? st : su;
  };
  return ops_detail::OnPool(&fb, 1, 0, H / 2, block, threads, &run, nullptr, true, part, false);
}

// ---- worker tables ---------------------------------------------------------------------

// By pixel format 1..6.
const QuarterTurnWorker kQuarterTurn[] = {nullptr,   TurnBits,  TurnBytes, TurnBytes,
                                          TurnBytes, TurnBytes, TurnBytes};
const InPlaceWorker kHalfTurn[] = {nullptr,  HalfTurn, HalfTurn, HalfTurn,
                                   HalfTurn, HalfTurn, HalfTurn};
const InPlaceWorker kMirror[] = {nullptr,    MirrorRows, MirrorRows, MirrorRows,
                                 MirrorRows, MirrorRows, MirrorRows};
static_assert(IsPerFormat(kQuarterTurn) && IsPerFormat(kHalfTurn) && IsPerFormat(kMirror),
              "one worker per format code");

bool RotateHasWorker(uint32_t format, uint32_t direction) {
  return direction <= 2 && IsRasterFormat(format);
}
bool FlipHasWorker(uint32_t format, uint32_t axis) {
  if (axis == 0) return IsRasterFormat(format);
  return format != IMG_PF_VECTOR;
}

}  // namespace

uint32_t TurnQuarter(DFrameBuffer* src, DFrameBuffer* dst, DCallback* progress, bool clockwise) {
  if (!src || !dst) return IMG_E_INVALIDARG;
  return src->GetBPP() == 1 ? TurnBits(src, dst, progress, clockwise)
                            : TurnBytes(src, dst, progress, clockwise);
}

uint32_t TurnHalf(DFrameBuffer* fb, DCallback* progress) {
  return fb ? HalfTurn(fb, progress) : IMG_E_INVALIDARG;
}

uint32_t FlipLeftRight(DFrameBuffer* fb, DCallback* progress) {
  return fb ? MirrorRows(fb, progress) : IMG_E_INVALIDARG;
}

uint32_t FlipUpsideDown(DFrameBuffer* fb, DCallback* progress) {
  return fb ? SwapRows(fb, progress) : IMG_E_INVALIDARG;
}

// Turns the page: direction 0 a quarter turn counter-clockwise, 1 a half
// turn, 2 a quarter turn clockwise.
IMG_API IMG_STATUS VKR_CALL IMG_PageRotate(IMG_PAGE handle, uint32_t direction) {
  uint32_t st;
  PageRecord* page = OpEnter(
      handle,
      [direction](uint32_t f, uint32_t* preferred) {
        return OpPrefer(RotateHasWorker(f, direction), IMG_PF_BGRA32, preferred);
      },
      &st);
  if (!page) return st;
  const uint32_t format = page->d.pixelFormat;
  DFrameBuffer* old = page->d.frameBuffer;
  if (!RotateHasWorker(format, direction) || !old) return IMG_E_INVALIDFORMAT;
  if (direction == 1) {
    st = kHalfTurn[format](old, &page->callback);
    if (!VKR_FAILED(st)) page->d.changeFlags |= 1u;
    return st;
  }
  // The turn writes every pixel of the new frame buffer.
  return ReplaceAllPixels(page, PageHeight(&page->d), PageWidth(&page->d), PageBpp(&page->d),
                       [&](DFrameBuffer* fb) { return kQuarterTurn[format](old, fb, &page->callback, direction == 2); });
}

// Mirrors the page: axis 0 left and right, any other value upside down.
IMG_API IMG_STATUS VKR_CALL IMG_PageFlip(IMG_PAGE handle, uint32_t axis) {
  uint32_t st;
  PageRecord* page = OpEnter(
      handle,
      [axis](uint32_t f, uint32_t* preferred) { return OpPrefer(FlipHasWorker(f, axis), IMG_PF_BGRA32, preferred); },
      &st);
  if (!page) return st;
  const uint32_t format = page->d.pixelFormat;
  DFrameBuffer* fb = page->d.frameBuffer;
  if (!FlipHasWorker(format, axis) || !fb) return IMG_E_INVALIDFORMAT;
  st = axis == 0 ? kMirror[format](fb, &page->callback) : SwapRows(fb, &page->callback);
  if (!VKR_FAILED(st)) page->d.changeFlags |= 1u;
  return st;
}

// Shared pieces of the scale workers: the call set-up (integer hull,
// ordered destination rectangle, checks), the read and write kinds of the
// cross-format workers, and the row kernels with their plain and vector
// variants.
#ifndef VKR_GEOMETRY_SCALE_INTERNAL_H
#define VKR_GEOMETRY_SCALE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "geometry/raster_util.h"
#include "geometry/scale.h"

// ---- locks -----------------------------------------------------------------

// One LockRect block of a scale worker, unlocked by Unlock, by the next Lock
// or on scope exit.  When the worker's rows run as bands on several threads
// (geometry/scale_bands.h) the lock and unlock calls pass the run's gate one
// at a time.
class ScaleLock {
 public:
  explicit ScaleLock(DFrameBuffer* fb) : fb_(fb) {}
  ScaleLock(const ScaleLock&) = delete;
  ScaleLock& operator=(const ScaleLock&) = delete;

  uint32_t Lock(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t access) {
    const VKR_RECT rc = {left, top, right, bottom};
    return lock_.Lock(fb_, rc, access);
  }
  void Unlock() { lock_.Unlock(); }
  uint8_t* bits() const { return lock_.bits(); }
  int32_t stride() const { return lock_.stride(); }
  uint32_t bitOffset() const { return lock_.bitOffset(); }

 private:
  DFrameBuffer* fb_;
  ScopedLock lock_;
};

// ---- call set-up -----------------------------------------------------------

struct ScaleSetup {
  double left, top, right, bottom;  // the window as given
  int32_t x0, y0, x1, y1;           // its integer hull
  uint32_t hullWidth, hullHeight;
  VKR_RECT rect;                    // destination rectangle, ordered
  uint32_t dstWidth, dstHeight;
  uint32_t srcBpp, dstBpp;
};

// Checks the frame buffers (bits per pixel srcBpp / dstBpp; 0 accepts any
// the cross-format workers take) and the geometry; fills *s.  0 or
// 0x82030001.
uint32_t ScalePrepare(DFrameBuffer* src, double left, double top, double right, double bottom,
                      DFrameBuffer* dst, const VKR_RECT* rect, uint32_t srcBpp, uint32_t dstBpp,
                      ScaleSetup* s);

// Locks source row y over the hull (from x0 rounded down to a multiple of 8
// for 1-bit sources).  *bit0 receives the bit index of pixel x0 counted
// from bit 7 of the first byte (1-bit sources), else 0.
uint32_t ScaleLockSourceRow(ScaleLock& lock, const ScaleSetup& s, int32_t y, uint32_t* bit0);

// Stores one finished destination row (dstWidth pixels of dstBpp bits in
// row) at rect.top + j.  1-bit rows start at bit 0 of row and are merged
// into the destination so that the bits outside the rectangle stay.
uint32_t ScaleStoreRow(DFrameBuffer* dst, const ScaleSetup& s, uint32_t j, const uint8_t* row);


// Destination rows of a band, made where they lie.  One lock a row
// (blocks false: on the caller's thread each row is stored before its
// tick), or blocks of rows within the destination's lock limits, locked for
// reading and writing so that rows not yet made keep their bytes (bands on
// the pool: fewer locks through the run's gate).  8 bits a pixel or more.
class DestinationRows {
 public:
  DestinationRows(DFrameBuffer* dst, const ScaleSetup& s, bool blocks) : lock_(dst), s_(s) {
    if (blocks) {
      maxRows_ = dst->GetMaxRows(s.dstWidth);
      if (maxRows_ > 64) maxRows_ = 64;
      if (maxRows_ < 1) maxRows_ = 1;
    }
  }
  // *p: destination row j (relative to the rectangle's top) for writing,
  // valid until the next Row or Release; end: the band's end (a block
  // stops there).
  uint32_t Row(uint32_t j, uint32_t end, uint8_t** p) {
    if (j < b0_ || j >= b1_) {
      Release();
      const uint32_t rows = end - j < maxRows_ ? end - j : maxRows_;
      const int32_t y = s_.rect.top + static_cast<int32_t>(j);
      uint32_t st = lock_.Lock(s_.rect.left, y, s_.rect.right, y + static_cast<int32_t>(rows),
                               maxRows_ > 1 ? VKR_ACCESS_READWRITE : VKR_ACCESS_WRITE);
      if (VKR_FAILED(st)) return st;
      b0_ = j;
      b1_ = j + rows;
    }
    *p = lock_.bits() + static_cast<ptrdiff_t>(j - b0_) * lock_.stride();
    return IMG_OK;
  }
  void Release() {
    lock_.Unlock();
    b0_ = b1_ = 0;
  }

 private:
  ScaleLock lock_;
  const ScaleSetup& s_;
  uint32_t maxRows_ = 1;
  uint32_t b0_ = 0, b1_ = 0;  // the locked rows, none when equal
};

// Releases a band's held rows (DirectRows, ConvertedRows, DestinationRows)
// on every exit.
template <class Rows>
class ReleaseAtExit {
 public:
  explicit ReleaseAtExit(Rows& rows) : rows_(rows) {}
  ReleaseAtExit(const ReleaseAtExit&) = delete;
  ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;
  ~ReleaseAtExit() { rows_.Release(); }

 private:
  Rows& rows_;
};

// ---- conversion kinds ------------------------------------------------------

// Gray value of a colour: (117 B + 601 G + 306 R) >> 10.
inline uint8_t ScaleGray(uint32_t b, uint32_t g, uint32_t r) {
  return static_cast<uint8_t>((117u * b + 601u * g + 306u * r) >> 10);
}

struct ReadContext {
  uint8_t gray[256];         // grays of the palette entries (kinds 0 and 2)
  VKR_RGBQUAD palette[256];  // the palette (kinds 1 and 3)
};

// Read kinds 0..15 and write kinds 0..5 as listed in scale_convert.cpp.
struct ConversionKinds {
  int readKind;
  int writeKind;
  uint32_t channels;  // channels filtered: what a read produces, a write takes
};
ConversionKinds ChooseConversionKinds(uint32_t srcBpp, uint32_t dstBpp, bool hasPalette);
// Fills the grays (and the palette copy) the read kind needs.
void PrepareReadContext(const ConversionKinds& k, const VKR_RGBQUAD* palette, ReadContext* ctx);

// Converts n source pixels starting at pixel position pos0 (byte offset,
// or bit index counted from bit 7 of s[0] for 1-bit sources) into n pixels
// of k.channels bytes.
typedef void (*ConvertSpanFn)(const uint8_t* s, uint32_t pos0, uint32_t n, const ReadContext& ctx,
                              uint8_t* out);
// The same for the pixels at positions base + pos[0 .. n-1].
typedef void (*GatherSpanFn)(const uint8_t* s, uint32_t base, const uint32_t* pos, uint32_t n,
                             const ReadContext& ctx, uint8_t* out);
// Stores n pixels of channels bytes as n destination pixels.
typedef void (*WriteSpanFn)(const uint8_t* in, uint32_t n, uint8_t* dst);

ConvertSpanFn ConvertSpanFor(int readKind);
GatherSpanFn GatherSpanFor(int readKind);
WriteSpanFn WriteSpanFor(int writeKind);

// ---- source rows of the filtering workers ---------------------------------

// Same format: a source row's hull span is read where it is locked.
class DirectRows {
 public:
  DirectRows(DFrameBuffer* src, const ScaleSetup& s) : lock_(src), s_(s) {
    const uint32_t left = s.srcBpp == 1 ? static_cast<uint32_t>(s.x0) & ~7u : s.x0;
    maxRows_ = src->GetMaxRows(static_cast<uint32_t>(s.x1) - left);
    if (maxRows_ < 1) maxRows_ = 1;
  }
  bool Init(const VKR_RGBQUAD*) { return true; }
  uint32_t channels() const { return s_.srcBpp / 8; }
  // Source rows y0 .. y1 - 1 (clamped into the hull) locked as one block
  // for a band, when one lock can hold them: Lock and LockRows then point
  // into it and take no lock of their own, until Release.  Otherwise
  // nothing is held and rows are locked as they are asked for.
  uint32_t Hold(int32_t y0, int32_t y1) {
    Release();
    if (y0 < s_.y0) y0 = s_.y0;
    if (y1 > s_.y1) y1 = s_.y1;
    if (y1 <= y0 || static_cast<uint32_t>(y1 - y0) > maxRows_) return IMG_OK;
    uint32_t st = lock_.Lock(s_.x0, y0, s_.x1, y1, VKR_ACCESS_READ);
    if (VKR_FAILED(st)) return st;
    held0_ = y0;
    held1_ = y1;
    return st;
  }
  void Release() {
    if (held1_ > held0_) lock_.Unlock();
    held0_ = held1_ = 0;
  }
  // Rows asked for outside what is held are then locked `rows` at a time
  // from the row asked for (a window moving down the source), where one
  // lock can hold them.
  void Window(uint32_t rows) { window_ = rows; }
  // True when `bytes` bytes after row y's span may be read: row y lies in
  // a held block with that many bytes of it after the row's span.
  bool Readable(int32_t y, size_t bytes) const {
    return y >= held0_ && y < held1_ &&
           static_cast<size_t>(held1_ - 1 - y) * static_cast<size_t>(lock_.stride()) >= bytes;
  }
  // *row: hullWidth pixels of channels() bytes, valid until Unlock.
  uint32_t Lock(int32_t y, const uint8_t** row) {
    if ((y < held0_ || y >= held1_) && window_ > 1 && maxRows_ > 1) {
      const uint32_t rows = window_ < maxRows_ ? window_ : maxRows_;
      uint32_t st = Hold(y, y + static_cast<int32_t>(rows));
      if (VKR_FAILED(st)) return st;
    }
    if (y >= held0_ && y < held1_) {
      *row = lock_.bits() + static_cast<ptrdiff_t>(y - held0_) * lock_.stride();
      return IMG_OK;
    }
    Release();
    uint32_t bit0;
    uint32_t st = ScaleLockSourceRow(lock_, s_, y, &bit0);
    *row = lock_.bits();
    return st;
  }
  // Rows y .. y + *got - 1 (*got <= count, as many as one lock can hold)
  // as one block: rows[i] = row y + i, valid until Unlock.
  uint32_t LockRows(int32_t y, uint32_t count, const uint8_t** rows, uint32_t* got) {
    if (count > 4) count = 4;
    if (y >= held0_ && y + static_cast<int32_t>(count) <= held1_) {
      for (uint32_t i = 0; i < count; ++i)
        rows[i] = lock_.bits() + static_cast<ptrdiff_t>(y - held0_ + static_cast<int32_t>(i)) * lock_.stride();
      *got = count;
      return IMG_OK;
    }
    Release();
    if (count > maxRows_) count = maxRows_;
    uint32_t st = lock_.Lock(s_.x0, y, s_.x1, y + static_cast<int32_t>(count), VKR_ACCESS_READ);
    if (VKR_FAILED(st)) return st;
    for (uint32_t i = 0; i < count; ++i) rows[i] = lock_.bits() + static_cast<ptrdiff_t>(i) * lock_.stride();
    *got = count;
    return st;
  }
  void Unlock() {
    if (held1_ <= held0_) lock_.Unlock();
  }

 private:
  ScaleLock lock_;
  const ScaleSetup& s_;
  uint32_t maxRows_ = 1;
  int32_t held0_ = 0, held1_ = 0;  // the held block's rows, none when equal
  uint32_t window_ = 0;
};

// Cross format: each source row is read through the read kind into a
// scratch row of the channels that are filtered.
class ConvertedRows {
 public:
  ConvertedRows(DFrameBuffer* src, const ScaleSetup& s) : lock_(src), s_(s) {}
  // false when out of memory.
  bool Init(const VKR_RGBQUAD* palette) {
    kinds_ = ChooseConversionKinds(s_.srcBpp, s_.dstBpp, palette != nullptr);
    PrepareReadContext(kinds_, palette, &ctx_);
    convert_ = ConvertSpanFor(kinds_.readKind);
    rowBytes_ = static_cast<size_t>(s_.hullWidth) * kinds_.channels;
    return buf_.Alloc(4 * rowBytes_);
  }
  uint32_t channels() const { return kinds_.channels; }
  const ConversionKinds& kinds() const { return kinds_; }
  // Each row is converted as it is asked for: nothing to hold, and nothing
  // to read after a converted row.
  uint32_t Hold(int32_t, int32_t) { return IMG_OK; }
  void Release() {}
  void Window(uint32_t) {}
  bool Readable(int32_t, size_t) const { return false; }
  uint32_t Lock(int32_t y, const uint8_t** row) { return Convert(y, buf_.get(), row); }
  // Up to four rows, each converted into a scratch row of its own.
  uint32_t LockRows(int32_t y, uint32_t count, const uint8_t** rows, uint32_t* got) {
    if (count > 4) count = 4;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t st = Convert(y + static_cast<int32_t>(i), buf_.get() + i * rowBytes_, &rows[i]);
      if (VKR_FAILED(st)) return st;
    }
    *got = count;
    return IMG_OK;
  }
  void Unlock() {}

 private:
  uint32_t Convert(int32_t y, uint8_t* into, const uint8_t** row) {
    uint32_t bit0;
    uint32_t st = ScaleLockSourceRow(lock_, s_, y, &bit0);
    if (VKR_FAILED(st)) return st;
    convert_(lock_.bits(), bit0, s_.hullWidth, ctx_, into);
    lock_.Unlock();
    *row = into;
    return st;
  }

  ScaleLock lock_;
  const ScaleSetup& s_;
  ConversionKinds kinds_ = {};
  ReadContext ctx_;
  ConvertSpanFn convert_ = nullptr;
  size_t rowBytes_ = 0;
  Scratch<uint8_t> buf_;
};

// Stores a finished row of n pixels of C filtered channels (through write
// when given) as destination row j of a band ending at end.
inline uint32_t StoreFilteredRow(DestinationRows& dest, uint32_t j, uint32_t end, const uint8_t* out,
                                 uint32_t n, uint32_t C, WriteSpanFn write) {
  uint8_t* d;
  uint32_t st = dest.Row(j, end, &d);
  if (VKR_FAILED(st)) return st;
  if (write) {
    write(out, n, d);
  } else {
    memcpy(d, out, static_cast<size_t>(n) * C);
  }
  return IMG_OK;
}

// A row's tick on the caller's thread (tick not null): the row is stored
// (its lock released) first.  0 or 0x820301F4.
inline uint32_t TickStoredRow(DestinationRows& dest, ProgressRun* tick) {
  if (!tick) return IMG_OK;
  dest.Release();
  return tick->Tick() != IMG_OK ? IMG_E_CANCELLED : IMG_OK;
}

// ---- entry points of the filtering workers --------------------------------

// The workers of a filter around its run,
//   Filter::Run<Rows>(s, src, palette, channels, dst, progress, write)
// over the rows of a DirectRows or a ConvertedRows, one per band of
// destination rows (geometry/scale_bands.h; write: null when the filtered
// channels are the destination's bytes).  Same<B>: B bytes a pixel on both
// sides; Cross<SB, DB>: SB bits a source pixel, DB a destination pixel,
// through the read and write kinds.
template <class Filter>
struct FilterWorkers {
  template <uint32_t B>
  static uint32_t Same(DFrameBuffer* src, double left, double top, double right, double bottom,
                       DFrameBuffer* dst, const VKR_RECT* rect, DCallback* progress,
                       const VKR_RGBQUAD*) {
    ScaleSetup s;
    uint32_t st = ScalePrepare(src, left, top, right, bottom, dst, rect, 8 * B, 8 * B, &s);
    if (st != IMG_OK) return st;
    return Filter::template Run<DirectRows>(s, src, nullptr, B, dst, progress, nullptr);
  }

  template <uint32_t SB, uint32_t DB>
  static uint32_t Cross(DFrameBuffer* src, double left, double top, double right, double bottom,
                        DFrameBuffer* dst, const VKR_RECT* rect, DCallback* progress,
                        const VKR_RGBQUAD* palette) {
    ScaleSetup s;
    uint32_t st = ScalePrepare(src, left, top, right, bottom, dst, rect, SB, DB, &s);
    if (st != IMG_OK) return st;
    const ConversionKinds kinds = ChooseConversionKinds(SB, DB, palette != nullptr);
    return Filter::template Run<ConvertedRows>(s, src, palette, kinds.channels, dst, progress,
                                               WriteSpanFor(kinds.writeKind));
  }
};

// ---- row kernels -----------------------------------------------------------

// A cubic horizontal table whose middle repeats: every P destination pixels
// the same weights, the taps D bytes further on (a doubling: P = 2, D = C).
// Its values then come in blocks of 8 x regs that repeat with the source
// advanced by `advance` bytes; within a block, each group of 4 values (a
// 128-bit lane) reads its taps from the 16 bytes at s + load (block 0's
// byte offset in the row): byte pairs (tap 0, tap 1) and (tap 2, tap 3) are
// picked by the pshufb masks pairs[0] and pairs[1] (0x80: zero) as 16-bit
// values and multiplied-and-added with the weight pairs w[0] and w[1].
constexpr uint32_t kCubicBlockRegs = 6;
struct CubicBlockReg {
  int32_t load[2];     // the two lanes' 16-byte loads
  uint8_t pairs[2][32];
  int16_t w[2][16];
};
struct CubicBlocks {
  uint32_t regs;         // 8-value registers a block
  uint32_t pixels;       // destination pixels a block
  uint32_t blocks;       // blocks of the middle segment
  uint32_t begin;        // first destination pixel of block 0
  int32_t advance;       // source bytes from one block to the next
  CubicBlockReg reg[kCubicBlockRegs];
};

struct ScaleKernels {
  // v[i] = w * s[i]  /  v[i] += w * s[i]   (w <= 4098, exact in 32 bits)
  void (*mulSet)(uint32_t* v, const uint8_t* s, size_t n, uint32_t w);
  void (*mulAdd)(uint32_t* v, const uint8_t* s, size_t n, uint32_t w);
  // v[i] (+)= w[0] rows[0][i] + ... + w[count-1] rows[count-1][i], count 1..4
  void (*mulRows)(uint32_t* v, const uint8_t* const* rows, const uint32_t* w, uint32_t count,
                  size_t n, bool accumulate);
  // out[i] = (w0 h0[i] + w1 h1[i] + w2 h2[i] + w3 h3[i]) >> 24
  void (*combine4)(const uint32_t* h0, const uint32_t* h1, const uint32_t* h2,
                   const uint32_t* h3, const uint32_t* w, size_t n, uint8_t* out);
  // The same bytes, out written past the caches where the set can (for
  // destinations much larger than the caches).
  void (*combine4Stream)(const uint32_t* h0, const uint32_t* h1, const uint32_t* h2,
                         const uint32_t* h3, const uint32_t* w, size_t n, uint8_t* out);
  // Cubic horizontal pass over destination columns [begin, end) whose taps
  // all lie inside the row: h[i*C + c] = sum over m of w[m] * s[offset + m*C + c].
  // s must stay readable 16 bytes beyond the row's last pixel.
  void (*cubicRow[5])(const uint8_t* s, const CubicWeight* tab, uint32_t begin, uint32_t end,
                      uint32_t* h);
  // The blocks of a repeating middle (CubicBlocks): h[begin*C + ...] for
  // every block, the same values cubicRow gives.  Null where the set has
  // none.  s must stay readable 16 bytes beyond the last block's loads.
  void (*cubicBlocks)(const uint8_t* s, const CubicBlocks& b, uint32_t C, uint32_t* h);
  // Area horizontal pass over a row of vertical sums v (C channels):
  // out[i*C + c] = (wFirst v[first] + full (v[first+1] + ...) + wLast v[first+count]) >> 24.
  // v must have 4 values of room after its end, out 4 bytes.
  void (*areaColumns[5])(const uint32_t* v, const AreaWeight* tab, uint32_t n, uint32_t full,
                         uint8_t* out);
  // Box reduction by a whole factor F (2 .. 4) across: the sums of F
  // neighbouring pixels, channel by channel, of a source row of n * F
  // pixels of C channels, as n groups of BoxLanes(C) 16-bit values (a
  // 3-channel group has a fourth value of no meaning), stored (add false)
  // or added (add true) into acc.  Null where the set has no such kernel.
  void (*boxSum[5][5])(const uint8_t* s, uint32_t n, uint16_t* acc, bool add);
  // out[i*C + c] = (acc[i*BoxLanes(C) + c] * k) >> 24 for n groups (k at
  // most 2^24 / the sums' count, so the products fit 32 bits); out needs 4
  // bytes of room after its end.
  void (*boxFinish[5])(const uint16_t* acc, uint32_t n, uint32_t k, uint8_t* out);
};
// Values of one group of box sums: a 3-channel pixel takes four.
constexpr uint32_t BoxLanes(uint32_t C) { return C == 3 ? 4 : C; }
const ScaleKernels& ActiveScaleKernels();
const ScaleKernels& PlainScaleKernels();
// The kernel sets one by one, for tests: 0 plain, 1 SSE2, 2 AVX2; null
// when the processor (or the build's target) has no such set.
const ScaleKernels* ScaleKernelSet(int level);

// Slack bytes the vector kernels may read beyond a row.
constexpr size_t kScaleRowSlack = 32;

#endif

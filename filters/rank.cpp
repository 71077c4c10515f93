// Rank filters: median (IMG_PageFilterMedian), despeckle
// (IMG_PageFilterDespeckle) and dust and scratch (IMG_PageFilterDustScratch)
// on one worker.
//
// Contents
//   padded copy   the page with r replicated pixels on every side, in a
//                 frame buffer made under the page's swap policy
//   rows          windows of n = 2r + 1 padded rows, whole width or in
//                 column blocks, each page row filtered in place
//   exports
//
// The window is read from the padded copy, so the result does not depend on
// the order in which page rows are written, and no inner loop tests an edge.
#include <string.h>

#include <atomic>

#include "core/ops/ops.h"
#include "filters/filter_kernels.h"

namespace {

struct RankJob {
  uint32_t radius;
  uint32_t threshold;
  uint32_t flags;
};

// The padded copy fits 32-bit sizes: its width and height as signed 32-bit
// numbers, a row's bytes (padded to the alignment) too; and the window's
// count of samples, (2r + 1)^2, fits 32 bits (r up to 32767).
bool PaddedFits(uint32_t w, uint32_t h, uint32_t bpp, uint32_t align, uint32_t r) {
  if (r > 32767) return false;
  const uint64_t pw = static_cast<uint64_t>(w) + 2ull * r, ph = static_cast<uint64_t>(h) + 2ull * r;
  if (pw > 0x7FFFFFFFu || ph > 0x7FFFFFFFu) return false;
  if (align == 0) align = 4;
  const uint64_t rowBytes = (pw * bpp + 8ull * align - 1) / (8ull * align) * align;
  return rowBytes <= 0x7FFFFFFFu;
}

// ---- padded copy and rows -------------------------------------------------------------

// Bit c set: byte c of a pixel is filtered.
uint32_t Channels(uint32_t bytesPerPixel, uint32_t flags) {
  const uint32_t all = (1u << bytesPerPixel) - 1;
  const bool alpha = bytesPerPixel == 2 || bytesPerPixel == 4;
  return alpha && (flags & IMG_FILTER_ALPHA) == 0 ? all >> 1 : all;
}

// ---- bands on several threads ---------------------------------------------------------
//
// With more than one thread (IMG_SetThreadCount) and frame buffers that may
// be locked from several threads, the rows go in bands on the pool: every
// band reads only samples from before the operation and writes only its
// own pixels, so the bytes are those of one thread.  The memory a band
// works in comes from slots made before the run (one per thread: no more
// bands run at once), so that a lack of memory falls back to one thread
// before any pixel changed.

// Page row s padded: its first and last pixels repeated r times on either
// side.
void PadRow(uint8_t* p, const uint8_t* s, uint32_t w, uint32_t b, uint32_t r) {
  const size_t rowBytes = static_cast<size_t>(w) * b;
  for (uint32_t k = 0; k < r; ++k) {
    memcpy(p + static_cast<size_t>(k) * b, s, b);
    memcpy(p + rowBytes + static_cast<size_t>(r + k) * b, s + rowBytes - b, b);
  }
  memcpy(p + static_cast<size_t>(r) * b, s, rowBytes);
}

// The working memory of one band at a time.
struct BandSlot {
  ScratchBuffer pointers, scratch, ring;
  RankColumns* columns = nullptr;
  std::atomic<bool> busy{false};
  ~BandSlot() { RankColumnsDestroy(columns); }
};

class BandSlots {
 public:
  explicit BandSlots(uint32_t count) : count_(count) {}
  BandSlot& operator[](uint32_t i) { return slots_[i]; }
  uint32_t count() const { return count_; }
  // A free slot; one exists while at most count() bands run at once.
  BandSlot* Claim() {
    for (;;)
      for (uint32_t i = 0; i < count_; ++i)
        if (!slots_[i].busy.exchange(true, std::memory_order_acquire)) return &slots_[i];
  }
  static void Release(BandSlot* s) { s->busy.store(false, std::memory_order_release); }

 private:
  const uint32_t count_;
  BandSlot slots_[kMaxBandThreads];
};

struct SlotHold {
  BandSlot* slot;
  ~SlotHold() { BandSlots::Release(slot); }
};

// The thread count for a run over fbs, 1 when it stays on the caller's
// thread.
uint32_t RankThreads(DFrameBuffer* const* fbs, uint32_t count, uint32_t units) {
  const uint32_t threads = BandThreadCount();
  if (threads < 2 || units < 2 || !BandsCanSplit(fbs, count)) return 1;
  return threads;
}

// One run of the filter over a page and its padded copy.
class RankRun {
 public:
  RankRun(DFrameBuffer* page, DFrameBuffer* pad, const RankJob& job)
      : page_(page),
        pad_(pad),
        r_(job.radius),
        n_(2 * job.radius + 1),
        w_(page->GetWidth()),
        h_(page->GetHeight()),
        b_(page->GetBPP() / 8),
        pw_(w_ + 2 * r_),
        block_(pw_),
        job_(job) {}
  ~RankRun() {
    RankColumnsDestroy(columns_);
    pad_->FreeTempBuf();
    page_->FreeTempBuf();
  }
  RankRun(const RankRun&) = delete;
  RankRun& operator=(const RankRun&) = delete;

  // Windows of n rows: the whole width, or blocks of columns; then the
  // buffers of the rows.
  uint32_t Prepare() {
    if (pad_->GetMaxColumns(n_) >= pw_) {
      if (pad_->GetMaxRows(pw_) < n_) return IMG_E_WRONGSTATE;
    } else {
      block_ = pad_->GetMaxColumns(n_);
      if (block_ < n_) return IMG_E_INVALIDARG;
    }
    if (!edge_.Alloc(static_cast<size_t>(pw_) * b_) || !rowPointers_.Alloc(n_ * sizeof(const uint8_t*)) ||
        !scratch_.Alloc(RankScratchBytes(block_ - 2 * r_, b_, r_)))
      return IMG_E_OUTOFMEMORY;
    rowFn_ = SelectRankRow(r_);
    if (block_ == pw_) columns_ = RankColumnsCreate(StripWidth() + 2 * r_, b_, r_);
    args_ = {rowPointers_.as<const uint8_t*>(), nullptr, 0, b_, r_, job_.threshold, Channels(b_, job_.flags),
             scratch_.get()};
    page_->AllocTempBuf(w_, 1);
    pad_->AllocTempBuf(pw_, 1);
    return IMG_OK;
  }

  // Page row y goes to padded row y + r from padded column r, its first
  // and last pixels repeated r times on either side; padded rows 0 .. r - 1
  // repeat padded row r, rows H + r .. H + 2r - 1 padded row H + r - 1.
  uint32_t CopyRow(uint32_t y) {
    const size_t rowBytes = static_cast<size_t>(w_) * b_, padBytes = static_cast<size_t>(pw_) * b_;
    DBitsData src, dst;
    uint32_t st = IMG_OK;
    const uint8_t* s = page_->LockRow(y, VKR_ACCESS_READ, &src, &st);
    if (!s) return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
    uint8_t* p = pad_->LockRow(y + r_, VKR_ACCESS_WRITE, &dst, &st);
    if (!p) {
      page_->UnlockRow(&src);
      return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
    }
    for (uint32_t k = 0; k < r_; ++k) {
      memcpy(p + static_cast<size_t>(k) * b_, s, b_);
      memcpy(p + rowBytes + static_cast<size_t>(r_ + k) * b_, s + rowBytes - b_, b_);
    }
    memcpy(p + static_cast<size_t>(r_) * b_, s, rowBytes);
    if (y == 0 || y == h_ - 1) memcpy(edge_.get(), p, padBytes);
    st = pad_->UnlockRow(&dst);
    const uint32_t su = page_->UnlockRow(&src);
    if (!IMG_FAILED(st)) st = su;
    for (uint32_t k = 0; k < r_ && !IMG_FAILED(st); ++k) {
      if (y == 0) st = WritePadded(k, edge_.get());
      if (y == h_ - 1 && !IMG_FAILED(st)) st = WritePadded(h_ + r_ + k, edge_.get());
    }
    return st;
  }

  // Whole-width windows of large radii go in strips of columns.
  bool InStrips() const { return columns_ != nullptr; }
  uint32_t StripWidth() const { return w_ < kStripPixels ? w_ : kStripPixels; }
  uint32_t StripCount() const { return (w_ + StripWidth() - 1) / StripWidth(); }

  // Columns [x0, x1) of every page row, top to bottom, from the padded
  // copy; one tick per row.
  uint32_t FilterStrip(uint32_t x0, uint32_t x1, ProgressRun* progress) {
    RankColumnsRestart(columns_);
    args_.width = x1 - x0;
    for (uint32_t y = 0; y < h_; ++y) {
      DBitsData rowBits;
      uint32_t st = IMG_OK;
      uint8_t* out = page_->LockRow(y, VKR_ACCESS_READWRITE, &rowBits, &st);
      if (!out) return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
      ScopedLock win;
      st = win.Lock(pad_, VKR_RECT{static_cast<int32_t>(x0), static_cast<int32_t>(y),
                                   static_cast<int32_t>(x1 + 2 * r_), static_cast<int32_t>(y + n_)},
                    VKR_ACCESS_READ);
      if (!IMG_FAILED(st)) {
        for (uint32_t k = 0; k < n_; ++k) rowPointers_.as<const uint8_t*>()[k] = win.row(k);
        args_.out = out + static_cast<size_t>(x0) * b_;
        RankColumnsRow(columns_, args_);
        st = win.Unlock();
      }
      const uint32_t su = page_->UnlockRow(&rowBits);
      if (IMG_FAILED(st)) return st;
      if (IMG_FAILED(su)) return su;
      st = progress->Tick(1);
      if (IMG_FAILED(st)) return st;
    }
    return IMG_OK;
  }

  // Page row y filtered in place from padded rows y .. y + 2r.
  uint32_t FilterRow(uint32_t y) {
    DBitsData rowBits;
    uint32_t st = IMG_OK;
    uint8_t* out = page_->LockRow(y, VKR_ACCESS_READWRITE, &rowBits, &st);
    if (!out) return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
    for (uint32_t c0 = 0; c0 + 2 * r_ < pw_;) {
      const uint32_t c1 = pw_ - c0 > block_ ? c0 + block_ : pw_;
      ScopedLock win;
      st = win.Lock(pad_, VKR_RECT{static_cast<int32_t>(c0), static_cast<int32_t>(y), static_cast<int32_t>(c1),
                                   static_cast<int32_t>(y + n_)},
                    VKR_ACCESS_READ);
      if (IMG_FAILED(st)) break;
      for (uint32_t k = 0; k < n_; ++k) rowPointers_.as<const uint8_t*>()[k] = win.row(k);
      args_.out = out + static_cast<size_t>(c0) * b_;
      args_.width = c1 - c0 - 2 * r_;
      rowFn_(args_);
      st = win.Unlock();
      if (IMG_FAILED(st)) break;
      c0 = c1 - 2 * r_;
    }
    const uint32_t su = page_->UnlockRow(&rowBits);
    return IMG_FAILED(st) ? st : su;
  }

  // ---- on several threads (see "bands on several threads" below)

  bool WholeWidth() const { return block_ == pw_; }
  DFrameBuffer* Pad() const { return pad_; }
  uint32_t Radius() const { return r_; }

  // Rows per band of the copy: within both frame buffers' limits (the
  // first and last bands write r more padded rows each) and about 256 KiB.
  uint32_t CopyBandRows() const {
    const uint32_t padRows = pad_->GetMaxRows(pw_), pageRows = page_->GetMaxRows(w_);
    uint32_t rows = static_cast<uint32_t>((256u << 10) / (static_cast<uint64_t>(pw_) * b_) + 1);
    if (padRows <= 2 * r_ || pageRows == 0) return 0;
    if (rows > padRows - 2 * r_) rows = padRows - 2 * r_;
    if (rows > pageRows) rows = pageRows;
    return rows;
  }

  // Page rows [y0, y1) into the padded copy (and the rows above or below
  // it that repeat the first or last row).
  uint32_t CopyBand(uint32_t y0, uint32_t y1) {
    ScopedLock src, dst;
    uint32_t st = src.Lock(page_, Rect(0, y0, w_, y1), VKR_ACCESS_READ);
    if (IMG_FAILED(st)) return st;
    const uint32_t top = y0 == 0 ? 0 : y0 + r_, bottom = y1 == h_ ? h_ + 2 * r_ : y1 + r_;
    st = dst.Lock(pad_, Rect(0, top, pw_, bottom), VKR_ACCESS_WRITE);
    if (IMG_FAILED(st)) return st;
    for (uint32_t q = top; q < bottom; ++q) {
      const uint32_t y = q < r_ ? 0 : q - r_ >= h_ ? h_ - 1 : q - r_;
      PadRow(dst.row(q - top), src.row(y - y0), w_, b_, r_);
    }
    st = dst.Unlock();
    const uint32_t su = src.Unlock();
    return IMG_FAILED(st) ? st : su;
  }

  // The memory of a band: the column histograms of a strip, or the rows'
  // pointers and scratch.
  bool PrepareSlot(BandSlot& slot) {
    if (!slot.pointers.Alloc(n_ * sizeof(const uint8_t*))) return false;
    if (InStrips()) return (slot.columns = RankColumnsCreate(StripWidth() + 2 * r_, b_, r_)) != nullptr;
    return slot.scratch.Alloc(RankScratchBytes(block_ - 2 * r_, b_, r_));
  }

  // Columns [x0, x1) of page rows [top, bottom), in blocks of rows within
  // the frame buffers' limits.
  uint32_t StripBand(BandSlot& slot, uint32_t x0, uint32_t x1, uint32_t top, uint32_t bottom,
                     std::atomic<bool>* wrote) {
    const uint32_t padRows = pad_->GetMaxRows(x1 - x0 + 2 * r_), pageRows = page_->GetMaxRows(x1 - x0);
    if (padRows < n_ || pageRows == 0) return IMG_E_WRONGSTATE;
    uint32_t block = padRows - 2 * r_ < pageRows ? padRows - 2 * r_ : pageRows;
    if (block > 64) block = 64;
    const uint8_t** rows = slot.pointers.as<const uint8_t*>();
    RankRowArgs args = args_;
    args.rows = rows;
    args.width = x1 - x0;
    RankColumnsRestart(slot.columns);
    for (uint32_t y0 = top; y0 < bottom; y0 += block) {
      const uint32_t y1 = bottom - y0 > block ? y0 + block : bottom;
      ScopedLock out, win;
      uint32_t st = out.Lock(page_, Rect(x0, y0, x1, y1), VKR_ACCESS_READWRITE);
      if (IMG_FAILED(st)) return st;
      st = win.Lock(pad_, Rect(x0, y0, x1 + 2 * r_, y1 + 2 * r_), VKR_ACCESS_READ);
      if (IMG_FAILED(st)) return st;
      wrote->store(true, std::memory_order_relaxed);
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t k = 0; k < n_; ++k) rows[k] = win.row(y - y0 + k);
        args.out = out.row(y - y0);
        RankColumnsRow(slot.columns, args);
      }
      st = win.Unlock();
      const uint32_t su = out.Unlock();
      if (IMG_FAILED(st)) return st;
      if (IMG_FAILED(su)) return su;
    }
    return IMG_OK;
  }

  // Page rows [y0, y1), each from windows of the padded copy as wide as
  // its limits allow.
  uint32_t RowsBand(BandSlot& slot, uint32_t y0, uint32_t y1, std::atomic<bool>* wrote) {
    RankRowArgs args = args_;
    args.rows = slot.pointers.as<const uint8_t*>();
    args.scratch = slot.scratch.get();
    for (uint32_t y = y0; y < y1; ++y) {
      ScopedLock out;
      uint32_t st = out.Lock(page_, Rect(0, y, w_, y + 1), VKR_ACCESS_READWRITE);
      if (IMG_FAILED(st)) return st;
      for (uint32_t c0 = 0; c0 + 2 * r_ < pw_;) {
        const uint32_t c1 = pw_ - c0 > block_ ? c0 + block_ : pw_;
        ScopedLock win;
        st = win.Lock(pad_, Rect(c0, y, c1, y + n_), VKR_ACCESS_READ);
        if (IMG_FAILED(st)) return st;
        wrote->store(true, std::memory_order_relaxed);
        for (uint32_t k = 0; k < n_; ++k) slot.pointers.as<const uint8_t*>()[k] = win.row(k);
        args.out = out.bits() + static_cast<size_t>(c0) * b_;
        args.width = c1 - c0 - 2 * r_;
        rowFn_(args);
        st = win.Unlock();
        if (IMG_FAILED(st)) return st;
        c0 = c1 - 2 * r_;
      }
      st = out.Unlock();
      if (IMG_FAILED(st)) return st;
    }
    return IMG_OK;
  }

 private:
  static VKR_RECT Rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    return VKR_RECT{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                    static_cast<int32_t>(y1)};
  }

  // Output pixels of a strip: the column histograms of its 3 channels
  // (about 1.6 KiB a column) stay within a cache of 1 MiB; wider strips
  // repeat fewer columns at their edges (measured best for radius 7 to 30).
  static constexpr uint32_t kStripPixels = 512;

  uint32_t WritePadded(uint32_t row, const uint8_t* from) {
    DBitsData bits;
    uint32_t st = IMG_OK;
    uint8_t* p = pad_->LockRow(row, VKR_ACCESS_WRITE, &bits, &st);
    if (!p) return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
    memcpy(p, from, static_cast<size_t>(pw_) * b_);
    return pad_->UnlockRow(&bits);
  }

  DFrameBuffer* page_;
  DFrameBuffer* pad_;
  const uint32_t r_, n_, w_, h_, b_, pw_;
  uint32_t block_;
  const RankJob job_;
  ScratchBuffer edge_, rowPointers_, scratch_;
  RankRowFn rowFn_ = nullptr;
  RankColumns* columns_ = nullptr;  // whole-width windows of large radii
  RankRowArgs args_ = {};
};

// Radius 1 and 2: the padded rows of the window kept in a ring of n rows
// of memory instead of a padded frame buffer of the whole page.  Padded row
// q (page row q - r, the top and bottom rows repeated r times) goes to slot
// q mod n; once padded row q is there, page row q - 2r is filtered in place
// from slots of padded rows q - 2r .. q, all of them copied before any of
// their page rows was written.  Ticks as the padded copy: one per page row
// copied, one per row filtered, in the same order.
constexpr uint32_t kRingMaxRadius = 2;
constexpr size_t kRingMaxBytes = size_t{64} << 20;

size_t RingStride(uint32_t w, uint32_t b, uint32_t r) {
  return ((static_cast<size_t>(w) + 2 * r) * b + 63) & ~static_cast<size_t>(63);
}

bool RingFits(DFrameBuffer* fb, uint32_t r) {
  return r <= kRingMaxRadius && (2 * r + 1) * RingStride(fb->GetWidth(), fb->GetBPP() / 8, r) <= kRingMaxBytes;
}

uint32_t RankFilterRing(PageRecord* page, const RankJob& job) {
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight(), b = fb->GetBPP() / 8, r = job.radius, n = 2 * r + 1;
  const size_t stride = RingStride(w, b, r), rowBytes = static_cast<size_t>(w) * b;
  ScratchBuffer ring, pointers, scratch;
  if (!ring.Alloc(n * stride) || !pointers.Alloc(n * sizeof(const uint8_t*)) ||
      !scratch.Alloc(RankScratchBytes(w, b, r)))
    return IMG_E_OUTOFMEMORY;
  const uint8_t** rows = pointers.as<const uint8_t*>();
  RankRowArgs args = {rows, nullptr, w, b, r, job.threshold, Channels(b, job.flags), scratch.get()};
  const RankRowFn rowFn = SelectRankRow(r);
  ProgressRun progress(&page->callback, static_cast<uint32_t>(static_cast<uint64_t>(h) * 2 > 0xFFFFFFFFu
                                                                  ? 0xFFFFFFFFu
                                                                  : static_cast<uint64_t>(h) * 2));
  struct TempBuf {
    DFrameBuffer* fb;
    ~TempBuf() { fb->FreeTempBuf(); }
  } temp{fb};
  fb->AllocTempBuf(w, 1);
  uint32_t st = IMG_OK;
  for (uint32_t q = 0; q < h + 2 * r; ++q) {
    const bool pageRow = q >= r && q < h + r;
    const uint32_t y = q < r ? 0 : pageRow ? q - r : h - 1;
    DBitsData bits;
    const uint8_t* s = fb->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    if (!s) return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
    uint8_t* p = ring.get() + (q % n) * stride;
    for (uint32_t k = 0; k < r; ++k) {
      memcpy(p + static_cast<size_t>(k) * b, s, b);
      memcpy(p + rowBytes + static_cast<size_t>(r + k) * b, s + rowBytes - b, b);
    }
    memcpy(p + static_cast<size_t>(r) * b, s, rowBytes);
    st = fb->UnlockRow(&bits);
    if (!IMG_FAILED(st) && pageRow) st = progress.Tick(1);
    if (IMG_FAILED(st)) return st;
    if (q < 2 * r) continue;
    const uint32_t f = q - 2 * r;
    for (uint32_t k = 0; k < n; ++k) rows[k] = ring.get() + ((f + k) % n) * stride;
    uint8_t* out = fb->LockRow(f, VKR_ACCESS_READWRITE, &bits, &st);
    if (!out) return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
    args.out = out;
    rowFn(args);
    page->d.changeFlags |= 1u;
    st = fb->UnlockRow(&bits);
    if (!IMG_FAILED(st)) st = progress.Tick(1);
    if (IMG_FAILED(st)) return st;
  }
  return IMG_OK;
}

// Radius 1 and 2 on several threads: each band of page rows keeps a ring of
// its own.  The window rows outside a band come from `edges`, the page's
// rows [yb - r, yb + r) around each band boundary yb, saved before any band
// ran; a band's own rows are read before they are written, as on one
// thread.
struct RingBands {
  DFrameBuffer* fb;
  const RankJob* job;
  uint32_t w, h, b, r, n, bandRows;
  size_t stride;
  ScratchBuffer edges;
  BandSlots* slots;
  std::atomic<bool> wrote{false};  // a band has written a page row

  const uint8_t* Edge(uint32_t y) const {
    const uint32_t k = (y + r) / bandRows;  // the boundary k * bandRows, k >= 1, within r of y
    const uint32_t first = k * bandRows - r;
    return edges.get() + (static_cast<size_t>(k - 1) * 2 * r + (y - first)) * stride;
  }

  uint32_t SaveEdges() {
    const uint32_t bands = (h + bandRows - 1) / bandRows;
    if (!edges.Alloc(static_cast<size_t>(bands - 1) * 2 * r * stride)) return IMG_E_OUTOFMEMORY;
    for (uint32_t k = 1; k < bands; ++k)
      for (uint32_t i = 0; i < 2 * r; ++i) {
        const int64_t y = static_cast<int64_t>(k) * bandRows - r + i;
        if (y < 0 || y >= h) continue;
        ScopedLock row;
        const uint32_t st = row.Lock(fb, RowRect(static_cast<uint32_t>(y)), VKR_ACCESS_READ);
        if (IMG_FAILED(st)) return st;
        memcpy(edges.get() + (static_cast<size_t>(k - 1) * 2 * r + i) * stride, row.bits(),
               static_cast<size_t>(w) * b);
      }
    return IMG_OK;
  }

  // Page rows [y0, y1); two units a row (one copied, one filtered).
  uint32_t Band(uint32_t u0, uint32_t u1) {
    SlotHold hold{slots->Claim()};
    BandSlot& slot = *hold.slot;
    const uint32_t y0 = u0 / 2, y1 = u1 / 2;
    const uint8_t** rows = slot.pointers.as<const uint8_t*>();
    RankRowArgs args = {rows, nullptr, w, b, r, job->threshold, Channels(b, job->flags), slot.scratch.get()};
    const RankRowFn rowFn = SelectRankRow(r);
    // The band's rows in one lock where the frame buffer allows it, else
    // row by row.
    ScopedLock block;
    if (y1 - y0 <= fb->GetMaxRows(w)) {
      const uint32_t st = block.Lock(fb, VKR_RECT{0, static_cast<int32_t>(y0), static_cast<int32_t>(w),
                                                  static_cast<int32_t>(y1)},
                                     VKR_ACCESS_READWRITE);
      if (IMG_FAILED(st)) return st;
      wrote.store(true, std::memory_order_relaxed);
    }
    // Padded rows q of the band's windows: y0 .. y1 + 2r - 1.
    for (uint32_t q = y0; q < y1 + 2 * r; ++q) {
      const uint32_t y = q < r ? 0 : q - r >= h ? h - 1 : q - r;
      uint8_t* p = slot.ring.get() + ((q - y0) % n) * stride;
      if (y < y0 || y >= y1) {
        PadRow(p, Edge(y), w, b, r);
      } else if (block.locked()) {
        PadRow(p, block.row(y - y0), w, b, r);
      } else {
        ScopedLock row;
        const uint32_t st = row.Lock(fb, RowRect(y), VKR_ACCESS_READ);
        if (IMG_FAILED(st)) return st;
        PadRow(p, row.bits(), w, b, r);
      }
      if (q < y0 + 2 * r) continue;
      const uint32_t f = q - 2 * r;
      for (uint32_t k = 0; k < n; ++k) rows[k] = slot.ring.get() + ((f - y0 + k) % n) * stride;
      if (block.locked()) {
        args.out = block.row(f - y0);
        rowFn(args);
        continue;
      }
      ScopedLock out;
      uint32_t st = out.Lock(fb, RowRect(f), VKR_ACCESS_READWRITE);
      if (IMG_FAILED(st)) return st;
      wrote.store(true, std::memory_order_relaxed);
      args.out = out.bits();
      rowFn(args);
      st = out.Unlock();
      if (IMG_FAILED(st)) return st;
    }
    return block.Unlock();
  }

  VKR_RECT RowRect(uint32_t y) const {
    return VKR_RECT{0, static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(y + 1)};
  }
};

// IMG_E_* of the run, or kStayOnOneThread when the bands stay on the
// caller's thread (nothing changed yet).
constexpr uint32_t kStayOnOneThread = 1;

uint32_t RankFilterRingBands(PageRecord* page, const RankJob& job) {
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight();
  const uint32_t threads = RankThreads(&fb, 1, h);
  if (threads < 2) return kStayOnOneThread;
  BandSlots slots(threads);
  RingBands run{fb, &job, w, h, fb->GetBPP() / 8, job.radius, 2 * job.radius + 1, 0, 0, {}, &slots};
  run.stride = RingStride(w, run.b, run.r);
  // Bands of at least 4r rows (so that the saved rows stay few), four per
  // thread.
  run.bandRows = h / (threads * 4) + 1;
  if (run.bandRows < 4 * run.r) run.bandRows = 4 * run.r;
  if (run.bandRows >= h) return kStayOnOneThread;
  for (uint32_t i = 0; i < threads; ++i)
    if (!slots[i].pointers.Alloc(run.n * sizeof(const uint8_t*)) ||
        !slots[i].scratch.Alloc(RankScratchBytes(w, run.b, run.r)) || !slots[i].ring.Alloc(run.n * run.stride))
      return kStayOnOneThread;
  if (IMG_FAILED(run.SaveEdges())) return kStayOnOneThread;
  ProgressRun progress(&page->callback, 2 * h);
  // h is below 2^31 (PaddedFits).
  const uint32_t st = RunBandsIf(true, &fb, 1, 0, 2 * h, 2 * run.bandRows, &progress, nullptr,
                                 [&run](uint32_t u0, uint32_t u1) { return run.Band(u0, u1); }, true);
  if (run.wrote.load()) page->d.changeFlags |= 1u;
  return st;
}

// The padded copy in bands of rows, then strips (or bands of rows) of the
// page, on several threads; one tick per row copied and per row filtered
// (of each strip), as on one thread.
uint32_t RankFilterBands(PageRecord* page, RankRun& run, ProgressRun* progress) {
  DFrameBuffer* fb = page->d.frameBuffer;
  DFrameBuffer* fbs[2] = {fb, run.Pad()};
  const uint32_t h = fb->GetHeight(), w = fb->GetWidth();
  const uint32_t threads = RankThreads(fbs, 2, h);
  const uint32_t copyRows = run.CopyBandRows();
  if (threads < 2 || !run.WholeWidth() || copyRows == 0) return kStayOnOneThread;
  if (run.InStrips() && static_cast<uint64_t>(h) * run.StripCount() > 0xFFFFFFFFu) return kStayOnOneThread;
  BandSlots slots(threads);
  for (uint32_t i = 0; i < threads; ++i)
    if (!run.PrepareSlot(slots[i])) return kStayOnOneThread;
  uint32_t st = RunBandsIf(true, fbs, 2, 0, h, copyRows, progress, nullptr,
                           [&run](uint32_t y0, uint32_t y1) { return run.CopyBand(y0, y1); }, true);
  if (IMG_FAILED(st)) return st;
  std::atomic<bool> wrote{false};
  if (run.InStrips()) {
    // Units: the rows of each strip, strip after strip (the order of the
    // ticks on one thread).  Bands of them about four a thread, none
    // shorter than eight windows (each band fills its columns anew).
    const uint32_t strip = run.StripWidth(), strips = run.StripCount();
    const uint64_t units = static_cast<uint64_t>(h) * strips;
    uint64_t band = units / (4ull * threads) + 1;
    if (band < 16ull * run.Radius() + 8) band = 16ull * run.Radius() + 8;
    if (band > h) band = h;
    st = RunBandsIf(true, fbs, 2, 0, static_cast<uint32_t>(units), static_cast<uint32_t>(band), progress, nullptr,
                    [&](uint32_t u0, uint32_t u1) {
                      SlotHold hold{slots.Claim()};
                      // A band may end in the next strip.
                      for (uint32_t u = u0; u < u1;) {
                        const uint32_t s = u / h, end = u1 - s * h < h ? u1 - s * h : h;
                        const uint32_t x0 = s * strip;
                        const uint32_t bs =
                            run.StripBand(*hold.slot, x0, w - x0 > strip ? x0 + strip : w, u - s * h, end, &wrote);
                        if (IMG_FAILED(bs)) return bs;
                        u = s * h + end;
                      }
                      return static_cast<uint32_t>(IMG_OK);
                    },
                    true);
  } else {
    const uint32_t rows = h / (threads * 4) + 1;
    st = RunBandsIf(true, fbs, 2, 0, h, rows, progress, nullptr,
                    [&](uint32_t y0, uint32_t y1) {
                      SlotHold hold{slots.Claim()};
                      return run.RowsBand(*hold.slot, y0, y1, &wrote);
                    },
                    true);
  }
  if (wrote.load()) page->d.changeFlags |= 1u;
  return st;
}

// The padded copy is written row by row, and each page row is filtered as
// soon as the padded rows of its window are there (page row y once page
// row y + r is copied), while they are still in the cache; large radii copy
// the whole page first and then go strip by strip.  A page row is copied
// before it is filtered, so every window holds samples from before the
// operation.  Progress: one tick per row copied and one per row filtered
// (per row of each strip); a stop request ends the run (rows filtered
// stay).
uint32_t RankFilter(PageRecord* page, const RankJob& job) {
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight(), r = job.radius;
  if (RingFits(fb, r)) {
    const uint32_t st = RankFilterRingBands(page, job);
    return st == kStayOnOneThread ? RankFilterRing(page, job) : st;
  }
  // Every padded row is written before a window reads it.
  NewFrameBuffer padded;
  uint32_t st = padded.CreateForOverwrite(page, w + 2 * r, h + 2 * r, fb->GetBPP(), fb->GetAlign());
  if (IMG_FAILED(st)) return st;
  RankRun run(fb, padded.get(), job);
  st = run.Prepare();
  if (IMG_FAILED(st)) return st;
  const uint32_t passes = run.InStrips() ? run.StripCount() : 1;
  ProgressRun progress(&page->callback, static_cast<uint32_t>(static_cast<uint64_t>(h) * (1 + passes) > 0xFFFFFFFFu
                                                                  ? 0xFFFFFFFFu
                                                                  : static_cast<uint64_t>(h) * (1 + passes)));
  st = RankFilterBands(page, run, &progress);
  if (st != kStayOnOneThread) return st;
  uint32_t filtered = 0;
  for (uint32_t y = 0; y < h; ++y) {
    st = run.CopyRow(y);
    if (!IMG_FAILED(st)) st = progress.Tick(1);
    if (IMG_FAILED(st)) return st;
    if (run.InStrips()) continue;
    const uint32_t ready = y == h - 1 ? h : y + 1 > r ? y + 1 - r : 0;
    for (; filtered < ready; ++filtered) {
      st = run.FilterRow(filtered);
      if (IMG_FAILED(st)) return st;
      page->d.changeFlags |= 1u;
      st = progress.Tick(1);
      if (IMG_FAILED(st)) return st;
    }
  }
  if (!run.InStrips()) return IMG_OK;
  const uint32_t strip = run.StripWidth();
  for (uint32_t x0 = 0; x0 < w; x0 += strip) {
    page->d.changeFlags |= 1u;
    st = run.FilterStrip(x0, w - x0 > strip ? x0 + strip : w, &progress);
    if (IMG_FAILED(st)) return st;
  }
  return IMG_OK;
}

// ---- exports -------------------------------------------------------------------------

typedef uint32_t (*RankWorker)(PageRecord* page, const RankJob& job);

const RankWorker kRankWorkers[7] = {nullptr, nullptr, nullptr, RankFilter, RankFilter, RankFilter, RankFilter};

RankWorker SelectRank(uint32_t format, uint32_t* preferred) {
  RankWorker w = format < 7 ? kRankWorkers[format] : nullptr;
  *preferred = w ? format : (format == IMG_PF_MONO || format == IMG_PF_INDEX8) ? IMG_PF_BGR24 : IMG_PF_BGRA32;
  return w;
}

bool RankCapability(uint32_t format, uint32_t* preferred) { return SelectRank(format, preferred) != nullptr; }

uint32_t FilterRank(IMG_PAGE handle, const RankJob& job) {
  uint32_t status;
  PageRecord* page = OpEnter(handle, RankCapability, &status);
  if (!page) return status;
  uint32_t format;
  const RankWorker worker = SelectRank(page->d.pixelFormat, &format);
  DFrameBuffer* fb = page->d.frameBuffer;
  if (!worker || !fb) return IMG_E_INVALIDFORMAT;
  // A window of one sample: every sample is its own median.
  if (job.radius == 0) return IMG_OK;
  if (!PaddedFits(fb->GetWidth(), fb->GetHeight(), fb->GetBPP(), fb->GetAlign(), job.radius))
    return IMG_E_INVALIDARG;
  return worker(page, job);
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PageFilterMedian(IMG_PAGE page, uint32_t radius, uint32_t flags) {
  return FilterRank(page, RankJob{radius, 0, flags});
}

IMG_API IMG_STATUS VKR_CALL IMG_PageFilterDespeckle(IMG_PAGE page, uint32_t flags) {
  return FilterRank(page, RankJob{1, 32, flags});
}

IMG_API IMG_STATUS VKR_CALL IMG_PageFilterDustScratch(IMG_PAGE page, uint32_t radius, uint8_t threshold,
                                                      uint32_t flags) {
  return FilterRank(page, RankJob{radius, threshold, flags});
}

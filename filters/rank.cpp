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

 private:
  // Output pixels of a strip: the column histograms of its 3 channels
  // (about 1.5 KiB a column) stay within a cache of a few hundred KiB.
  static constexpr uint32_t kStripPixels = 192;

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
  if (RingFits(fb, r)) return RankFilterRing(page, job);
  NewFrameBuffer padded;
  uint32_t st = padded.Create(page, w + 2 * r, h + 2 * r, fb->GetBPP(), fb->GetAlign());
  if (IMG_FAILED(st)) return st;
  RankRun run(fb, padded.get(), job);
  st = run.Prepare();
  if (IMG_FAILED(st)) return st;
  const uint32_t passes = run.InStrips() ? run.StripCount() : 1;
  ProgressRun progress(&page->callback, static_cast<uint32_t>(static_cast<uint64_t>(h) * (1 + passes) > 0xFFFFFFFFu
                                                                  ? 0xFFFFFFFFu
                                                                  : static_cast<uint64_t>(h) * (1 + passes)));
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

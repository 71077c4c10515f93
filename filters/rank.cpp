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

// The padded copy's geometry fits 32-bit sizes: its width and height as
// signed 32-bit numbers and all its bytes (rows padded to the alignment) in
// 32 bits, which also keeps the window's count of samples in 32 bits.
bool PaddedFits(uint32_t w, uint32_t h, uint32_t bpp, uint32_t align, uint32_t r) {
  const uint64_t pw = static_cast<uint64_t>(w) + 2ull * r, ph = static_cast<uint64_t>(h) + 2ull * r;
  if (pw > 0x7FFFFFFFu || ph > 0x7FFFFFFFu) return false;
  if (align == 0) align = 4;
  const uint64_t rowBytes = (pw * bpp + 8ull * align - 1) / (8ull * align) * align;
  return rowBytes * ph <= 0xFFFFFFFFull;
}

// ---- padded copy -------------------------------------------------------------------

// Page row y goes to padded row y + r from padded column r, its first and
// last pixels repeated r times on either side; padded rows 0 .. r - 1 repeat
// padded row r, rows H + r .. H + 2r - 1 padded row H + r - 1.  One tick per
// page row.
uint32_t FillPadded(DFrameBuffer* page, DFrameBuffer* pad, uint32_t r, ProgressRun* run) {
  const uint32_t w = page->GetWidth(), h = page->GetHeight(), b = page->GetBPP() / 8;
  const size_t rowBytes = static_cast<size_t>(w) * b, padBytes = (static_cast<size_t>(w) + 2 * r) * b;
  ScratchBuffer edge;
  if (!edge.Alloc(padBytes)) return IMG_E_OUTOFMEMORY;
  page->AllocTempBuf(w, 1);
  pad->AllocTempBuf(w + 2 * r, 1);
  auto writeRow = [&](uint32_t row, const uint8_t* from) -> uint32_t {
    DBitsData bits;
    uint32_t st = IMG_OK;
    uint8_t* p = pad->LockRow(row, VKR_ACCESS_WRITE, &bits, &st);
    if (!p) return IMG_FAILED(st) ? st : IMG_E_FRAMEACCESS;
    memcpy(p, from, padBytes);
    return pad->UnlockRow(&bits);
  };
  uint32_t st = IMG_OK;
  for (uint32_t y = 0; y < h && !IMG_FAILED(st); ++y) {
    DBitsData src, dst;
    const uint8_t* s = page->LockRow(y, VKR_ACCESS_READ, &src, &st);
    if (!s) {
      if (!IMG_FAILED(st)) st = IMG_E_FRAMEACCESS;
      break;
    }
    uint8_t* p = pad->LockRow(y + r, VKR_ACCESS_WRITE, &dst, &st);
    if (!p) {
      if (!IMG_FAILED(st)) st = IMG_E_FRAMEACCESS;
      page->UnlockRow(&src);
      break;
    }
    for (uint32_t k = 0; k < r; ++k) {
      memcpy(p + static_cast<size_t>(k) * b, s, b);
      memcpy(p + rowBytes + static_cast<size_t>(r + k) * b, s + rowBytes - b, b);
    }
    memcpy(p + static_cast<size_t>(r) * b, s, rowBytes);
    // The first and last rows are repeated above and below.
    if (y == 0 || y == h - 1) memcpy(edge.get(), p, padBytes);
    st = pad->UnlockRow(&dst);
    const uint32_t su = page->UnlockRow(&src);
    if (!IMG_FAILED(st)) st = su;
    for (uint32_t k = 0; k < r && !IMG_FAILED(st); ++k) {
      if (y == 0) st = writeRow(k, edge.get());
      if (y == h - 1 && !IMG_FAILED(st)) st = writeRow(h + r + k, edge.get());
    }
    if (!IMG_FAILED(st)) st = run->Tick(1);
  }
  pad->FreeTempBuf();
  page->FreeTempBuf();
  return st;
}

// ---- rows -------------------------------------------------------------------------------

// Bit c set: byte c of a pixel is filtered.
uint32_t Channels(uint32_t bytesPerPixel, uint32_t flags) {
  const uint32_t all = (1u << bytesPerPixel) - 1;
  const bool alpha = bytesPerPixel == 2 || bytesPerPixel == 4;
  return alpha && (flags & IMG_FILTER_ALPHA) == 0 ? all >> 1 : all;
}

uint32_t RankFilter(PageRecord* page, const RankJob& job) {
  DFrameBuffer* fb = page->d.frameBuffer;
  const uint32_t w = fb->GetWidth(), h = fb->GetHeight(), b = fb->GetBPP() / 8, r = job.radius;
  const uint32_t n = 2 * r + 1, pw = w + 2 * r;
  NewFrameBuffer padded;
  uint32_t st = padded.Create(page, pw, h + 2 * r, fb->GetBPP(), fb->GetAlign());
  if (IMG_FAILED(st)) return st;
  DFrameBuffer* pad = padded.get();
  ProgressRun run(&page->callback, 2 * h);
  st = FillPadded(fb, pad, r, &run);
  if (IMG_FAILED(st)) return st;

  // Windows of n rows: the whole width, or blocks of columns.
  uint32_t block = pw;
  if (pad->GetMaxColumns(n) >= pw) {
    if (pad->GetMaxRows(pw) < n) return IMG_E_WRONGSTATE;
  } else {
    block = pad->GetMaxColumns(n);
    if (block < n) return IMG_E_INVALIDARG;
  }
  ScratchBuffer rowPointers, scratch;
  if (!rowPointers.Alloc(n * sizeof(const uint8_t*)) || !scratch.Alloc(RankScratchBytes(block - 2 * r, b, r)))
    return IMG_E_OUTOFMEMORY;
  const RankRowFn rowFn = SelectRankRow(r);
  RankRowArgs args = {rowPointers.as<const uint8_t*>(), nullptr, 0, b, r, job.threshold,
                      Channels(b, job.flags), scratch.get()};
  fb->AllocTempBuf(w, 1);
  for (uint32_t y = 0; y < h && !IMG_FAILED(st); ++y) {
    DBitsData rowBits;
    uint8_t* out = fb->LockRow(y, VKR_ACCESS_READWRITE, &rowBits, &st);
    if (!out) {
      if (!IMG_FAILED(st)) st = IMG_E_FRAMEACCESS;
      break;
    }
    for (uint32_t c0 = 0; c0 + 2 * r < pw;) {
      const uint32_t c1 = pw - c0 > block ? c0 + block : pw;
      ScopedLock win;
      st = win.Lock(pad, VKR_RECT{static_cast<int32_t>(c0), static_cast<int32_t>(y), static_cast<int32_t>(c1),
                                  static_cast<int32_t>(y + n)},
                    VKR_ACCESS_READ);
      if (IMG_FAILED(st)) break;
      for (uint32_t k = 0; k < n; ++k) rowPointers.as<const uint8_t*>()[k] = win.row(k);
      args.out = out + static_cast<size_t>(c0) * b;
      args.width = c1 - c0 - 2 * r;
      rowFn(args);
      st = win.Unlock();
      if (IMG_FAILED(st)) break;
      c0 = c1 - 2 * r;
    }
    const uint32_t su = fb->UnlockRow(&rowBits);
    if (!IMG_FAILED(st)) st = su;
    if (!IMG_FAILED(st)) {
      page->d.changeFlags |= 1u;
      st = run.Tick(1);
    }
  }
  fb->FreeTempBuf();
  return st;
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

// Deskew: IMG_PageDeskew and the skew detection by projection profiles.
//
// Contents
//   profiles         the score of one angle over the gray working copy
//   DetectSkew       coarse search and refinement
//   working copy     the page in 8-bit gray through the conversion engine
//   IMG_PageDeskew
//
// A profile at angle a adds every sample (x, y) to bin y + d[x], with
// d[x] = trunc(x tan a + 0.5); text lines that run along the angle pile up
// in few bins, so the profile's score, the sum of the squared differences
// of neighbouring bins, is largest at the angle of the lines.  d is
// monotone in x, so the columns fall into runs of one shift and a row adds
// one run sum per run.  The bins hold exact integers (at most one sample
// per column), so the sums are the ones doubles would give.
#include <math.h>
#include <string.h>

#include "color/convert.h"
#include "core/ops/ops.h"
#include "geometry/free_rotate.h"
#include "vkrlib30.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCoarseFirst = -30.0;
constexpr uint32_t kCoarseSteps = 61;  // -30 .. 30 in steps of 1
constexpr double kRefineFirst = 0.5;
constexpr double kRefineLast = 0.01;
constexpr uint32_t kBandRows = 64;  // rows of the working copy under one lock
constexpr uint32_t kMaxSample = 255;

// Stages of the deskew's progress (of 1000 units): the working copy, the
// detection's profiles and the rotation, one more per pass the conversion
// engine makes before the rows.
constexpr uint32_t kDeskewStages = 77;
constexpr uint32_t kDeskewScale = 1000;

// ---- profiles -------------------------------------------------------------

struct ProfileSource {
  DFrameBuffer* gray;
  uint32_t width, height;
  bool invert;
  DCallback* progress;
  ScratchBuffer runStart;  // first column of each run, then the width
  ScratchBuffer runShift;  // its shift d
  ScratchBuffer bins;
};

uint32_t Score(ProfileSource& p, double angle, double* score) {
  const uint32_t W = p.width, H = p.height;
  const double t = tan(angle * kPi / 180.0);
  uint32_t* start = p.runStart.as<uint32_t>();
  int64_t* shift = p.runShift.as<int64_t>();
  uint32_t runs = 0;
  for (uint32_t x = 0; x < W; ++x) {
    const int64_t d = static_cast<int64_t>(static_cast<double>(x) * t + 0.5);
    if (runs == 0 || shift[runs - 1] != d) {
      start[runs] = x;
      shift[runs] = d;
      ++runs;
    }
  }
  start[runs] = W;
  const int64_t last = shift[runs - 1];
  const uint64_t reach = static_cast<uint64_t>(last < 0 ? -last : last);
  const size_t count = static_cast<size_t>(reach + H);
  if (!p.bins.Alloc(count * sizeof(uint64_t))) return IMG_E_OUTOFMEMORY;
  uint64_t* bins = p.bins.as<uint64_t>();
  memset(bins, 0, count * sizeof(uint64_t));
  const int64_t origin = last < 0 ? -last : 0;

  ProgressRun run(p.progress, H);
  uint32_t band = p.gray->GetMaxRows(W);
  if (band == 0 || band > kBandRows) band = kBandRows;
  for (uint32_t y0 = 0; y0 < H; y0 += band) {
    const uint32_t y1 = H - y0 > band ? y0 + band : H;
    ScopedLock lock;
    uint32_t st = lock.Lock(p.gray, VKR_RECT{0, static_cast<int32_t>(y0), static_cast<int32_t>(W), static_cast<int32_t>(y1)},
                            VKR_ACCESS_READ);
    if (IMG_FAILED(st)) return st;
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* row = lock.row(y - y0);
      uint64_t* at = bins + origin + y;
      for (uint32_t r = 0; r < runs; ++r) {
        uint32_t sum = 0;
        for (uint32_t x = start[r]; x < start[r + 1]; ++x) sum += row[x];
        if (p.invert) sum = kMaxSample * (start[r + 1] - start[r]) - sum;
        at[shift[r]] += sum;
      }
      st = run.Tick();
      if (st != IMG_OK) return st;
    }
    st = lock.Unlock();
    if (IMG_FAILED(st)) return st;
  }
  double s = 0;
  for (size_t i = 1; i < count; ++i) {
    const double diff = static_cast<double>(bins[i]) - static_cast<double>(bins[i - 1]);
    s += diff * diff;
  }
  *score = s;
  return IMG_OK;
}

// A progress callback that opens the next stage of a cascade at every Start
// after the first, so that each pass of the deskew reports in a stage.
class StageEachRun : public DCallback {
 public:
  explicit StageEachRun(DCallbackCascade* cascade) : cascade_(cascade) {}
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* userValue) override {
    cascade_->GetExtCallBack(proc, userValue);
  }
  void VKR_CALL Start(uint32_t total) override {
    if (started_) cascade_->CheckInternalCallBack();
    started_ = true;
    cascade_->Start(total);
  }
  int VKR_CALL Tick(uint32_t step) override { return cascade_->Tick(step); }
  void VKR_CALL Finish() override { cascade_->Finish(); }

 private:
  DCallbackCascade* cascade_;
  bool started_ = false;
};

// Closes the cascade's run on every exit after it was opened.
struct CascadeRun {
  DCallbackCascade* cascade;
  ~CascadeRun() { cascade->FinishInternalCallBack(); }
};

// ---- working copy ------------------------------------------------------------------

// The page in 8-bit gray (same size, 4-byte rows, the page's swap policy),
// row by row through the conversion engine, one Tick per row.
uint32_t MakeGrayCopy(PageRecord* page, ColorConverter& cc, DCallback* progress, NewFrameBuffer* copy) {
  const uint32_t W = PageWidth(&page->d), H = PageHeight(&page->d);
  uint32_t st = copy->Create(page, W, H, 8, 4);
  if (IMG_FAILED(st)) return st;
  DFrameBuffer* fb = copy->get();
  const uint32_t mode = fb->AllocTempBuf(W, 1) & VKR_ACCESS_TEMPBUF;
  ProgressRun run(progress, H);
  for (uint32_t y = 0; y < H && !IMG_FAILED(st); ++y) {
    ScopedLock lock;
    st = lock.Lock(fb, VKR_RECT{0, static_cast<int32_t>(y), static_cast<int32_t>(W), static_cast<int32_t>(y + 1)},
                   VKR_ACCESS_WRITE | mode);
    if (IMG_FAILED(st)) break;
    st = cc.ConvertRow(lock.bits());
    const uint32_t un = lock.Unlock();
    if (!IMG_FAILED(st)) st = un;
    if (!IMG_FAILED(st)) st = run.Tick();
  }
  fb->FreeTempBuf();
  return st;
}

}  // namespace

uint32_t DetectSkew(DFrameBuffer* gray, DCallback* progress, double* angle) {
  if (!gray || !angle || gray->GetBPP() != 8) return IMG_E_INVALIDARG;
  *angle = 0;
  ProfileSource p;
  p.gray = gray;
  p.width = gray->GetWidth();
  p.height = gray->GetHeight();
  p.progress = progress;
  const uint32_t W = p.width, H = p.height;
  if (W == 0 || H == 0) return IMG_E_INVALIDARG;
  if (!p.runStart.Alloc((static_cast<size_t>(W) + 1) * sizeof(uint32_t)) ||
      !p.runShift.Alloc(static_cast<size_t>(W) * sizeof(int64_t)))
    return IMG_E_OUTOFMEMORY;

  // Content bright on dark: a page brighter than mid-gray on average is
  // taken inverted.
  uint64_t sum = 0;
  uint32_t band = gray->GetMaxRows(W);
  if (band == 0 || band > kBandRows) band = kBandRows;
  for (uint32_t y0 = 0; y0 < H; y0 += band) {
    const uint32_t y1 = H - y0 > band ? y0 + band : H;
    ScopedLock lock;
    uint32_t st = lock.Lock(gray, VKR_RECT{0, static_cast<int32_t>(y0), static_cast<int32_t>(W), static_cast<int32_t>(y1)},
                            VKR_ACCESS_READ);
    if (IMG_FAILED(st)) return st;
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* row = lock.row(y - y0);
      uint32_t s = 0;
      for (uint32_t x = 0; x < W; ++x) s += row[x];
      sum += s;
    }
    st = lock.Unlock();
    if (IMG_FAILED(st)) return st;
  }
  const double mean = static_cast<double>(sum) / (static_cast<double>(W) * H);
  p.invert = trunc(mean + 0.5) > 128.0;

  double best = 0, bestScore = 0;
  for (uint32_t k = 0; k < kCoarseSteps; ++k) {
    const double a = kCoarseFirst + k;
    double s = 0;
    const uint32_t st = Score(p, a, &s);
    if (IMG_FAILED(st)) return st;
    if (s > bestScore) {
      best = a;
      bestScore = s;
    }
  }
  for (double h = kRefineFirst; h >= kRefineLast; h /= 2) {
    const double from = best;
    const double candidates[2] = {from - h, from + h};
    for (const double a : candidates) {
      double s = 0;
      const uint32_t st = Score(p, a, &s);
      if (IMG_FAILED(st)) return st;
      if (s > bestScore) {
        best = a;
        bestScore = s;
      }
    }
  }
  *angle = best;
  return IMG_OK;
}

// Measures the skew of the page's content and rotates the page by the
// negative of it; a straight page is left as it is.
IMG_API IMG_STATUS VKR_CALL IMG_PageDeskew(IMG_PAGE handle, uint32_t colour, uint32_t interpolation, uint32_t flags) {
  if (interpolation > kRotateBilinear) return IMG_E_INVALIDARG;
  uint32_t st;
  PageRecord* page = OpEnter(
      handle, [interpolation](uint32_t f, uint32_t* p) { return RotateHasWorker(f, interpolation, p); }, &st);
  if (!page) return st;
  uint32_t preferred = 0;
  if (!RotateHasWorker(page->d.pixelFormat, interpolation, &preferred) || !page->d.frameBuffer)
    return IMG_E_INVALIDFORMAT;
  RotateBackground bg;
  VKR_RGBQUAD palette[256];
  uint32_t count = 0;
  st = ResolveBackground(&page->d, colour, flags, &bg, palette, &count);
  if (IMG_FAILED(st)) return st;

  PageDescriptor target = {};
  target.pixelFormat = IMG_PF_GRAY8;
  target.bitmapInfo.biWidth = static_cast<int32_t>(PageWidth(&page->d));
  target.bitmapInfo.biHeight = static_cast<int32_t>(PageHeight(&page->d));
  target.bitmapInfo.biBitCount = 8;
  target.bitmapInfo.biClrUsed = 256;
  ColorConverter cc;
  st = cc.Setup(&page->d, &target, nullptr, nullptr, 1, 1);
  if (IMG_FAILED(st)) return st;
  DCallbackCascade cascade;
  cascade.ChainTo(&page->callback);
  cascade.InitInternalCallBack(kDeskewStages + (st == kConvertPalettePass ? 1 : st == kConvertColorPass ? 2 : 0),
                               kDeskewScale);
  CascadeRun opened = {&cascade};
  StageEachRun stages(&cascade);
  st = cc.Prepare(&stages);
  if (IMG_FAILED(st)) return st;

  double angle = 0;
  {
    NewFrameBuffer copy;
    st = MakeGrayCopy(page, cc, &stages, &copy);
    if (IMG_FAILED(st)) return st;
    st = DetectSkew(copy.get(), &stages, &angle);
    if (IMG_FAILED(st)) return st;
  }
  if (angle == 0.0) return IMG_OK;
  st = RunRotation(page, -angle, interpolation, bg, &stages);
  if (IMG_FAILED(st)) return st;
  StoreResolvedPalette(&page->d, palette, count);
  page->d.changeFlags |= 3u;
  return IMG_OK;
}

// Scaling: the worker selector, the weight tables, window snapping and the
// exported operations IMG_PageScale, IMG_PageScaleFrom, IMG_PageScaleFromF.
//
// Contents
//   dispatch tables      mode x destination format x source format
//   SelectScaleWorker
//   BuildAreaWeights     area-average tables (enlarging / reducing branch,
//                        normalisation)
//   BuildCubicWeights    B-spline tables and their edge segments
//   ScaleSnapWindow
//   IMG_PageScale        in place, on a new frame buffer
//   IMG_PageScaleFrom(F) a window of one page into a rectangle of another
#include <math.h>

#include "core/ops/clip.h"
#include "core/ops/drivers.h"
#include "core/ops/entry.h"
#include "core/page.h"
#include "core/swap.h"
#include "geometry/scale_internal.h"
#include "geometry/scale_workers.h"
#include "vkrlib30.h"

// ---- dispatch ----------------------------------------------------------------

namespace {

enum CellKind : uint8_t { kNone, kSame, kCross, kMono };

struct Cell {
  CellKind kind;
  uint8_t needSrc;  // formats to convert to when kind is kNone
  uint8_t needDst;
};

// Rows: destination format 1..6; columns: source format 1..6.
constexpr Cell N(uint8_t s, uint8_t d) { return Cell{kNone, s, d}; }
constexpr Cell S = {kSame, 0, 0};
constexpr Cell X = {kCross, 0, 0};
constexpr Cell M = {kMono, 0, 0};

const Cell kNearestCells[][kRasterFormatCount] = {
    /* dst 1 */ {M, N(2, 2), N(3, 3), N(4, 4), N(5, 5), N(6, 6)},
    /* dst 2 */ {N(2, 2), S, N(3, 5), N(4, 6), N(5, 5), N(6, 6)},
    /* dst 3 */ {X, X, S, X, X, X},
    /* dst 4 */ {X, X, X, S, X, X},
    /* dst 5 */ {X, X, X, X, S, X},
    /* dst 6 */ {X, X, X, X, X, S},
};

// Area average and cubic: no 1-bit or indexed destination.
const Cell kFilterCells[][kRasterFormatCount] = {
    /* dst 1 */ {N(1, 5), N(2, 5), N(3, 5), N(4, 6), N(5, 5), N(6, 6)},
    /* dst 2 */ {N(1, 5), N(2, 5), N(3, 5), N(4, 6), N(5, 5), N(6, 6)},
    /* dst 3 */ {X, X, S, X, X, X},
    /* dst 4 */ {X, X, X, S, X, X},
    /* dst 5 */ {X, X, X, X, S, X},
    /* dst 6 */ {X, X, X, X, X, S},
};

static_assert(IsPerRasterFormat(kNearestCells) && IsPerRasterFormat(kFilterCells), "one row per destination format");

const Cell (*const kCells[3])[kRasterFormatCount] = {kNearestCells, kFilterCells, kFilterCells};

// Workers by mode, indexed [source format][destination format].
const SameWorkerTable* const kSameWorkers[3] = {&kNearestSameWorkers, &kAreaSameWorkers,
                                                &kCubicSameWorkers};
const CrossWorkerTable* const kCrossWorkers[3] = {&kNearestCrossWorkers, &kAreaCrossWorkers,
                                                  &kCubicCrossWorkers};

}  // namespace

ScaleWorker SelectScaleWorker(uint32_t sourceFormat, uint32_t* neededSource,
                              uint32_t destinationFormat, uint32_t* neededDestination,
                              int32_t mode) {
  uint32_t dummyS, dummyD;
  if (!neededSource) neededSource = &dummyS;
  if (!neededDestination) neededDestination = &dummyD;
  *neededSource = IMG_PF_BGRA32;
  *neededDestination = IMG_PF_BGRA32;
  if (mode < 0 || mode > 2) return nullptr;
  if (!IsRasterFormat(sourceFormat) || !IsRasterFormat(destinationFormat))
    return nullptr;
  const Cell& cell = kCells[mode][destinationFormat - 1][sourceFormat - 1];
  ScaleWorker worker = nullptr;
  switch (cell.kind) {
    case kNone:
      *neededSource = cell.needSrc;
      *neededDestination = cell.needDst;
      return nullptr;
    case kSame:
      worker = (*kSameWorkers[mode])[sourceFormat];
      break;
    case kCross:
      worker = (*kCrossWorkers[mode])[sourceFormat][destinationFormat];
      break;
    case kMono:
      worker = NearestMonoWorker;
      break;
  }
  if (worker) {
    *neededSource = sourceFormat;
    *neededDestination = destinationFormat;
  }
  return worker;
}

// ---- area-average weights ------------------------------------------------------

namespace {

// a * b / c rounded to nearest, halves away from zero; -1 when c is 0 or the
// result does not fit 32 bits (the Windows MulDiv rule).
int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  if (c < 0) {
    a = -a;
    c = -c;
  }
  int64_t p = static_cast<int64_t>(a) * b;
  int64_t r = (p >= 0) ? (p + c / 2) / c : (p - c / 2) / c;
  if (r > 2147483647 || r < -2147483647) return -1;
  return static_cast<int32_t>(r);
}

void NormaliseAreaEntry(AreaWeight* e, uint32_t full) {
  if (e->count == 1) {
    if (e->wFirst + e->wLast != 4096) {
      if (e->wFirst <= e->wLast)
        e->wFirst = 4096 - e->wLast;
      else
        e->wLast = 4096 - e->wFirst;
    }
  } else if (e->count >= 2) {
    int32_t budget = 4096 - (e->count - 1) * static_cast<int32_t>(full);
    int32_t sum = static_cast<int32_t>(e->wFirst + e->wLast);
    if (sum != budget) {
      uint32_t* smaller = (e->wFirst <= e->wLast) ? &e->wFirst : &e->wLast;
      uint32_t* larger = (smaller == &e->wFirst) ? &e->wLast : &e->wFirst;
      int32_t v = MulDivRound(static_cast<int32_t>(*smaller), budget, sum);
      *smaller = static_cast<uint32_t>(v);
      *larger = static_cast<uint32_t>(budget - v);
    }
  }
}

}  // namespace

uint32_t BuildAreaWeights(double a, double b, uint32_t n, AreaWeight* table) {
  const double f0 = floor(a);
  double pos = a - f0;
  const double step = (b - a) / n;
  const double scale = n / (b - a);
  const int32_t lim = static_cast<int32_t>(ceil(b) - f0);
  uint32_t full;
  if (scale >= 1.0) {
    full = 4096;
    for (uint32_t i = 0; i < n; ++i) {
      AreaWeight& e = table[i];
      const int32_t first = static_cast<int32_t>(floor(pos));
      const int32_t next = first + 1;
      e.first = static_cast<uint32_t>(first);
      if (pos + step > next && next < lim) {
        e.count = 1;
        e.wFirst = static_cast<uint32_t>((next - pos) * 4096 * scale + 0.5);
        e.wLast = 4096 - e.wFirst;
      } else {
        e.count = 0;
        e.wFirst = 4096;
        e.wLast = 0;
      }
      pos += step;
    }
  } else {
    const double w = scale * 4096;
    full = static_cast<uint32_t>(w + 0.5);
    if (static_cast<uint32_t>(floor(step)) * full > 4096) full -= 1;
    for (uint32_t i = 0; i < n; ++i) {
      AreaWeight& e = table[i];
      int32_t first = static_cast<int32_t>(floor(pos));
      e.wFirst = static_cast<uint32_t>((first + 1 - pos) * w);
      pos += step;
      e.count = static_cast<int32_t>(ceil(pos)) - first - 1;
      e.wLast = static_cast<uint32_t>((pos - (first + e.count)) * w);
      if (e.wLast == 0) {
        e.count -= 1;
        e.wLast = full;
      }
      if (e.wFirst == 0) {
        e.count -= 1;
        e.wFirst = full;
        first += 1;
      }
      e.first = static_cast<uint32_t>(first);
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    AreaWeight& e = table[i];
    // Positions summed up over many steps may end a hair beyond the window;
    // an entry never reaches past its last source index.
    if (static_cast<int32_t>(e.first) > lim - 1) e.first = static_cast<uint32_t>(lim - 1);
    if (e.count < 0) e.count = 0;
    if (static_cast<int32_t>(e.first) + e.count > lim - 1)
      e.count = lim - 1 - static_cast<int32_t>(e.first);
    NormaliseAreaEntry(&e, full);
  }
  return full;
}

// ---- cubic B-spline weights ------------------------------------------------------

double CubicBSpline(double x) {
  if (x < -2.0 || x > 2.0) return 0.0;
  auto cube = [](double t) { return t > 0.0 ? t * t * t : 0.0; };
  return (cube(x + 2) - 4 * cube(x + 1) + 6 * cube(x) - 4 * cube(x - 1)) / 6;
}

CubicEdges BuildCubicWeights(double a, double b, uint32_t n, int32_t multiplier,
                             CubicWeight* table) {
  const double step = (b - a) / n;
  const double f0 = floor(a);
  const int32_t lim = static_cast<int32_t>(ceil(b) - f0);
  const double pos0 = (a - f0) + step * 0.5 - 0.5;
  CubicEdges edges = {0, n};
  for (uint32_t i = 0; i < n; ++i) {
    const double p = i * step + pos0;
    const double kf = floor(p);
    const int32_t k = static_cast<int32_t>(kf);
    const double f = p - kf;
    CubicWeight& e = table[i];
    e.w[0] = static_cast<uint32_t>(CubicBSpline(f + 1) * 4096 + 0.5);
    e.w[1] = static_cast<uint32_t>(CubicBSpline(f) * 4096 + 0.5);
    e.w[2] = static_cast<uint32_t>(CubicBSpline(f - 1) * 4096 + 0.5);
    e.w[3] = static_cast<uint32_t>(CubicBSpline(f - 2) * 4096 + 0.5);
    e.offset = (k - 1) * multiplier;
    if (k - 1 < 0) edges.lowCount = i + 1;
    if (k + 2 >= lim && edges.highStart == n) edges.highStart = i;
  }
  return edges;
}

// ---- window snapping ---------------------------------------------------------------

void ScaleSnapWindow(double window[4], uint32_t sourceWidth, uint32_t sourceHeight,
                     uint32_t destinationWidth, uint32_t destinationHeight) {
  const double ex = (static_cast<double>(sourceWidth) + destinationWidth) * 1e-15;
  const double ey = (static_cast<double>(sourceHeight) + destinationHeight) * 1e-15;
  if (floor(window[0]) < 0) window[0] += ex;
  if (ceil(window[2]) > sourceWidth) window[2] -= ex;
  if (floor(window[1]) < 0) window[1] += ey;
  if (ceil(window[3]) > sourceHeight) window[3] -= ey;
}

// ---- exported operations -----------------------------------------------------------

namespace {

// Format a capability-query slot stands for: a page's own format, or the
// code the slot addresses.  false for a code above 65535.
// Integer hull of a window; false when a value is not finite or does not
// fit a 32-bit coordinate.
bool WindowHull(const double w[4], VKR_RECT* hull) {
  for (int i = 0; i < 4; ++i)
    if (!(w[i] >= -2147483648.0 && w[i] <= 2147483647.0)) return false;
  hull->left = static_cast<int32_t>(floor(w[0]));
  hull->top = static_cast<int32_t>(floor(w[1]));
  hull->right = static_cast<int32_t>(ceil(w[2]));
  hull->bottom = static_cast<int32_t>(ceil(w[3]));
  return true;
}

// Shared body of the scale-from operations.  window null: the whole source.
uint32_t ScaleFrom(void* dstHandle, const VKR_RECT* dstRect, void* srcHandle,
                   const double* window, int32_t mode) {
  // Slot 0 the source, slot 1 the destination; the capability query in
  // either slot.
  OpSlot slots[2] = {MakeSlot(srcHandle), MakeSlot(dstHandle)};
  uint32_t st;
  if (!OpEnterSlots(slots, 2, [mode](const uint32_t* f, uint32_t* needed) {
        return SelectScaleWorker(f[0], &needed[0], f[1], &needed[1], mode) != nullptr;
      }, &st))
    return st;
  PageRecord* src = slots[0].page;
  PageRecord* dst = slots[1].page;
  const uint32_t sw = PageWidth(&src->d), sh = PageHeight(&src->d);
  const uint32_t dw = PageWidth(&dst->d), dh = PageHeight(&dst->d);

  double w[4];
  if (window) {
    for (int i = 0; i < 4; ++i) w[i] = window[i];
  } else {
    w[0] = 0;
    w[1] = 0;
    w[2] = sw;
    w[3] = sh;
  }
  ScaleSnapWindow(w, sw, sh, dw, dh);
  VKR_RECT rc;
  if (dstRect) {
    rc = *dstRect;
  } else {
    rc.left = 0;
    rc.top = 0;
    rc.right = static_cast<int32_t>(dw);
    rc.bottom = static_cast<int32_t>(dh);
  }
  if (mode > 2) return IMG_E_INVALIDARG;
  VKR_RECT hull;
  if (!WindowHull(w, &hull)) return IMG_E_INVALIDARG;
  // Empty, and (undefined for the workers) reversed, windows and rectangles.
  if (hull.right <= hull.left || hull.bottom <= hull.top) return IMG_E_INVALIDARG;
  if (rc.right <= rc.left || rc.bottom <= rc.top) return IMG_E_INVALIDARG;
  if (src == dst && RectsIntersect(hull, rc)) return IMG_E_INVALIDARG;
  if (hull.left < 0 || hull.top < 0 || static_cast<int64_t>(hull.right) > sw ||
      static_cast<int64_t>(hull.bottom) > sh)
    return IMG_E_INVALIDARG;
  if (rc.left < 0 || rc.top < 0 || static_cast<int64_t>(rc.right) > dw ||
      static_cast<int64_t>(rc.bottom) > dh)
    return IMG_E_INVALIDARG;
  const uint32_t sf = src->d.pixelFormat;
  ScaleWorker worker = SelectScaleWorker(sf, nullptr, dst->d.pixelFormat, nullptr, mode);
  if (!worker) return IMG_E_INVALIDFORMAT;
  const VKR_RGBQUAD* palette =
      (sf == IMG_PF_MONO || sf == IMG_PF_INDEX8) ? src->d.palette : nullptr;
  return worker(src->d.frameBuffer, w[0], w[1], w[2], w[3], dst->d.frameBuffer, &rc,
                &dst->callback, palette);
}

}  // namespace

// Replaces the page's pixels by the whole page resampled to width x height.
// Capability query: answers for a page of that format scaled in place.
IMG_API IMG_STATUS VKR_CALL IMG_PageScale(IMG_PAGE handle, uint32_t width, uint32_t height,
                                          int32_t mode) {
  // The workers address the new page with 32-bit signed coordinates.
  const bool argsValid = mode <= 2 && width != 0 && height != 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu;
  uint32_t st;
  PageRecord* page = OpEnterArgs(
      handle,
      [mode](uint32_t f, uint32_t* preferred) {
        return SelectScaleWorker(f, nullptr, f, preferred, mode) != nullptr;
      },
      argsValid, &st);
  if (!page) return st;
  const uint32_t oldW = PageWidth(&page->d), oldH = PageHeight(&page->d);
  if (width == oldW && height == oldH) return IMG_OK;
  if (PageIsVector(&page->d)) {
    if (!page->vectorFunctions) return IMG_E_WRONGSTATE;
    if (!page->vectorFunctions->SetPictureSize) return 0x820304B1u;
    return page->vectorFunctions->SetPictureSize(&page->d, width, height);
  }
  const uint32_t format = page->d.pixelFormat;
  ScaleWorker worker = SelectScaleWorker(format, nullptr, format, nullptr, mode);
  if (!worker || !page->d.frameBuffer) return IMG_E_INVALIDFORMAT;
  const VKR_RECT rc = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return ReplacePixels(page, width, height, PageBpp(&page->d), [&](DFrameBuffer* fb) {
    return worker(page->d.frameBuffer, 0, 0, oldW, oldH, fb, &rc, &page->callback, nullptr);
  });
}

// Resamples sourceRect (null: the whole source) of source into
// destinationRect (null: the whole destination).
IMG_API IMG_STATUS VKR_CALL IMG_PageScaleFrom(IMG_PAGE destination,
                                              const VKR_RECT* destinationRect, IMG_PAGE source,
                                              const VKR_RECT* sourceRect, int32_t mode) {
  if (sourceRect && HasTag(source, kPageTag) && HasTag(destination, kPageTag)) {
    double w[4] = {static_cast<double>(sourceRect->left), static_cast<double>(sourceRect->top),
                   static_cast<double>(sourceRect->right),
                   static_cast<double>(sourceRect->bottom)};
    return ScaleFrom(destination, destinationRect, source, w, mode);
  }
  return ScaleFrom(destination, destinationRect, source, nullptr, mode);
}

// As IMG_PageScaleFrom with the source window in fractional pixels.
IMG_API IMG_STATUS VKR_CALL IMG_PageScaleFromF(IMG_PAGE destination,
                                               const VKR_RECT* destinationRect, IMG_PAGE source,
                                               double left, double top, double right,
                                               double bottom, int32_t mode) {
  double w[4] = {left, top, right, bottom};
  return ScaleFrom(destination, destinationRect, source, w, mode);
}

// The scale workers as the selector sees them: tables indexed by pixel
// format (1..6; null where a format has no worker of that kind).
#ifndef VKR_GEOMETRY_SCALE_WORKERS_H
#define VKR_GEOMETRY_SCALE_WORKERS_H

#include <array>

#include "geometry/scale.h"

// [format]
typedef std::array<ScaleWorker, 7> SameWorkerTable;
// [source format][destination format]
typedef std::array<SameWorkerTable, 7> CrossWorkerTable;

// The same-format table of a worker family W, W::Same<bytes per pixel>,
// formats 3..6.
template <class W>
constexpr SameWorkerTable MakeSameWorkers() {
  return {{nullptr, nullptr, nullptr, W::template Same<1>, W::template Same<2>,
           W::template Same<3>, W::template Same<4>}};
}

// The cross-format table of a worker family W, W::Cross<source bits,
// destination bits>: destinations 3..6 from every source (formats 2 and 3
// both 8 bits a pixel).
template <class W, uint32_t SB>
constexpr SameWorkerTable CrossWorkersFrom() {
  return {{nullptr, nullptr, nullptr, W::template Cross<SB, 8>, W::template Cross<SB, 16>,
           W::template Cross<SB, 24>, W::template Cross<SB, 32>}};
}
template <class W>
constexpr CrossWorkerTable MakeCrossWorkers() {
  return {{{}, CrossWorkersFrom<W, 1>(), CrossWorkersFrom<W, 8>(), CrossWorkersFrom<W, 8>(),
           CrossWorkersFrom<W, 16>(), CrossWorkersFrom<W, 24>(), CrossWorkersFrom<W, 32>()}};
}

// scale_nearest.cpp
uint32_t NearestMonoWorker(DFrameBuffer* source, double left, double top, double right,
                           double bottom, DFrameBuffer* destination, const VKR_RECT* rect,
                           DCallback* progress, const VKR_RGBQUAD* palette);
extern const SameWorkerTable kNearestSameWorkers;    // 2..6
extern const CrossWorkerTable kNearestCrossWorkers;  // dst 3..6

// scale_area.cpp
extern const SameWorkerTable kAreaSameWorkers;  // 3..6
extern const CrossWorkerTable kAreaCrossWorkers;

// scale_cubic.cpp
extern const SameWorkerTable kCubicSameWorkers;
extern const CrossWorkerTable kCubicCrossWorkers;

#endif

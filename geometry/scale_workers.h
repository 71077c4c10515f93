// The scale workers as the selector sees them: tables indexed by pixel
// format (1..6; null where a format has no worker of that kind).
#ifndef VKR_GEOMETRY_SCALE_WORKERS_H
#define VKR_GEOMETRY_SCALE_WORKERS_H

#include "geometry/scale.h"

// scale_nearest.cpp
uint32_t NearestMonoWorker(DFrameBuffer* source, double left, double top, double right,
                           double bottom, DFrameBuffer* destination, const VKR_RECT* rect,
                           DCallback* progress, const VKR_RGBQUAD* palette);
extern const ScaleWorker kNearestSameWorkers[7];      // [format], 2..6
extern const ScaleWorker kNearestCrossWorkers[7][7];  // [source][destination], dst 3..6

// scale_area.cpp
extern const ScaleWorker kAreaSameWorkers[7];  // 3..6
extern const ScaleWorker kAreaCrossWorkers[7][7];

// scale_cubic.cpp
extern const ScaleWorker kCubicSameWorkers[7];
extern const ScaleWorker kCubicCrossWorkers[7][7];

#endif

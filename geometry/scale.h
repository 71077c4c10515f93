// The resampling engine: one selector and a family of workers with a common
// signature.  IMG_PageScale, IMG_PageScaleFrom and IMG_PageScaleFromF are
// built on it; rendering and the dialogs' preview call it directly with
// their own windows and a 32-bit destination.
//
// Contents
//   ScaleWorker            the worker signature
//   SelectScaleWorker      format pair + mode -> worker, or the formats to
//                          convert to
//   ScaleSnapWindow        the window snapping of the scale-from operations
//   weight tables          area-average and cubic B-spline tables (built
//                          once per call by the workers; exposed for tests)
//   kernel switch          forces the plain kernels (tests compare both)
//
// Calling a worker
//   source       read only, locked one row span at a time (x0 .. x1 - 1 of
//                the window's integer hull; 1-bit sources from x0 rounded
//                down to a multiple of 8)
//   window       left, top, right, bottom in source pixels; pixel (x, y)
//                covers [x, x+1) x [y, y+1).  Its integer hull
//                floor(left) .. ceil(right) must lie inside the source.
//   destination  one row of the destination rectangle locked at a time for
//                writing (reading and writing for a 1-bit destination);
//                pixels outside the rectangle are untouched.  The
//                rectangle must lie inside the destination.
//   progress     may be null; Start(destination height), Tick(1) per row, a
//                zero Tick stops the worker with 0x820301F4, Finish on every
//                exit after Start.
//   palette      256 entries (blue, green, red, reserved) of a 1-bit or
//                indexed source; read only by the cross-format workers (a
//                1-bit source without one reads as black and white; an
//                8-bit source without one reads its bytes as gray levels).
// The source and the destination may be the same frame buffer when the
// hull and the rectangle do not intersect: a worker then never holds a
// source lock and a destination lock at once (otherwise it may hold a range
// of source rows while it writes destination rows).
// Threads: when the host allows more than one (IMG_SetThreadCount), the
// destination rows run as bands on the pool (geometry/scale_bands.h), byte
// for byte as on one thread, with progress on the caller's thread; not for
// one frame buffer as source and destination.
//
// Results: 0; 0x82030001 for an empty or reversed window or rectangle, one
// outside its frame buffer, or frame buffers whose bits per pixel are not
// the worker's; 0xC20303E8 when scratch memory is short (before Start);
// 0x820301F4 when stopped; a failed lock's status.  Rows written before a
// failure stay written.
//
// Arithmetic (bit-exact, 8-bit channels, alpha not premultiplied): weights
// are 12-bit fixed point (4096 = 1.0); each destination sample is the top
// byte (>> 24) of a 32-bit sum of sample x horizontal weight x vertical
// weight, without a rounding term.  The sums are exact integers, so the
// area and cubic workers are free to run the vertical and the horizontal
// pass in whichever order is cheaper for the call: the result is the same.
#ifndef VKR_GEOMETRY_SCALE_H
#define VKR_GEOMETRY_SCALE_H

#include <stdint.h>

#include "vkrsdk30.h"

// Interpolation modes.
enum ScaleMode : int32_t {
  kScaleNearest = 0,  // the source pixel under the destination pixel's centre
  kScaleArea = 1,     // coverage-weighted mean of the footprint (box filter)
  kScaleCubic = 2,    // separable 4 x 4 uniform cubic B-spline
};

typedef uint32_t (*ScaleWorker)(DFrameBuffer* source, double left, double top, double right,
                                double bottom, DFrameBuffer* destination,
                                const VKR_RECT* destinationRect, DCallback* progress,
                                const VKR_RGBQUAD* sourcePalette);

// Returns the worker for sourceFormat -> destinationFormat in mode and sets
// both out values to the given formats; or returns null and leaves in them
// the formats to convert the source and the destination to.  Both outs are
// 6 for a mode outside 0..2 or a format outside 1..6.  Either out may be
// null.
ScaleWorker SelectScaleWorker(uint32_t sourceFormat, uint32_t* neededSource,
                              uint32_t destinationFormat, uint32_t* neededDestination,
                              int32_t mode);

// Window snapping of the scale-from operations: with
// eps = (sourceSize + destinationSize) * 1e-15 per axis, a start whose floor
// is below 0 moves up by eps and an end whose ceiling is beyond the source
// moves down by eps.  window is {left, top, right, bottom}.
void ScaleSnapWindow(double window[4], uint32_t sourceWidth, uint32_t sourceHeight,
                     uint32_t destinationWidth, uint32_t destinationHeight);

// ---- weight tables ---------------------------------------------------------

// Area average, one entry per destination index.  The entry covers source
// indices first .. first + count (relative to floor(a)): first weighs
// wFirst, first + count weighs wLast (count >= 1), the ones between the
// table's full weight.  Weights of an entry sum to 4096 after the
// normalisation (entries of count 0 weigh wFirst alone).
struct AreaWeight {
  uint32_t first;
  int32_t count;
  uint32_t wFirst;
  uint32_t wLast;
};
// Fills table[0 .. n-1] for the window [a, b) resampled to n indices and
// returns the full weight (of a source index wholly inside a footprint).
uint32_t BuildAreaWeights(double a, double b, uint32_t n, AreaWeight* table);

// Cubic B-spline, one entry per destination index: taps k-1 .. k+2 relative
// to floor(a), offset = (k - 1) * multiplier, weights in 1/4096.  A tap
// outside 0 .. lim-1 (lim = ceil(b) - floor(a)) stands for the nearest edge.
struct CubicWeight {
  int32_t offset;
  uint32_t w[4];
};
struct CubicEdges {
  uint32_t lowCount;   // leading destination indices with a tap below 0
  uint32_t highStart;  // first destination index whose last tap reaches lim
};
CubicEdges BuildCubicWeights(double a, double b, uint32_t n, int32_t multiplier,
                             CubicWeight* table);
// The uniform cubic B-spline for -2 <= x <= 2 (0 outside).
double CubicBSpline(double x);

// The filtering workers' row kernels follow the processor level
// (core/cpu.h); tests compare them with CpuForceLevel.

#endif

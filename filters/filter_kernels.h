// Row kernels of the convolution and rank filters.
//
// Contents
//   ConvRow      one row of the convolution interior: taps over byte offsets
//   RankRow      one row of the rank filter from n rows of the padded copy
//   kernel switch  forces the plain kernels (tests compare both)
//
// Every kernel has a plain loop; the vector ones (AVX2, chosen at run time)
// give the same bytes.  VKR_PLAIN_KERNELS (core/kernels.h) starts the
// filters on the plain loops.
#ifndef VKR_FILTERS_FILTER_KERNELS_H
#define VKR_FILTERS_FILTER_KERNELS_H

#include <stddef.h>
#include <stdint.h>

// ---- convolution ---------------------------------------------------------------

// The taps of a matrix for one locked source: weights and byte offsets from
// the sample at the top-left of the taps' extent.
struct ConvTaps {
  const int32_t* weights;
  const ptrdiff_t* offsets;
  uint32_t count;
  int32_t divisor;
  int32_t bias;
};

// dst[i] for i in [0, bytes): the sum over the taps of weight x src[i +
// offset], divided by the divisor (truncated toward zero), plus bias, kept
// within 0..255.  Sums are exact (no 32-bit wrap): a matrix whose sums
// could leave 32 bits gets the mathematically exact value.
typedef void (*ConvRowFn)(const uint8_t* src, uint8_t* dst, uint32_t bytes, const ConvTaps& taps);

void ConvRowPlain(const uint8_t* src, uint8_t* dst, uint32_t bytes, const ConvTaps& taps);
// The fastest row for these taps (16-bit lanes when every partial sum and
// the bias fit them), else the plain one.
ConvRowFn SelectConvRow(const ConvTaps& taps);

// ---- rank filter ---------------------------------------------------------------

struct RankRowArgs {
  const uint8_t* const* rows;  // the n = 2r + 1 padded rows of the window, at the block's first column
  uint8_t* out;                // the page row at the block's first output pixel
  uint32_t width;              // output pixels (the block's padded columns - 2r)
  uint32_t bytesPerPixel;      // 1 to 4
  uint32_t radius;             // 1 or more
  uint32_t threshold;          // 0 to 255
  uint32_t channels;           // bit c set: byte c of a pixel is filtered
  uint8_t* scratch;            // RankScratchBytes(width, bytesPerPixel, radius) bytes
};

// Every filtered sample p of the row takes m, the smallest value of which
// at least T = 2r^2 + 2r samples of its window are not above, when p > m + t
// or p < m - t.  Unfiltered bytes are not written.
typedef void (*RankRowFn)(const RankRowArgs& a);

// The histogram walk that defines the result: four running histograms, each
// scanned from 0 for every pixel.
void RankRowPlain(const RankRowArgs& a);
// The fastest row for the radius.
RankRowFn SelectRankRow(uint32_t radius);
// Scratch the rows of SelectRankRow(radius) need for a row of width pixels.
size_t RankScratchBytes(uint32_t width, uint32_t bytesPerPixel, uint32_t radius);

// Rank rows that keep a histogram per padded column from one page row to
// the next (each row moves every column down by one sample), so that a
// pixel costs the same for every radius: the window's histogram moves by
// one column, in coarse bins of 16 values and the one group of 16 fine
// bins the rank falls in.  Radius 3 to 127, AVX2; used on strips of
// columns narrow enough for the histograms to stay in the cache.
struct RankColumns;
// The state for windows up to maxPaddedWidth pixels wide, or null where
// these rows are not used (plain kernels, no AVX2, a radius outside
// 3..127) or their memory cannot be had.
RankColumns* RankColumnsCreate(uint32_t maxPaddedWidth, uint32_t bytesPerPixel, uint32_t radius);
// Starts a strip: the next row is its first.
void RankColumnsRestart(RankColumns* s);
// One row of a strip: a.rows the window of the strip's page row y (a.width
// output pixels, a.width + 2r padded ones, the same for the whole strip);
// rows come in order from the strip's first.
void RankColumnsRow(RankColumns* s, const RankRowArgs& a);
void RankColumnsDestroy(RankColumns* s);

// ---- kernel switch ---------------------------------------------------------------

// true forces the plain kernels even where vector kernels are available;
// returns the previous setting.
bool FilterKernelsForcePlain(bool plain);
// True when vector kernels exist on this processor (and are not forced off).
bool FilterVectorKernelsActive();

#endif

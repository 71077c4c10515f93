// The conversion engine: turns the rows of a page into another pixel format.
//
// Contents
//   ColorConverter   setup / prepare / convert-row, the interface shared by
//                    format changes, colour reduction, saving and deskew
//   StagedProgress   one progress callback split into equal stages
//
// Use (the pass protocol):
//
//   ColorConverter cc;
//   PageDescriptor target = {};         // format, bits, width, height, and
//   target.pixelFormat = 2; ...         // palette size (capacity) in biClrUsed;
//                                       // with computePalette 0 the palette too
//   uint32_t st = cc.Setup(&page->d, &target, steps, &stepCount, 1, 1);
//   if (IMG_FAILED(st)) return st;
//   // st tells how many passes over the source Prepare makes before the
//   // rows: kConvertNoPass (none), kConvertPalettePass (a count of the
//   // palette indices), kConvertColorPass (classification of every pixel).
//   st = cc.Prepare(progress);          // index map, target palette, tone table
//   for (y = 0; y < height; ++y)        // rows top to bottom, exactly once each
//     st = cc.ConvertRow(outRow);       // reads the next source row itself
//
// or ConvertRows(out, outStride, n) for bands of up to RowsPerLock() rows,
// or, for a caller that produces the source rows itself (deskew), the same
// with ConvertBuffer(sourceRow, outRow) in place of ConvertRow.  Rows must be
// converted in order: error diffusion carries state from row to row.
//
// After Prepare the target descriptor holds the palette and its size
// (biClrUsed) of the result for targets 1 to 4.  Nothing here allocates a
// full-size buffer: the source is read a row or a band of rows at a time
// under a lock.
#ifndef VKR_COLOR_CONVERT_H
#define VKR_COLOR_CONVERT_H

#include <stdint.h>

#include "color/quantize.h"
#include "core/page.h"
#include "core/runtime/progress.h"
#include "vkrsdk30.h"

// Results of Setup (success codes): passes that Prepare makes over the source.
constexpr uint32_t kConvertNoPass = 0x2030000u;
constexpr uint32_t kConvertPalettePass = 0x2030001u;  // palette source into 1 or 2
constexpr uint32_t kConvertColorPass = 0x2030002u;    // colour source into 1 or 2

// Bytes of rows a band of whole-page row loops locks at once (source and
// target each): large enough that the locks cost nothing next to the rows,
// small enough to stay in the caches when a lock is served in a buffer.
constexpr uint32_t kConvertBandBytes = 1u << 18;

// Step kinds the engine consumes (others stay in the list).
constexpr uint32_t kStepSwapRedBlue = 2u;  // targets 5, 6: bytes 0 and 2 trade places
constexpr uint32_t kStepGamma = 12u;       // targets 5, 6: argument.real gamma (> 0 applies)
constexpr uint32_t kStepComputePalette = 13u;
constexpr uint32_t kStepDither = 14u;

class ColorConverter {
 public:
  ColorConverter() = default;
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;
  ~ColorConverter();

  // Binds the source (a raster page descriptor with its frame buffer) and
  // the target descriptor, which must outlive the converter.  steps may be
  // null; otherwise the steps of kinds 2, 12, 13 and 14 are taken from the
  // last to the first and removed from steps[0..*stepCount), the others are
  // kept in order.  Returns 0x82032712 for a format outside 1..6, a memory
  // failure, or one of the kConvert* codes.
  uint32_t Setup(const PageDescriptor* source, PageDescriptor* target, ConversionStep* steps,
                 uint32_t* stepCount, uint32_t computePalette, uint32_t dither);

  // Builds the index map, the target palette and the tone table and makes
  // the passes Setup announced.  progress may be null; each pass Starts it
  // once.  Call once after a successful Setup.
  uint32_t Prepare(DCallback* progress);

  // Converts the next source row (read under a lock from the source frame
  // buffer) into out, which holds a target row ((bits x width + 7) / 8
  // bytes).  Fails with the lock's status.
  uint32_t ConvertRow(uint8_t* out);
  // The same for the next count rows, read under one lock: row i goes to
  // out + i x outStride.  count must be at most RowsPerLock().  Fails with
  // the lock's status (no row counted when the lock is refused), or with
  // IMG_E_WRONGSTATE when count is 0 or more than the rows left.
  uint32_t ConvertRows(uint8_t* out, int32_t outStride, uint32_t count);
  // How many rows ConvertRows takes at once: within the source frame
  // buffer's lock limit, and about kConvertBandBytes of source (at least 1).
  uint32_t RowsPerLock() const;
  // The same for a source row the caller holds (first pixel at bit 7 for
  // 1-bit sources).  Counts as the next row.
  void ConvertBuffer(const uint8_t* sourceRow, uint8_t* out);

  // True when the rows may be converted in any order and at once
  // (ConvertShared): everything but error diffusion, and nearest-colour
  // searches only when the cells of the page's colours were filled by
  // Prepare.
  bool RowsIndependent() const;
  // One row (source row as for ConvertBuffer) without counting it and
  // without changing the converter: for bands on several threads.  Only
  // when RowsIndependent().
  void ConvertShared(const uint8_t* sourceRow, uint8_t* out) const;

  uint32_t Kind() const { return kind_; }
  uint32_t SourceFormat() const { return srcFormat_; }
  uint32_t TargetFormat() const { return dstFormat_; }
  uint32_t TargetRowBytes() const { return dstRowBytes_; }
  uint32_t SourceRowBytes() const { return srcRowBytes_; }
  bool Dithering() const { return dither_ != 0; }
  bool ComputesPalette() const { return computePalette_ != 0; }
  bool ExactPalette() const { return exact_.Built(); }
  // State read by the row kernels.
  const uint8_t* Map() const { return map_; }
  const uint32_t* SourceColors() const { return srcColor_; }
  // Indexed into 24-bit on large pages: the colours of index pairs
  // (BuildIndexPairs), made by Prepare; else null.
  const uint64_t* IndexPairs() const { return pairs_; }
  bool Inverted() const { return invert_; }

 private:
  uint32_t PreparePaletteSource(DCallback* progress);
  uint32_t PrepareColorSource(DCallback* progress);
  void QuantizeRow(const uint8_t* src, uint8_t* out);
  void QuantizeShared(const uint8_t* src, uint8_t* out) const;
  void ApplySteps(uint8_t* out) const;

  const PageDescriptor* src_ = nullptr;
  PageDescriptor* dst_ = nullptr;
  uint32_t srcFormat_ = 0, dstFormat_ = 0, kind_ = 0;
  uint32_t width_ = 0, height_ = 0;
  uint32_t srcRowBytes_ = 0, dstRowBytes_ = 0;
  uint32_t computePalette_ = 1, dither_ = 1;
  uint32_t row_ = 0;
  bool invert_ = false;
  bool swapRedBlue_ = false;
  bool quantizing_ = false;   // kinds 2, 3, 4 -> 1, 2 and 5, 6 -> 1, 2
  bool useMap_ = false;       // palette-source quantising rows through map_
  bool useOctree_ = false;    // nearest colour in the octree (else the search tree)
  bool cellsFilled_ = false;  // nearest_ has the answers of every colour cell of the page
  double gamma_ = 0.0;
  bool tone_ = false;
  uint8_t toneTable_[256] = {};
  uint8_t map_[256] = {};
  uint32_t srcColor_[256] = {};  // source palette as B | G << 8 | R << 16 (alpha 255 in the top byte)
  uint64_t* pairs_ = nullptr;    // kIndexPairs entries, or null
  ColorOctree octree_;
  NearestTree nearest_;
  ExactColorTable exact_;
  ErrorDiffusion diffusion_;
};

// A progress callback split into equal stages on a parent (a progress
// cascade): every Start after the first closes the running stage and opens
// the next, so each pass of Prepare and the rows after it take one stage.
class StagedProgress : public DCallback {
 public:
  StagedProgress(DCallback* parent, uint32_t stages);
  ~StagedProgress();
  StagedProgress(const StagedProgress&) = delete;
  StagedProgress& operator=(const StagedProgress&) = delete;
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC proc, int64_t userValue) override;
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* userValue) override;
  void VKR_CALL Start(uint32_t total) override;
  int VKR_CALL Tick(uint32_t step) override;
  void VKR_CALL Finish() override;
  void StartLastStage(uint32_t total);

 private:
  DCallbackCascade cascade_;
  uint32_t stages_;
  uint32_t current_ = 0;
  bool started_ = false;
};

// The gray palette, WriteGrayPalette, is core/page.h's.

#endif

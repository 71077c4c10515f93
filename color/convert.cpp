// The conversion engine.  Its row kernels are in convert_kernels.cpp, the
// format-change operations in convert_ops.cpp.
//
// Contents
//   ColorConverter     Setup, Prepare (with the palette passes of colour
//                      reduction), ConvertRow / ConvertBuffer
//   StagedProgress
//   ConvertPageFormat  a whole page through the engine into a new frame buffer
#include "color/convert.h"

#include <string.h>

#include "color/convert_kernels.h"
#include "color/convert_page.h"
#include "color/gray_rows.h"
#include "core/arith.h"
#include "core/ops/band_pool.h"
#include "core/ops/drivers.h"
#include "core/ops/scoped.h"
#include "core/page.h"
#include "core/swap.h"
#include "filters/tone_curve.h"
#include "vkrlib30.h"

namespace {
// Blue lands in the low byte and the palette's fourth byte is dropped: alpha is forced to 255.
// Blue 0x10, green 0x20, red 0x30 give 0xFF302010.
inline uint32_t PackColor(const VKR_RGBQUAD& q) {
  return q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16) | 0xFF000000u;
}

// Rounds up to whole bytes, with no further alignment: 10 pixels at 1 bit give (10 + 7) / 8 = 2.
// The product is taken in 64 bits because 32 bits times a width of 2^27 or more would wrap.
inline uint32_t RowBytesOf(uint32_t bpp, uint32_t width) {
  return static_cast<uint32_t>((static_cast<uint64_t>(bpp) * width + 7) / 8);
}

// Formats not named here fall to 1, which is no pixel size for a 1-bit row; the callers use it
// only for source formats 2 and up.
inline uint32_t BytesPerPixelOf(uint32_t format) {
  return format == IMG_PF_GRAYA16 ? 2u : format == IMG_PF_BGR24 ? 3u : format == IMG_PF_BGRA32 ? 4u : 1u;
}

// Rows of rowBytes bytes that one lock of fb takes in whole-page loops:
// about kConvertBandBytes, within fb's limit, at least one.
uint32_t BandRows(DFrameBuffer* fb, uint32_t rowBytes) {
  // A row of 0 bytes must not reach the division. A 24-bit row of 3000 pixels has 9000 bytes, so
  // 262144 / 9000 gives 29 rows before the limit is applied.
  uint32_t rows = rowBytes ? kConvertBandBytes / rowBytes : kConvertBandBytes;
  const uint32_t limit = fb->GetMaxRows(0);
  if (rows > limit) rows = limit;
  // Never 0, even for a row larger than the band: ConvertPageFormat advances by this many rows and
  // would not get to the end otherwise.
  return rows ? rows : 1;
}

// Reads every row of a frame buffer once under a read lock.
template <typename Fn>
uint32_t ForEachRow(DFrameBuffer* fb, uint32_t height, DCallback* progress, const Fn& fn) {
  // Start and Finish are paired on every way out, failure and cancel included, because the loop
  // leaves by break and not by return.
  if (progress) progress->Start(height);
  uint32_t st = IMG_OK;
  for (uint32_t y = 0; y < height; ++y) {
    DBitsData bits;
    const uint8_t* row = fb->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    if (!row) break;
    st = fn(row);
    // The row is released before the status of fn is looked at, so a failing fn does not leave the
    // lock held.
    fb->UnlockRow(&bits);
    if (st != IMG_OK) break;
    if (progress && !progress->Tick(1)) {
      st = IMG_E_CANCELLED;
      break;
    }
  }
  if (progress) progress->Finish();
  return st;
}

}  // namespace

// ---- ColorConverter ---------------------------------------------------------

// Pages of at least this many pixels convert from indexed to 24-bit through
// the table of index pairs: its making costs about as much as the pair rows
// save on a quarter of them.
constexpr uint64_t kIndexPairsFrom = 1u << 19;

ColorConverter::~ColorConverter() { MKfree(pairs_); }

uint32_t ColorConverter::Setup(const PageDescriptor* source, PageDescriptor* target,
                               ConversionStep* steps, uint32_t* stepCount, uint32_t computePalette,
                               uint32_t dither) {
  // Everything up to the format check leaves the converter unchanged, so a refused call does not
  // disturb an earlier binding.
  if (!source || !target) return IMG_E_INVALIDARG;
  const uint32_t s = source->pixelFormat, t = target->pixelFormat;
  if (s < 1 || s > 6 || t < 1 || t > 6) return IMG_E_INVALIDFORMAT;
  src_ = source;
  dst_ = target;
  srcFormat_ = s;
  dstFormat_ = t;
  // Index into kConvertKernels, six targets to each source: 2 into 5 gives 1 * 6 + 4 = 10.
  kind_ = (s - 1) * 6 + (t - 1);
  width_ = static_cast<uint32_t>(source->bitmapInfo.biWidth);
  height_ = static_cast<uint32_t>(source->bitmapInfo.biHeight);
  srcRowBytes_ = RowBytesOf(BitsPerPixelOfFormat(s), width_);
  dstRowBytes_ = RowBytesOf(BitsPerPixelOfFormat(t), width_);
  // The arguments are starting values only; steps of kinds 13 and 14 overwrite them below.
  computePalette_ = computePalette;
  dither_ = dither;
  swapRedBlue_ = false;
  gamma_ = 0.0;
  row_ = 0;
  if (steps && stepCount) {
    // From the last step to the first; the kept ones close up in order.
    uint32_t n = *stepCount;
    bool taken[256] = {};
    // Only the first 256 steps are looked at; any beyond stay in the list unconsumed.
    const uint32_t scan = n < 256 ? n : 256;
    // Going backwards, a later assignment overwrites an earlier one, so of several gamma, palette
    // or dither steps the one nearest the front wins. Swaps toggle instead: two of them cancel
    // out.
    for (uint32_t i = scan; i-- > 0;) {
      const ConversionStep& st = steps[i];
      switch (st.kind) {
        case kStepSwapRedBlue: swapRedBlue_ = !swapRedBlue_; break;
        case kStepGamma: gamma_ = st.argument.real; break;
        case kStepComputePalette: computePalette_ = st.argument.value; break;
        case kStepDither: dither_ = st.argument.value; break;
        default: continue;
      }
      taken[i] = true;
    }
    uint32_t kept = 0;
    // Closing up in place works because kept never passes i, so no unread step is overwritten.
    // Kinds 12, 7, 2 leave kind 7 in slot 0 and a count of 1.
    for (uint32_t i = 0; i < n; ++i)
      if (i >= 256 || !taken[i]) steps[kept++] = steps[i];
    *stepCount = kept;
  }
  // ApplySteps treats target pixels as 3 or 4 bytes, so both the swap and the tone curve must be
  // off for targets 1 to 4. The steps have been removed from the list all the same.
  if (t < 5) swapRedBlue_ = false;
  tone_ = t >= 5 && gamma_ > 0.0;

  // Source colours: the page palette, or the gray palette for 3 and 4.
  for (uint32_t i = 0; i < 256; ++i)
    srcColor_[i] = s <= 2 ? PackColor(source->palette[i]) : (i * 0x010101u) | 0xFF000000u;

  // A 1-bit source is left out: it has two colours at most, and Prepare maps them directly without
  // a search.
  quantizing_ = s >= 2 && t <= 2;
  // Provisional for palette sources: PreparePaletteSource settles it once it knows whether
  // dithering is still wanted.
  useMap_ = quantizing_ && s <= 4 && !dither_;
  useOctree_ = false;
  cellsFilled_ = false;
  // Palette sources get their diffusion buffers in PreparePaletteSource instead, since a palette
  // that fits exactly switches dithering off there.
  if (quantizing_ && s >= 5 && dither_) {
    uint32_t st = diffusion_.Init(width_);
    if (st != IMG_OK) return st;
  }
  if (t <= 2 && computePalette_) return s <= 4 ? kConvertPalettePass : kConvertColorPass;
  return kConvertNoPass;
}

uint32_t ColorConverter::Prepare(DCallback* progress) {
  const uint32_t s = srcFormat_, t = dstFormat_;
  PageDescriptor* d = dst_;
  uint32_t st = IMG_OK;
  if (tone_) BuildToneCurve(0.0, 1.0, gamma_, toneTable_);
  // Freed first so that a table from an earlier Prepare is not leaked, and set to null because the
  // kernels take null as no table.
  MKfree(pairs_);
  pairs_ = nullptr;
  // A page of 1024 x 512 is 524288 pixels and just reaches the limit. With kernel set 0 active the
  // table is not made at all.
  if (s == 2 && t == 5 && static_cast<uint64_t>(width_) * height_ >= kIndexPairsFrom &&
      &ActiveConvertRowKernels() != ConvertRowKernelSet(0)) {
    // Without the memory the rows go one index at a time.
    pairs_ = static_cast<uint64_t*>(MKallocI(sizeof(uint64_t) * kIndexPairs, 255));
    if (pairs_) BuildIndexPairs(srcColor_, pairs_);
  }
  if (s == 1 && t <= 2) {
    const VKR_RGBQUAD* p = src_->palette;
    // The two source colours become the palette as they stand, so bit values serve as indices
    // unchanged.
    if (computePalette_) {
      d->palette[0] = p[0];
      d->palette[1] = p[1];
      d->bitmapInfo.biClrUsed = 2;
      map_[0] = 0;
      map_[1] = 1;
    } else if (t == 1) {
      // One bit into one bit can only keep or flip the bits, so the two pairings are compared as a
      // whole. Source black, white against target white, black: crossed is 0 and straight is not,
      // so the row is inverted. A tie keeps the bits.
      if (d->bitmapInfo.biClrUsed == 2) {
        const VKR_RGBQUAD* q = d->palette;
        auto dist = [](const VKR_RGBQUAD& a, const VKR_RGBQUAD& b) {
          return ColorDistance(a.rgbBlue, a.rgbGreen, a.rgbRed, b.rgbBlue, b.rgbGreen, b.rgbRed);
        };
        // The sums are made in 64 bits so that adding two distances cannot wrap.
        const uint64_t straight = uint64_t(dist(p[0], q[0])) + dist(p[1], q[1]);
        const uint64_t crossed = uint64_t(dist(p[0], q[1])) + dist(p[1], q[0]);
        invert_ = crossed < straight;
      }
    } else {
      // Only two map entries are needed here, one for each bit value; the palette size is held to
      // 256 because an index must fit a byte.
      const uint32_t n = d->bitmapInfo.biClrUsed > 256 ? 256 : d->bitmapInfo.biClrUsed;
      for (uint32_t b = 0; b < 2; ++b)
        map_[b] = static_cast<uint8_t>(
            NearestPaletteEntry(d->palette, n, p[b].rgbBlue, p[b].rgbGreen, p[b].rgbRed));
    }
  } else if (t == 3 || t == 4) {
    WriteGrayPalette(d->palette);
    d->bitmapInfo.biClrUsed = 256;
    // Here map_ holds gray values rather than chosen palette entries; in the gray palette the two
    // are the same number. Sources 3 to 6 need no map for gray targets.
    if (s <= 2) {
      const uint32_t n = s == 1 ? 2 : 256;
      for (uint32_t i = 0; i < n; ++i) {
        const VKR_RGBQUAD& q = src_->palette[i];
        map_[i] = static_cast<uint8_t>(GrayValue(q.rgbBlue, q.rgbGreen, q.rgbRed));
      }
    }
  } else if (quantizing_) {
    st = s <= 4 ? PreparePaletteSource(progress) : PrepareColorSource(progress);
  }
  return st;
}

// Palette sources (2, 3, 4) into 1 or 2; only the first byte of a pixel counts.
uint32_t ColorConverter::PreparePaletteSource(DCallback* progress) {
  PageDescriptor* d = dst_;
  // On entry biClrUsed is the room in the target palette; when a palette is computed it is
  // overwritten with the number of colours in use. The value is therefore read once, up front.
  const uint32_t capacity = d->bitmapInfo.biClrUsed > 256 ? 256 : d->bitmapInfo.biClrUsed;
  const uint32_t bpp = BytesPerPixelOf(srcFormat_);
  uint32_t st;
  auto colorOf = [this](uint32_t i, uint32_t* b, uint32_t* g, uint32_t* r) {
    *b = srcColor_[i] & 0xFF;
    *g = (srcColor_[i] >> 8) & 0xFF;
    *r = (srcColor_[i] >> 16) & 0xFF;
  };
  // With the caller's palette there is no pass over the page, and progress is not touched.
  if (!computePalette_) {
    st = nearest_.BuildFromPalette(d->palette, capacity);
    if (st != IMG_OK) return st;
  } else {
    uint32_t counts[256] = {};
    const uint32_t w = width_;
    st = ForEachRow(src_->frameBuffer, height_, progress, [&](const uint8_t* row) {
      // The stride of bpp steps over the second byte of a two-byte pixel, so pixels that differ
      // only there count as one index.
      for (uint32_t x = 0; x < w; ++x) ++counts[row[bpp * x]];
      return IMG_OK;
    });
    if (st != IMG_OK) return st;
    uint32_t used = 0;
    for (uint32_t i = 0; i < 256; ++i) used += counts[i] != 0;
    // No colour is lost on this path. With indices 3, 7 and 200 in use and room for 16, the
    // palette gets 3 entries, map_[3] = 0, map_[7] = 1 and map_[200] = 2. Equal colours under
    // different indices keep separate entries.
    if (used <= capacity) {
      // Taken over as they are: the used entries in increasing index order.
      uint32_t k = 0;
      for (uint32_t i = 0; i < 256; ++i) {
        if (!counts[i]) continue;
        d->palette[k] = srcFormat_ == 2 ? src_->palette[i]
                                        : VKR_RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        map_[i] = static_cast<uint8_t>(k++);
      }
      d->bitmapInfo.biClrUsed = k;
      // Each used index has its own colour in the target, so there is no error to spread; clearing
      // dither_ also lets the rows run independently through map_.
      dither_ = 0;
      useMap_ = true;
      return IMG_OK;
    }
    // Too many colours: the octree is fed one colour per used index, weighted by its pixel count,
    // instead of the pixels themselves. Its work here does not grow with the page.
    st = octree_.Init(capacity, 8, 256);
    for (uint32_t i = 0; i < 256 && st == IMG_OK; ++i) {
      if (!counts[i]) continue;
      uint32_t b, g, r;
      colorOf(i, &b, &g, &r);
      st = octree_.Classify(b, g, r, counts[i]);
    }
    if (st == IMG_OK) st = octree_.Reduce(nullptr);
    uint32_t count = 0;
    if (st == IMG_OK) st = octree_.Assign(d->palette, &count);
    // The search structure is built for either outcome below: it fills the map, or it answers the
    // diffusion row by row.
    if (st == IMG_OK) st = octree_.BuildNearest(d->palette, &nearest_);
    if (st != IMG_OK) return st;
    d->bitmapInfo.biClrUsed = count;
    useOctree_ = true;
  }
  // Once errors are added, the colour looked for is no longer one of the 256 source colours, so a
  // map from index to index cannot serve.
  if (dither_) {
    useMap_ = false;
    return diffusion_.Init(width_);
  }
  // All 256 entries are filled, used or not, because with a given palette nothing has counted
  // which indices occur.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t b, g, r;
    colorOf(i, &b, &g, &r);
    map_[i] = static_cast<uint8_t>(nearest_.Find(b, g, r));
  }
  useMap_ = true;
  return IMG_OK;
}

// Colour sources (5, 6) into 1 or 2.
uint32_t ColorConverter::PrepareColorSource(DCallback* progress) {
  PageDescriptor* d = dst_;
  const uint32_t capacity = d->bitmapInfo.biClrUsed > 256 ? 256 : d->bitmapInfo.biClrUsed;
  // No pass is made, and the cells of nearest_ are filled by the rows as they search. cellsFilled_
  // stays false, so these rows must run in order on one thread.
  if (!computePalette_) return nearest_.BuildFromPalette(d->palette, capacity);
  const uint32_t bpp = BytesPerPixelOf(srcFormat_);
  const uint32_t w = width_;
  // Where the single pass would fold, then every pixel at the final depth.
  // Pages large enough to fold twice are counted into the planner's cells
  // in the same pass, which is then the classification (one tick per row);
  // only a plan that ends deeper than the cells reads the page again.
  const uint64_t pixels = static_cast<uint64_t>(width_) * height_;
  const bool cells = pixels >= kPlanCellsFrom;
  FoldPlanner plan;
  uint32_t st = plan.Init(cells);
  if (st != IMG_OK) return st;
  // Progress goes to exactly one of the two reading passes: this one when it counts cells,
  // otherwise the classification below. A second read after a cell count runs without ticks, so
  // the number of stages does not change.
  st = ForEachRow(src_->frameBuffer, height_, cells ? progress : nullptr,
                  [&](const uint8_t* row) { return plan.Row(row, w, bpp); });
  if (st != IMG_OK) return st;
  st = octree_.Init(capacity, plan.Depth(), pixels);
  if (st != IMG_OK) return st;
  // When the cells are fine enough for the planned depth, their totals stand in for the pixels and
  // the page is not read twice.
  if (plan.CellsCover()) {
    st = octree_.ClassifyCells(plan);
  } else {
    st = ForEachRow(src_->frameBuffer, height_, cells ? nullptr : progress,
                    [&](const uint8_t* row) { return octree_.ClassifyPixels(row, w, bpp); });
  }
  if (st != IMG_OK) return st;
  octree_.TakePlan(plan);
  st = octree_.Reduce(progress);
  // Called before the status is checked, so a failed reduction closes its progress too.
  if (progress) progress->Finish();
  if (st != IMG_OK) return st;
  uint32_t count = 0;
  st = octree_.Assign(d->palette, &count);
  if (st != IMG_OK) return st;
  d->bitmapInfo.biClrUsed = count;
  useOctree_ = true;
  // With nothing pruned, the palette holds the page's own colours and the rows look them up
  // directly. RowsIndependent accepts this table even when dither_ is set, so no diffusion takes
  // place.
  if (!octree_.Pruned()) return exact_.Build(d->palette, count);
  st = octree_.BuildNearest(d->palette, &nearest_);
  // Small pages have no cell counts to go by, and diffusion searches for colours that the page
  // does not contain, so neither can be filled ahead.
  if (st != IMG_OK || !cells || dither_) return st;
  // The cells that hold the page's colours get their answers now rather
  // than on first use by the rows (the same work and the same answers), so
  // that the rows only read the tree and may be mapped on several threads.
  const FoldPlanner::Cell* used = plan.Cells();
  if (!used) return IMG_OK;
  // Three key bits per level, one for each channel, so the keys run to 8 to the power of
  // kCellLevels.
  const uint32_t n = 1u << (3 * FoldPlanner::kCellLevels);
  for (uint32_t key = 0; key < n; ++key)
    if (used[key].count()) nearest_.FillCellOnce(key);
  cellsFilled_ = true;
  return IMG_OK;
}

// Final only after Prepare, which sets useMap_, exact_ and cellsFilled_; an answer taken after
// Setup alone may still change.
bool ColorConverter::RowsIndependent() const {
  if (!quantizing_) return true;
  if (srcFormat_ <= 4) return useMap_;
  return exact_.Built() || (!dither_ && cellsFilled_);
}

// The row of indices a quantising row writes: a byte a pixel, or the bits
// of a 1-bit row (cleared first).
struct IndexStore {
  // Bits are only ever set, not cleared, by the store, so the row must start as zeros. This also
  // leaves the padding bits after the last pixel at 0.
  IndexStore(uint8_t* row, bool bits, uint32_t rowBytes) : out(row), mono(bits) {
    if (mono) memset(out, 0, rowBytes);
  }
  void operator()(uint32_t x, uint32_t index) const {
    if (mono) {
      // The leftmost pixel is the top bit. Pixel 10 goes to byte 1 with mask 0x80 >> 2 = 0x20; any
      // index other than 0 sets the bit.
      if (index) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80u >> (x & 7)));
    } else {
      out[x] = static_cast<uint8_t>(index);
    }
  }
  uint8_t* out;
  bool mono;
};

// The quantising rows that read only the converter's tables: index maps,
// the exact table and the nearest-colour cells already filled.
void ColorConverter::QuantizeShared(const uint8_t* s, uint8_t* out) const {
  const uint32_t w = width_;
  const bool mono = dstFormat_ == 1;
  const IndexStore store(out, mono, dstRowBytes_);
  if (srcFormat_ <= 4) {
    const uint32_t bpp = BytesPerPixelOf(srcFormat_);
    if (mono) {
      for (uint32_t x = 0; x < w; ++x) store(x, map_[s[bpp * x]]);
    } else if (bpp == 1) {
      for (uint32_t x = 0; x < w; ++x) out[x] = map_[s[x]];
    } else {
      for (uint32_t x = 0; x < w; ++x) out[x] = map_[s[2 * x]];
    }
    return;
  }
  const uint32_t bpp = srcFormat_ == 5 ? 3 : 4;
  // The exact table comes first because nearest_ is not built when it is in use.
  if (exact_.Built()) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = s + bpp * x;
      store(x, exact_.Find(p[0], p[1], p[2]));
    }
    return;
  }
  // FindFilled and MapRowFilled only read, so they rely on Prepare having filled the cell of each
  // colour on the page.
  if (mono) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = s + bpp * x;
      store(x, nearest_.FindFilled(p[0], p[1], p[2]));
    }
  } else {
    nearest_.MapRowFilled(s, bpp, w, out);
  }
}

// Neither row_ nor any table is written, so several threads may share one converter as long as
// each has its own out row.
void ColorConverter::ConvertShared(const uint8_t* sourceRow, uint8_t* out) const {
  if (quantizing_)
    QuantizeShared(sourceRow, out);
  else
    kConvertKernels[kind_](*this, sourceRow, out, width_);
  ApplySteps(out);
}

// The rest: error diffusion, and nearest-colour searches that fill the
// tree's cells as they go.
void ColorConverter::QuantizeRow(const uint8_t* s, uint8_t* out) {
  // Rows converted in order take the same path as those on the pool whenever they can, so both
  // give the same result.
  if (RowsIndependent()) {
    QuantizeShared(s, out);
    return;
  }
  const uint32_t w = width_;
  const bool mono = dstFormat_ == 1;
  const IndexStore store(out, mono, dstRowBytes_);
  const VKR_RGBQUAD* palette = dst_->palette;
  auto find = [this](uint32_t b, uint32_t g, uint32_t r) { return nearest_.Find(b, g, r); };
  if (srcFormat_ <= 4) {
    const uint32_t bpp = BytesPerPixelOf(srcFormat_);
    const uint32_t* colors = srcColor_;
    // The error left by this row stays in diffusion_ for the next one, which is why skipping or
    // repeating a row would change the rows below it.
    diffusion_.Row(
        [s, bpp, colors](uint32_t x, uint32_t* b, uint32_t* g, uint32_t* r) {
          const uint32_t c = colors[s[bpp * x]];
          *b = c & 0xFF;
          *g = (c >> 8) & 0xFF;
          *r = (c >> 16) & 0xFF;
        },
        find, palette, store);
    return;
  }
  const uint32_t bpp = srcFormat_ == 5 ? 3 : 4;
  // Find and MapRow may fill cells of nearest_ while they search, so this branch is unfit for
  // several threads.
  if (!dither_) {
    if (mono) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = s + bpp * x;
        store(x, nearest_.Find(p[0], p[1], p[2]));
      }
    } else {
      nearest_.MapRow(s, bpp, w, out);
    }
    return;
  }
  if (!mono) {
    diffusion_.ColorRow(s, bpp, &nearest_, palette, out);
    return;
  }
  // ColorRow writes a byte per pixel, too wide for a 1-bit target row, so the indices go to a
  // scratch row owned by diffusion_ and are packed afterwards.
  uint8_t* indices = diffusion_.IndexRow();
  diffusion_.ColorRow(s, bpp, &nearest_, palette, indices);
  for (uint32_t x = 0; x < w; ++x) store(x, indices[x]);
}

void ColorConverter::ApplySteps(uint8_t* out) const {
  if (!swapRedBlue_ && !tone_) return;
  // Only targets 5 and 6 get this far, as Setup clears both flags for the others.
  const uint32_t bpp = dstFormat_ == 5 ? 3 : 4;
  for (uint32_t x = 0; x < width_; ++x) {
    uint8_t* p = out + bpp * x;
    if (swapRedBlue_) {
      const uint8_t t = p[0];
      p[0] = p[2];
      p[2] = t;
    }
    // All three channels share one table, so it makes no difference that the swap comes first. A
    // fourth byte is left alone.
    if (tone_) {
      p[0] = toneTable_[p[0]];
      p[1] = toneTable_[p[1]];
      p[2] = toneTable_[p[2]];
    }
  }
}

void ColorConverter::ConvertBuffer(const uint8_t* sourceRow, uint8_t* out) {
  if (quantizing_)
    QuantizeRow(sourceRow, out);
  else
    kConvertKernels[kind_](*this, sourceRow, out, width_);
  ApplySteps(out);
  // ConvertRow and ConvertRows read from row_, so counting here keeps the ways of converting in
  // step when they are mixed.
  ++row_;
}

uint32_t ColorConverter::ConvertRow(uint8_t* out) {
  if (!src_ || !src_->frameBuffer || row_ >= height_) return IMG_E_WRONGSTATE;
  DBitsData bits;
  uint32_t st = IMG_OK;
  const uint8_t* row = src_->frameBuffer->LockRow(row_, VKR_ACCESS_READ, &bits, &st);
  // A missing row with a status of 0 is still reported as a failure, so the caller does not take
  // out for a converted row.
  if (!row) return st ? st : IMG_E_WRONGSTATE;
  ConvertBuffer(row, out);
  // The row has been counted by now, so a failing unlock does not make the next call repeat it.
  return src_->frameBuffer->UnlockRow(&bits);
}

uint32_t ColorConverter::RowsPerLock() const {
  if (!src_ || !src_->frameBuffer) return 1;
  return BandRows(src_->frameBuffer, srcRowBytes_);
}

uint32_t ColorConverter::ConvertRows(uint8_t* out, int32_t outStride, uint32_t count) {
  // Comparing with the rows left, rather than adding count to row_, avoids a sum that could wrap.
  // With 100 rows and row_ at 90, a count of 11 is refused.
  if (!src_ || !src_->frameBuffer || count == 0 || count > height_ - row_) return IMG_E_WRONGSTATE;
  DFrameBuffer* fb = src_->frameBuffer;
  if (count == 1) return ConvertRow(out);
  const VKR_RECT r = {0, static_cast<int32_t>(row_), static_cast<int32_t>(width_),
                      static_cast<int32_t>(row_ + count)};
  DBitsData bits = {};
  const uint32_t st = fb->LockRect(&r, VKR_ACCESS_READ, &bits);
  // row_ has not moved yet, so the same band can be asked for again.
  if (IMG_FAILED(st)) return st;
  // Offsets are widened to a signed type before multiplying: outStride may be negative, and
  // multiplying it by an unsigned i would turn it into a huge positive number.
  for (uint32_t i = 0; i < count; ++i)
    ConvertBuffer(bits.bits + static_cast<ptrdiff_t>(i) * bits.stride, out + static_cast<ptrdiff_t>(i) * outStride);
  return fb->UnlockRect(&bits);
}

// ---- StagedProgress ---------------------------------------------------------

StagedProgress::StagedProgress(DCallback* parent, uint32_t stages) : stages_(stages) {
  cascade_.ChainTo(parent);
  cascade_.InitInternalCallBack(stages, 10000);
}
StagedProgress::~StagedProgress() { cascade_.FinishInternalCallBack(); }
// Deliberately without effect: the outer callback is the parent's, and GetExtCallBack reports it
// through the cascade.
void VKR_CALL StagedProgress::SetExtCallBack(IMG_PROGRESS_PROC, int64_t) {}
void VKR_CALL StagedProgress::GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* userValue) {
  cascade_.GetExtCallBack(proc, userValue);
}
void VKR_CALL StagedProgress::Start(uint32_t total) {
  // The first Start opens stage 0 without closing anything. With 3 stages the Starts run in stages
  // 0, 1 and 2, and a fourth would stay in stage 2.
  if (started_ && current_ + 1 < stages_) {
    cascade_.CheckInternalCallBack();
    ++current_;
  }
  started_ = true;
  cascade_.Start(total);
}
void StagedProgress::StartLastStage(uint32_t total) {
  // Stages that no pass has opened are closed here as well, so the rows always get the last share.
  // With 4 stages and current_ at 1, two are closed to reach 3.
  while (current_ + 1 < stages_) {
    cascade_.CheckInternalCallBack();
    ++current_;
  }
  started_ = true;
  cascade_.Start(total);
}
int VKR_CALL StagedProgress::Tick(uint32_t step) { return cascade_.Tick(step); }
// Does not move to the next stage; the following Start does that.
void VKR_CALL StagedProgress::Finish() { cascade_.Finish(); }

// ---- whole pages ------------------------------------------------------------

namespace {
// The page takes the converted rows with the target's format, bits and
// (targets 1 to 4) palette.
void InstallConverted(PageRecord* page, const PageDescriptor* target, NewFrameBuffer* fresh) {
  // Called only after every row has been converted, so a failed or cancelled conversion leaves the
  // page's format, bits and palette as they were.
  fresh->Install(page);
  page->d.pixelFormat = target->pixelFormat;
  page->d.bitmapInfo.biBitCount = target->bitmapInfo.biBitCount;
  if (target->pixelFormat <= IMG_PF_GRAYA16) {
    page->d.bitmapInfo.biClrUsed = target->bitmapInfo.biClrUsed;
    memcpy(page->d.palette, target->palette, sizeof page->d.palette);
  } else {
    page->d.bitmapInfo.biClrUsed = 0;
  }
}
}  // namespace

uint32_t ConvertPageFormat(PageRecord* page, PageDescriptor* target, uint32_t computePalette,
                           uint32_t dither, ConvertProgressRule rule) {
  const uint32_t width = PageWidth(&page->d), height = PageHeight(&page->d);
  // The size is always taken from the page; the caller supplies the format, the palette capacity
  // and, when none is computed, the palette.
  target->bitmapInfo.biWidth = static_cast<int32_t>(width);
  target->bitmapInfo.biHeight = static_cast<int32_t>(height);
  target->bitmapInfo.biBitCount = static_cast<uint16_t>(BitsPerPixelOfFormat(target->pixelFormat));
  ColorConverter cc;
  uint32_t st = cc.Setup(&page->d, target, nullptr, nullptr, computePalette, dither);
  if (IMG_FAILED(st)) return st;
  uint32_t stages = 0;
  // Each rule fixes how the callback is divided. Under the other rule a conversion without passes
  // has 0 stages, and the page's callback is then driven directly.
  if (rule == ConvertProgressRule::kFormatChange)
    stages = st == kConvertPalettePass ? 3 : st == kConvertColorPass ? 4 : 2;
  else
    stages = st == kConvertPalettePass ? 2 : st == kConvertColorPass ? 3 : 0;
  StagedProgress staged(stages ? &page->callback : nullptr, stages);
  DCallback* progress = stages ? static_cast<DCallback*>(&staged) : &page->callback;
  st = cc.Prepare(progress);
  if (IMG_FAILED(st)) return st;
  NewFrameBuffer fresh;
  st = fresh.Create(page, width, height, target->bitmapInfo.biBitCount);
  DFrameBuffer* fb = fresh.get();
  if (!fb) return st;
  if (stages)
    staged.StartLastStage(height);  // the rows are the last stage
  else
    progress->Start(height);
  // Bands of rows under one lock on each side.
  uint32_t band = cc.RowsPerLock();
  // Source and target lock the same rows, so the smaller band counts. At 4096 pixels, 8 bits into
  // 32 allow 64 source rows but 16 target rows, limits permitting, so the band is 16.
  const uint32_t outBand = BandRows(fb, cc.TargetRowBytes());
  if (outBand < band) band = outBand;
  // Asked after Prepare, when the answer is final. With a single thread the loop below does the
  // same work.
  if (cc.RowsIndependent() && BandThreadCount() > 1) {
    // Rows that do not depend on each other: the same bands on the pool,
    // with the same ticks.
    const VKR_RECT all = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    st = ForEachBand(BandsIndependent{}, page->d.frameBuffer, all, fb, all, band, progress,
                     [&cc](const BandPair& b) -> uint32_t {
                       // ConvertShared does not advance row_, so the converter could not go on
                       // with ConvertRows after this; it is not used again.
                       for (uint32_t i = 0; i < b.rows; ++i) cc.ConvertShared(b.src->row(i), b.dst->row(i));
                       return IMG_OK;
                     });
    progress->Finish();
    if (IMG_FAILED(st)) return st;
    InstallConverted(page, target, &fresh);
    return IMG_OK;
  }
  for (uint32_t y = 0; y < height && !IMG_FAILED(st);) {
    // The last band takes what is left: 100 rows in bands of 29 go as 29, 29, 29 and 13.
    const uint32_t n = height - y < band ? height - y : band;
    const VKR_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(width), static_cast<int32_t>(y + n)};
    DBitsData bits = {};
    st = fb->LockRect(&r, VKR_ACCESS_WRITE, &bits);
    if (IMG_FAILED(st)) break;
    st = cc.ConvertRows(bits.bits, bits.stride, n);
    const uint32_t un = fb->UnlockRect(&bits);
    // The target is unlocked even when the conversion failed, and the earlier error is kept over
    // that of the unlock.
    if (!IMG_FAILED(st)) st = un;
    y += n;
    // A failed band is not ticked. A cancel ends the loop through st and returns before the new
    // buffer is installed.
    if (!IMG_FAILED(st) && !progress->Tick(n)) st = IMG_E_CANCELLED;
  }
  progress->Finish();
  if (IMG_FAILED(st)) return st;
  InstallConverted(page, target, &fresh);
  return IMG_OK;
}

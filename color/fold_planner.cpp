// FoldPlanner: the first of the two classification passes of true-colour
// pages (the planner pass).
#include "color/fold_planner.h"

#include <string.h>

#include "color/quantize_detail.h"
#include "core/arith.h"
#include "vkrlib30.h"

using namespace quantize_detail;

// ---- FoldPlanner --------------------------------------------------------------

FoldPlanner::~FoldPlanner() {
  MKfree(bits_);
  MKfree(cells_);
  MKfree(spills_);
}

uint32_t FoldPlanner::Init(bool cells) {
  uint64_t total = 0;
  for (uint32_t l = 1; l <= 8; ++l) {  // each level starts a 64-bit word
    offset_[l] = total;
    total += ((uint64_t(1) << (3 * l)) + 63) & ~uint64_t(63);
  }
  const size_t words = static_cast<size_t>((total + 63) / 64);
  MKfree(bits_);
  MKfree(cells_);
  cells_ = nullptr;
  spillCount_ = 0;
  bits_ = AllocArray<uint64_t>(words);
  if (!bits_) return IMG_E_OUTOFMEMORY;
  memset(bits_, 0, words * sizeof(uint64_t));
  if (cells) {
    const size_t n = size_t(1) << (3 * kCellLevels);
    cells_ = AllocArray<Cell>(n);
    if (!cells_) return IMG_E_OUTOFMEMORY;
    memset(cells_, 0, n * sizeof(Cell));
  }
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t t = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) t |= ((v >> bit) & 1u) << (3 * bit);
    for (uint32_t c = 0; c < 3; ++c) {
      pathSpread_[c][v] = t << (2 - c);
      cellSpread_[c][v] = (t << (2 - c)) >> (3 * (8 - kCellLevels));
    }
  }
  for (uint32_t& d : distinct_) d = 0;
  nodes_ = 1;
  depth_ = 8;
  colors_ = 0;
  return IMG_OK;
}

// A cell about to reach 2^24 pixels (its sums already hold the newest)
// moves all but the newest into a spill record, so that its 32-bit sums
// never overflow and its count never returns to 0 (a count of 0 means the
// prefix was never seen).
bool FoldPlanner::SpillCell(uint32_t key, uint32_t b, uint32_t g, uint32_t r) {
  if (spillCount_ == spillCapacity_) {
    const uint32_t cap = spillCapacity_ ? 2 * spillCapacity_ : 16;
    Spill* grown = AllocArray<Spill>(cap);
    if (!grown) return false;
    if (spills_) memcpy(grown, spills_, spillCount_ * sizeof(Spill));
    MKfree(spills_);
    spills_ = grown;
    spillCapacity_ = cap;
  }
  Cell& c = cells_[key];
  spills_[spillCount_++] = {key, c.count(), uint64_t(c.sumB()) - b, uint64_t(c.sumG()) - g,
                            uint64_t(c.sumR()) - r};
  c = Cell{(c.pixels & ~kCountMask) | 1u, b, g, r};
  return true;
}

// Entering depth 7 with cells: the level-7 prefixes seen so far move from
// their bits into the octant bits of their cells, where the scan at depth 7
// finds them in the word it counts into.
void FoldPlanner::MarkLevel7() {
  const uint64_t* const level = bits_ + offset_[7] / 64;
  const uint32_t words = (1u << 21) / 64;
  for (uint32_t w = 0; w < words; ++w) {
    if (!level[w]) continue;
    for (uint32_t bit = 0; bit < 64; ++bit) {
      if (!((level[w] >> bit) & 1u)) continue;
      const uint32_t key = 64 * w + bit;
      cells_[key >> 3].pixels |= 1u << (24 + (key & 7));
    }
  }
}

// Counts the pixel into its cell (when there are cells); false when a
// spill record cannot be had.
inline bool FoldPlanner::Count(uint32_t key, uint32_t b, uint32_t g, uint32_t r) {
  Cell& c = cells_[key];
  c.blue += b;
  c.green += g;
  c.red += r;
  if (VKR_QUANT_RARE((c.pixels & kCountMask) == kCountMask)) return SpillCell(key, b, g, r);
  ++c.pixels;  // sums stay below 2^32
  return true;
}

// Pixels from i on at a depth other than the cells' (or without cells),
// until one whose prefix at the depth is new: its key, or kNoKey at the end
// of the row.  A spill that fails gives kSpillFailed.
template <bool kCells>
uint32_t FoldPlanner::Scan(const uint8_t*& pixels, uint32_t& index, uint32_t count, uint32_t bpp,
                           uint32_t depth) {
  const uint64_t* const level = bits_ + offset_[depth] / 64;
  const uint32_t* const pathB = pathSpread_[0];
  const uint32_t* const pathG = pathSpread_[1];
  const uint32_t* const pathR = pathSpread_[2];
  const uint32_t shift = 3 * (8 - depth);
  const uint8_t* px = pixels;
  uint32_t result = kNoKey;
  uint32_t i = index;
  for (; i < count; ++i, px += bpp) {
    const uint32_t b = px[0], g = px[1], r = px[2];
    // The octant path as a number: level L's octant in bits 3(8-L) .. 3(8-L)+2.
    const uint32_t path = pathB[b] | pathG[g] | pathR[r];
    if (kCells && !Count(path >> (3 * (8 - kCellLevels)), b, g, r)) {
      result = kSpillFailed;
      break;
    }
    const uint32_t key = path >> shift;
    if ((level[key >> 6] >> (key & 63)) & 1u) continue;
    bits_[offset_[depth] / 64 + (key >> 6)] |= uint64_t(1) << (key & 63);
    result = key;
    ++i;
    px += bpp;
    break;
  }
  pixels = px;
  index = i;
  return result;
}

VKR_QUANT_SCALAR uint32_t FoldPlanner::Row(const uint8_t* px, uint32_t count, uint32_t bpp) {
  uint64_t* const bits = bits_;
  Cell* const cells = cells_;
  uint32_t depth = depth_, nodes = nodes_, colors = colors_;
  // A new prefix at the deepest level: its shorter prefixes that are new
  // too (a known prefix has all its shorter ones).
  auto fresh = [&](uint32_t key, uint32_t level) {
    ++distinct_[level];
    ++nodes;
    ++colors;  // a new node at the deepest level
    for (uint32_t l = level - 1; l >= 1; --l) {
      key >>= 3;
      const uint64_t bit = offset_[l] + key;
      if ((bits[bit >> 6] >> (bit & 63)) & 1u) break;
      bits[bit >> 6] |= uint64_t(1) << (bit & 63);
      ++distinct_[l];
      ++nodes;
    }
  };
  uint32_t st = IMG_OK;
  uint32_t i = 0;
  while (i < count) {
    // A fold can only follow a new prefix, and every new prefix ends the
    // loops below, so the test runs before the next pixel.
    if (nodes > kOctreeMaxNodes && depth > 1) {  // the fold of the deepest level
      nodes -= distinct_[depth];
      --depth;
      if (cells && depth == 7) MarkLevel7();
    }
    if (cells && depth == 7) {
      // At depth 7 a prefix is known when its octant bit is set in its cell.
      const uint32_t* const keyB = cellSpread_[0];
      const uint32_t* const keyG = cellSpread_[1];
      const uint32_t* const keyR = cellSpread_[2];
      for (; i < count; ++i, px += bpp) {
        const uint32_t b = px[0], g = px[1], r = px[2];
        const uint32_t key = keyB[b] | keyG[g] | keyR[r];
        const uint32_t octant = ((b & 2u) << 1) | (g & 2u) | ((r >> 1) & 1u);
        const uint32_t bit = 1u << (24 + octant);
        // The cell's word read once and written once: the octant bit and
        // the count (Count's work, without reading the word again).
        Cell& c = cells[key];
        const uint32_t word = c.pixels;
        c.blue += b;
        c.green += g;
        c.red += r;
        if (VKR_QUANT_RARE((word & kCountMask) == kCountMask)) {
          c.pixels = word | bit;
          if (!SpillCell(key, b, g, r)) {
            st = IMG_E_OUTOFMEMORY;
            break;
          }
        } else {
          c.pixels = (word | bit) + 1;  // sums stay below 2^32
        }
        if (!(word & bit)) {
          fresh((key << 3) | octant, 7);
          ++i;
          px += bpp;
          break;
        }
      }
      if (st != IMG_OK) break;
      continue;
    }
    if (cells && depth == kCellLevels) {
      // At the cells' depth a prefix is known when its cell has pixels:
      // the loop runs until a new one.
      const uint32_t* const keyB = cellSpread_[0];
      const uint32_t* const keyG = cellSpread_[1];
      const uint32_t* const keyR = cellSpread_[2];
      for (; i < count; ++i, px += bpp) {
        const uint32_t b = px[0], g = px[1], r = px[2];
        const uint32_t key = keyB[b] | keyG[g] | keyR[r];
        Cell& c = cells[key];
        const uint32_t word = c.pixels;
        c.blue += b;
        c.green += g;
        c.red += r;
        if (VKR_QUANT_RARE((word & kCountMask) == kCountMask)) {
          if (!SpillCell(key, b, g, r)) {
            st = IMG_E_OUTOFMEMORY;
            break;
          }
        } else {
          c.pixels = word + 1;  // sums stay below 2^32
        }
        if (!word) {
          fresh(key, kCellLevels);
          ++i;
          px += bpp;
          break;
        }
      }
      if (st != IMG_OK) break;
      continue;
    }
    const uint32_t key = cells ? Scan<true>(px, i, count, bpp, depth) : Scan<false>(px, i, count, bpp, depth);
    if (key == kSpillFailed) {
      st = IMG_E_OUTOFMEMORY;
      break;
    }
    if (key != kNoKey) fresh(key, depth);
  }
  depth_ = depth;
  nodes_ = nodes;
  colors_ = colors;
  return st;
}

// FoldPlanner: the first of the two classification passes of true-colour
// pages (the planner pass).
#ifndef VKR_COLOR_FOLD_PLANNER_H
#define VKR_COLOR_FOLD_PLANNER_H

#include <stddef.h>
#include <stdint.h>

#include "color/octree.h"
#include "color/quantize_base.h"
#include "vkrsdk30.h"

// ---- FoldPlanner --------------------------------------------------------------

// Classification of a true-colour page in two passes.  The octree after all
// pixels depends on their order only through the folds: the node count at
// any moment is the root plus the distinct colour prefixes (levels 1 to the
// depth) seen so far, and once the depth is final, every pixel ends at its
// prefix of that depth with its count, sums and calls.  The planner counts
// the prefixes with one bit set per prefix and level, testing for each
// pixel only its prefix at the current depth (a known prefix has all its
// shorter ones), and folds where the tree would fold; the octree then
// classifies every pixel at the final depth directly (it never folds
// there), and takes the planner's colour count and fold flag.
// Pages from this many pixels on are counted into the planner's cells: a
// tree folds to depth 6 only after more than 266817 prefixes of levels 1..7
// were seen, and each pixel adds at most 7 of them, so smaller pages seldom
// (below 38117 pixels never) get there.
constexpr uint64_t kPlanCellsFrom = uint64_t(1) << 16;

class FoldPlanner {
 public:
  FoldPlanner() = default;
  FoldPlanner(const FoldPlanner&) = delete;
  FoldPlanner& operator=(const FoldPlanner&) = delete;
  ~FoldPlanner();
  // With cells, every pixel is also counted (count and sums) into the cell
  // of its first six octants: when the plan ends at depth 6 or less, the
  // octree is built from the cells (ColorOctree::ClassifyCells) and the
  // page is read once.
  uint32_t Init(bool cells = false);
  // 0xC20303E8 when a cell's overflow cannot be kept.
  uint32_t Row(const uint8_t* pixels, uint32_t count, uint32_t bytesPerPixel);
  uint32_t Depth() const { return depth_; }
  uint32_t Colors() const { return colors_; }
  bool Folded() const { return depth_ < 8; }
  // The cells hold the page's classification at the final depth.
  bool CellsCover() const { return cells_ && depth_ <= kCellLevels; }

  static constexpr uint32_t kCellLevels = 6;
  // pixels: the count in the low 24 bits; above them, while the plan is at
  // depth 7, bit 24 + o for each octant o of the cell seen at level 7.
  static constexpr uint32_t kCountMask = (1u << 24) - 1;
  struct Cell {
    uint32_t pixels, blue, green, red;  // partly moved to a spill before a sum could overflow
    uint32_t count() const { return pixels & kCountMask; }
    uint32_t sumB() const { return blue; }
    uint32_t sumG() const { return green; }
    uint32_t sumR() const { return red; }
  };
  struct Spill {
    uint32_t key, count;
    uint64_t sumB, sumG, sumR;
  };
  const Cell* Cells() const { return cells_; }
  const Spill* Spills() const { return spills_; }
  uint32_t SpillCount() const { return spillCount_; }

 private:
  bool SpillCell(uint32_t key, uint32_t b, uint32_t g, uint32_t r);
  void MarkLevel7();

  uint64_t* bits_ = nullptr;    // levels 1..8, 8^level bits each
  uint64_t offset_[9] = {};     // first bit of each level
  static constexpr uint32_t kNoKey = 0xFFFFFFFFu, kSpillFailed = 0xFFFFFFFEu;
  bool Count(uint32_t key, uint32_t b, uint32_t g, uint32_t r);
  template <bool kCells>
  uint32_t Scan(const uint8_t*& px, uint32_t& i, uint32_t count, uint32_t bpp, uint32_t depth);

  // Blue, green, red: their bits of the octant path (the top 8 bits of a
  // channel at every third bit, in the channel's place) and of the cell key.
  uint32_t pathSpread_[3][256] = {};
  uint32_t cellSpread_[3][256] = {};
  uint32_t distinct_[9] = {};   // prefixes seen per level
  uint32_t nodes_ = 1, depth_ = 8, colors_ = 0;
  Cell* cells_ = nullptr;       // 8^kCellLevels, by the octant path
  Spill* spills_ = nullptr;
  uint32_t spillCount_ = 0, spillCapacity_ = 0;
};

#endif

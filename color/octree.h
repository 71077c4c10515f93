// ColorOctree: the quantiser: pools, classification (with the leaf table
// and from a FoldPlanner's cells), fold, reduction by a rising weight
// threshold, assignment of mean colours, export to a NearestTree.
#ifndef VKR_COLOR_OCTREE_H
#define VKR_COLOR_OCTREE_H

#include <stddef.h>
#include <stdint.h>

#include "color/nearest_tree.h"
#include "color/quantize_base.h"
#include "vkrsdk30.h"

// ---- ColorOctree ------------------------------------------------------------

class FoldPlanner;

constexpr uint32_t kOctreeMaxNodes = 266817;  // beyond this the deepest level folds
constexpr uint32_t kOctreePoolNodes = 2048;

struct ColorOctreeNode {
  // hot during classification: one cache line
  uint32_t count;    // pixel count
  uint32_t calls;    // classification calls that ended here (see Classify)
  uint64_t sumB, sumG, sumR;
  uint32_t weight;   // classification weight; after assignment the palette index
  uint8_t id;        // index among the parent's children
  uint8_t level;
  uint8_t mask;      // bit i: child i exists
  uint8_t cr, cg, cb;
  uint8_t alive;
  uint8_t pad0;
  ColorOctreeNode* parent;
  ColorOctreeNode* child[8];
  uint32_t number;   // pool number << 11 | position in the pool
  uint8_t pad1[128 - 48 - 8 * 9 - 4];
};
static_assert(sizeof(ColorOctreeNode) == 128, "one node, two cache lines");

class ColorOctree {
 public:
  ColorOctree() = default;
  ColorOctree(const ColorOctree&) = delete;
  ColorOctree& operator=(const ColorOctree&) = delete;
  ~ColorOctree();

  // maxColours K, requested depth (2..7 kept, anything else is 8), number of
  // pixels n (chooses the weight shifts 2^(b - level), b = 32 - bits(n)).
  uint32_t Init(uint32_t maxColors, uint32_t depth, uint64_t pixelCount);

  // One classification call per pixel of a row of 3- or 4-byte pixels.
  uint32_t ClassifyPixels(const uint8_t* pixels, uint32_t count, uint32_t bytesPerPixel);
  // One call for a colour seen c times (palette sources: one per used entry).
  uint32_t Classify(uint32_t b, uint32_t g, uint32_t r, uint32_t c);

  // Reduction to at most K colours (when classification produced more) and
  // assignment of the palette (blue, green, red, 255).  progress may be null;
  // a stop answered by it yields 0x820301F4.
  uint32_t Reduce(DCallback* progress);
  uint32_t Assign(VKR_RGBQUAD* palette, uint32_t* paletteCount);

  // True when a node was merged at any point (fold or reduction).
  bool Pruned() const { return pruned_; }
  // After classifying at the final depth a FoldPlanner found: its colour
  // count and fold flag stand for the folds the single pass would have made.
  void TakePlan(const FoldPlanner& plan);
  // Instead of classifying the pixels, when plan.CellsCover(): the nodes of
  // the planner's cells at this tree's depth (the plan's final depth) with
  // their counts and sums, the same tree as one call per pixel.
  uint32_t ClassifyCells(const FoldPlanner& plan);
  uint32_t Colors() const { return colors_; }
  uint32_t Depth() const { return depth_; }
  uint32_t NodeCount() const { return nodeCount_; }

  // The assigned tree as a NearestTree (closest colour in the octree);
  // palette is the one Assign wrote.
  uint32_t BuildNearest(const VKR_RGBQUAD* palette, NearestTree* out) const;

 private:
  ColorOctreeNode* NewNode(ColorOctreeNode* parent, uint32_t id);
  ColorOctreeNode* Descend(uint32_t b, uint32_t g, uint32_t r);
  ColorOctreeNode* NodeAt(uint32_t index) const { return pools_[index >> 11] + (index & 2047); }
  void Merge(ColorOctreeNode* n);
  void Fold();
  void ResetLeafTable();
  uint32_t BuildOrder();
  void FinishWeights();

  ColorOctreeNode root_{};
  uint32_t nodeCount_ = 0;
  uint32_t depth_ = 8;
  uint32_t maxColors_ = 256;
  uint32_t colors_ = 0;
  uint32_t shift_[9] = {};
  bool pruned_ = false;
  bool weightsDone_ = false;
  // node pools of kOctreePoolNodes, 64-byte aligned inside their blocks
  ColorOctreeNode** pools_ = nullptr;
  void** poolBlocks_ = nullptr;
  uint32_t poolCount_ = 0, poolCapacity_ = 0, poolUsed_ = kOctreePoolNodes;
  // Leaf cells.  The deepest node of a colour's path is a function of the
  // top depth bits of each channel, so at depths up to 7 pixels are counted
  // into a dense cell per prefix (32-bit sums, handed to the node before
  // they could overflow, at a fold and before the reduction); cellNode_
  // holds the node number + 1 (0: not seen yet).  At depth 8 a small cache
  // of whole colours finds the node.
  struct LeafCell {
    uint32_t count, sumB, sumG, sumR;
  };
  void FlushCell(uint32_t key);
  void FlushCells();
  LeafCell* cells_ = nullptr;
  uint32_t* cellNode_ = nullptr;
  uint32_t* touched_ = nullptr;  // keys of the cells that have a node
  uint32_t touchedCount_ = 0;
  uint32_t cellDepth_ = 0;
  bool leafStale_ = true;
  // Cell keys interleave the channels' bits (the octant path from the root),
  // so that cells of nearby colours lie near each other: spread_[v] has the
  // top cellDepth_ bits of v at every third bit.
  uint32_t spread_[256] = {};
  uint32_t* colorCache_ = nullptr;  // pairs (colour + 1, node number + 1)
  // live nodes in walk order (children in index order before the node)
  ColorOctreeNode** order_ = nullptr;
  uint32_t orderCount_ = 0;
};

#endif

// Colour reduction: choosing a palette and mapping colours onto it.
//
// Contents
//   NearestTree      compact octant tree for the nearest-colour walk, built
//                    either from a reduced octree (ColorOctree::BuildNearest)
//                    or over a given palette (the palette search tree)
//   ColorOctree      the quantiser: classification, fold, reduction by a
//                    rising weight threshold, assignment of mean colours
//   ExactColorTable  blue -> green -> red -> index, for palettes taken over
//                    exactly (every distinct colour got its own entry)
//   ErrorDiffusion   serpentine Floyd-Steinberg state and row worker
//
// The nearest-colour walk (the same for both trees): visit(node) goes to the
// child in the colour's octant when it exists, otherwise to every existing
// child in index order; after that, a node that carries a palette entry is a
// candidate, and the first candidate of smallest colour distance wins.  The
// walk is not a true nearest search, so every shortcut below reproduces it
// exactly rather than approximating it.
#ifndef VKR_COLOR_QUANTIZE_H
#define VKR_COLOR_QUANTIZE_H

#include <stdint.h>

#include "core/arith.h"
#include "vkrsdk30.h"

// Loops over the three channels that the compiler would otherwise pack into
// two-lane vectors, which costs more instructions than it saves there.
#if defined(__GNUC__) && !defined(__clang__)
#define VKR_QUANT_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define VKR_QUANT_SCALAR
#endif

// ---- NearestTree ------------------------------------------------------------

// The top six bits of a channel value spread to every third bit.
struct ColorCellSpread {
  uint32_t v[256];
  constexpr ColorCellSpread() : v() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t t = 0;
      for (uint32_t bit = 0; bit < 6; ++bit) t |= (((i >> 2) >> bit) & 1u) << (3 * bit);
      v[i] = t;
    }
  }
};
inline constexpr ColorCellSpread kColorCellSpread{};

// Per channel (blue, green, red): the channel's cell key bits in place
// (bits 0..17) and its two low bits where they index a cell's 64 answers
// (bits 24..29), so that one OR of three entries gives both.
struct ColorCellParts {
  uint32_t b[256], g[256], r[256];
  constexpr ColorCellParts() : b(), g(), r() {
    for (uint32_t i = 0; i < 256; ++i) {
      b[i] = (kColorCellSpread.v[i] << 2) | ((i & 3u) << 28);
      g[i] = (kColorCellSpread.v[i] << 1) | ((i & 3u) << 26);
      r[i] = kColorCellSpread.v[i] | ((i & 3u) << 24);
    }
  }
};
inline constexpr ColorCellParts kColorCellParts{};

class NearestTree {
 public:
  NearestTree() = default;
  NearestTree(const NearestTree&) = delete;
  NearestTree& operator=(const NearestTree&) = delete;
  ~NearestTree();

  // The palette search tree over entries 0..count-1 of palette: the root
  // holds entry 0, every further entry descends by octant and splits the
  // leaf it meets; an entry whose blue, green and red repeat an earlier one
  // is skipped.  More than 256 entries: 0x82030011.
  uint32_t BuildFromPalette(const VKR_RGBQUAD* palette, uint32_t count);

  // Index of the colour (blue, green, red) by the walk above.  Not const:
  // answers are kept per cell of colours (below).
  uint32_t Find(uint32_t b, uint32_t g, uint32_t r) {
    const uint32_t cell = CellKey(b, g, r);
    const uint32_t v = cellAnswer_[cell];
    if (v < 256) return v;
    if (v < kCellWalk) return answers_[(v << 6) | ((b & 3) << 4) | ((g & 3) << 2) | (r & 3)];
    return Slow(cell, b, g, r);
  }
  // Find for a row of 3- or 4-byte pixels: out[x] = index of pixel x.
  void MapRow(const uint8_t* pixels, uint32_t bytesPerPixel, uint32_t count, uint8_t* out);
  // The walk itself, from the root.
  uint32_t Walk(uint32_t b, uint32_t g, uint32_t r) const;
  // True once every block of per-colour answers is taken (later cells with
  // differing answers walk).
  bool AnswerPoolFull() const { return blocksUsed_ >= blocksLimit_; }
  // Fewer blocks than the table can name (at least 256 + 1), so that tests
  // reach the cells that walk; kept across builds.
  void LimitAnswerBlocks(uint32_t blocks) {
    blocksLimit_ = blocks < 257 ? 257 : (blocks > kAnswerBlocks ? kAnswerBlocks : blocks);
  }

  struct Node {
    uint16_t child[8];  // 0: none (the root is never a child)
    uint16_t up;        // nearest proper ancestor that carries an entry, or kNone
    uint16_t index;     // palette index when hasEntry
    uint8_t mask;       // bit i: child i exists
    uint8_t cr, cg, cb; // centre
    uint8_t er, eg, eb; // entry colour
    uint8_t hasEntry;
  };
  static constexpr uint16_t kNone = 0xFFFF;

  // Building blocks used by ColorOctree::BuildNearest.
  friend class ErrorDiffusion;  // reads the cell answers in its row loop
  uint32_t Reserve(uint32_t nodes);
  uint32_t AddNode();  // index of a new zeroed node, or kNone when full
  Node& At(uint32_t i) { return nodes_[i]; }
  uint32_t Finish();   // up links and the descent table

 private:
  void Visit(uint32_t n, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const;
  uint32_t FillCell(uint32_t cell);  // the cell's entry of cellAnswer_
  uint32_t Slow(uint32_t cell, uint32_t b, uint32_t g, uint32_t r);  // entries kCellWalk, kCellUnknown
  bool RecordCell(uint32_t n, const uint32_t* lo, uint32_t* list, uint32_t* count) const;
  // Cells of 4 x 4 x 4 colours (the top six bits of each channel), numbered
  // with the channels' bits interleaved so that nearby colours share cache
  // lines and memory pages (error diffusion waits on every lookup).
  static uint32_t CellKey(uint32_t b, uint32_t g, uint32_t r) {
    return kColorCellSpread.v[r] | (kColorCellSpread.v[g] << 1) | (kColorCellSpread.v[b] << 2);
  }

  static uint32_t Distance(uint32_t c, uint32_t b, uint32_t g, uint32_t r) {
    return ColorDistance(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, b, g, r);
  }

  // Answers of the walk for every colour, filled a cell (64 colours) at a
  // time on first use.  When every octant choice of the walk is the same
  // for all colours of a cell, the walk visits the same candidates in the
  // same order for all of them, and the cell's answers are the first
  // smallest distance over that short list; otherwise each colour of the
  // cell is walked.
  //
  // A cell's entry of cellAnswer_ (half a megabyte, where the lookups of a
  // page mostly stay) names a block of 64 answers (one cache line, by the
  // colours' low bits) in answers_: blocks 0..255 answer their own number
  // for every colour, so an entry below 256 is also the index of every
  // colour of its cell; the blocks after them are the cells with differing
  // answers, in the order they were filled.  Once those blocks run out, a
  // further such cell is marked kCellWalk and each lookup walks.
  static constexpr uint32_t kCellLevels = 6;
  static constexpr uint16_t kCellWalk = 0xFFFE;     // walk every colour of the cell
  static constexpr uint16_t kCellUnknown = 0xFFFF;  // not filled yet
  static constexpr uint32_t kAnswerBlocks = kCellWalk;  // 256 uniform, the rest per cell
  uint8_t* answers_ = nullptr;      // kAnswerBlocks x 64
  uint16_t* cellAnswer_ = nullptr;  // 2^18: block, kCellWalk or kCellUnknown
  uint32_t blocksUsed_ = 256;
  uint32_t blocksLimit_ = kAnswerBlocks;

  Node* nodes_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  // Node reached from the root by following the colour's octant for up to
  // kTableLevels levels (the walk's descent is a function of the top bits).
  static constexpr uint32_t kTableLevels = 5;
  uint16_t* descent_ = nullptr;
};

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

// ---- ExactColorTable --------------------------------------------------------

class ExactColorTable {
 public:
  ExactColorTable() = default;
  ExactColorTable(const ExactColorTable&) = delete;
  ExactColorTable& operator=(const ExactColorTable&) = delete;
  ~ExactColorTable();
  uint32_t Build(const VKR_RGBQUAD* palette, uint32_t count);
  // 255 for a colour that is not in the table.
  uint32_t Find(uint32_t b, uint32_t g, uint32_t r) const {
    uint8_t** second = first_[b];
    if (!second) return 255;
    const uint8_t* third = second[g];
    return third ? third[r] : 255u;
  }
  bool Built() const { return built_; }

 private:
  uint8_t** first_[256] = {};
  bool built_ = false;
};

// ---- ErrorDiffusion ---------------------------------------------------------

// Serpentine Floyd-Steinberg: even rows left to right, odd rows right to
// left.  Per channel: s = this column's stored error + the carried error
// (which already holds 7e); adjusted = clamp(value + (s + 8) / 16), the
// division truncating toward zero; e = adjusted - chosen colour; 7e is
// carried on, 3e added to the column behind, the column's entry becomes
// 5e + the previous pixel's e.
class ErrorDiffusion {
 public:
  ErrorDiffusion() = default;
  ErrorDiffusion(const ErrorDiffusion&) = delete;
  ErrorDiffusion& operator=(const ErrorDiffusion&) = delete;
  ~ErrorDiffusion();
  uint32_t Init(uint32_t width);
  bool Ready() const { return errors_ != nullptr; }

  // Diffuses one row.  Fetch(x, &b, &g, &r) gives pixel x's colour, Find
  // maps a colour to an index, palette gives an index's colour; Store(x,
  // index) writes the result.
  template <typename Fetch, typename FindFn, typename Store>
  void Row(const Fetch& fetch, const FindFn& find, const VKR_RGBQUAD* palette, const Store& store);

  // Row for 3- or 4-byte colour pixels (blue, green, red first) and colours
  // found in tree, whose answers index palette (256 entries, as a page's;
  // those the tree never answers are read but not used): out[x] = index of
  // pixel x.
  // The same arithmetic as Row with tree.Find, in a loop that waits on as
  // few steps per pixel as it can (each pixel's colour depends on the index
  // of the one before).  A page uses either this or Row, not both.
  void ColorRow(const uint8_t* pixels, uint32_t bytesPerPixel, NearestTree* tree,
                 const VKR_RGBQUAD* palette, uint8_t* out);
  // A row of width bytes for ColourRow's indices (1-bit targets pack them).
  uint8_t* IndexRow() { return indices_; }

 private:
  template <int kStep, uint32_t kBytes>
  VKR_QUANT_SCALAR void ColorRowIn(const uint8_t* pixels, NearestTree* tree, const VKR_RGBQUAD* palette, uint8_t* out);

  int32_t* errors_ = nullptr;  // (width + 2) x {b, g, r}
  uint8_t* indices_ = nullptr;
  uint32_t width_ = 0;
  uint32_t row_ = 0;
  // 7 x the palette's blue, green and red, and a zero entry 256 that stands
  // for the pixel before the first of a row (no carried error).
  int32_t sevenfold_[3][257] = {};
  const VKR_RGBQUAD* sevenfoldOf_ = nullptr;
};

// Clamping of a diffused channel value to 0..255.
inline int32_t DiffusionClamp(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

template <typename Fetch, typename FindFn, typename Store>
void ErrorDiffusion::Row(const Fetch& fetch, const FindFn& find, const VKR_RGBQUAD* palette,
                         const Store& store) {
  const int32_t w = static_cast<int32_t>(width_);
  const bool forward = (row_ & 1u) == 0;
  const int32_t step = forward ? 1 : -1;
  int32_t x = forward ? 0 : w - 1;
  int32_t carryB = 0, carryG = 0, carryR = 0;  // 7e of the previous pixel
  int32_t prevB = 0, prevG = 0, prevR = 0;     // e of the previous pixel
  for (int32_t i = 0; i < w; ++i, x += step) {
    int32_t* col = errors_ + 3 * (x + 1);
    int32_t* behind = errors_ + 3 * (x + 1 - step);
    uint32_t vb, vg, vr;
    fetch(static_cast<uint32_t>(x), &vb, &vg, &vr);
    const int32_t sb = col[0] + carryB, sg = col[1] + carryG, sr = col[2] + carryR;
    const int32_t ab = DiffusionClamp(static_cast<int32_t>(vb) + (sb + 8) / 16);
    const int32_t ag = DiffusionClamp(static_cast<int32_t>(vg) + (sg + 8) / 16);
    const int32_t ar = DiffusionClamp(static_cast<int32_t>(vr) + (sr + 8) / 16);
    const uint32_t index = find(static_cast<uint32_t>(ab), static_cast<uint32_t>(ag),
                                static_cast<uint32_t>(ar));
    const VKR_RGBQUAD& p = palette[index];
    const int32_t eb = ab - p.rgbBlue, eg = ag - p.rgbGreen, er = ar - p.rgbRed;
    carryB = 7 * eb;
    carryG = 7 * eg;
    carryR = 7 * er;
    behind[0] += 3 * eb;
    behind[1] += 3 * eg;
    behind[2] += 3 * er;
    col[0] = 5 * eb + prevB;
    col[1] = 5 * eg + prevG;
    col[2] = 5 * er + prevR;
    prevB = eb;
    prevG = eg;
    prevR = er;
    store(static_cast<uint32_t>(x), index);
  }
  ++row_;
}

#endif

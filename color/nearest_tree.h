// NearestTree: the compact octant tree of the nearest-colour walk (see
// color/quantize.h), built from a reduced octree or over a given palette,
// with its descent table and cell lists.
#ifndef VKR_COLOR_NEAREST_TREE_H
#define VKR_COLOR_NEAREST_TREE_H

#include <stddef.h>
#include <stdint.h>

#include "color/quantize_base.h"
#include "vkrsdk30.h"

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
  // Fills the answers of a cell (the top six bits of each channel
  // interleaved: red at bit 0, green at 1, blue at 2, as the planner's
  // cells are numbered) unless it has them; for filling the cells of a page
  // before its rows are mapped on several threads.
  void FillCellOnce(uint32_t cell) {
    if (cell < (1u << 18) && cellAnswer_[cell] == kCellUnknown) FillCell(cell);
  }
  // Find and MapRow that fill nothing: a cell left unknown is walked.  The
  // same answers; several threads may use them at once.
  uint32_t FindFilled(uint32_t b, uint32_t g, uint32_t r) const {
    const uint32_t cell = CellKey(b, g, r);
    const uint32_t v = cellAnswer_[cell];
    if (v < 256) return v;
    if (v < kCellWalk) return answers_[(v << 6) | ((b & 3) << 4) | ((g & 3) << 2) | (r & 3)];
    return Walk(b, g, r);
  }
  void MapRowFilled(const uint8_t* pixels, uint32_t bytesPerPixel, uint32_t count, uint8_t* out) const;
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

#endif

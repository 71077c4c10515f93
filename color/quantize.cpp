// Colour reduction: the octree quantiser, the nearest-colour trees, the exact
// colour table and the error-diffusion state.
//
// Contents
//   helpers          octants, centres, allocation
//   NearestTree      palette search tree, descent table, the walk
//   ColorOctree      pools, classification (with the leaf table), fold,
//                    reduction, assignment, export to a NearestTree
//   ExactColorTable
//   ErrorDiffusion
#include "color/quantize.h"

#include <string.h>

#include "core/arith.h"
#include "vkrlib30.h"

#if defined(__GNUC__)
#define VKR_QUANT_RARE(c) __builtin_expect(!!(c), 0)
#else
#define VKR_QUANT_RARE(c) (c)
#endif

namespace {

template <typename T>
T* AllocArray(size_t n) {
  return static_cast<T*>(MKallocI(n * sizeof(T), 255));
}

// Octant of a colour at a node centre: bit 0 red, bit 1 green, bit 2 blue
// at or above the centre.
inline uint32_t Octant(uint32_t b, uint32_t g, uint32_t r, uint32_t cb, uint32_t cg, uint32_t cr) {
  return (r >= cr ? 1u : 0u) | (g >= cg ? 2u : 0u) | (b >= cb ? 4u : 0u);
}

// Half size of a child cube at level: 64 at level 1, ..., 1 at level 7, 0 at 8.
inline uint32_t HalfAtLevel(uint32_t level) { return level <= 7 ? (1u << (7 - level)) : 0u; }

inline uint8_t ChildCentre(uint32_t parent, uint32_t half, bool upper) {
  return static_cast<uint8_t>(upper ? parent + half : parent - half);
}

// Index into a descent / leaf table of the top `levels` bits of each channel:
// the octants a colour takes on its first `levels` steps from the root.
inline uint32_t PrefixKey(uint32_t b, uint32_t g, uint32_t r, uint32_t levels) {
  const uint32_t s = 8 - levels;
  return (r >> s) | ((g >> s) << levels) | ((b >> s) << (2 * levels));
}

}  // namespace

// ---- NearestTree ------------------------------------------------------------

NearestTree::~NearestTree() {
  MKfree(nodes_);
  MKfree(descent_);
  MKfree(answers_);
  MKfree(cellAnswer_);
}

uint32_t NearestTree::Reserve(uint32_t nodes) {
  MKfree(nodes_);
  nodes_ = AllocArray<Node>(nodes ? nodes : 1);
  count_ = 0;
  capacity_ = nodes_ ? nodes : 0;
  return nodes_ ? IMG_OK : IMG_E_OUTOFMEMORY;
}

uint32_t NearestTree::AddNode() {
  if (count_ >= capacity_ || count_ >= kNone) return kNone;
  memset(&nodes_[count_], 0, sizeof(Node));
  nodes_[count_].up = kNone;
  return count_++;
}

uint32_t NearestTree::BuildFromPalette(const VKR_RGBQUAD* palette, uint32_t count) {
  if (count > 256) return IMG_E_WRONGSTATE;
  // Every entry adds at most nine nodes (a split chain down to level 8).
  uint32_t st = Reserve(1 + 9 * (count ? count : 1));
  if (st != IMG_OK) return st;
  const uint32_t root = AddNode();
  Node& r0 = nodes_[root];
  r0.cr = r0.cg = r0.cb = 128;
  if (count) {
    r0.hasEntry = 1;
    r0.index = 0;
    r0.eb = palette[0].rgbBlue;
    r0.eg = palette[0].rgbGreen;
    r0.er = palette[0].rgbRed;
  }
  uint8_t level[256 * 9 + 1];
  level[root] = 0;
  for (uint32_t e = 1; e < count; ++e) {
    const uint32_t b = palette[e].rgbBlue, g = palette[e].rgbGreen, r = palette[e].rgbRed;
    uint32_t n = root;
    for (;;) {
      Node& node = nodes_[n];
      const uint32_t o = Octant(b, g, r, node.cb, node.cg, node.cr);
      if (node.hasEntry || !(node.mask & (1u << o))) break;
      n = node.child[o];
    }
    Node* node = &nodes_[n];
    if (!node->hasEntry) {
      // A node without the colour's octant child: the child holds e.
      const uint32_t o = Octant(b, g, r, node->cb, node->cg, node->cr);
      const uint32_t half = HalfAtLevel(level[n] + 1u);
      const uint32_t c = AddNode();
      node = &nodes_[n];
      Node& ch = nodes_[c];
      ch.cr = ChildCentre(node->cr, half, o & 1u);
      ch.cg = ChildCentre(node->cg, half, o & 2u);
      ch.cb = ChildCentre(node->cb, half, o & 4u);
      ch.hasEntry = 1;
      ch.index = static_cast<uint16_t>(e);
      ch.eb = static_cast<uint8_t>(b);
      ch.eg = static_cast<uint8_t>(g);
      ch.er = static_cast<uint8_t>(r);
      level[c] = static_cast<uint8_t>(level[n] + 1);
      node->child[o] = static_cast<uint16_t>(c);
      node->mask = static_cast<uint8_t>(node->mask | (1u << o));
      continue;
    }
    if (node->eb == b && node->eg == g && node->er == r) continue;  // repeated colour
    // The held entry and e move down until their octants differ.
    const uint32_t hb = node->eb, hg = node->eg, hr = node->er, hi = node->index;
    node->hasEntry = 0;
    for (;;) {
      node = &nodes_[n];
      const uint32_t oh = Octant(hb, hg, hr, node->cb, node->cg, node->cr);
      const uint32_t oe = Octant(b, g, r, node->cb, node->cg, node->cr);
      const uint32_t half = HalfAtLevel(level[n] + 1u);
      auto makeChild = [&](uint32_t o) {
        const uint32_t c = AddNode();
        Node& parent = nodes_[n];
        Node& ch = nodes_[c];
        ch.cr = ChildCentre(parent.cr, half, o & 1u);
        ch.cg = ChildCentre(parent.cg, half, o & 2u);
        ch.cb = ChildCentre(parent.cb, half, o & 4u);
        level[c] = static_cast<uint8_t>(level[n] + 1);
        parent.child[o] = static_cast<uint16_t>(c);
        parent.mask = static_cast<uint8_t>(parent.mask | (1u << o));
        return c;
      };
      if (oh != oe) {
        const uint32_t ch = makeChild(oh);
        Node& h = nodes_[ch];
        h.hasEntry = 1;
        h.index = static_cast<uint16_t>(hi);
        h.eb = static_cast<uint8_t>(hb);
        h.eg = static_cast<uint8_t>(hg);
        h.er = static_cast<uint8_t>(hr);
        const uint32_t ce = makeChild(oe);
        Node& en = nodes_[ce];
        en.hasEntry = 1;
        en.index = static_cast<uint16_t>(e);
        en.eb = static_cast<uint8_t>(b);
        en.eg = static_cast<uint8_t>(g);
        en.er = static_cast<uint8_t>(r);
        break;
      }
      n = makeChild(oh);
    }
  }
  return Finish();
}

uint32_t NearestTree::Finish() {
  // Up links: parents come before their children in both builders.
  // (BuildFromPalette and BuildNearest both append a child after its
  // parent.)
  for (uint32_t n = 0; n < count_; ++n) {
    const Node& node = nodes_[n];
    const uint16_t upForChildren = node.hasEntry ? static_cast<uint16_t>(n) : node.up;
    for (uint32_t o = 0; o < 8; ++o)
      if (node.mask & (1u << o)) nodes_[node.child[o]].up = upForChildren;
  }
  const size_t cells = size_t(1) << (3 * kCellLevels);
  if (!answers_) answers_ = AllocArray<uint8_t>(size_t(kAnswerBlocks) << 6);
  if (!cellAnswer_) cellAnswer_ = AllocArray<uint16_t>(cells);
  if (!answers_ || !cellAnswer_) return IMG_E_OUTOFMEMORY;
  memset(cellAnswer_, 0xFF, cells * sizeof *cellAnswer_);
  for (uint32_t i = 0; i < 256; ++i) memset(answers_ + (size_t(i) << 6), static_cast<int>(i), 64);
  blocksUsed_ = 256;
  // Descent table: for every prefix of kTableLevels octants, the node the
  // walk reaches by following the colour's octant while that child exists.
  MKfree(descent_);
  const uint32_t size = 1u << (3 * kTableLevels);
  descent_ = AllocArray<uint16_t>(size);
  if (!descent_) return IMG_E_OUTOFMEMORY;
  const uint32_t s = 8 - kTableLevels;
  for (uint32_t key = 0; key < size; ++key) {
    const uint32_t mask = (1u << kTableLevels) - 1;
    // A representative colour of the prefix cell (its lowest corner): the
    // octant at a node whose cube holds the cell is the colour's bit there.
    const uint32_t r = (key & mask) << s;
    const uint32_t g = ((key >> kTableLevels) & mask) << s;
    const uint32_t b = ((key >> (2 * kTableLevels)) & mask) << s;
    uint32_t n = 0;
    for (uint32_t l = 0; l < kTableLevels; ++l) {
      const Node& node = nodes_[n];
      if (!node.mask) break;
      const uint32_t o = Octant(b, g, r, node.cb, node.cg, node.cr);
      if (!(node.mask & (1u << o))) break;
      n = node.child[o];
    }
    descent_[key] = static_cast<uint16_t>(n);
  }
  return IMG_OK;
}

void NearestTree::Visit(uint32_t n, uint32_t b, uint32_t g, uint32_t r, uint32_t* best,
                        uint32_t* index) const {
  const Node& node = nodes_[n];
  if (node.mask) {
    const uint32_t o = Octant(b, g, r, node.cb, node.cg, node.cr);
    if (node.mask & (1u << o)) {
      Visit(node.child[o], b, g, r, best, index);
    } else {
      for (uint32_t i = 0; i < 8; ++i)
        if (node.mask & (1u << i)) Visit(node.child[i], b, g, r, best, index);
    }
  }
  if (node.hasEntry) {
    const uint32_t d = ColorDistance(b, g, r, node.eb, node.eg, node.er);
    if (d < *best) {
      *best = d;
      *index = node.index;
    }
  }
}

uint32_t NearestTree::Walk(uint32_t b, uint32_t g, uint32_t r) const {
  // The descent part of the walk through the table, then down to the node
  // where the colour's octant child is missing (or that has no children).
  uint32_t n = descent_[PrefixKey(b, g, r, kTableLevels)];
  for (;;) {
    const Node& node = nodes_[n];
    if (!node.mask) break;
    const uint32_t o = Octant(b, g, r, node.cb, node.cg, node.cr);
    if (!(node.mask & (1u << o))) break;
    n = node.child[o];
  }
  uint32_t best = 0xFFFFFFFFu, index = 0;
  const Node& stop = nodes_[n];
  if (stop.mask) {
    for (uint32_t i = 0; i < 8; ++i)
      if (stop.mask & (1u << i)) Visit(stop.child[i], b, g, r, &best, &index);
  }
  if (stop.hasEntry) {
    const uint32_t d = ColorDistance(b, g, r, stop.eb, stop.eg, stop.er);
    if (d < best) {
      best = d;
      index = stop.index;
    }
  }
  // The ancestors are candidates on the way back up, deepest first.
  for (uint32_t a = stop.up; a != kNone; a = nodes_[a].up) {
    const Node& node = nodes_[a];
    const uint32_t d = ColorDistance(b, g, r, node.eb, node.eg, node.er);
    if (d < best) {
      best = d;
      index = node.index;
    }
  }
  return index;
}


// The walk for a whole cell whose lowest colour is lo[] (b, g, r): false as
// soon as an octant choice differs inside the cell.
bool NearestTree::RecordCell(uint32_t n, const uint32_t* lo, uint32_t* list, uint32_t* count) const {
  const Node& node = nodes_[n];
  if (node.mask) {
    const uint32_t side = 1u << (8 - kCellLevels);
    auto constant = [side](uint32_t c, uint32_t l) { return c <= l || c > l + side - 1; };
    if (!constant(node.cb, lo[0]) || !constant(node.cg, lo[1]) || !constant(node.cr, lo[2])) return false;
    const uint32_t o = Octant(lo[0], lo[1], lo[2], node.cb, node.cg, node.cr);
    if (node.mask & (1u << o)) {
      if (!RecordCell(node.child[o], lo, list, count)) return false;
    } else {
      for (uint32_t i = 0; i < 8; ++i)
        if ((node.mask & (1u << i)) && !RecordCell(node.child[i], lo, list, count)) return false;
    }
  }
  if (node.hasEntry) {
    if (*count == 255) return false;
    list[(*count)++] = node.eb | (node.eg << 8) | (node.er << 16) | (uint32_t(node.index) << 24);
  }
  return true;
}

void NearestTree::MapRow(const uint8_t* px, uint32_t bpp, uint32_t count, uint8_t* out) {
  const uint8_t* const answers = answers_;
  const uint16_t* const cellAnswer = cellAnswer_;
  const ColorCellParts& parts = kColorCellParts;
  for (uint32_t x = 0; x < count; ++x, px += bpp) {
    const uint32_t b = px[0], g = px[1], r = px[2];
    const uint32_t key = parts.b[b] | parts.g[g] | parts.r[r];
    const uint32_t cell = key & ((1u << 18) - 1);
    const uint32_t v = cellAnswer[cell];
    if (VKR_QUANT_RARE(v >= kCellWalk)) {
      out[x] = static_cast<uint8_t>(Slow(cell, b, g, r));
      continue;
    }
    // No test of the block: uniform cells read their index's block.
    out[x] = answers[(v << 6) | (key >> 24)];
  }
}

uint32_t NearestTree::Slow(uint32_t cell, uint32_t b, uint32_t g, uint32_t r) {
  uint32_t v = cellAnswer_[cell];
  if (v == kCellUnknown) v = FillCell(cell);
  if (v == kCellWalk) return Walk(b, g, r);
  return answers_[(v << 6) | ((b & 3) << 4) | ((g & 3) << 2) | (r & 3)];
}

uint32_t NearestTree::FillCell(uint32_t cell) {
  // The cell's lowest colour: undo the interleaving.
  uint32_t lo[3] = {0, 0, 0};  // b, g, r
  for (uint32_t bit = 0; bit < 6; ++bit) {
    lo[2] |= ((cell >> (3 * bit)) & 1u) << (bit + 2);
    lo[1] |= ((cell >> (3 * bit + 1)) & 1u) << (bit + 2);
    lo[0] |= ((cell >> (3 * bit + 2)) & 1u) << (bit + 2);
  }
  uint32_t list[255];
  uint32_t count = 0;
  uint8_t out[64];
  if (RecordCell(0, lo, list, &count) && count > 0) {
    // A candidate whose smallest distance to the cell exceeds the largest
    // distance of another is nearer to none of its colours: drop it.  If one
    // remains it answers the whole cell.
    uint32_t nearest[255];
    uint32_t bound = 0xFFFFFFFFu;
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t c = list[j];
      uint32_t dn = 0, df = 0;
      for (uint32_t ch = 0; ch < 3; ++ch) {
        const int32_t e = static_cast<int32_t>((c >> (8 * ch)) & 0xFF);
        const int32_t l = static_cast<int32_t>(lo[ch]), h = l + 3;
        const int32_t inside = e < l ? l - e : (e > h ? e - h : 0);
        const int32_t a = e - l < 0 ? l - e : e - l, b = h - e < 0 ? e - h : h - e;
        dn += Square(inside);
        df += Square(a > b ? a : b);
      }
      nearest[j] = dn;
      if (df < bound) bound = df;
    }
    uint32_t kept = 0;
    for (uint32_t j = 0; j < count; ++j)
      if (nearest[j] <= bound) list[kept++] = list[j];
    count = kept;
    if (count == 1) {
      cellAnswer_[cell] = static_cast<uint16_t>(list[0] >> 24);
      return list[0] >> 24;
    }
    // Distances of the 64 colours (k = b << 4 | g << 2 | r over the low
    // bits) to one candidate are sums of three 4-entry tables of squares.
    uint32_t best[64], index[64];
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t c = list[j];
      uint32_t sb[4], sg[4], sr[4];
      for (uint32_t t = 0; t < 4; ++t) {
        sb[t] = Square(static_cast<int32_t>(lo[0] + t) - static_cast<int32_t>(c & 0xFF));
        sg[t] = Square(static_cast<int32_t>(lo[1] + t) - static_cast<int32_t>((c >> 8) & 0xFF));
        sr[t] = Square(static_cast<int32_t>(lo[2] + t) - static_cast<int32_t>((c >> 16) & 0xFF));
      }
      uint32_t d[64];
      for (uint32_t bg = 0; bg < 16; ++bg) {
        const uint32_t base = sb[bg >> 2] + sg[bg & 3];
        for (uint32_t t = 0; t < 4; ++t) d[4 * bg + t] = base + sr[t];
      }
      const uint32_t id = c >> 24;
      if (j == 0) {
        for (uint32_t k = 0; k < 64; ++k) {
          best[k] = d[k];
          index[k] = id;
        }
        continue;
      }
      for (uint32_t k = 0; k < 64; ++k) {  // the first smallest in walk order wins
        const bool nearer = d[k] < best[k];
        best[k] = nearer ? d[k] : best[k];
        index[k] = nearer ? id : index[k];
      }
    }
    for (uint32_t k = 0; k < 64; ++k) out[k] = static_cast<uint8_t>(index[k]);
  } else {
    for (uint32_t k = 0; k < 64; ++k)
      out[k] = static_cast<uint8_t>(Walk(lo[0] + (k >> 4), lo[1] + ((k >> 2) & 3), lo[2] + (k & 3)));
  }
  uint32_t same = 1;
  for (uint32_t k = 1; k < 64; ++k) same &= out[k] == out[0];
  uint16_t v = out[0];
  if (!same) {
    if (blocksUsed_ < blocksLimit_) {
      v = static_cast<uint16_t>(blocksUsed_++);
      memcpy(answers_ + (size_t(v) << 6), out, 64);
    } else {
      v = kCellWalk;
    }
  }
  cellAnswer_[cell] = v;
  return v;
}

// ---- ColorOctree ------------------------------------------------------------

namespace {
constexpr uint32_t kColorCacheBits = 12;  // depth 8: 4096 recent colours
inline uint32_t ColorSlot(uint32_t key) { return (key * 2654435761u) >> (32 - kColorCacheBits); }
}  // namespace

ColorOctree::~ColorOctree() {
  for (uint32_t i = 0; i < poolCount_; ++i) MKfree(poolBlocks_[i]);
  MKfree(pools_);
  MKfree(poolBlocks_);
  MKfree(cells_);
  MKfree(cellNode_);
  MKfree(touched_);
  MKfree(colorCache_);
  MKfree(order_);
}

uint32_t ColorOctree::Init(uint32_t maxColors, uint32_t depth, uint64_t pixelCount) {
  maxColors_ = maxColors;
  depth_ = (depth >= 2 && depth <= 7) ? depth : 8;
  uint32_t bits = 0;  // floor(log2 n) + 1
  for (uint64_t v = pixelCount; v; v >>= 1) ++bits;
  const int32_t b = 32 - static_cast<int32_t>(bits);
  for (uint32_t l = 0; l <= 8; ++l) shift_[l] = b - static_cast<int32_t>(l) > 0 ? b - l : 0;
  memset(&root_, 0, sizeof root_);
  root_.parent = &root_;
  root_.cr = root_.cg = root_.cb = 128;
  root_.weight = 0xFFFFFFFFu;
  root_.alive = 1;
  nodeCount_ = 1;  // the root counts
  colors_ = 0;
  pruned_ = false;
  weightsDone_ = false;
  if (!colorCache_) {
    colorCache_ = AllocArray<uint32_t>(2u << kColorCacheBits);
    if (!colorCache_) return IMG_E_OUTOFMEMORY;
  }
  FlushCells();
  touchedCount_ = 0;
  leafStale_ = true;  // set up by the first ClassifyPixels (ClassifyCells needs none)
  return IMG_OK;
}

ColorOctreeNode* ColorOctree::NewNode(ColorOctreeNode* parent, uint32_t id) {
  if (poolUsed_ == kOctreePoolNodes) {
    if (poolCount_ == poolCapacity_) {
      const uint32_t cap = poolCapacity_ ? poolCapacity_ * 2 : 64;
      ColorOctreeNode** p = AllocArray<ColorOctreeNode*>(cap);
      void** blocks = AllocArray<void*>(cap);
      if (!p || !blocks) {
        MKfree(p);
        MKfree(blocks);
        return nullptr;
      }
      if (pools_) memcpy(p, pools_, poolCount_ * sizeof *p);
      if (poolBlocks_) memcpy(blocks, poolBlocks_, poolCount_ * sizeof *blocks);
      MKfree(pools_);
      MKfree(poolBlocks_);
      pools_ = p;
      poolBlocks_ = blocks;
      poolCapacity_ = cap;
    }
    void* block = MKallocI(kOctreePoolNodes * sizeof(ColorOctreeNode) + 64, 255);
    if (!block) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t(63);
    poolBlocks_[poolCount_] = block;
    pools_[poolCount_++] = reinterpret_cast<ColorOctreeNode*>(aligned);
    poolUsed_ = 0;
  }
  ColorOctreeNode* n = &pools_[poolCount_ - 1][poolUsed_];
  memset(n, 0, sizeof *n);
  n->number = ((poolCount_ - 1) << 11) | poolUsed_;
  ++poolUsed_;
  n->parent = parent;
  n->id = static_cast<uint8_t>(id);
  n->level = static_cast<uint8_t>(parent->level + 1);
  const uint32_t half = HalfAtLevel(n->level);
  n->cr = ChildCentre(parent->cr, half, id & 1u);
  n->cg = ChildCentre(parent->cg, half, id & 2u);
  n->cb = ChildCentre(parent->cb, half, id & 4u);
  n->alive = 1;
  parent->child[id] = n;
  parent->mask = static_cast<uint8_t>(parent->mask | (1u << id));
  ++nodeCount_;
  if (n->level == depth_) ++colors_;
  return n;
}

void ColorOctree::ResetLeafTable() {
  FlushCells();
  const uint32_t d = depth_ <= 7 ? depth_ : 0;
  const size_t size = size_t(1) << (3 * d);
  if (d != cellDepth_ || (d && !cells_)) {
    MKfree(cells_);
    MKfree(cellNode_);
    cells_ = nullptr;
    cellNode_ = nullptr;
    cellDepth_ = 0;
    if (d) {
      cells_ = AllocArray<LeafCell>(size);
      cellNode_ = AllocArray<uint32_t>(size);
      if (!touched_) touched_ = AllocArray<uint32_t>(kOctreeMaxNodes + 2);
      if (cells_ && cellNode_ && touched_) {
        cellDepth_ = d;
      } else {  // without the cells every pixel descends the tree
        MKfree(cells_);
        MKfree(cellNode_);
        cells_ = nullptr;
        cellNode_ = nullptr;
      }
    }
  }
  if (cellDepth_) {
    for (uint32_t v = 0; v < 256; ++v) {
      const uint32_t top = v >> (8 - cellDepth_);
      uint32_t t = 0;
      for (uint32_t bit = 0; bit < cellDepth_; ++bit) t |= ((top >> bit) & 1u) << (3 * bit);
      spread_[v] = t;
    }
    memset(cellNode_, 0, size * sizeof *cellNode_);  // a cell is cleared when it gets its node
  }
  touchedCount_ = 0;
  if (colorCache_) memset(colorCache_, 0, (2u << kColorCacheBits) * sizeof *colorCache_);
  leafStale_ = false;
}

void ColorOctree::FlushCell(uint32_t key) {
  LeafCell& c = cells_[key];
  ColorOctreeNode* n = NodeAt(cellNode_[key] - 1);
  n->count += c.count;
  n->calls += c.count;  // one call per pixel
  n->sumB += c.sumB;
  n->sumG += c.sumG;
  n->sumR += c.sumR;
  c = LeafCell{0, 0, 0, 0};
}

void ColorOctree::FlushCells() {
  if (!cellDepth_) return;
  for (uint32_t i = 0; i < touchedCount_; ++i) FlushCell(touched_[i]);
}

// The node at the end of the colour's path (levels 1..depth), created where
// missing.  Weights are not added here: every call counts one in `calls` of
// the node it ends at, and the weight of a node at level L is later
// 2^shift[L] times the calls that passed through it (FinishWeights), which
// is what adding 2^shift[L] once per call gives.
ColorOctreeNode* ColorOctree::Descend(uint32_t b, uint32_t g, uint32_t r) {
  ColorOctreeNode* n = &root_;
  for (uint32_t l = 0; l < depth_; ++l) {
    const uint32_t o = Octant(b, g, r, n->cb, n->cg, n->cr);
    ColorOctreeNode* c = (n->mask & (1u << o)) ? n->child[o] : nullptr;
    if (!c) {
      c = NewNode(n, o);
      if (!c) return nullptr;
    }
    n = c;
  }
  return n;
}

void ColorOctree::Merge(ColorOctreeNode* n) {
  ColorOctreeNode* p = n->parent;
  p->mask = static_cast<uint8_t>(p->mask & ~(1u << n->id));
  p->count += n->count;
  p->sumB += n->sumB;
  p->sumG += n->sumG;
  p->sumR += n->sumR;
  p->calls += n->calls;  // its calls passed through the parent too
  n->alive = 0;
  --nodeCount_;
  pruned_ = true;
}

// Every node of the deepest level goes into its parent; the depth drops.
void ColorOctree::Fold() {
  FlushCells();
  touchedCount_ = 0;
  const uint32_t deepest = depth_;
  // Walk the pools: every live node at the deepest level is a leaf.
  for (uint32_t p = 0; p < poolCount_; ++p) {
    const uint32_t used = (p + 1 == poolCount_) ? poolUsed_ : kOctreePoolNodes;
    ColorOctreeNode* pool = pools_[p];
    for (uint32_t i = 0; i < used; ++i)
      if (pool[i].alive && pool[i].level == deepest) Merge(&pool[i]);
  }
  --depth_;
  ResetLeafTable();
}

uint32_t ColorOctree::Classify(uint32_t b, uint32_t g, uint32_t r, uint32_t c) {
  if (nodeCount_ > kOctreeMaxNodes && depth_ > 1) Fold();
  ColorOctreeNode* n = Descend(b, g, r);
  if (!n) return IMG_E_OUTOFMEMORY;
  n->calls += 1;
  n->count += c;
  n->sumB += static_cast<uint64_t>(c) * b;
  n->sumG += static_cast<uint64_t>(c) * g;
  n->sumR += static_cast<uint64_t>(c) * r;
  return IMG_OK;
}

uint32_t ColorOctree::ClassifyPixels(const uint8_t* px, uint32_t count, uint32_t bpp) {
  if (leafStale_) ResetLeafTable();
  uint32_t i = 0;
  while (i < count) {
    // A fold can only follow a call that added nodes; every such call ends
    // the inner loops below, so the test runs before the next call.
    if (nodeCount_ > kOctreeMaxNodes && depth_ > 1) Fold();
    if (cellDepth_) {
      LeafCell* const cells = cells_;
      uint32_t* const cellNode = cellNode_;
      const uint32_t* const spread = spread_;
      for (; i < count; ++i, px += bpp) {
        const uint32_t b = px[0], g = px[1], r = px[2];
        const uint32_t key = spread[r] | (spread[g] << 1) | (spread[b] << 2);
        LeafCell& c = cells[key];
        const bool fresh = cellNode[key] == 0;
        if (fresh) {
          ColorOctreeNode* n = Descend(b, g, r);
          if (!n) return IMG_E_OUTOFMEMORY;
          cellNode[key] = n->number + 1;
          touched_[touchedCount_++] = key;
          c = LeafCell{0, 0, 0, 0};
        }
        c.sumB += b;
        c.sumG += g;
        c.sumR += r;
        if (++c.count == (1u << 24)) FlushCell(key);  // sums stay below 2^32
        if (fresh) {
          ++i;
          px += bpp;
          break;
        }
      }
      continue;
    }
    const uint32_t b = px[0], g = px[1], r = px[2];
    ColorOctreeNode* n;
    const uint32_t key = (b | (g << 8) | (r << 16)) + 1;
    uint32_t* pair = colorCache_ ? &colorCache_[2 * ColorSlot(key)] : nullptr;
    if (pair && pair[0] == key) {
      n = NodeAt(pair[1] - 1);
    } else {
      n = Descend(b, g, r);
      if (!n) return IMG_E_OUTOFMEMORY;
      if (pair) {
        pair[0] = key;
        pair[1] = n->number + 1;
      }
    }
    n->calls += 1;
    n->count += 1;
    n->sumB += b;
    n->sumG += g;
    n->sumR += r;
    ++i;
    px += bpp;
  }
  return IMG_OK;
}

// Live nodes in walk order: children (index order) before their parent,
// the root last.
uint32_t ColorOctree::BuildOrder() {
  FlushCells();
  touchedCount_ = 0;
  MKfree(order_);
  order_ = AllocArray<ColorOctreeNode*>(nodeCount_);
  orderCount_ = 0;
  if (!order_) return IMG_E_OUTOFMEMORY;
  struct Frame {
    ColorOctreeNode* n;
    uint32_t next;
  };
  Frame stack[10];
  uint32_t sp = 0;
  stack[sp++] = {&root_, 0};
  while (sp) {
    Frame& f = stack[sp - 1];
    if (f.next < 8) {
      const uint32_t i = f.next++;
      if (f.n->mask & (1u << i)) stack[sp++] = {f.n->child[i], 0};
      continue;
    }
    order_[orderCount_++] = f.n;
    --sp;
  }
  return IMG_OK;
}

// Weights from the calls: a node's calls through it are its own plus its
// live children's (merged children already gave theirs to it).
void ColorOctree::FinishWeights() {
  if (weightsDone_) return;
  for (uint32_t i = 0; i < orderCount_; ++i) {
    ColorOctreeNode* n = order_[i];
    if (n == &root_) continue;
    n->weight = n->calls << shift_[n->level];  // u32 arithmetic, as repeated adds
    n->parent->calls += n->calls;
  }
  root_.weight = 0xFFFFFFFFu;
  weightsDone_ = true;
}

// Colours that remain when every node of weight <= threshold is merged:
// weights never grow toward the leaves, so those nodes form whole subtrees,
// and a remaining node has pixels when it had some or lost a child.  So a
// node is a colour for the thresholds t with from <= t < its weight, from
// being 0 when it has pixels, else the smallest weight of its children
// (none: never); Reduce keeps the two bounds of every node in arrays.
namespace {
uint32_t ColorsAt(const uint32_t* from, const uint32_t* to, uint32_t count, uint32_t threshold) {
  uint32_t colors = 0;
  for (uint32_t i = 0; i < count; ++i) colors += (from[i] <= threshold) & (threshold < to[i]);
  return colors;
}
}  // namespace

uint32_t ColorOctree::Reduce(DCallback* progress) {
  uint32_t st = BuildOrder();
  if (st != IMG_OK) return st;
  FinishWeights();
  if (colors_ <= maxColors_) {
    if (progress) {
      progress->Start(1);
      if (!progress->Tick(1)) return IMG_E_CANCELLED;
    }
    return IMG_OK;
  }
  if (progress) progress->Start(colors_ - maxColors_);
  // The passes of the rising threshold (threshold = 1, then each pass the
  // smallest weight that stayed; merge every node at or below it; until at
  // most K colours) only ever merge whole subtrees of nodes at or below the
  // threshold, and weights do not change while merging.  So the tree after
  // the pass with threshold t is the tree with every node of weight <= t
  // merged, the thresholds are 1 followed by the distinct weights in
  // increasing order, and the colour count falls with t: the last pass is
  // the first threshold of that sequence that leaves at most K colours.
  // It is found by bisection and merged once.
  uint32_t* weights = AllocArray<uint32_t>(orderCount_ + 2);
  if (!weights) return IMG_E_OUTOFMEMORY;
  uint32_t n = 0;
  weights[n++] = 1;
  for (uint32_t i = 0; i < orderCount_; ++i)
    if (order_[i] != &root_ && order_[i]->weight > 1) weights[n++] = order_[i]->weight;
  // Sort (by bytes, least significant first, through a second array) and
  // drop repeats.
  uint32_t* spare = AllocArray<uint32_t>(n);
  if (!spare) {
    MKfree(weights);
    return IMG_E_OUTOFMEMORY;
  }
  {
    uint32_t* src = weights;
    uint32_t* dst = spare;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      uint32_t start[256] = {};
      for (uint32_t i = 0; i < n; ++i) ++start[(src[i] >> shift) & 0xFF];
      uint32_t sum = 0;
      for (uint32_t& v : start) {
        const uint32_t c = v;
        v = sum;
        sum += c;
      }
      for (uint32_t i = 0; i < n; ++i) dst[start[(src[i] >> shift) & 0xFF]++] = src[i];
      uint32_t* t = src;
      src = dst;
      dst = t;
    }
    // four passes: the sorted weights are back in weights
  }
  MKfree(spare);
  uint32_t distinct = 1;
  for (uint32_t i = 1; i < n; ++i)
    if (weights[i] != weights[distinct - 1]) weights[distinct++] = weights[i];
  weights[distinct++] = root_.weight - 1;  // the threshold after which only the root stays
  uint32_t* from = AllocArray<uint32_t>(2 * size_t(orderCount_));
  if (!from) {
    MKfree(weights);
    return IMG_E_OUTOFMEMORY;
  }
  uint32_t* to = from + orderCount_;
  for (uint32_t i = 0; i < orderCount_; ++i) {
    const ColorOctreeNode* nd = order_[i];
    uint32_t f = nd->count ? 0 : 0xFFFFFFFFu;
    for (uint32_t o = 0; o < 8; ++o)
      if ((nd->mask & (1u << o)) && nd->child[o]->weight < f) f = nd->child[o]->weight;
    from[i] = f;
    to[i] = nd->weight;
  }
  uint32_t lo = 0, hi = distinct - 1;  // colours(weights[hi]) <= K holds (root alone)
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (ColorsAt(from, to, orderCount_, weights[mid]) <= maxColors_)
      hi = mid;
    else
      lo = mid + 1;
  }
  const uint32_t threshold = weights[lo];
  MKfree(from);
  MKfree(weights);
  const uint32_t before = colors_;
  colors_ = 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < orderCount_; ++i) {
    ColorOctreeNode* nd = order_[i];
    if (nd->weight <= threshold) {
      Merge(nd);
      continue;
    }
    order_[kept++] = nd;
  }
  orderCount_ = kept;
  for (uint32_t i = 0; i < orderCount_; ++i) colors_ += order_[i]->count != 0;
  if (progress && before > colors_ && !progress->Tick(before - colors_)) return IMG_E_CANCELLED;
  return IMG_OK;
}

uint32_t ColorOctree::Assign(VKR_RGBQUAD* palette, uint32_t* paletteCount) {
  if (!order_) {
    uint32_t st = BuildOrder();
    if (st != IMG_OK) return st;
    FinishWeights();
  }
  uint32_t i = 0;
  for (uint32_t k = 0; k < orderCount_; ++k) {
    ColorOctreeNode* n = order_[k];
    if (!n->count) continue;
    const uint64_t c = n->count, half = c / 2;
    auto mean = [&](uint64_t sum) {
      const uint64_t v = (sum + half) / c;
      return static_cast<uint8_t>(v > 255 ? 255 : v);
    };
    if (i < 256) {
      palette[i].rgbBlue = mean(n->sumB);
      palette[i].rgbGreen = mean(n->sumG);
      palette[i].rgbRed = mean(n->sumR);
      palette[i].rgbReserved = 255;
    }
    n->weight = i++;
  }
  *paletteCount = i < 256 ? i : 256;
  return IMG_OK;
}

uint32_t ColorOctree::BuildNearest(const VKR_RGBQUAD* palette, NearestTree* out) const {
  if (orderCount_ > NearestTree::kNone) return IMG_E_WRONGSTATE;
  uint32_t st = out->Reserve(orderCount_);
  if (st != IMG_OK) return st;
  for (uint32_t k = 0; k < orderCount_; ++k) out->AddNode();
  // Numbers in reversed walk order: the root is 0 and parents precede their
  // children.  In walk order a node's children are the subtrees completed
  // just before it, so a stack of pending subtree roots links them.
  uint32_t stackNum[96];
  const ColorOctreeNode* stackNode[96];
  uint32_t sp = 0;
  for (uint32_t k = 0; k < orderCount_; ++k) {
    const ColorOctreeNode* n = order_[k];
    const uint32_t num = orderCount_ - 1 - k;
    NearestTree::Node& t = out->At(num);
    t.cr = n->cr;
    t.cg = n->cg;
    t.cb = n->cb;
    if (n->count) {
      const VKR_RGBQUAD& e = palette[n->weight];
      t.hasEntry = 1;
      t.index = static_cast<uint16_t>(n->weight);
      t.eb = e.rgbBlue;
      t.eg = e.rgbGreen;
      t.er = e.rgbRed;
    }
    while (sp && stackNode[sp - 1]->parent == n && stackNode[sp - 1] != n) {
      --sp;
      const uint32_t id = stackNode[sp]->id;
      t.child[id] = static_cast<uint16_t>(stackNum[sp]);
      t.mask = static_cast<uint8_t>(t.mask | (1u << id));
    }
    if (sp == 96) return IMG_E_WRONGSTATE;
    stackNode[sp] = n;
    stackNum[sp] = num;
    ++sp;
  }
  return out->Finish();
}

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
        Cell& c = cells[key];
        const uint32_t seen = c.pixels & bit;
        c.pixels |= bit;
        if (!Count(key, b, g, r)) {
          st = IMG_E_OUTOFMEMORY;
          break;
        }
        if (!seen) {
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
        const bool seen = cells[key].pixels != 0;
        if (!Count(key, b, g, r)) {
          st = IMG_E_OUTOFMEMORY;
          break;
        }
        if (!seen) {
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

uint32_t ColorOctree::ClassifyCells(const FoldPlanner& plan) {
  if (!plan.CellsCover() || depth_ != plan.Depth()) return IMG_E_WRONGSTATE;
  // A cell's lowest colour: the octants of its first six levels are the
  // top six bits of each channel (centres down to level 5 are multiples
  // of 4), and the tree is at most that deep.
  auto colorOf = [](uint32_t key, uint32_t* b, uint32_t* g, uint32_t* r) {
    uint32_t cb = 0, cg = 0, cr = 0;
    for (uint32_t bit = 0; bit < FoldPlanner::kCellLevels; ++bit) {
      cr |= ((key >> (3 * bit)) & 1u) << (bit + 2);
      cg |= ((key >> (3 * bit + 1)) & 1u) << (bit + 2);
      cb |= ((key >> (3 * bit + 2)) & 1u) << (bit + 2);
    }
    *b = cb;
    *g = cg;
    *r = cr;
  };
  auto add = [this, &colorOf](uint32_t key, uint32_t count, uint64_t sb, uint64_t sg,
                               uint64_t sr) -> uint32_t {
    uint32_t b, g, r;
    colorOf(key, &b, &g, &r);
    ColorOctreeNode* n = Descend(b, g, r);
    if (!n) return IMG_E_OUTOFMEMORY;
    n->count += count;
    n->calls += count;  // one call per pixel
    n->sumB += sb;
    n->sumG += sg;
    n->sumR += sr;
    return IMG_OK;
  };
  // The cells in key order are the prefixes in walk order: the path of the
  // previous one is kept, and only the levels below the first octant in
  // which the prefixes differ are followed (and created) again.
  const FoldPlanner::Cell* cells = plan.Cells();
  const uint32_t n = 1u << (3 * FoldPlanner::kCellLevels);
  const uint32_t depth = depth_, drop = 3 * (FoldPlanner::kCellLevels - depth);
  ColorOctreeNode* path[9] = {&root_};
  uint32_t last = 0, known = 0;  // levels of path that hold last's nodes
  for (uint32_t key = 0; key < n; ++key) {
    const FoldPlanner::Cell& c = cells[key];
    if (!c.count()) continue;
    const uint32_t prefix = key >> drop;
    uint32_t l = 0;
    while (l < known && ((prefix ^ last) >> (3 * (depth - l - 1))) == 0) ++l;
    for (; l < depth; ++l) {
      ColorOctreeNode* parent = path[l];
      const uint32_t o = (prefix >> (3 * (depth - l - 1))) & 7u;
      ColorOctreeNode* child = (parent->mask & (1u << o)) ? parent->child[o] : NewNode(parent, o);
      if (!child) return IMG_E_OUTOFMEMORY;
      path[l + 1] = child;
    }
    last = prefix;
    known = depth;
    ColorOctreeNode* node = path[depth];
    node->count += c.count();
    node->calls += c.count();  // one call per pixel
    node->sumB += c.sumB();
    node->sumG += c.sumG();
    node->sumR += c.sumR();
  }
  for (uint32_t i = 0; i < plan.SpillCount(); ++i) {
    const FoldPlanner::Spill& c = plan.Spills()[i];
    const uint32_t st = add(c.key, c.count, c.sumB, c.sumG, c.sumR);
    if (st != IMG_OK) return st;
  }
  return IMG_OK;
}

void ColorOctree::TakePlan(const FoldPlanner& plan) {
  colors_ = plan.Colors();
  pruned_ = pruned_ || plan.Folded();
}

// ---- ExactColorTable --------------------------------------------------------

ExactColorTable::~ExactColorTable() {
  for (uint32_t b = 0; b < 256; ++b) {
    if (!first_[b]) continue;
    for (uint32_t g = 0; g < 256; ++g) MKfree(first_[b][g]);
    MKfree(first_[b]);
  }
}

uint32_t ExactColorTable::Build(const VKR_RGBQUAD* palette, uint32_t count) {
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    const uint32_t b = palette[i].rgbBlue, g = palette[i].rgbGreen, r = palette[i].rgbRed;
    if (!first_[b]) {
      first_[b] = AllocArray<uint8_t*>(256);
      if (!first_[b]) return IMG_E_OUTOFMEMORY;
      memset(first_[b], 0, 256 * sizeof(uint8_t*));
    }
    uint8_t*& third = first_[b][g];
    if (!third) {
      third = AllocArray<uint8_t>(256);
      if (!third) return IMG_E_OUTOFMEMORY;
      memset(third, 255, 256);
    }
    third[r] = static_cast<uint8_t>(i);
  }
  built_ = true;
  return IMG_OK;
}

// ---- ErrorDiffusion ---------------------------------------------------------

ErrorDiffusion::~ErrorDiffusion() {
  MKfree(errors_);
  MKfree(indices_);
}

uint32_t ErrorDiffusion::Init(uint32_t width) {
  MKfree(errors_);
  MKfree(indices_);
  const size_t n = 3 * (static_cast<size_t>(width) + 2);
  errors_ = AllocArray<int32_t>(n);
  indices_ = AllocArray<uint8_t>(static_cast<size_t>(width) + 1);
  if (!errors_ || !indices_) {
    MKfree(errors_);
    MKfree(indices_);
    errors_ = nullptr;
    indices_ = nullptr;
    return IMG_E_OUTOFMEMORY;
  }
  memset(errors_, 0, n * sizeof(int32_t));
  width_ = width;
  row_ = 0;
  sevenfoldOf_ = nullptr;
  return IMG_OK;
}

namespace {

// A diffused channel value u = value + (s + 8) / 16 lies in -255..510 (the
// stored column error is 5e + e' + 3e'' and the carried one 7e, each |e| at
// most 255, so |s| <= 16 x 255).  These tables give, for u + 256, the cell
// key bits of the clamped value in the channel's place (bits 0..17) and the
// clamped value itself in bits 24..31.
struct ClampedCellSpread {
  uint32_t r[768], g[768], b[768];
  constexpr ClampedCellSpread() : r(), g(), b() {
    for (int32_t i = 0; i < 768; ++i) {
      const int32_t u = i - 256;
      const uint32_t v = static_cast<uint32_t>(u < 0 ? 0 : (u > 255 ? 255 : u));
      r[i] = kColorCellSpread.v[v] | (v << 24);
      g[i] = (kColorCellSpread.v[v] << 1) | (v << 24);
      b[i] = (kColorCellSpread.v[v] << 2) | (v << 24);
    }
  }
};
constexpr ClampedCellSpread kClampedCellSpread{};
constexpr uint32_t kCellKeyMask = (1u << 18) - 1;

}  // namespace

void ErrorDiffusion::ColorRow(const uint8_t* pixels, uint32_t bpp, NearestTree* tree,
                               const VKR_RGBQUAD* palette, uint8_t* out) {
  if (sevenfoldOf_ != palette || row_ == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      sevenfold_[0][i] = 7 * palette[i].rgbBlue;
      sevenfold_[1][i] = 7 * palette[i].rgbGreen;
      sevenfold_[2][i] = 7 * palette[i].rgbRed;
    }
    for (uint32_t c = 0; c < 3; ++c) sevenfold_[c][256] = 0;
    sevenfoldOf_ = palette;
  }
  const bool forward = (row_ & 1u) == 0;
  if (bpp == 4)
    forward ? ColorRowIn<1, 4>(pixels, tree, palette, out) : ColorRowIn<-1, 4>(pixels, tree, palette, out);
  else
    forward ? ColorRowIn<1, 3>(pixels, tree, palette, out) : ColorRowIn<-1, 3>(pixels, tree, palette, out);
  ++row_;
}

// Per channel, with a the previous pixel's adjusted value and p its palette
// colour, the carried error 7 (a - p) enters s, so the sum the next pixel
// divides, s + 8, is (column error + 8 + 7a) - 7p: everything but 7p is
// known before the previous index is, and the wait from one index to the
// next is one load of 7p, a subtraction, the division, the value's addition
// and the two table loads of the cell.
template <int kStep, uint32_t kBytes>
void ErrorDiffusion::ColorRowIn(const uint8_t* pixels, NearestTree* tree, const VKR_RGBQUAD* palette,
                                 uint8_t* out) {
  const int32_t w = static_cast<int32_t>(width_);
  const uint16_t* const cellAnswer = tree->cellAnswer_;
  const uint8_t* const answers = tree->answers_;
  const int32_t* const sevenB = sevenfold_[0];
  const int32_t* const sevenG = sevenfold_[1];
  const int32_t* const sevenR = sevenfold_[2];
  const uint32_t* const spR = kClampedCellSpread.r;
  const uint32_t* const spG = kClampedCellSpread.g;
  const uint32_t* const spB = kClampedCellSpread.b;
  int32_t* const columns = errors_ + 3;  // column x at 3x, its neighbours inside the row
  uint32_t index = 256;                   // the zero entry: nothing carried
  int32_t ab = 0, ag = 0, ar = 0;         // previous adjusted values
  int32_t pb = 0, pg = 0, pr = 0;         // previous errors
  ptrdiff_t x = kStep > 0 ? 0 : w - 1;
  for (int32_t i = 0; i < w; ++i, x += kStep) {
    int32_t* const col = columns + 3 * x;
    int32_t* const behind = col - 3 * kStep;
    const uint8_t* const p = pixels + kBytes * x;
    const int32_t tb = col[0] + 8 + 7 * ab - sevenB[index];
    const int32_t tg = col[1] + 8 + 7 * ag - sevenG[index];
    const int32_t tr = col[2] + 8 + 7 * ar - sevenR[index];
    // u + 256 >= 1: unsigned table positions
    const uint32_t kb = spB[static_cast<uint32_t>(p[0] + 256 + tb / 16)];
    const uint32_t kg = spG[static_cast<uint32_t>(p[1] + 256 + tg / 16)];
    const uint32_t kr = spR[static_cast<uint32_t>(p[2] + 256 + tr / 16)];
    const uint32_t cell = (kb | kg | kr) & kCellKeyMask;
    ab = static_cast<int32_t>(kb >> 24);
    ag = static_cast<int32_t>(kg >> 24);
    ar = static_cast<int32_t>(kr >> 24);
    uint32_t v = cellAnswer[cell];
    if (VKR_QUANT_RARE(v >= 256)) {
      v = v < NearestTree::kCellWalk
              ? answers[(v << 6) | ((ab & 3) << 4) | ((ag & 3) << 2) | (ar & 3)]
              : tree->Slow(cell, static_cast<uint32_t>(ab), static_cast<uint32_t>(ag),
                           static_cast<uint32_t>(ar));
    }
    index = v;
    const VKR_RGBQUAD& q = palette[v];
    const int32_t eb = ab - q.rgbBlue, eg = ag - q.rgbGreen, er = ar - q.rgbRed;
    behind[0] += 3 * eb;
    behind[1] += 3 * eg;
    behind[2] += 3 * er;
    col[0] = 5 * eb + pb;
    col[1] = 5 * eg + pg;
    col[2] = 5 * er + pr;
    pb = eb;
    pg = eg;
    pr = er;
    out[x] = static_cast<uint8_t>(v);
  }
}

// ColorOctree: the quantiser: pools, classification (with the leaf table
// and from a FoldPlanner's cells), fold, reduction by a rising weight
// threshold, assignment of mean colours, export to a NearestTree.
#include "color/octree.h"

#include <string.h>

#include "color/fold_planner.h"
#include "color/quantize_detail.h"
#include "core/arith.h"
#include "vkrlib30.h"

using namespace quantize_detail;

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

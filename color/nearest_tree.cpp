// NearestTree: the compact octant tree of the nearest-colour walk (see
// color/quantize.h), built from a reduced octree or over a given palette,
// with its descent table and cell lists.
#include "color/nearest_tree.h"

#include <string.h>

#include "color/quantize_detail.h"
#include "core/arith.h"
#include "vkrlib30.h"

using namespace quantize_detail;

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
    constexpr uint32_t side = 1u << (8 - kCellLevels);
    auto constant = [](uint32_t c, uint32_t l) { return c <= l || c > l + side - 1; };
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

void NearestTree::MapRowFilled(const uint8_t* px, uint32_t bpp, uint32_t count, uint8_t* out) const {
  const uint8_t* const answers = answers_;
  const uint16_t* const cellAnswer = cellAnswer_;
  const ColorCellParts& parts = kColorCellParts;
  for (uint32_t x = 0; x < count; ++x, px += bpp) {
    const uint32_t b = px[0], g = px[1], r = px[2];
    const uint32_t key = parts.b[b] | parts.g[g] | parts.r[r];
    const uint32_t v = cellAnswer[key & ((1u << 18) - 1)];
    if (VKR_QUANT_RARE(v >= kCellWalk)) {
      out[x] = static_cast<uint8_t>(Walk(b, g, r));
      continue;
    }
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

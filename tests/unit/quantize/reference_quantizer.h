// A plain model of the colour quantiser, written straight from the rules
// with none of the library's shortcuts (no leaf table, weights added on every
// call along the path, colours counted before the merge test, recursive
// walks, a pointer tree for the palette search).  Tests compare the library
// against it on random pages.
#ifndef VKR_TESTS_REFERENCE_QUANTIZER_H
#define VKR_TESTS_REFERENCE_QUANTIZER_H

#include <stdint.h>

#include <memory>
#include <vector>

namespace ref {

// Holds two trees that turn colours into palette indices, and an error-diffusion loop that takes
// either lookup as a function. Octree builds a palette: Classify files pixels, Reduce merges light
// nodes into their parents, Assign averages what is left, and Closest then searches that result,
// so the calls must come in this order. SearchTree starts from a finished palette and is ready
// once constructed. Both share the octant and centre arithmetic, and both lookups follow octants,
// comparing distances just among the entries they reach.
struct Rgb {
  uint8_t b, g, r;
};

inline uint32_t Dist(uint32_t b1, uint32_t g1, uint32_t r1, uint32_t b2, uint32_t g2, uint32_t r2) {
  const int32_t db = int32_t(b1) - int32_t(b2), dg = int32_t(g1) - int32_t(g2), dr = int32_t(r1) - int32_t(r2);
  return uint32_t(db * db + dg * dg + dr * dr);
}
// A component equal to the centre counts as the upper half. Red is the lowest bit and blue the
// highest, which fixes the order in which children are walked and so the palette order.
inline uint32_t Octant(uint32_t b, uint32_t g, uint32_t r, uint32_t cb, uint32_t cg, uint32_t cr) {
  return (r >= cr ? 1u : 0u) | (g >= cg ? 2u : 0u) | (b >= cb ? 4u : 0u);
}
// Distance from a parent's centre to its child's: 64 at level 1, 1 at level 7. Level 8 holds
// single colours and needs no further split; the guard also keeps 7 - level from wrapping.
inline uint32_t Half(uint32_t level) { return level <= 7 ? (1u << (7 - level)) : 0u; }

struct Node {
  Node* parent = nullptr;
  Node* child[8] = {};
  // Weight grows by a level-dependent step for each Classify call passing through, while count
  // holds the pixels whose colour rests at this very node.
  uint32_t weight = 0, count = 0;
  uint64_t sb = 0, sg = 0, sr = 0;
  uint32_t id = 0, level = 0, cb = 128, cg = 128, cr = 128;
  uint32_t index = 0;
  bool hasChildren() const {
    for (Node* c : child)
      if (c) return true;
    return false;
  }
};

class Octree {
 public:
  Octree(uint32_t k, uint64_t n) : k_(k) {
    uint32_t bits = 0;
    for (uint64_t v = n; v; v >>= 1) ++bits;
    const int32_t b = 32 - int32_t(bits);
    // With n at least the number of Classify calls, no weight can overflow: n = 4 has 3 bits, so
    // level 1 gets shift 28 and at most 4 * 2^28 = 2^30. Large n clamps the deep levels to 0.
    for (uint32_t l = 0; l <= 8; ++l) shift_[l] = b - int32_t(l) > 0 ? uint32_t(b - int32_t(l)) : 0u;
    root_ = New(nullptr, 0);
    root_->parent = root_;
    // Thresholds stay at or below this value minus one, so the root is never merged.
    root_->weight = 0xFFFFFFFFu;
  }
  void Classify(uint32_t b, uint32_t g, uint32_t r, uint32_t c) {
    if (nodes_ > 266817) Fold();
    Node* n = root_;
    for (uint32_t l = 1; l <= depth_; ++l) {
      const uint32_t o = Octant(b, g, r, n->cb, n->cg, n->cr);
      if (!n->child[o]) {
        n->child[o] = New(n, o);
        if (l == depth_) ++colors_;
      }
      n = n->child[o];
      n->weight += 1u << shift_[l];
    }
    n->count += c;
    n->sb += uint64_t(c) * b;
    n->sg += uint64_t(c) * g;
    n->sr += uint64_t(c) * r;
  }
  // k_ must be at least 1, since the root's own colour cannot be merged away.
  void Reduce() {
    if (colors_ <= k_) return;
    uint32_t next = 1;
    while (colors_ > k_) {
      threshold_ = next;
      next_ = root_->weight - 1;
      colors_ = 0;
      Walk(root_);
      // Merged nodes also set next_, so a pass that merges at 2^21 yields 2^21 again. The pass
      // after it merges nothing, counts the colours really left and finds the next higher weight.
      next = next_;
    }
  }
  std::vector<Rgb> Assign() {
    std::vector<Rgb> pal;
    AssignWalk(root_, &pal);
    palette_ = pal;
    return pal;
  }
  uint32_t Closest(uint32_t b, uint32_t g, uint32_t r) const {
    uint32_t best = 0xFFFFFFFFu, index = 0;
    Visit(root_, b, g, r, &best, &index);
    return index;
  }
  bool pruned() const { return pruned_; }
  uint32_t depth() const { return depth_; }

 private:
  Node* New(Node* parent, uint32_t id) {
    all_.emplace_back(new Node);
    Node* n = all_.back().get();
    n->parent = parent;
    n->id = id;
    if (parent) {
      n->level = parent->level + 1;
      const uint32_t h = Half(n->level);
      n->cr = (id & 1) ? parent->cr + h : parent->cr - h;
      n->cg = (id & 2) ? parent->cg + h : parent->cg - h;
      n->cb = (id & 4) ? parent->cb + h : parent->cb - h;
    }
    ++nodes_;
    return n;
  }
  // The node must have no children left. Its weight is not passed on because Classify already
  // added each call to the parent too. The node itself stays owned by all_, so pointers to it
  // remain valid.
  void Merge(Node* n) {
    Node* p = n->parent;
    p->child[n->id] = nullptr;
    p->count += n->count;
    p->sb += n->sb;
    p->sg += n->sg;
    p->sr += n->sr;
    --nodes_;
    pruned_ = true;
  }
  void FoldWalk(Node* n) {
    for (Node* c : n->child)
      if (c) FoldWalk(c);
    if (n != root_ && n->level == depth_) Merge(n);
  }
  void Fold() {
    FoldWalk(root_);
    --depth_;
  }
  // Children go first, so a colour merged upwards is counted again at its parent within the same
  // pass. A parent never weighs less than its child, hence any node merged here has already lost
  // its children.
  void Walk(Node* n) {
    for (Node* c : n->child)
      if (c) Walk(c);
    if (n->count) ++colors_;
    if (n->weight < next_) next_ = n->weight;
    if (n->weight <= threshold_) Merge(n);
  }
  void AssignWalk(Node* n, std::vector<Rgb>* pal) {
    for (Node* c : n->child)
      if (c) AssignWalk(c, pal);
    if (n->count) {
      const uint64_t c = n->count;
      // Rounds the mean to nearest: a sum of 8 over 3 pixels gives (8 + 1) / 3 = 3.
      auto m = [&](uint64_t s) { return uint8_t(std::min<uint64_t>(255, (s + c / 2) / c)); };
      n->index = uint32_t(pal->size());
      pal->push_back({m(n->sb), m(n->sg), m(n->sr)});
    }
  }
  // Where the colour's octant is missing, all children are searched instead. Inner nodes can hold
  // colours after merging, so they are compared too, after their children; the strict comparison
  // leaves a tie with the entry visited first.
  void Visit(const Node* n, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
    if (n->hasChildren()) {
      const uint32_t o = Octant(b, g, r, n->cb, n->cg, n->cr);
      if (n->child[o]) {
        Visit(n->child[o], b, g, r, best, index);
      } else {
        for (const Node* c : n->child)
          if (c) Visit(c, b, g, r, best, index);
      }
    }
    if (n->count) {
      const Rgb& e = palette_[n->index];
      const uint32_t d = Dist(b, g, r, e.b, e.g, e.r);
      if (d < *best) {
        *best = d;
        *index = n->index;
      }
    }
  }

  std::vector<std::unique_ptr<Node>> all_;
  Node* root_;
  uint32_t k_, nodes_ = 0, depth_ = 8, colors_ = 0, shift_[9];
  uint32_t threshold_ = 0, next_ = 0;
  bool pruned_ = false;
  std::vector<Rgb> palette_;
};

// The palette search tree over a given palette.
class SearchTree {
 public:
  explicit SearchTree(const std::vector<Rgb>& pal) : pal_(pal) {
    root_ = New(nullptr, 0);
    if (pal.empty()) return;
    root_->entry = 0;
    for (uint32_t e = 1; e < pal.size(); ++e) Insert(e);
  }
  uint32_t Find(uint32_t b, uint32_t g, uint32_t r) const {
    uint32_t best = 0xFFFFFFFFu, index = 0;
    Visit(root_, b, g, r, &best, &index);
    return index;
  }

 private:
  struct SNode {
    SNode* child[8] = {};
    uint32_t cb = 128, cg = 128, cr = 128, level = 0;
    // Set only on leaves; -1 marks an inner node, or the root of an empty palette.
    int32_t entry = -1;
    bool hasChildren() const {
      for (SNode* c : child)
        if (c) return true;
      return false;
    }
  };
  SNode* New(SNode* parent, uint32_t o) {
    all_.emplace_back(new SNode);
    SNode* n = all_.back().get();
    if (parent) {
      n->level = parent->level + 1;
      const uint32_t h = Half(n->level);
      n->cr = (o & 1) ? parent->cr + h : parent->cr - h;
      n->cg = (o & 2) ? parent->cg + h : parent->cg - h;
      n->cb = (o & 4) ? parent->cb + h : parent->cb - h;
      parent->child[o] = n;
    }
    return n;
  }
  uint32_t Oct(const SNode* n, uint32_t e) const { return Octant(pal_[e].b, pal_[e].g, pal_[e].r, n->cb, n->cg, n->cr); }
  void Insert(uint32_t e) {
    SNode* n = root_;
    while (n->entry < 0 && n->child[Oct(n, e)]) n = n->child[Oct(n, e)];
    if (n->entry < 0) {
      SNode* c = New(n, Oct(n, e));
      c->entry = int32_t(e);
      return;
    }
    const Rgb& h = pal_[uint32_t(n->entry)];
    // A duplicate keeps the lower index. Without this return the loop below would never find
    // octants that differ.
    if (h.b == pal_[e].b && h.g == pal_[e].g && h.r == pal_[e].r) return;
    const uint32_t held = uint32_t(n->entry);
    n->entry = -1;
    // Pushes both entries down until they part. Distinct colours do so by level 7 at the latest: 0
    // and 1 share every octant until the centre there, which is 1.
    for (;;) {
      const uint32_t oh = Oct(n, held), oe = Oct(n, e);
      if (oh != oe) {
        New(n, oh)->entry = int32_t(held);
        New(n, oe)->entry = int32_t(e);
        return;
      }
      n = New(n, oh);
    }
  }
  void Visit(const SNode* n, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
    if (n->hasChildren()) {
      const uint32_t o = Octant(b, g, r, n->cb, n->cg, n->cr);
      if (n->child[o]) {
        Visit(n->child[o], b, g, r, best, index);
      } else {
        for (const SNode* c : n->child)
          if (c) Visit(c, b, g, r, best, index);
      }
    }
    if (n->entry >= 0) {
      const Rgb& e = pal_[uint32_t(n->entry)];
      const uint32_t d = Dist(b, g, r, e.b, e.g, e.r);
      if (d < *best) {
        *best = d;
        *index = uint32_t(n->entry);
      }
    }
  }
  std::vector<std::unique_ptr<SNode>> all_;
  SNode* root_;
  std::vector<Rgb> pal_;
};

// Serpentine Floyd-Steinberg over width x height pixels (b, g, r), with a
// nearest-colour function and a palette.
template <typename FindFn>
std::vector<uint32_t> Diffuse(const std::vector<Rgb>& px, uint32_t w, uint32_t h, const FindFn& find,
                              const std::vector<Rgb>& pal) {
  std::vector<uint32_t> out(px.size());
  // Column x lives at x + 1, so the spare cell at either end takes the share that falls outside
  // the row.
  std::vector<int32_t> err(3 * (w + 2), 0);
  for (uint32_t y = 0; y < h; ++y) {
    const bool fwd = (y & 1) == 0;
    int32_t carry[3] = {0, 0, 0}, prev[3] = {0, 0, 0};
    for (uint32_t i = 0; i < w; ++i) {
      const int32_t x = fwd ? int32_t(i) : int32_t(w - 1 - i);
      const int32_t behind = fwd ? x - 1 : x + 1;
      const Rgb& p = px[y * w + uint32_t(x)];
      const int32_t v[3] = {p.b, p.g, p.r};
      int32_t a[3];
      for (int c = 0; c < 3; ++c) {
        const int32_t s = err[3 * (x + 1) + c] + carry[c];
        // Division truncates towards zero, unlike a shift: s = -889 gives -881 / 16 = -55, not
        // -56. The error is later taken from the clamped value, so any excess beyond 0..255 is
        // dropped.
        a[c] = std::max(0, std::min(255, v[c] + (s + 8) / 16));
      }
      const uint32_t idx = find(uint32_t(a[0]), uint32_t(a[1]), uint32_t(a[2]));
      const int32_t q[3] = {pal[idx].b, pal[idx].g, pal[idx].r};
      for (int c = 0; c < 3; ++c) {
        const int32_t e = a[c] - q[c];
        carry[c] = 7 * e;
        err[3 * (behind + 1) + c] += 3 * e;
        // One buffer serves both rows: this cell's old error was read above, so it can now hold
        // the next row's, 5 parts from here and 1 from the previous pixel. The 3 parts sent behind
        // are added to a cell already rewritten this way.
        err[3 * (x + 1) + c] = 5 * e + prev[c];
        prev[c] = e;
      }
      out[y * w + uint32_t(x)] = idx;
    }
  }
  return out;
}

}  // namespace ref

#endif

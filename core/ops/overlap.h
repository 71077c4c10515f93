// Source pieces that overlap their destination piece, for workers of
// ForEachRowPair whose row loops run forward and so cannot move pixels as
// memmove does (a source and a destination area of one page a few pixels
// apart in the same rows).
//
//   OverlapGuard guard;
//   if (!guard.Reserve(src == dst, rowBytes)) return IMG_E_OUTOFMEMORY;
//   ... [&](const RowPair& p) { const uint8_t* s = guard.Source(p.src, p.dst, n); ... }
#ifndef VKR_CORE_OPS_OVERLAP_H
#define VKR_CORE_OPS_OVERLAP_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/ops/scoped.h"

class OverlapGuard {
 public:
  // samePage: the source and destination frame buffers are one; bytes: the
  // longest piece.  false when out of memory.
  bool Reserve(bool samePage, size_t bytes) { return !samePage || aside_.Alloc(bytes); }
  // src, or a copy of its bytes when they overlap dst's bytes without being
  // the same (a loop reading and writing the same byte is safe).
  const uint8_t* Source(const uint8_t* src, const uint8_t* dst, size_t bytes) {
    if (!aside_.get() || src == dst || bytes > aside_.size()) return src;
    if (src < dst + bytes && dst < src + bytes) {
      memcpy(aside_.get(), src, bytes);
      return aside_.get();
    }
    return src;
  }

 private:
  ScratchBuffer aside_;
};

#endif

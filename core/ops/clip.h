// Clipping of the rectangles page operations take.
//
// Contents
//   ClipToPage      a caller's rectangle (null: the whole page) on one page
//   IsWholePage     null or exactly the page
//   RectsIntersect  two non-empty rectangles share a pixel
//   ClipPair        a destination rectangle and a source origin on two
//                   pages (the shared clipping rule, core/arith.h)
#ifndef VKR_CORE_OPS_CLIP_H
#define VKR_CORE_OPS_CLIP_H

#include <stdint.h>

#include "core/arith.h"
#include "core/page.h"

// rect (null: the whole page) intersected with the page; false when empty.
inline bool ClipToPage(const PageDescriptor* d, const VKR_RECT* rect, VKR_RECT* out) {
  const int32_t w = static_cast<int32_t>(PageWidth(d));
  const int32_t h = static_cast<int32_t>(PageHeight(d));
  VKR_RECT r = {0, 0, w, h};
  if (rect) {
    if (rect->left > r.left) r.left = rect->left;
    if (rect->top > r.top) r.top = rect->top;
    if (rect->right < r.right) r.right = rect->right;
    if (rect->bottom < r.bottom) r.bottom = rect->bottom;
  }
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// True when rect is null or covers exactly the whole page.
inline bool IsWholePage(const PageDescriptor* d, const VKR_RECT* rect) {
  return !rect || (rect->left == 0 && rect->top == 0 &&
                   rect->right == static_cast<int32_t>(PageWidth(d)) &&
                   rect->bottom == static_cast<int32_t>(PageHeight(d)));
}

// True when a and b are both non-empty and share at least one pixel.
inline bool RectsIntersect(const VKR_RECT& a, const VKR_RECT& b) {
  if (a.left >= a.right || a.top >= a.bottom || b.left >= b.right || b.top >= b.bottom) return false;
  const int32_t l = a.left > b.left ? a.left : b.left;
  const int32_t r = a.right < b.right ? a.right : b.right;
  const int32_t t = a.top > b.top ? a.top : b.top;
  const int32_t bo = a.bottom < b.bottom ? a.bottom : b.bottom;
  return l < r && t < bo;
}

// The area of a two-page operation: *dest (in: the caller's destination
// rectangle, null meaning the whole destination) and *src (out: the source
// area of the same size starting at sx, sy), both clipped against both pages
// by the shared clipping rule.  false when nothing is left (also for an
// empty or reversed destination rectangle and a negative source start).
inline bool ClipPair(const PageDescriptor* dest, const PageDescriptor* src, const VKR_RECT* destRect,
                     int32_t sx, int32_t sy, VKR_RECT* outDest, VKR_RECT* outSrc) {
  const int32_t dw = static_cast<int32_t>(PageWidth(dest)), dh = static_cast<int32_t>(PageHeight(dest));
  const int32_t sw = static_cast<int32_t>(PageWidth(src)), sh = static_cast<int32_t>(PageHeight(src));
  VKR_RECT d = destRect ? *destRect : VKR_RECT{0, 0, dw, dh};
  if (d.right <= d.left || d.bottom <= d.top || sx < 0 || sy < 0) return false;
  // The source's ends follow from its start and the destination's size
  // (ClipDestAndSource, in 64 bits): adding them here in 32 bits could wrap.
  VKR_RECT s = {sx, sy, sx, sy};
  if (!ClipDestAndSource(&d, dw, dh, &s, sw, sh)) return false;
  *outDest = d;
  *outSrc = s;
  return true;
}

#endif

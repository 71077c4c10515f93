// The operation kit: what every page operation shares.
//
//   core/ops/entry.h    OpEnter, OpEnterArgs, OpEnterSlots: fixed checks,
//                       capability query; OpPrefer
//   core/ops/clip.h     ClipToPage, IsWholePage, RectsIntersect, ClipPair
//   core/ops/scoped.h   ScopedLock, ScratchBuffer, ProgressRun, NewFrameBuffer
//   core/ops/band_pool.h  the thread count and the pool of band workers
//   core/ops/drivers.h  RunBands and the four drivers: ForEachRowSpan(At)
//                       (rows in place), ForEachBand (bands through a
//                       converter), ReplacePixels (new pixels installed on
//                       success), ForEachRowPair (source with destination)
//
// An operation file then holds its worker table, its selector and its row
// workers:
//
//   const Worker kWorkers[] = {nullptr, Mono, ...};           // by format code
//   static_assert(IsPerFormat(kWorkers), "one worker per format code");  // core/pixel_format.h
//   IMG_STATUS IMG_PageThing(IMG_PAGE handle, const VKR_RECT* rect, int32_t arg) {
//     uint32_t st;
//     PageRecord* page = OpEnter(handle, [arg](uint32_t f, uint32_t* p) { ... }, &st);
//     if (!page) return st;
//     VKR_RECT r;
//     if (!ClipToPage(&page->d, rect, &r)) return IMG_OK;
//     return ForEachRowSpan(page->d.frameBuffer, r, VKR_ACCESS_READWRITE, &page->callback,
//                           nullptr, [&](uint8_t* p, uint32_t bit, uint32_t n) { ... });
//   }
#ifndef VKR_CORE_OPS_OPS_H
#define VKR_CORE_OPS_OPS_H

#include "core/ops/clip.h"
#include "core/ops/drivers.h"
#include "core/ops/entry.h"
#include "core/ops/scoped.h"

#endif

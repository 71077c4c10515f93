// IMG_PagePlace: a source area copied into a destination area, converted
// to the destination's pixel format on the fly by the rectangle copy
// between formats (palette matching on indexed destinations, alpha sources
// composed with their own alpha under flag 4).
#include "color/copy_convert.h"
#include "core/ops/ops.h"

namespace {

// formats[0] source, formats[1] destination: the rectangle copy's own table.
bool PlaceRule(const uint32_t* formats, uint32_t* needed) {
  return SelectCopyWorker(formats[1], &needed[1], formats[0], &needed[0]) != nullptr;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_PagePlace(IMG_PAGE destination, const VKR_RECT* destinationRect,
                                          IMG_PAGE source, uint32_t x, uint32_t y, uint32_t flags) {
  OpSlot slots[2] = {MakeSlot(source), MakeSlot(destination)};
  uint32_t st;
  if (!OpEnterSlots(slots, 2, PlaceRule, &st)) return st;
  if (!destinationRect) return IMG_E_INVALIDARG;
  PageRecord* dst = slots[1].page;
  PageRecord* src = slots[0].page;
  const CopyWorker worker = SelectCopyWorker(dst->d.pixelFormat, nullptr, src->d.pixelFormat, nullptr);
  if (!worker) return IMG_E_INVALIDFORMAT;
  return worker(&dst->d, &src->d, destinationRect, x, y, flags, &dst->callback);
}

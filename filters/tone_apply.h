// The table worker of the tone and colour operations: three 256-byte
// lookup tables applied in place to the pixels of a rectangle, or to the
// 256 entries of a palette page.
//
// Tables are given in byte order: tables[0] maps byte 0 (blue, or the gray
// value), tables[1] byte 1 (green), tables[2] byte 2 (red).  Byte 3 of
// 32-bit pixels and palette entries and the alpha byte of gray-with-alpha
// pixels are never touched; gray pages use tables[0] only.
#ifndef VKR_FILTERS_TONE_APPLY_H
#define VKR_FILTERS_TONE_APPLY_H

#include <stdint.h>

#include "core/page.h"
#include "vkrlib30.h"

// The identity table: what a missing table stands for.
extern const uint8_t kIdentityTable[256];

// Capability of the table operations: formats 1 to 6 work as they are;
// any other code asks for 6.
bool TableCapability(uint32_t format, uint32_t* preferred);

// How a palette page's rectangle is judged.
enum class PaletteRect {
  kClippedIsWhole,  // the rectangle clipped to the page must be the page
  kNullOrWhole,     // the rectangle must be null or exactly the page
};

// Applies the tables to the page: palette pages through their palette
// (0x82032712 when the rectangle fails the rule, palette untouched),
// others to the pixels of the rectangle clipped to the page (nothing left:
// 0, progress untouched), row by row with one tick per row on progress
// (may be null); a stop request ends with 0x820301F4 and the rows done
// stay changed.  Formats without a worker: 0x82032712.  Sets change flag
// bit 0 when anything was written.
uint32_t ApplyTables(PageRecord* page, const VKR_RECT* rect, const uint8_t* const tables[3], PaletteRect rule,
                     DCallback* progress);

// The 256 palette entries through the tables (bytes 0 to 2, byte 3 kept).
void ApplyTablesToPalette(PageDescriptor* d, const uint8_t* const tables[3]);

// True for the formats whose tables go to the palette (1 and 2).
inline bool IsPaletteFormat(uint32_t format) { return format == IMG_PF_MONO || format == IMG_PF_INDEX8; }

// A callback that forwards Start, Tick and Finish to another (which may be
// null) but never asks to stop: the runs whose ticks are reported and
// their answers ignored.
class TicksOnly : public DCallback {
 public:
  explicit TicksOnly(DCallback* to) : to_(to) {}
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* user) override {
    if (proc) *proc = nullptr;
    if (user) *user = 0;
  }
  void VKR_CALL Start(uint32_t total) override {
    if (to_) to_->Start(total);
  }
  int VKR_CALL Tick(uint32_t step) override {
    if (to_) to_->Tick(step);
    return 1;
  }
  void VKR_CALL Finish() override {
    if (to_) to_->Finish();
  }

 private:
  DCallback* to_;
};

#endif

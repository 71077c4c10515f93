// The library's view of format modules: the records of vkrsdk30.h (section
// "format modules") plus what the library itself needs around them.
//
// Contents
//   flag helpers   what a format's flags word says
//   StepList       the ConversionStepList the library hands to slots
#ifndef VKR_FORMATS_FORMAT_MODULE_H
#define VKR_FORMATS_FORMAT_MODULE_H

#include <stdint.h>

#include "core/growable.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

// The mask of the flags word the library computes.
constexpr uint32_t kFormatComputedFlags = VKR_FMT_READABLE | VKR_FMT_WRITABLE | VKR_FMT_VECTOR |
                                          VKR_FMT_DELETEPAGES | VKR_FMT_MOVEPAGES |
                                          VKR_FMT_INSERTPAGES | VKR_FMT_MULTIPAGE;

inline bool FormatIsReadable(const FormatInfo* f) { return (f->flags & VKR_FMT_READABLE) != 0; }
inline bool FormatIsWritable(const FormatInfo* f) { return (f->flags & VKR_FMT_WRITABLE) != 0; }
inline bool FormatIsVector(const FormatInfo* f) { return (f->flags & VKR_FMT_VECTOR) != 0; }
inline bool FormatIsMultiPage(const FormatInfo* f) { return (f->flags & VKR_FMT_MULTIPAGE) != 0; }

// Image types a writable format may fall back on.
inline bool ImageTypeIsValidDefault(uint32_t type) { return (type >= 1 && type <= 24) || type == 0x8000u; }

// A list of conversion steps: handed empty to DecodePage / DecodePages /
// PrepareSave, read back by the library (post-decode steps, the colour
// converter's hints).  Growth policy -2 like every list of the library.
class StepList final : public ConversionStepList {
 public:
  StepList() = default;
  StepList(const StepList&) = delete;
  StepList& operator=(const StepList&) = delete;

  uint32_t VKR_CALL Append(const ConversionStep* step) override {
    if (!step) return IMG_E_INVALIDARG;
    return steps_.Append(*step) ? IMG_OK : IMG_E_OUTOFMEMORY;
  }
  uint32_t VKR_CALL GetCount() override { return static_cast<uint32_t>(steps_.size()); }
  const ConversionStep* VKR_CALL GetAt(uint32_t index) override {
    return index < steps_.size() ? &steps_[index] : nullptr;
  }

  // ---- the library's side ----
  size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  const ConversionStep* data() const { return steps_.data(); }
  const ConversionStep& operator[](size_t i) const { return steps_[i]; }
  void Erase(size_t index) { steps_.Erase(index); }
  void Clear() { steps_.Clear(); }
  void Free() { steps_.Free(); }

 private:
  GrowableArray<ConversionStep> steps_;
};

#endif

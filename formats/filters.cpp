// Filter texts of the Open and Save dialogs, built from the registry: pairs
// of a display text and a pattern list, each NUL-terminated, the whole
// ended by an extra NUL.
//
// A format is listed when (its flags AND mask) equals value; the flags of
// the call decide mask and value.  The fill checks the room left before
// every piece and answers 0x820303EB when a piece does not fit.
#include <string.h>

#include "core/runtime/dstring.h"
#include "formats/registry.h"
#include "vkrlib30.h"

namespace {

#if defined(_WIN32)
#define FILTER_TEXT(s) L##s
#else
#define FILTER_TEXT(s) u##s
#endif

const VKR_WCHAR kAllSupported[] = FILTER_TEXT("All supported files");
const VKR_WCHAR kRasterImages[] = FILTER_TEXT("Raster images");
const VKR_WCHAR kVectorImages[] = FILTER_TEXT("Vector images");
const VKR_WCHAR kAllFiles[] = FILTER_TEXT("All files");
const VKR_WCHAR kAllPattern[] = FILTER_TEXT("*.*");

constexpr uint32_t kOpenNoRaster = 1, kOpenNoVector = 2, kOpenNoAllFiles = 4;
constexpr uint32_t kMultiOnly = 8, kSingleOnly = 16;
constexpr uint32_t kSaveVectorOnly = 1, kSaveRasterOnly = 2;

size_t Len(const VKR_WCHAR* s) { return DStringW::Length(s); }
const VKR_WCHAR* Safe(const VKR_WCHAR* s) {
  static const VKR_WCHAR kEmpty[1] = {0};
  return s ? s : kEmpty;
}

// Writes into a caller's buffer, tracking the room left.
class FilterWriter {
 public:
  FilterWriter(VKR_WCHAR* buffer, uint32_t size) : out_(buffer), left_(size) {}
  uint32_t left() const { return left_; }
  uint32_t written() const { return written_; }
  // Text and its NUL; the caller made sure it fits.
  void Put(const VKR_WCHAR* s) {
    size_t n = Len(s);
    memcpy(out_ + written_, s, n * sizeof(VKR_WCHAR));
    out_[written_ + n] = 0;
    Advance(static_cast<uint32_t>(n) + 1);
  }
  // Text followed by ';'.
  void PutPattern(const VKR_WCHAR* s) {
    size_t n = Len(s);
    memcpy(out_ + written_, s, n * sizeof(VKR_WCHAR));
    out_[written_ + n] = ';';
    Advance(static_cast<uint32_t>(n) + 1);
  }
  // Turns the last ';' into the pattern list's NUL (or writes an empty
  // list's NUL).
  bool EndPatterns(bool any) {
    if (any) {
      out_[written_ - 1] = 0;
      return true;
    }
    if (left_ < 1) return false;
    out_[written_] = 0;
    Advance(1);
    return true;
  }

 private:
  void Advance(uint32_t n) {
    written_ += n;
    left_ -= n;
  }
  VKR_WCHAR* out_;
  uint32_t left_;
  uint32_t written_ = 0;
};

struct Selection {
  uint32_t mask;
  uint32_t value;
  bool Lists(const FormatInfo* f) const { return (f->flags & mask) == value; }
};

// Appends the extensions of the listed formats (of one class when vector is
// 0 or 1, of all when -1), each followed by ';', then ends the list.
uint32_t PutPatternList(FilterWriter& w, const FormatRegistry& r, const Selection& sel, int vector) {
  bool any = false;
  for (uint32_t i = 0; i < r.Count(); ++i) {
    const FormatInfo* f = r.Info(i);
    if (!sel.Lists(f)) continue;
    if (vector >= 0 && FormatIsVector(f) != (vector == 1)) continue;
    if (w.left() < 3) break;
    const VKR_WCHAR* ext = Safe(f->extensions);
    if (w.left() <= Len(ext) + 1) return IMG_E_BUFFERTOOSMALL;
    w.PutPattern(ext);
    any = true;
  }
  return w.EndPatterns(any) ? IMG_OK : IMG_E_BUFFERTOOSMALL;
}

}  // namespace

uint32_t BuildOpenFilter(const FormatRegistry& r, uint32_t flags, VKR_WCHAR* buffer, uint32_t size) {
  if ((flags & kMultiOnly) && (flags & kSingleOnly)) return IMG_E_INVALIDARG;

  // Which classes of readable formats exist, split by multi-page.
  bool exists[2][2] = {{false, false}, {false, false}};  // [vector][multi]
  for (uint32_t i = 0; i < r.Count(); ++i) {
    const FormatInfo* f = r.Info(i);
    if (FormatIsReadable(f)) exists[FormatIsVector(f)][FormatIsMultiPage(f)] = true;
  }
  auto leftOut = [&](int vector, uint32_t noFlag) {
    return (flags & noFlag) || !(exists[vector][0] || exists[vector][1]) ||
           ((flags & kMultiOnly) && !exists[vector][1]) || ((flags & kSingleOnly) && !exists[vector][0]);
  };
  bool noVector = leftOut(1, kOpenNoVector);
  bool noRaster = leftOut(0, kOpenNoRaster);
  if (noVector && noRaster) return IMG_E_INVALIDARG;

  Selection sel;
  sel.mask = VKR_FMT_READABLE | ((noVector || noRaster) ? VKR_FMT_VECTOR : 0u) |
             ((flags & (kMultiOnly | kSingleOnly)) ? VKR_FMT_MULTIPAGE : 0u);
  sel.value = VKR_FMT_READABLE | (noRaster ? VKR_FMT_VECTOR : 0u) | ((flags & kMultiOnly) ? VKR_FMT_MULTIPAGE : 0u);

  if (!buffer || size < 2) {
    uint32_t need = (flags & kOpenNoAllFiles) ? 21 : 36;
    if (!noRaster) need += 14;
    if (!noVector) need += 14;
    for (uint32_t i = 0; i < r.Count(); ++i) {
      const FormatInfo* f = r.Info(i);
      if (sel.Lists(f))
        need += static_cast<uint32_t>(Len(Safe(f->name)) + 3 * Len(Safe(f->extensions)) + 4);
    }
    return need;
  }
  if (size <= 20) return IMG_E_BUFFERTOOSMALL;

  FilterWriter w(buffer, size);
  w.Put(kAllSupported);
  uint32_t st = PutPatternList(w, r, sel, -1);
  if (VKR_FAILED(st)) return st;
  if (!noRaster) {
    if (w.left() < 15) return IMG_E_BUFFERTOOSMALL;
    w.Put(kRasterImages);
    st = PutPatternList(w, r, sel, 0);
    if (VKR_FAILED(st)) return st;
  }
  if (!noVector) {
    if (w.left() < 15) return IMG_E_BUFFERTOOSMALL;
    w.Put(kVectorImages);
    st = PutPatternList(w, r, sel, 1);
    if (VKR_FAILED(st)) return st;
  }
  for (uint32_t i = 0; i < r.Count() && w.left() >= 2; ++i) {
    const FormatInfo* f = r.Info(i);
    if (!sel.Lists(f)) continue;
    const VKR_WCHAR* name = Safe(f->name);
    const VKR_WCHAR* ext = Safe(f->extensions);
    if (w.left() <= Len(name) + 1 + Len(ext) + 1) return IMG_E_BUFFERTOOSMALL;
    w.Put(name);
    w.Put(ext);
  }
  if (flags & kOpenNoAllFiles) {
    if (w.left() < 1) return IMG_E_BUFFERTOOSMALL;
  } else {
    if (w.left() < 15) return IMG_E_BUFFERTOOSMALL;
    w.Put(kAllFiles);
    w.Put(kAllPattern);
  }
  static const VKR_WCHAR kEnd[1] = {0};
  w.Put(kEnd);
  return w.written();
}

uint32_t BuildSaveFilter(const FormatRegistry& r, uint32_t flags, VKR_WCHAR* buffer, uint32_t size,
                         uint32_t* ids) {
  if ((flags & kSaveVectorOnly) && (flags & kSaveRasterOnly)) return IMG_E_INVALIDARG;
  if ((flags & kMultiOnly) && (flags & kSingleOnly)) return IMG_E_INVALIDARG;
  Selection sel;
  sel.mask = VKR_FMT_WRITABLE | ((flags & (kSaveVectorOnly | kSaveRasterOnly)) ? VKR_FMT_VECTOR : 0u) |
             ((flags & (kMultiOnly | kSingleOnly)) ? VKR_FMT_MULTIPAGE : 0u);
  sel.value = VKR_FMT_WRITABLE | ((flags & kSaveVectorOnly) ? VKR_FMT_VECTOR : 0u) |
              ((flags & kMultiOnly) ? VKR_FMT_MULTIPAGE : 0u);

  if (!buffer || size < 2) {
    uint32_t need = 0, count = 0;
    for (uint32_t i = 0; i < r.Count(); ++i) {
      const FormatInfo* f = r.Info(i);
      if (!sel.Lists(f)) continue;
      need += static_cast<uint32_t>(Len(Safe(f->name)) + 1 + Len(Safe(f->extensions)) + 1);
      ++count;
    }
    if (ids) *ids = count;
    return need;
  }

  FilterWriter w(buffer, size);
  uint32_t listed = 0;
  for (uint32_t i = 0; i < r.Count() && w.left() >= 2; ++i) {
    const FormatInfo* f = r.Info(i);
    if (!sel.Lists(f)) continue;
    const VKR_WCHAR* name = Safe(f->name);
    const VKR_WCHAR* ext = Safe(f->extensions);
    if (w.left() <= Len(name) + 1 + Len(ext) + 1) return IMG_E_BUFFERTOOSMALL;
    w.Put(name);
    w.Put(ext);
    if (ids) ids[listed] = f->id;
    ++listed;
  }
  if (w.left() < 1) return IMG_E_BUFFERTOOSMALL;
  static const VKR_WCHAR kEnd[1] = {0};
  w.Put(kEnd);
  return w.written();
}

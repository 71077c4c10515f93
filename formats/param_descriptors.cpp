// Parameter descriptors: offered values, defaults, sub-descriptors, the
// image type for saving, and the two exported operations that bring a page's
// parameters in line with a format.
//
// Descriptor records are packed to 4 bytes, so their pointers and doubles
// may sit unaligned: every field is read with memcpy from its offset.
#include "formats/param_descriptors.h"

#include <stddef.h>
#include <string.h>

#include "core/page.h"
#include "core/parameter_set.h"
#include "vkrlib30.h"

namespace {

// Offsets inside a FormatParameter record (4-byte packing).
constexpr size_t kDescSize = sizeof(FormatParameter);
// Taken with offsetof, so the offsets follow the record's declaration when it changes.
constexpr size_t kOffId = offsetof(FormatParameter, id);
constexpr size_t kOffChoiceCount = offsetof(FormatParameter, choiceCount);
constexpr size_t kOffKind = offsetof(FormatParameter, kind);
constexpr size_t kOffDefault = offsetof(FormatParameter, defaultValue);
constexpr size_t kOffChoices = offsetof(FormatParameter, choices);
// Sub-descriptor fields, at the same offsets in both choice records.
constexpr size_t kOffSubCount = offsetof(FormatSubChoice, subCount);
constexpr size_t kOffSub = offsetof(FormatSubChoice, sub);
// Apply reads the sub-descriptor fields of both choice records through the same two offsets; if
// the layouts drifted apart, it would take other bytes for a count and a pointer.
static_assert(kOffSubCount == offsetof(FormatNamedSubChoice, subCount) &&
                  kOffSub == offsetof(FormatNamedSubChoice, sub),
              "sub-descriptor fields");

// Sub-descriptor lists nest; a list that refers back to itself stops here.
constexpr int kMaxDepth = 32;

// T must be trivially copyable and base must not be null; callers test choices() or the default
// pointer first.
template <typename T>
T ReadAt(const void* base, size_t offset) {
  T v;
  memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}

// Holds just the address and reads the record anew on each call, so the descriptor list must
// outlive the view.
struct DescriptorView {
  const void* raw;
  uint32_t id() const { return ReadAt<uint32_t>(raw, kOffId); }
  uint32_t choiceCount() const { return ReadAt<uint32_t>(raw, kOffChoiceCount); }
  uint32_t kind() const { return ReadAt<uint32_t>(raw, kOffKind); }
  const uint8_t* defaultValue() const { return ReadAt<const uint8_t*>(raw, kOffDefault); }
  const uint8_t* choices() const { return ReadAt<const uint8_t*>(raw, kOffChoices); }
};

// Steps in bytes and does not check i; the caller keeps it below the number of records really
// present.
DescriptorView View(const FormatParameter* list, uint32_t i) {
  return DescriptorView{reinterpret_cast<const uint8_t*>(list) + kDescSize * i};
}

// Size of one choice record by kind.
size_t ChoiceSize(uint32_t kind) {
  // Indexed by kind. A 0 marks a kind without choice records, the same answer as for kinds above
  // 10. The entries are bytes, so a record larger than 255 bytes would not compile here.
  static const uint8_t kSizes[11] = {0, 1, 0, 2, 4, 8, sizeof(FormatLongRange), sizeof(FormatDoubleRange),
                                     sizeof(FormatNamedChoice), sizeof(FormatSubChoice),
                                     sizeof(FormatNamedSubChoice)};
  return kind <= 10 ? kSizes[kind] : 0;
}

// Value (first u32) of choice record i of kinds 8, 9, 10.
uint32_t ChoiceValue(const DescriptorView& d, uint32_t i) {
  // Callers must have ruled out null choices and other kinds: a size of 0 would make every i read
  // the first record.
  return ReadAt<uint32_t>(d.choices(), ChoiceSize(d.kind()) * i);
}

// Narrow choices are widened before the comparison, so 0x101 does not match a U8 choice of 1. Null
// choices or a count of 0 offer nothing, which makes ApplyOne go for the default.
bool OffersLong(const DescriptorView& d, uint32_t v) {
  const uint8_t* c = d.choices();
  uint32_t n = d.choiceCount();
  if (!c) return false;
  for (uint32_t i = 0; i < n; ++i) {
    switch (d.kind()) {
      case VKR_PARAMKIND_U8:
        if (c[i] == v) return true;
        break;
      case VKR_PARAMKIND_U16:
        if (ReadAt<uint16_t>(c, 2 * i) == v) return true;
        break;
      case VKR_PARAMKIND_U32:
        if (ReadAt<uint32_t>(c, 4 * i) == v) return true;
        break;
      case VKR_PARAMKIND_LONG_RANGES: {
        // A range is two signed 32-bit ends, both included. The stored 0xFFFFFFFE is compared as
        // -2 and so lies within -5 to 5.
        int32_t lo = ReadAt<int32_t>(c, 8 * i), hi = ReadAt<int32_t>(c, 8 * i + 4);
        int32_t s = static_cast<int32_t>(v);
        if (lo <= s && s <= hi) return true;
        break;
      }
      case VKR_PARAMKIND_NAMED:
      case VKR_PARAMKIND_SUB:
      case VKR_PARAMKIND_NAMED_SUB:
        if (ChoiceValue(d, i) == v) return true;
        break;
      default:
        return false;
    }
  }
  return false;
}

// Single values must match exactly, with no tolerance; ranges include both ends. A NaN fails every
// comparison and so is never offered.
bool OffersDouble(const DescriptorView& d, double v) {
  const uint8_t* c = d.choices();
  uint32_t n = d.choiceCount();
  if (!c) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (d.kind() == VKR_PARAMKIND_DOUBLE) {
      if (ReadAt<double>(c, 8 * i) == v) return true;
    } else if (d.kind() == VKR_PARAMKIND_DOUBLE_RANGES) {
      if (ReadAt<double>(c, 16 * i) <= v && v <= ReadAt<double>(c, 16 * i + 8)) return true;
    } else {
      return false;
    }
  }
  return false;
}

// Stores d's default into set (an entry of another type was removed).
uint32_t StoreDefault(ParameterSet* set, const DescriptorView& d) {
  // Must not be null for the numeric kinds; ApplyOne returns before this call when there is no
  // default. For ranges and named choices the default is one plain value, not a range or an index.
  const uint8_t* p = d.defaultValue();
  switch (d.kind()) {
    case VKR_PARAMKIND_U8:
      return set->SetLong(d.id(), p[0]);
    case VKR_PARAMKIND_U16:
      return set->SetLong(d.id(), ReadAt<uint16_t>(p, 0));
    case VKR_PARAMKIND_U32:
    case VKR_PARAMKIND_LONG_RANGES:
    case VKR_PARAMKIND_NAMED:
    case VKR_PARAMKIND_SUB:
    case VKR_PARAMKIND_NAMED_SUB:
      return set->SetLong(d.id(), ReadAt<uint32_t>(p, 0));
    case VKR_PARAMKIND_DOUBLE:
    case VKR_PARAMKIND_DOUBLE_RANGES:
      return set->SetDouble(d.id(), ReadAt<double>(p, 0));
    default:  // strings: defaults are not stored
      return IMG_OK;
  }
}

// Keeps a value that has the right type and is offered, and otherwise falls back on the default.
// With U8 choices 1, 8 and 24 and default 24, a stored 8 stays, while a stored 4, a missing entry
// or a double all end as 24. Strings of the right type are kept unchecked.
uint32_t ApplyOne(ParameterSet* set, const DescriptorView& d) {
  uint32_t t = DescriptorValueType(d.kind());
  if (t == 0) return IMG_OK;
  uint32_t type = 0;
  bool present = set->GetType(d.id(), &type) == IMG_OK;
  if (present && type == t) {
    if (t == VKR_PARAM_STRING) return IMG_OK;
    if (t == VKR_PARAM_LONG) {
      uint32_t v = 0;
      set->GetLong(d.id(), &v);
      if (OffersLong(d, v)) return IMG_OK;
    } else {
      double v = 0;
      set->GetDouble(d.id(), &v);
      if (OffersDouble(d, v)) return IMG_OK;
    }
  }
  // Reset: only with a default.
  if (!d.defaultValue()) return IMG_OK;
  // For a string descriptor this removal is the whole effect, as StoreDefault stores nothing for
  // it and the entry ends up absent.
  if (present && type != t) set->Remove(d.id());
  return StoreDefault(set, d);
}

// Works in two passes: the first corrects every value of this list, the second uses the corrected
// values to pick which sub-lists apply. Merged into one pass, a sub-list could be picked before a
// later descriptor with the same id had settled the value. A failure stops the work and leaves
// earlier changes in the set.
uint32_t Apply(ParameterSet* set, uint32_t count, const FormatParameter* list, int depth) {
  // Too deep a nesting is not an error: depths 0 to 32 are handled and anything below keeps its
  // values.
  if (!list || depth > kMaxDepth) return IMG_OK;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t st = ApplyOne(set, View(list, i));
    if (VKR_FAILED(st)) return st;
  }
  for (uint32_t i = 0; i < count; ++i) {
    DescriptorView d = View(list, i);
    if (d.kind() != VKR_PARAMKIND_SUB && d.kind() != VKR_PARAMKIND_NAMED_SUB) continue;
    uint32_t v = 0;
    // A parameter still absent, for want of a default, selects no sub-list.
    if (set->GetLong(d.id(), &v) != IMG_OK || !d.choices()) continue;
    for (uint32_t c = 0; c < d.choiceCount(); ++c) {
      if (ChoiceValue(d, c) != v) continue;
      size_t at = ChoiceSize(d.kind()) * c;
      uint32_t subCount = ReadAt<uint32_t>(d.choices(), at + kOffSubCount);
      const FormatParameter* sub = ReadAt<const FormatParameter*>(d.choices(), at + kOffSub);
      uint32_t st = Apply(set, subCount, sub, depth + 1);
      if (VKR_FAILED(st)) return st;
      // The first choice with the value wins, even if a later one repeats it. Parameters belonging
      // to the choices not selected are not removed from the set.
      break;
    }
  }
  return IMG_OK;
}

// The list's count and its descriptors.
uint32_t ListCount(const FormatParameterList* list) { return ReadAt<uint32_t>(list, 0); }
const FormatParameter* ListItems(const FormatParameterList* list) { return list->items; }

}  // namespace

// A result of 0 stands for an unknown kind, which ApplyOne skips without an error.
uint32_t DescriptorValueType(uint32_t kind) {
  switch (kind) {
    case VKR_PARAMKIND_STRING:
      return VKR_PARAM_STRING;
    case VKR_PARAMKIND_DOUBLE:
    case VKR_PARAMKIND_DOUBLE_RANGES:
      return VKR_PARAM_DOUBLE;
    case VKR_PARAMKIND_U8:
    case VKR_PARAMKIND_U16:
    case VKR_PARAMKIND_U32:
    case VKR_PARAMKIND_LONG_RANGES:
    case VKR_PARAMKIND_NAMED:
    case VKR_PARAMKIND_SUB:
    case VKR_PARAMKIND_NAMED_SUB:
      return VKR_PARAM_LONG;
    default:
      return 0;
  }
}

bool DescriptorOffersLong(const FormatParameter* d, uint32_t value) { return OffersLong(DescriptorView{d}, value); }
bool DescriptorOffersDouble(const FormatParameter* d, double value) {
  return OffersDouble(DescriptorView{d}, value);
}

// The count is taken as given, so the caller must have bounded it by the memory behind
// descriptors, as ChooseImageType does. Null descriptors change nothing and succeed.
uint32_t ApplyParameterDescriptors(ParameterSet* set, uint32_t count, const FormatParameter* descriptors) {
  if (!set) return IMG_E_INVALIDARG;
  return Apply(set, count, descriptors, 0);
}

// Settles the image type first and then applies the format's save descriptors to the set. The type
// is the stored one if offered, else its replacement from typeMap, else the default for the pixel
// format, else the format's general default. The set must not be null.
uint32_t ChooseImageType(const FormatRegistry& registry, ParameterSet* set, uint32_t pixelFormat,
                         uint32_t formatIndex) {
  const FormatInfo* f = registry.Info(formatIndex);
  if (!f || !f->GetParams) return IMG_E_WRONGSTATE;
  // The call without a buffer asks for the size in bytes. A size of 0 means no descriptors: list
  // stays null and the stored type is ignored in favour of the defaults.
  uint32_t n = f->GetParams(nullptr, 0, VKR_PARAMS_SAVE);
  if (VKR_FAILED(n)) return n;
  FormatParameterList* list = nullptr;
  if (n > 0) {
    list = static_cast<FormatParameterList*>(MKallocI(n, 255));
    if (!list) return IMG_E_OUTOFMEMORY;
    // Whatever GetParams leaves unwritten then reads as a zero count or a null pointer, not as
    // random bytes.
    memset(list, 0, n);
    uint32_t st = f->GetParams(list, n, VKR_PARAMS_SAVE);
    if (VKR_FAILED(st)) {
      MKfree(list);
      return st;
    }
  }
  // A list shorter than its count says is read no further than its size.
  uint32_t count = 0;
  if (list && n >= 4) {
    count = ListCount(list);
    // The 4 bytes are the leading count. If the list says five records but has room for two and a
    // half, the division gives 2 and the partial record is dropped.
    if (count > (n - 4) / kDescSize) count = (n - 4) / kDescSize;
  }

  uint32_t type = 0, asked = 0;
  // A stored 0 counts as no request.
  if (list && set->GetLong(kParamImageType, &asked) == IMG_OK && asked != 0) {
    const FormatParameter* items = ListItems(list);
    bool offered = false;
    for (uint32_t i = 0; i < count; ++i) {
      DescriptorView d = View(items, i);
      // The first descriptor with this id decides, and sub-lists are not searched.
      if (d.id() == kParamImageType) {
        offered = OffersLong(d, asked);
        break;
      }
    }
    if (offered) {
      type = asked;
    } else {
      // A type that is not offered is looked up here; without a match type stays 0 and the
      // defaults below take over.
      for (uint32_t i = 0; i < f->typeMapCount && f->typeMap; ++i)
        if (f->typeMap[i].imageType == asked) {
          type = f->typeMap[i].replacement;
          break;
        }
    }
  }
  // Zero means undecided, which includes a replacement of 0 from the map.
  if (type == 0) {
    for (uint32_t i = 0; i < f->defaultTypeCount && f->defaultTypes; ++i)
      if (f->defaultTypes[i].pixelFormat == pixelFormat) {
        type = f->defaultTypes[i].imageType;
        break;
      }
    if (type == 0) type = f->defaultImageType;
  }

  // Stored before the descriptors are applied because it may select a sub-list. The image type's
  // own descriptor is applied too, so a type it does not offer is still replaced by that
  // descriptor's default, if it has one.
  uint32_t st = set->SetLong(kParamImageType, type);
  if (!VKR_FAILED(st) && list) st = ApplyParameterDescriptors(set, count, ListItems(list));
  MKfree(list);
  return VKR_FAILED(st) ? st : IMG_OK;
}

// Starts from an empty set, so no old value survives and the image type comes from the defaults.
// The format is looked up before the page is touched, but a failure after Clear leaves the old
// parameters lost.
uint32_t PageFillDefaultParams(const FormatRegistry& registry, PageRecord* page, uint32_t formatIndex) {
  const FormatInfo* f = registry.Info(formatIndex);
  if (!f) return IMG_E_INVALIDARG;
  uint32_t st = IMG_OK;
  ParameterSet* set = PageParams(page, &st);
  if (!set) return st;
  set->Clear();
  if (VKR_FAILED(set->SetLong(kParamFormat, f->id))) return IMG_E_INVALIDARG;
  return ChooseImageType(registry, set, page->d.pixelFormat, formatIndex);
}

// Unlike the fill, keeps the stored values that the format accepts; a page without a set has none
// to keep and gets the defaults.
uint32_t PageCorrectParams(const FormatRegistry& registry, PageRecord* page, uint32_t formatIndex) {
  const FormatInfo* f = registry.Info(formatIndex);
  if (!f) return IMG_E_INVALIDARG;
  ParameterSet* set = page->d.formatParams;
  if (!set) return PageFillDefaultParams(registry, page, formatIndex);
  uint32_t id = 0;
  uint32_t type = 0;
  // Compares with the format's id, not with formatIndex, which is just its place in the registry.
  // The type is checked first, so an entry of another type counts as not holding the format.
  bool holds = set->GetType(kParamFormat, &type) == IMG_OK && type == VKR_PARAM_LONG &&
               set->GetLong(kParamFormat, &id) == IMG_OK && id == f->id;
  if (!holds && VKR_FAILED(set->SetLong(kParamFormat, f->id))) return IMG_E_INVALIDARG;
  return ChooseImageType(registry, set, page->d.pixelFormat, formatIndex);
}

// Drops all parameters the page had, those set by the caller included; IMG_PageCorrectFormatParams
// is the call that preserves them where it can.
IMG_API IMG_STATUS VKR_CALL IMG_PageFillDefaultFormatParams(IMG_PAGE handle, uint32_t formatIndex) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  return PageFillDefaultParams(Formats(), page, formatIndex);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageCorrectFormatParams(IMG_PAGE handle, uint32_t formatIndex) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  return PageCorrectParams(Formats(), page, formatIndex);
}

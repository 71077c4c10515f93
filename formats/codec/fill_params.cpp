// Parameter descriptor lists: Fill_FormatParameters.
//
// A list is laid out in one block:
//   u32 count, count FormatParameter records,
//   then, descriptor by descriptor in table order: its default value, its
//   choice array, its name, and for kinds 8..10 the choices' names and
//   sub-descriptor arrays (each sub-array followed by its own data, depth
//   first).
// Every piece after the records starts on an 8-byte boundary, so doubles
// and pointers inside the copied arrays sit where readers expect them.
//
// The same walk runs twice: once to measure (no block), once to write.  Both
// reserve the same pieces in the same order, so the offsets agree.
#include <string.h>

#include "vkrsdk30.h"

namespace {

constexpr int32_t kBadTable = static_cast<int32_t>(0x82030001u);
constexpr int32_t kTooSmall = static_cast<int32_t>(0x820303EBu);

// Sub-descriptor arrays nest; a table that refers back to itself stops here.
constexpr int kMaxDepth = 32;
// The result is a signed 32-bit byte count.
constexpr uint64_t kMaxListBytes = 0x7FFFFFFFu;

constexpr size_t kRecordSize = sizeof(FormatParameter);

// Size of one choice record by kind; 0 for strings (no choices).
size_t ChoiceSize(uint32_t kind) {
  static const uint8_t kSizes[11] = {0,
                                     1,
                                     0,
                                     2,
                                     4,
                                     sizeof(double),
                                     sizeof(FormatLongRange),
                                     sizeof(FormatDoubleRange),
                                     sizeof(FormatNamedChoice),
                                     sizeof(FormatSubChoice),
                                     sizeof(FormatNamedSubChoice)};
  return kind <= 10 ? kSizes[kind] : 0;
}

// Size of the default value by kind; 0 for strings (text, measured apart).
size_t DefaultSize(uint32_t kind) {
  static const uint8_t kSizes[11] = {0, 1, 0, 2, 4, 8, 4, 8, 4, 4, 4};
  return kind <= 10 ? kSizes[kind] : 0;
}

size_t TextUnits(const VKR_WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n + 1;
}

class ListWriter {
 public:
  explicit ListWriter(uint8_t* block) : block_(block) {}

  uint64_t used() const { return used_; }
  bool failed() const { return failed_; }

  // The count and the top-level records.
  void Fill(const FormatParameter* table, uint32_t count) {
    uint64_t at = Reserve(4, 4);
    if (block_) memcpy(block_ + at, &count, 4);
    if (count == 0) return;
    if (!table) {
      failed_ = true;
      return;
    }
    CopyArray(table, count, 0, false);
  }

 private:
  // Reserves bytes at the given alignment and answers their offset.  Once the
  // list grows past its limit the walk only fails.
  uint64_t Reserve(uint64_t bytes, uint64_t align) {
    uint64_t at = (used_ + align - 1) & ~(align - 1);
    if (failed_ || bytes > kMaxListBytes || at + bytes > kMaxListBytes) {
      failed_ = true;
      return 0;
    }
    used_ = at + bytes;
    return at;
  }

  // Address of offset at inside the list (null while measuring).
  void* Address(uint64_t at) const { return block_ ? block_ + at : nullptr; }

  // Copies n bytes to a new piece and answers its address in the list.
  const void* CopyBytes(const void* source, uint64_t n) {
    uint64_t at = Reserve(n, 8);
    if (failed_) return nullptr;
    if (block_) memcpy(block_ + at, source, n);
    return Address(at);
  }

  const VKR_WCHAR* CopyText(const VKR_WCHAR* text) {
    if (!text) return nullptr;
    return static_cast<const VKR_WCHAR*>(CopyBytes(text, TextUnits(text) * sizeof(VKR_WCHAR)));
  }

  // Places n descriptors as one array, then each one's data.  A top-level
  // array follows the count directly; a sub-array gets a piece of its own.
  const FormatParameter* CopyArray(const FormatParameter* source, uint32_t n, int depth,
                                   bool piece) {
    if (depth > kMaxDepth) {
      failed_ = true;
      return nullptr;
    }
    uint64_t at = Reserve(static_cast<uint64_t>(n) * kRecordSize, piece ? 8 : 4);
    for (uint32_t i = 0; i < n && !failed_; ++i) CopyDescriptor(source[i], at + i * kRecordSize, depth);
    return static_cast<const FormatParameter*>(Address(at));
  }

  void CopyDescriptor(const FormatParameter& s, uint64_t at, int depth) {
    FormatParameter d = s;
    if (s.kind < 1 || s.kind > 10) {
      failed_ = true;
      return;
    }
    if (s.defaultValue) {
      d.defaultValue = s.kind == VKR_PARAMKIND_STRING
                           ? static_cast<const void*>(CopyText(static_cast<const VKR_WCHAR*>(s.defaultValue)))
                           : CopyBytes(s.defaultValue, DefaultSize(s.kind));
    }
    d.choices = nullptr;
    if (s.kind == VKR_PARAMKIND_STRING) {
      d.choiceCount = 0;  // strings have no choices; nothing may point back into the table
    } else if (s.choiceCount > 0) {
      if (!s.choices) {
        failed_ = true;
        return;
      }
      d.choices = CopyChoices(s.kind, s.choices, s.choiceCount, depth);
    }
    d.name = CopyText(s.name);
    if (block_ && !failed_) memcpy(block_ + at, &d, kRecordSize);
  }

  // Copies a choice array; the names and sub-arrays of kinds 8..10 are
  // copied after it and the array's records pointed at the copies.
  const void* CopyChoices(uint32_t kind, const void* source, uint32_t n, int depth) {
    const size_t size = ChoiceSize(kind);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint64_t at = Reserve(static_cast<uint64_t>(n) * size, 8);
    if (failed_) return nullptr;
    if (block_) memcpy(block_ + at, src, static_cast<size_t>(n) * size);
    if (kind >= VKR_PARAMKIND_NAMED) {
      for (uint32_t i = 0; i < n && !failed_; ++i) {
        const uint64_t record = at + static_cast<uint64_t>(i) * size;
        switch (kind) {
          case VKR_PARAMKIND_NAMED: {
            FormatNamedChoice c;
            memcpy(&c, src + i * size, sizeof c);
            c.name = CopyText(c.name);
            if (block_ && !failed_) memcpy(block_ + record, &c, sizeof c);
            break;
          }
          case VKR_PARAMKIND_SUB: {
            FormatSubChoice c;
            memcpy(&c, src + i * size, sizeof c);
            c.sub = CopySub(c.sub, c.subCount, depth);
            if (block_ && !failed_) memcpy(block_ + record, &c, sizeof c);
            break;
          }
          default: {
            FormatNamedSubChoice c;
            memcpy(&c, src + i * size, sizeof c);
            c.sub = CopySub(c.sub, c.subCount, depth);
            c.name = CopyText(c.name);
            if (block_ && !failed_) memcpy(block_ + record, &c, sizeof c);
            break;
          }
        }
      }
    }
    return Address(at);
  }

  const FormatParameter* CopySub(const FormatParameter* sub, uint32_t n, int depth) {
    if (n == 0) return nullptr;
    if (!sub) {
      failed_ = true;
      return nullptr;
    }
    return CopyArray(sub, n, depth + 1, true);
  }

  uint8_t* block_;
  uint64_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

QMCDX_API int32_t VKR_CALL Fill_FormatParameters(FormatParameterList* list,
                                                 const FormatParameter* table, uint32_t count,
                                                 uint32_t listSize) {
  ListWriter measure(nullptr);
  measure.Fill(table, count);
  if (measure.failed()) return kBadTable;
  const uint64_t needed = measure.used();
  if (!list) return static_cast<int32_t>(needed);
  if (listSize < needed) return kTooSmall;

  uint8_t* block = reinterpret_cast<uint8_t*>(list);
  memset(block, 0, static_cast<size_t>(needed));
  ListWriter write(block);
  write.Fill(table, count);
  if (write.failed() || write.used() != needed) return kBadTable;
  return static_cast<int32_t>(needed);
}

// A page's format parameters: the ParameterSet of the plug-in interface and
// the library's internal operations on it.
//
// Contents
//   ParameterEntry       one typed value (24 bytes)
//   ParameterSetImpl     the sorted entry array behind every ParameterSet
//   ParameterSetCreate / ParameterSetDestroy / PageParams
//
// Entries are kept in ascending unsigned identifier order with no duplicate,
// so a lookup is a binary search and enumeration by index yields identifier
// order.  Every ParameterSet of the process is a ParameterSetImpl made by
// ParameterSetCreate (modules receive the pointer, never make their own).
#ifndef VKR_CORE_PARAMETER_SET_H
#define VKR_CORE_PARAMETER_SET_H

#include <stddef.h>
#include <stdint.h>

#include "core/growable.h"
#include "core/runtime/dstring.h"
#include "vkrsdk30.h"

struct PageRecord;

// Parameter identifiers the library itself reads or writes.
constexpr uint32_t kParamFormat = 0x464D5420u;       // 'FMT '
constexpr uint32_t kParamImageType = 0x49545950u;    // 'ITYP'
constexpr uint32_t kParamDpiX = 0x44504958u;         // 'DPIX'
constexpr uint32_t kParamDpiY = 0x44504959u;         // 'DPIY'

// One parameter.  The entry owns its string object or byte block.
struct ParameterEntry {
  uint32_t id;
  uint32_t type;  // VKR_PARAM_STRING, _LONG, _DOUBLE, _UNKNOWN
  union {
    uint32_t asLong;
    double asDouble;
    DStringW* asString;
    struct {
      uint32_t size;
      uint32_t reserved;
      uint8_t* bytes;  // null when size is 0
    } asUnknown;
  } value;
};
static_assert(sizeof(ParameterEntry) == 24, "parameter entry layout");

class ParameterSetImpl final : public ParameterSet {
 public:
  ParameterSetImpl() = default;
  ParameterSetImpl(const ParameterSetImpl&) = delete;
  ParameterSetImpl& operator=(const ParameterSetImpl&) = delete;
  ~ParameterSetImpl() { Free(); }

  // ---- ParameterSet (see vkrsdk30.h) ----
  uint32_t VKR_CALL GetLong(uint32_t id, uint32_t* value) override;
  uint32_t VKR_CALL SetLong(uint32_t id, uint32_t value) override;
  uint32_t VKR_CALL GetDouble(uint32_t id, double* value) override;
  uint32_t VKR_CALL SetDouble(uint32_t id, double value) override;
  uint32_t VKR_CALL GetString(uint32_t id, VKR_WCHAR* buffer, uint32_t size,
                              uint32_t* length) override;
  uint32_t VKR_CALL SetString(uint32_t id, const VKR_WCHAR* text, int32_t count) override;
  uint32_t VKR_CALL GetUnknown(uint32_t id, void* buffer, uint32_t size,
                               uint32_t* byteCount) override;
  uint32_t VKR_CALL SetUnknown(uint32_t id, const void* data, uint32_t size) override;
  uint32_t VKR_CALL GetType(uint32_t id, uint32_t* type) override;
  uint32_t VKR_CALL Remove(uint32_t id) override;
  void VKR_CALL Clear() override;
  uint32_t VKR_CALL GetCount() override;
  uint32_t VKR_CALL GetAt(uint32_t index, uint32_t* type, uint32_t* id) override;
  uint32_t VKR_CALL CopyFrom(ParameterSet* source) override;

  // ---- internal operations ----
  // Entry of id, or null.
  const ParameterEntry* Find(uint32_t id) const;
  // Entry at index in identifier order, or null.
  const ParameterEntry* At(size_t index) const {
    return index < entries_.size() ? &entries_[index] : nullptr;
  }
  size_t Count() const { return entries_.size(); }
  // SetString, reporting stringFailure when the string object cannot be
  // made (the exported setter answers 0x82030001 there) and 0xC20303E8 when
  // the array cannot grow.
  uint32_t SetStringValue(uint32_t id, const VKR_WCHAR* text, int32_t count,
                          uint32_t stringFailure);
  // Clears and releases the entry array.
  void Free();

 private:
  // Position of the first entry whose id is not below id.
  size_t LowerBound(uint32_t id) const;
  ParameterEntry* FindMutable(uint32_t id);
  // Replaces the entry of e.id or inserts e.  The set takes e's owned value
  // only on success; on failure the caller still owns it.
  uint32_t Store(const ParameterEntry& e);

  GrowableArray<ParameterEntry> entries_;
};

// Frees the string object or byte block an entry owns (the entry is left
// holding nothing).
void ParameterEntryFreeValue(ParameterEntry* e);

// New empty set, or null when out of memory.
ParameterSet* ParameterSetCreate();
// Frees a set made by ParameterSetCreate with all its entries (null accepted).
void ParameterSetDestroy(ParameterSet* set);
// The implementation behind a set made by ParameterSetCreate.
inline ParameterSetImpl* ParameterSetOf(ParameterSet* set) {
  return static_cast<ParameterSetImpl*>(set);
}
// The page's set, made on first use.  Null with *status 0xC20303E8 when it
// cannot be made; otherwise *status is 0.  status may be null.
ParameterSet* PageParams(PageRecord* page, uint32_t* status);

#endif

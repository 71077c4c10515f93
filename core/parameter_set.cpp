// The page's parameter set: a sorted array of typed entries.
//
// Contents
//   value helpers        owned string objects and byte blocks
//   lookup               LowerBound, Find
//   getters / setters    the ParameterSet interface
//   copy                 CopyFrom (deep copy, all or nothing)
//   creation             ParameterSetCreate, ParameterSetDestroy, PageParams
//
// Setters build the new value first and only then give up the old one, so a
// failed setter leaves the set as it was.
#include "core/parameter_set.h"

#include <string.h>

#include <new>

#include "core/page.h"
#include "vkrlib30.h"

// ---- value helpers ----------------------------------------------------------

namespace {

// count < 0: up to the terminator.  Null when out of memory.
DStringW* NewString(const VKR_WCHAR* text, ptrdiff_t count) {
  void* mem = MKallocI(sizeof(DStringW), 255);
  if (!mem) return nullptr;
  static const VKR_WCHAR kEmpty[1] = {0};
  // The object is built in place inside memory from MKallocI, so it must end with an explicit
  // destructor call followed by MKfree, as the failure path below and DeleteString do. A plain
  // delete would not match the allocation.
  DStringW* s = new (mem) DStringW();
  // Null text becomes an empty string whatever count says, because the count is forced to 0 along
  // with the substitution.
  if (!s->Assign(text ? text : kEmpty, text ? count : 0)) {
    s->~DStringW();
    MKfree(mem);
    return nullptr;
  }
  return s;
}

void DeleteString(DStringW* s) {
  if (!s) return;
  s->~DStringW();
  MKfree(s);
}

}  // namespace

// The type field selects the union member, so it must still describe the stored value when this
// runs. Longs and doubles own nothing and are only zeroed. Zeroing the whole union leaves a null
// pointer instead of a dangling one; id and type stay as they were.
void ParameterEntryFreeValue(ParameterEntry* e) {
  if (e->type == VKR_PARAM_STRING) {
    DeleteString(e->value.asString);
  } else if (e->type == VKR_PARAM_UNKNOWN) {
    MKfree(e->value.asUnknown.bytes);
  }
  memset(&e->value, 0, sizeof e->value);
}

// ---- lookup -----------------------------------------------------------------

size_t ParameterSetImpl::LowerBound(uint32_t id) const {
  // Entries before lo are below id and those from hi on are not, and the loop ends when the two
  // meet. With ids 10, 20, 30, looking for 20 gives 1, and looking for 25 gives 2, where 25 would
  // have to be inserted. Looking for 40 gives 3, the entry count, so callers must test the bound
  // before reading the entry.
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (entries_[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

const ParameterEntry* ParameterSetImpl::Find(uint32_t id) const {
  size_t i = LowerBound(id);
  return i < entries_.size() && entries_[i].id == id ? &entries_[i] : nullptr;
}

ParameterEntry* ParameterSetImpl::FindMutable(uint32_t id) {
  return const_cast<ParameterEntry*>(Find(id));
}

uint32_t ParameterSetImpl::Store(const ParameterEntry& e) {
  size_t i = LowerBound(e.id);
  if (i < entries_.size() && entries_[i].id == e.id) {
    // The old value is freed while its own type is still in place, since the new entry may have
    // another type. Replacing needs no growth of the array, so only the insertion below can fail.
    ParameterEntryFreeValue(&entries_[i]);
    entries_[i] = e;
    return IMG_OK;
  }
  // Inserting at the lower bound keeps the identifiers ascending, which the binary search depends
  // on.
  return entries_.Insert(i, e) ? IMG_OK : IMG_E_OUTOFMEMORY;
}

// ---- getters ----------------------------------------------------------------

uint32_t VKR_CALL ParameterSetImpl::GetLong(uint32_t id, uint32_t* value) {
  const ParameterEntry* e = Find(id);
  // An entry of another type counts as not set; nothing is converted between long and double.
  // GetType tells the two cases apart.
  if (!e || e->type != VKR_PARAM_LONG) return IMG_E_PARAMNOTSET;
  if (value) *value = e->value.asLong;
  return IMG_OK;
}

uint32_t VKR_CALL ParameterSetImpl::GetDouble(uint32_t id, double* value) {
  const ParameterEntry* e = Find(id);
  if (!e || e->type != VKR_PARAM_DOUBLE) return IMG_E_PARAMNOTSET;
  if (value) *value = e->value.asDouble;
  return IMG_OK;
}

uint32_t VKR_CALL ParameterSetImpl::GetString(uint32_t id, VKR_WCHAR* buffer, uint32_t size,
                                              uint32_t* length) {
  const ParameterEntry* e = Find(id);
  if (!e || e->type != VKR_PARAM_STRING) return IMG_E_PARAMNOTSET;
  const DStringW* s = e->value.asString;
  size_t len = s->size();
  if (length) *length = static_cast<uint32_t>(len);
  // size counts the terminator, and the test for 0 keeps size - 1 from wrapping. A 5-character
  // string read with size 4 yields 3 characters and a terminator, while *length still says 5.
  // Truncation is not an error, so a caller has to compare the lengths.
  if (buffer && size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    if (n) memcpy(buffer, s->c_str(), n * sizeof(VKR_WCHAR));
    buffer[n] = 0;
  }
  return IMG_OK;
}

uint32_t VKR_CALL ParameterSetImpl::GetUnknown(uint32_t id, void* buffer, uint32_t size,
                                               uint32_t* byteCount) {
  const ParameterEntry* e = Find(id);
  if (!e || e->type != VKR_PARAM_UNKNOWN) return IMG_E_PARAMNOTSET;
  uint32_t have = e->value.asUnknown.size;
  if (byteCount) *byteCount = have;
  if (buffer) {
    // A short buffer gets the leading bytes and IMG_OK: for a block of 10 bytes and size 4, 4
    // bytes are copied and *byteCount is 10.
    uint32_t n = size < have ? size : have;
    if (n) memcpy(buffer, e->value.asUnknown.bytes, n);
  }
  return IMG_OK;
}

uint32_t VKR_CALL ParameterSetImpl::GetType(uint32_t id, uint32_t* type) {
  const ParameterEntry* e = Find(id);
  if (!e) return IMG_E_PARAMNOTSET;
  if (type) *type = e->type;
  return IMG_OK;
}

uint32_t VKR_CALL ParameterSetImpl::GetCount() { return static_cast<uint32_t>(entries_.size()); }

uint32_t VKR_CALL ParameterSetImpl::GetAt(uint32_t index, uint32_t* type, uint32_t* id) {
  // An index is only a position in identifier order, so adding or removing an entry can shift
  // those after it.
  const ParameterEntry* e = At(index);
  if (!e) return IMG_E_INVALIDARG;
  if (type) *type = e->type;
  if (id) *id = e->id;
  return IMG_OK;
}

// ---- setters ----------------------------------------------------------------

uint32_t VKR_CALL ParameterSetImpl::SetLong(uint32_t id, uint32_t value) {
  ParameterEntry e = {};
  e.id = id;
  e.type = VKR_PARAM_LONG;
  e.value.asLong = value;
  return Store(e);
}

uint32_t VKR_CALL ParameterSetImpl::SetDouble(uint32_t id, double value) {
  ParameterEntry e = {};
  e.id = id;
  e.type = VKR_PARAM_DOUBLE;
  e.value.asDouble = value;
  return Store(e);
}

uint32_t ParameterSetImpl::SetStringValue(uint32_t id, const VKR_WCHAR* text, int32_t count,
                                          uint32_t stringFailure) {
  if (!text) {
    // Null text keeps an existing string untouched. If the entry is missing or has another type,
    // an empty string is stored in its place.
    const ParameterEntry* old = Find(id);
    if (old && old->type == VKR_PARAM_STRING) return IMG_OK;
    count = 0;
  }
  ParameterEntry e = {};
  e.id = id;
  e.type = VKR_PARAM_STRING;
  e.value.asString = NewString(text, count < 0 ? -1 : count);
  if (!e.value.asString) return stringFailure;
  uint32_t status = Store(e);
  if (status != IMG_OK) DeleteString(e.value.asString);
  return status;
}

uint32_t VKR_CALL ParameterSetImpl::SetString(uint32_t id, const VKR_WCHAR* text, int32_t count) {
  return SetStringValue(id, text, count, IMG_E_OUTOFMEMORY);
}

uint32_t VKR_CALL ParameterSetImpl::SetUnknown(uint32_t id, const void* data, uint32_t size) {
  if (!data) {
    // Null data keeps an existing block, even when size differs from its length. Otherwise it asks
    // for a block of size zero bytes, filled below.
    const ParameterEntry* old = Find(id);
    if (old && old->type == VKR_PARAM_UNKNOWN) return IMG_OK;
  }
  ParameterEntry e = {};
  e.id = id;
  e.type = VKR_PARAM_UNKNOWN;
  e.value.asUnknown.size = size;
  if (size) {
    uint8_t* bytes = static_cast<uint8_t*>(MKallocI(size, 255));
    if (!bytes) return IMG_E_OUTOFMEMORY;
    if (data)
      memcpy(bytes, data, size);
    else
      memset(bytes, 0, size);
    e.value.asUnknown.bytes = bytes;
  }
  uint32_t status = Store(e);
  if (status != IMG_OK) MKfree(e.value.asUnknown.bytes);
  return status;
}

// Removing an identifier that is not there also succeeds. The value is released before the erase,
// because the array slot holds the only pointer to it.
uint32_t VKR_CALL ParameterSetImpl::Remove(uint32_t id) {
  size_t i = LowerBound(id);
  if (i < entries_.size() && entries_[i].id == id) {
    ParameterEntryFreeValue(&entries_[i]);
    entries_.Erase(i);
  }
  return IMG_OK;
}

void VKR_CALL ParameterSetImpl::Clear() {
  // ParameterEntry has no destructor, so emptying the array alone would leak the strings and
  // blocks.
  for (ParameterEntry& e : entries_) ParameterEntryFreeValue(&e);
  entries_.Clear();
}

void ParameterSetImpl::Free() {
  Clear();
  entries_.Free();
}

// ---- copy -------------------------------------------------------------------

namespace {

// Deep copy of source's entry at index through the interface (the source may
// be any ParameterSet).  On failure nothing is left allocated.
uint32_t CopyEntry(ParameterSet* source, uint32_t index, ParameterEntry* out) {
  ParameterEntry e = {};
  uint32_t status = source->GetAt(index, &e.type, &e.id);
  if (status != IMG_OK) return status;
  switch (e.type) {
    case VKR_PARAM_LONG:
      status = source->GetLong(e.id, &e.value.asLong);
      break;
    case VKR_PARAM_DOUBLE:
      status = source->GetDouble(e.id, &e.value.asDouble);
      break;
    case VKR_PARAM_STRING: {
      uint32_t len = 0;
      // The first call, without a buffer, asks only for the length; the second one fetches the
      // text.
      status = source->GetString(e.id, nullptr, 0, &len);
      if (status != IMG_OK) break;
      // Keeps (len + 1) * sizeof(VKR_WCHAR) within 32 bits. With 2-byte characters the largest len
      // let through is 2147483646, which needs 4294967294 bytes.
      if (len > UINT32_MAX / sizeof(VKR_WCHAR) - 1) return IMG_E_OUTOFMEMORY;
      VKR_WCHAR* text = static_cast<VKR_WCHAR*>(MKallocI((len + 1) * sizeof(VKR_WCHAR), 255));
      if (!text) return IMG_E_OUTOFMEMORY;
      status = source->GetString(e.id, text, len + 1, nullptr);
      if (status == IMG_OK) {
        e.value.asString = NewString(text, static_cast<ptrdiff_t>(DStringW::Length(text)));
        if (!e.value.asString) status = IMG_E_OUTOFMEMORY;
      }
      MKfree(text);
      break;
    }
    case VKR_PARAM_UNKNOWN: {
      uint32_t size = 0;
      status = source->GetUnknown(e.id, nullptr, 0, &size);
      // An empty block is a valid entry: status is still IMG_OK here, so it is copied with size 0
      // and null bytes.
      if (status != IMG_OK || size == 0) break;
      uint8_t* bytes = static_cast<uint8_t*>(MKallocI(size, 255));
      if (!bytes) return IMG_E_OUTOFMEMORY;
      status = source->GetUnknown(e.id, bytes, size, &size);
      if (status != IMG_OK) {
        MKfree(bytes);
        return status;
      }
      e.value.asUnknown.size = size;
      e.value.asUnknown.bytes = bytes;
      break;
    }
    default:
      // One entry of an unrecognised type makes the whole CopyFrom fail.
      return IMG_E_INVALIDARG;
  }
  if (status == IMG_OK) *out = e;
  return status;
}

}  // namespace

uint32_t VKR_CALL ParameterSetImpl::CopyFrom(ParameterSet* source) {
  if (source == this) return IMG_OK;
  if (!source) {
    Clear();
    return IMG_OK;
  }
  uint32_t count = source->GetCount();
  GrowableArray<ParameterEntry> copy;
  // Entries are appended in the source's index order, which is ascending, so the copy is sorted
  // without going through Store.
  if (!copy.Reserve(count)) return IMG_E_OUTOFMEMORY;
  uint32_t status = IMG_OK;
  for (uint32_t i = 0; i < count && status == IMG_OK; ++i) {
    ParameterEntry e;
    status = CopyEntry(source, i, &e);
    if (status == IMG_OK) copy.Append(e);  // room reserved above
  }
  if (status != IMG_OK) {
    for (ParameterEntry& e : copy) ParameterEntryFreeValue(&e);
    return status;
  }
  // Nothing from here on can fail. The old values must be freed before the swap, because copy then
  // takes over the old array and its destruction would not release what the entries point to.
  Clear();
  entries_.Swap(copy);
  return IMG_OK;
}

// ---- creation ---------------------------------------------------------------

ParameterSet* ParameterSetCreate() {
  void* mem = MKallocI(sizeof(ParameterSetImpl), 255);
  if (!mem) return nullptr;
  return new (mem) ParameterSetImpl();
}

void ParameterSetDestroy(ParameterSet* set) {
  if (!set) return;
  // The cast back to the implementation is valid only for sets from ParameterSetCreate, whose
  // placement new this destructor call and MKfree undo.
  ParameterSetImpl* impl = ParameterSetOf(set);
  impl->~ParameterSetImpl();
  MKfree(impl);
}

ParameterSet* PageParams(PageRecord* page, uint32_t* status) {
  // A failed creation leaves formatParams null, so the next call tries again. The returned set
  // stays attached to the page and is not the caller's to destroy.
  if (!page->d.formatParams) page->d.formatParams = ParameterSetCreate();
  if (status) *status = page->d.formatParams ? IMG_OK : IMG_E_OUTOFMEMORY;
  return page->d.formatParams;
}

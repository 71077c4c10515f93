// Exported functions on a page's format parameters.
//
// Contents
//   getters        long, double, string (W, A), unknown, type
//   setters        long, double, string (W, A), unknown
//   housekeeping   clear one, clear all, copy between pages, count, enumerate
//
// Every function tests the page tag only: parameters are read and written on
// pages whose pixels are not decoded yet, too.  Getters never make the set;
// setters make it on first use.
#include <string.h>

#include "core/page.h"
#include "core/parameter_set.h"
#include "vkrlib30.h"

namespace {

// Gives callers access to the parameter set attached to a page, by page handle. Reads and clears
// use a set only if the page already has one, whereas setters go through OnNeededSet, which has it
// made first. The work on the entries is done by ParameterSetImpl; the code here resolves the
// handle, chooses the answer for a page without a set and passes the set's status on. String
// getters take their own path through StringOf and CopyText. The string and unknown getters return
// either a size or an error status in the same uint32_t.
ParameterSetImpl* ExistingSet(PageRecord* page) {
  return page->d.formatParams ? ParameterSetOf(page->d.formatParams) : nullptr;
}

// The page's set, made when missing; null with *status set on failure.
ParameterSetImpl* NeededSet(PageRecord* page, uint32_t* status) {
  // PageParams fills *status when it returns null, and OnNeededSet depends on that.
  ParameterSet* set = PageParams(page, status);
  return set ? ParameterSetOf(set) : nullptr;
}

// Null covers three cases alike: no set on the page, no entry with this id, or an entry of another
// type. Callers report them all as IMG_E_PARAMNOTSET. The pointer is the entry's own string, not a
// copy.
const DStringW* StringOf(PageRecord* page, uint32_t id) {
  ParameterSetImpl* set = ExistingSet(page);
  const ParameterEntry* e = set ? set->Find(id) : nullptr;
  return e && e->type == VKR_PARAM_STRING ? e->value.asString : nullptr;
}

// op(set) on the page's set; missing when the page has none.
template <class Op>
uint32_t OnExistingSet(IMG_PAGE handle, uint32_t missing, Op op) {
  // The handle is tested before missing is considered, so a bad handle gives IMG_E_INVALIDARG even
  // for the clear functions, whose missing is IMG_OK.
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  ParameterSetImpl* set = ExistingSet(page);
  return set ? op(set) : missing;
}

// op(set) on the page's set, made when missing.
template <class Op>
uint32_t OnNeededSet(IMG_PAGE handle, Op op) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // Left unset on purpose: it is read only when the set is null, and NeededSet has then filled it.
  uint32_t status;
  ParameterSetImpl* set = NeededSet(page, &status);
  return set ? op(set) : status;
}

// The length characters of text into buffer (size characters), cut to fit
// and ended by a 0: the characters given with the 0, or with no buffer the
// size the whole text needs.
template <typename Char>
uint32_t CopyText(const Char* text, size_t length, Char* buffer, int32_t size) {
  uint32_t n = static_cast<uint32_t>(length) + 1;
  // size is signed, so zero and negative sizes are treated as a size query too. Past this test
  // size is at least 1, which keeps size - 1 below from going negative.
  if (!buffer || size < 1) return n;
  // For a text of 6 characters and size 4, three are copied, the 0 goes to index 3 and the result
  // is 4. With size 10 all six are copied and the result is 7. A result equal to size can
  // therefore mean either an exact fit or a cut text; a query without a buffer tells them apart.
  uint32_t copied = static_cast<uint32_t>(size) - 1 < length ? static_cast<uint32_t>(size) - 1
                                                             : static_cast<uint32_t>(length);
  if (copied) memcpy(buffer, text, copied * sizeof(Char));
  buffer[copied] = 0;
  return static_cast<uint32_t>(size) < n ? static_cast<uint32_t>(size) : n;
}

}  // namespace

// ---- getters ----------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatLongParameter(IMG_PAGE handle, uint32_t id,
                                                          uint32_t* value) {
  // A page without a set answers IMG_E_PARAMNOTSET here; once a set exists, the answer for an
  // unknown id or another type is whatever GetLong returns.
  return OnExistingSet(handle, IMG_E_PARAMNOTSET,
                       [&](ParameterSetImpl* set) { return set->GetLong(id, value); });
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatDoubleParameter(IMG_PAGE handle, uint32_t id,
                                                            double* value) {
  return OnExistingSet(handle, IMG_E_PARAMNOTSET,
                       [&](ParameterSetImpl* set) { return set->GetDouble(id, value); });
}

IMG_API uint32_t VKR_CALL IMG_PageGetFormatStringParameterW(IMG_PAGE handle, uint32_t id,
                                                           VKR_WCHAR* buffer, int32_t size) {
  // Does not use OnExistingSet because StringOf already folds a missing set into its null result.
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  const DStringW* s = StringOf(page, id);
  if (!s) return IMG_E_PARAMNOTSET;
  return CopyText(s->c_str(), s->size(), buffer, size);
}

IMG_API uint32_t VKR_CALL IMG_PageGetFormatStringParameterA(IMG_PAGE handle, uint32_t id,
                                                           char* buffer, int32_t size) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  const DStringW* s = StringOf(page, id);
  if (!s) return IMG_E_PARAMNOTSET;
  // The conversion goes into a local first, so that the size reported and the cut are counted in
  // char units of the converted text, which can differ from the number of wide characters.
  DString text;
  if (!s->ToMulti(text)) return IMG_E_OUTOFMEMORY;
  return CopyText(text.c_str(), text.size(), buffer, size);
}

IMG_API uint32_t VKR_CALL IMG_PageGetFormatUnknownParameter(IMG_PAGE handle, uint32_t id,
                                                           void* buffer, uint32_t size) {
  return OnExistingSet(handle, IMG_E_PARAMNOTSET, [&](ParameterSetImpl* set) {
    uint32_t have = 0;
    uint32_t status = set->GetUnknown(id, buffer, size, &have);
    if (status != IMG_OK) return status;
    // Without a buffer the full stored size is returned, otherwise the smaller of stored and
    // offered size. For a 12 byte block, a null buffer gives 12 and a size of 32 gives 12 as well.
    return !buffer || have < size ? have : size;
  });
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatParamType(IMG_PAGE handle, uint32_t id,
                                                      uint32_t* type) {
  return OnExistingSet(handle, IMG_E_PARAMNOTSET,
                       [&](ParameterSetImpl* set) { return set->GetType(id, type); });
}

// ---- setters ----------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatLongParameter(IMG_PAGE handle, uint32_t id,
                                                          uint32_t value) {
  // The set is made before the value is stored, and nothing here removes it again if storing
  // fails.
  return OnNeededSet(handle, [&](ParameterSetImpl* set) { return set->SetLong(id, value); });
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatDoubleParameter(IMG_PAGE handle, uint32_t id,
                                                            double value) {
  return OnNeededSet(handle, [&](ParameterSetImpl* set) { return set->SetDouble(id, value); });
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatStringParameterW(IMG_PAGE handle, uint32_t id,
                                                             const VKR_WCHAR* text) {
  return OnNeededSet(handle, [&](ParameterSetImpl* set) {
    return set->SetStringValue(id, text, -1, IMG_E_INVALIDARG);
  });
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatStringParameterA(IMG_PAGE handle, uint32_t id,
                                                             const char* text) {
  // Tested before the conversion so that a bad handle is refused without building the wide string.
  // The W function resolves the handle again.
  if (!HasTag(handle, kPageTag)) return IMG_E_INVALIDARG;
  // Null is passed on, not converted, so both variants give the same answer for a null text.
  if (!text) return IMG_PageSetFormatStringParameterW(handle, id, nullptr);
  DStringW wide;
  if (!wide.Append(text, -1)) return IMG_E_INVALIDARG;
  // wide stays alive until the W function has returned, so the pointer is valid for the whole
  // call.
  return IMG_PageSetFormatStringParameterW(handle, id, wide.c_str());
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetFormatUnknownParameter(IMG_PAGE handle, uint32_t id,
                                                             const void* data, uint32_t size) {
  return OnNeededSet(handle,
                     [&](ParameterSetImpl* set) { return set->SetUnknown(id, data, size); });
}

// ---- housekeeping -----------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageClearFormatParameterValue(IMG_PAGE handle, uint32_t id) {
  return OnExistingSet(handle, IMG_OK, [&](ParameterSetImpl* set) {
    // The outcome of Remove is not examined: clearing a parameter that is not there counts as
    // success, as does clearing on a page without a set.
    set->Remove(id);
    return IMG_OK;
  });
}

IMG_API IMG_STATUS VKR_CALL IMG_PageClearFormatParams(IMG_PAGE handle) {
  // Empties the set but leaves the page's formatParams pointer alone, so later calls still find a
  // set, now without entries.
  return OnExistingSet(handle, IMG_OK, [](ParameterSetImpl* set) {
    set->Clear();
    return IMG_OK;
  });
}

IMG_API IMG_STATUS VKR_CALL IMG_PageCopyFormatParams(IMG_PAGE destination, IMG_PAGE source) {
  PageRecord* dst = PageFromHandle(destination);
  PageRecord* src = PageFromHandle(source);
  // Both handles are checked before anything changes, so a bad source leaves the destination as it
  // was.
  if (!dst || !src) return IMG_E_INVALIDARG;
  // Copying a page onto itself must stop here; otherwise CopyFrom would be given the same set as
  // source and target.
  if (dst == src) return IMG_OK;
  ParameterSetImpl* from = ExistingSet(src);
  // An empty source still has an effect: the destination's parameters are cleared. A destination
  // without a set is left without one, since making an empty set would gain nothing.
  if (!from || from->Count() == 0) {
    if (ParameterSetImpl* to = ExistingSet(dst)) to->Clear();
    return IMG_OK;
  }
  uint32_t status;
  ParameterSetImpl* to = NeededSet(dst, &status);
  return to ? to->CopyFrom(from) : status;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatParamsCount(IMG_PAGE handle, uint32_t* count) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  ParameterSetImpl* set = ExistingSet(page);
  // A page without a set counts as having 0 parameters, and this is no error. count may be null,
  // in which case the call only checks the handle.
  if (count) *count = set ? set->GetCount() : 0;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageGetFormatParamTypeID(IMG_PAGE handle, uint32_t index,
                                                        uint32_t* type, uint32_t* id) {
  // With no set there are no entries, so any index is out of range; hence IMG_E_INVALIDARG where
  // the getters by id answer IMG_E_PARAMNOTSET. Callers enumerate with indexes below the count
  // from IMG_PageGetFormatParamsCount.
  return OnExistingSet(handle, IMG_E_INVALIDARG,
                       [&](ParameterSetImpl* set) { return set->GetAt(index, type, id); });
}

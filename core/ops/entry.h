// Entry checks of page operations: the fixed checks of every page argument
// and the capability query, with the operation's own capability rule.
//
// Contents
//   OpEnter        one page: tag, decoded, no device context; the query
//   OpEnterArgs    the same with the operation's argument check before the
//                  page's checks
//   OpPrefer       the usual body of a one-page rule
//   OpSlot         one page argument of a several-page operation
//   OpEnterSlots   several pages: each slot a page or a format code
//
// A capability rule is any callable; it may capture the operation's other
// arguments when the answer depends on them (a turn's direction, a scaling
// mode):
//
//   one page   bool rule(uint32_t format, uint32_t* preferred)
//              true: a worker exists; false: *preferred is the format the
//              operation would work in.
//   n pages    bool rule(const uint32_t* formats, uint32_t* needed)
//              formats[i] is slot i's format (a page's own, or the code the
//              caller passed); true: nothing to convert; false: needed[i]
//              is the format slot i must take (needed[i] = formats[i] for a
//              slot that is fine as it is).
//
//   PageRecord* page = OpEnter(handle, [mode](uint32_t f, uint32_t* p) {...}, &st);
//   if (!page) return st;          // a failed check or the query's answer
#ifndef VKR_CORE_OPS_ENTRY_H
#define VKR_CORE_OPS_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "core/page.h"

// The rule of operations that do not answer the capability query: a format
// code in place of the page is a bad handle.
struct NoQuery {};

namespace ops_detail {

template <typename Rule>
inline uint32_t AnswerQuery(void* handle, Rule& rule) {
  uint32_t* code = static_cast<uint32_t*>(handle);
  if (*code > kMaxFormatCode) return IMG_E_INVALIDARG;
  uint32_t preferred = *code;
  if (rule(*code, &preferred)) return IMG_OK;
  *code = preferred;
  return IMG_W_CONVERSION_NEEDED;
}
inline uint32_t AnswerQuery(void*, NoQuery&) { return IMG_E_INVALIDARG; }
inline uint32_t AnswerQuery(void* handle, CapabilitySelector& selector) {
  return selector ? AnswerCapabilityQuery(handle, selector) : IMG_E_INVALIDARG;
}
inline uint32_t AnswerQuery(void* handle, const CapabilityRange& range) {
  return AnswerCapabilityQuery(handle, range);
}
inline uint32_t AnswerQuery(void* handle, CapabilityRange& range) { return AnswerCapabilityQuery(handle, range); }

}  // namespace ops_detail

// The page behind handle when it is a usable page; otherwise null with
// *status: 0x82030001 for null, a failed check of the page, or the answer
// of the capability query when handle addresses a format code.
template <typename Rule>
PageRecord* OpEnter(void* handle, Rule rule, uint32_t* status) {
  if (handle == nullptr) {
    *status = IMG_E_INVALIDARG;
    return nullptr;
  }
  if (!HasTag(handle, kPageTag)) {
    *status = ops_detail::AnswerQuery(handle, rule);
    return nullptr;
  }
  *status = PageCheck(handle);
  return *status == IMG_OK ? static_cast<PageRecord*>(handle) : nullptr;
}

// As OpEnter for operations that check their other arguments between the
// query and the page's own checks: a page with argsValid false is
// 0x82030001 before its tag, decoded and device-context checks.  (The query
// is answered whatever the other arguments are.)
template <typename Rule>
PageRecord* OpEnterArgs(void* handle, Rule rule, bool argsValid, uint32_t* status) {
  if (handle != nullptr && HasTag(handle, kPageTag) && !argsValid) {
    *status = IMG_E_INVALIDARG;
    return nullptr;
  }
  return OpEnter(handle, rule, status);
}

// The answer of a one-page rule that has a worker for some formats and
// works in `preferred` otherwise: rule bodies read
//   return OpPrefer(HasWorker(format, arg), IMG_PF_BGRA32, preferred);
inline bool OpPrefer(bool hasWorker, uint32_t format, uint32_t* preferred) {
  if (!hasWorker) *preferred = format;
  return hasWorker;
}

// One page argument of an operation on several pages.  optional: a null
// handle is allowed (page null, format defaultFormat, no answer written).
struct OpSlot {
  void* handle;
  bool optional;
  uint32_t defaultFormat;
  // Filled by OpEnterSlots.
  PageRecord* page;
  uint32_t format;
  bool isCode;
};

inline OpSlot MakeSlot(void* handle, bool optional = false, uint32_t defaultFormat = 0) {
  OpSlot s = {handle, optional, defaultFormat, nullptr, 0, false};
  return s;
}

namespace ops_detail {

constexpr size_t kMaxSlots = 4;

template <typename Rule>
uint32_t AnswerSlots(OpSlot* slots, size_t count, Rule& rule) {
  uint32_t formats[kMaxSlots] = {0, 0, 0, 0};
  uint32_t needed[kMaxSlots] = {0, 0, 0, 0};
  if (count > kMaxSlots) return IMG_E_INVALIDARG;
  for (size_t i = 0; i < count; ++i) formats[i] = needed[i] = slots[i].format;
  if (rule(static_cast<const uint32_t*>(formats), needed)) return IMG_OK;
  for (size_t i = 0; i < count; ++i)
    if (slots[i].isCode) *static_cast<uint32_t*>(slots[i].handle) = needed[i];
  return IMG_W_CONVERSION_NEEDED;
}
inline uint32_t AnswerSlots(OpSlot*, size_t, NoQuery&) { return IMG_E_INVALIDARG; }

}  // namespace ops_detail

// Checks every slot.  Returns true when all slots are usable pages (or
// allowed nulls): the operation goes on.  Otherwise false with *status: a
// null or bad slot 0x82030001, the first failed page check in slot order,
// or, when at least one slot holds a format code, the query's answer (the
// needed formats written into the slots that hold codes).  Without a rule
// (NoQuery) a code in any slot is a bad handle.
template <typename Rule>
bool OpEnterSlots(OpSlot* slots, size_t count, Rule rule, uint32_t* status) {
  bool anyCode = false;
  for (size_t i = 0; i < count; ++i) {
    OpSlot& s = slots[i];
    s.page = nullptr;
    s.isCode = false;
    s.format = s.defaultFormat;
    if (s.handle == nullptr) {
      if (s.optional) continue;
      *status = IMG_E_INVALIDARG;
      return false;
    }
    if (HasTag(s.handle, kPageTag)) {
      s.page = static_cast<PageRecord*>(s.handle);
      s.format = s.page->d.pixelFormat;
    } else {
      s.isCode = true;
      anyCode = true;
      s.format = *static_cast<uint32_t*>(s.handle);
      if (s.format > kMaxFormatCode) {
        *status = IMG_E_INVALIDARG;
        return false;
      }
    }
  }
  if (anyCode) {
    *status = ops_detail::AnswerSlots(slots, count, rule);
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!slots[i].page) continue;
    *status = PageCheck(slots[i].page);
    if (*status != IMG_OK) return false;
  }
  *status = IMG_OK;
  return true;
}


#endif

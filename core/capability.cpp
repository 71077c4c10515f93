/*
 * Answers whether an operation can work in the format code a handle addresses, overwriting that
 * code with the preferred format when it can't.
 */
#include "core/capability.h"

#include "core/handles.h"
#include "vkrlib30.h"

uint32_t AnswerCapabilityQuery(void* handle, CapabilitySelector selector) {
  if (handle == nullptr || selector == nullptr) return IMG_E_INVALIDARG;
  uint32_t* code = static_cast<uint32_t*>(handle);
  // A page tag such as 0x50414745 is above 65535, so it is refused here before anything could be
  // written over it.
  if (*code > kMaxFormatCode) return IMG_E_INVALIDARG;
  uint32_t preferred = 0;
  if (selector(*code, &preferred)) return IMG_OK;
  *code = preferred;
  return IMG_W_CONVERSION_NEEDED;
}

uint32_t AnswerCapabilityQuery(void* handle, const CapabilityRange& range) {
  if (handle == nullptr) return IMG_E_INVALIDARG;
  uint32_t* code = static_cast<uint32_t*>(handle);
  if (*code > kMaxFormatCode) return IMG_E_INVALIDARG;
  if (*code >= range.first && *code <= range.last) return IMG_OK;
  *code = range.preferred;
  return IMG_W_CONVERSION_NEEDED;
}

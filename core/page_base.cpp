// The family base of page operations: fixed checks, capability query,
// installation of a new frame buffer.
#include "core/page.h"

uint32_t BitsPerPixelOfFormat(uint32_t format) { return FormatBits(format); }

void WriteGrayPalette(VKR_RGBQUAD* palette) {
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<uint8_t>(i);
    palette[i].rgbReserved = 0;
  }
}

// The tag is tested first because the later tests read PageRecord fields. A page with a file index
// of 0 or more is not decoded yet.
uint32_t PageCheck(const void* handle) {
  if (!HasTag(handle, kPageTag)) return IMG_E_INVALIDARG;
  const PageRecord* page = static_cast<const PageRecord*>(handle);
  if (!PageIsDecoded(&page->d)) return IMG_E_NOTDECODED;
  if (page->dcHandle != nullptr) return IMG_E_DCINUSE;
  return IMG_OK;
}

// Sorts a handle into three cases, in this order: null fails before any query, an untagged value
// counts as a capability query if query is set, and a tagged record goes on to PageCheck. The
// answer of a query comes back with a null page, so callers decide by the pointer and pass *status
// on.
template <typename Answer>
static PageRecord* Enter(void* handle, const Answer& answer, bool query, uint32_t* status) {
  if (handle == nullptr) {
    *status = IMG_E_INVALIDARG;
    return nullptr;
  }
  if (!HasTag(handle, kPageTag)) {
    *status = query ? AnswerCapabilityQuery(handle, answer) : IMG_E_INVALIDARG;
    return nullptr;
  }
  *status = PageCheck(handle);
  return *status == IMG_OK ? static_cast<PageRecord*>(handle) : nullptr;
}

PageRecord* PageEnter(void* handle, CapabilitySelector selector, uint32_t* status) {
  // A null selector switches the query off, so an untagged handle then gives IMG_E_INVALIDARG.
  return Enter(handle, selector, selector != nullptr, status);
}

PageRecord* PageEnter(void* handle, const CapabilityRange& range, uint32_t* status) {
  return Enter(handle, range, true, status);
}

// fb must not be null, since its size is read here. Pixel format and bit count stay as they were,
// so a caller that changes the depth sets them itself.
void PageInstallFrameBuffer(PageRecord* page, DFrameBuffer* fb) {
  if (page->d.frameBuffer) page->d.frameBuffer->Release();
  page->d.frameBuffer = fb;
  page->d.bitmapInfo.biWidth = static_cast<int32_t>(fb->GetWidth());
  page->d.bitmapInfo.biHeight = static_cast<int32_t>(fb->GetHeight());
  page->d.changeFlags |= 3u;
}

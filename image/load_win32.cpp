// Loading from a COM stream (Windows).  The stream is handed to the runtime
// component as the opaque IStream pointer it wraps; no Windows header is
// needed here.
#include "image/load.h"
#include "vkrlib30.h"

// Wraps the caller's stream (AddRef'ed while the image keeps it) and loads
// from it.  Result as IMG_ImageLoadW.
IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadFromIStream(IMG_IMAGE handle, struct IStream* source, uint32_t flags) {
  if (!handle) return IMG_E_INVALIDARG;
  if (!ImageFromHandle(handle)->pages.empty()) return IMG_E_IMAGENOTEMPTY;
  if (!source) return IMG_E_INVALIDARG;
  DSIO* stream = nullptr;
  int64_t created = DIStreamBlock_Create(&stream, source, VKR_ACCESS_READ);
  if (created < 0 || !stream) {
    if (stream) stream->Release();
    return created < 0 ? VKR_STATUS_FROM_I64(created) : IMG_E_OUTOFMEMORY;
  }
  return ImageLoadFromStream(ImageFromHandle(handle), stream, flags);
}

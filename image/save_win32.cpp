// Saving to and editing pages in COM streams (Windows).  The streams are
// handed to the runtime component as the opaque IStream pointers it wraps;
// no Windows header is needed here.
#include "image/save.h"
#include "vkrlib30.h"

namespace {

// The caller's stream wrapped for reading and writing, or null and *status.
DSIO* Wrap(struct IStream* source, uint32_t* status) {
  DSIO* stream = nullptr;
  int64_t created = DIStreamBlock_Create(&stream, source, VKR_ACCESS_READWRITE);
  if (created < 0 || !stream) {
    if (stream) stream->Release();
    *status = created < 0 ? VKR_STATUS_FROM_I64(created) : IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  *status = IMG_OK;
  return stream;
}

}  // namespace

// Saves the image as a new file into the stream (prepared first, then the
// stream is wrapped).  Result as IMG_ImageSaveToFileW.
IMG_API IMG_STATUS VKR_CALL IMG_ImageSaveToIStream(IMG_IMAGE handle, struct IStream* source) {
  if (!handle || !source) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  uint32_t st = ImagePrepareSave(image, true, 0);
  if (IMG_FAILED(st)) return st;
  DSIO* stream = Wrap(source, &st);
  if (!stream) {
    ImageReleaseSaveState(image);
    image->lastStatus = st;
    return st;
  }
  st = ImageWriteSave(image, stream, false, 0);
  stream->Release();
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPagesToIStream(IMG_IMAGE handle, struct IStream* source,
                                                          uint32_t position) {
  if (!handle || !source) return IMG_E_INVALIDARG;
  uint32_t st = IMG_OK;
  DSIO* stream = Wrap(source, &st);
  if (!stream) return st;
  st = ImageInsertIntoDSIO(ImageFromHandle(handle), stream, position);
  stream->Release();
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePagesInIStream(struct IStream* source, uint32_t first, uint32_t count,
                                                          IMG_PROGRESS_PROC proc, int64_t userValue) {
  if (!source) return IMG_E_INVALIDARG;
  uint32_t st = IMG_OK;
  DSIO* stream = Wrap(source, &st);
  if (!stream) return st;
  st = PagesEditInDSIO(stream, false, first, count, 0, proc, userValue);
  stream->Release();
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageMovePagesInIStream(struct IStream* source, uint32_t a, uint32_t b, uint32_t c,
                                                        IMG_PROGRESS_PROC proc, int64_t userValue) {
  if (!source) return IMG_E_INVALIDARG;
  uint32_t st = IMG_OK;
  DSIO* stream = Wrap(source, &st);
  if (!stream) return st;
  st = PagesEditInDSIO(stream, true, a, b, c, proc, userValue);
  stream->Release();
  return st;
}

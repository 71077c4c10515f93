/*
 * Lets libtiff work on a DSIO: OpenOnStream hands the stream over as the client handle, and the
 * read, write, seek and size callbacks cast it back. The stream is only borrowed, so closing the
 * TIFF leaves it open and it must outlive the TIFF*.
 */
#include "tiff_stream.h"

#include <stdarg.h>

namespace ft30tif {
namespace {

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  DSIO* s = static_cast<DSIO*>(h);
  if (size < 0) return -1;
  tmsize_t done = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (done < size) {
    const tmsize_t left = size - done;
    // Requests are split into pieces of at most 1 GiB, so that each length fits 32 bits.
    const uint32_t chunk = left > 0x40000000 ? 0x40000000u : static_cast<uint32_t>(left);
    const int64_t n = s->Read(p + done, chunk);
    // Bytes already read are reported as a short read; -1 is returned only when nothing was read.
    if (n < 0) return done ? done : -1;
    if (n == 0) break;
    done += static_cast<tmsize_t>(n);
  }
  return done;
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
  DSIO* s = static_cast<DSIO*>(h);
  if (size < 0) return -1;
  tmsize_t done = 0;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (done < size) {
    const tmsize_t left = size - done;
    const uint32_t chunk = left > 0x40000000 ? 0x40000000u : static_cast<uint32_t>(left);
    const int64_t n = s->Write(p + done, chunk);
    // Writing nothing counts as failure, or the loop would never end.
    if (n <= 0) return done ? done : -1;
    done += static_cast<tmsize_t>(n);
  }
  return done;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  DSIO* s = static_cast<DSIO*>(h);
  const uint32_t origin = whence == SEEK_CUR ? VKR_SEEK_CUR : whence == SEEK_END ? VKR_SEEK_END : VKR_SEEK_SET;
  const int64_t at = s->Seek(static_cast<int64_t>(offset), origin);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
  const int64_t n = static_cast<DSIO*>(h)->GetDataSize();
  return n < 0 ? 0 : static_cast<toff_t>(n);
}

// Returning 0 declines memory mapping, so libtiff falls back to ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's errors and warnings: dropped (the slot's status says what failed).
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* OpenOnStream(DSIO* stream, const char* mode) {
  if (!stream || stream->Seek(0, VKR_SEEK_SET) != 0) return nullptr;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
  TIFF* tif = TIFFClientOpenExt("stream", mode, static_cast<thandle_t>(stream), ReadProc, WriteProc, SeekProc,
                                CloseProc, SizeProc, MapProc, UnmapProc, opts);
  // libtiff has copied the options by now, whether or not the open succeeded.
  TIFFOpenOptionsFree(opts);
  return tif;
}

}  // namespace ft30tif

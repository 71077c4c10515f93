// libtiff on the library's streams: a TIFF* over a DSIO, with the module's
// limits and libtiff's messages kept out of the host's output.
#ifndef FT30TIF_TIFF_STREAM_H
#define FT30TIF_TIFF_STREAM_H

#include <stdint.h>

#include <tiffio.h>

#include "vkrsdk30.h"

namespace ft30tif {

// The largest single allocation libtiff may make for one file (strip and
// tile buffers, tag arrays): 256 MiB.
constexpr int64_t kMaxSingleAlloc = int64_t(256) << 20;

// Opens libtiff on the stream (positioned at 0 first).  mode: "r", "r+",
// "w", "w8" (BigTIFF), "a".  Null on failure.
TIFF* OpenOnStream(DSIO* stream, const char* mode);

}  // namespace ft30tif

#endif

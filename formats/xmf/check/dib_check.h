// The check of device-independent bitmaps inside metafile records (see
// metafile_check.h).
#ifndef VKR_FORMATS_XMF_CHECK_DIB_CHECK_H
#define VKR_FORMATS_XMF_CHECK_DIB_CHECK_H

#include <stddef.h>
#include <stdint.h>

// A device-independent bitmap inside a record: what its header asks for.
// info addresses the header with infoSize bytes available.  usage: 0 RGB
// colour table, 1 palette indices.  rows: the rows the pixel data holds (0:
// all of the header's height).  Accepted: header sizes 12 (core) and 40 or
// more; 1, 4, 8, 16, 24 or 32 bits, one plane; uncompressed, run-length (8
// and 4 bits, bottom-up) or bit fields (16 and 32 bits).  On success
// *tableBytes is the size of header, masks and colour table, *pixelBytes the
// size of the pixel data; the caller checks that both fit where they are.
bool DibNeeds(const uint8_t* info, uint64_t infoSize, uint32_t usage, uint32_t rows, uint64_t* tableBytes,
              uint64_t* pixelBytes);

#endif

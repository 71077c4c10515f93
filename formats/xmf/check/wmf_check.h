// The record walker of standard metafiles (see metafile_check.h).
#ifndef VKR_FORMATS_XMF_CHECK_WMF_CHECK_H
#define VKR_FORMATS_XMF_CHECK_WMF_CHECK_H

#include <stddef.h>
#include <stdint.h>

// Checks the standard metafile at data (size bytes available).  On success
// returns true and *length is the metafile's own size (its header's size
// field in bytes, at most size); the bytes after it are not part of it.
bool CheckWinMetafile(const uint8_t* data, size_t size, size_t* length);

// A standard metafile made from an enhanced one carries that enhanced
// metafile in comment escapes, and the platform rebuilds the picture from
// those instead of from the records it was checked by.  This rewrites the
// comments' identifier so that they are ordinary comments: the picture is
// then always made from the checked records.  data must have passed
// CheckWinMetafile with this length.
void NeutralizeEmbeddedEnhMetafile(uint8_t* data, size_t length);

#endif

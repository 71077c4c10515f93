// The record walker of enhanced metafiles (see metafile_check.h).
#ifndef VKR_FORMATS_XMF_CHECK_EMF_CHECK_H
#define VKR_FORMATS_XMF_CHECK_EMF_CHECK_H

#include <stddef.h>
#include <stdint.h>

// What the enhanced-metafile walker reads from the header.
struct EnhHeaderFacts {
  int32_t bounds[4];             // left, top, right, bottom (inclusive)
  uint32_t length;               // the header's file size (bytes to hand to GDI)
  uint32_t descriptionChars;     // 0: no description
  uint32_t descriptionOffset;    // from the start of the file
};

// Checks the enhanced metafile at data (size bytes available).  On success
// fills *facts.
bool CheckEnhMetafile(const uint8_t* data, size_t size, EnhHeaderFacts* facts);

#endif

// Record walkers of the metafile module: every standard metafile (WMF) and
// enhanced metafile (EMF) is walked here, record by record, before any of its
// bytes reach GDI.  The platform's metafile players trust the records they
// are handed (record sizes, object indices, point counts, embedded bitmaps),
// so a file whose records lie is refused here instead of being played.
//
// Contents
//   CheckWinMetafile     a standard metafile (also the body of a placeable one)
//   NeutralizeEmbeddedEnhMetafile   drops the enhanced metafile some standard
//                        metafiles carry in comment records
//   CheckEnhMetafile     an enhanced metafile
//   DibNeeds             a device-independent bitmap inside a record
//
// What a file must satisfy:
//   - every record's size is at least its type's minimum and fits the file;
//   - the header's sizes and counts agree with the file (file size, largest
//     record, number of records, palette entries, description);
//   - object indices stay below the header's object count, objects are made
//     only into free slots (WMF) or valid slots (EMF);
//   - point, polygon, character, palette and vertex counts fit their record;
//   - embedded bitmaps: offsets and sizes inside their record, a header GDI
//     accepts, a colour table and pixel data that fit;
//   - the last record is the end-of-file record, and no record follows it;
//   - no escape carries a procedure (SETABORTPROC);
//   - two limits the platform's drawing needs: no pen wider than 32767
//     units, and an enhanced metafile's frame (with its device metrics)
//     not magnified more than 64 times when the picture is drawn at the
//     size of its bounds;
//   - the device-dependent bitmaps of the first standard metafiles (BITBLT,
//     STRETCHBLT, CREATEPATTERNBRUSH records) are refused: their layout
//     cannot be checked the way the platform reads it.
// Nothing here calls GDI; the walkers read bytes only.
#ifndef VKR_FORMATS_XMF_METAFILE_CHECK_H
#define VKR_FORMATS_XMF_METAFILE_CHECK_H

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

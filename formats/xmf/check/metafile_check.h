// Record walkers of the metafile module: every standard metafile (WMF) and
// enhanced metafile (EMF) is walked here, record by record, before any of its
// bytes reach GDI.  The platform's metafile players trust the records they
// are handed (record sizes, object indices, point counts, embedded bitmaps),
// so a file whose records lie is refused here instead of being played.
//
// Contents (each part builds on both targets: they read bytes only)
//   wmf_check.h   CheckWinMetafile, a standard metafile (also the body of a
//                 placeable one); NeutralizeEmbeddedEnhMetafile drops the
//                 enhanced metafile some standard metafiles carry in comments
//   emf_check.h   CheckEnhMetafile, an enhanced metafile
//   dib_check.h   DibNeeds, a device-independent bitmap inside a record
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
#ifndef VKR_FORMATS_XMF_CHECK_METAFILE_CHECK_H
#define VKR_FORMATS_XMF_CHECK_METAFILE_CHECK_H

#include "formats/xmf/check/dib_check.h"
#include "formats/xmf/check/emf_check.h"
#include "formats/xmf/check/wmf_check.h"

#endif

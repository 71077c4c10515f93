// Saving images and editing pages inside files.
//
// Contents
//   ImagePrepareSave      the save preparation state of the image
//   ImageWriteSave        writing the prepared pages to a stream
//   ImageSaveToDSIO       both, to a new file or stream
//   ImageInsertIntoDSIO   into an existing file or stream (new when empty)
//   PagesEditInDSIO       deleting or moving pages inside a file or stream
//
// The image and its pages are never changed by a save: conversions work on
// prepared copies of the page descriptors, vector pages are rasterised into
// temporary frame buffers.
#ifndef VKR_IMAGE_SAVE_H
#define VKR_IMAGE_SAVE_H

#include <stdint.h>

#include "image/image.h"
#include "vkrsdk30.h"

// Prepares the image's pages for the format of id targetId (newFile: the
// first page's 'FMT ' instead, and the format needs WritePages; otherwise
// InsertPages).  Builds image->save and lets the module's PrepareSave fill
// it; its status becomes lastStatus.  On failure the state is released and
// lastStatus holds the failure, which is returned.
uint32_t ImagePrepareSave(ImageRecord* image, bool newFile, uint32_t targetId);

// Writes the prepared pages (up to the first marked 0x4203FFFE) to stream,
// as a new file (WritePages) or inserted at position (InsertPages).  The
// preparation state is released on every path.  Returns the module's status
// (also lastStatus) or the first failure on the way.
uint32_t ImageWriteSave(ImageRecord* image, DSIO* stream, bool insert, uint32_t position);

// Prepare and write a new file into stream.
uint32_t ImageSaveToDSIO(ImageRecord* image, DSIO* stream);

// Inserts the image's pages into the file held by stream at position: its
// format is recognised (0x82030002 when none); an empty stream is written
// as a new file.
uint32_t ImageInsertIntoDSIO(ImageRecord* image, DSIO* stream, uint32_t position);

// Deletes (move false: a = first, b = count) or moves (a, b, c) pages in the
// file held by stream.  0x82030002 for an empty stream or one of no format
// recognised, 0x82030009 for a format without the slot.
uint32_t PagesEditInDSIO(DSIO* stream, bool move, uint32_t a, uint32_t b, uint32_t c, IMG_PROGRESS_PROC proc,
                         int64_t userValue);

#endif

// Loading an image from a stream and decoding its pages on demand.
//
// Contents
//   ImageLoadFromStream    choose the module, create the pages, decode now
//                          or leave them for later (lazy)
//   ImageDecodeFromFile    decode one undecoded page through the module that
//                          opened the file (the image's decode hook)
//   ImageRecognizeExisting the format of an existing file (in-file edits)
//
// The image owns the stream from the start of a load: it is released when
// the last undecoded page has been decoded, when the file data is closed,
// when the image is destroyed, or at once by a load that ends without
// pages.
#ifndef VKR_IMAGE_LOAD_H
#define VKR_IMAGE_LOAD_H

#include <stdint.h>

#include "image/image.h"
#include "vkrsdk30.h"

// Load flag: do not decode now.
constexpr uint32_t kLoadLazy = 1u;

// Loads from stream into an image without pages (an image left with file
// data but no pages has it closed first).  The image takes the stream in
// every case.  Returns the registry index of the format that read the data
// (the image's lastStatus then holds the first page failure, 0 when none),
// or a failure: 0x82030002 no module recognised the data or none yielded a
// page, a module's fatal header status (code 13), 0xC20303E8, a failing
// seek, or the first decode failure when no page is left.
uint32_t ImageLoadFromStream(ImageRecord* image, DSIO* stream, uint32_t flags);

// Decodes page index, which is not decoded, through the image's open file
// (ImageDecodePageAt calls it; lastStatus is 0 on entry).  Returns the page,
// or null with lastStatus set.  A module without DecodePage decodes all
// pages in one pass and the file is closed afterwards, destroying pages that
// could not be decoded.  After a decode the stream's read buffers are
// dropped, or the file is closed when no page is left undecoded.  progress
// null: the page's own callback.
PageRecord* ImageDecodeFromFile(ImageRecord* image, uint32_t index, DCallback* progress);

// The format of the data in stream for in-file edits: the first readable
// format in registry order that answers Recognize with 1 and, opened for
// reading, reports at least one page.  Returns its registry index, or -1
// with *status 0x82030002 (none) or a failing seek's status.
int32_t ImageRecognizeExisting(DSIO* stream, uint32_t* status);

#endif

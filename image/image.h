// The image record: an ordered list of pages and, while pages of a loaded
// file are still undecoded, the open stream and the format module's handle.
//
// Contents
//   ImageRecord            the record behind an IMG_IMAGE handle
//   SaveState              preparation state of a save (built and released
//                          by the saver)
//   page list              insert, remove, find (internal operations)
//   file data              decode a page, close the file
//
// Ownership: every page in pages has ownerImage == this image and occurs
// once.  The image destroys its pages; IMG_PageDestroy leaves a page that
// has an owner alone.
#ifndef VKR_IMAGE_IMAGE_H
#define VKR_IMAGE_IMAGE_H

#include <stdint.h>

#include "core/growable.h"
#include "core/handles.h"
#include "formats/format_module.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

struct PageRecord;

// What a save keeps between preparing the pages and writing them, one entry
// per prepared page (arrays from the runtime allocator).  The saver builds
// it; ImageReleaseSaveState frees it on every path (also from
// IMG_ImageDestroy).
struct SaveState {
  PageDescriptor** sources;   // the pages' own descriptors (not owned)
  PageDescriptor** prepared;  // owned copies (MKallocI); their formatParams
                              // (ParameterSetCreate) and frameBuffer owned
  StepList** stepLists;       // owned conversion lists (MKallocI + placement new)
  uint32_t* statuses;
  uint32_t count;
  uint32_t formatIndex;
};

struct ImageRecord {
  uint32_t tag;  // kImageTag
  uint32_t reserved0;
  GrowableArray<PageRecord*> pages;  // growth policy -2: 8, 12, 18, 27, ...
  DSIO* fileStream;                  // open file of a loaded image, else null
  void* moduleHandle;                // module's handle for that stream (Open)
  const FormatFunctions* moduleFunctions;  // functions of the format that opened it
  uint32_t lastStatus;                     // last decode, load or save step
  uint32_t reserved1;
  SaveState save;
  IMG_PROGRESS_PROC callbackFunction;
  int64_t callbackUser;
  uint8_t reserved2[32];
};
static_assert(sizeof(ImageRecord) == 152, "image record size");

inline ImageRecord* ImageFromHandle(void* handle) { return static_cast<ImageRecord*>(handle); }

// ---- page list --------------------------------------------------------------

// Takes page out of image's page array (later entries move down) and clears
// its ownerImage.  false when the page is not in the array (ownerImage is
// then left alone).  Page emptying calls this for a page that has an owner.
bool ImageRemovePageEntry(ImageRecord* image, PageRecord* page);

// Position of page in image's array, or -1.
int32_t ImageIndexOfPage(const ImageRecord* image, const PageRecord* page);

// Inserts a page that has no owner at index (0..count); the page's owner
// becomes image.  0 or 0xC20303E8 (image and page unchanged).
uint32_t ImageInsertPageAt(ImageRecord* image, uint32_t index, PageRecord* page);

// Takes the page out of the image and destroys it.
void ImageDestroyPage(ImageRecord* image, PageRecord* page);

// ---- file data --------------------------------------------------------------

// Decodes page index of the image (lastStatus is set to 0 first, then to the
// outcome) and returns it, or null: index beyond the count, decoding failed,
// or the page is undecoded and the file is gone (lastStatus 0x82030011).
// progress null: the page's own callback.
PageRecord* ImageDecodePageAt(ImageRecord* image, uint32_t index, DCallback* progress);

// Destroys the pages never decoded, closes the module's handle and the
// stream, clears the file fields.
void ImageCloseFileData(ImageRecord* image);

// Frees the save preparation state and clears it.
void ImageReleaseSaveState(ImageRecord* image);

#endif

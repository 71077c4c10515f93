// Page records: building, emptying and freeing them, and cloning.
#ifndef VKR_CORE_PAGE_LIFE_H
#define VKR_CORE_PAGE_LIFE_H

#include "core/page.h"

// A new record with tag, empty name, empty parameter set, header of size 40,
// no background colour and the swap defaults; registered as a live handle.
// Null with *status 0xC20303E8 when out of memory.
PageRecord* PageRecordNew(uint32_t* status);

// Empties a page: takes it out of its image, releases the frame buffer and
// the vector object, clears the parameters, zeroes size and format; change
// flags become 2.  The record stays usable.
void PageEmpty(PageRecord* page);

// Empties and frees a record (whatever its owner).
void PageRecordFree(PageRecord* page);

// Copies a page, or its part inside rect (null: whole page), into a new
// record owned by the caller.  The source must be decoded.  (Defined with
// page creation in image/page_make.cpp: it copies through the colour
// operations.)
uint32_t PageCloneRecord(PageRecord* source, const VKR_RECT* rect, PageRecord** out);

// How PageEmpty takes a page out of the image that owns it: the image
// container's ImageRemovePageEntry, installed by the library's load
// (exports/lifecycle.cpp), so that the record layer needs no image.
using PageOwnerDetach = bool (*)(ImageRecord* owner, PageRecord* page);
void PageSetOwnerDetach(PageOwnerDetach detach);

#endif

// The image container: the image record, its page list and the exported
// image functions.
//
// Contents
//   page list        ImageRemovePageEntry, ImageIndexOfPage, ImageInsertPageAt,
//                    ImageDestroyPage
//   file data        ImageDecodePageAt, ImageCloseFileData, ImageReleaseSaveState
//   exported         IMG_Image*
//
// Image handles are tested for null only; page arguments for the page tag.
#include "image/image.h"

#include <new>
#include <string.h>

#include "core/page.h"
#include "core/page_life.h"
#include "core/parameter_set.h"
#include "image/load.h"
#include "vkrlib30.h"

// ---- page list --------------------------------------------------------------

int32_t ImageIndexOfPage(const ImageRecord* image, const PageRecord* page) {
  for (size_t i = 0; i < image->pages.size(); ++i)
    if (image->pages[i] == page) return static_cast<int32_t>(i);
  return -1;
}

// Only unlinks: the page record stays alive and passes to the caller, which must free it or hand
// it on.
bool ImageRemovePageEntry(ImageRecord* image, PageRecord* page) {
  if (!image || !page) return false;
  int32_t i = ImageIndexOfPage(image, page);
  // A page that belongs to another image ends here, with its ownerImage still naming that image.
  if (i < 0) return false;
  image->pages.Erase(static_cast<size_t>(i));
  page->ownerImage = nullptr;
  return true;
}

uint32_t ImageInsertPageAt(ImageRecord* image, uint32_t index, PageRecord* page) {
  // The owner is set only after the array has taken the page, so a failed insert leaves the page
  // ownerless and the caller still has to free it. That the page has no owner yet is a
  // precondition, not tested here.
  if (!image->pages.Insert(index, page)) return IMG_E_OUTOFMEMORY;
  page->ownerImage = image;
  return IMG_OK;
}

void ImageDestroyPage(ImageRecord* image, PageRecord* page) {
  // Unlinking comes first so that the array never holds a pointer to a freed record.
  ImageRemovePageEntry(image, page);
  PageRecordFree(page);
}

// ---- file data --------------------------------------------------------------

PageRecord* ImageDecodePageAt(ImageRecord* image, uint32_t index, DCallback* progress) {
  // Clears the outcome of earlier calls, because callers return lastStatus as their result. An
  // index beyond the count therefore gives null with lastStatus still IMG_OK.
  image->lastStatus = IMG_OK;
  if (index >= image->pages.size()) return nullptr;
  PageRecord* page = image->pages[index];
  // A decoded page needs neither stream nor module, so it is still returned after the file has
  // been closed.
  if (PageIsDecoded(&page->d)) return page;
  if (!image->fileStream || !image->moduleFunctions) {
    image->lastStatus = IMG_E_WRONGSTATE;
    return nullptr;
  }
  // Through the module that opened the file (image/load.cpp).
  return ImageDecodeFromFile(image, index, progress);
}

// Positions can change here: with pages 0 to 2 of which only page 1 is decoded, the image is left
// with one page, now at index 0.
void ImageCloseFileData(ImageRecord* image) {
  // Runs from the end because ImageDestroyPage erases the entry and moves later ones down; going
  // upwards would skip the entry after each erased one.
  for (size_t i = image->pages.size(); i-- > 0;) {
    PageRecord* page = image->pages[i];
    if (!PageIsDecoded(&page->d)) ImageDestroyPage(image, page);
  }
  // The module closes its handle while the stream is still held; the stream reference is released
  // after that.
  if (image->moduleFunctions && image->moduleFunctions->Close)
    image->moduleFunctions->Close(image->moduleHandle);
  if (image->fileStream) image->fileStream->Release();
  // With the three fields null, a second call neither closes nor releases anything twice, and
  // ImageDecodePageAt reports IMG_E_WRONGSTATE for an undecoded page.
  image->fileStream = nullptr;
  image->moduleHandle = nullptr;
  image->moduleFunctions = nullptr;
}

void ImageReleaseSaveState(ImageRecord* image) {
  SaveState& s = image->save;
  for (uint32_t i = 0; i < s.count; ++i) {
    // Either array, or single entries in it, may still be null when a save stopped while
    // preparing.
    if (s.prepared && s.prepared[i]) {
      PageDescriptor* d = s.prepared[i];
      // What the descriptor owns goes first, since it is reached through d.
      if (d->frameBuffer) d->frameBuffer->Release();
      ParameterSetDestroy(d->formatParams);
      MKfree(d);
    }
    if (s.stepLists && s.stepLists[i]) {
      // The list was built by placement new, so its destructor is called by hand before the block
      // is freed.
      s.stepLists[i]->~StepList();
      MKfree(s.stepLists[i]);
    }
  }
  MKfree(s.sources);
  MKfree(s.prepared);
  MKfree(s.stepLists);
  MKfree(s.statuses);
  // A zero count and null arrays make a repeated release find no entries, as when IMG_ImageDestroy
  // follows a finished save.
  memset(&s, 0, sizeof s);
}

// ---- exported ---------------------------------------------------------------

namespace {

PageRecord* AsPage(IMG_PAGE handle) { return PageFromHandle(handle); }

// A signed index of an existing page, as an unsigned position.
bool PageIndexValid(const ImageRecord* image, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < image->pages.size();
}

// The index of an insertion: negative appends; above the count is refused.
bool InsertionIndex(const ImageRecord* image, int32_t index, uint32_t* at) {
  // With 3 pages, -1 and 3 both give position 3 (append), 0 to 2 insert before that page, and 4 is
  // refused.
  size_t count = image->pages.size();
  if (index < 0) {
    *at = static_cast<uint32_t>(count);
    return true;
  }
  if (static_cast<size_t>(index) > count) return false;
  *at = static_cast<uint32_t>(index);
  return true;
}

}  // namespace

IMG_API IMG_STATUS VKR_CALL IMG_ImageCreateEmpty(IMG_IMAGE* out) {
  if (!out) return IMG_E_INVALIDARG;
  *out = nullptr;
  void* block = MKallocI(sizeof(ImageRecord), 255);
  if (!block) return IMG_E_OUTOFMEMORY;
  // Null stream, module and save fields are what lets an image that was never loaded or saved pass
  // through IMG_ImageDestroy.
  memset(block, 0, sizeof(ImageRecord));
  ImageRecord* image = new (block) ImageRecord();
  image->tag = kImageTag;
  // Registration is the last step that can fail, so only the record itself has to be undone.
  if (!HandleRegister(image)) {
    image->~ImageRecord();
    MKfree(block);
    return IMG_E_OUTOFMEMORY;
  }
  *out = reinterpret_cast<IMG_IMAGE>(image);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageDestroy(IMG_IMAGE handle) {
  if (!handle) return IMG_OK;
  ImageRecord* image = ImageFromHandle(handle);
  ImageReleaseSaveState(image);
  // Takes the undecoded pages along with the file; the loop after it destroys the decoded ones,
  // last first, so no entries have to move.
  ImageCloseFileData(image);
  while (!image->pages.empty()) ImageDestroyPage(image, image->pages[image->pages.size() - 1]);
  HandleUnregister(image);
  image->tag = 0;
  image->~ImageRecord();
  MKfree(image);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageGetPagesCount(IMG_IMAGE handle, uint32_t* count) {
  if (!handle) return IMG_E_INVALIDARG;
  if (count) *count = static_cast<uint32_t>(ImageFromHandle(handle)->pages.size());
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageGetPage(IMG_IMAGE handle, int32_t index, IMG_PAGE* out) {
  if (!handle || !out) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  if (!PageIndexValid(image, index)) return IMG_E_PAGEINDEX;
  *out = reinterpret_cast<IMG_PAGE>(image->pages[static_cast<size_t>(index)]);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageDecodePage(IMG_IMAGE handle, int32_t index) {
  if (!handle) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  // A page that does not exist is not "decoded": say so rather than 0.
  if (!PageIndexValid(image, index)) return IMG_E_PAGEINDEX;
  // The returned page is not needed, as lastStatus carries the outcome. With a module that decodes
  // all pages in one pass, other pages may be destroyed and positions shift.
  ImageDecodePageAt(image, static_cast<uint32_t>(index), nullptr);
  return image->lastStatus;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPage(IMG_IMAGE handle, int32_t index, IMG_PAGE pageHandle) {
  if (!handle) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  uint32_t at = 0;
  if (!InsertionIndex(image, index, &at)) return IMG_E_PAGEINDEX;
  PageRecord* page = AsPage(pageHandle);
  if (!page) return IMG_E_INVALIDARG;
  // Also refuses a page already in this same image, which keeps each page in the list once.
  if (page->ownerImage) return IMG_E_PAGEINOTHERIMAGE;
  return ImageInsertPageAt(image, at, page);
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPageCopy(IMG_IMAGE handle, int32_t index, IMG_PAGE pageHandle) {
  if (!handle) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  uint32_t at = 0;
  if (!InsertionIndex(image, index, &at)) return IMG_E_PAGEINDEX;
  if (!AsPage(pageHandle)) return IMG_E_INVALIDARG;
  IMG_PAGE copy = nullptr;
  // The source may belong to any image, since only the new, ownerless copy is inserted.
  uint32_t st = IMG_PageClone(pageHandle, &copy, nullptr);
  if (VKR_FAILED(st)) {
    image->lastStatus = st;
    return st;
  }
  PageRecord* page = AsPage(copy);
  uint32_t ins = ImageInsertPageAt(image, at, page);
  if (VKR_FAILED(ins)) {
    // The copy has no owner and the caller never saw its handle, so it is freed here.
    PageRecordFree(page);
    return ins;
  }
  return st;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageRemovePage(IMG_IMAGE handle, int32_t index, IMG_PAGE* out) {
  if (!handle || !out) return IMG_E_INVALIDARG;
  *out = nullptr;
  ImageRecord* image = ImageFromHandle(handle);
  if (!PageIndexValid(image, index)) return IMG_E_PAGEINDEX;
  // Decoding comes before removal because the stream and module belong to the image; once outside,
  // the page could no longer reach its file data.
  PageRecord* page = ImageDecodePageAt(image, static_cast<uint32_t>(index), nullptr);
  // Removes by pointer, not by index, because a one-pass decode may have destroyed earlier pages
  // and moved this one.
  if (page && ImageRemovePageEntry(image, page)) *out = reinterpret_cast<IMG_PAGE>(page);
  return image->lastStatus;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePage(IMG_IMAGE handle, int32_t index) {
  if (!handle) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  if (!PageIndexValid(image, index)) return IMG_E_PAGEINDEX;
  // The page is not decoded first. The file stays open even if this was the last undecoded page; a
  // later load or close releases it.
  ImageDestroyPage(image, image->pages[static_cast<size_t>(index)]);
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageSwapPages(IMG_IMAGE handle, int32_t a, int32_t b) {
  if (!handle) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  if (!PageIndexValid(image, a) || !PageIndexValid(image, b)) return IMG_E_PAGEINDEX;
  // Only the order changes. An undecoded page carries its own filePageIndex, so it still decodes
  // from the right place in the file.
  PageRecord* t = image->pages[static_cast<size_t>(a)];
  image->pages[static_cast<size_t>(a)] = image->pages[static_cast<size_t>(b)];
  image->pages[static_cast<size_t>(b)] = t;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageFindPageIndex(IMG_IMAGE handle, IMG_PAGE pageHandle, int32_t* index) {
  if (!handle || !index) return IMG_E_INVALIDARG;
  PageRecord* page = AsPage(pageHandle);
  if (!page) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  // Three answers come with IMG_OK: -2 for a page without owner, -1 for one in another image,
  // otherwise its position.
  if (!page->ownerImage) {
    *index = -2;
    return IMG_OK;
  }
  *index = -1;
  if (page->ownerImage != image) return IMG_OK;
  int32_t i = ImageIndexOfPage(image, page);
  // The page names this image as owner but is not in its list, so the two records disagree; index
  // stays -1.
  if (i < 0) return IMG_E_WRONGSTATE;
  *index = i;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageSetCallback(IMG_IMAGE handle, IMG_PROGRESS_PROC proc, int64_t userValue) {
  if (!handle) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  // A load copies this pair to each page it creates, so it must be set before loading; pages
  // already loaded keep their own.
  image->callbackFunction = proc;
  image->callbackUser = userValue;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageCloseFileData(IMG_IMAGE handle) {
  if (!handle) return IMG_E_INVALIDARG;
  ImageCloseFileData(ImageFromHandle(handle));
  return IMG_OK;
}

// Loading images from files and memory, and decoding their pages.
//
// Contents
//   progress helpers       the rest of a decode's range for its steps
//   page headers           what GetPageInfo must leave, frame buffers
//   decoding               one page (DecodePage) or all at once (DecodePages)
//   opening                ranking the candidates, creating the pages
//   loading                ImageLoadFromStream
//   recognising            ImageRecognizeExisting (in-file edits)
//   exported               IMG_ImageLoadW / A, IMG_ImageLoadFromMemory
//                          (IMG_ImageLoadFromIStream: load_win32.cpp)
#include "image/load.h"

#include <new>
#include <string.h>

#include "core/page.h"
#include "core/page_life.h"
#include "core/runtime/progress.h"
#include "core/swap.h"
#include "formats/registry.h"
#include "image/decode_steps.h"
#include "vkrlib30.h"

namespace {

constexpr uint32_t kDecodeScale = 1000000;  // one decode's progress range
constexpr uint32_t kLoadScale = 10000;      // one stage per page of a load

// ---- progress helpers -------------------------------------------------------

// What follows a decoder on the same parent: the part of the decoder
// cascade's range it did not use.  The parent's run was opened by that
// cascade (or is opened here when the decoder reported nothing).
class ProgressTail final : public DCallback {
 public:
  ProgressTail(DCallback* parent, const DCallbackCascade& used) : parent_(parent) {
    uint32_t position = 0, total = 0;
    used.Position(&position, &total);
    started_ = position > 0;
    if (total == 0) total = kDecodeScale;
    scale_ = total;
    base_ = position < total ? position : total;
    reported_ = base_;
  }
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* user) override {
    if (proc) *proc = nullptr;
    if (user) *user = 0;
  }
  void VKR_CALL Start(uint32_t total) override {
    total_ = total;
    position_ = 0;
  }
  int VKR_CALL Tick(uint32_t step) override {
    if (!parent_) return 1;
    if (!started_) {
      parent_->Start(scale_);
      if (base_ && !parent_->Tick(base_)) return 0;
      started_ = true;
    }
    uint64_t p = static_cast<uint64_t>(position_) + step;
    if (total_ && p > total_) p = total_;
    position_ = static_cast<uint32_t>(p);
    const uint64_t span = scale_ - base_;
    const uint32_t at = base_ + static_cast<uint32_t>(total_ ? span * position_ / total_ : 0);
    const uint32_t delta = at > reported_ ? at - reported_ : 0;
    reported_ = at > reported_ ? at : reported_;
    return parent_->Tick(delta);
  }
  void VKR_CALL Finish() override {
    if (parent_ && started_) parent_->Finish();
  }

 private:
  DCallback* parent_;
  bool started_ = false;
  uint32_t scale_ = kDecodeScale, base_ = 0, reported_ = 0;
  uint32_t total_ = 0, position_ = 0;
};

// ---- page headers -----------------------------------------------------------

// What GetPageInfo must leave for the library to use the page: a raster
// format with a positive size, its bits per pixel (filled in when the
// module left 0) and a palette count the palette holds; or a vector page.
bool HeaderUsable(PageDescriptor* d) {
  if (d->pixelFormat == IMG_PF_VECTOR) return true;
  const uint32_t bpp = BitsPerPixelOfFormat(d->pixelFormat);
  VKR_BITMAPINFOHEADER& h = d->bitmapInfo;
  if (bpp == 0 || h.biWidth <= 0 || h.biHeight <= 0) return false;
  if (h.biBitCount == 0) h.biBitCount = static_cast<uint16_t>(bpp);
  if (h.biBitCount != bpp) return false;
  return h.biClrUsed <= (d->pixelFormat == IMG_PF_MONO ? 2u : 256u);
}

// A frame buffer for the page's header (vector pages have none).  One the
// page holds already loses its store, so that the module sizes it.
// *made tells whether a new one was made (to release it after a failure).
uint32_t GiveFrameBuffer(PageRecord* page, bool* made) {
  *made = false;
  PageDescriptor* d = &page->d;
  if (PageIsVector(d)) return IMG_OK;
  if (d->frameBuffer) {
    d->frameBuffer->FreeStore();
    return IMG_OK;
  }
  uint32_t st = IMG_OK;
  DFrameBuffer* fb = CreatePageFrameBuffer(page, PageWidth(d), PageHeight(d), PageBpp(d), 4, &st);
  if (!fb) return IMG_FAILED(st) ? st : IMG_E_OUTOFMEMORY;
  d->frameBuffer = fb;
  *made = true;
  return IMG_OK;
}

void DropFrameBuffer(PageRecord* page) {
  if (page->d.frameBuffer) page->d.frameBuffer->Release();
  page->d.frameBuffer = nullptr;
}

bool AnyUndecoded(const ImageRecord* image) {
  for (size_t i = 0; i < image->pages.size(); ++i)
    if (!PageIsDecoded(&image->pages[i]->d)) return true;
  return false;
}

// After a decode: keep the file while pages wait, else close it.
void AfterDecode(ImageRecord* image) {
  if (!image->fileStream) return;
  if (AnyUndecoded(image))
    image->fileStream->FreeTempBuffers();
  else
    ImageCloseFileData(image);
}

// The callback a decode reports to when the caller gives none: the page's
// own function, on an object of its own (the steps route the page's
// callback elsewhere while they run).
struct OwnProgress {
  DCallbackImpl callback;
  explicit OwnProgress(PageRecord* page) {
    IMG_PROGRESS_PROC proc = nullptr;
    int64_t user = 0;
    page->callback.GetExtCallBack(&proc, &user);
    callback.SetExtCallBack(proc, user);
  }
};

// ---- decoding ---------------------------------------------------------------

// All undecoded pages in one pass (a module without DecodePage).  The file
// is closed afterwards in every case; pages that are still not decoded are
// destroyed with it, and so are pages whose steps failed (they do not show
// what the file holds).  Returns the page that was asked for, or null.
PageRecord* DecodeAllAtOnce(ImageRecord* image, PageRecord* wanted, DCallback* progress, bool* closed) {
  *closed = false;
  const FormatFunctions* fn = image->moduleFunctions;
  OwnProgress own(wanted);
  if (!progress) progress = &own.callback;
  GrowableArray<PageRecord*> pages;
  for (size_t i = 0; i < image->pages.size(); ++i)
    if (!PageIsDecoded(&image->pages[i]->d) && !pages.Append(image->pages[i])) {
      image->lastStatus = IMG_E_OUTOFMEMORY;
      return nullptr;
    }
  const uint32_t count = static_cast<uint32_t>(pages.size());

  // The arrays, then the frame buffers; a failure there leaves the pages and
  // the file as they were.
  PageDescriptor** descriptors = static_cast<PageDescriptor**>(MKallocI(sizeof(PageDescriptor*) * (count + 1), 255));
  ConversionStepList** lists =
      static_cast<ConversionStepList**>(MKallocI(sizeof(ConversionStepList*) * (count + 1), 255));
  StepList* steps = static_cast<StepList*>(MKallocI(sizeof(StepList) * (count + 1), 255));
  GrowableArray<uint8_t> made;
  uint32_t st = descriptors && lists && steps && made.Reserve(count) ? IMG_OK : IMG_E_OUTOFMEMORY;
  for (uint32_t i = 0; i < count && !IMG_FAILED(st); ++i) {
    bool fresh = false;
    st = GiveFrameBuffer(pages[i], &fresh);
    made.Append(fresh ? 1 : 0);
  }
  if (IMG_FAILED(st)) {
    for (uint32_t i = 0; i < made.size(); ++i)
      if (made[i]) DropFrameBuffer(pages[i]);
    MKfree(descriptors);
    MKfree(lists);
    MKfree(steps);
    image->lastStatus = st;
    return nullptr;
  }
  {
    for (uint32_t i = 0; i < count; ++i) {
      new (&steps[i]) StepList();
      descriptors[i] = &pages[i]->d;
      lists[i] = &steps[i];
    }
    DCallbackCascade cascade;
    if (progress) cascade.ChainTo(progress);
    cascade.InitInternalCallBack(1, kDecodeScale);
    st = fn->DecodePages(image->moduleHandle, count, image->fileStream, descriptors, lists, &cascade);
    if (IMG_FAILED(st)) {
      cascade.FinishInternalCallBack();
    } else {
      st = IMG_OK;
      // Every page is decoded; the steps of each run on the rest of the range.
      ProgressTail tail(progress, cascade);
      DCallbackCascade perPage;
      perPage.ChainTo(&tail);
      perPage.InitInternalCallBack(count, kLoadScale);
      bool stopped = false;
      for (uint32_t i = 0; i < count; ++i) {
        PageRecord* page = pages[i];
        if (stopped) break;  // left undecoded: destroyed below
        const int32_t fileIndex = page->d.filePageIndex;
        page->d.filePageIndex = -1;
        uint32_t sst = ApplyDecodeSteps(page, steps[i], &perPage);
        if (IMG_FAILED(sst)) {
          // Its corrections are incomplete: it goes with the file.
          if (!IMG_FAILED(st)) st = sst;
          page->d.filePageIndex = fileIndex;
          stopped = VKR_IS_CANCEL(sst);
        }
        if (!stopped && i + 1 < count && !perPage.CheckInternalCallBack()) {
          if (!IMG_FAILED(st)) st = IMG_E_CANCELLED;
          stopped = true;
        }
      }
      perPage.FinishInternalCallBack();
      tail.Finish();
    }
    for (uint32_t i = 0; i < count; ++i) steps[i].~StepList();
  }
  MKfree(descriptors);
  MKfree(lists);
  MKfree(steps);
  image->lastStatus = st;

  const bool ok = PageIsDecoded(&wanted->d);
  ImageCloseFileData(image);
  *closed = true;
  if (!ok && !IMG_FAILED(image->lastStatus)) image->lastStatus = IMG_E_WRONGSTATE;
  return ok ? wanted : nullptr;
}

// One page through DecodePage.
PageRecord* DecodeOne(ImageRecord* image, PageRecord* page, DCallback* progress) {
  const FormatFunctions* fn = image->moduleFunctions;
  OwnProgress own(page);
  DCallback* parent = progress ? progress : &own.callback;
  bool made = false;
  uint32_t st = GiveFrameBuffer(page, &made);
  if (IMG_FAILED(st)) {
    image->lastStatus = st;
    return nullptr;
  }
  StepList steps;
  DCallbackCascade cascade;
  cascade.ChainTo(parent);
  cascade.InitInternalCallBack(1, kDecodeScale);
  st = fn->DecodePage(image->moduleHandle, static_cast<uint32_t>(page->d.filePageIndex), image->fileStream,
                      &page->d, &steps, &cascade);
  if (IMG_FAILED(st)) {
    cascade.FinishInternalCallBack();
    if (made) DropFrameBuffer(page);
    image->lastStatus = st;
    return nullptr;
  }
  page->d.filePageIndex = -1;
  if (steps.empty()) {
    cascade.FinishInternalCallBack();
  } else {
    ProgressTail tail(parent, cascade);
    st = ApplyDecodeSteps(page, steps, &tail);
    tail.Finish();
    if (IMG_FAILED(st)) image->lastStatus = st;
  }
  return page;
}

// What a decode did for the page asked for.
struct Decoded {
  PageRecord* page = nullptr;  // the decoded page, or null
  bool gone = false;           // the page was destroyed on the way
  bool onePass = false;        // all pages were decoded at once (the file is closed)
};

// Decodes page index (lastStatus 0 on entry).
Decoded DecodeAt(ImageRecord* image, uint32_t index, DCallback* progress) {
  Decoded out;
  if (index >= image->pages.size()) return out;
  PageRecord* page = image->pages[index];
  if (PageIsDecoded(&page->d)) {
    out.page = page;
    return out;
  }
  const FormatFunctions* fn = image->moduleFunctions;
  if (!image->fileStream || !fn || (!fn->DecodePage && !fn->DecodePages)) {
    image->lastStatus = IMG_E_WRONGSTATE;
    return out;
  }
  if (!fn->DecodePage) {
    out.onePass = true;
    bool closed = false;
    out.page = DecodeAllAtOnce(image, page, progress, &closed);
    out.gone = closed && out.page == nullptr;
    return out;
  }
  out.page = DecodeOne(image, page, progress);
  AfterDecode(image);
  return out;
}

// ---- opening ----------------------------------------------------------------

bool IsHeaderFatal(uint32_t status) { return (status >> 30) == 2u && VKR_STATUS_CODE(status) == 13u; }

void DestroyAllPages(ImageRecord* image) {
  while (!image->pages.empty()) ImageDestroyPage(image, image->pages[image->pages.size() - 1]);
}

void ForgetModule(ImageRecord* image) {
  if (image->moduleFunctions && image->moduleFunctions->Close) image->moduleFunctions->Close(image->moduleHandle);
  image->moduleHandle = nullptr;
  image->moduleFunctions = nullptr;
}

enum class Opened { kYes, kNo, kEnd };

// Tries one candidate format.  kYes: the module opened the data and
// described at least one page (the image holds the pages and the module);
// kNo: try the next one; kEnd: the load ends with *status.
Opened TryCandidate(ImageRecord* image, DSIO* stream, uint32_t index, uint32_t* status) {
  const FormatRegistry& registry = Formats();
  const FormatFunctions* fn = registry.Functions(index);
  DestroyAllPages(image);
  int64_t at = stream->Seek(0, VKR_SEEK_SET);
  if (at < 0) {
    *status = VKR_STATUS_FROM_I64(at);
    return Opened::kEnd;
  }
  if (!fn->Open || !fn->GetPageCount || !fn->GetPageInfo) return Opened::kNo;
  void* handle = nullptr;
  if (IMG_FAILED(fn->Open(VKR_FMT_OPEN_READ, &handle))) return Opened::kNo;
  uint32_t count = 0;
  if (IMG_FAILED(fn->GetPageCount(handle, stream, &count))) {
    if (fn->Close) fn->Close(handle);
    return Opened::kNo;
  }
  image->moduleHandle = handle;
  image->moduleFunctions = fn;
  const VectorFunctions* vector = registry.Vector(index);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t st = IMG_OK;
    PageRecord* page = PageRecordNew(&st);
    if (page && IMG_FAILED(ImageInsertPageAt(image, static_cast<uint32_t>(image->pages.size()), page))) {
      PageRecordFree(page);
      page = nullptr;
    }
    if (!page) {
      DestroyAllPages(image);
      ForgetModule(image);
      *status = IMG_E_OUTOFMEMORY;
      return Opened::kEnd;
    }
    page->d.filePageIndex = static_cast<int32_t>(i);
    page->vectorFunctions = vector;
    st = fn->GetPageInfo(handle, i, stream, &page->d);
    if (!IMG_FAILED(st) && !HeaderUsable(&page->d)) st = IMG_E_INVALIDFORMAT;
    if (IMG_FAILED(st)) {
      ImageDestroyPage(image, page);
      if (IsHeaderFatal(st)) {
        DestroyAllPages(image);
        ForgetModule(image);
        *status = st;
        return Opened::kEnd;
      }
      continue;  // this file page is left out; the next ones keep their indices
    }
    page->d.filePageIndex = static_cast<int32_t>(i);  // whatever the module wrote
    if (page->d.pixelFormat == IMG_PF_GRAY8 || page->d.pixelFormat == IMG_PF_GRAYA16) PageSetGrayPalette(&page->d);
  }
  if (!image->pages.empty()) return Opened::kYes;
  ForgetModule(image);
  return Opened::kNo;
}

// Ranks every readable format and tries the candidates, best rank first,
// each rank in registry order.  Returns the accepted index or -1 with
// *status set.
int32_t OpenWithBestModule(ImageRecord* image, DSIO* stream, uint32_t* status) {
  const FormatRegistry& registry = Formats();
  const uint32_t formats = registry.Count();
  GrowableArray<uint8_t> rank;
  if (!rank.Reserve(formats + 1)) {
    *status = IMG_E_OUTOFMEMORY;
    return -1;
  }
  for (uint32_t i = 0; i < formats; ++i) {
    uint8_t r = 0;
    const FormatFunctions* fn = registry.Functions(i);
    if (FormatIsReadable(registry.Info(i)) && fn->Recognize) {
      int64_t at = stream->Seek(0, VKR_SEEK_SET);
      if (at < 0) {
        *status = VKR_STATUS_FROM_I64(at);
        return -1;
      }
      uint32_t answer = fn->Recognize(stream);
      if (answer >= VKR_RANK_FIRST && answer <= VKR_RANK_THIRD) r = static_cast<uint8_t>(answer);
    }
    rank.Append(r);
  }
  for (uint8_t r = VKR_RANK_FIRST; r <= VKR_RANK_THIRD; ++r)
    for (uint32_t i = 0; i < formats; ++i) {
      if (rank[i] != r) continue;
      switch (TryCandidate(image, stream, i, status)) {
        case Opened::kYes: return static_cast<int32_t>(i);
        case Opened::kEnd: return -1;
        case Opened::kNo: break;
      }
    }
  *status = IMG_E_NODATA;
  return -1;
}

// ---- recognising ------------------------------------------------------------

}  // namespace

int32_t ImageRecognizeExisting(DSIO* stream, uint32_t* status) {
  const FormatRegistry& registry = Formats();
  for (uint32_t i = 0; i < registry.Count(); ++i) {
    const FormatFunctions* fn = registry.Functions(i);
    if (!FormatIsReadable(registry.Info(i)) || !fn->Recognize) continue;
    int64_t at = stream->Seek(0, VKR_SEEK_SET);
    if (at < 0) {
      *status = VKR_STATUS_FROM_I64(at);
      return -1;
    }
    if (fn->Recognize(stream) != VKR_RANK_FIRST) continue;
    if (!fn->Open || !fn->GetPageCount) continue;
    at = stream->Seek(0, VKR_SEEK_SET);
    if (at < 0) {
      *status = VKR_STATUS_FROM_I64(at);
      return -1;
    }
    void* handle = nullptr;
    if (IMG_FAILED(fn->Open(VKR_FMT_OPEN_READ, &handle))) continue;
    uint32_t count = 0;
    uint32_t st = fn->GetPageCount(handle, stream, &count);
    if (fn->Close) fn->Close(handle);
    if (!IMG_FAILED(st) && count > 0) {
      *status = IMG_OK;
      return static_cast<int32_t>(i);
    }
  }
  *status = IMG_E_NODATA;
  return -1;
}

PageRecord* ImageDecodeFromFile(ImageRecord* image, uint32_t index, DCallback* progress) {
  return DecodeAt(image, index, progress).page;
}

uint32_t ImageLoadFromStream(ImageRecord* image, DSIO* stream, uint32_t flags) {
  if (!image->pages.empty()) {
    stream->Release();
    return IMG_E_IMAGENOTEMPTY;
  }
  ImageCloseFileData(image);  // file data of pages deleted by the caller
  image->lastStatus = IMG_OK;
  uint32_t status = IMG_OK;
  const int32_t index = OpenWithBestModule(image, stream, &status);
  if (index < 0) {
    stream->Release();
    image->lastStatus = status;
    return status;
  }
  image->fileStream = stream;
  for (size_t i = 0; i < image->pages.size(); ++i)
    image->pages[i]->callback.SetExtCallBack(image->callbackFunction, image->callbackUser);

  if (flags & kLoadLazy) {
    stream->FreeTempBuffers();
    return static_cast<uint32_t>(index);
  }

  const FormatFunctions* fn = image->moduleFunctions;
  const size_t pageCount = image->pages.size();
  const uint32_t toDecode =
      (fn->DecodePages && !(fn->DecodePage && pageCount < 2)) ? 1u : static_cast<uint32_t>(pageCount);
  DCallbackCascade cascade;
  cascade.SetExtCallBack(image->callbackFunction, image->callbackUser);
  cascade.InitInternalCallBack(toDecode, kLoadScale);
  uint32_t firstFailure = IMG_OK;
  bool cancelled = false;
  size_t at = 0;  // position of the next page to decode
  uint32_t done = 0;
  for (; done < toDecode && at < image->pages.size(); ++done) {
    PageRecord* page = image->pages[at];
    if (!PageIsDecoded(&page->d)) {
      image->lastStatus = IMG_OK;
      const Decoded decoded = DecodeAt(image, static_cast<uint32_t>(at), &cascade);
      const uint32_t st = image->lastStatus;
      // A one-pass decode reports the failures of the pages it dropped; a
      // page decoded alone fails with its own decoder or steps.
      if (decoded.page && decoded.onePass && IMG_FAILED(st) && !IMG_FAILED(firstFailure)) firstFailure = st;
      if (!decoded.page || (IMG_FAILED(st) && !decoded.onePass)) {
        if (!IMG_FAILED(firstFailure)) firstFailure = IMG_FAILED(st) ? st : IMG_E_WRONGSTATE;
        if (decoded.onePass)
          ImageCloseFileData(image);  // the pass that was to decode them all failed
        else if (!decoded.gone)
          ImageDestroyPage(image, page);
        cancelled = VKR_IS_CANCEL(st);
        if (cancelled) {
          ++done;
          break;
        }
        if (done + 1 < toDecode && !cascade.CheckInternalCallBack()) {
          cancelled = true;
          ++done;
          break;
        }
        continue;
      }
    }
    ++at;
    if (done + 1 < toDecode && !cascade.CheckInternalCallBack()) {
      if (!IMG_FAILED(firstFailure)) firstFailure = IMG_E_CANCELLED;
      cancelled = true;
      ++done;
      break;
    }
  }
  cascade.FinishInternalCallBack();
  if (cancelled) {
    // The pages this load was to decode and did not are dropped as failures.
    if (!IMG_FAILED(firstFailure)) firstFailure = IMG_E_CANCELLED;
    for (uint32_t left = toDecode - done; left > 0 && at < image->pages.size(); --left) {
      PageRecord* page = image->pages[at];
      if (PageIsDecoded(&page->d))
        ++at;
      else
        ImageDestroyPage(image, page);
    }
  }
  AfterDecode(image);
  if (image->pages.empty()) {
    ImageCloseFileData(image);
    image->lastStatus = IMG_FAILED(firstFailure) ? firstFailure : IMG_E_NODATA;
    return image->lastStatus;
  }
  image->lastStatus = firstFailure;
  return static_cast<uint32_t>(index);
}

// ---- exported ---------------------------------------------------------------

namespace {

// Checks of every load: the image, then emptiness (nothing is opened for
// an image that has pages).
uint32_t LoadCheck(IMG_IMAGE handle) {
  if (!handle) return IMG_E_INVALIDARG;
  if (!ImageFromHandle(handle)->pages.empty()) return IMG_E_IMAGENOTEMPTY;
  return IMG_OK;
}

uint32_t LoadCreated(IMG_IMAGE handle, int64_t created, DSIO* stream, uint32_t flags) {
  if (created < 0 || !stream) {
    if (stream) stream->Release();
    return created < 0 ? VKR_STATUS_FROM_I64(created) : IMG_E_OUTOFMEMORY;
  }
  return ImageLoadFromStream(ImageFromHandle(handle), stream, flags);
}

}  // namespace

// Loads the file at path (opened for reading).  Result: the registry index
// of the format that read it, or a failure (see ImageLoadFromStream).
IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadW(IMG_IMAGE image, const VKR_WCHAR* path, uint32_t flags) {
  uint32_t st = LoadCheck(image);
  if (st != IMG_OK) return st;
  if (!path) return IMG_E_INVALIDARG;
  DSIO* stream = nullptr;
  int64_t created = DMappedFile_CreateW(&stream, path, VKR_OPEN_EXISTING, VKR_ACCESS_READ);
  return LoadCreated(image, created, stream, flags);
}

// The 8-bit path goes to the runtime's 8-bit file creation unchanged.
IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadA(IMG_IMAGE image, const char* path, uint32_t flags) {
  uint32_t st = LoadCheck(image);
  if (st != IMG_OK) return st;
  if (!path) return IMG_E_INVALIDARG;
  DSIO* stream = nullptr;
  int64_t created = DMappedFile_CreateA(&stream, path, VKR_OPEN_EXISTING, VKR_ACCESS_READ);
  return LoadCreated(image, created, stream, flags);
}

// Loads from the caller's block, always decoding at once.  The block must
// stay valid while the image keeps file data (a module that decodes pages
// one by one may leave some for later).
IMG_API IMG_STATUS VKR_CALL IMG_ImageLoadFromMemory(IMG_IMAGE image, const void* data, uint64_t size) {
  uint32_t st = LoadCheck(image);
  if (st != IMG_OK) return st;
  DSIO* stream = nullptr;
  int64_t created = DFixedMemoryBlock_Create(&stream, const_cast<void*>(data), size, VKR_ACCESS_READ);
  return LoadCreated(image, created, stream, 0);
}

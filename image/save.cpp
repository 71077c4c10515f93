// Saving images to files and streams, and editing pages inside files.
//
// Contents
//   preparation     checks, prepared copies, PrepareSave
//   row sources     a ColorConverter per page behind the module's row reader
//   vector pages    rasterised into a temporary descriptor
//   writing         progress, whole pages, WritePages / InsertPages
//   insertion, deletion, moves
//   exported        IMG_ImageSaveToFileW / A, IMG_ImageInsertPagesToFileW / A,
//                   IMG_ImageDeletePagesInFileW / A, IMG_ImageMovePagesInFileW / A,
//                   ImageSaveToStream (ordinal 194); the COM stream forms are
//                   in save_win32.cpp
#include "image/save.h"

#include <new>
#include <string.h>

#include "color/convert.h"
#include "core/ops/scoped.h"
#include "core/page.h"
#include "core/parameter_set.h"
#include "core/platform/platform.h"
#include "core/runtime/progress.h"
#include "core/swap.h"
#include "formats/param_descriptors.h"
#include "formats/registry.h"
#include "image/load.h"
#include "vkrlib30.h"

namespace {

// Saves pages through a format module in two phases that share image->save. Preparation checks the
// pages, makes descriptor copies and step lists, and lets the module's PrepareSave work on them;
// writing turns the result into row converters, which the module's WritePages or InsertPages pulls
// rows from. ImagePrepareSave must succeed before ImageWriteSave, which releases the state
// whatever its outcome. Deleting and moving pages needs no image: the format is recognised from
// the stream and its module edits the stream directly. The file functions wrap these paths in
// opening and closing a file.
constexpr uint32_t kSaveScale = 10000;

// Zeroed array with one spare element, so a count of 0 still asks for memory and null means only
// that memory ran out. No constructors run, so T has to be plain data.
template <typename T>
T* AllocArray(uint32_t count) {
  void* p = MKallocI(sizeof(T) * (static_cast<size_t>(count) + 1), 255);
  if (p) memset(p, 0, sizeof(T) * (static_cast<size_t>(count) + 1));
  return static_cast<T*>(p);
}

// ---- preparation --------------------------------------------------------------

// The prepared copy of a page's descriptor: everything from the pixel format
// to the vector object, without frame buffer or vector picture, with its own
// copy of the parameters.
PageDescriptor* NewPreparedCopy(const PageDescriptor* source, uint32_t* status) {
  PageDescriptor* d = static_cast<PageDescriptor*>(MKallocI(sizeof(PageDescriptor), 255));
  if (!d) {
    *status = IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  // The byte copy also duplicates the source's pointers. Those the copy must not share are cleared
  // below, and formatParams is replaced before a failure path can destroy it; otherwise the page's
  // own set would be freed.
  memcpy(d, source, sizeof *d);
  d->frameBuffer = nullptr;
  d->enhMetafile = nullptr;
  memset(d->vectorState, 0, sizeof d->vectorState);
  d->vectorObject = nullptr;
  d->formatParams = ParameterSetCreate();
  *status = d->formatParams ? IMG_OK : IMG_E_OUTOFMEMORY;
  if (d->formatParams && source->formatParams) *status = d->formatParams->CopyFrom(source->formatParams);
  if (IMG_FAILED(*status)) {
    ParameterSetDestroy(d->formatParams);
    MKfree(d);
    return nullptr;
  }
  return d;
}

// For a new file the first page's format parameter overwrites targetId; for an insertion targetId
// is the format of the existing file. A failure may leave image->save half filled, and
// ImagePrepareSave releases it.
uint32_t PrepareChecked(ImageRecord* image, bool newFile, uint32_t targetId) {
  const FormatRegistry& registry = Formats();
  if (image->pages.empty()) return IMG_E_INVALIDARG;
  if (newFile) {
    ParameterSet* set = image->pages[0]->d.formatParams;
    uint32_t type = 0;
    // The type is tested first, so GetLong is called only on a value stored as a long.
    if (!set || set->GetType(kParamFormat, &type) != IMG_OK || type != VKR_PARAM_LONG ||
        set->GetLong(kParamFormat, &targetId) != IMG_OK)
      return IMG_E_NOOUTPUTFORMAT;
  }
  const int32_t found = registry.FindById(targetId);
  if (found < 0 || !FormatIsWritable(registry.Info(static_cast<uint32_t>(found)))) return IMG_E_NOOUTPUTFORMAT;
  const uint32_t index = static_cast<uint32_t>(found);
  const FormatInfo* info = registry.Info(index);
  const FormatFunctions* fn = registry.Functions(index);
  if ((newFile ? !fn->WritePages : !fn->InsertPages) || !fn->PrepareSave) return IMG_E_NOTIMPL;

  // A format without multi-page support takes page 0 alone: an image of three pages gives a count
  // of 1, and pages 1 and 2 are neither checked nor saved.
  const uint32_t count = FormatIsMultiPage(info) ? static_cast<uint32_t>(image->pages.size()) : 1u;
  // Every page is checked before anything is allocated, so an undecoded page or a wrong format
  // costs no cleanup.
  for (uint32_t i = 0; i < count; ++i) {
    const PageDescriptor* d = &image->pages[i]->d;
    if (!PageIsDecoded(d)) return IMG_E_NOTDECODED;
    uint32_t type = 0, id = 0;
    if (!d->formatParams || d->formatParams->GetType(kParamFormat, &type) != IMG_OK || type != VKR_PARAM_LONG ||
        d->formatParams->GetLong(kParamFormat, &id) != IMG_OK)
      return IMG_E_NOOUTPUTFORMAT;
    // One file holds one format. For a new file page 0 matches by definition, and this test
    // compares the later pages with it.
    if (id != targetId) return IMG_E_DIFFERENTFORMATS;
  }

  // The arrays go straight into the image's state, so a partial allocation is still found by the
  // release.
  SaveState& s = image->save;
  s.sources = AllocArray<PageDescriptor*>(count);
  s.prepared = AllocArray<PageDescriptor*>(count);
  s.stepLists = AllocArray<StepList*>(count);
  s.statuses = AllocArray<uint32_t>(count);
  s.formatIndex = index;
  if (!s.sources || !s.prepared || !s.stepLists || !s.statuses) return IMG_E_OUTOFMEMORY;
  for (uint32_t i = 0; i < count; ++i) {
    PageRecord* page = image->pages[i];
    s.sources[i] = &page->d;
    uint32_t st = IMG_OK;
    s.prepared[i] = NewPreparedCopy(&page->d, &st);
    // Raised before the null test, so the release also visits an entry that is only partly built.
    // A failed copy of the third page leaves a count of 3 with prepared[2] null.
    s.count = i + 1;  // what the release has to free
    if (!s.prepared[i]) return st;
    void* list = MKallocI(sizeof(StepList), 255);
    if (!list) return IMG_E_OUTOFMEMORY;
    s.stepLists[i] = new (list) StepList();
    // The format's save parameters on the copy, with the image type its
    // pixel format is saved with by default.
    st = ChooseImageType(registry, s.prepared[i]->formatParams, page->d.pixelFormat, index);
    if (IMG_FAILED(st)) return st;
  }

  // PrepareSave takes an array of ConversionStepList pointers, which an array of StepList pointers
  // cannot stand in for, so each pointer is converted singly. Only this temporary array is freed
  // afterwards; the lists stay with the save state.
  ConversionStepList** lists = AllocArray<ConversionStepList*>(count);
  if (!lists) return IMG_E_OUTOFMEMORY;
  for (uint32_t i = 0; i < count; ++i) lists[i] = s.stepLists[i];
  // The statuses filled here steer WritePrepared: they end the page run early or ask for a page as
  // a whole.
  uint32_t st = fn->PrepareSave(count, s.sources, s.prepared, lists, s.statuses);
  MKfree(lists);
  return st;
}

// ---- row sources ----------------------------------------------------------------

struct RowSource {
  ColorConverter converter;
};

// Row callback handed to the module together with its RowSource as context. It carries no row
// number: each call yields the converter's next row, so the module has to take rows in order.
uint32_t VKR_CALL NextConvertedRow(uint8_t* row, void* context) {
  if (!row || !context) return IMG_E_INVALIDARG;
  return static_cast<RowSource*>(context)->converter.ConvertRow(row);
}

// Counterpart of the placement new in MakeRowSource: the destructor runs explicitly, then the raw
// memory is freed. Null is accepted because WriteJob passes entries that were never filled.
void FreeRowSource(RowSource* source) {
  if (!source) return;
  source->~RowSource();
  MKfree(source);
}

// ---- vector pages -----------------------------------------------------------------

void FreeRaster(PageDescriptor* d) {
  if (!d) return;
  if (d->frameBuffer) d->frameBuffer->Release();
  MKfree(d);  // formatParams is the prepared copy's, not this descriptor's
}

// A raster descriptor of the vector page made from its prepared copy, drawn
// by the page's vector functions for the target format.
uint32_t Rasterize(PageRecord* page, const PageDescriptor* prepared, DCallback* progress, PageDescriptor** out) {
  *out = nullptr;
  const VectorFunctions* vf = page->vectorFunctions;
  if (!vf) return IMG_E_WRONGSTATE;
  uint32_t format = prepared->pixelFormat;
  // The raster may differ from the prepared format. A mono target without a mono renderer, and an
  // 8-bit indexed target, are drawn as BGR24, and the page's converter then brings the rows to the
  // prepared format.
  if (format == IMG_PF_MONO && !vf->RasterizePictureMono) format = IMG_PF_BGR24;
  if (format == IMG_PF_INDEX8) format = IMG_PF_BGR24;
  const uint32_t bpp = BitsPerPixelOfFormat(format);
  if (bpp == 0) return IMG_E_INVALIDFORMAT;
  // Gray and BGR24 share RasterizePicture, mono has its own function, and every other format, such
  // as IMG_PF_GRAYA16, goes to the alpha one.
  VEC_RasterizeProc rasterize = format == IMG_PF_MONO ? vf->RasterizePictureMono
                                : (format == IMG_PF_GRAY8 || format == IMG_PF_BGR24) ? vf->RasterizePicture
                                                                                     : vf->RasterizePictureAlpha;
  if (!rasterize) return IMG_E_WRONGSTATE;
  PageDescriptor* d = static_cast<PageDescriptor*>(MKallocI(sizeof(PageDescriptor), 255));
  if (!d) return IMG_E_OUTOFMEMORY;
  memcpy(d, prepared, sizeof *d);
  d->pixelFormat = format;
  d->filePageIndex = -1;
  d->bitmapInfo.biBitCount = static_cast<uint16_t>(bpp);
  d->frameBuffer = nullptr;
  uint32_t st = IMG_OK;
  d->frameBuffer = CreatePageFrameBuffer(page, PageWidth(d), PageHeight(d), bpp, 4, &st);
  if (!d->frameBuffer) {
    FreeRaster(d);
    return IMG_FAILED(st) ? st : IMG_E_OUTOFMEMORY;
  }
  // The picture and the background colour come from the page itself, because the prepared copy had
  // its vector data cleared.
  st = rasterize(&page->d, d, page->d.bgColor, progress);
  if (IMG_FAILED(st)) {
    FreeRaster(d);
    return st;
  }
  // The palette copied with the descriptor need not be a gray ramp, and the converter is set up
  // from this descriptor, so the ramp and its 256 entries are written here.
  if (format == IMG_PF_GRAY8 || format == IMG_PF_GRAYA16) {
    WriteGrayPalette(d->palette);
    d->bitmapInfo.biClrUsed = 256;
  }
  *out = d;
  return IMG_OK;
}

// ---- writing ------------------------------------------------------------------------

// The per-page objects of one write, released together.
class WriteJob {
 public:
  // A constructor cannot return a status, so the caller has to test Allocated before it uses an
  // entry.
  explicit WriteJob(uint32_t count) : count_(count) {
    sources_ = AllocArray<PageDescriptor*>(count);
    rasters_ = AllocArray<PageDescriptor*>(count);
    rows_ = AllocArray<RowSource*>(count);
    procs_ = AllocArray<FMT_RowSourceProc>(count);
    contexts_ = AllocArray<void*>(count);
  }
  // Copes with a partly failed constructor through the array tests, and with unfilled entries
  // because the arrays start zeroed. Converters go before the rasters they were set up to read.
  // The descriptors in sources_ are borrowed, so only that array is freed.
  ~WriteJob() {
    for (uint32_t i = 0; rows_ && i < count_; ++i) FreeRowSource(rows_[i]);
    for (uint32_t i = 0; rasters_ && i < count_; ++i) FreeRaster(rasters_[i]);
    MKfree(sources_);
    MKfree(rasters_);
    MKfree(rows_);
    MKfree(procs_);
    MKfree(contexts_);
  }
  // A copy would hold the same arrays and free them a second time.
  WriteJob(const WriteJob&) = delete;
  WriteJob& operator=(const WriteJob&) = delete;

  bool Allocated() const { return sources_ && rasters_ && rows_ && procs_ && contexts_; }
  // Source, Raster and Rows return references to the slots, so a helper can store its result
  // directly in the job, which then frees the rasters and rows on every later exit.
  PageDescriptor*& Source(uint32_t i) { return sources_[i]; }
  PageDescriptor*& Raster(uint32_t i) { return rasters_[i]; }
  RowSource*& Rows(uint32_t i) { return rows_[i]; }
  // To be called once the page's row source is final. A page already produced whole has none and
  // gets a null callback; its pixels are in the prepared descriptor's frame buffer.
  void Hand(uint32_t i) {
    procs_[i] = rows_[i] ? NextConvertedRow : nullptr;
    contexts_[i] = rows_[i];
  }
  FMT_RowSourceProc* Procs() { return procs_; }
  void** Contexts() { return contexts_; }

 private:
  uint32_t count_;
  PageDescriptor** sources_;
  PageDescriptor** rasters_;
  RowSource** rows_;
  FMT_RowSourceProc* procs_;
  void** contexts_;
};

// Palette room of an indexed target: a count of 0 means every entry, as in
// DIB headers.
void TargetPaletteRoom(PageDescriptor* prepared) {
  // Mono with a count of 0 or 16 becomes 2; 8-bit indexed with 0 becomes 256, while 16 stays 16.
  // Formats above IMG_PF_INDEX8 keep their count.
  VKR_BITMAPINFOHEADER& h = prepared->bitmapInfo;
  const uint32_t room = prepared->pixelFormat == IMG_PF_MONO ? 2u : 256u;
  if (prepared->pixelFormat <= IMG_PF_INDEX8 && (h.biClrUsed == 0 || h.biClrUsed > room)) h.biClrUsed = room;
}

// The converter of one page: setup with its conversion list, and the pass
// over the source it needs before the first row.  *upsideDown: the list
// still asks for a turn upside down after the converter took its steps.
uint32_t MakeRowSource(PageDescriptor* source, PageDescriptor* prepared, const StepList* list,
                       DCallbackCascade& stages, RowSource** out, bool* upsideDown) {
  *out = nullptr;
  *upsideDown = false;
  void* mem = MKallocI(sizeof(RowSource), 255);
  if (!mem) return IMG_E_OUTOFMEMORY;
  RowSource* rows = new (mem) RowSource();
  uint32_t count = list ? static_cast<uint32_t>(list->size()) : 0;
  // Setup receives the steps and their count as writable, so it works on a copy and the list in
  // the save state stays as the module left it.
  ConversionStep* steps = AllocArray<ConversionStep>(count);
  if (!steps) {
    FreeRowSource(rows);
    return IMG_E_OUTOFMEMORY;
  }
  if (count) memcpy(steps, list->data(), sizeof(ConversionStep) * count);
  // Has to come before Setup, which is given this descriptor as its target.
  TargetPaletteRoom(prepared);
  uint32_t st = rows->converter.Setup(source, prepared, steps, &count, 1, 1);
  // Here count is what Setup left, so only the remaining steps are looked at. ProduceWholePage
  // answers the flag by filling its buffer from the last row up.
  for (uint32_t i = 0; i < count; ++i)
    if (steps[i].kind == VKR_STEP_UPSIDE_DOWN) *upsideDown = true;
  MKfree(steps);
  // Two stages: the converter's passes over the source, then its setup is
  // done (a stop request between pages is honoured here).
  if (!IMG_FAILED(st)) st = rows->converter.Prepare(&stages);
  // The two checks use up the two stages that WritePrepared reserves for each page; adding or
  // dropping one means changing its total as well.
  if (!IMG_FAILED(st) && !stages.CheckInternalCallBack()) st = IMG_E_CANCELLED;
  if (!IMG_FAILED(st) && !stages.CheckInternalCallBack()) st = IMG_E_CANCELLED;
  if (IMG_FAILED(st)) {
    FreeRowSource(rows);
    return st;
  }
  *out = rows;
  return IMG_OK;
}

// A page the module wants whole: all rows produced now into a frame buffer
// of the prepared descriptor (bottom row first when upsideDown).
uint32_t ProduceWholePage(PageRecord* owner, PageDescriptor* prepared, RowSource* rows, bool upsideDown,
                          DCallback& progress) {
  const uint32_t width = PageWidth(prepared), height = PageHeight(prepared);
  const uint32_t bpp = BitsPerPixelOfFormat(prepared->pixelFormat);
  uint32_t st = IMG_OK;
  // Holds the new buffer until Detach, so the early returns below need no release of their own.
  NewFrameBuffer fresh;
  st = fresh.Create(owner, width, height, bpp);
  DFrameBuffer* fb = fresh.get();
  if (!fb) return IMG_FAILED(st) ? st : IMG_E_OUTOFMEMORY;
  progress.Start(height);
  for (uint32_t y = 0; y < height && !IMG_FAILED(st); ++y) {
    DBitsData bits;
    // With a height of 3 and upsideDown set, rows are stored at 2, 1, 0 while the converter still
    // delivers them in its own order.
    uint8_t* row = fb->LockRow(upsideDown ? height - 1 - y : y, VKR_ACCESS_WRITE, &bits, &st);
    if (!row) {
      if (!IMG_FAILED(st)) st = IMG_E_WRONGSTATE;
      break;
    }
    st = rows->converter.ConvertRow(row);
    // The row is unlocked even after a failed conversion; its own failure counts only when nothing
    // failed before it.
    uint32_t ust = fb->UnlockRow(&bits);
    if (!IMG_FAILED(st) && IMG_FAILED(ust)) st = ust;
    if (!IMG_FAILED(st) && !progress.Tick(1)) st = IMG_E_CANCELLED;
  }
  progress.Finish();
  if (IMG_FAILED(st)) return st;
  prepared->frameBuffer = fresh.Detach();  // released with the preparation state
  return IMG_OK;
}

// Runs in two halves: first every page gets its converter or its finished buffer, then the module
// is opened and writes them all. It leaves the save state in place for ImageWriteSave to release.
uint32_t WritePrepared(ImageRecord* image, DSIO* stream, bool insert, uint32_t position) {
  SaveState& s = image->save;
  if (!s.count || !s.sources || !s.prepared) return IMG_E_WRONGSTATE;
  const FormatFunctions* fn = Formats().Functions(s.formatIndex);
  if (!fn || (insert ? !fn->InsertPages : !fn->WritePages) || !fn->Open) return IMG_E_NOTIMPL;
  // Counts the pages before the first VKR_SAVE_STOP_HERE: with that status on the second of three
  // pages count is 1, and the third is not written either.
  uint32_t count = 0;
  while (count < s.count && s.statuses[count] != VKR_SAVE_STOP_HERE) ++count;
  uint32_t whole = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (s.statuses[i] == VKR_SAVE_WHOLE_PAGE) ++whole;

  WriteJob job(count);
  if (!job.Allocated()) return IMG_E_OUTOFMEMORY;
  // This works only for descriptors embedded in a page record, which the sources are; the prepared
  // copies are separate allocations and must not be passed here.
  PageRecord* first = PageFromDescriptor(s.sources[0]);
  DCallbackCascade outer;
  IMG_PROGRESS_PROC proc = nullptr;
  int64_t user = 0;
  first->callback.GetExtCallBack(&proc, &user);
  outer.SetExtCallBack(proc, user);
  // One outer stage covers making the pages ready, the other the module's writing. Both report to
  // the callback of the first page.
  outer.InitInternalCallBack(2, kSaveScale);
  DCallbackCascade stages;
  stages.ChainTo(&outer);
  // Two stages per page from MakeRowSource and one more for each page produced whole: three pages
  // with one of them whole make 7.
  stages.InitInternalCallBack(2 * count + whole, kSaveScale);

  uint32_t st = IMG_OK;
  for (uint32_t i = 0; i < count && !IMG_FAILED(st); ++i) {
    PageRecord* owner = PageFromDescriptor(s.sources[i]);
    PageDescriptor* prepared = s.prepared[i];
    PageDescriptor* source = s.sources[i];
    if (PageWidth(prepared) != PageWidth(source) || PageHeight(prepared) != PageHeight(source)) {
      st = IMG_E_WRONGSTATE;  // modules choose formats, not sizes
      break;
    }
    // From here on the raster is the converter's source. The job keeps it until the module has
    // finished, because rows may be pulled from it only during the write.
    if (PageIsVector(source)) {
      st = Rasterize(owner, prepared, &stages, &job.Raster(i));
      if (IMG_FAILED(st)) break;
      source = job.Raster(i);
    }
    job.Source(i) = source;
    bool upsideDown = false;
    st = MakeRowSource(source, prepared, s.stepLists ? s.stepLists[i] : nullptr, stages, &job.Rows(i), &upsideDown);
    if (IMG_FAILED(st)) break;
    if (s.statuses[i] == VKR_SAVE_WHOLE_PAGE) {
      st = ProduceWholePage(owner, prepared, job.Rows(i), upsideDown, stages);
      // All rows have been taken, so the converter can go at once. The slot is set to null so that
      // the job does not free it again and Hand passes no callback.
      FreeRowSource(job.Rows(i));
      job.Rows(i) = nullptr;
      if (!IMG_FAILED(st) && !stages.CheckInternalCallBack()) st = IMG_E_CANCELLED;
    }
    job.Hand(i);
  }
  stages.FinishInternalCallBack();
  // Closes the first outer stage and gives the last chance to cancel before the module is opened.
  if (!IMG_FAILED(st) && !outer.CheckInternalCallBack()) st = IMG_E_CANCELLED;
  if (IMG_FAILED(st)) {
    outer.FinishInternalCallBack();
    return st;
  }

  // The stream is first used below, so a failed conversion or a cancel up to here has written
  // nothing to it.
  void* handle = nullptr;
  st = fn->Open(VKR_FMT_OPEN_WRITE, &handle);
  if (!IMG_FAILED(st)) {
    if (insert)
      st = fn->InsertPages(handle, position, stream, s.prepared, job.Procs(), job.Contexts(), count, &outer);
    else
      st = fn->WritePages(handle, stream, s.prepared, job.Procs(), job.Contexts(), count, &outer);
    // Runs after a failed write too, since the handle exists from a successful Open onwards.
    if (fn->Close) fn->Close(handle);
  }
  outer.FinishInternalCallBack();
  return st;
}

// ---- exported helpers -----------------------------------------------------------

// Result of a stream factory: the stream, or null and *status.
DSIO* Created(int64_t created, DSIO* stream, uint32_t* status) {
  // A stream that comes along with a failure code is still released; success without a stream
  // counts as lack of memory.
  if (created < 0 || !stream) {
    if (stream) stream->Release();
    *status = created < 0 ? VKR_STATUS_FROM_I64(created) : IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  *status = IMG_OK;
  return stream;
}

// Closes and frees a file stream; a failing close (data not written) counts
// when the work before it succeeded.
uint32_t Finish(DSIO* stream, uint32_t status) {
  // The stream is closed and released whatever the status, and an earlier failure is kept in
  // preference to the one from closing.
  uint32_t cst = stream->Close();
  stream->Release();
  return !IMG_FAILED(status) && IMG_FAILED(cst) ? cst : status;
}

// Deletes a file named in 8-bit text, converted as the runtime converts the
// paths it opens.
void DeleteFile8(const char* path) {
  // The first call only asks for the length, the second converts into a buffer with one character
  // to spare. If either call or the allocation fails, the file simply stays.
  int32_t n = ds_MultiToWide(nullptr, 0, path, -1);
  if (n <= 0) return;
  VKR_WCHAR* wide = static_cast<VKR_WCHAR*>(MKallocI((static_cast<size_t>(n) + 1) * sizeof(VKR_WCHAR), 255));
  if (!wide) return;
  if (ds_MultiToWide(wide, n + 1, path, -1) >= 0) VkrDeleteFile(wide);
  MKfree(wide);
}

// Declared without a body: only the two specialisations below exist, one per path type, so the
// file templates are limited to these.
template <typename Ch>
int64_t OpenFileStream(DSIO** out, const Ch* path, uint32_t mode, uint32_t access);
template <>
int64_t OpenFileStream<VKR_WCHAR>(DSIO** out, const VKR_WCHAR* path, uint32_t mode, uint32_t access) {
  return DMappedFile_CreateW(out, path, mode, access);
}
template <>
int64_t OpenFileStream<char>(DSIO** out, const char* path, uint32_t mode, uint32_t access) {
  return DMappedFile_CreateA(out, path, mode, access);
}
// The two overloads let SaveToFile delete by the same path type it opened with.
void DeleteNamed(const VKR_WCHAR* path) { VkrDeleteFile(path); }
void DeleteNamed(const char* path) { DeleteFile8(path); }

template <typename Ch>
uint32_t SaveToFile(IMG_IMAGE handle, const Ch* path, uint32_t mode) {
  if (!handle || !path) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  uint32_t st = ImagePrepareSave(image, true, 0);
  if (IMG_FAILED(st)) return st;
  DSIO* raw = nullptr;
  const int64_t created = OpenFileStream(&raw, path, mode, VKR_ACCESS_READWRITE);
  DSIO* stream = Created(created, raw, &st);
  if (!stream) {
    // ImageWriteSave normally releases the state; it is not reached on this path, so the release
    // has to happen here.
    ImageReleaseSaveState(image);
    image->lastStatus = st;
    return st;
  }
  // Finish comes before the deletion because Windows generally refuses to delete a file that is
  // still open.
  st = Finish(stream, ImageWriteSave(image, stream, false, 0));
  // The other modes may have opened a file that was there before, which must not be removed.
  if (IMG_FAILED(st) && mode == VKR_OPEN_CREATE) DeleteNamed(path);
  // Stored again because closing may have turned the success recorded by ImageWriteSave into a
  // failure.
  image->lastStatus = st;
  return st;
}

// The pages cannot be prepared before the file is open, since its content decides the format. A
// missing file is created empty and then takes the path of a new save.
template <typename Ch>
uint32_t InsertToFile(IMG_IMAGE handle, const Ch* path, uint32_t position) {
  if (!handle || !path) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  uint32_t st = IMG_OK;
  DSIO* raw = nullptr;
  const int64_t created = OpenFileStream(&raw, path, VKR_OPEN_ALWAYS, VKR_ACCESS_READWRITE);
  DSIO* stream = Created(created, raw, &st);
  if (!stream) return st;
  return Finish(stream, ImageInsertIntoDSIO(image, stream, position));
}

// Opens existing files only, so a wrong path does not leave an empty file behind. The numbers a, b
// and c go on unchanged; a deletion uses only the first two.
template <typename Ch>
uint32_t EditFile(const Ch* path, bool move, uint32_t a, uint32_t b, uint32_t c, IMG_PROGRESS_PROC proc,
                  int64_t user) {
  if (!path) return IMG_E_INVALIDARG;
  uint32_t st = IMG_OK;
  DSIO* raw = nullptr;
  const int64_t created = OpenFileStream(&raw, path, VKR_OPEN_EXISTING, VKR_ACCESS_READWRITE);
  DSIO* stream = Created(created, raw, &st);
  if (!stream) return st;
  return Finish(stream, PagesEditInDSIO(stream, move, a, b, c, proc, user));
}

}  // namespace

// ---- internal interface -----------------------------------------------------------

uint32_t ImagePrepareSave(ImageRecord* image, bool newFile, uint32_t targetId) {
  // Frees what an earlier preparation may have left, because PrepareChecked overwrites the
  // pointers without looking at them.
  ImageReleaseSaveState(image);
  uint32_t st = PrepareChecked(image, newFile, targetId);
  if (IMG_FAILED(st)) ImageReleaseSaveState(image);
  image->lastStatus = st;
  return st;
}

uint32_t ImageWriteSave(ImageRecord* image, DSIO* stream, bool insert, uint32_t position) {
  // The state is good for one write: it is released after success and failure alike, so another
  // write needs a new preparation.
  uint32_t st = WritePrepared(image, stream, insert, position);
  ImageReleaseSaveState(image);
  image->lastStatus = st;
  return st;
}

// The 0 is a placeholder, since with newFile set the first page's parameter supplies the format.
uint32_t ImageSaveToDSIO(ImageRecord* image, DSIO* stream) {
  uint32_t st = ImagePrepareSave(image, true, 0);
  if (IMG_FAILED(st)) return st;
  return ImageWriteSave(image, stream, false, 0);
}

uint32_t ImageInsertIntoDSIO(ImageRecord* image, DSIO* stream, uint32_t position) {
  // A negative size carries a failure status. A size of 0 means there is nothing to insert into,
  // so the image is saved as a new file and position is not used.
  const int64_t size = stream->GetDataSize();
  if (size < 0) return VKR_STATUS_FROM_I64(size);
  if (size == 0) return ImageSaveToDSIO(image, stream);
  uint32_t st = IMG_OK;
  const int32_t index = ImageRecognizeExisting(stream, &st);
  if (index < 0) {
    image->lastStatus = st;
    return st;
  }
  // The recognised format becomes the target, so pages set to another format end in
  // IMG_E_DIFFERENTFORMATS before the stream is written.
  st = ImagePrepareSave(image, false, Formats().Info(static_cast<uint32_t>(index))->id);
  if (IMG_FAILED(st)) return st;
  return ImageWriteSave(image, stream, true, position);
}

// Unlike an insertion, an empty stream is an error here, as it has no pages to delete or move. The
// outcome is only returned, there being no image to keep it.
uint32_t PagesEditInDSIO(DSIO* stream, bool move, uint32_t a, uint32_t b, uint32_t c, IMG_PROGRESS_PROC proc,
                         int64_t userValue) {
  const int64_t size = stream->GetDataSize();
  if (size < 0) return VKR_STATUS_FROM_I64(size);
  if (size == 0) return IMG_E_NODATA;
  uint32_t st = IMG_OK;
  const int32_t index = ImageRecognizeExisting(stream, &st);
  if (index < 0) return st;
  const FormatFunctions* fn = Formats().Functions(static_cast<uint32_t>(index));
  if ((move ? !fn->MovePages : !fn->DeletePages) || !fn->Open) return IMG_E_NOTIMPL;
  void* handle = nullptr;
  st = fn->Open(VKR_FMT_OPEN_WRITE, &handle);
  if (IMG_FAILED(st)) return st;
  // Without a page whose callback could be taken, progress goes to the caller's own proc.
  DCallbackImpl progress;
  progress.SetExtCallBack(proc, userValue);
  // MovePages takes all three numbers, DeletePages the first two; both edit the stream through the
  // handle opened for writing.
  st = move ? fn->MovePages(handle, a, b, c, stream, &progress) : fn->DeletePages(handle, a, b, stream, &progress);
  if (fn->Close) fn->Close(handle);
  return st;
}

// ---- exported -------------------------------------------------------------------

// Saves the image as a new file in the format of its first page's 'FMT '.
// The file is created (mode 1 create, 3 existing, 4 open or create) only
// after the pages were prepared; with mode 1 a failed write deletes it.
IMG_API IMG_STATUS VKR_CALL IMG_ImageSaveToFileW(IMG_IMAGE image, const VKR_WCHAR* path, uint32_t mode) {
  return SaveToFile(image, path, mode);
}

// The 8-bit path goes to the runtime's 8-bit file creation unchanged.
IMG_API IMG_STATUS VKR_CALL IMG_ImageSaveToFileA(IMG_IMAGE image, const char* path, uint32_t mode) {
  return SaveToFile(image, path, mode);
}

// Inserts the image's pages into the file at path (opened or created).
IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPagesToFileW(IMG_IMAGE image, const VKR_WCHAR* path,
                                                        uint32_t position) {
  return InsertToFile(image, path, position);
}

// As in the wide form, position reaches the module only when the file already holds data.
IMG_API IMG_STATUS VKR_CALL IMG_ImageInsertPagesToFileA(IMG_IMAGE image, const char* path, uint32_t position) {
  return InsertToFile(image, path, position);
}

// first and count are passed to the module as given; the path is the only argument tested before
// the file is opened.
IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePagesInFileW(const VKR_WCHAR* path, uint32_t first, uint32_t count,
                                                        IMG_PROGRESS_PROC proc, int64_t userValue) {
  return EditFile(path, false, first, count, 0, proc, userValue);
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageDeletePagesInFileA(const char* path, uint32_t first, uint32_t count,
                                                        IMG_PROGRESS_PROC proc, int64_t userValue) {
  return EditFile(path, false, first, count, 0, proc, userValue);
}

// The three numbers reach the module's MovePages in this order and unchanged.
IMG_API IMG_STATUS VKR_CALL IMG_ImageMovePagesInFileW(const VKR_WCHAR* path, uint32_t a, uint32_t b, uint32_t c,
                                                      IMG_PROGRESS_PROC proc, int64_t userValue) {
  return EditFile(path, true, a, b, c, proc, userValue);
}

IMG_API IMG_STATUS VKR_CALL IMG_ImageMovePagesInFileA(const char* path, uint32_t a, uint32_t b, uint32_t c,
                                                      IMG_PROGRESS_PROC proc, int64_t userValue) {
  return EditFile(path, true, a, b, c, proc, userValue);
}

// Ordinal 194: saving to a runtime stream the caller made and keeps.
IMG_API IMG_STATUS VKR_CALL ImageSaveToStream(IMG_IMAGE handle, DSIO* stream) {
  if (!handle || !stream) return IMG_E_INVALIDARG;
  ImageRecord* image = ImageFromHandle(handle);
  // ImagePrepareSave has just stored its result in lastStatus, so this returns the reason for the
  // failure.
  if (IMG_FAILED(ImagePrepareSave(image, true, 0))) return image->lastStatus;
  return ImageWriteSave(image, stream, false, 0);
}

// Swap policy.
//
// Contents
//   defaults              process-wide swap settings new pages copy
//   CreatePageFrameBuffer the one way a page gets a new frame buffer
//   exported settings     IMG_SetDefaultSwapParams*, IMG_PageSetSwapParams*
//   moves                 IMG_PageSwapToDisk, IMG_PageUnSwapToMemory
#include "core/swap.h"

#include "core/platform/platform.h"
#include "core/runtime/framebuffer.h"

namespace {

constexpr uint32_t kMinViewSize = 0x10000u;
constexpr uint32_t kMinThreshold = 0x10000u;
constexpr uint32_t kMaxThreshold = 0x40000000u;
constexpr uint32_t kDefaultViewSize = 0x400000u;
constexpr uint32_t kDefaultThreshold = 0x8000000u;
// This limit is inclusive and the next one is not: exactly 64 KiB goes to a file in mode 1,
// exactly 1 GiB stays in memory in mode 2.
constexpr int64_t kSwapAlwaysFrom = 0x10000;      // mode 1
constexpr int64_t kSwapOnlyAbove = 0x40000000;    // mode 2
const VKR_WCHAR kSwapPrefix[] = {'v', 'k', 'r', 0};

// Settings are copied into a page, so a later change here leaves that page as it is. Mode 0 leaves
// the choice between memory and file to threshold.
struct SwapDefaults {
  DStringW folder;
  uint32_t viewSize = kDefaultViewSize;
  uint32_t threshold = kDefaultThreshold;
  uint32_t mode = 0;
};

// Created on first use through Defaults().
SwapDefaults* g_defaults = nullptr;

// Only a lower bound: 0 becomes 64 KiB and large views pass unchanged.
uint32_t ClampView(uint32_t v) { return v < kMinViewSize ? kMinViewSize : v; }
uint32_t ClampThreshold(uint32_t t) {
  return t < kMinThreshold ? kMinThreshold : (t > kMaxThreshold ? kMaxThreshold : t);
}

bool IsSeparator(VKR_WCHAR c) { return c == '\\' || c == '/'; }

// Folder text with a separator appended when it has none.
bool AssignFolder(DStringW& to, const VKR_WCHAR* folder) {
  // The text is completed aside, so a failed append leaves the target untouched. Empty text stays
  // empty and gets no separator. FileIsInFolder relies on the trailing separator added here.
  DStringW fresh;
  if (!fresh.Assign(folder)) return false;
  if (!fresh.empty() && !IsSeparator(fresh[fresh.size() - 1]) &&
      !fresh.Append(static_cast<VKR_WCHAR>(VkrPathSeparator())))
    return false;
  return to.Assign(fresh);
}

bool SystemTempFolder(DStringW& out) {
  VKR_WCHAR buffer[261];
  uint32_t n = VkrGetTempFolder(buffer, 261);
  // Without a usable answer the folder becomes empty text, and the function still succeeds unless
  // the string cannot be stored.
  if (n == 0 || n >= 261) buffer[0] = 0;
  return AssignFolder(out, buffer);
}

// Bytes per row rounded up to the alignment, with alignment 0 taken as 1. A 1-bit row of 33 pixels
// aligned to 4 gives 4 * ((33 + 31) / 32) = 8 bytes.
uint32_t RowBytesAligned(DFrameBuffer* fb) {
  uint64_t a = fb->GetAlign() ? fb->GetAlign() : 1;
  uint64_t bits = static_cast<uint64_t>(fb->GetBPP()) * fb->GetWidth();
  return static_cast<uint32_t>(a * ((bits + 8 * a - 1) / (8 * a)));
}

// Includes row padding, so it can exceed the size CreatePageFrameBuffer works with, which rounds
// rows to whole bytes only.
int64_t PixelBytes(DFrameBuffer* fb) {
  return static_cast<int64_t>(RowBytesAligned(fb)) * fb->GetHeight();
}

// Builds a frame buffer with the page's mode forced for one call, copies the
// old pixels into it and installs it; the page keeps the old one on failure.
// The new frame buffer must be of the kind the move is for: a page whose
// unaligned pixel bytes stay below 64 KiB is not moved to disk (warning
// "too small", as for a small page), and a page whose memory cannot be
// allocated stays on disk (out of memory) instead of reporting a move that
// did not happen.
uint32_t MoveFrameBuffer(PageRecord* page, uint32_t forcedMode) {
  DFrameBuffer* old = page->d.frameBuffer;
  // CreatePageFrameBuffer reads its policy from the page, so the mode is swapped just around that
  // call and restored before any return.
  const uint32_t saved = page->swapMode;
  page->swapMode = forcedMode;
  uint32_t status;
  DFrameBuffer* fb =
      CreatePageFrameBuffer(page, old->GetWidth(), old->GetHeight(), old->GetBPP(), old->GetAlign(), &status);
  page->swapMode = saved;
  if (!fb) return status;
  const uint32_t wanted = forcedMode == 1 ? VKR_FB_FILE : VKR_FB_MEMORY;
  // Either kind can come back: mode 1 keeps less than 64 KiB in memory, and mode 2 falls back to a
  // file when the memory store fails. For example, 20000 rows of one 1-bit pixel aligned to 4 pass
  // the caller's check with 80000 bytes but count as 20000 here.
  if (fb->GetType() != wanted) {
    fb->Release();
    return wanted == VKR_FB_FILE ? IMG_W_TOOSMALL : IMG_E_OUTOFMEMORY;
  }
  status = fb->Copy(old, &page->callback, 1);
  if (IMG_FAILED(status)) {
    fb->Release();
    return status;
  }
  // The old buffer is the source of the copy, so it is released only once the copy has succeeded.
  old->Release();
  page->d.frameBuffer = fb;
  return status;
}

// True when the swap file lies directly in the page's swap folder (compared
// without regard to case).
bool FileIsInFolder(const VKR_WCHAR* path, const DStringW& folder) {
  if (!path) return false;
  size_t len = DStringW::Length(path);
  size_t n = folder.size();
  ptrdiff_t lastSep = -1;
  for (size_t i = 0; i < len; ++i)
    if (IsSeparator(path[i])) lastSep = static_cast<ptrdiff_t>(i);
  // The last separator of the path must sit where the folder's trailing one does, which rules out
  // subfolders. For "/tmp/" (n = 5), "/tmp/vkr1" has it at 4 and matches, while "/tmp/a/vkr1" has
  // it at 6. It also proves that the path has at least n characters for the loop below.
  if (n == 0 || lastSep != static_cast<ptrdiff_t>(n) - 1) return false;
  for (size_t i = 0; i < n; ++i) {
    VKR_WCHAR a = path[i], b = folder[i];
    // Only the letters A to Z are folded; other characters must match exactly, except that both
    // kinds of separator count as equal.
    if (a >= 'A' && a <= 'Z') a = static_cast<VKR_WCHAR>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<VKR_WCHAR>(b - 'A' + 'a');
    if (IsSeparator(a) && IsSeparator(b)) continue;
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// ---- defaults ---------------------------------------------------------------

void SwapDefaultsInit() {
  if (g_defaults) return;
  g_defaults = new SwapDefaults;
  SystemTempFolder(g_defaults->folder);
}

// Settings made by the host are lost; the next call of Defaults() starts again from the built-in
// values.
void SwapDefaultsFree() {
  delete g_defaults;
  g_defaults = nullptr;
}

static SwapDefaults& Defaults() {
  if (!g_defaults) SwapDefaultsInit();
  return *g_defaults;
}

bool SwapCopyDefaults(PageRecord* page) {
  SwapDefaults& d = Defaults();
  // The folder comes first because it alone can fail; the numbers and the mode are not touched in
  // that case.
  if (!AssignFolder(page->swapPath, d.folder.c_str())) return false;
  page->swapViewSize = ClampView(d.viewSize);
  page->swapThreshold = ClampThreshold(d.threshold);
  page->swapMode = d.mode;
  return true;
}

// ---- CreatePageFrameBuffer ----------------------------------------------------

namespace {

DFrameBuffer* CreateFrameBuffer(PageRecord* page, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                uint32_t rowAlignment, bool overwrite, uint32_t* status) {
  const int64_t size = ((static_cast<int64_t>(bitsPerPixel) * width + 7) / 8) * static_cast<int64_t>(height);
  if (size <= 0) {
    *status = IMG_E_WRONGSTATE;
    return nullptr;
  }
  bool toFile;
  switch (page->swapMode) {
    case 1: toFile = size >= kSwapAlwaysFrom; break;
    case 2: toFile = size > kSwapOnlyAbove; break;
    default: toFile = size > static_cast<int64_t>(page->swapThreshold); break;
  }
  if (!toFile) {
    DFrameBuffer* fb = overwrite ? DMemFrameBuffer_NewForOverwrite() : DMemFrameBuffer_New();
    if (!fb) {
      *status = IMG_E_OUTOFMEMORY;
      return nullptr;
    }
    if (!IMG_FAILED(fb->InitStore(width, height, bitsPerPixel, rowAlignment))) {
      *status = IMG_OK;
      return fb;
    }
    fb->Release();  // no memory for the store: the pixels go to a swap file
  }
  DFrameBuffer* fb = DMappedFrameBuffer_New();
  if (!fb) {
    *status = IMG_E_OUTOFMEMORY;
    return nullptr;
  }
  VKR_WCHAR name[1024];
  name[0] = 0;
  VkrGetTempFileName(page->swapPath.c_str(), kSwapPrefix, 0, name, 1024);
  uint32_t st = DMappedFrameBuffer_Init(fb, name, page->swapViewSize);
  if (IMG_FAILED(st)) {
    fb->Release();
    *status = st;
    return nullptr;
  }
  st = fb->InitStore(width, height, bitsPerPixel, rowAlignment);
  if (IMG_FAILED(st)) {
    fb->Release();
    *status = st;
    return nullptr;
  }
  *status = IMG_OK;
  return fb;
}

}  // namespace

DFrameBuffer* CreatePageFrameBuffer(PageRecord* page, uint32_t width, uint32_t height,
                                    uint32_t bitsPerPixel, uint32_t rowAlignment, uint32_t* status) {
  return CreateFrameBuffer(page, width, height, bitsPerPixel, rowAlignment, false, status);
}

DFrameBuffer* CreatePageFrameBufferForOverwrite(PageRecord* page, uint32_t width, uint32_t height,
                                                uint32_t bitsPerPixel, uint32_t rowAlignment,
                                                uint32_t* status) {
  return CreateFrameBuffer(page, width, height, bitsPerPixel, rowAlignment, true, status);
}

// ---- exported settings --------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_SetDefaultSwapParamsW(const VKR_WCHAR* folder, uint32_t viewSize,
                                                      uint32_t threshold, uint32_t mode) {
  SwapDefaults& d = Defaults();
  // A null or empty folder selects the system's temporary folder, which is not put through
  // _CheckPath.
  const bool given = folder && folder[0];
  if (given) {
    int32_t check = _CheckPath(folder, -1);
    if (check < 0) return static_cast<uint32_t>(check);
  }
  DStringW chosen;
  if (given ? !AssignFolder(chosen, folder) : !SystemTempFolder(chosen)) return IMG_E_OUTOFMEMORY;
  if (!d.folder.Assign(chosen)) return IMG_E_OUTOFMEMORY;
  // Reached only when the folder has been stored, so a failed call leaves the numbers and mode
  // alone. A zero here is raised to the 64 KiB minimum; it does not select the built-in default.
  d.viewSize = ClampView(viewSize);
  d.threshold = ClampThreshold(threshold);
  d.mode = mode;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_SetDefaultSwapParamsA(const char* folder, uint32_t viewSize,
                                                      uint32_t threshold, uint32_t mode) {
  DStringW wide;
  // A null folder stays null for the wide version, which treats it like empty text.
  if (folder && !wide.Append(folder, -1)) return IMG_E_OUTOFMEMORY;
  return IMG_SetDefaultSwapParamsW(folder ? wide.c_str() : nullptr, viewSize, threshold, mode);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetSwapParamsW(IMG_PAGE handle, const VKR_WCHAR* folder,
                                                   uint32_t viewSize, uint32_t threshold, uint32_t mode) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  // An empty folder or a zero size takes the process-wide default of this moment, whereas mode is
  // taken as given, 0 included. The page's present frame buffer is not moved; IMG_PageSwapToDisk
  // with relocate does that.
  SwapDefaults& d = Defaults();
  DStringW chosen;
  if (folder && folder[0]) {
    int32_t check = _CheckPath(folder, -1);
    if (check < 0) return static_cast<uint32_t>(check);
    if (!AssignFolder(chosen, folder)) return IMG_E_OUTOFMEMORY;
  } else if (!AssignFolder(chosen, d.folder.c_str())) {
    return IMG_E_OUTOFMEMORY;
  }
  if (!page->swapPath.Assign(chosen)) return IMG_E_OUTOFMEMORY;
  page->swapViewSize = ClampView(viewSize ? viewSize : d.viewSize);
  page->swapThreshold = ClampThreshold(threshold ? threshold : d.threshold);
  page->swapMode = mode;
  return IMG_OK;
}

IMG_API IMG_STATUS VKR_CALL IMG_PageSetSwapParamsA(IMG_PAGE handle, const char* folder,
                                                   uint32_t viewSize, uint32_t threshold, uint32_t mode) {
  // Checked before the conversion, so a bad handle is reported as such even when memory is short.
  if (!PageFromHandle(handle)) return IMG_E_INVALIDARG;
  DStringW wide;
  if (folder && !wide.Append(folder, -1)) return IMG_E_OUTOFMEMORY;
  return IMG_PageSetSwapParamsW(handle, folder ? wide.c_str() : nullptr, viewSize, threshold, mode);
}

// ---- moves ------------------------------------------------------------------

IMG_API IMG_STATUS VKR_CALL IMG_PageSwapToDisk(IMG_PAGE handle, uint32_t relocate) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (!PageIsDecoded(&page->d)) return IMG_E_NOTDECODED;
  DFrameBuffer* fb = page->d.frameBuffer;
  if (!fb) return IMG_E_WRONGSTATE;
  // Tested before the type, so a small page gets this warning wherever its pixels are.
  if (PixelBytes(fb) < 0x10000) return IMG_W_TOOSMALL;
  if (fb->GetType() == VKR_FB_FILE) {
    // A page already on disk is copied to a new file only when relocate is set and its file lies
    // outside the current swap folder.
    if (!relocate || FileIsInFolder(fb->GetFilePath(), page->swapPath)) return IMG_OK;
  }
  return MoveFrameBuffer(page, 1);
}

IMG_API IMG_STATUS VKR_CALL IMG_PageUnSwapToMemory(IMG_PAGE handle) {
  PageRecord* page = PageFromHandle(handle);
  if (!page) return IMG_E_INVALIDARG;
  if (!PageIsDecoded(&page->d)) return IMG_E_NOTDECODED;
  DFrameBuffer* fb = page->d.frameBuffer;
  if (!fb) return IMG_E_WRONGSTATE;
  // Must agree with kSwapOnlyAbove. Exactly 1 GiB passes, and since the unaligned size is never
  // larger than this one, mode 2 then tries memory first. A larger page gets the warning even if
  // it is already in memory.
  if (PixelBytes(fb) > 0x40000000) return IMG_W_TOOLARGE;
  if (fb->GetType() == VKR_FB_MEMORY) return IMG_OK;
  return MoveFrameBuffer(page, 2);
}

// DMappedFrameBuffer: pixels in a swap file, reached through mapped views.
//
// The rows lie in the file top row first, GetLineByteWidth bytes apart.  A
// view is a window of the view size (rounded up to 64 KiB) mapped at a
// multiple of 64 KiB.  A few views stay mapped after their locks end, so
// that row-by-row work maps a new view only when it leaves the old one; the
// views that locks address are never unmapped before the lock ends.  Walking
// upwards places new views so that they end at the block, walking downwards
// so that they start at it.
//
// Limits.  A block of w x h pixels may be locked when h is 1 or when
// h * span(w) <= view size, span(w) being the bytes of a row of w pixels
// (plus one byte for pixels of less than 8 bits, which may straddle a byte
// more).  A block that fits one view is addressed in the view; any other
// block within the limits (and any block asked for in the temporary buffer)
// is copied into a buffer of at most the view size (one row when a single
// row is larger), so no lock ever needs more memory than that.
#include <math.h>
#include <string.h>

#include <mutex>

#include "core/platform/platform.h"
#include "core/runtime/framebuffer.h"

namespace {

constexpr uint64_t kViewAlign = 0x10000;
constexpr uint32_t kMinViewSize = 0x10000;
constexpr uint32_t kCachedViews = 4;

uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

class MappedFrameBuffer;

// Live mapped frame buffers, so that DMappedFrameBuffer_Init can tell its
// own objects from any other DFrameBuffer.
std::mutex g_liveLock;
MappedFrameBuffer* g_live = nullptr;

class MappedFrameBuffer final : public FrameBufferBase {
 public:
  MappedFrameBuffer() {
    uint64_t g = VkrMapGranularity();
    granularity_ = g > kViewAlign ? AlignUp(g, kViewAlign) : kViewAlign;
    view_ = granularity_;
    std::lock_guard<std::mutex> guard(g_liveLock);
    liveNext_ = g_live;
    g_live = this;
  }

  ~MappedFrameBuffer() override {
    {
      std::lock_guard<std::mutex> guard(g_liveLock);
      MappedFrameBuffer** link = &g_live;
      while (*link && *link != this) link = &(*link)->liveNext_;
      if (*link) *link = liveNext_;
    }
    FreeStore();
    CloseFile(true);
    MKfree(views_);
  }

  static bool IsLive(DFrameBuffer* fb) {
    std::lock_guard<std::mutex> guard(g_liveLock);
    for (MappedFrameBuffer* m = g_live; m; m = m->liveNext_)
      if (static_cast<DFrameBuffer*>(m) == fb) return true;
    return false;
  }

  uint32_t Init(const VKR_WCHAR* path, uint32_t viewSize) {
    if (!path || !path[0]) return kStatusInvalidArg;
    if (HasStore() || GetLockedBlocksCount() != 0) return kStatusWrongState;
    size_t n = 0;
    while (path[n]) ++n;
    VKR_WCHAR* copy = static_cast<VKR_WCHAR*>(MKallocI((n + 1) * sizeof(VKR_WCHAR), 255));
    if (!copy) return kStatusOutOfMemory;
    memcpy(copy, path, (n + 1) * sizeof(VKR_WCHAR));
    // The previous swap file (if any) goes first: the new path may be the same.
    CloseFile(true);
    VkrFile f = nullptr;
    uint32_t st = VkrFileOpen(path, VKR_OPEN_CREATE, VKR_ACCESS_READWRITE | VKR_PLATFORM_TEMPORARY, &f);
    if (st) {
      MKfree(copy);
      return st;
    }
    file_ = f;
    path_ = copy;
    uint64_t v = viewSize < kMinViewSize ? kMinViewSize : viewSize;
    view_ = AlignUp(v, granularity_);
    return 0;
  }

  void VKR_CALL Release() override { RuntimeDelete(this); }

  uint32_t VKR_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                              uint32_t rowAlignment) override {
    if (!file_ || GetLockedBlocksCount() != 0) return kStatusWrongState;
    uint32_t rowBytes = 0;
    uint64_t total = 0;
    uint32_t st = VkrCheckedSize(width, height, bitsPerPixel, rowAlignment, &rowBytes, &total);
    if (st) return st;
    FreeStore();
    // Emptied first, so the new store reads as zeros.
    st = VkrFileSetSize(file_, static_cast<int64_t>(total), 1);
    if (st == 0) st = VkrMappingCreate(file_, VKR_ACCESS_READWRITE, &mapping_);
    if (st) {
      VkrFileSetSize(file_, 0, 0);
      return st;
    }
    fileSize_ = total;
    SetGeometry(width, height, bitsPerPixel, rowAlignment, rowBytes);
    return 0;
  }

  void VKR_CALL FreeStore() override {
    DropLocks();
    while (viewCount_) Evict(viewCount_ - 1);
    if (mapping_) VkrMappingClose(mapping_);
    mapping_ = nullptr;
    if (file_ && fileSize_) VkrFileSetSize(file_, 0, 0);
    fileSize_ = 0;
    SetGeometry(0, 0, 0, 0, 0);
  }

  uint32_t VKR_CALL AllocTempBuf(uint32_t width, uint32_t height) override {
    AllocTempSlot(width, height);
    return VKR_ACCESS_TEMPBUF;
  }

  uint32_t VKR_CALL GetType() override { return VKR_FB_FILE; }
  const VKR_WCHAR* VKR_CALL GetFilePath() override { return path_; }

  // Columns 0 (or more than the width) means the whole width.
  uint32_t VKR_CALL GetMaxRows(uint32_t columns) override {
    if (!HasStore()) return 0;
    if (columns == 0 || columns > width_) columns = width_;
    uint64_t rows = view_ / Span(columns);
    if (rows < 1) rows = 1;
    return rows > height_ ? height_ : static_cast<uint32_t>(rows);
  }

  // Rows 0 (or more than the height) means the whole height.
  uint32_t VKR_CALL GetMaxColumns(uint32_t rows) override {
    if (!HasStore()) return 0;
    if (rows == 0 || rows > height_) rows = height_;
    if (rows == 1) return width_;
    uint64_t budget = view_ / rows;
    uint64_t columns;
    if (bpp_ >= 8)
      columns = budget / (bpp_ / 8);
    else
      columns = budget < 2 ? 0 : 8 * (budget - 1) / bpp_;
    return columns > width_ ? width_ : static_cast<uint32_t>(columns);
  }

  uint32_t VKR_CALL GetMaxSquare() override {
    if (!HasStore()) return 0;
    uint64_t s = static_cast<uint64_t>(sqrt(static_cast<double>(view_) * 8.0 / bpp_)) + 1;
    while (s > 1 && s * Span(s) > view_) --s;
    while ((s + 1) * Span(s + 1) <= view_) ++s;
    uint32_t largest = width_ > height_ ? width_ : height_;
    return s > largest ? largest : static_cast<uint32_t>(s);
  }

 protected:
  bool Fits(uint32_t width, uint32_t height) override {
    return height <= 1 || static_cast<uint64_t>(height) * Span(width) <= view_;
  }

  uint32_t DirectBlock(const VKR_RECT& rect, uint8_t** address, int32_t* stride,
                       void** token) override {
    uint64_t start = static_cast<uint64_t>(rect.top) * rowBytes_ +
                     ((static_cast<uint64_t>(rect.left) * bpp_) >> 3);
    uint64_t end = static_cast<uint64_t>(rect.bottom - 1) * rowBytes_ +
                   ((static_cast<uint64_t>(rect.right) * bpp_ + 7) >> 3);
    bool upwards = static_cast<uint32_t>(rect.top) < lastRow_;
    lastRow_ = static_cast<uint32_t>(rect.top);
    if (end - start > view_) return kNoDirect;
    int index = Covering(start, end);
    if (index < 0) {
      uint64_t offset = Place(start, end, upwards);
      if (offset + ViewLength(offset) < end) return kNoDirect;
      uint32_t st = MapAt(offset, &index);
      if (st) return st;
    }
    View& v = views_[index];
    ++v.pins;
    v.used = ++clock_;
    *address = v.base + (start - v.offset);
    *stride = static_cast<int32_t>(rowBytes_);
    *token = v.base;
    return 0;
  }

  void ReleaseDirect(void* token) override {
    for (uint32_t i = 0; i < viewCount_; ++i)
      if (views_[i].base == token) {
        if (views_[i].pins) --views_[i].pins;
        return;
      }
  }

  uint32_t Piece(uint32_t row, uint32_t byte, uint32_t count, uint8_t** address,
                 uint32_t* got) override {
    uint64_t start = static_cast<uint64_t>(row) * rowBytes_ + byte;
    uint64_t end = start + count;
    bool upwards = row < lastRow_;
    lastRow_ = row;
    int index = Covering(start, start + 1);
    if (index < 0) {
      uint32_t st = MapAt(Place(start, end, upwards), &index);
      if (st) return st;
    }
    View& v = views_[index];
    v.used = ++clock_;
    uint64_t available = v.offset + v.length - start;
    *address = v.base + (start - v.offset);
    *got = available < count ? static_cast<uint32_t>(available) : count;
    return 0;
  }

 private:
  struct View {
    uint64_t offset;
    size_t length;
    uint8_t* base;
    uint32_t pins;  // locks addressing the view
    uint64_t used;  // clock of the last use
  };

  uint64_t Span(uint64_t columns) const {
    return ((columns * bpp_ + 7) >> 3) + (bpp_ < 8 ? 1 : 0);
  }

  uint64_t ViewLength(uint64_t offset) const {
    uint64_t left = fileSize_ - offset;
    return left < view_ ? left : view_;
  }

  int Covering(uint64_t start, uint64_t end) const {
    for (uint32_t i = 0; i < viewCount_; ++i)
      if (views_[i].offset <= start && end <= views_[i].offset + views_[i].length)
        return static_cast<int>(i);
    return -1;
  }

  // Offset of a new view that holds [start, end) as far as one view can.
  uint64_t Place(uint64_t start, uint64_t end, bool upwards) const {
    uint64_t forward = start / granularity_ * granularity_;
    if (upwards) {
      uint64_t want = end < start + view_ ? end : start + view_;
      uint64_t back = want > view_ ? AlignUp(want - view_, granularity_) : 0;
      if (back <= start) return back;
    }
    return forward;
  }

  void Evict(uint32_t i) {
    VkrUnmapView(views_[i].base, views_[i].length);
    views_[i] = views_[--viewCount_];
  }

  uint32_t MapAt(uint64_t offset, int* index) {
    if (!mapping_ || offset >= fileSize_) return kStatusWrongState;
    uint32_t unpinned = 0;
    for (uint32_t i = 0; i < viewCount_; ++i)
      if (views_[i].pins == 0) ++unpinned;
    while (unpinned >= kCachedViews) {
      uint32_t oldest = viewCount_;
      for (uint32_t i = 0; i < viewCount_; ++i)
        if (views_[i].pins == 0 && (oldest == viewCount_ || views_[i].used < views_[oldest].used))
          oldest = i;
      Evict(oldest);
      --unpinned;
    }
    if (viewCount_ == viewCapacity_) {
      uint32_t capacity = viewCapacity_ ? viewCapacity_ * 2 : 8;
      View* grown = static_cast<View*>(MKreallocI(views_, capacity * sizeof(View), 0));
      if (!grown) return kStatusOutOfMemory;
      views_ = grown;
      viewCapacity_ = capacity;
    }
    size_t length = static_cast<size_t>(ViewLength(offset));
    void* base = nullptr;
    uint32_t st = VkrMapView(mapping_, offset, length, &base);
    if (st) return st;
    views_[viewCount_] = View{offset, length, static_cast<uint8_t*>(base), 0, ++clock_};
    *index = static_cast<int>(viewCount_++);
    return 0;
  }

  void CloseFile(bool remove) {
    if (file_) VkrFileClose(file_);
    file_ = nullptr;
    if (path_ && remove) VkrDeleteFile(path_);
    MKfree(path_);
    path_ = nullptr;
  }

  VkrFile file_ = nullptr;
  VkrMapping mapping_ = nullptr;
  VKR_WCHAR* path_ = nullptr;
  uint64_t granularity_ = kViewAlign;
  uint64_t view_ = kViewAlign;
  uint64_t fileSize_ = 0;
  View* views_ = nullptr;
  uint32_t viewCount_ = 0;
  uint32_t viewCapacity_ = 0;
  uint64_t clock_ = 0;
  uint32_t lastRow_ = 0;
  MappedFrameBuffer* liveNext_ = nullptr;
};

}  // namespace

VQRT_API DFrameBuffer* VKR_CALL DMappedFrameBuffer_New(void) {
  return RuntimeNew<MappedFrameBuffer>();
}

VQRT_API uint32_t VKR_CALL DMappedFrameBuffer_Init(DFrameBuffer* fb, const VKR_WCHAR* swapFile,
                                                   uint32_t viewSize) {
  if (!fb || !MappedFrameBuffer::IsLive(fb)) return kStatusInvalidArg;
  return static_cast<MappedFrameBuffer*>(fb)->Init(swapFile, viewSize);
}

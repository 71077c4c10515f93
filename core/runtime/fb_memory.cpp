// Frame buffers in memory: DMemFrameBuffer (a store on the runtime allocator)
// and DUserMemFrameBuffer (rows in the caller's memory, signed row step).
// Locks address the rows where they are; nothing is copied unless the
// caller asks for the temporary buffer.
#include <string.h>

#include "core/runtime/framebuffer.h"

namespace {

class MemoryFrameBufferBase : public FrameBufferBase {
 public:
  uint32_t VKR_CALL GetType() override { return VKR_FB_MEMORY; }

 protected:
  uint8_t* Row(uint32_t row) const { return row0_ + static_cast<ptrdiff_t>(row) * step_; }

  uint32_t DirectBlock(const VKR_RECT& rect, uint8_t** address, int32_t* stride,
                       void** token) override {
    *address = Row(static_cast<uint32_t>(rect.top)) +
               ((static_cast<uint64_t>(rect.left) * bpp_) >> 3);
    *stride = step_;
    *token = nullptr;
    return 0;
  }
  uint32_t Piece(uint32_t row, uint32_t byte, uint32_t count, uint8_t** address,
                 uint32_t* got) override {
    *address = Row(row) + byte;
    *got = count;
    return 0;
  }

  uint8_t* row0_ = nullptr;
  int32_t step_ = 0;
};

class MemFrameBuffer final : public MemoryFrameBufferBase {
 public:
  explicit MemFrameBuffer(bool overwrite = false) : overwrite_(overwrite) {}
  ~MemFrameBuffer() override { FreeStore(); }

  void VKR_CALL Release() override { RuntimeDelete(this); }

  uint32_t VKR_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                              uint32_t rowAlignment) override {
    if (GetLockedBlocksCount() != 0) return kStatusWrongState;
    uint32_t rowBytes = 0;
    uint64_t total = 0;
    uint32_t st = VkrCheckedSize(width, height, bitsPerPixel, rowAlignment, &rowBytes, &total);
    if (st) return st;
    if (total > SIZE_MAX) return kStatusOutOfMemory;
    uint8_t* store = static_cast<uint8_t*>(VkrStoreAlloc(static_cast<size_t>(total), !overwrite_));
    if (!store) return kStatusOutOfMemory;
    if (overwrite_) ClearRowEnds(store, width, height, bitsPerPixel, rowBytes);
    FreeStore();
    row0_ = store;
    storeBytes_ = static_cast<size_t>(total);
    step_ = static_cast<int32_t>(rowBytes);
    SetGeometry(width, height, bitsPerPixel, rowAlignment, rowBytes);
    return 0;
  }

  void VKR_CALL FreeStore() override {
    DropLocks();
    VkrStoreFree(row0_, storeBytes_);
    row0_ = nullptr;
    storeBytes_ = 0;
    step_ = 0;
    SetGeometry(0, 0, 0, 0, 0);
  }

 private:
  // Zeros from the first byte that holds bits after a row's last pixel to
  // the end of the row, in every row.
  static void ClearRowEnds(uint8_t* store, uint32_t width, uint32_t height, uint32_t bpp, uint32_t rowBytes) {
    const size_t full = static_cast<size_t>(static_cast<uint64_t>(width) * bpp / 8);
    if (full >= rowBytes) return;
    for (uint32_t y = 0; y < height; ++y) memset(store + static_cast<size_t>(y) * rowBytes + full, 0, rowBytes - full);
  }

  size_t storeBytes_ = 0;
  const bool overwrite_;
};

class UserMemFrameBuffer final : public MemoryFrameBufferBase {
 public:
  void Bind(uint32_t width, uint32_t height, uint32_t bpp, int32_t step, void* row0) {
    row0_ = static_cast<uint8_t*>(row0);
    step_ = step;
    uint32_t magnitude = static_cast<uint32_t>(step < 0 ? -static_cast<int64_t>(step) : step);
    // The alignment the rows would have been laid out with: the largest
    // power of two that rounds the packed row up to the step.
    uint64_t packed = (static_cast<uint64_t>(width) * bpp + 7) / 8;
    uint32_t align = 1;
    for (uint32_t a = 4096; a > 1; a >>= 1)
      if ((packed + a - 1) / a * a == magnitude) {
        align = a;
        break;
      }
    SetGeometry(width, height, bpp, align, magnitude);
  }

  void VKR_CALL Release() override { RuntimeDelete(this); }
  // The rows belong to the caller; their geometry was fixed at creation.
  uint32_t VKR_CALL InitStore(uint32_t, uint32_t, uint32_t, uint32_t) override {
    return kStatusWrongState;
  }
  // Forgets the caller's rows (they are not freed).
  void VKR_CALL FreeStore() override {
    DropLocks();
    row0_ = nullptr;
    step_ = 0;
    SetGeometry(0, 0, 0, 0, 0);
  }
};

}  // namespace

VQRT_API DFrameBuffer* VKR_CALL DMemFrameBuffer_New(void) { return RuntimeNew<MemFrameBuffer>(); }

VQRT_API DFrameBuffer* VKR_CALL DMemFrameBuffer_NewForOverwrite(void) { return RuntimeNew<MemFrameBuffer>(true); }

VQRT_API uint32_t VKR_CALL DUserMemFrameBuffer_New(uint32_t width, uint32_t height,
                                                   uint32_t bitsPerPixel, int32_t rowStep,
                                                   void* row0, DFrameBuffer** out) {
  if (out) *out = nullptr;
  if (!out || !row0 || width == 0 || height == 0 || height > static_cast<uint32_t>(INT32_MAX) ||
      width > static_cast<uint32_t>(INT32_MAX) || !FrameBufferBppValid(bitsPerPixel) ||
      rowStep == INT32_MIN)
    return kStatusInvalidArg;
  uint64_t packed = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
  uint64_t magnitude = rowStep < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(rowStep))
                                   : static_cast<uint64_t>(rowStep);
  if (magnitude < packed) return kStatusInvalidArg;
  UserMemFrameBuffer* fb = RuntimeNew<UserMemFrameBuffer>();
  if (!fb) return kStatusOutOfMemory;
  fb->Bind(width, height, bitsPerPixel, rowStep, row0);
  *out = fb;
  return 0;
}

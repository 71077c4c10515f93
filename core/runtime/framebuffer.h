// Frame buffers of the runtime component: the part every kind shares.
//
// Contents
//   FrameBufferBase   geometry, the lock machinery, temporary buffers, Copy
//
// How a lock is served.  Each kind answers two questions:
//   DirectBlock  can the block be addressed where it is stored (memory: yes;
//                swap file: when it fits in one mapped view)?
//   Piece        where are the next bytes of a row (memory: all of them; swap
//                file: up to the end of the view holding them)?
// A block that cannot be addressed in place, or that the caller asks for in
// the temporary buffer (access flag 4), is copied into a buffer with its first
// pixel realigned to bit 7 (1-, 2- and 4-bit pixels) and copied back on
// unlock when the lock was for writing, without touching the bits of
// neighbouring pixels that share its first and last bytes.
#ifndef VKR_RUNTIME_FRAMEBUFFER_H
#define VKR_RUNTIME_FRAMEBUFFER_H

#include "core/runtime/object.h"
#include "core/runtime/status.h"
#include "vkrsdk30.h"

// Answer of DirectBlock when the block is to be delivered in a buffer.
constexpr uint32_t kNoDirect = 1;

class FrameBufferBase : public DFrameBuffer {
 public:
  FrameBufferBase() = default;
  FrameBufferBase(const FrameBufferBase&) = delete;
  FrameBufferBase& operator=(const FrameBufferBase&) = delete;
  virtual ~FrameBufferBase();

  uint32_t VKR_CALL LockRect(const VKR_RECT* rect, uint32_t access, DBitsData* bits) override;
  uint32_t VKR_CALL UnlockRect(DBitsData* bits) override;
  uint8_t* VKR_CALL LockRow(uint32_t row, uint32_t access, DBitsData* bits,
                            uint32_t* status) override;
  uint32_t VKR_CALL UnlockRow(DBitsData* bits) override;
  uint32_t VKR_CALL AllocTempBuf(uint32_t width, uint32_t height) override;
  void VKR_CALL FreeTempBuf() override;
  uint32_t VKR_CALL Copy(DFrameBuffer* source, DCallback* progress, uint32_t flags) override;
  // Memory kinds lock any block of the page at once.
  uint32_t VKR_CALL GetMaxRows(uint32_t columns) override;
  uint32_t VKR_CALL GetMaxColumns(uint32_t rows) override;
  uint32_t VKR_CALL GetMaxSquare() override;
  uint32_t VKR_CALL GetWidth() override { return width_; }
  uint32_t VKR_CALL GetHeight() override { return height_; }
  uint32_t VKR_CALL GetBPP() override { return bpp_; }
  uint32_t VKR_CALL GetLineByteWidth() override { return rowBytes_; }
  uint32_t VKR_CALL GetAlign() override { return align_; }
  uint32_t VKR_CALL GetLockedBlocksCount() override { return lockCount_; }
  const VKR_WCHAR* VKR_CALL GetFilePath() override { return nullptr; }

 protected:
  struct LockRecord;

  // See the file comment.  DirectBlock answers 0 with *address at the byte
  // of the block's top-left pixel and *stride between rows, kNoDirect, or a
  // failure status; *token is handed back to ReleaseDirect on unlock.
  virtual uint32_t DirectBlock(const VKR_RECT& rect, uint8_t** address, int32_t* stride,
                               void** token) = 0;
  virtual void ReleaseDirect(void* token) { (void)token; }
  // Up to count bytes of row from byte offset byte, contiguous at *address;
  // *got > 0 on success.
  virtual uint32_t Piece(uint32_t row, uint32_t byte, uint32_t count, uint8_t** address,
                         uint32_t* got) = 0;
  // True when a block of width x height pixels is within the limits.
  virtual bool Fits(uint32_t width, uint32_t height) {
    (void)width;
    (void)height;
    return true;
  }

  bool HasStore() const { return width_ != 0; }
  void SetGeometry(uint32_t width, uint32_t height, uint32_t bpp, uint32_t align,
                   uint32_t rowBytes);
  // Ends every lock and frees the temporary buffer (FreeStore, Release).
  void DropLocks();
  // Allocates the temporary buffer for blocks of up to width x height.
  void AllocTempSlot(uint32_t width, uint32_t height);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bpp_ = 0;
  uint32_t align_ = 0;
  uint32_t rowBytes_ = 0;

 private:
  uint32_t ReadBits(uint32_t row, uint64_t bitStart, uint64_t bitCount, uint8_t* out);
  uint32_t WriteBits(uint32_t row, uint64_t bitStart, uint64_t bitCount, const uint8_t* in);
  void DetachTempSlot();
  LockRecord* NewRecord();
  void Recycle(LockRecord* record);

  LockRecord* locks_ = nullptr;  // active
  LockRecord* spare_ = nullptr;  // ended, kept for the next lock
  uint32_t lockCount_ = 0;
  uint8_t* temp_ = nullptr;
  size_t tempSize_ = 0;
  bool tempInUse_ = false;
};

// Shared geometry checks.
bool FrameBufferBppValid(uint32_t bitsPerPixel);

// Block for a frame-buffer store, failing like MKallocI under the fault hook.
// zeroed: it reads as zeros (fresh pages the system has cleared need no
// clearing again); otherwise its bytes are undefined.  Freed with
// VkrStoreFree and the same size; large blocks freed are kept for the next
// stores (VkrStoreCacheRelease frees them).
void* VkrStoreAlloc(size_t size, bool zeroed);
void VkrStoreFree(void* block, size_t size);

// Frees the large store blocks kept for reuse (library unload).
VQRT_API void VKR_CALL VkrStoreCacheRelease(void);
// Bytes of the store blocks kept for reuse.
VQRT_API size_t VKR_CALL VkrStoreCacheBytes(void);

// A memory frame buffer for a caller that writes every pixel of its store
// before it reads any: InitStore then leaves the pixels' bytes undefined
// (only the bits after each row's last pixel read as zeros), which spares a
// pass over the whole store.  Otherwise as DMemFrameBuffer_New.
VQRT_API DFrameBuffer* VKR_CALL DMemFrameBuffer_NewForOverwrite(void);

#endif

// Owners that release what an operation took, on every exit.
//
// Contents
//   ScopedLock      one frame-buffer lock, unlocked by its owner
//   ScratchBuffer   working memory from the runtime allocator
//   ProgressRun     Start ... Tick ... Finish of a progress callback
//   NewFrameBuffer  a frame buffer made for a page: installed on success,
//                   released otherwise
#ifndef VKR_CORE_OPS_SCOPED_H
#define VKR_CORE_OPS_SCOPED_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/ops/band_pool.h"
#include "core/page.h"
#include "core/swap.h"
#include "vkrlib30.h"

// A locked block; Unlock reports the unlock's status, the destructor
// unlocks silently what is still locked.  On a thread running bands of a
// parallel run the lock and unlock calls pass through the run's gate, one
// at a time (core/ops/band_pool.h).
class ScopedLock {
 public:
  ScopedLock() : fb_(nullptr) { memset(&bits_, 0, sizeof bits_); }
  ~ScopedLock() { Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  uint32_t Lock(DFrameBuffer* fb, const VKR_RECT& rect, uint32_t access) {
    Unlock();
    BandGateHold gate;
    const uint32_t st = fb->LockRect(&rect, access, &bits_);
    if (!IMG_FAILED(st)) fb_ = fb;
    return st;
  }
  uint32_t Unlock() {
    if (!fb_) return IMG_OK;
    DFrameBuffer* fb = fb_;
    fb_ = nullptr;
    BandGateHold gate;
    return fb->UnlockRect(&bits_);
  }
  bool locked() const { return fb_ != nullptr; }
  uint8_t* bits() const { return bits_.bits; }
  int32_t stride() const { return bits_.stride; }
  uint32_t bitOffset() const { return bits_.bitOffset; }
  uint8_t* row(uint32_t i) const { return bits_.bits + static_cast<ptrdiff_t>(bits_.stride) * i; }
  DBitsData* data() { return &bits_; }

 private:
  DFrameBuffer* fb_;
  DBitsData bits_;
};

// Working memory of an operation from the runtime allocator, freed by its
// owner.  Alloc(0) is empty (no block, get() null).
class ScratchBuffer {
 public:
  ScratchBuffer() : p_(nullptr), size_(0) {}
  explicit ScratchBuffer(size_t size) : p_(nullptr), size_(0) { Alloc(size); }
  ~ScratchBuffer() { Free(); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // false when out of memory.
  bool Alloc(size_t size) {
    Free();
    if (size == 0) return true;
    p_ = static_cast<uint8_t*>(MKallocI(size, 255));
    if (p_) size_ = size;
    return p_ != nullptr;
  }
  // As Alloc, the bytes set to 0.
  bool Zeroed(size_t size) {
    if (!Alloc(size)) return false;
    if (size) memset(p_, 0, size);
    return true;
  }
  void Free() {
    if (p_) MKfree(p_);
    p_ = nullptr;
    size_ = 0;
  }
  uint8_t* get() const { return p_; }
  template <typename T>
  T* as() const { return reinterpret_cast<T*>(p_); }
  size_t size() const { return size_; }

 private:
  uint8_t* p_;
  size_t size_;
};

// One run of a progress callback (which may be null): Start on creation,
// Finish on destruction.  Tick answers 0x820301F4 when the callback asks
// to stop, else 0.
class ProgressRun {
 public:
  ProgressRun(DCallback* progress, uint32_t total) : progress_(progress) {
    if (progress_) progress_->Start(total);
  }
  ~ProgressRun() {
    if (progress_) progress_->Finish();
  }
  ProgressRun(const ProgressRun&) = delete;
  ProgressRun& operator=(const ProgressRun&) = delete;
  uint32_t Tick(uint32_t step = 1) {
    return progress_ && !progress_->Tick(step) ? IMG_E_CANCELLED : IMG_OK;
  }
  DCallback* callback() const { return progress_; }

 private:
  DCallback* progress_;
};

// A new frame buffer for a page, made under the page's swap policy.  The
// owner Installs it on success (the page takes it, PageInstallFrameBuffer);
// otherwise it is released when the owner goes.
class NewFrameBuffer {
 public:
  NewFrameBuffer() : fb_(nullptr) {}
  ~NewFrameBuffer() {
    if (fb_) fb_->Release();
  }
  NewFrameBuffer(const NewFrameBuffer&) = delete;
  NewFrameBuffer& operator=(const NewFrameBuffer&) = delete;

  uint32_t Create(PageRecord* page, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                  uint32_t rowAlignment = 4) {
    Reset();
    uint32_t st = IMG_OK;
    fb_ = CreatePageFrameBuffer(page, width, height, bitsPerPixel, rowAlignment, &st);
    return fb_ ? IMG_OK : st;
  }
  // The same for an owner that writes every pixel before it reads any (the
  // store need not be cleared first).
  uint32_t CreateForOverwrite(PageRecord* page, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                              uint32_t rowAlignment = 4) {
    Reset();
    uint32_t st = IMG_OK;
    fb_ = CreatePageFrameBufferForOverwrite(page, width, height, bitsPerPixel, rowAlignment, &st);
    return fb_ ? IMG_OK : st;
  }
  DFrameBuffer* get() const { return fb_; }
  // The page takes the frame buffer (its old one is released).
  void Install(PageRecord* page) {
    PageInstallFrameBuffer(page, fb_);
    fb_ = nullptr;
  }
  // The owner takes fb (one it had handed on with Detach and got back); a
  // frame buffer it held is released.
  void Adopt(DFrameBuffer* fb) {
    Reset();
    fb_ = fb;
  }
  // The caller takes the frame buffer.
  DFrameBuffer* Detach() {
    DFrameBuffer* fb = fb_;
    fb_ = nullptr;
    return fb;
  }
  void Reset() {
    if (fb_) fb_->Release();
    fb_ = nullptr;
  }

 private:
  DFrameBuffer* fb_;
};

#endif

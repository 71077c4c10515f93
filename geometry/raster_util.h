// Small scoped helpers of the geometry workers: scratch memory from the
// runtime allocator, frame-buffer locks released on every exit.  The
// progress run is the operation kit's (core/ops/scoped.h).
#ifndef VKR_GEOMETRY_RASTER_UTIL_H
#define VKR_GEOMETRY_RASTER_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "core/ops/scoped.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

// count elements of T, uninitialised (Zeroed: set to 0), freed on scope
// exit: a typed view of the kit's ScratchBuffer.  As the allocator does, an
// empty request still takes a block.
template <typename T>
class Scratch {
 public:
  bool Alloc(size_t count) {
    if (count > (SIZE_MAX / 2) / sizeof(T)) {
      buf_.Free();
      return false;
    }
    return buf_.Alloc(count ? count * sizeof(T) : 1);
  }
  bool Zeroed(size_t count) {
    if (!Alloc(count)) return false;
    T* p = get();
    for (size_t i = 0; i < count; ++i) p[i] = T();
    return true;
  }
  T* get() const { return buf_.as<T>(); }
  T& operator[](size_t i) const { return get()[i]; }

 private:
  ScratchBuffer buf_;
};

// One LockRect block; unlocked by Unlock, by the next Lock or on scope exit.
class BlockLock {
 public:
  explicit BlockLock(DFrameBuffer* fb) : fb_(fb) {}
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  ~BlockLock() { Unlock(); }

  uint32_t Lock(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t access) {
    Unlock();
    VKR_RECT rc = {left, top, right, bottom};
    uint32_t st = fb_->LockRect(&rc, access, &bits_);
    if (!VKR_FAILED(st)) locked_ = true;
    return st;
  }
  void Unlock() {
    if (locked_) {
      fb_->UnlockRect(&bits_);
      locked_ = false;
    }
  }
  uint8_t* bits() const { return bits_.bits; }
  int32_t stride() const { return bits_.stride; }
  uint32_t bitOffset() const { return bits_.bitOffset; }

 private:
  DFrameBuffer* fb_;
  DBitsData bits_ = {};
  bool locked_ = false;
};

// One LockRow row.
class RowLock {
 public:
  explicit RowLock(DFrameBuffer* fb) : fb_(fb) {}
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;
  ~RowLock() { Unlock(); }

  // Null with *status set when the row cannot be locked.
  uint8_t* Lock(uint32_t row, uint32_t access, uint32_t* status) {
    Unlock();
    *status = IMG_OK;
    uint8_t* p = fb_->LockRow(row, access, &bits_, status);
    if (p == nullptr) {
      if (!VKR_FAILED(*status)) *status = IMG_E_FRAMEACCESS;
      return nullptr;
    }
    locked_ = true;
    return p;
  }
  void Unlock() {
    if (locked_) {
      fb_->UnlockRow(&bits_);
      locked_ = false;
    }
  }

 private:
  DFrameBuffer* fb_;
  DBitsData bits_ = {};
  bool locked_ = false;
};

#endif

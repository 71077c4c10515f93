// Growable arrays on the runtime allocator, shared by the image's page array,
// the format registry's lists and the page's parameter set.
//
// Growth rule for a reservation of n entries that exceeds the capacity, with
// u entries in use and growth step g:
//   g <= 0: u + u / (-g) when u >= 4 * (-g), else 4 * (-g); when that is
//           still below n, n rounded up to a multiple of 4.  With g = -2 the
//           capacity runs 8, 12, 18, 27, 40 ... as entries come one by one.
//   g > 0:  n rounded up to a multiple of g.
// The block is resized with MKreallocI; when that fails a new block is
// allocated and the entries in use are copied, so a reservation fails only
// when neither works, and then the array is unchanged.
//
// Elements are moved with memcpy/memmove: only trivially copyable element
// types.  An all-zero GrowableArray is a valid empty array, so one may live in
// a record that comes zero-filled from MKallocI.
#ifndef VKR_CORE_GROWABLE_H
#define VKR_CORE_GROWABLE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "vkrsdk30.h"

// New capacity for a reservation of n entries (n > capacity) with used
// entries in use and growth step step; 0 when the size cannot be expressed.
inline size_t GrowableNewCapacity(size_t used, size_t n, int32_t step) {
  size_t cap;
  if (step <= 0) {
    size_t g = step == 0 ? 1u : static_cast<size_t>(-static_cast<int64_t>(step));
    cap = used >= 4 * g ? used + used / g : 4 * g;
    if (cap < n) {
      if (n > SIZE_MAX - 3) return 0;
      cap = (n + 3) & ~static_cast<size_t>(3);
    }
  } else {
    size_t g = static_cast<size_t>(step);
    if (n > SIZE_MAX - (g - 1)) return 0;
    cap = (n + g - 1) / g * g;
  }
  return cap;
}

template <typename T, int32_t Step = -2>
class GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value, "entries are moved bytewise");

 public:
  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { Free(); }

  T* data() { return begin_; }
  const T* data() const { return begin_; }
  size_t size() const { return used_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return used_ == 0; }
  T& operator[](size_t i) { return begin_[i]; }
  const T& operator[](size_t i) const { return begin_[i]; }
  T* begin() { return begin_; }
  T* end() { return begin_ + used_; }
  const T* begin() const { return begin_; }
  const T* end() const { return begin_ + used_; }

  // Room for n entries; false (array unchanged) when out of memory.
  bool Reserve(size_t n) {
    if (n <= capacity_) return true;
    size_t cap = GrowableNewCapacity(used_, n, Step);
    if (cap == 0 || cap > SIZE_MAX / sizeof(T)) return false;
    T* p = static_cast<T*>(MKreallocI(begin_, cap * sizeof(T), 0));
    if (!p) {
      p = static_cast<T*>(MKallocI(cap * sizeof(T), 255));
      if (!p) return false;
      if (used_) memcpy(static_cast<void*>(p), begin_, used_ * sizeof(T));
      MKfree(begin_);
    }
    begin_ = p;
    capacity_ = cap;
    return true;
  }

  // Inserts value at index (0..size); later entries move up by one.
  bool Insert(size_t index, const T& value) {
    if (index > used_ || !Reserve(used_ + 1)) return false;
    memmove(static_cast<void*>(begin_ + index + 1), begin_ + index, (used_ - index) * sizeof(T));
    memcpy(static_cast<void*>(begin_ + index), &value, sizeof(T));
    ++used_;
    return true;
  }
  bool Append(const T& value) { return Insert(used_, value); }

  // Removes the entry at index; later entries move down by one.
  void Erase(size_t index) {
    if (index >= used_) return;
    memmove(static_cast<void*>(begin_ + index), begin_ + index + 1,
            (used_ - index - 1) * sizeof(T));
    --used_;
  }

  // No entries in use; the block is kept.
  void Clear() { used_ = 0; }

  // Releases the block.
  void Free() {
    MKfree(begin_);
    begin_ = nullptr;
    used_ = capacity_ = 0;
  }

  void Swap(GrowableArray& other) {
    T* b = begin_;
    size_t u = used_, c = capacity_;
    begin_ = other.begin_;
    used_ = other.used_;
    capacity_ = other.capacity_;
    other.begin_ = b;
    other.used_ = u;
    other.capacity_ = c;
  }

 private:
  T* begin_ = nullptr;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

#endif

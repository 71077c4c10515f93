// DStringW and DString: growable 16-bit and 8-bit strings on the runtime
// allocator.  Header-only, so every module builds its own copy and no C++
// object crosses a module boundary.  Allocation failures leave the string as
// it was and are reported by the bool results.
#ifndef VKR_RUNTIME_DSTRING_H
#define VKR_RUNTIME_DSTRING_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "vkrsdk30.h"

template <typename Ch>
class DStringT {
 public:
  DStringT() = default;
  DStringT(const DStringT&) = delete;
  DStringT& operator=(const DStringT&) = delete;
  ~DStringT() { MKfree(data_); }

  static size_t Length(const Ch* s) {
    size_t n = 0;
    if (s)
      while (s[n]) ++n;
    return n;
  }

  const Ch* c_str() const {
    static const Ch kEmpty[1] = {0};
    return data_ ? data_ : kEmpty;
  }
  Ch* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Ch operator[](size_t i) const { return data_[i]; }

  void Clear() {
    size_ = 0;
    if (data_) data_[0] = 0;
  }
  // Frees the storage too.
  void Free() {
    MKfree(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  // count -1: up to the terminator.
  bool Assign(const Ch* s, ptrdiff_t count = -1) {
    size_t n = count < 0 ? Length(s) : static_cast<size_t>(count);
    if (!Reserve(n)) return false;
    if (n) memmove(data_, s, n * sizeof(Ch));
    size_ = n;
    data_[n] = 0;
    return true;
  }
  bool Assign(const DStringT& o) { return Assign(o.c_str(), static_cast<ptrdiff_t>(o.size())); }

  bool Append(const Ch* s, ptrdiff_t count = -1) {
    size_t n = count < 0 ? Length(s) : static_cast<size_t>(count);
    if (!Reserve(size_ + n)) return false;
    if (n) memmove(data_ + size_, s, n * sizeof(Ch));
    size_ += n;
    data_[size_] = 0;
    return true;
  }
  bool Append(Ch c) { return Append(&c, 1); }

  // Position of the first occurrence of c at or after from, or -1.
  ptrdiff_t Find(Ch c, size_t from = 0) const {
    for (size_t i = from; i < size_; ++i)
      if (data_[i] == c) return static_cast<ptrdiff_t>(i);
    return -1;
  }
  // Position of the first occurrence of text at or after from, or -1.
  ptrdiff_t Find(const Ch* text, size_t from = 0) const {
    size_t n = Length(text);
    if (n == 0) return from <= size_ ? static_cast<ptrdiff_t>(from) : -1;
    for (size_t i = from; i + n <= size_; ++i)
      if (memcmp(data_ + i, text, n * sizeof(Ch)) == 0) return static_cast<ptrdiff_t>(i);
    return -1;
  }
  ptrdiff_t ReverseFind(Ch c) const {
    for (size_t i = size_; i-- > 0;)
      if (data_[i] == c) return static_cast<ptrdiff_t>(i);
    return -1;
  }

  bool Reserve(size_t n) {
    if (n + 1 <= capacity_) return true;
    size_t cap = capacity_ ? capacity_ : 16;
    while (cap < n + 1) cap *= 2;
    Ch* p = static_cast<Ch*>(MKreallocI(data_, cap * sizeof(Ch), 0));
    if (!p) return false;
    if (!data_) p[0] = 0;
    data_ = p;
    capacity_ = cap;
    return true;
  }

 protected:
  Ch* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class DString : public DStringT<char> {
 public:
  // printf-style formatting; replaces the contents.
  bool Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
  {
    va_list args;
    va_start(args, format);
    bool ok = FormatV(format, args);
    va_end(args);
    return ok;
  }
  bool FormatV(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    bool ok = n >= 0 && Reserve(static_cast<size_t>(n));
    if (ok) {
      vsnprintf(data_, static_cast<size_t>(n) + 1, format, again);
      size_ = static_cast<size_t>(n);
    }
    va_end(again);
    return ok;
  }
};

class DStringW : public DStringT<VKR_WCHAR> {
 public:
  using DStringT<VKR_WCHAR>::Append;
  using DStringT<VKR_WCHAR>::Assign;
  // Appends 8-bit text converted from the system code page (UTF-8 natively).
  bool Append(const char* s, ptrdiff_t count) {
    if (!s) return true;
    int32_t len = count < 0 ? static_cast<int32_t>(strlen(s)) : static_cast<int32_t>(count);
    if (len == 0) return true;
    int32_t need = ds_MultiToWide(nullptr, 0, s, len);
    if (need < 0) return false;
    if (!Reserve(size_ + static_cast<size_t>(need))) return false;
    int32_t got = ds_MultiToWide(data_ + size_, need + 1, s, len);
    if (got < 0) {
      data_[size_] = 0;
      return false;
    }
    size_ += static_cast<size_t>(got);
    data_[size_] = 0;
    return true;
  }
  // printf-style formatting with an 8-bit format and 8-bit text arguments;
  // replaces the contents.
  bool Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
  {
    va_list args;
    va_start(args, format);
    DString narrow;
    bool ok = narrow.FormatV(format, args);
    va_end(args);
    if (!ok) return false;
    DStringW wide;
    if (!wide.Append(narrow.c_str(), static_cast<ptrdiff_t>(narrow.size()))) return false;
    return Assign(wide);
  }
  // Converts to 8-bit text.
  bool ToMulti(DString& out) const {
    int32_t need = ds_WideToMulti(nullptr, 0, c_str(), static_cast<int32_t>(size_));
    if (need < 0) return false;
    if (!out.Reserve(static_cast<size_t>(need))) return false;
    int32_t got = ds_WideToMulti(out.data(), need + 1, c_str(), static_cast<int32_t>(size_));
    if (got < 0) return false;
    return out.Assign(out.data(), got);
  }
};

#endif

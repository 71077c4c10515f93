// Byte streams: DMappedFile (a buffered file) and DFixedMemoryBlock (a block
// of the caller's memory).  The COM stream wrapper lives in the platform
// layer (core/platform/istream_win32.cpp).
//
// Results of transfers and creation are signed 64-bit values: the byte count
// (or 0), or a negative value with the status in the upper 32 bits.
#include <string.h>

#include "core/platform/platform.h"
#include "core/runtime/object.h"
#include "core/runtime/status.h"

namespace {

constexpr uint32_t kAccessDenied = VKR_OS_STATUS(5);
constexpr uint32_t kNegativeSeek = VKR_OS_STATUS(131);
constexpr uint32_t kFileBuffer = 0x10000;

int64_t Fail(uint32_t status) { return VKR_I64_FROM_STATUS(status); }

// New position for a seek, or a failure status.
uint32_t SeekTarget(int64_t position, int64_t size, int64_t offset, uint32_t origin,
                    int64_t* target) {
  int64_t base;
  switch (origin) {
    case VKR_SEEK_SET: base = 0; break;
    case VKR_SEEK_CUR: base = position; break;
    case VKR_SEEK_END: base = size; break;
    default: return kStatusInvalidArg;
  }
  if (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset) return kNegativeSeek;
  *target = base + offset;
  return 0;
}

// What both streams share: the open state, the access, the position and the
// data size; seeks, and the checks that open every transfer.
class PositionedStream : public DSIO {
 public:
  int64_t VKR_CALL GetDataSize() override { return open_ ? size_ : Fail(kStatusWrongState); }

  int64_t VKR_CALL Seek(int64_t offset, uint32_t origin) override {
    if (!open_) return Fail(kStatusWrongState);
    int64_t target = 0;
    uint32_t st = SeekTarget(position_, size_, offset, origin, &target);
    if (st) return Fail(st);
    position_ = target;
    return target;
  }

 protected:
  // 0 when a transfer of size bytes at data may go ahead with access
  // (VKR_ACCESS_READ or VKR_ACCESS_WRITE).
  uint32_t TransferCheck(const void* data, uint32_t size, uint32_t access) const {
    if (!open_) return kStatusWrongState;
    if (!(access_ & access)) return kAccessDenied;
    if (!data && size) return kStatusInvalidArg;
    return 0;
  }

  // 0 when the data size may be set to size (the stream open for writing).
  uint32_t SizeCheck(int64_t size) const {
    if (!open_) return kStatusWrongState;
    if (size < 0) return kStatusInvalidArg;
    if (!(access_ & VKR_ACCESS_WRITE)) return kAccessDenied;
    return 0;
  }

  uint32_t access_ = 0;
  bool open_ = false;
  int64_t position_ = 0;  // of the stream
  int64_t size_ = 0;      // of the data
};

// ---- DMappedFile ------------------------------------------------------------
//
// One buffer of 64 KiB serves as read cache or as write buffer (dirty).  A
// dirty buffer holds the newest bytes of its range and is written out before
// any other range is read, before seeks of the file itself, size changes and
// closing.  Transfers of a buffer's size or more go to the file directly.
class FileStream final : public PositionedStream {
 public:
  ~FileStream() {
    if (open_) Close();
    MKfree(buffer_);
  }

  uint32_t Open(const VKR_WCHAR* path, uint32_t openMode, uint32_t access) {
    uint32_t st = VkrFileOpen(path, openMode, access, &file_);
    if (st) return st;
    st = VkrFileGetSize(file_, &size_);
    if (st) {
      VkrFileClose(file_);
      file_ = nullptr;
      return st;
    }
    access_ = access;
    open_ = true;
    return 0;
  }

  void VKR_CALL Release() override { RuntimeDelete(this); }

  uint32_t VKR_CALL SetDataSize(int64_t size) override {
    if (const uint32_t st = SizeCheck(size)) return st;
    uint32_t st = Flush();
    if (st) return st;
    st = VkrFileSetSize(file_, size, 0);
    if (st) return st;
    size_ = size;
    bufferLength_ = 0;
    return 0;
  }

  int64_t VKR_CALL Read(void* data, uint32_t size) override {
    if (const uint32_t st = TransferCheck(data, size, VKR_ACCESS_READ)) return Fail(st);
    uint8_t* out = static_cast<uint8_t*>(data);
    uint32_t done = 0;
    while (done < size) {
      if (InBuffer(position_)) {
        uint64_t have = static_cast<uint64_t>(bufferStart_ + bufferLength_ - position_);
        uint32_t n = size - done < have ? size - done : static_cast<uint32_t>(have);
        memcpy(out + done, buffer_ + (position_ - bufferStart_), n);
        done += n;
        position_ += n;
        continue;
      }
      uint32_t st = Flush();
      if (st) return done ? static_cast<int64_t>(done) : Fail(st);
      if (position_ >= size_) break;
      uint32_t want = size - done;
      if (want >= kFileBuffer || !Buffer()) {
        uint32_t got = 0;
        st = ReadAt(position_, out + done, want, &got);
        if (st) return done ? static_cast<int64_t>(done) : Fail(st);
        done += got;
        position_ += got;
        break;  // the file ended or everything was read
      }
      uint32_t got = 0;
      st = ReadAt(position_, buffer_, kFileBuffer, &got);
      if (st) return done ? static_cast<int64_t>(done) : Fail(st);
      bufferStart_ = position_;
      bufferLength_ = got;
      if (got == 0) break;
    }
    return done;
  }

  int64_t VKR_CALL Write(const void* data, uint32_t size) override {
    if (const uint32_t st = TransferCheck(data, size, VKR_ACCESS_WRITE)) return Fail(st);
    if (size == 0) return 0;
    if (position_ > INT64_MAX - size) return Fail(kStatusInvalidArg);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (dirty_ && position_ == bufferStart_ + bufferLength_ && bufferLength_ + size <= kFileBuffer) {
      memcpy(buffer_ + bufferLength_, in, size);
      bufferLength_ += size;
    } else {
      uint32_t st = Flush();
      if (st) return Fail(st);
      bufferLength_ = 0;  // a read cache may hold the old bytes
      if (size >= kFileBuffer || !Buffer()) {
        uint32_t put = 0;
        st = WriteAt(position_, in, size, &put);
        position_ += put;
        if (position_ > size_) size_ = position_;
        if (st) return put ? static_cast<int64_t>(put) : Fail(st);
        return put;
      }
      memcpy(buffer_, in, size);
      bufferStart_ = position_;
      bufferLength_ = size;
      dirty_ = true;
    }
    position_ += size;
    if (position_ > size_) size_ = position_;
    return size;
  }

  // Read buffers go; pending writes reach the file first.  A failure of that
  // write is reported by the next transfer's flush or by Close.
  void VKR_CALL FreeTempBuffers() override {
    if (!open_) return;
    uint32_t st = Flush();
    if (st) {
      if (!deferred_) deferred_ = st;
      return;  // the bytes stay until they can be written
    }
    MKfree(buffer_);
    buffer_ = nullptr;
    bufferLength_ = 0;
  }

  uint32_t VKR_CALL Close() override {
    if (!open_) return kStatusWrongState;
    uint32_t st = Flush();
    uint32_t closed = VkrFileClose(file_);
    file_ = nullptr;
    open_ = false;
    if (!st) st = deferred_;
    if (!st) st = closed;
    return st;
  }

 private:
  bool InBuffer(int64_t at) const {
    return bufferLength_ && at >= bufferStart_ && at < bufferStart_ + bufferLength_;
  }

  uint8_t* Buffer() {
    if (!buffer_) buffer_ = static_cast<uint8_t*>(MKallocI(kFileBuffer, 255));
    return buffer_;
  }

  uint32_t SeekFile(int64_t at) {
    if (filePosition_ == at) return 0;
    filePosition_ = -1;
    uint32_t st = VkrFileSeek(file_, at, VKR_SEEK_SET, nullptr);
    if (st == 0) filePosition_ = at;
    return st;
  }

  uint32_t ReadAt(int64_t at, void* out, uint32_t size, uint32_t* got) {
    uint32_t st = SeekFile(at);
    if (st) return st;
    st = VkrFileRead(file_, out, size, got);
    filePosition_ = st ? -1 : at + *got;
    return st;
  }

  uint32_t WriteAt(int64_t at, const void* in, uint32_t size, uint32_t* put) {
    uint32_t st = SeekFile(at);
    if (st) return st;
    st = VkrFileWrite(file_, in, size, put);
    filePosition_ = st ? -1 : at + *put;
    return st;
  }

  uint32_t Flush() {
    if (!dirty_) return 0;
    uint32_t put = 0;
    uint32_t st = WriteAt(bufferStart_, buffer_, bufferLength_, &put);
    if (st) return st;
    dirty_ = false;  // the buffer now mirrors the file
    if (deferred_) {
      st = deferred_;
      deferred_ = 0;
    }
    return st;
  }

  VkrFile file_ = nullptr;     // (size_ counts the pending writes)
  int64_t filePosition_ = 0;  // of the file; -1 unknown
  uint8_t* buffer_ = nullptr;
  int64_t bufferStart_ = 0;
  uint32_t bufferLength_ = 0;
  bool dirty_ = false;
  uint32_t deferred_ = 0;
};

// ---- DFixedMemoryBlock --------------------------------------------------
//
// The caller's block, not copied.  The data size starts as the block's size
// and may be set anywhere up to it; writes that would pass the end of the
// block fail with 0x820303EB and write nothing.
class MemoryBlockStream final : public PositionedStream {
 public:
  void Bind(void* address, uint64_t size, uint32_t access) {
    base_ = static_cast<uint8_t*>(address);
    capacity_ = static_cast<int64_t>(size);
    size_ = capacity_;
    access_ = access;
    open_ = true;
  }

  void VKR_CALL Release() override { RuntimeDelete(this); }
  uint32_t VKR_CALL SetDataSize(int64_t size) override {
    if (const uint32_t st = SizeCheck(size)) return st;
    if (size > capacity_) return kStatusBufferTooSmall;
    size_ = size;
    return 0;
  }

  int64_t VKR_CALL Read(void* data, uint32_t size) override {
    if (const uint32_t st = TransferCheck(data, size, VKR_ACCESS_READ)) return Fail(st);
    if (size == 0 || position_ >= size_) return 0;
    int64_t n = size_ - position_ < size ? size_ - position_ : size;
    memcpy(data, base_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }

  int64_t VKR_CALL Write(const void* data, uint32_t size) override {
    if (const uint32_t st = TransferCheck(data, size, VKR_ACCESS_WRITE)) return Fail(st);
    if (position_ > capacity_ || capacity_ - position_ < size) return Fail(kStatusBufferTooSmall);
    if (size == 0) return 0;
    memcpy(base_ + position_, data, size);
    position_ += size;
    if (position_ > size_) size_ = position_;
    return size;
  }

  void VKR_CALL FreeTempBuffers() override {}

  uint32_t VKR_CALL Close() override {
    if (!open_) return kStatusWrongState;
    open_ = false;
    return 0;
  }

 private:
  uint8_t* base_ = nullptr;
  int64_t capacity_ = 0;
};

bool AccessValid(uint32_t access) { return access >= VKR_ACCESS_READ && access <= VKR_ACCESS_READWRITE; }

}  // namespace

VQRT_API int64_t VKR_CALL DMappedFile_CreateW(DSIO** out, const VKR_WCHAR* path, uint32_t openMode,
                                              uint32_t access) {
  if (out) *out = nullptr;
  if (!out || !path || !path[0] || !AccessValid(access) ||
      (openMode != VKR_OPEN_CREATE && openMode != VKR_OPEN_EXISTING && openMode != VKR_OPEN_ALWAYS))
    return Fail(kStatusInvalidArg);
  FileStream* s = RuntimeNew<FileStream>();
  if (!s) return Fail(kStatusOutOfMemory);
  uint32_t st = s->Open(path, openMode, access);
  if (st) {
    s->Release();
    return Fail(st);
  }
  *out = s;
  return 0;
}

VQRT_API int64_t VKR_CALL DMappedFile_CreateA(DSIO** out, const char* path, uint32_t openMode,
                                              uint32_t access) {
  if (out) *out = nullptr;
  if (!out || !path || !path[0]) return Fail(kStatusInvalidArg);
  int32_t n = VkrMultiToWide(nullptr, 0, path, -1);
  if (n <= 0) return Fail(kStatusInvalidArg);
  VKR_WCHAR* wide = static_cast<VKR_WCHAR*>(MKallocI((static_cast<size_t>(n) + 1) * sizeof(VKR_WCHAR), 255));
  if (!wide) return Fail(kStatusOutOfMemory);
  VkrMultiToWide(wide, n + 1, path, -1);
  int64_t result = DMappedFile_CreateW(out, wide, openMode, access);
  MKfree(wide);
  return result;
}

VQRT_API int64_t VKR_CALL DFixedMemoryBlock_Create(DSIO** out, void* address, uint64_t size,
                                                   uint32_t access) {
  if (out) *out = nullptr;
  if (!out || (!address && size) || size > static_cast<uint64_t>(INT64_MAX) || !AccessValid(access))
    return Fail(kStatusInvalidArg);
  MemoryBlockStream* s = RuntimeNew<MemoryBlockStream>();
  if (!s) return Fail(kStatusOutOfMemory);
  s->Bind(address, size, access);
  *out = s;
  return 0;
}

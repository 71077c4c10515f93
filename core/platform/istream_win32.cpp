// DIStreamBlock: a DSIO over a COM IStream of the caller.  The stream is
// AddRef'ed on creation and released once, by Close or Release.  Failures of
// the stream's methods are reported as 0x83F40000 | (HRESULT & 0xFFFF): the
// storage errors (STG_E_*) and wrapped Windows errors carry the Windows error
// number in their low word.
#include <windows.h>
#include <objidl.h>

#include "core/platform/platform.h"
#include "core/runtime/object.h"
#include "core/runtime/status.h"

namespace {

constexpr uint32_t kAccessDenied = VKR_OS_STATUS(ERROR_ACCESS_DENIED);

int64_t Fail(uint32_t status) { return VKR_I64_FROM_STATUS(status); }

uint32_t FromHresult(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) return kStatusOutOfMemory;
  uint32_t code = static_cast<uint32_t>(hr) & 0xFFFFu;
  return VKR_OS_STATUS(code ? code : ERROR_GEN_FAILURE);
}

class StreamBlock final : public DSIO {
 public:
  ~StreamBlock() {
    if (stream_) stream_->Release();
  }

  void Bind(IStream* stream, uint32_t access) {
    stream_ = stream;
    stream_->AddRef();
    access_ = access;
  }

  void VKR_CALL Release() override { RuntimeDelete(this); }

  int64_t VKR_CALL GetDataSize() override {
    if (!stream_) return Fail(kStatusWrongState);
    STATSTG stat;
    HRESULT hr = stream_->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) return static_cast<int64_t>(stat.cbSize.QuadPart);
    // Streams without Stat: the end found by seeking.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER here, end;
    hr = stream_->Seek(zero, STREAM_SEEK_CUR, &here);
    if (SUCCEEDED(hr)) hr = stream_->Seek(zero, STREAM_SEEK_END, &end);
    if (FAILED(hr)) return Fail(FromHresult(hr));
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    stream_->Seek(back, STREAM_SEEK_SET, nullptr);
    return static_cast<int64_t>(end.QuadPart);
  }

  uint32_t VKR_CALL SetDataSize(int64_t size) override {
    if (!stream_) return kStatusWrongState;
    if (size < 0) return kStatusInvalidArg;
    if (!(access_ & VKR_ACCESS_WRITE)) return kAccessDenied;
    ULARGE_INTEGER s;
    s.QuadPart = static_cast<ULONGLONG>(size);
    HRESULT hr = stream_->SetSize(s);
    return FAILED(hr) ? FromHresult(hr) : 0;
  }

  int64_t VKR_CALL Seek(int64_t offset, uint32_t origin) override {
    if (!stream_) return Fail(kStatusWrongState);
    if (origin > VKR_SEEK_END) return Fail(kStatusInvalidArg);
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER now;
    // STREAM_SEEK_SET, _CUR and _END have the values of the DSIO origins.
    HRESULT hr = stream_->Seek(move, origin, &now);
    if (FAILED(hr)) return Fail(FromHresult(hr));
    if (now.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return Fail(kStatusInvalidArg);
    return static_cast<int64_t>(now.QuadPart);
  }

  int64_t VKR_CALL Read(void* data, uint32_t size) override {
    if (!stream_) return Fail(kStatusWrongState);
    if (!(access_ & VKR_ACCESS_READ)) return Fail(kAccessDenied);
    if (!data && size) return Fail(kStatusInvalidArg);
    // Some streams hand out less than asked before their end: read on.
    uint32_t done = 0;
    while (done < size) {
      ULONG got = 0;
      HRESULT hr = stream_->Read(static_cast<char*>(data) + done, size - done, &got);
      if (FAILED(hr)) return done ? static_cast<int64_t>(done) : Fail(FromHresult(hr));
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  int64_t VKR_CALL Write(const void* data, uint32_t size) override {
    if (!stream_) return Fail(kStatusWrongState);
    if (!(access_ & VKR_ACCESS_WRITE)) return Fail(kAccessDenied);
    if (!data && size) return Fail(kStatusInvalidArg);
    uint32_t done = 0;
    while (done < size) {
      ULONG put = 0;
      HRESULT hr = stream_->Write(static_cast<const char*>(data) + done, size - done, &put);
      if (FAILED(hr)) return done ? static_cast<int64_t>(done) : Fail(FromHresult(hr));
      if (put == 0) return done ? static_cast<int64_t>(done) : Fail(VKR_OS_STATUS(ERROR_DISK_FULL));
      done += put;
    }
    return done;
  }

  void VKR_CALL FreeTempBuffers() override {}

  uint32_t VKR_CALL Close() override {
    if (!stream_) return kStatusWrongState;
    HRESULT hr = S_OK;
    if (access_ & VKR_ACCESS_WRITE) hr = stream_->Commit(STGC_DEFAULT);
    stream_->Release();
    stream_ = nullptr;
    // Streams that do not transact answer Commit with success or E_NOTIMPL.
    return FAILED(hr) && hr != E_NOTIMPL ? FromHresult(hr) : 0;
  }

 private:
  IStream* stream_ = nullptr;
  uint32_t access_ = 0;
};

}  // namespace

VQRT_API int64_t VKR_CALL DIStreamBlock_Create(DSIO** out, struct IStream* stream,
                                               uint32_t access) {
  if (out) *out = nullptr;
  if (!out || !stream || access < VKR_ACCESS_READ || access > VKR_ACCESS_READWRITE)
    return Fail(kStatusInvalidArg);
  StreamBlock* s = RuntimeNew<StreamBlock>();
  if (!s) return Fail(kStatusOutOfMemory);
  s->Bind(stream, access);
  *out = s;
  return 0;
}

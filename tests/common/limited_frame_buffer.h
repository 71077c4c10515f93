// The frame-buffer stand-in of the tests: forwards to a frame buffer but
// declares lock limits of its own, refuses and counts locks beyond them,
// fails a chosen lock, and counts locks, open locks and temporary buffers,
// so that a test shows a worker staying within GetMaxRows, GetMaxColumns
// and GetMaxSquare and releasing what it locked on every path.
#ifndef VKR_TESTS_COMMON_LIMITED_FRAME_BUFFER_H
#define VKR_TESTS_COMMON_LIMITED_FRAME_BUFFER_H

#include <stdint.h>

#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace testfb {

// Forwards to a frame buffer but declares lock limits of its own: blocks
// of more than maxSquare rows and columns at once (more than maxRowsOf
// rows for a given number of columns) are refused with 0x82030001 and
// counted.  failLock = n makes the n-th lock from now fail with failStatus.
class LimitedFb : public DFrameBuffer {
 public:
  LimitedFb(DFrameBuffer* inner, uint32_t maxSquare) : inner_(inner), square_(maxSquare) {}
  LimitedFb(const LimitedFb&) = delete;
  LimitedFb& operator=(const LimitedFb&) = delete;
  ~LimitedFb() { Release(); }
  void VKR_CALL Release() override {
    if (inner_) inner_->Release();
    inner_ = nullptr;
  }
  uint32_t VKR_CALL InitStore(uint32_t w, uint32_t h, uint32_t b, uint32_t a) override {
    return inner_->InitStore(w, h, b, a);
  }
  void VKR_CALL FreeStore() override { inner_->FreeStore(); }
  uint32_t VKR_CALL LockRect(const VKR_RECT* r, uint32_t access, DBitsData* bits) override {
    ++locks;
    if (failLock && --failLock == 0) return failStatus;
    const uint32_t w = static_cast<uint32_t>(r->right - r->left);
    const uint32_t h = static_cast<uint32_t>(r->bottom - r->top);
    if (h > 1 && (w > Budget(h) || h > GetMaxRows(w))) {
      ++refused;
      return IMG_E_INVALIDARG;
    }
    uint32_t st = inner_->LockRect(r, access & ~VKR_ACCESS_TEMPBUF, bits);
    if (st == 0) ++open;
    return st;
  }
  uint32_t VKR_CALL UnlockRect(DBitsData* bits) override {
    --open;
    return inner_->UnlockRect(bits);
  }
  uint8_t* VKR_CALL LockRow(uint32_t row, uint32_t access, DBitsData* bits, uint32_t* status) override {
    ++locks;
    if (failLock && --failLock == 0) {
      *status = failStatus;
      return nullptr;
    }
    uint8_t* p = inner_->LockRow(row, access, bits, status);
    if (p) ++open;
    return p;
  }
  uint32_t VKR_CALL UnlockRow(DBitsData* bits) override {
    --open;
    return inner_->UnlockRow(bits);
  }
  uint32_t VKR_CALL AllocTempBuf(uint32_t w, uint32_t h) override {
    ++tempAllocs;
    return VKR_ACCESS_TEMPBUF;
  }
  void VKR_CALL FreeTempBuf() override { ++tempFrees; }
  uint32_t VKR_CALL Copy(DFrameBuffer* s, DCallback* p, uint32_t f) override { return inner_->Copy(s, p, f); }
  uint32_t VKR_CALL GetType() override { return inner_->GetType(); }
  uint32_t VKR_CALL GetMaxRows(uint32_t columns) override {
    uint32_t r = columns ? static_cast<uint32_t>(static_cast<uint64_t>(square_) * square_ / columns) : square_;
    if (r < 1) r = 1;
    return r > GetHeight() ? GetHeight() : r;
  }
  uint32_t VKR_CALL GetMaxColumns(uint32_t rows) override { return rows <= 1 ? GetWidth() : Budget(rows); }
  uint32_t VKR_CALL GetMaxSquare() override { return square_; }
  uint32_t VKR_CALL GetWidth() override { return inner_->GetWidth(); }
  uint32_t VKR_CALL GetHeight() override { return inner_->GetHeight(); }
  uint32_t VKR_CALL GetBPP() override { return inner_->GetBPP(); }
  uint32_t VKR_CALL GetLineByteWidth() override { return inner_->GetLineByteWidth(); }
  uint32_t VKR_CALL GetAlign() override { return inner_->GetAlign(); }
  uint32_t VKR_CALL GetLockedBlocksCount() override { return inner_->GetLockedBlocksCount(); }
  const VKR_WCHAR* VKR_CALL GetFilePath() override { return inner_->GetFilePath(); }

  uint32_t locks = 0, refused = 0, tempAllocs = 0, tempFrees = 0, failLock = 0;
  int32_t open = 0;
  uint32_t failStatus = 0x8203ABCDu;

 private:
  uint32_t Budget(uint32_t rows) const {
    return static_cast<uint32_t>(static_cast<uint64_t>(square_) * square_ / rows);
  }
  DFrameBuffer* inner_;
  uint32_t square_;
};

}  // namespace testfb

#endif

// A frame buffer with small lock limits over a page's real one, for the
// channel and crop tests: it refuses locks beyond its limits, counts the
// locks and the rows they cover, and can make the n-th lock fail.
#ifndef VKR_TESTS_CHANNELS_LIMITED_LOCKS_H
#define VKR_TESTS_CHANNELS_LIMITED_LOCKS_H

#include <set>

#include "unit/fill/page_fixture.h"

namespace fixture {

// What the locks of one operation covered.
struct LockLog {
  uint32_t locks = 0;
  uint64_t pixels = 0;
  std::set<int32_t> rows;
  bool released = false;
};

class LimitedLocks : public DFrameBuffer {
 public:
  // At most `columns` columns and `rows` rows per lock.
  LimitedLocks(DFrameBuffer* inner, uint32_t columns, uint32_t rows) : in_(inner), columns_(columns), rows_(rows) {}
  // The page may replace its frame buffer (crop): it then releases this
  // one, and the real one goes with it.
  void VKR_CALL Release() override {
    released = true;
    in_->Release();
  }
  uint32_t VKR_CALL InitStore(uint32_t w, uint32_t h, uint32_t b, uint32_t a) override { return in_->InitStore(w, h, b, a); }
  void VKR_CALL FreeStore() override { in_->FreeStore(); }
  uint32_t VKR_CALL LockRect(const VKR_RECT* r, uint32_t access, DBitsData* bits) override {
    ++locks;
    if (failAt && locks == failAt) return failStatus;
    if (static_cast<uint32_t>(r->right - r->left) > columns_ || static_cast<uint32_t>(r->bottom - r->top) > rows_) {
      ++refused;
      return IMG_E_INVALIDARG;
    }
    for (int32_t y = r->top; y < r->bottom; ++y) rowsLocked.insert(y);
    pixelsLocked += static_cast<uint64_t>(r->right - r->left) * static_cast<uint32_t>(r->bottom - r->top);
    return in_->LockRect(r, access, bits);
  }
  uint32_t VKR_CALL UnlockRect(DBitsData* bits) override { return in_->UnlockRect(bits); }
  uint8_t* VKR_CALL LockRow(uint32_t, uint32_t, DBitsData*, uint32_t* status) override {
    *status = IMG_E_INVALIDARG;
    return nullptr;
  }
  uint32_t VKR_CALL UnlockRow(DBitsData* bits) override { return in_->UnlockRow(bits); }
  uint32_t VKR_CALL AllocTempBuf(uint32_t w, uint32_t h) override { return in_->AllocTempBuf(w, h); }
  void VKR_CALL FreeTempBuf() override { in_->FreeTempBuf(); }
  uint32_t VKR_CALL Copy(DFrameBuffer* s, DCallback* p, uint32_t f) override { return in_->Copy(s, p, f); }
  uint32_t VKR_CALL GetType() override { return in_->GetType(); }
  uint32_t VKR_CALL GetMaxRows(uint32_t) override { return rows_; }
  uint32_t VKR_CALL GetMaxColumns(uint32_t) override { return columns_; }
  uint32_t VKR_CALL GetMaxSquare() override { return columns_ < rows_ ? columns_ : rows_; }
  uint32_t VKR_CALL GetWidth() override { return in_->GetWidth(); }
  uint32_t VKR_CALL GetHeight() override { return in_->GetHeight(); }
  uint32_t VKR_CALL GetBPP() override { return in_->GetBPP(); }
  uint32_t VKR_CALL GetLineByteWidth() override { return in_->GetLineByteWidth(); }
  uint32_t VKR_CALL GetAlign() override { return in_->GetAlign(); }
  uint32_t VKR_CALL GetLockedBlocksCount() override { return in_->GetLockedBlocksCount(); }
  const VKR_WCHAR* VKR_CALL GetFilePath() override { return in_->GetFilePath(); }

  uint32_t locks = 0, refused = 0, failAt = 0;
  uint32_t failStatus = 0x8203ABCDu;
  uint64_t pixelsLocked = 0;
  std::set<int32_t> rowsLocked;
  bool released = false;

 private:
  DFrameBuffer* in_;
  uint32_t columns_, rows_;
};

// Runs op with the page's frame buffer behind limits; the real one is put
// back unless the operation replaced it.  setup may arm the wrapper.
template <typename Op, typename Setup>
uint32_t WithLimits(IMG_PAGE page, uint32_t columns, uint32_t rows, Setup&& setup, Op&& op,
                    LockLog* seen = nullptr) {
  PageDescriptor* d = &Rec(page)->d;
  DFrameBuffer* real = d->frameBuffer;
  LimitedLocks limited(real, columns, rows);
  setup(limited);
  d->frameBuffer = &limited;
  const uint32_t st = op();
  if (d->frameBuffer == &limited) d->frameBuffer = real;
  EXPECT_EQ(limited.refused, 0u);
  if (seen) {
    seen->locks = limited.locks;
    seen->rows = limited.rowsLocked;
    seen->pixels = limited.pixelsLocked;
    seen->released = limited.released;
  }
  return st;
}
template <typename Op>
uint32_t WithLimits(IMG_PAGE page, uint32_t columns, uint32_t rows, Op&& op) {
  return WithLimits(page, columns, rows, [](LimitedLocks&) {}, op);
}

}  // namespace fixture

#endif

// Progress objects: DCallbackImpl (one operation's progress over the host's
// function) and DCallbackCascade (one callback split over stages).
// Header-only: each module builds its own; only the DCallback interface
// crosses module boundaries.
#ifndef VKR_RUNTIME_PROGRESS_H
#define VKR_RUNTIME_PROGRESS_H

#include "vkrsdk30.h"

// Calls the host's function with (position, total, user value) on every
// Tick; a zero answer asks the operation to stop.
class DCallbackImpl : public DCallback {
 public:
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC proc, int64_t userValue) override {
    proc_ = proc;
    user_ = userValue;
  }
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* userValue) override {
    if (proc) *proc = proc_;
    if (userValue) *userValue = user_;
  }
  void VKR_CALL Start(uint32_t total) override {
    total_ = total;
    position_ = 0;
  }
  int VKR_CALL Tick(uint32_t step) override {
    position_ += step;
    if (position_ > total_) position_ = total_;
    if (!proc_) return 1;
    return proc_(position_, total_, user_) != 0 ? 1 : 0;
  }
  void VKR_CALL Finish() override { position_ = total_; }

  IMG_PROGRESS_PROC proc() const { return proc_; }
  int64_t user() const { return user_; }

 private:
  IMG_PROGRESS_PROC proc_ = nullptr;
  int64_t user_ = 0;
  uint32_t total_ = 0;
  uint32_t position_ = 0;
};

#endif

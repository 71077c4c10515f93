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

// ---- DCallbackCascade -------------------------------------------------------
//
// One operation's progress split over stages.  InitInternalCallBack(stages,
// scale) opens a run of `scale` units reported to the external callback;
// stage k covers units [k * scale / stages, (k + 1) * scale / stages).  The
// code working in a stage sees the cascade as a plain DCallback: its own
// Start(total) and Tick(step) are mapped onto the stage's share, so a stage
// that ticks total steps ends at the stage's last unit.
// CheckInternalCallBack closes the current stage and opens the next;
// FinishInternalCallBack reports the end of the run.
//
// The external callback is the host's function (SetExtCallBack) or a parent
// DCallback: ChainTo(parent), or, equivalently, SetExtCallBack with
// DCallbackCascade2DCallback and the parent as the user value.  Through a
// parent, the cascade's run becomes the parent's Start(scale) and Ticks of
// the units gained, so a cascade can be a stage of another cascade.
//
// Once the external callback has asked to stop, every later Tick and
// CheckInternalCallBack answers 0 until the next InitInternalCallBack.
// Without InitInternalCallBack the cascade reports its own Start/Tick
// unchanged, like DCallbackImpl.

// Forwarding state between a cascade and a parent DCallback.
struct DCallbackLink {
  DCallback* parent = nullptr;
  uint32_t total = 0;
  uint32_t last = 0;
  bool started = false;
};

// External function of a cascade chained to a parent DCallback (its user
// value is the cascade's DCallbackLink; see DCallbackCascade::ChainTo).
inline int VKR_CALL DCallbackCascade2DCallback(uint32_t position, uint32_t total,
                                               int64_t userValue) {
  DCallbackLink* link = reinterpret_cast<DCallbackLink*>(static_cast<intptr_t>(userValue));
  if (!link || !link->parent) return 1;
  if (!link->started || total != link->total || position < link->last) {
    link->parent->Start(total);
    link->started = true;
    link->total = total;
    link->last = 0;
  }
  uint32_t step = position - link->last;
  link->last = position;
  return link->parent->Tick(step) != 0 ? 1 : 0;
}

class DCallbackCascade : public DCallback {
 public:
  DCallbackCascade() = default;
  DCallbackCascade(const DCallbackCascade&) = delete;
  DCallbackCascade& operator=(const DCallbackCascade&) = delete;

  // With DCallbackCascade2DCallback as proc, userValue is the parent
  // DCallback* (cast to int64_t).
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC proc, int64_t userValue) override {
    proc_ = proc;
    user_ = userValue;
    link_ = DCallbackLink{};
    if (proc == &DCallbackCascade2DCallback) {
      link_.parent = reinterpret_cast<DCallback*>(static_cast<intptr_t>(userValue));
      procUser_ = static_cast<int64_t>(reinterpret_cast<intptr_t>(&link_));
    } else {
      procUser_ = userValue;
    }
  }
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* userValue) override {
    if (proc) *proc = proc_;
    if (userValue) *userValue = user_;
  }
  void ChainTo(DCallback* parent) {
    SetExtCallBack(&DCallbackCascade2DCallback,
                   static_cast<int64_t>(reinterpret_cast<intptr_t>(parent)));
  }

  void InitInternalCallBack(uint32_t stages, uint32_t scale) {
    stages_ = stages;
    scale_ = scale;
    stage_ = 0;
    stageTotal_ = stagePosition_ = 0;
    cancelled_ = false;
    link_.started = false;
  }
  // Closes the current stage and opens the next; 0 when asked to stop.
  int CheckInternalCallBack() {
    if (stages_ && stage_ < stages_) ++stage_;
    stageTotal_ = stagePosition_ = 0;
    return Report();
  }
  // Reports the end of the run (and finishes a parent); the cascade then
  // reports plain Start/Tick again.
  void FinishInternalCallBack() {
    if (stages_) {
      stage_ = stages_;
      stageTotal_ = stagePosition_ = 0;
      Report();
      if (link_.parent && proc_ == &DCallbackCascade2DCallback) link_.parent->Finish();
    }
    stages_ = 0;
    stage_ = 0;
    stageTotal_ = stagePosition_ = 0;
  }

  // The current stage's own run.
  void VKR_CALL Start(uint32_t total) override {
    stageTotal_ = total;
    stagePosition_ = 0;
  }
  int VKR_CALL Tick(uint32_t step) override {
    uint64_t p = static_cast<uint64_t>(stagePosition_) + step;
    if (stageTotal_ && p > stageTotal_) p = stageTotal_;
    stagePosition_ = p > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(p);
    return Report();
  }
  void VKR_CALL Finish() override { stagePosition_ = stageTotal_; }

  bool Cancelled() const { return cancelled_; }
  uint32_t Stage() const { return stage_; }
  // Position and total the external callback is given now.
  void Position(uint32_t* position, uint32_t* total) const {
    if (!stages_) {
      *position = stagePosition_;
      *total = stageTotal_;
      return;
    }
    uint64_t first = static_cast<uint64_t>(stage_) * scale_ / stages_;
    uint64_t p = first;
    if (stage_ < stages_ && stageTotal_) {
      uint64_t next = static_cast<uint64_t>(stage_ + 1) * scale_ / stages_;
      p += (next - first) * stagePosition_ / stageTotal_;
    }
    *position = static_cast<uint32_t>(p);
    *total = scale_;
  }

 private:
  int Report() {
    if (cancelled_) return 0;
    if (!proc_) return 1;
    uint32_t position, total;
    Position(&position, &total);
    if (proc_(position, total, procUser_) != 0) return 1;
    cancelled_ = true;
    return 0;
  }

  IMG_PROGRESS_PROC proc_ = nullptr;
  int64_t user_ = 0;
  int64_t procUser_ = 0;
  DCallbackLink link_;
  uint32_t stages_ = 0;
  uint32_t scale_ = 0;
  uint32_t stage_ = 0;
  uint32_t stageTotal_ = 0;
  uint32_t stagePosition_ = 0;
  bool cancelled_ = false;
};

#endif

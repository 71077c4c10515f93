// A progress callback for tests: records the step of every tick and asks to
// stop at the stopAt-th tick (0: never).
#ifndef VKR_TESTS_COMMON_TICKS_H
#define VKR_TESTS_COMMON_TICKS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "vkrsdk30.h"

namespace testcb {

class Ticks final : public DCallback {
 public:
  explicit Ticks(size_t stopAt = 0) : stopAt_(stopAt) {}
  void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
  void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC* proc, int64_t* user) override {
    if (proc) *proc = nullptr;
    if (user) *user = 0;
  }
  void VKR_CALL Start(uint32_t) override {}
  int VKR_CALL Tick(uint32_t step) override {
    steps.push_back(step);
    return steps.size() == stopAt_ ? 0 : 1;
  }
  void VKR_CALL Finish() override {}
  std::vector<uint32_t> steps;

 private:
  size_t stopAt_;
};

}  // namespace testcb

#endif

// The process-wide thread count set for a scope, the old one put back.
#ifndef VKR_TESTS_THREADS_THREAD_COUNT_H
#define VKR_TESTS_THREADS_THREAD_COUNT_H

#include <gtest/gtest.h>
#include <stdint.h>

#include "vkrlib30.h"

class ThreadCount {
 public:
  explicit ThreadCount(uint32_t n) {
    EXPECT_EQ(IMG_GetThreadCount(&old_), IMG_OK);
    EXPECT_EQ(IMG_SetThreadCount(n), IMG_OK);
  }
  ~ThreadCount() { IMG_SetThreadCount(old_); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  uint32_t old_ = 1;
};

#endif

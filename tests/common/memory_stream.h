// A DSIO over a byte vector, for the tests that hand streams to the format
// modules and to saving: reads past the end deliver what is there, writes
// grow the data, a seek before the start fails.
#ifndef VKR_TESTS_COMMON_MEMORY_STREAM_H
#define VKR_TESTS_COMMON_MEMORY_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace vkrtest {

class MemoryStream final : public DSIO {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {}) : data(std::move(bytes)) {}
  std::vector<uint8_t> data;
  size_t pos = 0;
  void VKR_CALL Release() override {}
  int64_t VKR_CALL GetDataSize() override { return int64_t(data.size()); }
  uint32_t VKR_CALL SetDataSize(int64_t size) override {
    data.resize(size_t(size));
    return 0;
  }
  int64_t VKR_CALL Seek(int64_t offset, uint32_t origin) override {
    int64_t base = origin == VKR_SEEK_SET ? 0 : origin == VKR_SEEK_CUR ? int64_t(pos) : int64_t(data.size());
    if (base + offset < 0) return VKR_I64_FROM_STATUS(IMG_E_INVALIDARG);
    pos = size_t(base + offset);
    return int64_t(pos);
  }
  int64_t VKR_CALL Read(void* buffer, uint32_t size) override {
    size_t n = pos < data.size() ? std::min<size_t>(size, data.size() - pos) : 0;
    if (n) memcpy(buffer, data.data() + pos, n);
    pos += n;
    return int64_t(n);
  }
  int64_t VKR_CALL Write(const void* buffer, uint32_t size) override {
    if (pos + size > data.size()) data.resize(pos + size);
    memcpy(data.data() + pos, buffer, size);
    pos += size;
    return size;
  }
  void VKR_CALL FreeTempBuffers() override {}
  uint32_t VKR_CALL Close() override { return 0; }
};

}  // namespace vkrtest

#endif

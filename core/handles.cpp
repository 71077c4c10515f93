/*
 * Keeps a mutex-guarded set of record addresses, so a pointer can be checked before it is read.
 */
#include "core/handles.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace {

struct LiveSet {
  std::mutex lock;
  std::unordered_set<const void*> records;
};

LiveSet& Live() {
  static LiveSet* set = new LiveSet;  // never destroyed: pages may outlive unload order
  return *set;
}

}  // namespace

bool HandleRegister(const void* record) {
  LiveSet& s = Live();
  std::lock_guard<std::mutex> g(s.lock);
  try {
    s.records.insert(record);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void HandleUnregister(const void* record) {
  LiveSet& s = Live();
  std::lock_guard<std::mutex> g(s.lock);
  s.records.erase(record);
}

bool HandleIsLive(const void* record, uint32_t tag) {
  if (record == nullptr) return false;
  LiveSet& s = Live();
  std::lock_guard<std::mutex> g(s.lock);
  // Membership is tested first, so && skips the read for an unknown pointer; the lock held here
  // makes HandleUnregister, and the free after it, wait until the tag is read.
  return s.records.count(record) != 0 && *static_cast<const uint32_t*>(record) == tag;
}

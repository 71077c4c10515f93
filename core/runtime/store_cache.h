// The few large blocks of frame-buffer stores that were freed last, kept for
// the next store of adequate size: a page turned or decoded into a new frame
// buffer then writes into pages the process already has instead of pages the
// system must first fault in and clear.
//
// The cache holds at most kBlocks blocks of at most maxBytes together; a
// block larger than needed is trimmed to the size asked for before it is
// handed out.  It is not locked: its owner serialises the calls.  The blocks
// come from and go back to a backend (the system's page allocator; a counting
// one in tests).  A kept block's bytes are what its last user left: the taker
// clears them when it needs zeros.
#ifndef VKR_RUNTIME_STORE_CACHE_H
#define VKR_RUNTIME_STORE_CACHE_H

#include <stddef.h>

struct StoreBackend {
  // Frees a block of size bytes.
  void (*free)(void* block, size_t size);
  // Gives the pages of a block of size bytes beyond newSize back.
  void (*trim)(void* block, size_t size, size_t newSize);
};

class StoreCache {
 public:
  static constexpr size_t kBlocks = 2;

  // Constant-initialised and without a destructor: a cache of static
  // storage is usable from before the first constructor to after the last
  // destructor of its module.
  constexpr StoreCache(const StoreBackend& backend, size_t maxBytes) : backend_(backend), maxBytes_(maxBytes) {}
  StoreCache(const StoreCache&) = delete;
  StoreCache& operator=(const StoreCache&) = delete;

  // A kept block of at least size bytes, trimmed to size when larger (the
  // smallest that fits); null when none fits.  The caller then owns a block
  // of exactly size bytes.
  void* Take(size_t size) {
    size_t best = kBlocks;
    for (size_t i = 0; i < count_; ++i)
      if (blocks_[i].size >= size && (best == kBlocks || blocks_[i].size < blocks_[best].size)) best = i;
    if (best == kBlocks || size == 0) return nullptr;
    Block b = blocks_[best];
    for (size_t i = best; i + 1 < count_; ++i) blocks_[i] = blocks_[i + 1];
    --count_;
    bytes_ -= b.size;
    if (b.size > size) backend_.trim(b.block, b.size, size);
    return b.block;
  }

  // Keeps a block of size bytes, the oldest kept ones freed to make room;
  // false (the block is the caller's to free) when it is larger than the
  // cache may hold.
  bool Keep(void* block, size_t size) {
    if (!block || size == 0 || size > maxBytes_) return false;
    while (count_ > 0 && (count_ == kBlocks || bytes_ + size > maxBytes_)) {
      backend_.free(blocks_[0].block, blocks_[0].size);
      bytes_ -= blocks_[0].size;
      for (size_t i = 0; i + 1 < count_; ++i) blocks_[i] = blocks_[i + 1];
      --count_;
    }
    blocks_[count_++] = Block{block, size};
    bytes_ += size;
    return true;
  }

  // Frees every kept block.
  void Release() {
    for (size_t i = 0; i < count_; ++i) backend_.free(blocks_[i].block, blocks_[i].size);
    count_ = 0;
    bytes_ = 0;
  }

  size_t count() const { return count_; }
  size_t bytes() const { return bytes_; }

 private:
  struct Block {
    void* block;
    size_t size;
  };
  StoreBackend backend_;
  size_t maxBytes_;
  Block blocks_[kBlocks] = {};
  size_t count_ = 0;
  size_t bytes_ = 0;
};

#endif

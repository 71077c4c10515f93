// Store blocks kept for reuse: the cache's choices against a counting
// backend, and memory frame buffers on top of it (a store that must read as
// zeros does so after a reused block held other bytes; a store for
// overwriting clears the bits after each row's last pixel).
#include <map>
#include <memory>
#include <vector>

#include "core/runtime/framebuffer.h"
#include "core/runtime/store_cache.h"
#include "runtime_test.h"

namespace {

using FbPtr = std::unique_ptr<DFrameBuffer, FrameBufferDeleter>;

// Blocks the cache gave back, and the sizes they were trimmed to.
struct Ledger {
  std::map<void*, size_t> live;  // block -> size the backend holds it with
  std::vector<void*> freed;
};
Ledger* g_ledger = nullptr;

void LedgerFree(void* block, size_t size) {
  EXPECT_EQ(g_ledger->live.count(block), 1u);
  EXPECT_EQ(g_ledger->live[block], size) << "freed with another size than it holds";
  g_ledger->live.erase(block);
  g_ledger->freed.push_back(block);
}
void LedgerTrim(void* block, size_t size, size_t newSize) {
  EXPECT_EQ(g_ledger->live[block], size);
  EXPECT_LT(newSize, size);
  g_ledger->live[block] = newSize;
}

class StoreCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { g_ledger = &ledger; }
  void TearDown() override { g_ledger = nullptr; }
  // A block the cache may be handed (its address is never dereferenced).
  void* Block(size_t size) {
    void* p = reinterpret_cast<void*>(next += 0x1000);
    ledger.live[p] = size;
    return p;
  }
  Ledger ledger;
  uintptr_t next = 0x10000;
  const StoreBackend backend = {LedgerFree, LedgerTrim};
};

TEST_F(StoreCacheTest, TakesTheSmallestBlockThatFitsTrimmedToTheSize) {
  StoreCache cache(backend, 1000);
  void* a = Block(300);
  void* b = Block(200);
  ASSERT_TRUE(cache.Keep(a, 300));
  ASSERT_TRUE(cache.Keep(b, 200));
  EXPECT_EQ(cache.bytes(), 500u);
  EXPECT_EQ(cache.Take(301), nullptr);  // none large enough
  EXPECT_EQ(cache.Take(150), b);        // the smaller one
  EXPECT_EQ(ledger.live[b], 150u);      // trimmed to what was asked
  EXPECT_EQ(cache.Take(300), a);        // exact: not trimmed
  EXPECT_EQ(ledger.live[a], 300u);
  EXPECT_EQ(cache.Take(1), nullptr);  // empty
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_TRUE(ledger.freed.empty());
}

TEST_F(StoreCacheTest, BoundedByBlocksAndBytesOldestFreedFirst) {
  struct Case {
    const char* what;
    std::vector<size_t> kept;       // kept in this order
    size_t maxBytes;
    std::vector<size_t> freedOnes;  // indexes into kept, in freeing order
    size_t left;                    // blocks then in the cache
  };
  const Case cases[] = {
      {"two fit", {100, 100}, 1000, {}, 2},
      {"a third pushes the oldest out", {100, 200, 300}, 1000, {0}, 2},
      {"bytes bound the total", {400, 400, 300}, 1000, {0}, 2},
      {"a large one pushes both out", {400, 400, 900}, 1000, {0, 1}, 1},
      {"too large is not kept", {100, 1001}, 1000, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ledger = Ledger();
    std::vector<void*> blocks;
    {
      StoreCache cache(backend, c.maxBytes);
      for (size_t size : c.kept) {
        void* p = Block(size);
        blocks.push_back(p);
        if (!cache.Keep(p, size)) {
          EXPECT_GT(size, c.maxBytes);
          LedgerFree(p, size);  // the caller's to free
          ledger.freed.pop_back();
        }
      }
      ASSERT_EQ(ledger.freed.size(), c.freedOnes.size());
      for (size_t i = 0; i < c.freedOnes.size(); ++i) EXPECT_EQ(ledger.freed[i], blocks[c.freedOnes[i]]);
      EXPECT_EQ(cache.count(), c.left);
      EXPECT_LE(cache.bytes(), c.maxBytes);
      cache.Release();
      EXPECT_EQ(cache.count(), 0u);
    }
    EXPECT_TRUE(ledger.live.empty()) << "a block was left after Release";
  }
}

TEST_F(StoreCacheTest, RefusesNothingToKeep) {
  StoreCache cache(backend, 1000);
  EXPECT_FALSE(cache.Keep(nullptr, 10));
  void* p = Block(10);
  EXPECT_FALSE(cache.Keep(p, 0));
  EXPECT_EQ(cache.Take(0), nullptr);
  EXPECT_EQ(cache.count(), 0u);
}

// Fills every byte of fb's store (the pixels and the row ends) with v.
void FillStore(DFrameBuffer* fb, uint8_t v) {
  const VKR_RECT all = {0, 0, static_cast<int32_t>(fb->GetWidth()), static_cast<int32_t>(fb->GetHeight())};
  DBitsData b = {};
  ASSERT_EQ(fb->LockRect(&all, VKR_ACCESS_WRITE, &b), 0u);
  for (uint32_t y = 0; y < fb->GetHeight(); ++y) memset(b.bits + static_cast<ptrdiff_t>(y) * b.stride, v, fb->GetLineByteWidth());
  ASSERT_EQ(fb->UnlockRect(&b), 0u);
}

// Large stores (those kept for reuse natively) and small ones (heap): a
// store asked for as zeros reads as zeros even when the block it gets held
// other bytes; a store for overwriting has zeros from the first byte that
// holds bits after a row's last pixel to the row's end.
TEST(StoreReuse, ZerosWhereAskedAndRowEndsClear) {
  struct Case {
    uint32_t w, h, bpp;
    uint32_t clearFrom;  // first byte of a row that must be 0 in an overwrite store
  };
  const Case cases[] = {
      {1500, 1000, 32, 6000},   // 6 MB, rows without padding
      {1001, 2000, 24, 3003},   // 6 MB, one padding byte a row
      {20001, 2000, 1, 2500},  // bits 20000.. share byte 2500 with the last pixel
      {5, 3, 24, 15},
      {13, 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
    for (int round = 0; round < 2; ++round) {
      {
        FbPtr dirty(DMemFrameBuffer_NewForOverwrite());
        ASSERT_TRUE(dirty);
        ASSERT_EQ(dirty->InitStore(c.w, c.h, c.bpp, 4), 0u);
        const uint32_t line = dirty->GetLineByteWidth();
        const VKR_RECT all = {0, 0, static_cast<int32_t>(c.w), static_cast<int32_t>(c.h)};
        DBitsData b = {};
        ASSERT_EQ(dirty->LockRect(&all, VKR_ACCESS_READ, &b), 0u);
        for (uint32_t y = 0; y < c.h; ++y)
          for (uint32_t x = c.clearFrom; x < line; ++x)
            ASSERT_EQ(b.bits[static_cast<ptrdiff_t>(y) * b.stride + x], 0) << "row " << y << " byte " << x;
        ASSERT_EQ(dirty->UnlockRect(&b), 0u);
        FillStore(dirty.get(), 0xA7);  // freed with these bytes, kept for the next store
      }
      FbPtr clean(DMemFrameBuffer_New());
      ASSERT_TRUE(clean);
      ASSERT_EQ(clean->InitStore(c.w, c.h, c.bpp, 4), 0u);
      const VKR_RECT all = {0, 0, static_cast<int32_t>(c.w), static_cast<int32_t>(c.h)};
      DBitsData b = {};
      ASSERT_EQ(clean->LockRect(&all, VKR_ACCESS_READ, &b), 0u);
      for (uint32_t y = 0; y < c.h; ++y) {
        const uint8_t* row = b.bits + static_cast<ptrdiff_t>(y) * b.stride;
        for (uint32_t x = 0; x < clean->GetLineByteWidth(); ++x) ASSERT_EQ(row[x], 0) << "row " << y << " byte " << x;
      }
      ASSERT_EQ(clean->UnlockRect(&b), 0u);
      FillStore(clean.get(), 0x5C);
    }
  }
  VkrStoreCacheRelease();
  EXPECT_EQ(VkrStoreCacheBytes(), 0u);
}

// The kept blocks stay within two blocks and 512 MiB, and go at release.
TEST(StoreReuse, KeptBlocksBoundedAndReleased) {
  VkrStoreCacheRelease();
  {
    std::vector<FbPtr> fbs;
    for (int i = 0; i < 3; ++i) {
      fbs.emplace_back(DMemFrameBuffer_New());
      ASSERT_TRUE(fbs.back());
      ASSERT_EQ(fbs.back()->InitStore(1024, 1024 + 16 * i, 32, 4), 0u);
    }
  }
  EXPECT_LE(VkrStoreCacheBytes(), (size_t{4} * 1024 * (1024 + 16 * 2)) * 2);
  EXPECT_LE(VkrStoreCacheBytes(), size_t{512} << 20);
  VkrStoreCacheRelease();
  EXPECT_EQ(VkrStoreCacheBytes(), 0u);
}

}  // namespace

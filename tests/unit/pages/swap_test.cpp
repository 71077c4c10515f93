// Swap policy: defaults, page settings, CreatePageFrameBuffer placement and
// the moves between memory and swap files.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/page.h"
#include "core/platform/platform.h"
#include "core/runtime/fault.h"
#include "core/swap.h"
#include "vkrlib30.h"

namespace {

// Owns one page, so the page is destroyed on every way out of a test, including the early return
// of a failed ASSERT. A test that destroys the page itself must set p to null first, or the
// destructor would destroy it a second time. rec() views the handle as the library's own
// PageRecord, which lets the tests check fields directly.
struct PageHolder {
  IMG_PAGE p = nullptr;
  ~PageHolder() { IMG_PageDestroy(p); }
  PageRecord* rec() const { return reinterpret_cast<PageRecord*>(p); }
};

// Restores the process defaults after each test.
class Swap : public ::testing::Test {
 protected:
  // The defaults are process-wide, so whatever a test sets would otherwise leak into the next one.
  // The restored values are a 4 MiB view, a 128 MiB threshold and mode 0; a test that sets no
  // defaults of its own may count on them.
  void TearDown() override { IMG_SetDefaultSwapParamsW(nullptr, 0x400000, 0x8000000, 0); }
};

std::u16string Str(const DStringW& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.c_str()), s.size());
}

// Widens char by char without decoding, so it is only right for ASCII text.
std::u16string U(const char* s) {
  std::u16string out;
  while (*s) out += static_cast<char16_t>(*s++);
  return out;
}

std::u16string TempFolder() {
  VKR_WCHAR buf[261];
  uint32_t n = VkrGetTempFolder(buf, 261);
  // The result must stay below the 261 units of the buffer. EXPECT is used because ASSERT cannot
  // appear in a function that returns a value.
  EXPECT_TRUE(n > 0 && n < 261);
  return std::u16string(reinterpret_cast<const char16_t*>(buf));
}

char16_t Sep() { return static_cast<char16_t>(VkrPathSeparator()); }

TEST_F(Swap, DefaultsClampAndAppendSeparator) {
  // Zero is below the lower limit, so view size and threshold both come out as 0x10000. The null
  // folder still has to give the page a non-empty path.
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(nullptr, 0, 0, 0), IMG_OK);
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
  EXPECT_EQ(h.rec()->swapViewSize, 0x10000u);
  EXPECT_EQ(h.rec()->swapThreshold, 0x10000u);
  EXPECT_EQ(h.rec()->swapMode, 0u);
  std::u16string folder = Str(h.rec()->swapPath);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), Sep());

  // Both limits at once: 100 is raised to 0x10000 and 0x50000000 is cut to 0x40000000, while mode
  // 7 is stored as given.
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(nullptr, 100, 0x50000000, 7), IMG_OK);
  PageHolder g;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &g.p), IMG_OK);
  EXPECT_EQ(g.rec()->swapViewSize, 0x10000u);
  EXPECT_EQ(g.rec()->swapThreshold, 0x40000000u);
  EXPECT_EQ(g.rec()->swapMode, 7u);

  // A folder without a trailing separator is stored with one.
  std::u16string t = TempFolder();
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(reinterpret_cast<const VKR_WCHAR*>(t.c_str()), 0, 0, 0), IMG_OK);
  PageHolder k;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &k.p), IMG_OK);
  EXPECT_EQ(Str(k.rec()->swapPath), t + Sep());
}

TEST_F(Swap, MissingFolderIsRefusedAndChangesNothing) {
  std::u16string bad = TempFolder() + U("no-such-folder-vkr") + Sep() + U("deeper");
  // Each number differs from the standing default, so a call that failed but had already stored
  // something would show in the page made next.
  uint32_t st = IMG_SetDefaultSwapParamsW(reinterpret_cast<const VKR_WCHAR*>(bad.c_str()), 0x20000, 0x20000, 1);
  EXPECT_TRUE(IMG_FAILED(st));
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
  EXPECT_EQ(h.rec()->swapViewSize, 0x400000u);
  EXPECT_EQ(h.rec()->swapMode, 0u);
  st = IMG_PageSetSwapParamsW(h.p, reinterpret_cast<const VKR_WCHAR*>(bad.c_str()), 0x20000, 0x20000, 1);
  EXPECT_TRUE(IMG_FAILED(st));
  EXPECT_EQ(h.rec()->swapMode, 0u);
  EXPECT_EQ(IMG_PageSetSwapParamsW(nullptr, nullptr, 0, 0, 0), IMG_E_INVALIDARG);
}

TEST_F(Swap, PageSettingsTakeDefaultsForZeroes) {
  // Both values lie inside the allowed range and above its lower end. A zero that was clamped
  // would read 0x10000, so 0x30000 and 0x50000 can only come from the defaults.
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(nullptr, 0x30000, 0x50000, 0), IMG_OK);
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
  const VKR_WCHAR empty[] = {0};
  ASSERT_EQ(IMG_PageSetSwapParamsW(h.p, empty, 0, 0, 1), IMG_OK);
  EXPECT_EQ(h.rec()->swapViewSize, 0x30000u);
  EXPECT_EQ(h.rec()->swapThreshold, 0x50000u);
  EXPECT_EQ(h.rec()->swapMode, 1u);
  // Values other than zero are clamped instead of replaced by the defaults: 5 becomes 0x10000 and
  // 0x7FFFFFFF becomes 0x40000000.
  ASSERT_EQ(IMG_PageSetSwapParamsA(h.p, nullptr, 5, 0x7FFFFFFF, 2), IMG_OK);
  EXPECT_EQ(h.rec()->swapViewSize, 0x10000u);
  EXPECT_EQ(h.rec()->swapThreshold, 0x40000000u);
  EXPECT_EQ(h.rec()->swapMode, 2u);
}

TEST_F(Swap, PlacementByModeAndThreshold) {
  // Sizes are rows of 3 bytes per pixel times height. 128 x 171 gives 384 * 171 = 65664, just over
  // 65536, while 170 rows would give 65280. The mode 1 cases carry the largest threshold to show
  // that it does not decide there, and the mode 2 case exceeds its threshold and still stays in
  // memory.
  struct Case {
    uint32_t mode, threshold, w, h;
    uint32_t kind;
  } cases[] = {
      {0, 0x10000, 100, 100, VKR_FB_MEMORY},  // 30000 bytes <= threshold
      {0, 0x10000, 200, 200, VKR_FB_FILE},    // 120000 bytes > threshold
      {1, 0x40000000, 128, 171, VKR_FB_FILE}, // 65664 bytes >= 64 KiB
      {1, 0x40000000, 100, 100, VKR_FB_MEMORY},
      {2, 0x10000, 200, 200, VKR_FB_MEMORY},  // only above 1 GiB
      {9, 0x10000, 200, 200, VKR_FB_FILE},    // other modes behave as 0
  };
  for (const Case& c : cases) {
    PageHolder h;
    ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
    ASSERT_EQ(IMG_PageSetSwapParamsW(h.p, nullptr, 0x10000, c.threshold, c.mode), IMG_OK);
    // Starts as something other than IMG_OK, so the check below proves that the call wrote it.
    uint32_t st = 1;
    DFrameBuffer* fb = CreatePageFrameBuffer(h.rec(), c.w, c.h, 24, 4, &st);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(st, IMG_OK);
    EXPECT_EQ(fb->GetType(), c.kind) << c.mode << " " << c.w;
    // The caller holds a reference to the new buffer and has to give it back; destroying the page
    // is not relied on for that.
    fb->Release();
  }
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
  uint32_t st = 0;
  // A zero width yields no buffer, and the reason comes back through st.
  EXPECT_EQ(CreatePageFrameBuffer(h.rec(), 0, 5, 24, 4, &st), nullptr);
  EXPECT_EQ(st, IMG_E_WRONGSTATE);
}

TEST_F(Swap, MemoryFailureFallsBackToASwapFile) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(1, 1, 5, 0, &h.p), IMG_OK);
  // In mode 2 a buffer of 30000 bytes is tried in memory first, so the armed fault hits the memory
  // path.
  ASSERT_EQ(IMG_PageSetSwapParamsW(h.p, nullptr, 0x10000, 0x10000, 2), IMG_OK);
  // The object is the first request, its store the second.
  VkrFaultArm(2);
  uint32_t st = 1;
  DFrameBuffer* fb = CreatePageFrameBuffer(h.rec(), 100, 100, 24, 4, &st);
  // Disarmed before the first ASSERT, because an early return would leave the fault waiting for a
  // later test.
  VkrFaultArm(0);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(st, IMG_OK);
  EXPECT_EQ(fb->GetType(), VKR_FB_FILE);
  fb->Release();
}

// Reads the page's current buffer row by row and keeps only the pixel bytes, without row padding,
// so a memory buffer and a file buffer can be compared. Each row is unlocked before the next is
// locked. If a lock fails the result is cut short and the caller's comparison fails too.
std::vector<uint8_t> Pixels(IMG_PAGE page) {
  DFrameBuffer* fb = reinterpret_cast<PageRecord*>(page)->d.frameBuffer;
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < fb->GetHeight(); ++y) {
    DBitsData b;
    uint32_t st;
    uint8_t* p = fb->LockRow(y, VKR_ACCESS_READ, &b, &st);
    EXPECT_NE(p, nullptr);
    if (!p) break;
    out.insert(out.end(), p, p + fb->GetWidth() * fb->GetBPP() / 8);
    fb->UnlockRow(&b);
  }
  return out;
}

// Fills a page of 3 bytes per pixel with values that differ between neighbouring bytes and rows;
// byte 2 of row 1 is 26 + 29 = 55. A row that ended up in the wrong place would therefore show.
// The ASSERT leaves only this helper, not the test that called it.
void Pattern(IMG_PAGE page) {
  DFrameBuffer* fb = reinterpret_cast<PageRecord*>(page)->d.frameBuffer;
  for (uint32_t y = 0; y < fb->GetHeight(); ++y) {
    DBitsData b;
    uint32_t st;
    uint8_t* p = fb->LockRow(y, VKR_ACCESS_WRITE, &b, &st);
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < fb->GetWidth() * 3; ++i) p[i] = static_cast<uint8_t>(i * 13 + y * 29);
    fb->UnlockRow(&b);
  }
}

TEST_F(Swap, MovesKeepThePixels) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(300, 300, 5, 0, &h.p), IMG_OK);  // 270000 bytes, 4+ views
  // The smallest view forces the data through several views. A row has 900 bytes and 65536 is no
  // multiple of that, so rows also cross view borders.
  ASSERT_EQ(IMG_PageSetSwapParamsW(h.p, nullptr, 0x10000, 0, 0), IMG_OK);
  Pattern(h.p);
  std::vector<uint8_t> before = Pixels(h.p);
  EXPECT_EQ(IMG_PageUnSwapToMemory(h.p), IMG_OK);  // already in memory
  ASSERT_EQ(IMG_PageSwapToDisk(h.p, 0), IMG_OK);
  // A move gives the page another buffer object, so the pointer has to be read again after each
  // one that happens.
  DFrameBuffer* fb = h.rec()->d.frameBuffer;
  ASSERT_EQ(fb->GetType(), VKR_FB_FILE);
  EXPECT_EQ(Pixels(h.p), before);
  std::u16string path(reinterpret_cast<const char16_t*>(fb->GetFilePath()));
  EXPECT_NE(path.find(U("vkr")), std::u16string::npos);
  EXPECT_EQ(IMG_PageSwapToDisk(h.p, 0), IMG_OK);
  EXPECT_EQ(h.rec()->d.frameBuffer, fb);  // untouched
  EXPECT_EQ(IMG_PageSwapToDisk(h.p, 1), IMG_OK);
  EXPECT_EQ(h.rec()->d.frameBuffer, fb);  // already in the page's folder
  ASSERT_EQ(IMG_PageUnSwapToMemory(h.p), IMG_OK);
  EXPECT_EQ(h.rec()->d.frameBuffer->GetType(), VKR_FB_MEMORY);
  EXPECT_EQ(Pixels(h.p), before);
}

TEST_F(Swap, RelocateMovesIntoTheNewFolder) {
  std::u16string sub = TempFolder() + U("vkr-swap-relocate");
  std::filesystem::create_directory(std::filesystem::path(sub));
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(300, 300, 5, 0, &h.p), IMG_OK);
  Pattern(h.p);
  std::vector<uint8_t> before = Pixels(h.p);
  ASSERT_EQ(IMG_PageSwapToDisk(h.p, 0), IMG_OK);
  // Kept for the address comparison only; after the move it must not be dereferenced.
  DFrameBuffer* first = h.rec()->d.frameBuffer;
  ASSERT_EQ(IMG_PageSetSwapParamsW(h.p, reinterpret_cast<const VKR_WCHAR*>(sub.c_str()), 0, 0, 0), IMG_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(h.p, 1), IMG_OK);
  DFrameBuffer* moved = h.rec()->d.frameBuffer;
  EXPECT_NE(moved, first);
  std::u16string path(reinterpret_cast<const char16_t*>(moved->GetFilePath()));
  // One unit more than the folder name is compared, so the separator counts and a sibling folder
  // with a longer name would not match.
  EXPECT_EQ(path.compare(0, sub.size() + 1, sub + Sep()), 0);
  EXPECT_EQ(Pixels(h.p), before);
  // The page has to go first: its swap file lies in the folder, and a folder that is not empty
  // cannot be removed.
  IMG_PageDestroy(h.p);
  h.p = nullptr;
  EXPECT_TRUE(std::filesystem::remove(std::filesystem::path(sub)));  // empty again: the file went
}

TEST_F(Swap, SmallAndUndecodedPagesAreRefused) {
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(100, 100, 5, 0, &h.p), IMG_OK);  // 30000 bytes
  EXPECT_EQ(IMG_PageSwapToDisk(h.p, 0), IMG_W_TOOSMALL);
  EXPECT_EQ(h.rec()->d.frameBuffer->GetType(), VKR_FB_MEMORY);
  h.rec()->d.filePageIndex = 3;
  // The page still has only 30000 bytes, so this answer also shows that the decoded state is
  // tested before the size.
  EXPECT_EQ(IMG_PageSwapToDisk(h.p, 0), IMG_E_NOTDECODED);
  EXPECT_EQ(IMG_PageUnSwapToMemory(h.p), IMG_E_NOTDECODED);
  h.rec()->d.filePageIndex = -1;
  EXPECT_EQ(IMG_PageSwapToDisk(nullptr, 0), IMG_E_INVALIDARG);
}

TEST_F(Swap, MovesReportOnlyMovesThatHappen) {
  // 1 x 16400 pixels of 8 bits: 65600 aligned bytes, 16400 unaligned.
  PageHolder narrow;
  ASSERT_EQ(IMG_PageCreateNew(1, 16400, 3, 0, &narrow.p), IMG_OK);
  DFrameBuffer* before = narrow.rec()->d.frameBuffer;
  // The unaligned size decides: 16400 is below 65536 and the move is refused, although the 65600
  // aligned bytes would have passed.
  EXPECT_EQ(IMG_PageSwapToDisk(narrow.p, 0), IMG_W_TOOSMALL);
  EXPECT_EQ(narrow.rec()->d.frameBuffer, before);
  EXPECT_EQ(before->GetType(), VKR_FB_MEMORY);

  // Back to memory when no memory can be had: the page stays on disk.
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(300, 300, 5, 0, &h.p), IMG_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(h.p, 0), IMG_OK);
  DFrameBuffer* swapped = h.rec()->d.frameBuffer;
  VkrFaultArm(2);  // the new object succeeds, its store fails
  // Unlike the creation of a buffer, this move has no fallback to a file, so the failure is
  // reported and the old buffer must stay attached.
  EXPECT_EQ(IMG_PageUnSwapToMemory(h.p), IMG_E_OUTOFMEMORY);
  VkrFaultArm(0);
  EXPECT_EQ(h.rec()->d.frameBuffer, swapped);
  EXPECT_EQ(swapped->GetType(), VKR_FB_FILE);
}

TEST_F(Swap, LowThresholdPutsNewPagesOnDisk) {
  // A zero threshold is raised to 65536, which the 120000 bytes of the page below exceed.
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(nullptr, 0, 0, 0), IMG_OK);
  PageHolder h;
  ASSERT_EQ(IMG_PageCreateNew(200, 200, 5, 0x00FF00, &h.p), IMG_OK);
  EXPECT_EQ(h.rec()->d.frameBuffer->GetType(), VKR_FB_FILE);
  std::vector<uint8_t> px = Pixels(h.p);
  // Checked first, since the loop would pass on an empty vector.
  ASSERT_EQ(px.size(), 200u * 200u * 3u);
  for (size_t i = 0; i < px.size(); i += 3) {
    ASSERT_EQ(px[i], 0);
    ASSERT_EQ(px[i + 1], 0xFF);
    ASSERT_EQ(px[i + 2], 0);
  }
}

}  // namespace

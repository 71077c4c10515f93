// The image container: page ownership, indices, growth of the page array,
// removal and copies, file data.
#include <gtest/gtest.h>

#include <vector>

#include "core/page.h"
#include "core/runtime/fault.h"
#include "image/image.h"
#include "vkrlib30.h"

namespace {

// Builds a free 4 by 3 BGR24 page. It belongs to the caller until an image takes it, so a test
// that never inserts it must destroy it. Creation is checked with EXPECT, which records a failure
// but lets the test go on with what p holds.
IMG_PAGE NewPage(uint32_t color = 0x123456) {
  IMG_PAGE p = nullptr;
  EXPECT_EQ(0u, IMG_PageCreateNew(4, 3, IMG_PF_BGR24, color, &p));
  return p;
}

// Handles are pointers to the records, so a cast gives the tests fields that they read directly or
// set to states that are hard to reach from outside. The cast checks nothing: the handle must be
// live and of the right kind.
PageRecord* Rec(IMG_PAGE p) { return reinterpret_cast<PageRecord*>(p); }
ImageRecord* Rec(IMG_IMAGE i) { return reinterpret_cast<ImageRecord*>(i); }

class ImageTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. TearDown still runs and then destroys a
  // null handle, which answers 0.
  void SetUp() override { ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image_)); }
  // Destroys whatever image_ names at the end, with the pages still in it. A test that destroys
  // this image itself must put a new one into image_ first, and pages outside the image are the
  // test's to destroy. Disarming keeps an armed allocation failure from reaching the next test.
  void TearDown() override {
    EXPECT_EQ(0u, IMG_ImageDestroy(image_));
    VkrFaultArm(0);
  }
  // Appends n new pages and answers them.
  std::vector<IMG_PAGE> Fill(int n) {
    std::vector<IMG_PAGE> pages;
    for (int i = 0; i < n; ++i) {
      // Each page gets its own gray: page 2 is filled with 0x020202. The image owns the pages
      // after the insertion, so the vector answered holds handles in insertion order and no
      // ownership.
      IMG_PAGE p = NewPage(0x010101u * static_cast<uint32_t>(i));
      EXPECT_EQ(0u, IMG_ImageInsertPage(image_, -1, p));
      pages.push_back(p);
    }
    return pages;
  }
  IMG_PAGE At(int32_t i) {
    IMG_PAGE p = nullptr;
    EXPECT_EQ(0u, IMG_ImageGetPage(image_, i, &p));
    return p;
  }
  uint32_t Count() {
    uint32_t n = 0;
    EXPECT_EQ(0u, IMG_ImageGetPagesCount(image_, &n));
    return n;
  }
  IMG_IMAGE image_ = nullptr;
};

TEST(ImageLifetime, CreateValidateDestroy) {
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageCreateEmpty(nullptr));
  IMG_IMAGE image = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
  EXPECT_EQ(0u, IMG_IsValidImageHandle(image));
  // The two kinds of handle are told apart: a live image does not pass as a page.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidPageHandle(image));
  // Reads the first 32 bits of the record directly, so this value must stay the first field of a
  // live image.
  EXPECT_EQ(0x4D494D47u, *reinterpret_cast<uint32_t*>(image));
  // The 9 shows that the count of an empty image is really written, not just left alone. With a
  // valid image the output pointer may also be null.
  uint32_t n = 9;
  EXPECT_EQ(0u, IMG_ImageGetPagesCount(image, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0u, IMG_ImageGetPagesCount(image, nullptr));
  EXPECT_EQ(0u, IMG_ImageDestroy(image));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidImageHandle(image));
  EXPECT_EQ(0u, IMG_ImageDestroy(nullptr));
}

TEST(ImageLifetime, CreationOutOfMemory) {
  // The handle starts as a non-null dummy, its own address, so that finding null afterwards proves
  // that the failed creation cleared it.
  IMG_IMAGE image = reinterpret_cast<IMG_IMAGE>(&image);
  // The number armed is the allocation that fails, counted from here: 1 is the first one. Arming 0
  // turns the failures off again.
  VkrFaultArm(1);
  EXPECT_EQ(IMG_E_OUTOFMEMORY, IMG_ImageCreateEmpty(&image));
  VkrFaultArm(0);
  EXPECT_EQ(nullptr, image);
}

TEST(ImageLifetime, NullImageEverywhere) {
  // A real page goes into the calls so that the null image alone explains each refusal. The
  // refused insertions do not take the page, which is why it is destroyed at the end.
  IMG_PAGE p = NewPage();
  IMG_PAGE out = nullptr;
  int32_t index = 0;
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageGetPagesCount(nullptr, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageGetPage(nullptr, 0, &out));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageDecodePage(nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPage(nullptr, 0, p));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPageCopy(nullptr, 0, p));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageRemovePage(nullptr, 0, &out));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageDeletePage(nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageSwapPages(nullptr, 0, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageFindPageIndex(nullptr, p, &index));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageSetCallback(nullptr, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageCloseFileData(nullptr));
  EXPECT_EQ(0u, IMG_PageDestroy(p));
}

TEST_F(ImageTest, InsertIndicesAndOwnership) {
  std::vector<IMG_PAGE> pages = Fill(3);
  IMG_PAGE extra = NewPage();
  // With three pages the positions 0 to 3 and -1 are accepted. Position 4 would leave a gap. The
  // refused page stays free, so the next insertion can take it.
  EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageInsertPage(image_, 4, extra));
  EXPECT_EQ(3u, Count());
  EXPECT_EQ(0u, IMG_ImageInsertPage(image_, -1, extra));
  EXPECT_EQ(extra, At(3));
  // Inserting at 0 moves the others up.
  IMG_PAGE first = NewPage();
  EXPECT_EQ(0u, IMG_ImageInsertPage(image_, 0, first));
  EXPECT_EQ(first, At(0));
  EXPECT_EQ(pages[0], At(1));
  EXPECT_EQ(extra, At(4));
  // Inserting at the count appends.
  IMG_PAGE last = NewPage();
  EXPECT_EQ(0u, IMG_ImageInsertPage(image_, 5, last));
  EXPECT_EQ(last, At(5));
  // Whichever way a page came in, by -1, by 0 or by the count, it must name this image as its
  // owner.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Rec(image_), Rec(At(i))->ownerImage);
}

TEST_F(ImageTest, PageIsHeldByOneImageOnly) {
  std::vector<IMG_PAGE> pages = Fill(1);
  // The owner recorded in the page decides, so even the image that already holds the page refuses
  // it a second time. Otherwise one page would stand in the array twice and be destroyed twice.
  EXPECT_EQ(IMG_E_PAGEINOTHERIMAGE, IMG_ImageInsertPage(image_, -1, pages[0]));
  EXPECT_EQ(1u, Count());
  IMG_IMAGE other = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&other));
  EXPECT_EQ(IMG_E_PAGEINOTHERIMAGE, IMG_ImageInsertPage(other, 0, pages[0]));
  uint32_t n = 9;
  IMG_ImageGetPagesCount(other, &n);
  EXPECT_EQ(0u, n);
  // The refused insertion left this image empty, so destroying it does not touch pages[0], which
  // image_ still owns.
  EXPECT_EQ(0u, IMG_ImageDestroy(other));
}

TEST_F(ImageTest, BadPageArguments) {
  // Readable memory that is not a page record, so the handle check has something to look at and
  // must refuse it by content.
  uint32_t notAPage[8] = {5, 0, 0, 0, 0, 0, 0, 0};
  IMG_PAGE bogus = reinterpret_cast<IMG_PAGE>(notAPage);
  int32_t index = 0;
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPage(image_, 0, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPage(image_, 0, bogus));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPage(image_, 0, reinterpret_cast<IMG_PAGE>(image_)));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPageCopy(image_, 0, bogus));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageFindPageIndex(image_, bogus, &index));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageFindPageIndex(image_, nullptr, &index));
  IMG_PAGE p = NewPage();
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageFindPageIndex(image_, p, nullptr));
  // The image is empty, so index 0 is out of range as well. The answer is still the argument
  // error: a null output pointer is tested before the index.
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageGetPage(image_, 0, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageRemovePage(image_, 0, nullptr));
  EXPECT_EQ(0u, Count());
  EXPECT_EQ(0u, IMG_PageDestroy(p));
}

TEST_F(ImageTest, IndexTestsOfEveryFunction) {
  Fill(2);
  IMG_PAGE out = nullptr;
  // With two pages only 0 and 1 are valid. -1 means append for insertions alone and is refused
  // here, 2 is the first index past the end, and 1000 is far outside.
  for (int32_t bad : {-1, 2, 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageGetPage(image_, bad, &out));
    EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageRemovePage(image_, bad, &out));
    EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageDeletePage(image_, bad));
    EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageSwapPages(image_, bad, 0));
    EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageSwapPages(image_, 0, bad));
    EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageDecodePage(image_, bad));
  }
  // No refused call may hand out a page.
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(2u, Count());
}

TEST_F(ImageTest, FindPageIndex) {
  std::vector<IMG_PAGE> pages = Fill(3);
  int32_t index = 99;
  EXPECT_EQ(0u, IMG_ImageFindPageIndex(image_, pages[2], &index));
  EXPECT_EQ(2, index);
  IMG_PAGE free = NewPage();
  EXPECT_EQ(0u, IMG_ImageFindPageIndex(image_, free, &index));
  // The call succeeds for any valid page and tells the cases apart by the index: 0 and up is the
  // position here, -2 is a page without an owner, -1 is a page of another image.
  EXPECT_EQ(-2, index);
  IMG_IMAGE other = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&other));
  // From here the other image owns the page, and destroying that image frees it.
  ASSERT_EQ(0u, IMG_ImageInsertPage(other, 0, free));
  EXPECT_EQ(0u, IMG_ImageFindPageIndex(image_, free, &index));
  EXPECT_EQ(-1, index);
  EXPECT_EQ(0u, IMG_ImageDestroy(other));
  // A page that names this image but is not in its array.
  IMG_PAGE stray = NewPage();
  // Forges the owner without an insertion. The search finds nothing, and that contradiction is an
  // error, not a plain -1.
  Rec(stray)->ownerImage = Rec(image_);
  index = 99;
  EXPECT_EQ(IMG_E_WRONGSTATE, IMG_ImageFindPageIndex(image_, stray, &index));
  EXPECT_EQ(-1, index);
  // The owner must be cleared first, because destroying a page that has an owner does nothing and
  // the page would stay allocated.
  Rec(stray)->ownerImage = nullptr;
  EXPECT_EQ(0u, IMG_PageDestroy(stray));
}

TEST_F(ImageTest, RemovedPageBelongsToTheCaller) {
  std::vector<IMG_PAGE> pages = Fill(3);
  // Inside the image the page is the image's: destroying it does nothing.
  EXPECT_EQ(0u, IMG_PageDestroy(pages[1]));
  EXPECT_EQ(0u, IMG_IsValidPageHandle(pages[1]));
  EXPECT_EQ(pages[1], At(1));
  IMG_PAGE out = nullptr;
  // Removal clears the owner and closes the gap, so pages[2] moves from index 2 to 1. After that
  // the same destroy call that did nothing above really ends the page.
  EXPECT_EQ(0u, IMG_ImageRemovePage(image_, 1, &out));
  EXPECT_EQ(pages[1], out);
  EXPECT_EQ(nullptr, Rec(out)->ownerImage);
  EXPECT_EQ(2u, Count());
  EXPECT_EQ(pages[2], At(1));
  int32_t index = 0;
  EXPECT_EQ(0u, IMG_ImageFindPageIndex(image_, out, &index));
  EXPECT_EQ(-2, index);
  EXPECT_EQ(0u, IMG_PageDestroy(out));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidPageHandle(out));
}

TEST_F(ImageTest, UndecodedPageWithoutFileIsNotRemoved) {
  std::vector<IMG_PAGE> pages = Fill(2);
  Rec(pages[0])->d.filePageIndex = 0;  // as a lazily loaded page whose file is gone
  // Starts with a real handle to show that the refused removal overwrites it with null, so the
  // caller cannot take an old value for the removed page.
  IMG_PAGE out = pages[1];
  EXPECT_EQ(IMG_E_WRONGSTATE, IMG_ImageRemovePage(image_, 0, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(2u, Count());
  EXPECT_EQ(IMG_E_WRONGSTATE, IMG_ImageDecodePage(image_, 0));
  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 1));
  // An index of 0 or more marks a page still to be decoded, -1 a page that has its pixels. The
  // true state is put back before TearDown.
  Rec(pages[0])->d.filePageIndex = -1;
}

TEST_F(ImageTest, DeleteAndSwap) {
  std::vector<IMG_PAGE> pages = Fill(4);
  EXPECT_EQ(0u, IMG_ImageSwapPages(image_, 0, 3));
  EXPECT_EQ(pages[3], At(0));
  EXPECT_EQ(pages[0], At(3));
  EXPECT_EQ(0u, IMG_ImageSwapPages(image_, 2, 2));
  EXPECT_EQ(pages[2], At(2));
  // The swap left the order 3, 1, 2, 0. Deleting index 1 destroys pages[1] and leaves 3, 2, 0.
  EXPECT_EQ(0u, IMG_ImageDeletePage(image_, 1));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidPageHandle(pages[1]));
  EXPECT_EQ(3u, Count());
  EXPECT_EQ(pages[3], At(0));
  EXPECT_EQ(pages[2], At(1));
  EXPECT_EQ(pages[0], At(2));
}

TEST_F(ImageTest, PageArrayGrowsByHalf) {
  std::vector<size_t> capacities;
  for (int i = 0; i < 28; ++i) {
    IMG_PAGE p = NewPage();
    ASSERT_EQ(0u, IMG_ImageInsertPage(image_, -1, p));
    size_t cap = Rec(image_)->pages.capacity();
    // Notes a capacity only when it differs from the last one, so the list holds one entry for
    // each growth.
    if (capacities.empty() || capacities.back() != cap) capacities.push_back(cap);
  }
  // Growth adds half, rounded down: 8 + 4 = 12, 12 + 6 = 18, 18 + 9 = 27, 27 + 13 = 40. The 28th
  // page is the first that does not fit into 27, hence the loop's 28 rounds.
  EXPECT_EQ((std::vector<size_t>{8, 12, 18, 27, 40}), capacities);
}

TEST_F(ImageTest, DestroyTakesThePagesWithIt) {
  std::vector<IMG_PAGE> pages = Fill(3);
  IMG_IMAGE image = image_;
  // The fixture gets a fresh image, so the old one can be destroyed here and TearDown still has a
  // valid handle.
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image_));
  EXPECT_EQ(0u, IMG_ImageDestroy(image));
  for (IMG_PAGE p : pages) EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidPageHandle(p));
}

TEST_F(ImageTest, InsertPageCopy) {
  std::vector<IMG_PAGE> pages = Fill(2);
  IMG_PAGE free = NewPage(0x00FF00);
  EXPECT_EQ(0u, IMG_ImageInsertPageCopy(image_, 1, free));
  // A page that already has an owner may be copied, though inserting it is refused. The image now
  // holds pages[0], the copy of free, pages[1] and the copy of pages[0].
  EXPECT_EQ(0u, IMG_ImageInsertPageCopy(image_, -1, pages[0]));
  EXPECT_EQ(4u, Count());
  IMG_PAGE copy = At(1);
  EXPECT_NE(free, copy);
  EXPECT_EQ(nullptr, Rec(free)->ownerImage);
  EXPECT_EQ(Rec(image_), Rec(copy)->ownerImage);
  uint32_t w = 0, h = 0, px = 0;
  EXPECT_EQ(0u, IMG_PageGetSize(copy, &w, &h));
  EXPECT_EQ(4u, w);
  EXPECT_EQ(3u, h);
  // The last pixel of the 4 by 3 page shows that the copy reaches its far corner. A BGR24 pixel is
  // answered with alpha 0xFF, so 0x00FF00 reads as 0xFF00FF00.
  EXPECT_EQ(0u, IMG_PageGetPixel(copy, 3, 2, &px));
  EXPECT_EQ(0xFF00FF00u, px);
  EXPECT_NE(pages[0], At(3));
  EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageInsertPageCopy(image_, 5, free));
  // A page without pixels cannot be copied; the failure is the last status.
  Rec(free)->d.filePageIndex = 0;
  EXPECT_EQ(IMG_E_NOTDECODED, IMG_ImageInsertPageCopy(image_, 0, free));
  EXPECT_EQ(IMG_E_NOTDECODED, Rec(image_)->lastStatus);
  EXPECT_EQ(4u, Count());
  Rec(free)->d.filePageIndex = -1;
  EXPECT_EQ(0u, IMG_PageDestroy(free));
}

TEST_F(ImageTest, CallbackIsStored) {
  IMG_PROGRESS_PROC proc = [](uint32_t, uint32_t, int64_t) -> int { return 1; };
  EXPECT_EQ(0u, IMG_ImageSetCallback(image_, proc, -7));
  EXPECT_EQ(proc, Rec(image_)->callbackFunction);
  EXPECT_EQ(-7, Rec(image_)->callbackUser);
}

// ---- file data ----

struct FileData {
  // Static, because Close is a plain function pointer and gets only the module handle. The count
  // lasts from test to test, so each test zeroes it before use.
  static int closes;
  static void* closedHandle;
  static uint32_t VKR_CALL Close(void* handle) {
    ++closes;
    closedHandle = handle;
    return 0;
  }
};
int FileData::closes = 0;
void* FileData::closedHandle = nullptr;

// A stream that lives on the test's stack. Release only counts and frees nothing, so a test can
// prove that the image let go exactly once. The other methods do nothing.
class CountingStream : public DSIO {
 public:
  int releases = 0;
  void VKR_CALL Release() override { ++releases; }
  int64_t VKR_CALL GetDataSize() override { return 0; }
  uint32_t VKR_CALL SetDataSize(int64_t) override { return 0; }
  int64_t VKR_CALL Seek(int64_t, uint32_t) override { return 0; }
  int64_t VKR_CALL Read(void*, uint32_t) override { return 0; }
  int64_t VKR_CALL Write(const void*, uint32_t) override { return 0; }
  void VKR_CALL FreeTempBuffers() override {}
  uint32_t VKR_CALL Close() override { return 0; }
};

// An image as a lazy load of five pages leaves it, with only decoded marked.
void AsLazyLoad(IMG_IMAGE image, const std::vector<IMG_PAGE>& pages, int decoded, CountingStream* stream,
                const FormatFunctions* fn) {
  // For five pages with decoded = 2 the file page indices become 0, 1, -1, 3, 4.
  for (size_t i = 0; i < pages.size(); ++i)
    Rec(pages[i])->d.filePageIndex = static_cast<int>(i) == decoded ? -1 : static_cast<int32_t>(i);
  // The image gets bare pointers to objects of the test, so its file data must be closed before
  // they go out of scope. The module handle is just an address that can be recognised when Close
  // receives it.
  Rec(image)->fileStream = stream;
  Rec(image)->moduleHandle = &FileData::closes;
  Rec(image)->moduleFunctions = fn;
}

TEST_F(ImageTest, CloseFileDataKeepsOnlyDecodedPages) {
  std::vector<IMG_PAGE> pages = Fill(5);
  CountingStream stream;
  // Apart from the size and Close the table is null, so closing may call no other module function.
  FormatFunctions fn = {};
  fn.size = sizeof fn;
  fn.Close = FileData::Close;
  FileData::closes = 0;
  AsLazyLoad(image_, pages, 2, &stream, &fn);
  EXPECT_EQ(0u, IMG_ImageCloseFileData(image_));
  EXPECT_EQ(1u, Count());
  // The four undecoded pages could never get pixels without the file and are destroyed. The
  // decoded one moves from index 2 to 0.
  EXPECT_EQ(pages[2], At(0));
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidPageHandle(pages[i]));
  EXPECT_EQ(1, FileData::closes);
  EXPECT_EQ(&FileData::closes, FileData::closedHandle);
  EXPECT_EQ(1, stream.releases);
  EXPECT_EQ(nullptr, Rec(image_)->fileStream);
  EXPECT_EQ(nullptr, Rec(image_)->moduleHandle);
  EXPECT_EQ(nullptr, Rec(image_)->moduleFunctions);
  // Closing again has nothing left to do.
  EXPECT_EQ(0u, IMG_ImageCloseFileData(image_));
  EXPECT_EQ(1, FileData::closes);
  EXPECT_EQ(1u, Count());
}

TEST_F(ImageTest, DestroyClosesFileData) {
  std::vector<IMG_PAGE> pages = Fill(3);
  CountingStream stream;
  FormatFunctions fn = {};
  fn.size = sizeof fn;
  fn.Close = FileData::Close;
  FileData::closes = 0;
  AsLazyLoad(image_, pages, 0, &stream, &fn);
  IMG_IMAGE image = image_;
  // Destroying the old image inside the test matters here, since the stream and the table are
  // locals that are gone by the time TearDown runs.
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image_));
  EXPECT_EQ(0u, IMG_ImageDestroy(image));
  EXPECT_EQ(1, FileData::closes);
  EXPECT_EQ(1, stream.releases);
  for (IMG_PAGE p : pages) EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidPageHandle(p));
}

}  // namespace

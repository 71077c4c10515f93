// Loading: candidate ranking, lazy and eager decoding, one-pass modules,
// header and decode failures, cancellation, the post-decode steps, file and
// memory sources with Unicode names, BMP files through the built-in module.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/runtime/fault.h"
#include "image/decode_steps.h"
#include "image/load.h"
#include "unit/load/vkt_files.h"

using namespace vkt;

namespace {

::testing::Environment* const kFormats = ::testing::AddGlobalTestEnvironment(new FormatsEnvironment("vkr-test-load-plugin"));

constexpr uint32_t kDecodeFails = 0x82780020u;  // the plug-in's decode failure
constexpr uint32_t kHeaderFatal = 0x8278000Du;  // its code-13 header failure
// Bits for FileLayout::behaviour, written into a test file to make the module that reads it
// misbehave. kDecodeFail, kInfoFatal and kInfoBad strike the page named by failPage, kOpenFail and
// kCountFail the whole file, and kSteps attaches the list of post-decode steps.
constexpr uint8_t kSteps = 16, kDecodeFail = 8, kInfoFatal = 2, kInfoBad = 4, kOpenFail = 1, kCountFail = 32;

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TempFolder("vkr-test-load");
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image_));
  }
  // The image goes first, because a lazy load may still hold its file open and Windows does not
  // let an open file be deleted by default. The error code form of remove_all keeps a failed
  // cleanup from throwing.
  void TearDown() override {
    EXPECT_EQ(0u, IMG_ImageDestroy(image_));
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Writes bytes to a file of the test folder and loads it.
  uint32_t LoadFile(const std::vector<uint8_t>& bytes, uint32_t flags, const char* name = "test.vkt") {
    // Answers the status of the load itself: the registry index of the module on success, an error
    // code otherwise. A second call with the same name overwrites the first file.
    WString path = Wide(folder_ / name);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return IMG_ImageLoadW(image_, path.c_str(), flags);
  }
  // Gives the test a new empty image, as a load refuses one that has pages. Anything set on the
  // old image, such as its callback, is lost and must be set again.
  void Reset() {
    EXPECT_EQ(0u, IMG_ImageDestroy(image_));
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image_));
  }
  // An open file shows as a stream in the image record. Most tests use this to check when the file
  // is let go.
  bool HasFileData() { return Rec(image_)->fileStream != nullptr; }
  // Bit 0 of the internal flags is set as long as the page waits for its pixels.
  bool Decoded(int32_t i) {
    uint32_t flags = 0;
    EXPECT_EQ(0u, IMG_PageGetIntFlags(PageAt(image_, i), &flags));
    return (flags & 1) == 0;
  }
  IMG_IMAGE image_ = nullptr;
  fs::path folder_;
};

// ---- arguments ----------------------------------------------------------------

TEST_F(LoadTest, RefusesBadArgumentsAndImagesWithPages) {
  std::vector<uint8_t> file = MakeFile({}, ThreePages());
  WString path = Wide(folder_ / "a.vkt");
  ASSERT_TRUE(WriteBytes(path, file));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageLoadW(nullptr, path.c_str(), 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageLoadW(image_, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageLoadA(image_, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageLoadFromMemory(nullptr, file.data(), file.size()));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageLoadFromMemory(image_, nullptr, 10));
  EXPECT_EQ(0x83F40002u, IMG_ImageLoadW(image_, Wide(folder_ / "missing.vkt").c_str(), 0));

  // A single page in the image is enough to refuse a load. The refusal must leave that page in
  // place and attach no file data.
  IMG_PAGE page = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateNew(2, 2, IMG_PF_BGR24, 0x123456, &page));
  ASSERT_EQ(0u, IMG_ImageInsertPage(image_, -1, page));
  EXPECT_EQ(IMG_E_IMAGENOTEMPTY, IMG_ImageLoadW(image_, path.c_str(), 0));
  EXPECT_EQ(IMG_E_IMAGENOTEMPTY, IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
  ASSERT_EQ(1u, PageCount(image_));
  EXPECT_EQ(page, PageAt(image_, 0));
  EXPECT_FALSE(HasFileData());
}

TEST_F(LoadTest, DataNoFormatReadsIsRefused) {
  const std::vector<uint8_t> garbage(64, 'x');
  EXPECT_EQ(IMG_E_NODATA, IMG_ImageLoadFromMemory(image_, garbage.data(), garbage.size()));
  // Zero bytes at a valid address count as data that nobody reads, while a null address is an
  // argument error.
  EXPECT_EQ(IMG_E_NODATA, IMG_ImageLoadFromMemory(image_, garbage.data(), 0));
  EXPECT_EQ(0u, PageCount(image_));
  EXPECT_FALSE(HasFileData());
}

// ---- choosing the module ---------------------------------------------------------

TEST_F(LoadTest, CandidatesAreTriedBestRankFirstInRegistryOrder) {
  // ranks[k] is what module VKT1, VKT2 or VKT3 answers when asked about the file. 1 is the best
  // answer and 4 the weakest that still makes a candidate.
  struct Case {
    uint8_t ranks[3];
    const char* expected;
  };
  const Case cases[] = {
      {{2, 1, 4}, "VKT2"},  // rank 1 wins though registered later
      {{3, 3, 4}, "VKT1"},  // same rank: registry order
      {{4, 2, 1}, "VKT3"},
      {{3, 2, 3}, "VKT2"},
      {{0, 5, 3}, "VKT3"},  // other answers are "not mine"
  };
  const std::vector<TestPage> one = {{3, 2, IMG_PF_BGR24, {}, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Reset();
    FileLayout layout;
    std::copy(c.ranks, c.ranks + 3, layout.ranks);
    std::vector<uint8_t> file = MakeFile(layout, one);
    uint32_t index = FormatIndex(c.expected);
    // A successful load answers the registry index of the module. The "FMT " value on the page
    // names the module that produced it, so the choice is checked from both sides.
    EXPECT_EQ(index, IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
    ASSERT_EQ(1u, PageCount(image_));
    EXPECT_EQ(Id(c.expected), LongParam(PageAt(image_, 0), Id("FMT ")));
    ExpectPage(PageAt(image_, 0), one[0]);
    // The only page is decoded during the load, so nothing needs the data any longer.
    EXPECT_FALSE(HasFileData());
  }
}

TEST_F(LoadTest, AModuleThatCannotOpenLetsTheNextCandidateTry) {
  const std::vector<TestPage> one = {{3, 2, IMG_PF_BGR24, {}, 7}};
  FileLayout layout;
  layout.ranks[0] = 2;
  layout.marker = 'F';  // FKOF answers 1 and fails to open
  std::vector<uint8_t> file = MakeFile(layout, one);
  // FKOF has the better rank and is tried first. Its failure to open is not the result of the
  // load: VKT1 with rank 2 gets its turn.
  EXPECT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
  EXPECT_EQ(1u, PageCount(image_));

  // Nobody left: every candidate fails to open, or to count its pages.
  for (uint8_t behaviour : {kOpenFail, kCountFail}) {
    Reset();
    FileLayout failing;
    // Makes VKT2 a candidate too, so the load has to move on past a failing module. When the last
    // one has failed, the status is the same as for data that nobody knows.
    failing.ranks[1] = 2;
    failing.behaviour = behaviour;
    file = MakeFile(failing, one);
    EXPECT_EQ(IMG_E_NODATA, IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
    EXPECT_EQ(0u, PageCount(image_));
    EXPECT_FALSE(HasFileData());
  }
}

// ---- lazy and eager ----------------------------------------------------------------

TEST_F(LoadTest, LazyLoadDecodesEachPageWhenAsked) {
  IMG_PROGRESS_PROC proc = [](uint32_t, uint32_t, int64_t) { return 1; };
  // Set before the load, because the pages take over the callback and its user value when they are
  // made.
  ASSERT_EQ(0u, IMG_ImageSetCallback(image_, proc, 77));
  const std::vector<TestPage> pages = ThreePages();
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, pages), IMG_LOAD_LAZY));
  ASSERT_EQ(3u, PageCount(image_));
  for (int32_t i = 0; i < 3; ++i) {
    IMG_PAGE p = PageAt(image_, i);
    EXPECT_FALSE(Decoded(i));
    // A lazy page already has its header values, but operations on pixels refuse it until it is
    // decoded. "PAGE" holds the number the page has in the file.
    EXPECT_EQ(IMG_E_NOTDECODED, IMG_PageInvert(p, nullptr));
    EXPECT_EQ(uint32_t(i), LongParam(p, Id("PAGE")));
    IMG_PROGRESS_PROC got = nullptr;
    int64_t user = 0;
    EXPECT_EQ(0u, IMG_PageGetCallback(p, &got, &user));
    EXPECT_EQ(proc, got);
    EXPECT_EQ(77, user);
  }
  EXPECT_TRUE(HasFileData());

  // Decoding through the page handle and through the image index, used below, leads to the same
  // result. Only the page asked for is decoded, and the file stays open for the other two.
  EXPECT_EQ(0u, IMG_PageDecode(PageAt(image_, 1)));
  EXPECT_TRUE(Decoded(1));
  EXPECT_FALSE(Decoded(0));
  EXPECT_FALSE(Decoded(2));
  ExpectPage(PageAt(image_, 1), pages[1]);
  EXPECT_TRUE(HasFileData());

  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 2));
  EXPECT_TRUE(HasFileData());
  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 0));
  EXPECT_FALSE(HasFileData());  // the last page closed the file
  // The pixels must not depend on the file, which is closed by now.
  for (int32_t i = 0; i < 3; ++i) ExpectPage(PageAt(image_, i), pages[size_t(i)]);
  // Asking for a decoded page again succeeds without the file, as there is nothing left to do.
  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 0));
  EXPECT_EQ(IMG_E_PAGEINDEX, IMG_ImageDecodePage(image_, 3));
}

TEST_F(LoadTest, RemovingALazyPageDecodesItForTheCaller) {
  const std::vector<TestPage> pages = ThreePages();
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, pages), IMG_LOAD_LAZY));
  IMG_PAGE removed = nullptr;
  // The removal decodes the page before handing it over, so the caller gets pixels and a page that
  // no longer needs the image. Two undecoded pages remain, which keeps the file open.
  ASSERT_EQ(0u, IMG_ImageRemovePage(image_, 2, &removed));
  ExpectPage(removed, pages[2]);
  EXPECT_EQ(2u, PageCount(image_));
  EXPECT_TRUE(HasFileData());
  EXPECT_EQ(0u, IMG_PageDestroy(removed));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_IsValidPageHandle(removed));
}

TEST_F(LoadTest, ClosingTheFileOfALazyLoadLeavesAnEmptyImage) {
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, ThreePages()), IMG_LOAD_LAZY));
  EXPECT_EQ(0u, IMG_ImageCloseFileData(image_));
  EXPECT_EQ(0u, PageCount(image_));
  EXPECT_FALSE(HasFileData());
  // The image takes a new load.
  EXPECT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, ThreePages()), 0));
}

TEST_F(LoadTest, PagesDeletedByTheCallerDoNotKeepTheFile) {
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, ThreePages()), IMG_LOAD_LAZY));
  // Deletes index 0 three times because the later pages move down after each deletion.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, IMG_ImageDeletePage(image_, 0));
  // The empty image still has to accept a load, so file data left from the first one must not
  // stand in the way.
  EXPECT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, ThreePages()), 0, "second.vkt"));
  EXPECT_EQ(3u, PageCount(image_));
}

TEST_F(LoadTest, AModuleWithBothDecodersDecodesOnlyTheFirstPageAtOnce) {
  std::vector<TestPage> pages;
  // The widths run from 2 to 6 and the fill seeds from 0 to 80, so a page decoded into the wrong
  // place would not match.
  for (uint8_t i = 0; i < 5; ++i) pages.push_back({uint32_t(2 + i), 3, IMG_PF_GRAY8, {}, uint8_t(20 * i)});
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, pages), 0));
  ASSERT_EQ(5u, PageCount(image_));
  EXPECT_TRUE(Decoded(0));
  // Even without the lazy flag this module leaves pages 1 to 4 undecoded.
  for (int32_t i = 1; i < 5; ++i) EXPECT_FALSE(Decoded(i));
  ExpectPage(PageAt(image_, 0), pages[0]);
  // Goes backwards to show that the order of decoding is free. The file must be open before each
  // of the four decodes and closed after the last.
  for (int32_t i = 4; i >= 1; --i) {
    EXPECT_TRUE(HasFileData());
    EXPECT_EQ(0u, IMG_ImageDecodePage(image_, i));
    ExpectPage(PageAt(image_, i), pages[size_t(i)]);
  }
  EXPECT_FALSE(HasFileData());
  // Gray pages carry the gray ramp.
  EXPECT_EQ(256u, Rec(PageAt(image_, 2))->d.bitmapInfo.biClrUsed);
  // Entry i of the ramp has the value i in its channels, so entry 200 has green 200.
  EXPECT_EQ(200, Rec(PageAt(image_, 2))->d.palette[200].rgbGreen);
}

TEST_F(LoadTest, AModuleThatDecodesWholeFilesDecodesEveryPageInOnePass) {
  FileLayout layout;
  // Rank 4 against rank 1 makes VKT2 the module that reads the file. It fills all pages in a
  // single pass, so the file is already closed when the load returns.
  layout.ranks[0] = 4;
  layout.ranks[1] = 1;
  const std::vector<TestPage> pages = ThreePages();
  ASSERT_EQ(FormatIndex("VKT2"), LoadFile(MakeFile(layout, pages), 0));
  ASSERT_EQ(3u, PageCount(image_));
  for (int32_t i = 0; i < 3; ++i) ExpectPage(PageAt(image_, i), pages[size_t(i)]);
  EXPECT_FALSE(HasFileData());

  Reset();
  ASSERT_EQ(FormatIndex("VKT2"), LoadFile(MakeFile(layout, pages), IMG_LOAD_LAZY));
  EXPECT_FALSE(Decoded(0));
  // A page the caller made stays out of the module's pass.
  IMG_PAGE own = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateNew(1, 1, IMG_PF_BGR24, 0, &own));
  // The caller's page takes index 0 and pushes the file's pages to 1, 2 and 3. A pass that counted
  // positions in the image would write file page 0 into the caller's page.
  ASSERT_EQ(0u, IMG_ImageInsertPage(image_, 0, own));
  // Asking for one page runs the whole pass, which is why the file is closed after a single call.
  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 2));
  EXPECT_FALSE(HasFileData());
  ASSERT_EQ(4u, PageCount(image_));
  EXPECT_EQ(own, PageAt(image_, 0));
  for (int32_t i = 0; i < 3; ++i) ExpectPage(PageAt(image_, i + 1), pages[size_t(i)]);
}

// ---- failures ---------------------------------------------------------------------

TEST_F(LoadTest, AFatalHeaderFailureEndsTheLoad) {
  FileLayout layout;
  layout.behaviour = kInfoFatal;
  // Page 0 has been read by the time page 1 fails, so the load must also take back a page it has
  // already added.
  layout.failPage = 1;
  layout.ranks[2] = 2;  // VKT3 would read it, but the load ends
  EXPECT_EQ(kHeaderFatal, LoadFile(MakeFile(layout, ThreePages()), IMG_LOAD_LAZY));
  EXPECT_EQ(0u, PageCount(image_));
  EXPECT_FALSE(HasFileData());
  // The function table must go together with the stream, or the image would still point to a
  // module it no longer uses.
  EXPECT_EQ(nullptr, Rec(image_)->moduleFunctions);
}

TEST_F(LoadTest, APageWithABadHeaderIsLeftOutAndTheOthersKeepTheirFilePages) {
  FileLayout layout;
  layout.behaviour = kInfoBad;
  layout.failPage = 1;
  const std::vector<TestPage> pages = ThreePages();
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile(layout, pages), IMG_LOAD_LAZY));
  ASSERT_EQ(2u, PageCount(image_));
  EXPECT_EQ(0u, LongParam(PageAt(image_, 0), Id("PAGE")));
  // Image index 1 is file page 2 now. Decoding has to use the number stored in the page, not its
  // position, or the wrong pixels would arrive.
  EXPECT_EQ(2u, LongParam(PageAt(image_, 1), Id("PAGE")));
  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 1));
  ExpectPage(PageAt(image_, 1), pages[2]);
  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 0));
  ExpectPage(PageAt(image_, 0), pages[0]);
  // The page left out does not count as waiting: the file closes once the two pages present are
  // decoded.
  EXPECT_FALSE(HasFileData());
}

TEST_F(LoadTest, PagesThatFailToDecodeAreDropped) {
  const std::vector<TestPage> pages = ThreePages();
  FileLayout layout;
  layout.behaviour = kDecodeFail;
  layout.failPage = 1;
  layout.ranks[0] = 4;
  layout.ranks[2] = 1;  // VKT3: DecodePage only, every page decoded now
  ASSERT_EQ(FormatIndex("VKT3"), LoadFile(MakeFile(layout, pages), 0));
  // The load succeeds because pages are left. The image's last status is where the caller learns
  // that one was dropped.
  EXPECT_EQ(kDecodeFails, Rec(image_)->lastStatus);
  ASSERT_EQ(2u, PageCount(image_));
  ExpectPage(PageAt(image_, 0), pages[0]);
  ExpectPage(PageAt(image_, 1), pages[2]);
  EXPECT_FALSE(HasFileData());

  // Decoded on demand, the page stays and can be asked again.
  Reset();
  // VKT1 and VKT3 both answer 1 now, and registry order picks VKT1.
  layout.ranks[0] = 1;
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile(layout, pages), IMG_LOAD_LAZY));
  // On demand the failure goes straight to the caller and the page is kept. It stays undecoded,
  // without a frame buffer, and the open file lets a later call try again.
  EXPECT_EQ(kDecodeFails, IMG_ImageDecodePage(image_, 1));
  EXPECT_EQ(kDecodeFails, IMG_PageDecode(PageAt(image_, 1)));
  EXPECT_FALSE(Decoded(1));
  EXPECT_EQ(nullptr, Rec(PageAt(image_, 1))->d.frameBuffer);
  EXPECT_EQ(3u, PageCount(image_));
  EXPECT_TRUE(HasFileData());

  // A file whose only page fails does not load; a one-pass module's failure
  // drops every page.
  Reset();
  layout.failPage = 0;
  // With its only page dropped the load has nothing to deliver, so it answers the decode failure
  // itself instead of a format index.
  EXPECT_EQ(kDecodeFails, LoadFile(MakeFile(layout, {pages[0]}), 0));
  EXPECT_EQ(0u, PageCount(image_));
  EXPECT_FALSE(HasFileData());
  Reset();
  // The ranks 4, 1, 4 pick VKT2. It decodes everything in one pass, so a failure marked for page 0
  // costs all three pages.
  layout.ranks[0] = 4;
  layout.ranks[1] = 1;
  layout.ranks[2] = 4;
  EXPECT_EQ(kDecodeFails, LoadFile(MakeFile(layout, pages), 0));
  EXPECT_EQ(0u, PageCount(image_));
  EXPECT_FALSE(HasFileData());
}

// ---- progress and cancellation --------------------------------------------------

struct Progress {
  // Static, as the callback is a plain function. The values outlive a test, so each test sets
  // stopAbove, and calls where it counts them, before use. The callback answers 1 to go on up to
  // and including stopAbove and 0 beyond it, which stops the work.
  static inline uint32_t calls = 0, lastTotal = 0, stopAbove = 0;
  static int VKR_CALL Count(uint32_t position, uint32_t total, int64_t) {
    ++calls;
    lastTotal = total;
    return position <= stopAbove ? 1 : 0;
  }
};

TEST_F(LoadTest, TheImageCallbackSeesTheLoadAndCanStopIt) {
  FileLayout layout;
  layout.ranks[0] = 4;
  layout.ranks[2] = 1;  // VKT3 decodes all three pages now
  const std::vector<TestPage> pages = ThreePages();
  ASSERT_EQ(0u, IMG_ImageSetCallback(image_, Progress::Count, 0));
  Progress::calls = 0;
  Progress::stopAbove = UINT32_MAX;
  ASSERT_EQ(FormatIndex("VKT3"), LoadFile(MakeFile(layout, pages), 0));
  // Three pages must report more than three times in all, so progress also comes from within a
  // page. The scale is 10000 whatever the size of the file.
  EXPECT_GT(Progress::calls, 3u);
  EXPECT_EQ(10000u, Progress::lastTotal);

  // Stopped in the second page: the first stays, the rest is dropped.
  Reset();
  ASSERT_EQ(0u, IMG_ImageSetCallback(image_, Progress::Count, 0));
  // The three pages share one scale, so the first ends at 10000 / 3 = 3333. That position still
  // passes, and the first call above it falls into the second page.
  Progress::stopAbove = 10000 / 3;
  ASSERT_EQ(FormatIndex("VKT3"), LoadFile(MakeFile(layout, pages), 0));
  // One finished page makes the load a success, so the cancellation shows only in the last status.
  EXPECT_EQ(IMG_E_CANCELLED, Rec(image_)->lastStatus);
  ASSERT_EQ(1u, PageCount(image_));
  ExpectPage(PageAt(image_, 0), pages[0]);
  EXPECT_FALSE(HasFileData());

  // Stopped at once: nothing is left.
  Reset();
  ASSERT_EQ(0u, IMG_ImageSetCallback(image_, Progress::Count, 0));
  // Position 0 still goes on and the first one above it stops, while page 0 is not yet complete.
  // With no page left the load itself answers the cancellation.
  Progress::stopAbove = 0;
  EXPECT_EQ(IMG_E_CANCELLED, LoadFile(MakeFile(layout, pages), 0));
  EXPECT_EQ(0u, PageCount(image_));
  EXPECT_FALSE(HasFileData());
}

TEST_F(LoadTest, AStoppedDecodeLeavesThePageForLater) {
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile({}, ThreePages()), IMG_LOAD_LAZY));
  IMG_PAGE page = PageAt(image_, 2);
  Progress::stopAbove = 0;
  // The callback of the page stops this decode, not one set on the image.
  ASSERT_EQ(0u, IMG_PageSetCallback(page, Progress::Count, 0));
  EXPECT_EQ(IMG_E_CANCELLED, IMG_PageDecode(page));
  EXPECT_FALSE(Decoded(2));
  ASSERT_EQ(0u, IMG_PageSetCallback(page, nullptr, 0));
  // A cancelled decode leaves the page undecoded and the file open, so the same call succeeds once
  // the callback is gone.
  EXPECT_EQ(0u, IMG_PageDecode(page));
  ExpectPage(page, ThreePages()[2]);
}

// ---- post-decode steps ------------------------------------------------------------

// The channel orders: new byte k from old byte kOrder[mode][k].
const uint8_t kOrder[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}};

// Works in place, so the old bytes are copied first: writing p[0] would otherwise destroy a value
// a later byte needs. Mode 2 turns 10, 20, 30 into 30, 20, 10, and mode 3 turns it into 30, 10,
// 20.
void Reorder(uint8_t* p, uint32_t mode) {
  const uint8_t old[3] = {p[0], p[1], p[2]};
  for (int k = 0; k < 3; ++k) p[k] = old[kOrder[mode][k]];
}

// The page as the same file loads it without steps, then corrected as a
// caller would: the exported operations, or the byte rule of the step.
void Correct(IMG_PAGE page, uint32_t kind) {
  PageRecord* r = Rec(page);
  PageDescriptor* d = &r->d;
  // Whole bytes for each pixel. It is 0 for one-bit pages, which is harmless because those are
  // corrected through their palette and never reach eachPixel.
  const uint32_t bpp = d->bitmapInfo.biBitCount / 8;
  uint8_t tone[256];
  // The expected values of kind 12 come from this table, so the test shows which bytes are mapped
  // and does not check the curve itself.
  ASSERT_EQ(0u, BuildToneTable(0.0, 1.0, 2.0, tone));
  // Hands every pixel's first byte to fn. A row may be touched only between its lock and unlock.
  // The ASSERT leaves only the lambda, not Correct.
  auto eachPixel = [&](auto fn) {
    for (uint32_t y = 0; y < PageHeight(d); ++y) {
      DBitsData bits;
      uint32_t st = 0;
      uint8_t* row = d->frameBuffer->LockRow(y, VKR_ACCESS_READWRITE, &bits, &st);
      ASSERT_NE(nullptr, row);
      for (uint32_t x = 0; x < PageWidth(d); ++x) fn(row + x * bpp);
      d->frameBuffer->UnlockRow(&bits);
    }
  };
  const bool palette = d->pixelFormat <= IMG_PF_INDEX8, gray = d->pixelFormat == 3 || d->pixelFormat == 4;
  switch (kind) {
    case 0: case 1: case 2: case 3: case 4: case 5:
      // The pixels of a palette page are indices, so the entries are changed and the pixels stay.
      // Gray pages have no separate colour channels to exchange and are left as they are.
      if (palette)
        for (VKR_RGBQUAD& q : d->palette) Reorder(&q.rgbBlue, kind);
      else if (!gray)
        eachPixel([&](uint8_t* p) { Reorder(p, kind); });
      break;
    // The kinds 6 to 11 have exported counterparts, so the reference simply calls them: invert,
    // two flips and three turns.
    case 6: ASSERT_EQ(0u, IMG_PageInvert(page, nullptr)); break;
    case 7: ASSERT_EQ(0u, IMG_PageFlip(page, 0)); break;
    case 8: ASSERT_EQ(0u, IMG_PageFlip(page, 1)); break;
    case 9: ASSERT_EQ(0u, IMG_PageRotate(page, 1)); break;
    case 10: ASSERT_EQ(0u, IMG_PageRotate(page, 2)); break;
    case 11: ASSERT_EQ(0u, IMG_PageRotate(page, 0)); break;
    case 12:
      // Alpha keeps its value in every format: palette entries keep rgbReserved, colour pixels map
      // the first three bytes only, and gray pixels the first byte only.
      if (palette)
        for (VKR_RGBQUAD& q : d->palette) q = {tone[q.rgbBlue], tone[q.rgbGreen], tone[q.rgbRed], q.rgbReserved};
      else
        eachPixel([&](uint8_t* p) {
          for (uint32_t k = 0; k < (gray ? 1u : 3u); ++k) p[k] = tone[p[k]];
        });
      break;
    default: break;  // not a post-decode step
  }
}

void ExpectSamePages(IMG_PAGE a, IMG_PAGE b) {
  PageDescriptor* da = &Rec(a)->d;
  PageDescriptor* db = &Rec(b)->d;
  // Format and size are fatal checks, as the row loop below uses the height of the first page for
  // both.
  ASSERT_EQ(da->pixelFormat, db->pixelFormat);
  ASSERT_EQ(PageWidth(da), PageWidth(db));
  ASSERT_EQ(PageHeight(da), PageHeight(db));
  EXPECT_EQ(da->bitmapInfo.biClrUsed, db->bitmapInfo.biClrUsed);
  // Compares only the entries in use, 4 bytes each. What lies behind them in the palette may
  // differ.
  EXPECT_EQ(0, memcmp(da->palette, db->palette, 4 * da->bitmapInfo.biClrUsed));
  for (uint32_t y = 0; y < PageHeight(da); ++y) EXPECT_EQ(PageRow(a, y), PageRow(b, y)) << "row " << y;
}

TEST_F(LoadTest, PostDecodeStepsMatchTheOperations) {
  const std::vector<VKR_RGBQUAD> palette = {{10, 20, 30, 0}, {200, 100, 50, 0}, {1, 2, 3, 0}};
  struct Case {
    uint32_t format;
    std::vector<uint8_t> kinds;
  };
  const Case cases[] = {
      {IMG_PF_BGR24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 40}},
      {IMG_PF_BGRA32, {1, 3, 5, 6, 10, 12}},
      {IMG_PF_INDEX8, {2, 4, 6, 9, 11, 12}},
      {IMG_PF_GRAY8, {2, 6, 7, 12}},
      {IMG_PF_GRAYA16, {3, 6, 12}},
      {IMG_PF_MONO, {1, 6, 10}},
  };
  for (const Case& c : cases)
    for (uint8_t kind : c.kinds) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << " kind " << int(kind));
      // 11 by 5 is not square, so a missing or wrong quarter turn changes the size, and 11 one-bit
      // pixels end in the middle of a byte. The seed depends on the kind, so the cases do not
      // share one picture.
      TestPage t = {11, 5, c.format, {}, uint8_t(3 * kind + 1)};
      if (c.format == IMG_PF_INDEX8) t.palette = palette;
      // One bit can name two entries, so the third colour is left out.
      if (c.format == IMG_PF_MONO) t.palette = {palette[0], palette[1]};
      FileLayout plain, stepped;
      stepped.behaviour = kSteps;
      stepped.steps = {kind};
      IMG_IMAGE reference = nullptr;
      ASSERT_EQ(0u, IMG_ImageCreateEmpty(&reference));
      // The same page is written twice, once with the step and once without. Both files go through
      // VKT1, so the step is the only difference.
      std::vector<uint8_t> a = MakeFile(plain, {t}), b = MakeFile(stepped, {t});
      ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(reference, a.data(), a.size()));
      Reset();
      ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(image_, b.data(), b.size()));
      // Kinds 13 and 40 pass here as well: a step the loader does not know is skipped without an
      // error, and Correct leaves the reference unchanged for them.
      EXPECT_EQ(0u, Rec(image_)->lastStatus);
      Correct(PageAt(reference, 0), kind);
      ExpectSamePages(PageAt(image_, 0), PageAt(reference, 0));
      IMG_ImageDestroy(reference);
    }
}

TEST_F(LoadTest, StepsRunInListOrder) {
  // Red and blue trade places, then a quarter turn clockwise.
  TestPage t = {5, 3, IMG_PF_BGR24, {}, 40};
  FileLayout layout;
  layout.behaviour = kSteps;
  layout.steps = {2, 10};
  ASSERT_EQ(FormatIndex("VKT1"), LoadFile(MakeFile(layout, {t}), 0));
  IMG_IMAGE reference = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&reference));
  std::vector<uint8_t> plain = MakeFile({}, {t});
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(reference, plain.data(), plain.size()));
  Correct(PageAt(reference, 0), 2);
  Correct(PageAt(reference, 0), 10);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(0u, IMG_PageGetSize(PageAt(image_, 0), &w, &h));
  // A quarter turn exchanges the sides, so 5 by 3 becomes 3 by 5.
  EXPECT_EQ(3u, w);
  EXPECT_EQ(5u, h);
  ExpectSamePages(PageAt(image_, 0), PageAt(reference, 0));
  IMG_ImageDestroy(reference);
}

TEST_F(LoadTest, StepsFollowAOnePassDecodeAndAnOnDemandDecode) {
  FileLayout layout;
  layout.behaviour = kSteps;
  layout.steps = {7};
  const std::vector<TestPage> pages = ThreePages();
  for (bool onePass : {true, false}) {
    SCOPED_TRACE(onePass ? "one pass" : "on demand");
    Reset();
    // The ranks choose the path: VKT2 for one pass, VKT1 for single pages.
    layout.ranks[0] = onePass ? 4 : 1;
    layout.ranks[1] = onePass ? 1 : 4;
    // Statuses below 0x80000000 are successes, and here the index of either module will do.
    ASSERT_LT(LoadFile(MakeFile(layout, pages), IMG_LOAD_LAZY), 0x80000000u);
    // In the one-pass case the first call decodes all pages and the other two find their work
    // done. The steps must have run exactly once on every page either way, since a second flip
    // would undo the first.
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(0u, IMG_ImageDecodePage(image_, i));
    IMG_IMAGE reference = nullptr;
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&reference));
    // The reference needs the same ranks but no steps. The flag is put back at once because the
    // next round uses the same layout.
    layout.behaviour = 0;
    std::vector<uint8_t> plain = MakeFile(layout, pages);
    layout.behaviour = kSteps;
    ASSERT_LT(IMG_ImageLoadFromMemory(reference, plain.data(), plain.size()), 0x80000000u);
    for (int32_t i = 0; i < 3; ++i) {
      ASSERT_EQ(0u, IMG_ImageDecodePage(reference, i));
      Correct(PageAt(reference, i), 7);
      ExpectSamePages(PageAt(image_, i), PageAt(reference, i));
    }
    IMG_ImageDestroy(reference);
  }
}

// ---- running out of memory ----------------------------------------------------------

// Every allocation of a load failing in turn: the load fails cleanly (an
// empty image without file data) or, when what failed was only a page's
// decoding, succeeds with the pages that could be had.
TEST_F(LoadTest, AllocationFailuresLeaveNothingBehind) {
  const std::vector<TestPage> pages = ThreePages();
  for (bool onePass : {false, true}) {
    FileLayout layout;
    // The ranks become 4, 4, 1 for VKT3, which decodes page by page, and 4, 1, 4 for VKT2 with its
    // single pass.
    layout.ranks[0] = 4;
    layout.ranks[1] = onePass ? 1 : 4;
    layout.ranks[2] = onePass ? 4 : 1;  // VKT3 decodes every page now
    layout.behaviour = kSteps;
    layout.steps = {10, 12};
    const std::vector<uint8_t> file = MakeFile(layout, pages);
    bool done = false;
    // Round n makes the nth allocation fail. If a load needs 50 allocations, round 51 is the first
    // that fails none, and the loop ends there. The limit of 400 keeps it from running on if that
    // never happens.
    for (uint32_t n = 1; n < 400 && !done; ++n) {
      SCOPED_TRACE(testing::Message() << (onePass ? "one pass, " : "page by page, ") << "allocation " << n);
      Reset();
      // Armed after Reset, so that creating the image is not counted.
      VkrFaultArm(n);
      const uint32_t st = IMG_ImageLoadFromMemory(image_, file.data(), file.size());
      // Read before disarming, while the count still belongs to this load.
      const bool reached = VkrFaultRequests() >= n;
      VkrFaultArm(0);
      if (IMG_FAILED(st)) {
        EXPECT_EQ(0u, PageCount(image_));
        EXPECT_FALSE(HasFileData());
        EXPECT_EQ(nullptr, Rec(image_)->moduleFunctions);
      } else {
        EXPECT_FALSE(HasFileData());
        for (uint32_t i = 0; i < PageCount(image_); ++i) EXPECT_TRUE(Decoded(int32_t(i)));
        // Missing pages are allowed only if the last status says that something failed.
        if (PageCount(image_) < 3) {
          EXPECT_TRUE(IMG_FAILED(Rec(image_)->lastStatus));
        }
      }
      done = !reached;
    }
    EXPECT_TRUE(done);
    // The last round ran without a failure, so the image must hold the complete file again after
    // all the failed rounds before it.
    EXPECT_EQ(3u, PageCount(image_));
  }
}

// ---- sources ----------------------------------------------------------------------

TEST_F(LoadTest, FileNamesMayHoldAnyCharacter) {
  const std::vector<TestPage> pages = ThreePages();
  const std::vector<uint8_t> file = MakeFile({}, pages);
  // The name mixes Latin, Japanese and Cyrillic letters, so it survives only if no step on the way
  // narrows it to a single-script code page.
  fs::path name = folder_ / fs::u8path(u8"Bild \u00e4\u00f6\u00fc \u65e5\u672c \u0451.vkt");
  WString wide = Wide(name);
  ASSERT_TRUE(WriteBytes(wide, file));
  EXPECT_EQ(FormatIndex("VKT1"), IMG_ImageLoadW(image_, wide.c_str(), IMG_LOAD_LAZY));
  EXPECT_EQ(3u, PageCount(image_));
  EXPECT_EQ(0u, IMG_ImageDecodePage(image_, 2));
  ExpectPage(PageAt(image_, 2), pages[2]);

  // The 8-bit form takes text of the system code page: UTF-8 natively.
  Reset();
#if defined(_WIN32)
  // The system code page of Windows may lack these letters, so the 8-bit call gets a second file
  // with a plain name. Elsewhere the UTF-8 bytes of the first name reach the same file.
  fs::path narrow = folder_ / "plain name.vkt";
  ASSERT_TRUE(WriteBytes(Wide(narrow), file));
  const std::string path8 = narrow.string();
#else
  const std::string path8 = name.u8string();
#endif
  EXPECT_EQ(FormatIndex("VKT1"), IMG_ImageLoadA(image_, path8.c_str(), 0));
  EXPECT_EQ(3u, PageCount(image_));
  ExpectPage(PageAt(image_, 0), pages[0]);
}

TEST_F(LoadTest, MemoryLoadsDecodeAtOnce) {
  FileLayout layout;
  layout.ranks[0] = 4;
  layout.ranks[2] = 1;
  const std::vector<TestPage> pages = ThreePages();
  const std::vector<uint8_t> file = MakeFile(layout, pages);
  ASSERT_EQ(FormatIndex("VKT3"), IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
  for (int32_t i = 0; i < 3; ++i) ExpectPage(PageAt(image_, i), pages[size_t(i)]);
  // No stream over the caller's buffer is left in the image after the load.
  EXPECT_FALSE(HasFileData());
}

// ---- BMP files ----------------------------------------------------------------------

std::vector<fs::path> GoodBmpFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error code makes a folder that cannot be opened give an empty list instead of an
  // exception, and the test then fails on its check for files.
  for (const auto& e : fs::directory_iterator(fs::path(VKR_TESTDATA_DIR) / "bmpsuite" / "g", ec))
    if (e.path().extension() == ".bmp") files.push_back(e.path());
  // Directory order is not defined, so sorting gives the same sequence on every run.
  std::sort(files.begin(), files.end());
  return files;
}

// Colour of every pixel (palette pages: the entry's colour, not its index).
std::vector<uint32_t> Colors(IMG_PAGE page) {
  uint32_t w = 0, h = 0, format = 0;
  IMG_PageGetSize(page, &w, &h);
  IMG_PageGetFormat(page, &format);
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = 0;
      EXPECT_EQ(0u, IMG_PageGetPixel(page, int32_t(x), int32_t(y), &v));
      // The top byte of a palette colour is masked out, so the comparison covers only blue, green
      // and red there. Other formats keep all 32 bits, alpha included.
      out.push_back(format <= IMG_PF_INDEX8 ? v & 0xFFFFFFu : v);
    }
  return out;
}

TEST_F(LoadTest, BmpFilesSurviveASaveAndReload) {
  if (!HaveBmp()) GTEST_SKIP() << "no BMP module";
  const std::vector<fs::path> files = GoodBmpFiles();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Reset();
    ASSERT_EQ(FormatIndex("BMP "), IMG_ImageLoadW(image_, Wide(file).c_str(), 0));
    ASSERT_EQ(1u, PageCount(image_));
    IMG_PAGE original = PageAt(image_, 0);
    // Taken before the save, so they are the colours of the file as first loaded.
    const std::vector<uint32_t> colors = Colors(original);
    uint32_t format = 0;
    IMG_PageGetFormat(original, &format);
    WString copy = Wide(folder_ / "copy.bmp");
    // Every round writes the same copy.bmp, and the image that read it is destroyed at the end of
    // the round, before the next one overwrites it.
    ASSERT_EQ(0u, IMG_ImageSaveToFileW(image_, copy.c_str(), VKR_OPEN_CREATE));
    IMG_IMAGE again = nullptr;
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&again));
    ASSERT_EQ(FormatIndex("BMP "), IMG_ImageLoadW(again, copy.c_str(), 0));
    IMG_PAGE reloaded = PageAt(again, 0);
    uint32_t format2 = 0;
    IMG_PageGetFormat(reloaded, &format2);
    EXPECT_EQ(format, format2);
    const std::vector<uint32_t> after = Colors(reloaded);
    ASSERT_EQ(colors.size(), after.size());
    // 16-bit files are written with channels truncated to 5 or 6 bits, which
    // the reader scales up rounded: a channel may come back one step lower.
    const int tolerance = LongParam(original, Id("BPP ")) == 16 ? 8 : 0;
    size_t off = 0;
    for (size_t i = 0; i < colors.size(); ++i)
      for (int shift = 0; shift < 32; shift += 8) {
        // The shift binds tighter than the mask, so this picks one byte of the colour at a time,
        // from the lowest to the highest.
        int a = int(colors[i] >> shift & 0xFF), b = int(after[i] >> shift & 0xFF);
        // The tolerance works downwards only. With 8 allowed, 200 may come back as 192 but not as
        // 191, and 201 counts as wrong for every file.
        if (a - b > tolerance || b > a) ++off;
      }
    EXPECT_EQ(0u, off);
    IMG_ImageDestroy(again);
  }
}

}  // namespace

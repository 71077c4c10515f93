// Saving: preparation refusals, page statuses, conversions through the
// format's choice, whole pages, vector pages, failures that delete a new
// file and leave the image alone, runtime streams (ordinal 194), and pages
// inserted, deleted and moved inside files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "core/page_life.h"
#include "core/runtime/fault.h"
#include "image/save.h"
#include "unit/load/vkt_files.h"

using namespace vkt;

namespace {

::testing::Environment* const kFormats = ::testing::AddGlobalTestEnvironment(new FormatsEnvironment("vkr-test-save-plugin"));

constexpr uint32_t kBadPage = 0x82780004u;      // the plug-in's page out of range
constexpr uint32_t kBadArgument = 0x82780001u;  // and its bad argument

using vkrtest::MemoryStream;

// Everything a save must leave alone: the pages, their pixels and their
// parameters.
struct Snapshot {
  struct Page {
    // Handles are compared as well as contents, so a save that swapped a page for an equal copy
    // would be noticed.
    IMG_PAGE handle;
    uint32_t format, width, height;
    // Stays empty for a page without a frame buffer, such as an undecoded page or a vector page. A
    // save that left pixels behind in one would then show as a difference.
    std::vector<std::vector<uint8_t>> rows;
    // A flat list with three numbers for each parameter, in the page's own order, so a changed
    // order counts as a difference too.
    std::vector<uint32_t> params;  // id, type, long value (or 0)
  };
  std::vector<Page> pages;
  explicit Snapshot(IMG_IMAGE image) {
    for (uint32_t i = 0; i < PageCount(image); ++i) {
      Page p;
      p.handle = PageAt(image, int32_t(i));
      IMG_PageGetFormat(p.handle, &p.format);
      IMG_PageGetSize(p.handle, &p.width, &p.height);
      if (Rec(p.handle)->d.frameBuffer)
        for (uint32_t y = 0; y < p.height; ++y) p.rows.push_back(PageRow(p.handle, y));
      uint32_t n = 0;
      IMG_PageGetFormatParamsCount(p.handle, &n);
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t type = 0, id = 0, value = 0;
        IMG_PageGetFormatParamTypeID(p.handle, k, &type, &id);
        // Just long parameters have their value read. For other types the value stays 0, so a
        // changed text with the same id and type would not be seen.
        if (type == VKR_PARAM_LONG) IMG_PageGetFormatLongParameter(p.handle, id, &value);
        p.params.insert(p.params.end(), {id, type, value});
      }
      pages.push_back(p);
    }
  }
  bool operator==(const Snapshot& o) const {
    if (pages.size() != o.pages.size()) return false;
    for (size_t i = 0; i < pages.size(); ++i) {
      const Page &a = pages[i], &b = o.pages[i];
      if (a.handle != b.handle || a.format != b.format || a.width != b.width || a.height != b.height ||
          a.rows != b.rows || a.params != b.params)
        return false;
    }
    return true;
  }
};

// Colour of every pixel (palette pages: the entry's colour).
std::vector<uint32_t> Colors(IMG_PAGE page) {
  uint32_t w = 0, h = 0, format = 0;
  IMG_PageGetSize(page, &w, &h);
  IMG_PageGetFormat(page, &format);
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = 0;
      EXPECT_EQ(0u, IMG_PageGetPixel(page, int32_t(x), int32_t(y), &v));
      // Without an alpha channel the top byte is masked off, so that pages of different pixel
      // formats, such as an indexed and a 24-bit one, can be compared by colour alone.
      out.push_back(format == IMG_PF_GRAYA16 || format == IMG_PF_BGRA32 ? v : v & 0xFFFFFFu);
    }
  return out;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TempFolder("vkr-test-save");
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image_));
  }
  void TearDown() override {
    // Destroying the image also destroys the pages inserted into it, so tests do not free those
    // themselves. What such pages point to, such as their vector functions, must still exist here.
    EXPECT_EQ(0u, IMG_ImageDestroy(image_));
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  WString Path(const char* name) { return Wide(folder_ / name); }
  // Fills image with the pages of a test file, all decoded.
  void LoadPages(IMG_IMAGE image, const std::vector<TestPage>& pages, const FileLayout& layout = {}) {
    std::vector<uint8_t> file = MakeFile(layout, pages);
    // A successful load returns a format index, which depends on the layout, so the test is for
    // the failure bit and not for one value.
    ASSERT_LT(IMG_ImageLoadFromMemory(image, file.data(), file.size()), 0x80000000u);
    // Decoding happens while the local buffer still exists, and it also makes the pages fit to be
    // saved.
    for (uint32_t i = 0; i < PageCount(image); ++i) ASSERT_EQ(0u, IMG_ImageDecodePage(image, int32_t(i)));
  }
  // The pages of a file, all decoded, in a new image (destroyed by the test).
  IMG_IMAGE Reload(const WString& path, uint32_t expectedFormat) {
    IMG_IMAGE image = nullptr;
    EXPECT_EQ(0u, IMG_ImageCreateEmpty(&image));
    // Loaded lazily and then decoded page by page, so a page that cannot be read back fails with
    // its own status. The checks do not stop the test, so callers assert the page count before
    // they use a page.
    EXPECT_EQ(expectedFormat, IMG_ImageLoadW(image, path.c_str(), IMG_LOAD_LAZY));
    for (uint32_t i = 0; i < PageCount(image); ++i) EXPECT_EQ(0u, IMG_ImageDecodePage(image, int32_t(i)));
    return image;
  }
  IMG_IMAGE image_ = nullptr;
  fs::path folder_;
};

// ---- preparation ----------------------------------------------------------------

TEST_F(SaveTest, PreparationRefusesWhatCannotBeSaved) {
  const WString path = Path("refused.vkt");
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageSaveToFileW(nullptr, path.c_str(), VKR_OPEN_CREATE));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageSaveToFileW(image_, nullptr, VKR_OPEN_CREATE));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));  // no pages
  // The refusal is also stored in the image as its last status, not just returned.
  EXPECT_EQ(IMG_E_INVALIDARG, Rec(image_)->lastStatus);

  // Each case damages one thing in a freshly loaded three-page image. arrange is a plain function
  // pointer, so its lambdas cannot capture anything.
  struct Case {
    const char* what;
    uint32_t status;
    void (*arrange)(IMG_PAGE first, IMG_PAGE second);
  };
  const Case cases[] = {
      {"no format", IMG_E_NOOUTPUTFORMAT,
       [](IMG_PAGE a, IMG_PAGE) { IMG_PageClearFormatParameterValue(a, Id("FMT ")); }},
      {"format as text", IMG_E_NOOUTPUTFORMAT,
       [](IMG_PAGE a, IMG_PAGE) {
         const VKR_WCHAR text[] = {'V', 'K', 'T', '1', 0};
         IMG_PageSetFormatStringParameterW(a, Id("FMT "), text);
       }},
      {"unknown format", IMG_E_NOOUTPUTFORMAT,
       [](IMG_PAGE a, IMG_PAGE) { IMG_PageSetFormatLongParameter(a, Id("FMT "), Id("ZZZZ")); }},
      {"format not writable", IMG_E_NOOUTPUTFORMAT,
       [](IMG_PAGE a, IMG_PAGE) { IMG_PageSetFormatLongParameter(a, Id("FMT "), Id("VKT3")); }},
      {"second page of another format", IMG_E_DIFFERENTFORMATS,
       [](IMG_PAGE, IMG_PAGE b) { IMG_PageSetFormatLongParameter(b, Id("FMT "), Id("VKT2")); }},
      {"second page without format", IMG_E_NOOUTPUTFORMAT,
       [](IMG_PAGE, IMG_PAGE b) { IMG_PageClearFormatParams(b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IMG_IMAGE image = nullptr;
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
    LoadPages(image, ThreePages());
    c.arrange(PageAt(image, 0), PageAt(image, 1));
    // Taken after arrange has run, so the comparison shows what the save changed and not what the
    // case set up.
    Snapshot before(image);
    EXPECT_EQ(c.status, IMG_ImageSaveToFileW(image, path.c_str(), VKR_OPEN_CREATE));
    EXPECT_EQ(c.status, Rec(image)->lastStatus);
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(before == Snapshot(image));
    // A refused save must not leave entries in the image's save list, where a later save would
    // meet them.
    EXPECT_EQ(0u, Rec(image)->save.count);
    IMG_ImageDestroy(image);
  }

  // A page still in its file.
  std::vector<uint8_t> file = MakeFile({}, ThreePages());
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
  // The load above decodes nothing, so the first page is still just data in the file and the save
  // refuses it.
  EXPECT_EQ(IMG_E_NOTDECODED, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));
  EXPECT_FALSE(FileExists(path));
}

// ---- writing ----------------------------------------------------------------------

TEST_F(SaveTest, SavedPagesReloadAsTheyWere) {
  std::vector<TestPage> pages = ThreePages();
  // Thirteen pixels of one bit take two bytes and leave three bits unused, which tests a row that
  // does not end on a byte boundary. The two palette entries are black and white.
  pages.push_back({13, 2, IMG_PF_MONO, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 3});
  pages.push_back({3, 3, IMG_PF_GRAY8, {}, 60});
  pages.push_back({2, 5, IMG_PF_GRAYA16, {}, 70});
  LoadPages(image_, pages);
  Snapshot before(image_);
  const WString path = Path("all.vkt");
  ASSERT_EQ(0u, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));
  EXPECT_EQ(0u, Rec(image_)->lastStatus);
  EXPECT_TRUE(before == Snapshot(image_));
  IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
  ASSERT_EQ(pages.size(), PageCount(again));
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSavedPage(PageAt(again, int32_t(i)), PageAt(image_, int32_t(i)), pages[i]);
  }
  IMG_ImageDestroy(again);
}

TEST_F(SaveTest, AFormatOfSinglePagesGetsTheFirstPageOnly) {
  if (!HaveBmp()) GTEST_SKIP() << "no BMP module";
  LoadPages(image_, ThreePages());
  // The first two pages agree on BMP while the third differs. In a format of several pages such a
  // mix gives IMG_E_DIFFERENTFORMATS, so success shows that the check stops early here.
  for (int32_t i = 0; i < 2; ++i) IMG_PageSetFormatLongParameter(PageAt(image_, i), Id("FMT "), Id("BMP "));
  IMG_PageSetFormatLongParameter(PageAt(image_, 2), Id("FMT "), Id("VKT1"));  // not looked at
  const WString path = Path("first.bmp");
  ASSERT_EQ(0u, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));
  IMG_IMAGE again = Reload(path, FormatIndex("BMP "));
  ASSERT_EQ(1u, PageCount(again));
  // Colours are compared instead of row bytes, so the reloaded page may use another pixel format
  // than the page that was saved.
  EXPECT_EQ(Colors(PageAt(image_, 0)), Colors(PageAt(again, 0)));
  IMG_ImageDestroy(again);
}

TEST_F(SaveTest, APageMarkedAsTheFirstNotWrittenEndsTheList) {
  LoadPages(image_, ThreePages());
  // The mark sits on page 1, so page 0 is the last one written. Page 2 carries no mark and is left
  // out as well, since the list ends there.
  IMG_PageSetFormatLongParameter(PageAt(image_, 1), Id("TSTP"), 1);
  const WString path = Path("stop.vkt");
  ASSERT_EQ(0u, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));
  IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
  ASSERT_EQ(1u, PageCount(again));
  ExpectPage(PageAt(again, 0), ThreePages()[0]);
  IMG_ImageDestroy(again);
}

TEST_F(SaveTest, AModuleMayTakeWholeConvertedPages) {
  const TestPage t = {6, 4, IMG_PF_BGR24, {}, 21};
  // flipped is the expected result, not a setting. It differs from flip in the last case, where a
  // turn is asked for without whole pages and must not happen.
  struct Case {
    bool whole, flip, flipped;
  };
  // The turn upside down is the saver's to make only for whole pages.
  for (const Case& c : {Case{true, false, false}, Case{true, true, true}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.whole << c.flip);
    IMG_IMAGE image = nullptr;
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
    // Both pages have the same pixels but just the second gets the parameters, so the first shows
    // that the settings of one page do not reach another.
    LoadPages(image, {t, t});
    IMG_PageSetFormatLongParameter(PageAt(image, 1), Id("TWHO"), c.whole);
    IMG_PageSetFormatLongParameter(PageAt(image, 1), Id("TFLP"), c.flip);
    const WString path = Path("whole.vkt");
    ASSERT_EQ(0u, IMG_ImageSaveToFileW(image, path.c_str(), VKR_OPEN_CREATE));
    // The converted page is kept in save.prepared while the module uses it and must be gone once
    // the save returns.
    EXPECT_EQ(nullptr, Rec(image)->save.prepared);
    IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
    ASSERT_EQ(2u, PageCount(again));
    ExpectPage(PageAt(again, 0), t);
    // The test page has 4 rows, so in the flipped case row 0 must equal source row 3 and row 1
    // source row 2.
    for (uint32_t y = 0; y < t.height; ++y)
      EXPECT_EQ(ExpectedRow(t, c.flipped ? t.height - 1 - y : y), PageRow(PageAt(again, 1), y));
    IMG_ImageDestroy(again);
    IMG_ImageDestroy(image);
  }
}

TEST_F(SaveTest, PagesAreConvertedToTheImageTypeTheFormatChooses) {
  const TestPage t = {7, 3, IMG_PF_BGR24, {}, 5};
  struct Case {
    uint32_t type, format;
  };
  // 10 gray, 11 gray with alpha, 19 mapped to 16 (24 bits), 21 32 bits, 9 indexed.
  for (const Case& c : {Case{10, 3}, Case{11, 4}, Case{19, 5}, Case{21, 6}, Case{9, 2}}) {
    SCOPED_TRACE(c.type);
    IMG_IMAGE image = nullptr;
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
    LoadPages(image, {t});
    IMG_PAGE page = PageAt(image, 0);
    IMG_PageSetFormatLongParameter(page, Id("ITYP"), c.type);
    const WString path = Path("typed.vkt");
    ASSERT_EQ(0u, IMG_ImageSaveToFileW(image, path.c_str(), VKR_OPEN_CREATE));
    // The conversion must not write its choice back: with type 19 the file gets 24-bit pixels
    // while the page in memory still says 19.
    EXPECT_EQ(c.type, LongParam(page, Id("ITYP")));  // the page keeps its own
    IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
    IMG_PAGE saved = PageAt(again, 0);
    uint32_t format = 0;
    IMG_PageGetFormat(saved, &format);
    EXPECT_EQ(c.format, format);
    for (uint32_t y = 0; y < t.height; ++y) {
      std::vector<uint8_t> in = ExpectedRow(t, y), out = PageRow(saved, y);
      for (uint32_t x = 0; x < t.width; ++x) {
        const uint8_t* p = &in[3 * x];
        // Blue, green and red are weighted in 1024ths: 117 + 601 + 306 = 1024, so the shift by 10
        // divides by the full weight. White gives 255 * 1024 >> 10 = 255, with no overflow on the
        // way.
        const uint32_t gray = (117u * p[0] + 601u * p[1] + 306u * p[2]) >> 10;
        std::vector<uint8_t> expected;  // the saved pixel
        if (c.format == 3) expected = {uint8_t(gray)};
        if (c.format == 4) expected = {uint8_t(gray), 255};
        if (c.format == 5) expected = {p[0], p[1], p[2]};
        if (c.format == 6) expected = {p[0], p[1], p[2], 255};
        // The expected pixel is empty for the indexed format, whose bytes are palette indices
        // chosen by the conversion. Its colours are compared after the loop instead.
        const size_t n = expected.size();
        if (n) {
          // Cuts pixel x out of the saved row. With gray and alpha n is 2, so pixel 3 is bytes 6
          // and 7.
          EXPECT_EQ(expected, std::vector<uint8_t>(out.begin() + n * x, out.begin() + n * (x + 1)));
        }
      }
    }
    if (c.format == 2) {
      // The page has 7 * 3 = 21 pixels and so at most 21 colours, which a palette can hold without
      // loss. An exact comparison is therefore possible.
      EXPECT_EQ(Colors(page), Colors(saved));  // 21 colours fit
    }
    IMG_ImageDestroy(again);
    IMG_ImageDestroy(image);
  }
}

// ---- failures -----------------------------------------------------------------------

int VKR_CALL Stop(uint32_t, uint32_t, int64_t) { return 0; }

TEST_F(SaveTest, AFailedSaveDeletesTheNewFileAndLeavesTheImageAlone) {
  LoadPages(image_, ThreePages());
  const WString path = Path("failed.vkt");
  // Stopped through the first page's callback.
  IMG_PageSetCallback(PageAt(image_, 0), Stop, 0);
  // Taken after the callback is set, so both snapshots describe the page in the same state.
  Snapshot before(image_);
  EXPECT_EQ(IMG_E_CANCELLED, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));
  EXPECT_EQ(IMG_E_CANCELLED, Rec(image_)->lastStatus);
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(before == Snapshot(image_));
  EXPECT_EQ(0u, Rec(image_)->save.count);

  // With "open or create" an existing file is kept as it was.
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  ASSERT_TRUE(WriteBytes(path, old));
  // The open mode decides what a failed save does to an existing file. Here its three bytes must
  // survive; further down, VKR_OPEN_CREATE on this same path ends with the file gone.
  EXPECT_EQ(IMG_E_CANCELLED, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_ALWAYS));
  EXPECT_EQ(old, ReadBytes(path));
  // The callback has to be removed first, or the next save would be cancelled again and never show
  // the module's own error.
  IMG_PageSetCallback(PageAt(image_, 0), nullptr, 0);

  // The module's own failure: a page it cannot store.
  IMG_PAGE wide = nullptr;
  ASSERT_EQ(0u, IMG_PageCreateNew(70000, 1, IMG_PF_BGR24, 0, &wide));
  // A page made by hand has no output format. Without this parameter preparation would refuse it
  // with IMG_E_NOOUTPUTFORMAT before the module saw it.
  IMG_PageSetFormatLongParameter(wide, Id("FMT "), Id("VKT1"));
  ASSERT_EQ(0u, IMG_ImageInsertPage(image_, -1, wide));
  // The image now holds one page more, so the first snapshot can no longer be used for comparison.
  Snapshot before2(image_);
  EXPECT_EQ(kBadArgument, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(before2 == Snapshot(image_));

  // The 8-bit form deletes the same way.
#if defined(_WIN32)
  const std::string path8 = (folder_ / "failed8.vkt").string();
#else
  // The 8-bit names are UTF-8 on POSIX systems, so a letter outside ASCII can be tested there. On
  // Windows they go through the system code page, which may lack the letter, and so a plain name
  // is used.
  const std::string path8 = (folder_ / fs::u8path(u8"f\u00e4iled.vkt")).u8string();
#endif
  EXPECT_EQ(kBadArgument, IMG_ImageSaveToFileA(image_, path8.c_str(), VKR_OPEN_CREATE));
  EXPECT_FALSE(FileExists(Wide(fs::u8path(path8))));
}

TEST_F(SaveTest, FileNamesMayHoldAnyCharacter) {
  const std::vector<TestPage> pages = ThreePages();
  // Leaves out the middle page, so the reloaded count is 2 and the page at index 1 must match the
  // third test page.
  LoadPages(image_, {pages[0], pages[2]});
  const WString path = Wide(folder_ / fs::u8path(u8"\u00dcbersicht \u65e5\u672c.vkt"));
  ASSERT_EQ(0u, IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE));
  IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
  ASSERT_EQ(2u, PageCount(again));
  ExpectPage(PageAt(again, 1), pages[2]);
  IMG_ImageDestroy(again);

#if defined(_WIN32)
  const std::string path8 = (folder_ / "saved8.vkt").string();
#else
  const std::string path8 = (folder_ / fs::u8path(u8"gespeichert \u00e9.vkt")).u8string();
#endif
  ASSERT_EQ(0u, IMG_ImageSaveToFileA(image_, path8.c_str(), VKR_OPEN_CREATE));
  again = Reload(Wide(fs::u8path(path8)), FormatIndex("VKT1"));
  EXPECT_EQ(2u, PageCount(again));
  IMG_ImageDestroy(again);
}

TEST_F(SaveTest, RuntimeStreamsTakeTheSaveByOrdinal) {
  MemoryStream stream;
  EXPECT_EQ(IMG_E_INVALIDARG, ImageSaveToStream(nullptr, &stream));
  EXPECT_EQ(IMG_E_INVALIDARG, ImageSaveToStream(image_, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, ImageSaveToStream(image_, &stream));  // no pages: the last status
  const std::vector<TestPage> pages = ThreePages();
  LoadPages(image_, pages);
  // This is the same image and stream as in the refused call above, so an earlier failure does not
  // prevent a later save.
  ASSERT_EQ(0u, ImageSaveToStream(image_, &stream));
  IMG_IMAGE again = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&again));
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(again, stream.data.data(), stream.data.size()));
  ASSERT_EQ(3u, PageCount(again));
  ASSERT_EQ(0u, IMG_ImageDecodePage(again, 2));
  ExpectPage(PageAt(again, 2), pages[2]);
  IMG_ImageDestroy(again);
}

// ---- vector pages ---------------------------------------------------------------------

struct Drawn {
  // Shared by all uses of Draw and never reset by it, so a test that counts must set it to 0
  // before its save.
  static inline int calls = 0;
  // Pixel (x, y) of the picture: blue 10 x, green 20 y, red from the background.
  static uint32_t VKR_CALL Draw(PageDescriptor*, PageDescriptor* target, uint32_t background, DCallback*) {
    ++calls;
    // The target decides the layout: 24 bits give 3 bytes a pixel, 32 give 4, and 16 give 2 for
    // gray with alpha.
    const uint32_t bpp = target->bitmapInfo.biBitCount / 8;
    for (uint32_t y = 0; y < PageHeight(target); ++y) {
      DBitsData bits;
      uint32_t st = 0;
      uint8_t* row = target->frameBuffer->LockRow(y, VKR_ACCESS_WRITE, &bits, &st);
      // Passes on the status LockRow stored, so a row that cannot be locked fails the save with
      // its own error. No other row is locked at this point.
      if (!row) return st;
      for (uint32_t x = 0; x < PageWidth(target); ++x) {
        // Pixel (3, 2) on background 0x77 becomes 30, 40, 0x77 and alpha 200. The copy below takes
        // the first bpp bytes, so a 24-bit target gets no alpha.
        uint8_t px[4] = {uint8_t(10 * x), uint8_t(20 * y), uint8_t(background), 200};
        // In a two-byte pixel the first byte is the gray, here x + y. The second keeps the 20 * y
        // from above and ends up as the alpha.
        if (bpp == 2) px[0] = uint8_t(x + y);
        memcpy(row + bpp * x, px, bpp);
      }
      target->frameBuffer->UnlockRow(&bits);
    }
    return 0;
  }
};

// Builds a 4 by 3 page with drawing functions but no frame buffer. The page keeps the vf pointer
// itself, so the table must outlive the page. The caller owns the handle until it inserts it into
// an image.
IMG_PAGE NewVectorPage(const VectorFunctions* vf, uint32_t type) {
  uint32_t st = 0;
  PageRecord* page = PageRecordNew(&st);
  page->d.pixelFormat = IMG_PF_VECTOR;
  page->d.bitmapInfo.biWidth = 4;
  page->d.bitmapInfo.biHeight = 3;
  // Draw takes the low byte of the background as red, so 0x77 in the saved pixels proves that the
  // page's background colour reached the drawing function.
  page->d.bgColor = 0x000077;
  page->vectorFunctions = vf;
  IMG_PAGE handle = reinterpret_cast<IMG_PAGE>(page);
  // The page was not loaded from a file, so nothing has set its output format yet. Without one the
  // save would stop in preparation.
  IMG_PageSetFormatLongParameter(handle, Id("FMT "), Id("VKT1"));
  IMG_PageSetFormatLongParameter(handle, Id("ITYP"), type);
  return handle;
}

TEST_F(SaveTest, VectorPagesAreDrawnForTheTargetFormat) {
  VectorFunctions vf = {};
  vf.size = sizeof vf;
  // Both entries lead to the same function, so the picture and the call count do not depend on
  // which of them the save chooses.
  vf.RasterizePicture = Drawn::Draw;
  vf.RasterizePictureAlpha = Drawn::Draw;
  struct Case {
    uint32_t type, format;
  };
  for (const Case& c : {Case{16, 5}, Case{21, 6}, Case{11, 4}, Case{1, 1}}) {
    SCOPED_TRACE(c.type);
    IMG_IMAGE image = nullptr;
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
    IMG_PAGE page = NewVectorPage(&vf, c.type);
    ASSERT_EQ(0u, IMG_ImageInsertPage(image, -1, page));
    Drawn::calls = 0;
    const WString path = Path("vector.vkt");
    ASSERT_EQ(0u, IMG_ImageSaveToFileW(image, path.c_str(), VKR_OPEN_CREATE));
    // One drawing per save: the picture must not be drawn a second time, for instance once to
    // measure it and once to write it.
    EXPECT_EQ(1, Drawn::calls);
    // The drawing goes into a separate target. If the pixels stayed in the page, it would turn
    // into a bitmap page and later saves would no longer draw it afresh.
    EXPECT_EQ(nullptr, Rec(page)->d.frameBuffer);  // the page stays a picture
    EXPECT_EQ(IMG_PF_VECTOR, Rec(page)->d.pixelFormat);
    IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
    IMG_PAGE saved = PageAt(again, 0);
    uint32_t format = 0;
    IMG_PageGetFormat(saved, &format);
    EXPECT_EQ(c.format, format);
    for (uint32_t y = 0; y < 3; ++y) {
      std::vector<uint8_t> row = PageRow(saved, y);
      // Formats 5 and 6 hold colours in 3 or 4 bytes a pixel. At x = 2, y = 1 in 24 bits, bytes 6,
      // 7 and 8 must be 20, 20 and 0x77. For the one-bit case just the format is checked.
      for (uint32_t x = 0; x < 4 && c.format >= 5; ++x) {
        EXPECT_EQ(uint8_t(10 * x), row[(c.format == 5 ? 3 : 4) * x]);
        EXPECT_EQ(uint8_t(20 * y), row[(c.format == 5 ? 3 : 4) * x + 1]);
        EXPECT_EQ(0x77, row[(c.format == 5 ? 3 : 4) * x + 2]);
      }
      // Gray is the first of two bytes, so pixel (3, 2) is found at row[6] and must be 5.
      for (uint32_t x = 0; x < 4 && c.format == 4; ++x) EXPECT_EQ(uint8_t(x + y), row[2 * x]);
    }
    IMG_ImageDestroy(again);
    IMG_ImageDestroy(image);
  }

  // Without vector functions, or without the drawing the target needs.
  VectorFunctions noAlpha = vf;
  // The copy keeps the plain drawing function, so the failure below comes from the missing alpha
  // variant, which the 32-bit type 21 needs.
  noAlpha.RasterizePictureAlpha = nullptr;
  const VectorFunctions* const lackingOnes[] = {nullptr, &noAlpha};
  for (const VectorFunctions* lacking : lackingOnes) {
    IMG_IMAGE image = nullptr;
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image));
    ASSERT_EQ(0u, IMG_ImageInsertPage(image, -1, NewVectorPage(lacking, 21)));
    // Both lacking pages have a valid output format and pass that check, so the status is about
    // the drawing. No file may remain.
    EXPECT_EQ(IMG_E_WRONGSTATE, IMG_ImageSaveToFileW(image, Path("novector.vkt").c_str(), VKR_OPEN_CREATE));
    EXPECT_FALSE(FileExists(Path("novector.vkt")));
    IMG_ImageDestroy(image);
  }
}

// ---- running out of memory ---------------------------------------------------------------

// Every allocation of a save failing in turn: a new file is deleted, an
// existing file keeps its bytes, the image is never touched.
TEST_F(SaveTest, AllocationFailuresLeaveFilesAndImageAsTheyWere) {
  static VectorFunctions vf = {};  // outlives the page, which the fixture destroys
  vf.size = sizeof vf;
  vf.RasterizePicture = Drawn::Draw;
  std::vector<TestPage> pages = ThreePages();
  pages.push_back({13, 2, IMG_PF_MONO, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 3});
  LoadPages(image_, pages);
  // Together the pages lead the save through several kinds of conversion: a whole converted page,
  // an indexed one, a one-bit page as it is and a drawn picture. Each has allocations of its own
  // that can fail.
  IMG_PageSetFormatLongParameter(PageAt(image_, 1), Id("TWHO"), 1);
  IMG_PageSetFormatLongParameter(PageAt(image_, 0), Id("ITYP"), 9);
  // Type 10 is gray without alpha, for which RasterizePicture is enough, so the alpha entry can
  // stay null.
  ASSERT_EQ(0u, IMG_ImageInsertPage(image_, -1, NewVectorPage(&vf, 10)));
  const Snapshot before(image_);
  const WString path = Path("faults.vkt"), existing = Path("existing.vkt");
  const std::vector<uint8_t> old = MakeFile({}, ThreePages());
  ASSERT_TRUE(WriteBytes(existing, old));
  for (bool insert : {false, true}) {
    bool done = false;
    // Pass n lets the nth allocation fail. The loop ends with the first n that the call never
    // reaches, as by then each of its allocations has failed once. The limit of 2000 keeps a fault
    // in the counting from looping forever.
    for (uint32_t n = 1; n < 2000 && !done; ++n) {
      SCOPED_TRACE(testing::Message() << (insert ? "insert, " : "save, ") << "allocation " << n);
      if (!insert) VkrDeleteFile(path.c_str());  // what an earlier pass left
      VkrFaultArm(n);
      const uint32_t st = insert ? IMG_ImageInsertPagesToFileW(image_, existing.c_str(), 1)
                                 : IMG_ImageSaveToFileW(image_, path.c_str(), VKR_OPEN_CREATE);
      // Read before the fault is switched off and before Snapshot runs, because the snapshot
      // allocates too and must neither fail nor be counted.
      const bool reached = VkrFaultRequests() >= n;
      VkrFaultArm(0);
      EXPECT_TRUE(before == Snapshot(image_));
      EXPECT_EQ(0u, Rec(image_)->save.count);
      if (IMG_FAILED(st)) {
        // An error is accepted only if the armed allocation was really requested. A failure in the
        // last, undisturbed pass would be a genuine one.
        EXPECT_TRUE(reached);
        if (insert)
          EXPECT_EQ(old, ReadBytes(existing));
        else
          EXPECT_FALSE(FileExists(path));
      } else if (insert && reached) {
        // The insertion succeeded and changed the file. Without the old bytes put back, later
        // passes would start from a longer file and their comparison with old would fail.
        ASSERT_TRUE(WriteBytes(existing, old));  // a failure the library got round
      }
      done = !reached;
    }
    // False if the limit was reached first, which would mean that some allocations were never
    // tested.
    EXPECT_TRUE(done);
  }
  IMG_IMAGE again = Reload(existing, FormatIndex("VKT1"));
  // The last insertion ran undisturbed and its file was not put back: 3 pages from before plus the
  // image's 5, which are the three test pages, the one-bit page and the vector page.
  EXPECT_EQ(8u, PageCount(again));
  IMG_ImageDestroy(again);
}

// ---- editing pages in files -----------------------------------------------------------

TEST_F(SaveTest, PagesAreInsertedDeletedAndMovedInPlace) {
  const std::vector<TestPage> abc = ThreePages();
  const std::vector<TestPage> de = {{3, 3, IMG_PF_GRAY8, {}, 111}, {2, 1, IMG_PF_BGR24, {}, 222}};
  const WString path = Path("edited.vkt");
  ASSERT_TRUE(WriteBytes(path, MakeFile({}, abc)));
  // The file as a lazy load sees it.
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadW(image_, path.c_str(), IMG_LOAD_LAZY));
  ASSERT_EQ(3u, PageCount(image_));
  ASSERT_EQ(0u, IMG_ImageDecodePage(image_, 1));
  ExpectPage(PageAt(image_, 1), abc[1]);
  // Two pages are still undecoded, so the lazy load may hold the file open. It has to let go
  // before the file is edited in place.
  ASSERT_EQ(0u, IMG_ImageCloseFileData(image_));

  IMG_IMAGE more = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&more));
  LoadPages(more, de);
  ASSERT_EQ(0u, IMG_ImageInsertPagesToFileW(more, path.c_str(), 1));  // A D E B C
  ASSERT_EQ(0u, IMG_ImageDeletePagesInFileW(path.c_str(), 3, 1, nullptr, 0));  // A D E C
  // The target index counts positions after the moved page has been taken out. Without A the file
  // is D E C, and 3 is the place behind C.
  ASSERT_EQ(0u, IMG_ImageMovePagesInFileW(path.c_str(), 0, 1, 3, nullptr, 0));  // D E C A
  IMG_ImageDestroy(more);

  IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
  ASSERT_EQ(4u, PageCount(again));
  ExpectPage(PageAt(again, 0), de[0]);
  ExpectPage(PageAt(again, 1), de[1]);
  ExpectPage(PageAt(again, 2), abc[2]);
  ExpectPage(PageAt(again, 3), abc[0]);
  IMG_ImageDestroy(again);
}

TEST_F(SaveTest, InsertingIntoAMissingOrEmptyFileSavesANewOne) {
  const std::vector<TestPage> pages = ThreePages();
  LoadPages(image_, pages);
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    const WString path = Path(exists ? "empty.vkt" : "new.vkt");
    if (exists) {
      ASSERT_TRUE(WriteBytes(path, {}));
    }
    // Position 7 lies beyond any page, yet the call succeeds, because with no pages in the file
    // the insertion becomes a plain save and the index plays no part.
    ASSERT_EQ(0u, IMG_ImageInsertPagesToFileW(image_, path.c_str(), 7));
    IMG_IMAGE again = Reload(path, FormatIndex("VKT1"));
    ASSERT_EQ(3u, PageCount(again));
    ExpectPage(PageAt(again, 2), pages[2]);
    IMG_ImageDestroy(again);
  }
}

TEST_F(SaveTest, InsertionNeedsAFileOfAFormatThatTakesThePages) {
  LoadPages(image_, ThreePages());
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPagesToFileW(nullptr, Path("x.vkt").c_str(), 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPagesToFileW(image_, nullptr, 0));

  const WString garbage = Path("garbage.vkt");
  const std::vector<uint8_t> junk(40, 'j');
  ASSERT_TRUE(WriteBytes(garbage, junk));
  // The file has bytes but no known format, so it is not treated like an empty one: nothing is
  // saved over it and its 40 bytes stay.
  EXPECT_EQ(IMG_E_NODATA, IMG_ImageInsertPagesToFileW(image_, garbage.c_str(), 0));
  EXPECT_EQ(junk, ReadBytes(garbage));

  // A file of the whole-file format, which cannot take pages.
  FileLayout whole;
  whole.ranks[0] = 4;
  whole.ranks[1] = 1;
  const WString vkt2 = Path("whole.vkt2");
  const std::vector<uint8_t> file = MakeFile(whole, ThreePages());
  ASSERT_TRUE(WriteBytes(vkt2, file));
  EXPECT_EQ(IMG_E_NOTIMPL, IMG_ImageInsertPagesToFileW(image_, vkt2.c_str(), 0));
  // The refusal must come before anything is written, so the file is compared byte for byte.
  EXPECT_EQ(file, ReadBytes(vkt2));

  // Pages of another format than the file's.
  const WString vkt1 = Path("one.vkt");
  ASSERT_TRUE(WriteBytes(vkt1, MakeFile({}, ThreePages())));
  IMG_PageSetFormatLongParameter(PageAt(image_, 0), Id("FMT "), Id("VKT2"));
  EXPECT_EQ(IMG_E_DIFFERENTFORMATS, IMG_ImageInsertPagesToFileW(image_, vkt1.c_str(), 0));
}

TEST_F(SaveTest, DeletingAndMovingNeedAFormatWithTheSlot) {
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageDeletePagesInFileW(nullptr, 0, 1, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageMovePagesInFileA(nullptr, 0, 1, 0, nullptr, 0));
  // Unlike an insertion, a deletion does not take a missing file for a new one. The error from
  // opening it is returned.
  EXPECT_EQ(0x83F40002u, IMG_ImageDeletePagesInFileW(Path("missing.vkt").c_str(), 0, 1, nullptr, 0));
  const WString empty = Path("empty.vkt");
  ASSERT_TRUE(WriteBytes(empty, {}));
  EXPECT_EQ(IMG_E_NODATA, IMG_ImageDeletePagesInFileW(empty.c_str(), 0, 1, nullptr, 0));
  EXPECT_EQ(IMG_E_NODATA, IMG_ImageMovePagesInFileW(empty.c_str(), 0, 1, 0, nullptr, 0));

  FileLayout whole;
  whole.ranks[0] = 4;
  whole.ranks[1] = 1;
  const WString vkt2 = Path("whole.vkt2");
  ASSERT_TRUE(WriteBytes(vkt2, MakeFile(whole, ThreePages())));
  EXPECT_EQ(IMG_E_NOTIMPL, IMG_ImageDeletePagesInFileW(vkt2.c_str(), 0, 1, nullptr, 0));
  EXPECT_EQ(IMG_E_NOTIMPL, IMG_ImageMovePagesInFileW(vkt2.c_str(), 0, 1, 0, nullptr, 0));

  // A format that moves but cannot delete; the move's arguments and status
  // pass through unchanged.
  FileLayout mover;
  mover.ranks[0] = 4;
  mover.marker = 'M';
  const WString fkmv = Path("mover.vkt");
  ASSERT_TRUE(WriteBytes(fkmv, MakeFile(mover, {})));
  EXPECT_EQ(IMG_E_NOTIMPL, IMG_ImageDeletePagesInFileW(fkmv.c_str(), 0, 1, nullptr, 0));
  // The counter is static and keeps its value between tests, so it is reset before the one call
  // that is counted.
  FakeMoves::calls = 0;
  // The result has its high bit clear, so it is a success other than 0 and must not be flattened
  // to 0. Three different arguments make a mixed-up order visible.
  EXPECT_EQ(0x02790001u, IMG_ImageMovePagesInFileW(fkmv.c_str(), 5, 6, 7, nullptr, 0));
  EXPECT_EQ(1, FakeMoves::calls);
  EXPECT_EQ(5u, FakeMoves::a);
  EXPECT_EQ(6u, FakeMoves::b);
  EXPECT_EQ(7u, FakeMoves::c);

  // The module's failure is the result.
  const WString vkt1 = Path("three.vkt");
  ASSERT_TRUE(WriteBytes(vkt1, MakeFile({}, ThreePages())));
  // The file has pages 0 to 2, so deleting two from index 2 runs past the end.
  EXPECT_EQ(kBadPage, IMG_ImageDeletePagesInFileW(vkt1.c_str(), 2, 2, nullptr, 0));
  // With one page taken out two remain, so the valid targets are 0 to 2 and 3 is refused. In a
  // file of four pages the same arguments would work.
  EXPECT_EQ(kBadPage, IMG_ImageMovePagesInFileW(vkt1.c_str(), 0, 1, 3, nullptr, 0));
}

TEST_F(SaveTest, TheEightBitFormsEditTheSameFiles) {
#if defined(_WIN32)
  const std::string path8 = (folder_ / "edit8.vkt").string();
#else
  const std::string path8 = (folder_ / fs::u8path(u8"bearbeitet \u00df.vkt")).u8string();
#endif
  const std::vector<TestPage> pages = ThreePages();
  LoadPages(image_, pages);
  ASSERT_EQ(0u, IMG_ImageSaveToFileA(image_, path8.c_str(), VKR_OPEN_CREATE));          // A B C
  ASSERT_EQ(0u, IMG_ImageInsertPagesToFileA(image_, path8.c_str(), 3));                  // A B C A B C
  // Index 3 in the insertion equals the page count, so the copies go to the end. Deleting 3 from
  // index 1 then removes B C A, which leaves the old A followed by the inserted B and C.
  ASSERT_EQ(0u, IMG_ImageDeletePagesInFileA(path8.c_str(), 1, 3, nullptr, 0));           // A B C
  ASSERT_EQ(0u, IMG_ImageMovePagesInFileA(path8.c_str(), 2, 1, 0, nullptr, 0));          // C A B
  IMG_IMAGE again = Reload(Wide(fs::u8path(path8)), FormatIndex("VKT1"));
  ASSERT_EQ(3u, PageCount(again));
  ExpectPage(PageAt(again, 0), pages[2]);
  ExpectPage(PageAt(again, 1), pages[0]);
  ExpectSavedPage(PageAt(again, 2), PageAt(image_, 1), pages[1]);
  IMG_ImageDestroy(again);
}

}  // namespace

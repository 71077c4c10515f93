// The test plug-in loaded in process by the registry's folder scan, and its
// slots driven directly: what the loading and saving code will rely on.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "core/parameter_set.h"
#include "core/platform/platform.h"
#include "formats/format_module.h"
#include "formats/param_descriptors.h"
#include "formats/registry.h"
#include "vkrlib30.h"

namespace fs = std::filesystem;

namespace {

// Loads a plug-in library through the registry's folder scan and calls its function slots
// directly. MakeFile builds files of the test format from kPages, with header bytes that choose
// ranks, failures and conversion steps; the tests pass them to the slots as memory streams, and
// Descriptor holds the page state that the slots fill. Decoding follows a fixed order: open a
// handle, read the page header, create the frame buffer from it, decode. Expected pixels come from
// the formula that wrote the file. The tests share one registry, and with it whatever the plug-in
// remembers between calls.
constexpr uint32_t Id(const char (&s)[5]) { return VKR_FOURCC(s[0], s[1], s[2], s[3]); }

// Widens each char by value, without decoding a character set. The added 0 lets data() serve as a
// C string.
std::vector<VKR_WCHAR> Wide(const std::string& s) {
  std::vector<VKR_WCHAR> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

using vkrtest::MemoryStream;

struct TestPage {
  uint32_t width, height, format;
  std::vector<VKR_RGBQUAD> palette;
  uint8_t seed;
};

// The pixel format value indexes the bit table, so it must be below 7. Rows are rounded up to
// whole bytes and not padded further: 5 pixels of 24 bits take (120 + 7) / 8 = 15 bytes, 9 pixels
// of 1 bit take 2.
uint32_t RowBytes(uint32_t format, uint32_t width) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return (kBits[format] * width + 7) / 8;
}
// Varies by row and column so that swapped rows or shifted bytes show up; seed 10, row 2, byte 14
// gives 10 + 14 + 14 = 38. The cast wraps larger sums to 8 bits.
uint8_t PixelByte(const TestPage& p, uint32_t y, uint32_t i) { return uint8_t(p.seed + 7 * y + i); }

// Shifts out the low byte first, so the result does not depend on the host's byte order: 9 becomes
// 09 00 00 00.
void Le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A file of the test format.
std::vector<uint8_t> MakeFile(const uint8_t (&ranks)[3], uint8_t behaviour, uint8_t failPage,
                              const std::vector<uint8_t>& steps, const std::vector<TestPage>& pages) {
  // Twelve bytes: behaviour lies at offset 8 and failPage at offset 9. Four step bytes and the
  // page count follow, so the first page starts at offset 20.
  std::vector<uint8_t> f = {'V', 'K', 'R', 'T', ranks[0], ranks[1], ranks[2], 0, behaviour, failPage, 0, 0};
  // The step field has exactly four slots. Unused ones hold 0xFF, so {2, 10, 12} is stored as 02
  // 0A 0C FF, and a fifth step would be left out.
  for (int i = 0; i < 4; ++i) f.push_back(i < int(steps.size()) ? steps[i] : 0xFF);
  Le32(f, uint32_t(pages.size()));
  for (const TestPage& p : pages) {
    Le32(f, p.width);
    Le32(f, p.height);
    Le32(f, p.format);
    Le32(f, uint32_t(p.palette.size()));
    for (const VKR_RGBQUAD& q : p.palette) f.insert(f.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    // Rows follow the palette without gaps. The first page of kPages takes 16 header bytes plus 3
    // rows of 15, 61 in all.
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t i = 0; i < RowBytes(p.format, p.width); ++i) f.push_back(PixelByte(p, y, i));
  }
  return f;
}

// Widths and seeds differ between the pages, so a pair of width and first pixel byte identifies a
// page after it has been written, inserted or moved.
const std::vector<TestPage> kPages = {
    {5, 3, IMG_PF_BGR24, {}, 10},
    {4, 2, IMG_PF_INDEX8, {{1, 2, 3, 0}, {4, 5, 6, 0}}, 50},
    {9, 1, IMG_PF_MONO, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 90},
};
const uint8_t kFirst[3] = {1, 4, 4};

// A page descriptor with its own parameter set and, optionally, a frame
// buffer (with or without store).
struct Descriptor {
  // Owned together with its parameter set and frame buffer through raw pointers. Copying a
  // Descriptor would release both twice; arrays of them work because C++17 constructs each element
  // in place.
  PageDescriptor d = {};
  explicit Descriptor(int32_t fileIndex = -1) {
    d.filePageIndex = fileIndex;
    d.formatParams = ParameterSetCreate();
  }
  ~Descriptor() {
    if (d.frameBuffer) d.frameBuffer->Release();
    ParameterSetDestroy(d.formatParams);
  }
  // Call it once, and after GetPageInfo when a store is wanted, because the store takes its
  // dimensions from bitmapInfo. A failed ASSERT here leaves only this helper, not the calling
  // test.
  void FrameBuffer(bool withStore) {
    d.frameBuffer = DMemFrameBuffer_New();
    ASSERT_NE(nullptr, d.frameBuffer);
    if (withStore) {
      ASSERT_EQ(0u, d.frameBuffer->InitStore(uint32_t(d.bitmapInfo.biWidth), uint32_t(d.bitmapInfo.biHeight),
                                             d.bitmapInfo.biBitCount, 4));
    }
  }
  // Copies the pixels while the row is locked, so the result stays valid after the unlock. Only
  // RowBytes bytes are taken, which keeps padding at the end of a stored row out of comparisons.
  // Needs a frame buffer that has a store.
  std::vector<uint8_t> Row(uint32_t y) {
    DBitsData bits;
    uint32_t st = 0;
    uint8_t* p = d.frameBuffer->LockRow(y, VKR_ACCESS_READ, &bits, &st);
    std::vector<uint8_t> row(p, p + RowBytes(d.pixelFormat, uint32_t(d.bitmapInfo.biWidth)));
    d.frameBuffer->UnlockRow(&bits);
    return row;
  }
};

std::vector<uint8_t> ExpectedRow(const TestPage& p, uint32_t y) {
  std::vector<uint8_t> row;
  for (uint32_t i = 0; i < RowBytes(p.format, p.width); ++i) row.push_back(PixelByte(p, y, i));
  return row;
}

class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / "vkrplugintest";
    std::error_code ec;
    // Leftovers of an interrupted run would otherwise be scanned too.
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_);
    // The plug-in, a copy under the metafile module's name, and one that is
    // refused: only the first registers.
    Copy("ft30test", "ft30test");
#if defined(_WIN32)
    Copy("ft30test", "FT30XMF");
#else
    Copy("ft30test", "ft30XMF");
#endif
    Copy("ft30told", "ft30old");
    registry_ = new FormatRegistry();
    std::string folder = folder_.string() + char(VKR_PATH_SEPARATOR);
    registry_->ScanFolder(Wide(folder).data());
  }
  static void TearDownTestSuite() {
    delete registry_;  // unloads the plug-in
    registry_ = nullptr;
    std::error_code ec;
    // Must follow the deletion of the registry, since Windows does not let the file of a loaded
    // library be deleted.
    fs::remove_all(folder_, ec);
  }
  static void Copy(const char* plugin, const char* name) {
    fs::path from = fs::path(VKR_TEST_PLUGIN_DIR) / (std::string(plugin) + VKR_TEST_PLUGIN_SUFFIX);
    std::error_code ec;
    fs::copy_file(from, folder_ / (std::string(name) + VKR_TEST_PLUGIN_SUFFIX), fs::copy_options::overwrite_existing,
                  ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
  }
  const FormatFunctions* Fn(uint32_t i) { return registry_->Functions(i); }
  // The handle starts as null, so an Open that fails without writing it yields null. Pass status
  // where a failure has to be told apart.
  void* Open(uint32_t format, uint32_t mode, uint32_t* status = nullptr) {
    void* h = nullptr;
    uint32_t st = Fn(format)->Open(mode, &h);
    if (status) *status = st;
    return h;
  }
  static fs::path folder_;
  static FormatRegistry* registry_;
};
fs::path PluginTest::folder_;
FormatRegistry* PluginTest::registry_ = nullptr;

TEST_F(PluginTest, ScanRegistersThePluginOnce) {
  // Counts formats, not modules: the one accepted library supplies all three. ASSERT stops the
  // test here because the lines below index formats 0 to 2.
  ASSERT_EQ(3u, registry_->Count());
  EXPECT_EQ(1u, registry_->ModuleCount());
  EXPECT_NE(nullptr, registry_->Module(0)->module);
  EXPECT_EQ(Id("VKT1"), registry_->Info(0)->id);
  EXPECT_EQ(Id("VKT2"), registry_->Info(1)->id);
  EXPECT_EQ(Id("VKT3"), registry_->Info(2)->id);
  EXPECT_EQ(0x1F00030u, registry_->Info(0)->flags);
  EXPECT_EQ(0x1800030u, registry_->Info(1)->flags);
  EXPECT_EQ(0x1000010u, registry_->Info(2)->flags);
  // The second format has no single-page decoder, which is why the decoding test uses it for
  // DecodePages.
  EXPECT_EQ(nullptr, Fn(1)->DecodePage);
}

TEST_F(PluginTest, RecognizeRanksComeFromTheFile) {
  // Three different ranks, so a format that reads another format's byte is noticed.
  const uint8_t ranks[3] = {2, 1, 3};
  MemoryStream s(MakeFile(ranks, 0, 0, {}, kPages));
  for (uint32_t i = 0; i < 3; ++i) {
    // Gives each format the stream from its start, wherever the previous call left it.
    s.Seek(0, VKR_SEEK_SET);
    EXPECT_EQ(ranks[i], Fn(i)->Recognize(&s));
  }
  MemoryStream other(std::vector<uint8_t>(64, 'x'));
  EXPECT_EQ(VKR_RANK_NONE, Fn(0)->Recognize(&other));
  // Shorter than the four-byte signature: the answer must be no match, not a failure.
  MemoryStream tiny(std::vector<uint8_t>{'V', 'K'});
  EXPECT_EQ(VKR_RANK_NONE, Fn(0)->Recognize(&tiny));
}

TEST_F(PluginTest, OpenFailsWhenTheRecognizedFileSaysSo) {
  MemoryStream s(MakeFile(kFirst, 1, 0, {}, kPages));
  // Open receives no stream, so the refusal below can only come from what the plug-in kept from
  // this call.
  ASSERT_EQ(1u, Fn(0)->Recognize(&s));
  uint32_t st = 0;
  EXPECT_EQ(nullptr, Open(0, VKR_FMT_OPEN_READ, &st));
  EXPECT_TRUE(VKR_FAILED(st));
  void* h = Open(0, VKR_FMT_OPEN_WRITE, &st);  // writing is not refused
  EXPECT_EQ(0u, st);
  Fn(0)->Close(h);
  MemoryStream ok(MakeFile(kFirst, 0, 0, {}, kPages));
  // Recognizing an ordinary file replaces the remembered refusal. Later tests open for reading
  // without recognizing first, so they rely on this state too.
  Fn(0)->Recognize(&ok);
  h = Open(0, VKR_FMT_OPEN_READ, &st);
  EXPECT_EQ(0u, st);
  Fn(0)->Close(h);
}

TEST_F(PluginTest, PageHeadersAndTheirFailures) {
  MemoryStream s(MakeFile(kFirst, 0, 0, {}, kPages));
  void* h = Open(0, VKR_FMT_OPEN_READ);
  uint32_t count = 0;
  ASSERT_EQ(0u, Fn(0)->GetPageCount(h, &s, &count));
  ASSERT_EQ(3u, count);
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    Descriptor d{int32_t(i)};
    ASSERT_EQ(0u, Fn(0)->GetPageInfo(h, i, &s, &d.d));
    EXPECT_EQ(kPages[i].format, d.d.pixelFormat);
    EXPECT_EQ(int32_t(kPages[i].width), d.d.bitmapInfo.biWidth);
    EXPECT_EQ(int32_t(kPages[i].height), d.d.bitmapInfo.biHeight);
    EXPECT_EQ(kPages[i].palette.size(), d.d.bitmapInfo.biClrUsed);
    for (size_t k = 0; k < kPages[i].palette.size(); ++k) EXPECT_EQ(kPages[i].palette[k].rgbRed, d.d.palette[k].rgbRed);
    // These two values are written by the plug-in into the page's own parameter set, and name the
    // format and page that filled it.
    uint32_t v = 0;
    EXPECT_EQ(0u, d.d.formatParams->GetLong(Id("FMT "), &v));
    EXPECT_EQ(Id("VKT1"), v);
    EXPECT_EQ(0u, d.d.formatParams->GetLong(Id("PAGE"), &v));
    EXPECT_EQ(i, v);
  }
  Descriptor beyond;
  // Index 3 is one past the last of three pages.
  EXPECT_TRUE(VKR_FAILED(Fn(0)->GetPageInfo(h, 3, &s, &beyond.d)));
  Fn(0)->Close(h);

  // Each behaviour makes only page 1 fail; pages 0 and 2 must still be readable through the same
  // handle.
  const struct {
    uint8_t behaviour;
    uint32_t code;
  } failures[] = {{2, 13}, {4, 14}};
  for (const auto& f : failures) {
    MemoryStream bad(MakeFile(kFirst, f.behaviour, 1, {}, kPages));
    h = Open(0, VKR_FMT_OPEN_READ);
    Descriptor d0(0), d1(1), d2(2);
    EXPECT_EQ(0u, Fn(0)->GetPageInfo(h, 0, &bad, &d0.d));
    uint32_t st = Fn(0)->GetPageInfo(h, 1, &bad, &d1.d);
    // The top two bits hold the severity and the low 16 the code: 0x8278000D gives 2 and 13.
    EXPECT_EQ(0x2u, st >> 30);
    EXPECT_EQ(f.code, st & 0xFFFF);
    EXPECT_EQ(0u, Fn(0)->GetPageInfo(h, 2, &bad, &d2.d));
    Fn(0)->Close(h);
  }
  MemoryStream noCount(MakeFile(kFirst, 32, 0, {}, kPages));
  h = Open(0, VKR_FMT_OPEN_READ);
  EXPECT_TRUE(VKR_FAILED(Fn(0)->GetPageCount(h, &noCount, &count)));
  Fn(0)->Close(h);
}

TEST_F(PluginTest, DecodersFillFrameBuffersAndAppendSteps) {
  // The fourth step byte is the 0xFF filler, so three steps are expected from each decoded page.
  MemoryStream s(MakeFile(kFirst, 16, 0, {2, 10, 12}, kPages));
  void* h = Open(0, VKR_FMT_OPEN_READ);
  // One page at a time, into a frame buffer made from the header.
  Descriptor d(1);
  // Has to come first: the store created next is sized from this header.
  ASSERT_EQ(0u, Fn(0)->GetPageInfo(h, 1, &s, &d.d));
  d.FrameBuffer(true);
  StepList steps;
  ASSERT_EQ(0u, Fn(0)->DecodePage(h, 1, &s, &d.d, &steps, nullptr));
  for (uint32_t y = 0; y < kPages[1].height; ++y) EXPECT_EQ(ExpectedRow(kPages[1], y), d.Row(y));
  ASSERT_EQ(3u, steps.size());
  EXPECT_EQ(2u, steps[0].kind);
  EXPECT_EQ(10u, steps[1].kind);
  EXPECT_EQ(12u, steps[2].kind);
  EXPECT_EQ(2.0, steps[2].argument.real);
  // All pages at once, into frame buffers without store.
  Descriptor all[3] = {Descriptor(0), Descriptor(1), Descriptor(2)};
  // DecodePages takes parallel arrays of pointers, one entry per page, into descriptors and step
  // lists that stay owned by the test.
  PageDescriptor* list[3];
  StepList lists[3];
  ConversionStepList* stepLists[3];
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(0u, Fn(1)->GetPageInfo(h, i, &s, &all[i].d));
    // Without a store there is nowhere to put pixels yet, so the rows compared below exist only if
    // the decoder sets up the store itself.
    all[i].FrameBuffer(false);
    list[i] = &all[i].d;
    stepLists[i] = &lists[i];
  }
  // The handle was opened through the first format and is used here by the second, so it must work
  // across the plug-in's formats.
  ASSERT_EQ(0u, Fn(1)->DecodePages(h, 3, &s, list, stepLists, nullptr));
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    for (uint32_t y = 0; y < kPages[i].height; ++y) EXPECT_EQ(ExpectedRow(kPages[i], y), all[i].Row(y));
    EXPECT_EQ(3u, lists[i].size());
  }
  Fn(0)->Close(h);
}

TEST_F(PluginTest, DecodingFailsAndCancels) {
  MemoryStream s(MakeFile(kFirst, 8, 0, {}, kPages));
  void* h = Open(0, VKR_FMT_OPEN_READ);
  Descriptor d(0);
  ASSERT_EQ(0u, Fn(0)->GetPageInfo(h, 0, &s, &d.d));
  d.FrameBuffer(true);
  // The header was read without error, so this behaviour shows up only in decoding. A null step
  // list is allowed.
  EXPECT_TRUE(VKR_FAILED(Fn(0)->DecodePage(h, 0, &s, &d.d, nullptr, nullptr)));
  Fn(0)->Close(h);

  struct Stop : DCallback {
    void VKR_CALL SetExtCallBack(IMG_PROGRESS_PROC, int64_t) override {}
    void VKR_CALL GetExtCallBack(IMG_PROGRESS_PROC*, int64_t*) override {}
    void VKR_CALL Start(uint32_t) override {}
    // Returning 0 asks the decoder to stop, which must surface as IMG_E_CANCELLED.
    int VKR_CALL Tick(uint32_t) override { return 0; }
    void VKR_CALL Finish() override {}
  } stop;
  // A file without failures, so that only the callback can end the decoding. The descriptor from
  // above still fits, as both files hold the same pages.
  MemoryStream ok(MakeFile(kFirst, 0, 0, {}, kPages));
  h = Open(0, VKR_FMT_OPEN_READ);
  EXPECT_EQ(IMG_E_CANCELLED, Fn(0)->DecodePage(h, 0, &ok, &d.d, nullptr, &stop));
  Fn(0)->Close(h);
}

// Row source over a descriptor's frame buffer, top row first.
struct RowSource {
  Descriptor* page;
  // Row that the next Pull delivers. Pull never rewinds it, so it must be 0 before a page is saved
  // again.
  uint32_t next = 0;
  // Static to fit a plain function pointer; the object travels in context. Each call delivers one
  // row, so the writer may pull at most as many rows as the page has, into a buffer of at least
  // RowBytes.
  static uint32_t VKR_CALL Pull(uint8_t* row, void* context) {
    RowSource* r = static_cast<RowSource*>(context);
    std::vector<uint8_t> bytes = r->page->Row(r->next++);
    memcpy(row, bytes.data(), bytes.size());
    return 0;
  }
};

// Decodes every page of a test file: (width, first byte of row 0).
std::vector<std::pair<uint32_t, uint8_t>> Pages(const FormatRegistry& r, MemoryStream& s) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  void* h = nullptr;
  r.Functions(0)->Open(VKR_FMT_OPEN_READ, &h);
  uint32_t n = 0;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // If the count fails, n stays 0 and the empty result fails the caller's comparison.
  EXPECT_EQ(0u, r.Functions(0)->GetPageCount(h, &s, &n));
  for (uint32_t i = 0; i < n; ++i) {
    Descriptor d{int32_t(i)};
    EXPECT_EQ(0u, r.Functions(0)->GetPageInfo(h, i, &s, &d.d));
    d.FrameBuffer(true);
    EXPECT_EQ(0u, r.Functions(0)->DecodePage(h, i, &s, &d.d, nullptr, nullptr));
    // At row 0, byte 0 the pixel formula reduces to the seed, so the pages of kPages read back as
    // {5, 10}, {4, 50} and {9, 90}.
    out.push_back({uint32_t(d.d.bitmapInfo.biWidth), d.Row(0)[0]});
  }
  r.Functions(0)->Close(h);
  return out;
}

TEST_F(PluginTest, WriteInsertDeleteMove) {
  // Three pages decoded from a file become the prepared pages of a save.
  MemoryStream src(MakeFile(kFirst, 0, 0, {}, kPages));
  void* h = Open(0, VKR_FMT_OPEN_READ);
  Descriptor pages[3] = {Descriptor(0), Descriptor(1), Descriptor(2)};
  PageDescriptor* prepared[3];
  RowSource rows[3];
  FMT_RowSourceProc sources[3];
  void* contexts[3];
  StepList stepLists[3];
  ConversionStepList* steps[3];
  uint32_t statuses[3] = {0, 0, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(0u, Fn(0)->GetPageInfo(h, i, &src, &pages[i].d));
    pages[i].FrameBuffer(true);
    ASSERT_EQ(0u, Fn(0)->DecodePage(h, i, &src, &pages[i].d, nullptr, nullptr));
    prepared[i] = &pages[i].d;
    rows[i].page = &pages[i];
    sources[i] = RowSource::Pull;
    contexts[i] = &rows[i];
    steps[i] = &stepLists[i];
  }
  Fn(0)->Close(h);
  // These parameters steer PrepareSave: DITH on page 1 yields a dither step carrying the value 1,
  // and TSTP on page 2 yields the stop status.
  pages[1].d.formatParams->SetLong(Id("DITH"), 1);
  pages[2].d.formatParams->SetLong(Id("TSTP"), 1);
  // The same array serves as both descriptor lists, so the pages are prepared in place.
  ASSERT_EQ(0u, Fn(0)->PrepareSave(3, prepared, prepared, steps, statuses));
  EXPECT_EQ(VKR_SAVE_STOP_HERE, statuses[2]);
  ASSERT_EQ(1u, stepLists[1].size());
  EXPECT_EQ(VKR_STEP_DITHER, stepLists[1][0].kind);
  EXPECT_EQ(1u, stepLists[1][0].argument.value);

  MemoryStream out;
  h = Open(0, VKR_FMT_OPEN_WRITE);
  // Writes two pages only, as the stop status fell on index 2. The third is kept for the
  // insertion.
  ASSERT_EQ(0u, Fn(0)->WritePages(h, &out, prepared, sources, contexts, 2, nullptr));
  Fn(0)->Close(h);
  using P = std::pair<uint32_t, uint8_t>;
  EXPECT_EQ((std::vector<P>{{5, 10}, {4, 50}}), Pages(*registry_, out));
  out.Seek(0, VKR_SEEK_SET);
  EXPECT_EQ(1u, Fn(0)->Recognize(&out));

  // Insert the third page between the two.
  rows[2].next = 0;
  h = Open(0, VKR_FMT_OPEN_WRITE);
  // Offsetting all three arrays by 2 makes the third page the only element, inserted at index 1.
  ASSERT_EQ(0u, Fn(0)->InsertPages(h, 1, &out, prepared + 2, sources + 2, contexts + 2, 1, nullptr));
  Fn(0)->Close(h);
  EXPECT_EQ((std::vector<P>{{5, 10}, {9, 90}, {4, 50}}), Pages(*registry_, out));

  // Move the first page to the end, then delete the middle one.
  h = Open(0, VKR_FMT_OPEN_WRITE);
  // Arguments are first page, number of pages, and the index the page has afterwards: page 0 ends
  // up at index 2, and the next move takes it back.
  ASSERT_EQ(0u, Fn(0)->MovePages(h, 0, 1, 2, &out, nullptr));
  EXPECT_EQ((std::vector<P>{{9, 90}, {4, 50}, {5, 10}}), Pages(*registry_, out));
  ASSERT_EQ(0u, Fn(0)->MovePages(h, 2, 1, 0, &out, nullptr));
  EXPECT_EQ((std::vector<P>{{5, 10}, {9, 90}, {4, 50}}), Pages(*registry_, out));
  ASSERT_EQ(0u, Fn(0)->DeletePages(h, 1, 1, &out, nullptr));
  EXPECT_EQ((std::vector<P>{{5, 10}, {4, 50}}), Pages(*registry_, out));
  // Two pages are left, so deleting two from index 1 would run past the end.
  EXPECT_TRUE(VKR_FAILED(Fn(0)->DeletePages(h, 1, 2, &out, nullptr)));
  // Taking out both pages leaves none, so index 1 is out of range as a destination.
  EXPECT_TRUE(VKR_FAILED(Fn(0)->MovePages(h, 0, 2, 1, &out, nullptr)));
  Fn(0)->Close(h);
}

TEST_F(PluginTest, ParameterListsFromTheCodecComponent) {
  ParameterSet* set = ParameterSetCreate();
  ASSERT_NE(nullptr, set);
  // A 24-bit page: type 16 and the resolution defaults.
  ASSERT_EQ(0u, ChooseImageType(*registry_, set, IMG_PF_BGR24, 0));
  uint32_t v = 0;
  EXPECT_EQ(0u, set->GetLong(Id("ITYP"), &v));
  EXPECT_EQ(16u, v);
  EXPECT_EQ(0u, set->GetLong(Id("DPIX"), &v));
  EXPECT_EQ(72u, v);
  EXPECT_EQ(IMG_E_PARAMNOTSET, set->GetLong(Id("DITH"), &v));
  // ITYP and DPIX are two of the three; the exact count also shows that no dithering entry was
  // added.
  EXPECT_EQ(3u, set->GetCount());
  // An 8-bit page brings in the dithering choice of its type.
  set->Clear();
  // The set was cleared first, so the values below come from this call alone.
  ASSERT_EQ(0u, ChooseImageType(*registry_, set, IMG_PF_INDEX8, 0));
  EXPECT_EQ(0u, set->GetLong(Id("ITYP"), &v));
  EXPECT_EQ(9u, v);
  EXPECT_EQ(0u, set->GetLong(Id("DITH"), &v));
  EXPECT_EQ(1u, v);
  // Open parameters come back whole.
  uint32_t need = registry_->Info(0)->GetParams(nullptr, 0, VKR_PARAMS_OPEN);
  ASSERT_GT(need, 4u);
  std::vector<uint8_t> buffer(need);
  FormatParameterList* list = reinterpret_cast<FormatParameterList*>(buffer.data());
  // The result may be a byte count, so success is tested with VKR_FAILED and not by comparing with
  // 0.
  ASSERT_FALSE(VKR_FAILED(registry_->Info(0)->GetParams(list, need, VKR_PARAMS_OPEN)));
  EXPECT_EQ(2u, list->count);
  ParameterSetDestroy(set);
}

}  // namespace

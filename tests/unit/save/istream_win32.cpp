// COM streams (Windows): loading from, saving to and editing pages in a
// stream on global memory (CreateStreamOnHGlobal) and one on a file
// (SHCreateStreamOnFileEx).
#include <gtest/gtest.h>

#include <vector>

#include "unit/load/vkt_files.h"

// After the library's headers, which then keep their own RECT-like types.
#include <windows.h>
#include <objbase.h>

using namespace vkt;

namespace {

// WINAPI has to match the exported function's calling convention, because the address is called
// through this type and the compiler cannot check it against a header.
typedef HRESULT(WINAPI* FileStreamProc)(LPCWSTR, DWORD, DWORD, BOOL, IStream*, IStream**);

// A stream on a file, from the shell's helper library.
IStream* FileStream(const WString& path, DWORD mode, bool create) {
  // Looking the function up at run time means the test program needs no import library for it. A
  // missing library or export ends in a null stream, as a failed open does.
  HMODULE lib = LoadLibraryW(L"shlwapi.dll");
  FileStreamProc open = lib ? reinterpret_cast<FileStreamProc>(
                                  reinterpret_cast<void*>(GetProcAddress(lib, "SHCreateStreamOnFileEx")))
                            : nullptr;
  IStream* stream = nullptr;
  if (!open || FAILED(open(path.c_str(), mode, FILE_ATTRIBUTE_NORMAL, create, nullptr, &stream))) return nullptr;
  return stream;
}

// Returns a stream holding one reference, which the caller releases. TRUE hands the memory block
// to the stream, so the last release frees it. Writing leaves the position behind the last byte,
// and nothing here rewinds it.
IStream* MemoryStreamWith(const std::vector<uint8_t>& bytes) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), &written);
  return stream;
}

// References held by others than the caller's one.
ULONG OtherReferences(IStream* stream) {
  // Release returns the count that remains. With the caller and an image holding the stream,
  // AddRef makes it 3, Release returns 2, and the result is 1. The caller must hold a reference of
  // its own.
  stream->AddRef();
  return stream->Release() - 1;
}

class IStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TempFolder("vkr-test-istream");
    ASSERT_EQ(0u, IMG_ImageCreateEmpty(&image_));
  }
  void TearDown() override {
    // The image goes before the folder, since one that still holds a file open would keep Windows
    // from removing it. The error_code form of remove_all does not throw if something stays
    // behind.
    EXPECT_EQ(0u, IMG_ImageDestroy(image_));
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // A successful load returns the index of the format, not 0. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value. The caller destroys the image.
  IMG_IMAGE LoadAll(IStream* stream) {
    IMG_IMAGE image = nullptr;
    EXPECT_EQ(0u, IMG_ImageCreateEmpty(&image));
    EXPECT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromIStream(image, stream, IMG_LOAD_LAZY));
    for (uint32_t i = 0; i < PageCount(image); ++i) EXPECT_EQ(0u, IMG_ImageDecodePage(image, int32_t(i)));
    return image;
  }
  IMG_IMAGE image_ = nullptr;
  fs::path folder_;
};

TEST_F(IStreamTest, NullStreamsAreRefused) {
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageLoadFromIStream(image_, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageSaveToIStream(image_, nullptr));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageInsertPagesToIStream(image_, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageDeletePagesInIStream(nullptr, 0, 1, nullptr, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageMovePagesInIStream(nullptr, 0, 1, 0, nullptr, 0));
  IStream* stream = MemoryStreamWith({});
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageLoadFromIStream(nullptr, stream, 0));
  EXPECT_EQ(IMG_E_INVALIDARG, IMG_ImageSaveToIStream(nullptr, stream));
  // A valid stream without bytes is a different case from a null one: it gives IMG_E_NODATA. The
  // count below shows that neither the refused nor the failed calls kept a reference.
  EXPECT_EQ(IMG_E_NODATA, IMG_ImageLoadFromIStream(image_, stream, 0));
  EXPECT_EQ(IMG_E_NODATA, IMG_ImageDeletePagesInIStream(stream, 0, 1, nullptr, 0));
  EXPECT_EQ(0u, OtherReferences(stream));
  stream->Release();
}

TEST_F(IStreamTest, ALazyLoadHoldsTheStreamUntilTheLastPage) {
  const std::vector<TestPage> pages = ThreePages();
  IStream* stream = MemoryStreamWith(MakeFile({}, pages));  // positioned at its end
  ASSERT_NE(nullptr, stream);
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromIStream(image_, stream, IMG_LOAD_LAZY));
  // The lazy load has taken exactly one reference, so the test can give up its own before a page
  // is decoded.
  EXPECT_EQ(1u, OtherReferences(stream));
  stream->Release();  // the image keeps it alive
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(0u, IMG_ImageDecodePage(image_, i));
    ExpectPage(PageAt(image_, i), pages[size_t(i)]);
  }
  // Decoding the last page drops the stream. The image's record is checked instead of the count,
  // because the stream may no longer exist at this point.
  EXPECT_EQ(nullptr, Rec(image_)->fileStream);
}

TEST_F(IStreamTest, PagesSavedToAMemoryStreamAreEditedThere) {
  const std::vector<TestPage> pages = ThreePages();
  std::vector<uint8_t> file = MakeFile({}, pages);
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
  // The pages must be decoded first, as a save refuses pages that are still in their file.
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(0u, IMG_ImageDecodePage(image_, i));
  IStream* stream = MemoryStreamWith({});
  ASSERT_NE(nullptr, stream);
  ASSERT_EQ(0u, IMG_ImageSaveToIStream(image_, stream));                         // A B C
  // The edits take a start index, then a count, then for a move the target. Inserting at 1 puts
  // the three pages behind the first A. Deleting 3 from index 2 removes B C B. Moving 1 from index
  // 2 to 0 brings C to the front.
  ASSERT_EQ(0u, IMG_ImageInsertPagesToIStream(image_, stream, 1));                // A A B C B C
  ASSERT_EQ(0u, IMG_ImageDeletePagesInIStream(stream, 2, 3, nullptr, 0));         // A A C
  ASSERT_EQ(0u, IMG_ImageMovePagesInIStream(stream, 2, 1, 0, nullptr, 0));        // C A A
  EXPECT_EQ(0u, OtherReferences(stream));
  IMG_IMAGE again = LoadAll(stream);
  ASSERT_EQ(3u, PageCount(again));
  ExpectPage(PageAt(again, 0), pages[2]);
  ExpectPage(PageAt(again, 1), pages[0]);
  ExpectPage(PageAt(again, 2), pages[0]);
  IMG_ImageDestroy(again);
  stream->Release();
}

TEST_F(IStreamTest, FileStreamsWork) {
  const std::vector<TestPage> pages = ThreePages();
  std::vector<uint8_t> file = MakeFile({}, pages);
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadFromMemory(image_, file.data(), file.size()));
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(0u, IMG_ImageDecodePage(image_, i));
  const WString path = Wide(folder_ / fs::u8path(u8"Strom \u00e4.vkt"));
  IStream* out = FileStream(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_NONE, true);
  ASSERT_NE(nullptr, out);
  ASSERT_EQ(0u, IMG_ImageSaveToIStream(image_, out));
  // Released before the file is opened again, so that the stream no longer holds it while the name
  // is used.
  out->Release();

  // The file as written, by its name and through a stream opened for reading.
  IMG_IMAGE byName = nullptr;
  ASSERT_EQ(0u, IMG_ImageCreateEmpty(&byName));
  ASSERT_EQ(FormatIndex("VKT1"), IMG_ImageLoadW(byName, path.c_str(), 0));
  EXPECT_EQ(3u, PageCount(byName));
  IMG_ImageDestroy(byName);
  IStream* in = FileStream(path, STGM_READ | STGM_SHARE_DENY_NONE, false);
  ASSERT_NE(nullptr, in);
  IMG_IMAGE again = LoadAll(in);
  ASSERT_EQ(3u, PageCount(again));
  ExpectPage(PageAt(again, 2), pages[2]);
  IMG_ImageDestroy(again);

  // A stream that cannot be written fails the save.
  EXPECT_TRUE(IMG_FAILED(IMG_ImageSaveToIStream(image_, in)));
  in->Release();
}

}  // namespace

// Conformance on the BMP suite through the library's loader and saver: the
// files loaded from memory, the good ones saved back to BMP and loaded
// again.
#include <gtest/gtest.h>

#include "conformance_util.h"
#include "vkrlib30.h"

namespace {

using namespace bmptest;

// An image loaded from bytes (kept alive as long as the image may read them).
struct LoadedImage {
  Bytes data;
  IMG_IMAGE image = nullptr;
  uint32_t status = 0;
  explicit LoadedImage(Bytes bytes) : data(std::move(bytes)) {
    EXPECT_EQ(0u, IMG_ImageCreateEmpty(&image));
    status = IMG_ImageLoadFromMemory(image, data.data(), data.size());
  }
  ~LoadedImage() { IMG_ImageDestroy(image); }
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  // The first page when the load succeeded, else null.
  PageRecord* Page() const {
    if (IMG_FAILED(status)) return nullptr;
    IMG_PAGE page = nullptr;
    if (IMG_FAILED(IMG_ImageGetPage(image, 0, &page)) || !page) return nullptr;
    return PageFromHandle(page);
  }
};

TEST(BmpSuiteLoaded, EveryFile) {
  const std::vector<Entry> entries = Manifest();
  ASSERT_GT(entries.size(), 80u);
  for (const Entry& e : entries) {
    Bytes file;
    ASSERT_TRUE(ReadFile(kSuite + e.file, &file)) << e.file;
    LoadedImage loaded(file);
    PageRecord* page = loaded.Page();
    if (page) {
      EXPECT_EQ(0u, loaded.status) << e.file;  // format index 0
      uint32_t count = 0;
      IMG_ImageGetPagesCount(loaded.image, &count);
      EXPECT_EQ(1u, count) << e.file;
    } else {
      EXPECT_TRUE(IMG_FAILED(loaded.status)) << e.file;
    }
    int best = -1;
    const std::string outcome = Outcome(e, file, page ? &page->d : nullptr, e.kind == "good" ? 0 : 2, &best);
    if (e.kind == "good") {
      EXPECT_EQ("match", outcome) << e.file << ": status " << std::hex << loaded.status << std::dec
                                  << " difference " << best;
    } else if (e.kind == "questionable") {
      EXPECT_EQ(kQuestionable.at(e.file), outcome) << e.file << ": status " << std::hex << loaded.status;
    } else {
      EXPECT_TRUE(outcome == "refused" || best >= 0 || e.refs.empty()) << e.file;
    }
  }
}

// A 200-byte file claiming 100000 x 100000 pixels is refused at once.
TEST(BmpSuiteLoaded, HugeHeaderInTinyFile) {
  BmpLayout s;
  s.width = s.height = 100000;
  s.pixels.assign(146, 0);
  LoadedImage loaded(MakeBmp(s));
  EXPECT_TRUE(IMG_FAILED(loaded.status));
  EXPECT_EQ(nullptr, loaded.Page());
}

// Good files saved back to BMP (the type each page's format saves by
// default) and loaded again keep their pixels.
TEST(BmpSuiteLoaded, GoodFilesSavedBack) {
  for (const Entry& e : Manifest()) {
    if (e.kind != "good") continue;
    Bytes file;
    ASSERT_TRUE(ReadFile(kSuite + e.file, &file));
    LoadedImage loaded(file);
    PageRecord* page = loaded.Page();
    ASSERT_NE(nullptr, page) << e.file;
    // 16-bit files come back as 24-bit pages; saved with their own 'ITYP'
    // (16 bits) they would be quantised again.
    IMG_PageClearFormatParameterValue(reinterpret_cast<IMG_PAGE>(page), 0x49545950u);
    Bytes store(4 << 20);
    DSIO* stream = nullptr;
    ASSERT_GE(DFixedMemoryBlock_Create(&stream, store.data(), store.size(), VKR_ACCESS_READWRITE), 0);
    ASSERT_EQ(0u, stream->SetDataSize(0));
    const uint32_t st = ImageSaveToStream(loaded.image, stream);
    const size_t written = size_t(stream->GetDataSize());
    stream->Release();
    ASSERT_FALSE(IMG_FAILED(st)) << e.file << std::hex << " " << st;
    LoadedImage again(Bytes(store.begin(), store.begin() + written));
    PageRecord* back = again.Page();
    ASSERT_NE(nullptr, back) << e.file;
    EXPECT_EQ(0, Difference(FromPage(&page->d), FromPage(&back->d))) << e.file;
  }
}

}  // namespace

// Allocation failures while loading, decoding and saving BMP files.
//
// The files are BMPs the library writes itself from pattern pages, one per
// stored variant.  Each operation runs once per allocation request with that
// request failing:
//   load    the result is 0xC20303E8 and the image stays empty, or the load
//           succeeds with the reference picture
//   decode  (of a lazily loaded page) 0xC20303E8 with the page still not
//           decoded and unchanged, after which it decodes normally
//   save    0xC20303E8 (or the BMP module's own 0x826403E8 for its row
//           buffers) with the image's page unchanged and, for a new file,
//           no file left; or the reference bytes
// One request is the BMP module's handle state: when it cannot be had, Open
// succeeds with no handle and the module's next call answers 0x82640001.
// A load then finds no module that opens the data (0x82030002), a save
// fails with that 0x82640001; each of these may come from that one request
// only.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/bmp/bmp_module.h"
#include "image/image.h"
#include "image/load.h"
#include "tests/unit/faults/faults_support.h"

namespace {

using namespace faults;

constexpr uint32_t kBmpNoMemory = 0x826403E8u;  // the BMP module's row buffers
constexpr uint32_t kBmpNoHandle = 0x82640001u;  // the module's handle state missing
constexpr uint32_t kNotOpened = IMG_E_NODATA;   // no module opened the data

// Counts the failures with a status other than out of memory: at most one
// request (the module's handle state) may give it.
struct HandleStateFailures {
  uint32_t seen = 0;
  bool Allowed(uint32_t st, uint32_t stated) { return st == stated && ++seen == 1; }
};

struct Variant {
  const char* name;
  uint32_t format;     // of the pattern page
  uint32_t imageType;  // 'ITYP' it is saved with
  uint32_t compression;
};

const Variant kVariants[] = {
    {"1-bit", IMG_PF_MONO, 2, kBmpCompNone},          {"4-bit", IMG_PF_INDEX8, 5, kBmpCompNone},
    {"4-bit run-length", IMG_PF_INDEX8, 5, kBmpCompRle}, {"8-bit", IMG_PF_INDEX8, 9, kBmpCompNone},
    {"8-bit run-length", IMG_PF_INDEX8, 9, kBmpCompRle}, {"16-bit", IMG_PF_BGR24, 20, kBmpCompNone},
    {"24-bit", IMG_PF_BGR24, 16, kBmpCompNone},        {"32-bit", IMG_PF_BGRA32, 21, kBmpCompNone},
    {"gray to 24-bit", IMG_PF_GRAY8, 16, kBmpCompNone},
};

// An image holding one pattern page that names BMP with the variant's type.
void PrepareImage(ImageHolder& image, const Variant& v) {
  IMG_PAGE page = PatternPage(v.format, 21, 9);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(IMG_PageFillDefaultFormatParams(page, 0), 0u);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, 0x49545950u, v.imageType), 0u);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, kBmpParamComp, v.compression), 0u);
  ASSERT_EQ(IMG_ImageInsertPage(image.i, -1, page), 0u);
}

// Saves to a memory block; the status and the bytes written.
uint32_t SaveToMemory(IMG_IMAGE image, std::vector<uint8_t>* bytes) {
  std::vector<uint8_t> block(1 << 16);
  DSIO* stream = nullptr;
  if (DFixedMemoryBlock_Create(&stream, block.data(), block.size(), VKR_ACCESS_READWRITE) < 0) return kNoMemory;
  const uint32_t st = ImageSaveToStream(image, stream);
  const int64_t size = stream->GetDataSize();
  stream->Release();
  bytes->assign(block.begin(), block.begin() + (size > 0 ? size : 0));
  return st;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LoadSaveFaults : public ::testing::Test {
 protected:
  SwapFolder swap;
};

TEST_F(LoadSaveFaults, Load) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    ImageHolder source;
    PrepareImage(source, v);
    std::vector<uint8_t> file;
    ASSERT_FALSE(IMG_FAILED(SaveToMemory(source.i, &file)));

    ImageHolder ref;
    uint32_t refStatus = 0;
    const uint32_t requests =
        CountRequests([&] { refStatus = IMG_ImageLoadFromMemory(ref.i, file.data(), file.size()); });
    ASSERT_EQ(refStatus, 0u);  // format index 0
    const PageSnapshot want = TakeSnapshot(ref.Page(0));
    uint32_t failures = 0;
    HandleStateFailures state;
    for (uint32_t k = 1; k <= requests; ++k) {
      ImageHolder image;
      const uint32_t st = WithFailure(k, [&] { return IMG_ImageLoadFromMemory(image.i, file.data(), file.size()); });
      if (IMG_FAILED(st)) {
        ++failures;
        EXPECT_TRUE(st == kNoMemory || state.Allowed(st, kNotOpened)) << "request " << k << " " << std::hex << st;
        EXPECT_EQ(image.Count(), 0u) << "request " << k;
      } else {
        EXPECT_EQ(st, 0u) << "request " << k;
        ASSERT_EQ(image.Count(), 1u) << "request " << k;
        const PageSnapshot got = TakeSnapshot(image.Page(0));
        EXPECT_TRUE(got.SamePicture(want) && got.params == want.params) << "request " << k;
      }
      EXPECT_EQ(swap.Files(), SwappedPages({ref.Page(0)}) + (image.Count() ? SwappedPages({image.Page(0)}) : 0))
          << "request " << k;
    }
    EXPECT_GT(failures, 0u);
  }
}

TEST_F(LoadSaveFaults, LazyDecode) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    ImageHolder source;
    PrepareImage(source, v);
    std::vector<uint8_t> file;
    ASSERT_FALSE(IMG_FAILED(SaveToMemory(source.i, &file)));
    auto lazyLoad = [&](ImageHolder& image) {
      DSIO* stream = nullptr;
      ASSERT_GE(DFixedMemoryBlock_Create(&stream, file.data(), file.size(), VKR_ACCESS_READ), 0);
      ASSERT_EQ(ImageLoadFromStream(ImageFromHandle(image.i), stream, kLoadLazy), 0u);
      ASSERT_EQ(image.Count(), 1u);
    };

    ImageHolder ref;
    lazyLoad(ref);
    uint32_t refStatus = 0;
    const uint32_t requests = CountRequests([&] { refStatus = IMG_ImageDecodePage(ref.i, 0); });
    ASSERT_EQ(refStatus, 0u);
    const PageSnapshot want = TakeSnapshot(ref.Page(0));
    uint32_t failures = 0;
    for (uint32_t k = 1; k <= requests; ++k) {
      ImageHolder image;
      lazyLoad(image);
      const PageSnapshot before = TakeSnapshot(image.Page(0));
      const uint32_t st = WithFailure(k, [&] { return IMG_ImageDecodePage(image.i, 0); });
      ASSERT_EQ(image.Count(), 1u) << "request " << k;
      if (IMG_FAILED(st)) {
        ++failures;
        EXPECT_EQ(st, kNoMemory) << "request " << k;
        EXPECT_EQ(SnapshotDifferences(TakeSnapshot(image.Page(0)), before), "") << "request " << k;
        EXPECT_EQ(IMG_ImageDecodePage(image.i, 0), 0u) << "request " << k;  // the file is still there
      }
      EXPECT_TRUE(TakeSnapshot(image.Page(0)).SamePicture(want)) << "request " << k;
    }
    EXPECT_GT(failures, 0u);
  }
}

TEST_F(LoadSaveFaults, Save) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    ImageHolder ref;
    PrepareImage(ref, v);
    std::vector<uint8_t> want;
    uint32_t refStatus = 0;
    const uint32_t requests = CountRequests([&] { refStatus = SaveToMemory(ref.i, &want); });
    ASSERT_FALSE(IMG_FAILED(refStatus));
    uint32_t failures = 0;
    HandleStateFailures state;
    for (uint32_t k = 1; k <= requests; ++k) {
      ImageHolder image;
      PrepareImage(image, v);
      const PageSnapshot before = TakeSnapshot(image.Page(0));
      std::vector<uint8_t> got;
      const uint32_t st = WithFailure(k, [&] { return SaveToMemory(image.i, &got); });
      if (IMG_FAILED(st)) {
        ++failures;
        EXPECT_TRUE(st == kNoMemory || st == kBmpNoMemory || state.Allowed(st, kBmpNoHandle))
            << "request " << k << " " << std::hex << st;
      } else {
        EXPECT_EQ(got, want) << "request " << k;
      }
      EXPECT_EQ(SnapshotDifferences(TakeSnapshot(image.Page(0)), before), "") << "request " << k;
      EXPECT_EQ(swap.Files(), 0u) << "request " << k;
    }
    EXPECT_GT(failures, 0u);
  }
}

// A new file (mode 1) that cannot be written is deleted again.
TEST_F(LoadSaveFaults, SaveToNewFile) {
  const Variant& v = kVariants[4];  // run-length: the whole page is converted first
  const std::filesystem::path out = swap.path() / "saved.bmp";
  const WString path = Wide(out);
  ImageHolder ref;
  PrepareImage(ref, v);
  uint32_t refStatus = 0;
  const uint32_t requests = CountRequests([&] { refStatus = IMG_ImageSaveToFileW(ref.i, path.c_str(), 1); });
  ASSERT_FALSE(IMG_FAILED(refStatus));
  const std::vector<uint8_t> want = FileBytes(out);
  ASSERT_FALSE(want.empty());
  std::filesystem::remove(out);
  uint32_t failures = 0;
  HandleStateFailures state;
  for (uint32_t k = 1; k <= requests; ++k) {
    ImageHolder image;
    PrepareImage(image, v);
    const uint32_t st = WithFailure(k, [&] { return IMG_ImageSaveToFileW(image.i, path.c_str(), 1); });
    if (IMG_FAILED(st)) {
      ++failures;
      EXPECT_TRUE(st == kNoMemory || st == kBmpNoMemory || state.Allowed(st, kBmpNoHandle))
          << "request " << k << " " << std::hex << st;
      EXPECT_FALSE(std::filesystem::exists(out)) << "request " << k;
    } else {
      EXPECT_EQ(FileBytes(out), want) << "request " << k;
    }
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
  }
  EXPECT_GT(failures, 0u);
}

}  // namespace

// The fuzz corpora as regression tests, on every target: each file of
// fuzz/corpus/<name>/ goes through the same harness as in its libFuzzer
// target (fuzz/harness/), whose checks abort on a broken promise.  The file
// being run is printed first, so a failure names it.
//
// Inputs that once crashed are kept in the corpora under descriptive names;
// each also has a named test below.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harness/bmp_load_harness.h"
#include "fuzz/harness/dialog_settings_harness.h"
#include "fuzz/harness/dib_block_harness.h"
#include "fuzz/harness/metafile_check_harness.h"
#include "fuzz/harness/page_memory_harness.h"
#include "fuzz/harness/page_sequence_harness.h"
#include "fuzz/harness/param_descriptors_harness.h"
#include "fuzz/harness/param_sequence_harness.h"
#include "fuzz/harness/plugin_load_harness.h"
// Page operations: geometry, channels and cropping, tone.
#include "fuzz/harness/channel_ops_harness.h"
#include "fuzz/harness/geometry_ops_harness.h"
#include "fuzz/harness/tone_ops_harness.h"
// Filters and compositing.
#include "fuzz/harness/composite_ops_harness.h"
#include "fuzz/harness/filter_ops_harness.h"

namespace {

using Harness = void (*)(const uint8_t*, size_t);

std::filesystem::path CorpusFolder(const char* target) {
  return std::filesystem::path(VKR_SOURCE_DIR) / "fuzz" / "corpus" / target;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RunFile(Harness harness, const std::filesystem::path& p) {
  fprintf(stderr, "corpus file %s\n", p.string().c_str());
  const std::vector<uint8_t> data = ReadFile(p);
  harness(data.empty() ? nullptr : data.data(), data.size());
}

// Every file of the target's corpus; the count guards against a corpus that
// is not found.
size_t RunCorpus(const char* target, Harness harness) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(CorpusFolder(target)))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) RunFile(harness, f);
  return files.size();
}

TEST(FuzzCorpus, BmpLoad) { EXPECT_GT(RunCorpus("bmp_load", RunBmpLoad), 100u); }
TEST(FuzzCorpus, PageFromMemory) { EXPECT_GT(RunCorpus("page_memory", RunPageFromMemory), 5u); }
TEST(FuzzCorpus, DialogSettings) { EXPECT_GT(RunCorpus("dialog_settings", RunDialogSettings), 2u); }
TEST(FuzzCorpus, ParamDescriptors) { EXPECT_GT(RunCorpus("param_descriptors", RunParamDescriptors), 2u); }
TEST(FuzzCorpus, DibBlock) { EXPECT_GT(RunCorpus("dib_block", RunDibBlock), 5u); }
TEST(FuzzCorpus, ParamSequence) { EXPECT_GT(RunCorpus("param_sequence", RunParamSequence), 1u); }
TEST(FuzzCorpus, PluginLoad) { EXPECT_GT(RunCorpus("plugin_load", fuzzplugins::RunPluginLoad), 10u); }
TEST(FuzzCorpus, MetafileCheck) { EXPECT_GT(RunCorpus("metafile_check", RunMetafileCheck), 10u); }
TEST(FuzzCorpus, PageSequence) { EXPECT_GT(RunCorpus("page_sequence", RunPageSequence), 5u); }

// A rectangle whose corner lies at INT32_MAX, asked of every page
// operation that takes one (the harness once overflowed making it).
TEST(FuzzCorpus, PageSequenceRectCornerAtInt32Max) {
  RunFile(RunPageSequence, CorpusFolder("page_sequence") / "regression-rect-corner-at-int32-max.bin");
}

// Page operations on fuzzed pages with fuzzed arguments.
TEST(FuzzCorpus, GeometryOps) { EXPECT_GT(RunCorpus("geometry_ops", RunGeometryOps), 5u); }
TEST(FuzzCorpus, ChannelOps) { EXPECT_GT(RunCorpus("channel_ops", RunChannelOps), 3u); }
TEST(FuzzCorpus, ToneOps) { EXPECT_GT(RunCorpus("tone_ops", RunToneOps), 5u); }
TEST(FuzzCorpus, FilterOps) { EXPECT_GT(RunCorpus("filter_ops", RunFilterOps), 4u); }
TEST(FuzzCorpus, CompositeOps) { EXPECT_GT(RunCorpus("composite_ops", RunCompositeOps), 4u); }

// Inputs that once broke a page operation, each by name.
TEST(FuzzCorpus, PageOpsRegressions) {
  struct Case {
    const char* target;
    const char* file;
    Harness harness;
  } cases[] = {
      // A rotation by the largest double turned by the inexact remainder 0.
      {"geometry_ops", "regress-rotate-dbl-max-angle.bin", RunGeometryOps},
      // A channel copy whose source end wrapped past INT32_MAX.
      {"channel_ops", "regress-copy-channel-source-end-overflow.bin", RunChannelOps},
      // A page placed onto itself, the areas overlapping: rows copied over
      // the source they were still to be read from (overlapping memcpy).
      {"composite_ops", "regress-place-same-page-overlap.bin", RunCompositeOps},
  };
  for (const Case& c : cases) {
    const std::filesystem::path p = CorpusFolder(c.target) / c.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(p)) << p.string();
    RunFile(c.harness, p);
  }
}

// The BMP Suite's malformed files: a status or a safe partial read.
TEST(FuzzCorpus, BmpSuiteBadFilesGiveStatuses) {
  const char* kBad[] = {"badbitcount", "badbitssize", "baddens1",  "baddens2",   "badfilesize", "badheadersize",
                        "badpalettesize", "badplanes", "badrle",   "badrle4",    "badrle4bis",  "badrle4ter",
                        "badrlebis",   "badrleter",  "badwidth",  "pal8badindex", "reallybig", "rgb16-880",
                        "rletopdown",  "shortfile"};
  for (const char* name : kBad) {
    const std::vector<uint8_t> data =
        ReadFile(CorpusFolder("bmp_load") / (std::string("bmpsuite-b-") + name + ".bmp"));
    ASSERT_FALSE(data.empty()) << name;
    IMG_IMAGE image = nullptr;
    ASSERT_EQ(IMG_ImageCreateEmpty(&image), 0u);
    const uint32_t st = IMG_ImageLoadFromMemory(image, data.data(), data.size());
    uint32_t pages = 0;
    IMG_ImageGetPagesCount(image, &pages);
    EXPECT_TRUE(IMG_FAILED(st) ? pages == 0 : pages == 1) << name << " " << std::hex << st;
    IMG_ImageDestroy(image);
  }
}

}  // namespace

// A GIF whose first frame's data is damaged after a whole frame
// descriptor: counted as a page by the survey, it failed the one-pass decode
// and left an undecoded page in a load that reported success.  Now it is no
// page, and the load fails with a status.
TEST(FuzzCorpus, PluginLoadGifFrameDamagedAfterSurvey) {
#if !defined(VKR_HAVE_CODEC_PLUGINS)
  GTEST_SKIP() << "the codec plug-ins are not part of this build";
#endif
  fuzzplugins::LoadPluginsOnce();
  const std::vector<uint8_t> data =
      ReadFile(CorpusFolder("plugin_load") / "regression-gif-frame-damaged-after-survey.gif");
  IMG_IMAGE image = nullptr;
  ASSERT_EQ(IMG_ImageCreateEmpty(&image), 0u);
  EXPECT_TRUE(IMG_FAILED(IMG_ImageLoadFromMemory(image, data.data(), data.size())));
  uint32_t count = 1;
  EXPECT_EQ(IMG_ImageGetPagesCount(image, &count), 0u);
  EXPECT_EQ(count, 0u);
  IMG_ImageDestroy(image);
  fuzzplugins::RunPluginLoad(data.data(), data.size());
}

// The plug-in target's seeds are real files of each plug-in's format: all of
// them load once the plug-ins next to the program are registered, so the
// corpus reaches the codecs and not only their refusals.
TEST(FuzzCorpus, PluginLoadSeedsLoad) {
#if !defined(VKR_HAVE_CODEC_PLUGINS)
  GTEST_SKIP() << "the codec plug-ins are not part of this build";
#endif
  fuzzplugins::LoadPluginsOnce();
  size_t loaded = 0;
  for (const char* name : {"rgb.png", "rgb.jpg", "frames.gif", "pages.tif", "g4.tif", "cmyk.jpg"}) {
    const std::vector<uint8_t> data = ReadFile(CorpusFolder("plugin_load") / name);
    IMG_IMAGE image = nullptr;
    ASSERT_EQ(IMG_ImageCreateEmpty(&image), 0u);
    const uint32_t st = IMG_ImageLoadFromMemory(image, data.data(), data.size());
    EXPECT_FALSE(IMG_FAILED(st)) << name;
    loaded += IMG_FAILED(st) ? 0 : 1;
    IMG_ImageDestroy(image);
  }
  EXPECT_EQ(loaded, 6u);
}

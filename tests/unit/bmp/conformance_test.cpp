// Conformance on the BMP suite (testdata/bmpsuite) through the module's
// slots: good files decode to their references, questionable ones to one of
// theirs or are refused, bad ones are refused or read safely; good files
// written back and read again keep their pixels.
#include <gtest/gtest.h>

#include "conformance_util.h"
#include "vkrlib30.h"

namespace {

using namespace bmptest;

TEST(BmpSuite, EveryFile) {
  const std::vector<Entry> entries = Manifest();
  ASSERT_GT(entries.size(), 80u) << "manifest at " << kSuite;
  int good = 0;
  for (const Entry& e : entries) {
    Bytes file;
    ASSERT_TRUE(ReadFile(kSuite + e.file, &file)) << e.file;
    Loaded l;
    LoadBmp(file, &l);
    // Good files match exactly.  The references of questionable bit-field
    // files scale channels of other widths than 5 and 6 bits a little
    // differently (a level at most).
    int best = -1;
    const bool decoded = !VKR_FAILED(l.infoStatus) && !VKR_FAILED(l.decodeStatus);
    const std::string outcome = Outcome(e, file, decoded ? l.page.d() : nullptr, e.kind == "good" ? 0 : 2, &best);
    if (e.kind == "good") {
      ++good;
      EXPECT_EQ("match", outcome) << e.file << ": info " << std::hex << l.infoStatus << " decode "
                                  << l.decodeStatus << std::dec << " difference " << best;
    } else if (e.kind == "questionable") {
      auto want = kQuestionable.find(e.file);
      ASSERT_NE(kQuestionable.end(), want) << e.file;
      EXPECT_EQ(want->second, outcome) << e.file << ": info " << std::hex << l.infoStatus << " decode "
                                       << l.decodeStatus << std::dec << " difference " << best;
    } else {
      // Bad files: a refusal or any safe reading; the sanitizers watch.
      EXPECT_TRUE(outcome == "refused" || best >= 0 || e.refs.empty()) << e.file;
    }
  }
  EXPECT_EQ(27, good);
}

// Good files written back (in the page's own format) and read again give the
// same pixels.
TEST(BmpSuite, GoodFilesWrittenBack) {
  for (const Entry& e : Manifest()) {
    if (e.kind != "good") continue;
    Bytes file;
    ASSERT_TRUE(ReadFile(kSuite + e.file, &file));
    Loaded l;
    LoadBmp(file, &l);
    ASSERT_EQ(0u, l.decodeStatus) << e.file;
    const uint32_t ityp[7] = {0, 2, 9, 0, 0, 16, 21};
    l.page.d()->formatParams->SetLong(0x49545950u, ityp[l.page.d()->pixelFormat]);
    l.page.d()->formatParams->SetLong(kBmpParamComp, kBmpCompNone);  // core files name none
    OutStream out(4 << 20);
    ASSERT_EQ(0u, WritePage(l.page.page, out)) << e.file;
    Loaded back;
    LoadBmp(out.Data(), &back);
    ASSERT_EQ(0u, back.decodeStatus) << e.file;
    EXPECT_EQ(0, Difference(FromPage(l.page.d()), FromPage(back.page.d()))) << e.file;
  }
}

}  // namespace

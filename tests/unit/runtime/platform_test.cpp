// Platform layer: temporary folder and names, files, mapped views, folder
// enumeration with wildcards, modules, system queries.
#include <set>

#include "runtime_test.h"

namespace {

// Expected where a call refuses its arguments: an open mode of 9, an access of 0, a view offset
// off the granularity.
constexpr uint32_t kInvalid = 0x82030001u;

// A folder call that succeeds returns the length without the terminating zero, which is why
// buffer[n - 1] is the separator. With a capacity of exactly n the zero has no room, so the answer
// is n + 1.
TEST(Platform, TempFolderAndNames) {
  VKR_WCHAR buffer[1024];
  uint32_t n = VkrGetTempFolder(buffer, 1024);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(buffer[n - 1], VkrPathSeparator());
  EXPECT_EQ(VkrPathSeparator(), VKR_PATH_SEPARATOR);
  EXPECT_EQ(VkrGetTempFolder(buffer, n), n + 1);  // too small: the size needed
  WString folder(buffer, n);

  // A given number only builds the name: prefix cut to three units.
  VKR_WCHAR name[1024];
  ASSERT_EQ(VkrGetTempFileName(folder.c_str(), T16("abcd"), 0x1A2B, name, 1024), 0u);
  EXPECT_EQ(WString(name), folder + T16("abc1A2B.tmp"));
  EXPECT_FALSE(FileExists(name));
  // The folder without its separator gets one.
  WString bare = folder.substr(0, folder.size() - 1);
  // Only the low 16 bits of the number enter the name, padded to four hex digits: 0x10005 gives
  // 0005.
  ASSERT_EQ(VkrGetTempFileName(bare.c_str(), T16("q"), 0x10005, name, 1024), 0u);
  EXPECT_EQ(WString(name), folder + T16("q0005.tmp"));

  // Number 0: a new empty file, different each time.
  std::set<WString> made;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(VkrGetTempFileName(folder.c_str(), T16("vkr"), 0, name, 1024), 0u);
    WString made1(name);
    // Eleven units follow the folder: three of prefix, four of number and four of ".tmp".
    EXPECT_EQ(made1.size(), folder.size() + 11);
    EXPECT_EQ(made1.substr(folder.size(), 3), WString(T16("vkr")));
    EXPECT_EQ(made1.substr(made1.size() - 4), WString(T16(".tmp")));
    EXPECT_TRUE(FileExists(made1));
    // insert reports false for a name already in the set. The files stay on disk until the loop is
    // over, so each call has to avoid the names made before it.
    EXPECT_TRUE(made.insert(made1).second);
  }
  for (const WString& f : made) EXPECT_EQ(VkrDeleteFile(f.c_str()), 0u);
  // The loop above deleted this file already, so a second delete must report an error instead of
  // success.
  EXPECT_EQ(VkrDeleteFile(made.begin()->c_str()), 0x83F40002u);
  EXPECT_EQ(VkrGetTempFileName(folder.c_str(), T16("vkr"), 0, name, 8), 0x820303EBu);
  WString missing = folder + T16("vkr-no-folder");
  EXPECT_EQ(VkrGetTempFileName(missing.c_str(), T16("vkr"), 0, name, 1024), 0x83F40003u);
}

TEST(Platform, FileOperations) {
  WString path = NewTempFile();
  VkrFile f = nullptr;
  // NewTempFile has already created the file, so opening it as new must fail and leave the handle
  // null.
  EXPECT_EQ(VkrFileOpen(path.c_str(), VKR_PLATFORM_OPEN_NEW, VKR_ACCESS_WRITE, &f), 0x83F40050u);
  EXPECT_EQ(f, nullptr);
  WString missing = TempFolder() + T16("vkr-missing.bin");
  EXPECT_EQ(VkrFileOpen(missing.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ, &f), 0x83F40002u);
  EXPECT_EQ(VkrFileOpen(path.c_str(), 9, VKR_ACCESS_READ, &f), kInvalid);
  EXPECT_EQ(VkrFileOpen(path.c_str(), VKR_OPEN_EXISTING, 0, &f), kInvalid);
  EXPECT_EQ(VkrFileOpen(TempFolder().c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ, &f), 0x83F40005u);

  ASSERT_EQ(VkrFileOpen(path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READWRITE, &f), 0u);
  uint32_t done = 0;
  EXPECT_EQ(VkrFileWrite(f, "0123456789", 10, &done), 0u);
  EXPECT_EQ(done, 10u);
  int64_t pos = -1, size = -1;
  // Three back from the end of ten bytes is position 7, so the read below gets "789" although it
  // asks for 16. A short read is a success; done carries the real count.
  EXPECT_EQ(VkrFileSeek(f, -3, VKR_SEEK_END, &pos), 0u);
  EXPECT_EQ(pos, 7);
  char back[16] = {};
  EXPECT_EQ(VkrFileRead(f, back, 16, &done), 0u);
  EXPECT_EQ(done, 3u);
  EXPECT_STREQ(back, "789");
  EXPECT_EQ(VkrFileRead(f, back, 16, &done), 0u);
  EXPECT_EQ(done, 0u);  // end of file
  // The position is 10 after the reads, so this would land at -1. The refused seek must not move
  // it: the query after the size change still finds 10, by then beyond the 4 bytes left.
  EXPECT_EQ(VkrFileSeek(f, -11, VKR_SEEK_CUR, &pos), 0x83F40083u);
  EXPECT_EQ(VkrFileSetSize(f, 4, 0), 0u);
  EXPECT_EQ(VkrFileGetSize(f, &size), 0u);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(VkrFileSeek(f, 0, VKR_SEEK_CUR, &pos), 0u);
  EXPECT_EQ(pos, 10);  // the position stays
  EXPECT_EQ(VkrFileSetSize(f, 100000, 1), 0u);
  EXPECT_EQ(VkrFileSeek(f, 99999, VKR_SEEK_SET, nullptr), 0u);
  // Four bytes are asked for at 99999 of 100000, so just one is left to read.
  EXPECT_EQ(VkrFileRead(f, back, 4, &done), 0u);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(back[0], 0);  // extended with zeros
  EXPECT_EQ(VkrFileClose(f), 0u);

  // Read-only handles refuse writes.
  ASSERT_EQ(VkrFileOpen(path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ, &f), 0u);
  EXPECT_TRUE(VKR_FAILED(VkrFileWrite(f, "x", 1, &done)));
  EXPECT_EQ(VkrFileClose(f), 0u);
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

TEST(Platform, MappedViews) {
  const uint32_t g = VkrMapGranularity();
  ASSERT_GE(g, 4096u);
  WString path = NewTempFile();
  VkrFile f = nullptr;
  ASSERT_EQ(VkrFileOpen(path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READWRITE, &f), 0u);
  // Three granules let the view start at a nonzero offset, g, and still cover two whole granules
  // up to the file's end.
  std::vector<uint8_t> data(3 * g);
  Pattern(11).Fill(data.data(), data.size());
  uint32_t done;
  ASSERT_EQ(VkrFileWrite(f, data.data(), static_cast<uint32_t>(data.size()), &done), 0u);
  VkrMapping m = nullptr;
  ASSERT_EQ(VkrMappingCreate(f, VKR_ACCESS_READWRITE, &m), 0u);
  void* view = nullptr;
  EXPECT_EQ(VkrMapView(m, 1, g, &view), kInvalid);  // not on the granularity
  ASSERT_EQ(VkrMapView(m, g, 2 * g, &view), 0u);
  uint8_t* p = static_cast<uint8_t*>(view);
  EXPECT_EQ(memcmp(p, data.data() + g, 2 * g), 0);
  // One byte near the view's start and its very last one are flipped. View offsets 5 and 2 * g - 1
  // are file offsets g + 5 and 3 * g - 1, which are read back through the file handle once the
  // view and the mapping are gone.
  p[5] ^= 0xFF;
  p[2 * g - 1] ^= 0xFF;
  EXPECT_EQ(VkrUnmapView(view, 2 * g), 0u);
  VkrMappingClose(m);
  uint8_t b[1];
  VkrFileSeek(f, g + 5, VKR_SEEK_SET, nullptr);
  VkrFileRead(f, b, 1, &done);
  EXPECT_EQ(b[0], static_cast<uint8_t>(data[g + 5] ^ 0xFF));
  VkrFileSeek(f, 3 * g - 1, VKR_SEEK_SET, nullptr);
  VkrFileRead(f, b, 1, &done);
  EXPECT_EQ(b[0], static_cast<uint8_t>(data[3 * g - 1] ^ 0xFF));
  VkrFileClose(f);
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

// Page blocks of awkward sizes come back zeroed, writable to their last
// byte, and (natively) on a huge-page boundary; they read as zeros again
// after VkrPagesZero, keep the bytes of what a trim leaves, and are freed
// with the size they have.
TEST(Platform, PageBlocks) {
  // The sizes run from a single byte through one byte over 2 MiB to 9 MiB. For size 1 the first,
  // middle and last checks all fall on the same byte.
  for (size_t size : {size_t{1}, size_t{4096}, (size_t{2} << 20) + 1, size_t{9} << 20}) {
    uint8_t* p = static_cast<uint8_t*>(VkrPagesAlloc(size));
    ASSERT_NE(p, nullptr) << size;
#ifndef _WIN32
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t{2} << 20), 0u) << size;
#endif
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size / 2], 0);
    EXPECT_EQ(p[size - 1], 0);
    // The whole block is dirtied first; otherwise the zeros checked after VkrPagesZero could be
    // those of the allocation.
    memset(p, 0xA5, size);
    // Zeroed again, and still writable.
    VkrPagesZero(p, size);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size / 2], 0);
    EXPECT_EQ(p[size - 1], 0);
    memset(p, 0x5A, size);
    // Trimmed to half: the kept half keeps its bytes.
    if (size > 1) {
      // A block of one byte would be trimmed to 0, hence the other branch for it. After the trim
      // the block counts as size / 2, and that is the size it must be freed with.
      VkrPagesTrim(p, size, size / 2);
      EXPECT_EQ(p[size / 2 - 1], 0x5A);
      VkrPagesFree(p, size / 2);
    } else {
      VkrPagesFree(p, size);
    }
  }
  EXPECT_EQ(VkrPagesAlloc(0), nullptr);
  // So close to SIZE_MAX, rounding up to whole pages would wrap round to a small size; the call
  // must answer null instead.
  EXPECT_EQ(VkrPagesAlloc(SIZE_MAX - 100), nullptr);
  VkrPagesFree(nullptr, 10);  // no effect
}

TEST(Platform, Wildcards) {
  struct Case {
    const VKR_WCHAR* name;
    const VKR_WCHAR* pattern;
    int match;
  };
  // A star may stand for nothing ("ft30.dll"), and the pattern must cover the whole name, so
  // "ft30x.dllx" fails. In "abcb" against "a*b" the star has to reach past the first b to the last
  // one. A null pattern accepts a name, while a null name fails even against a lone star.
  const Case cases[] = {
      {T16("ft30bmp.dll"), T16("ft30*.dll"), 1}, {T16("ft30.dll"), T16("ft30*.dll"), 1},
      {T16("ft3.dll"), T16("ft30*.dll"), 0},     {T16("ft30x.dllx"), T16("ft30*.dll"), 0},
      {T16("abc"), T16("a?c"), 1},               {T16("ac"), T16("a?c"), 0},
      {T16("anything"), T16("*"), 1},            {T16(""), T16("*"), 1},
      {T16("abcb"), T16("a*b"), 1},              {T16("abcbd"), T16("a*b"), 0},
      {T16("a.b.c"), T16("*.c"), 1},             {T16("aXbXc"), T16("a*b*c"), 1},
      {T16("name"), nullptr, 1},                 {nullptr, T16("*"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VkrNameMatches(c.name, c.pattern), c.match);
#if defined(_WIN32)
  EXPECT_EQ(VkrNameMatches(T16("FT30BMP.DLL"), T16("ft30*.dll")), 1);
#else
  EXPECT_EQ(VkrNameMatches(T16("FT30BMP.DLL"), T16("ft30*.dll")), 0);
#endif
}

TEST(Platform, FolderEnumeration) {
  WString folder = TempFolder();
  WString base = NewTempFile(T16("vkf"));  // vkfXXXX.tmp: a stem no other test uses
  // Cuts the folder in front and the four units of ".tmp" behind, so vkf1A2B.tmp leaves vkf1A2B.
  // The base file stays until the end of the test, which keeps its name taken.
  WString stem = base.substr(folder.size(), base.size() - folder.size() - 4);
  std::vector<WString> names = {stem + T16("a.dll"), stem + T16("b.dll"), stem + T16("c.txt"),
                                stem + T16("d.dllx"), stem + T16("E.DLL")};
  for (const WString& n : names) {
    VkrFile f = nullptr;
    ASSERT_EQ(VkrFileOpen((folder + n).c_str(), VKR_OPEN_CREATE, VKR_ACCESS_WRITE, &f), 0u);
    VkrFileClose(f);
  }
  WString pattern = stem + T16("*.dll");
  VkrFind find = nullptr;
  ASSERT_EQ(VkrFindOpen(folder.c_str(), pattern.c_str(), &find), 0u);
  // A set, because the order in which the folder yields its names is not part of the check.
  std::set<WString> found;
  VKR_WCHAR name[512];
  uint32_t st;
  while ((st = VkrFindNext(find, name, 512)) == 0) found.insert(name);
  // The loop stops at any nonzero status, so this makes sure it was the end of the names and not a
  // failure.
  EXPECT_EQ(st, 0x82030002u);
  VkrFindClose(find);
  std::set<WString> want = {names[0], names[1]};
#if defined(_WIN32)
  want.insert(names[4]);
#endif
  EXPECT_EQ(found, want);

  // A name that does not fit is kept for the next call.
  ASSERT_EQ(VkrFindOpen(folder.c_str(), (stem + T16("a.*")).c_str(), &find), 0u);
  // The stem alone is longer than four units, so the name cannot fit.
  EXPECT_EQ(VkrFindNext(find, name, 4), 0x820303EBu);
  EXPECT_EQ(VkrFindNext(find, name, 512), 0u);
  EXPECT_EQ(WString(name), names[0]);
  VkrFindClose(find);

  for (const WString& n : names) EXPECT_EQ(VkrDeleteFile((folder + n).c_str()), 0u);
  VkrDeleteFile(base.c_str());
  WString missing = folder + T16("vkr-no-folder");
  // A missing folder is reported when the search is opened, not at the first name.
  EXPECT_EQ(VkrFindOpen(missing.c_str(), T16("*"), &find), 0x83F40003u);
}

TEST(Platform, Modules) {
  VKR_WCHAR folder[1024];
  uint32_t length = 0;
  // The address of a function picks the module whose folder is wanted, here the one that holds
  // VkrPathSeparator.
  ASSERT_EQ(VkrModuleFolder(reinterpret_cast<const void*>(&VkrPathSeparator), folder, 1024, &length), 0u);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(folder[length - 1], VkrPathSeparator());
  EXPECT_EQ(VkrModuleFolder(reinterpret_cast<const void*>(&VkrPathSeparator), folder, 2, &length),
            0x820303EBu);
  // Asked again with full room, since folder and length are used below and the call before this
  // one failed.
  ASSERT_EQ(VkrModuleFolder(reinterpret_cast<const void*>(&VkrPathSeparator), folder, 1024, &length), 0u);
#if defined(_WIN32)
  WString runtime = WString(folder) + T16("vqrt30.dll");
#else
  WString runtime = WString(folder) + T16("libvqrt30.so");
#endif
  VkrModule m = nullptr;
  ASSERT_EQ(VkrModuleLoad(runtime.c_str(), &m), 0u);
  // Must agree with the exported function in calling convention and return type, as the cast from
  // the symbol checks neither.
  typedef VKR_WCHAR(VKR_CALL * SeparatorProc)(void);
  SeparatorProc proc = reinterpret_cast<SeparatorProc>(VkrModuleSymbol(m, "VkrPathSeparator"));
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc(), VKR_PATH_SEPARATOR);
  EXPECT_EQ(VkrModuleSymbol(m, "NoSuchSymbolAnywhere"), nullptr);
  VkrModuleFree(m);

  // Not a module, and no file at all.
  WString text = NewTempFile();
  VkrFile f = nullptr;
  ASSERT_EQ(VkrFileOpen(text.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_WRITE, &f), 0u);
  uint32_t done;
  VkrFileWrite(f, "not a module", 12, &done);
  VkrFileClose(f);
  uint32_t st = VkrModuleLoad(text.c_str(), &m);
  EXPECT_TRUE(VKR_FAILED(st));
  // m still held the handle freed above, so a null here shows that a failed load clears it.
  EXPECT_EQ(m, nullptr);
#if !defined(_WIN32)
  EXPECT_EQ(st, 0x83F400C1u);
#endif
  VkrDeleteFile(text.c_str());
  EXPECT_TRUE(VKR_FAILED(VkrModuleLoad((WString(folder) + T16("vkr-missing.so")).c_str(), &m)));
}

TEST(Platform, SystemQueries) {
  EXPECT_GT(os_ver(), 0u);
#if defined(_WIN32)
  // On Windows bit 0 may be set or not; all other bits must be clear.
  EXPECT_EQ(os_featuresFlags() & ~1u, 0u);
#else
  EXPECT_EQ(os_featuresFlags(), 0u);
#endif
}

}  // namespace

// The shared library's plug-in scan, seen from a host: every case copies the
// library, its two companions and a choice of plug-ins (under chosen names)
// into a fresh temporary folder, loads that copy, asks the format queries,
// unloads it and reads the plug-ins' log of what happened to them.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char kSuffix[] = ".dll";
#else
const char kSuffix[] = ".so";
#endif

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

using CountFn = uint32_t (*)();
using IdFn = uint32_t (*)(uint32_t, uint32_t*);

// One loaded copy of the library.
class LibraryCopy {
 public:
  ~LibraryCopy() { Unload(); }
  bool Load(const fs::path& file) {
#if defined(_WIN32)
    handle_ = LoadLibraryExW(file.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
#else
    handle_ = dlopen(file.string().c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!handle_) return false;
    count_ = reinterpret_cast<CountFn>(Symbol("IMG_GetSupportedFormatsCount"));
    id_ = reinterpret_cast<IdFn>(Symbol("IMG_GetFormatID"));
    flags_ = reinterpret_cast<IdFn>(Symbol("IMG_GetFormatFlags"));
    return count_ && id_ && flags_;
  }
  void Unload() {
    if (!handle_) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
  }
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count_(); ++i) {
      uint32_t id = 0;
      EXPECT_EQ(0u, id_(i, &id));
      ids.push_back(id);
    }
    return ids;
  }
  uint32_t Flags(uint32_t index) {
    uint32_t f = 0;
    EXPECT_EQ(0u, flags_(index, &f));
    return f;
  }

 private:
  void* Symbol(const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
  }
  void* handle_ = nullptr;
  CountFn count_ = nullptr;
  IdFn id_ = nullptr;
  IdFn flags_ = nullptr;
};

void SetLogVariable(const std::string& value) {
#if defined(_WIN32)
  _putenv_s("VKR_TESTPLUGIN_LOG", value.c_str());
#else
  setenv("VKR_TESTPLUGIN_LOG", value.c_str(), 1);
#endif
}

// File names of a folder in the order the file system lists them.
std::vector<std::string> ListInFileSystemOrder(const fs::path& folder) {
  std::vector<std::string> names;
#if defined(_WIN32)
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder / L"*").wstring().c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fs::path(data.cFileName).string());
  } while (FindNextFileW(h, &data));
  FindClose(h);
#else
  DIR* d = opendir(folder.string().c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (e->d_type == DT_REG) names.push_back(e->d_name);
  closedir(d);
#endif
  return names;
}

// The ids the library registers itself, in their order.
const uint32_t kBuiltinIds[] = {FourCC('B', 'M', 'P', ' '), FourCC('W', 'M', 'F', ' '), FourCC('A', 'M', 'F', ' '),
                                FourCC('E', 'M', 'F', ' ')};

std::vector<uint32_t> TestIds(char c) {
  return {FourCC('V', 'K', c, '1'), FourCC('V', 'K', c, '2'), FourCC('V', 'K', c, '3')};
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    std::ostringstream name;
#if defined(_WIN32)
    name << "vkrscan-" << GetCurrentProcessId() << "-" << ++serial;
#else
    name << "vkrscan-" << getpid() << "-" << ++serial;
#endif
    dir_ = fs::temp_directory_path() / name.str();
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directories(dir_));
    for (const char* f : {VKR_LIB_FILE, VKR_RUNTIME_FILE, VKR_CODEC_FILE}) Copy(f, fs::path(f).filename());
    log_ = dir_ / "plugins.log";
    SetLogVariable(log_.string());
  }
  void TearDown() override {
    lib_.Unload();
    SetLogVariable("");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Copy(const fs::path& from, const fs::path& name) {
    std::error_code ec;
    fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
  }
  // A test plug-in copied next to the library as name (suffix added).
  void AddPlugin(const std::string& plugin, const std::string& name) {
    Copy(fs::path(VKR_TEST_PLUGIN_DIR) / (plugin + VKR_TEST_PLUGIN_SUFFIX), name + kSuffix);
  }
  void LoadCopy() { ASSERT_TRUE(lib_.Load(dir_ / fs::path(VKR_LIB_FILE).filename())) << LoadError(); }
  static std::string LoadError() {
#if defined(_WIN32)
    return "error " + std::to_string(GetLastError());
#else
    const char* e = dlerror();
    return e ? e : "";
#endif
  }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
  // Number of built-in formats: those at the front with built-in ids.
  static size_t BuiltinCount(const std::vector<uint32_t>& ids) {
    size_t n = 0;
    while (n < ids.size() && n < 4 && ids[n] == kBuiltinIds[n]) ++n;
    return n;
  }
  fs::path dir_;
  fs::path log_;
  LibraryCopy lib_;
};

TEST_F(ScanTest, WithoutPluginsOnlyTheBuiltInFormats) {
  LoadCopy();
  std::vector<uint32_t> ids = lib_.Ids();
  EXPECT_EQ(BuiltinCount(ids), ids.size());
  EXPECT_TRUE(Log().empty());
}

TEST_F(ScanTest, PluginFormatsFollowTheBuiltIns) {
  AddPlugin("ft30test", "ft30test");
  LoadCopy();
  std::vector<uint32_t> ids = lib_.Ids();
  size_t base = BuiltinCount(ids);
  // Of the plug-in's seven formats three pass: the one-slot vector table,
  // the saver without decoder and type 25, the refused index and the one
  // without GetParams are skipped.
  ASSERT_EQ(base + 3, ids.size());
  EXPECT_EQ(TestIds('T'), std::vector<uint32_t>(ids.begin() + base, ids.end()));
  EXPECT_EQ(0x1F00030u, lib_.Flags(uint32_t(base)));  // every slot, plus the module's own bit
  EXPECT_EQ(0x1800030u, lib_.Flags(uint32_t(base + 1)));
  EXPECT_EQ(0x1000010u, lib_.Flags(uint32_t(base + 2)));  // default type 25: not writable
  EXPECT_EQ((std::vector<std::string>{"attach ft30test", "info ft30test", "init ft30test"}), Log());
  lib_.Unload();
  EXPECT_EQ((std::vector<std::string>{"attach ft30test", "info ft30test", "init ft30test", "term ft30test",
                                      "detach ft30test"}),
            Log());
}

TEST_F(ScanTest, PluginsRegisterInFileSystemOrder) {
  AddPlugin("ft30test", "ft30test");
  AddPlugin("ft30tflg", "ft30flags");
  AddPlugin("ft30test", "ft30again");  // the same module under another name
  LoadCopy();
  std::vector<uint32_t> ids = lib_.Ids();
  size_t base = BuiltinCount(ids);
  std::vector<uint32_t> expected(ids.begin(), ids.begin() + base);
  std::vector<std::string> order;
  for (const std::string& name : ListInFileSystemOrder(dir_)) {
    if (name.compare(0, 4, "ft30") != 0) continue;
    order.push_back(name);
    std::vector<uint32_t> t = TestIds(name == std::string("ft30flags") + kSuffix ? 'F' : 'T');
    expected.insert(expected.end(), t.begin(), t.end());
  }
  ASSERT_EQ(3u, order.size());
  EXPECT_EQ(expected, ids);
  // Unloading terminates and releases the modules in registration order.
  lib_.Unload();
  std::vector<std::string> log = Log();
  std::vector<std::string> terms;
  for (const std::string& line : log)
    if (line.compare(0, 5, "term ") == 0) terms.push_back(line.substr(5));
  std::vector<std::string> expectedTerms;
  for (const std::string& name : order) expectedTerms.push_back(name.find("flags") != std::string::npos ? "ft30tflg" : "ft30test");
  EXPECT_EQ(expectedTerms, terms);
  // Each of the three files was its own module, and each was released.
  EXPECT_EQ(2, std::count(log.begin(), log.end(), std::string("detach ft30test")));
  EXPECT_EQ(1, std::count(log.begin(), log.end(), std::string("detach ft30tflg")));
}

TEST_F(ScanTest, BuiltInMetafileModuleNameIsSkippedInAnyCase) {
  for (const char* name : {"FT30XMF", "ft30Xmf", "ft30xmf"}) {
    AddPlugin("ft30test", name);
#if !defined(_WIN32)
    break;  // names differing only in case are one file on Windows only
#endif
  }
  LoadCopy();
  std::vector<uint32_t> ids = lib_.Ids();
  EXPECT_EQ(BuiltinCount(ids), ids.size());
  EXPECT_TRUE(Log().empty());
}

struct RefusedCase {
  const char* plugin;
  std::vector<std::string> log;  // what the scan did to it
};

TEST_F(ScanTest, RefusedPluginsAreUnloadedAndAddNothing) {
  const RefusedCase cases[] = {
      {"ft30told", {"attach ft30told", "info ft30told", "detach ft30told"}},
      {"ft30tnoe", {"attach ft30tnoe", "detach ft30tnoe"}},
      {"ft30tini", {"attach ft30tini", "info ft30tini", "init ft30tini", "detach ft30tini"}},
      {"ft30tzer", {"attach ft30tzer", "info ft30tzer", "detach ft30tzer"}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.plugin);
    fs::remove(log_);
    fs::path copy = dir_ / (std::string("ft30") + "refused" + kSuffix);
    fs::remove(copy);
    AddPlugin(c.plugin, "ft30refused");
    LoadCopy();
    std::vector<uint32_t> ids = lib_.Ids();
    EXPECT_EQ(BuiltinCount(ids), ids.size());
    EXPECT_EQ(c.log, Log());
    lib_.Unload();
    EXPECT_EQ(c.log, Log());  // nothing more at unload: no TermModule
  }
}

TEST_F(ScanTest, FilesThatAreNotModulesAreSkipped) {
  {
    std::ofstream junk(dir_ / (std::string("ft30junk") + kSuffix));
    junk << "not a module";
  }
  fs::create_directories(dir_ / (std::string("ft30folder") + kSuffix));
  AddPlugin("ft30test", "ft30test");
  LoadCopy();
  std::vector<uint32_t> ids = lib_.Ids();
  size_t base = BuiltinCount(ids);
  EXPECT_EQ(TestIds('T'), std::vector<uint32_t>(ids.begin() + base, ids.end()));
}

TEST_F(ScanTest, LoadingRunsNoPluginCodeAndTheFirstQueryScans) {
  // ft30tthr's initialisation starts a thread that loads a library and waits
  // for it: under the loader lock it could not end and the plug-in would be
  // refused (or the process hang).
  AddPlugin("ft30tthr", "ft30tthr");
  LoadCopy();
  EXPECT_TRUE(Log().empty());  // nothing loaded while the library loads
  std::vector<uint32_t> ids = lib_.Ids();
  size_t base = BuiltinCount(ids);
  EXPECT_EQ(TestIds('T'), std::vector<uint32_t>(ids.begin() + base, ids.end()));
  EXPECT_EQ((std::vector<std::string>{"attach ft30tthr", "info ft30tthr", "init ft30tthr", "thread ft30tthr"}), Log());
  lib_.Unload();
  EXPECT_EQ((std::vector<std::string>{"attach ft30tthr", "info ft30tthr", "init ft30tthr", "thread ft30tthr",
                                      "term ft30tthr", "detach ft30tthr"}),
            Log());
}

TEST_F(ScanTest, UnloadWithoutAQueryLoadsNoPlugin) {
  AddPlugin("ft30test", "ft30test");
  LoadCopy();
  lib_.Unload();
  EXPECT_TRUE(Log().empty());
}

// The child of ProcessExitRunsNoPluginCode: loads the library copy, asks the
// format count and ends the process with the library still loaded.
LibraryCopy* g_kept = nullptr;  // never unloaded: the library stays loaded
int ExitWithLibrary(const char* file) {
  g_kept = new LibraryCopy;
  if (!g_kept->Load(file)) return 2;
  return g_kept->Ids().empty() ? 3 : 0;
}

// Runs this test binary as the child above; its exit code, or -1.
int RunExitChild(const fs::path& library) {
#if defined(_WIN32)
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return -1;
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --exit-with-library \"" + library.wstring() + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
#else
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string lib = library.string();
  char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--exit-with-library"),
                  const_cast<char*>(lib.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

TEST_F(ScanTest, ProcessExitRunsNoPluginCode) {
  // At process exit the plug-ins have had their detach (their static
  // destructors, their finalisation) before the library's own: terminating
  // them then would run code of a finalised module, so nothing is released.
  AddPlugin("ft30test", "ft30test");
  EXPECT_EQ(0, RunExitChild(dir_ / fs::path(VKR_LIB_FILE).filename()));
  EXPECT_EQ((std::vector<std::string>{"attach ft30test", "info ft30test", "init ft30test", "detach ft30test"}), Log());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--exit-with-library") {
    const int rc = ExitWithLibrary(argv[2]);
    fflush(nullptr);
#if defined(_WIN32)
    ExitProcess(static_cast<UINT>(rc));
#else
    exit(rc);
#endif
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

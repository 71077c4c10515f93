// The export directory of vkrlib30.dll matches exports/vkrlib30.def: every
// function at its ordinal, by name or (NONAME) without one, nothing else,
// and no ordinal 189 or 190.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "export_lists.h"

namespace {

// Value of the map that ReadExportDirectory fills by ordinal. It starts without a name and gets
// one only if the name table refers to it, which is how the test tells NONAME exports from named
// ones.
struct PeExport {
  std::string name;  // empty: ordinal only
};

// Ordinal -> export, read from the loaded module's export directory.
bool ReadExportDirectory(HMODULE module, std::map<uint32_t, PeExport>* out) {
  // A module handle is the base address of the mapped image, so the relative addresses in the
  // headers are simply added to it, with no translation through the section table.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    return false;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0 || dir.Size == 0) return false;
  const auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* functions = reinterpret_cast<const DWORD*>(base + exp->AddressOfFunctions);
  const auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + exp->AddressOfNameOrdinals);
  // A zero address marks an unused ordinal. With Base 1, a zero in slot 188 keeps ordinal 189 out
  // of the map.
  for (DWORD i = 0; i < exp->NumberOfFunctions; ++i)
    if (functions[i] != 0) (*out)[exp->Base + i] = PeExport{};
  for (DWORD i = 0; i < exp->NumberOfNames; ++i) {
    // The name table's ordinals are indexes into functions, without Base. With Base 1, the value 5
    // means ordinal 6.
    uint32_t ordinal = exp->Base + nameOrdinals[i];
    auto it = out->find(ordinal);
    if (it == out->end()) return false;  // a name without a function
    it->second.name = reinterpret_cast<const char*>(base + names[i]);
  }
  return true;
}

TEST(DllExports, DirectoryMatchesTheDefFile) {
  // Finds the DLL only if it is already loaded and adds no reference, so nothing is freed at the
  // end.
  HMODULE module = GetModuleHandleW(L"vkrlib30.dll");
  ASSERT_NE(module, nullptr);
  std::map<uint32_t, PeExport> pe;
  ASSERT_TRUE(ReadExportDirectory(module, &pe));

  const std::vector<DefExport> def = DefExports();
  ASSERT_FALSE(def.empty());
  std::map<uint32_t, std::string> defByOrdinal;
  for (const DefExport& e : def) {
    // Recorded before the lookup, so the reverse check below knows every ordinal of the .def file.
    defByOrdinal[e.ordinal] = e.name;
    auto it = pe.find(e.ordinal);
    if (it == pe.end()) {
      ADD_FAILURE() << e.name << " @" << e.ordinal << " is not exported";
      continue;
    }
    EXPECT_EQ(it->second.name, e.noName ? std::string() : e.name) << "@" << e.ordinal;
    // The loader agrees: the ordinal reaches the same code as the name.
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
    // Needed beside the comparison below, which two null pointers would pass.
    EXPECT_NE(byOrdinal, nullptr) << e.name;
    FARPROC byName = GetProcAddress(module, e.name.c_str());
    if (e.noName) {
      // A lookup by name searches the name table, where a NONAME function has no entry.
      EXPECT_EQ(byName, nullptr) << e.name << " has a name";
    } else {
      EXPECT_EQ(byName, byOrdinal) << e.name;
    }
  }
  // The reverse direction: the loop above finds missing exports, this one finds extra ones.
  for (const auto& p : pe)
    EXPECT_TRUE(defByOrdinal.count(p.first)) << "@" << p.first << " " << p.second.name << " is not in the .def file";

  // The gap is checked twice, in the directory as read here and through the loader's own lookup.
  for (uint32_t missing : {189u, 190u}) {
    EXPECT_EQ(pe.count(missing), 0u) << missing;
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(missing)), nullptr) << missing;
  }
}

}  // namespace

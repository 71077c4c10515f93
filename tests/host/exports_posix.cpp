// The native library's dynamic symbol table holds exactly the functions of
// the export lists.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "export_lists.h"
#include "vkrlib30.h"

namespace {

// dladdr finds the loaded object that contains the address of IMG_IsValidPageHandle, so the tests
// examine the file this process really uses. An empty string means the lookup failed.
std::string LibraryPath() {
  Dl_info info;
  memset(&info, 0, sizeof info);
  if (!dladdr(reinterpret_cast<void*>(&IMG_IsValidPageHandle), &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

// A file that cannot be opened gives an empty vector, which ExportedSymbols then refuses by its
// size check.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  fclose(f);
  return data;
}

// Names of the defined, visible symbols of the .dynsym section.
bool ExportedSymbols(const std::vector<uint8_t>& elf, std::set<std::string>* functions,
                     std::set<std::string>* all) {
  // The size comes first, so that the magic and class bytes are read only when a whole header is
  // present.
  if (elf.size() < sizeof(Elf64_Ehdr) || memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
      elf[EI_CLASS] != ELFCLASS64)
    return false;
  Elf64_Ehdr eh;
  memcpy(&eh, elf.data(), sizeof eh);
  // The section table is copied as an array of Elf64_Shdr, so the file's entry size must match and
  // the table must end inside the file.
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > elf.size())
    return false;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  memcpy(sections.data(), elf.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its names.
    if (s.sh_link >= sections.size() || s.sh_entsize != sizeof(Elf64_Sym)) return false;
    const Elf64_Shdr& strtab = sections[s.sh_link];
    if (s.sh_offset + s.sh_size > elf.size() || strtab.sh_offset + strtab.sh_size > elf.size()) return false;
    const char* names = reinterpret_cast<const char*>(elf.data() + strtab.sh_offset);
    // Entry 0 is the reserved null symbol of every ELF symbol table.
    for (uint64_t i = 1; i < s.sh_size / sizeof(Elf64_Sym); ++i) {
      Elf64_Sym sym;
      memcpy(&sym, elf.data() + s.sh_offset + i * sizeof sym, sizeof sym);
      // Undefined symbols are imports from other libraries, not exports.
      if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
      unsigned bind = ELF64_ST_BIND(sym.st_info);
      unsigned vis = ELF64_ST_VISIBILITY(sym.st_other);
      if ((bind != STB_GLOBAL && bind != STB_WEAK) || (vis != STV_DEFAULT && vis != STV_PROTECTED)) continue;
      // strnlen stops at the end of the string table even if the last name has no terminator.
      std::string name(names + sym.st_name, strnlen(names + sym.st_name, strtab.sh_size - sym.st_name));
      all->insert(name);
      // Data symbols go into all but not into functions. A listed name exported as data therefore
      // fails the test, and an unlisted data symbol is still noticed.
      if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC) functions->insert(name);
    }
    return true;
  }
  return false;
}

// Limits the search for unlisted exports to the library's own names, so that other symbols, such
// as those of the C++ runtime, do not fail it. Ordinal-only names like BuildToneTable lack the
// prefixes and need the set.
bool LooksLikeOurs(const std::string& name, const std::set<std::string>& ordinalOnly) {
  return name.compare(0, 4, "IMG_") == 0 || name.compare(0, 4, "VKR_") == 0 || ordinalOnly.count(name) != 0;
}

TEST(NativeExports, EveryListedFunctionResolves) {
  // RTLD_NOLOAD returns a handle only if the library is already loaded. It still adds a reference,
  // which dlclose gives back.
  void* lib = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << LibraryPath();
  for (const std::string& name : MapGlobals()) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  dlclose(lib);
}

TEST(NativeExports, DynamicSymbolTableHoldsNothingElse) {
  const std::string path = LibraryPath();
  ASSERT_FALSE(path.empty());
  std::set<std::string> functions, all;
  ASSERT_TRUE(ExportedSymbols(ReadFile(path), &functions, &all)) << path;

  std::set<std::string> listed, ordinalOnly;
  for (const DefExport& e : DefExports()) {
    if (e.windowsOnly) continue;
    listed.insert(e.name);
    if (e.noName) ordinalOnly.insert(e.name);
  }
  // Shows that the set was filled from the noName flags; with an empty set LooksLikeOurs would go
  // by the prefixes alone.
  ASSERT_TRUE(ordinalOnly.count("BuildToneTable"));
  for (const std::string& name : listed) EXPECT_TRUE(functions.count(name)) << name << " is not an exported function";
  for (const std::string& name : all)
    if (LooksLikeOurs(name, ordinalOnly)) {
      EXPECT_TRUE(listed.count(name)) << name << " is exported but not listed";
    }
}

}  // namespace

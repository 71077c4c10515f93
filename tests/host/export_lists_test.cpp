// The two export lists agree: every function has one fixed ordinal in the
// .def file and the same names are in the native version script.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "export_lists.h"

namespace {

bool OrdinalOnly(uint32_t ordinal) { return ordinal == 191 || (ordinal >= 193 && ordinal <= 198); }

TEST(ExportLists, DefHasFixedUniqueOrdinals) {
  const std::vector<DefExport> def = DefExports();
  std::map<std::string, uint32_t> byName;
  std::set<uint32_t> ordinals;
  for (const DefExport& e : def) {
    EXPECT_NE(e.ordinal, 0u) << e.name << " has no ordinal";
    EXPECT_TRUE(byName.emplace(e.name, e.ordinal).second) << e.name << " listed twice";
    EXPECT_TRUE(ordinals.insert(e.ordinal).second) << "ordinal " << e.ordinal << " used twice";
    EXPECT_NE(e.ordinal, 189u) << e.name;
    EXPECT_NE(e.ordinal, 190u) << e.name;
    // Exactly the ordinal-only functions have no name in the table.
    EXPECT_EQ(e.noName, OrdinalOnly(e.ordinal)) << e.name << " @" << e.ordinal;
  }
  // Fixed ordinals of the frame functions.
  const std::pair<const char*, uint32_t> fixed[] = {
      {"IMG_Err_FormatErrorCode", 1}, {"IMG_Err_FormatFacility", 2}, {"IMG_Err_FormatSeverity", 3},
      {"IMG_IsValidImageHandle", 4},  {"IMG_IsValidPageHandle", 5},  {"VKR_Alloc", 6},
      {"VKR_Free", 7},                {"BuildToneTable", 198}};
  for (const auto& f : fixed) EXPECT_EQ(byName[f.first], f.second) << f.first;
}

TEST(ExportLists, MapNamesTheSameFunctions) {
  std::set<std::string> def, map;
  std::set<std::string> windowsOnly;
  for (const DefExport& e : DefExports()) (e.windowsOnly ? windowsOnly : def).insert(e.name);
  for (const std::string& n : MapGlobals()) EXPECT_TRUE(map.insert(n).second) << n << " listed twice";
  ASSERT_FALSE(def.empty());
  for (const std::string& n : def) EXPECT_TRUE(map.count(n)) << n << " missing in vkrlib30.map";
  for (const std::string& n : windowsOnly) EXPECT_FALSE(map.count(n)) << n << " is Windows only";
  for (const std::string& n : map) EXPECT_TRUE(def.count(n)) << n << " missing in vkrlib30.def";
}

}  // namespace

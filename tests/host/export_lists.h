// The library's two export lists as the tests read them: exports/vkrlib30.def
// (names, ordinals, NONAME) and exports/vkrlib30.map (the native version
// script).  Their texts come from a header generated at configure time.
#ifndef VKR_TESTS_HOST_EXPORT_LISTS_H
#define VKR_TESTS_HOST_EXPORT_LISTS_H

#include <stdint.h>
#include <stdlib.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vkr_export_lists.h"  // kVkrExportsDefText, kVkrExportsMapText

struct DefExport {
  std::string name;
  uint32_t ordinal;  // 0: none given
  bool noName;
  bool windowsOnly;  // between "; Windows only" and "; end Windows only": not native
};

// Entries of the EXPORTS section: "name [@ordinal] [NONAME] [DATA]"; ';'
// starts a comment.
inline std::vector<DefExport> ParseDefExports(const std::string& text) {
  std::vector<DefExport> out;
  std::istringstream lines(text);
  std::string line;
  bool inExports = false, windowsOnly = false;
  while (std::getline(lines, line)) {
    size_t semi = line.find(';');
    if (semi != std::string::npos) {
      std::string comment = line.substr(semi);
      while (!comment.empty() && (comment.back() == '\r' || comment.back() == ' ')) comment.pop_back();
      if (comment == "; Windows only") windowsOnly = true;
      if (comment == "; end Windows only") windowsOnly = false;
      line.resize(semi);
    }
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "EXPORTS") {
      inExports = true;
      continue;
    }
    if (first == "LIBRARY" || first == "NAME" || first == "DESCRIPTION") {
      inExports = false;
      continue;
    }
    if (!inExports) continue;
    DefExport e{first, 0, false, windowsOnly};
    std::string w;
    while (words >> w) {
      if (w[0] == '@') e.ordinal = static_cast<uint32_t>(strtoul(w.c_str() + 1, nullptr, 10));
      else if (w == "NONAME") e.noName = true;
    }
    out.push_back(e);
  }
  return out;
}

// Names of the "global:" part of a version script, up to "local:".
inline std::vector<std::string> ParseMapGlobals(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {  // drop /* ... */ comments
    if (text.compare(i, 2, "/*") == 0) {
      size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) break;
      i = end + 1;
      continue;
    }
    plain += text[i];
  }
  std::vector<std::string> out;
  std::istringstream words(plain);
  std::string w;
  bool inGlobal = false;
  while (words >> w) {
    if (w == "global:") {
      inGlobal = true;
    } else if (w == "local:") {
      inGlobal = false;
    } else if (inGlobal && w.size() > 1 && w.back() == ';') {
      out.push_back(w.substr(0, w.size() - 1));
    }
  }
  return out;
}

inline std::vector<DefExport> DefExports() { return ParseDefExports(kVkrExportsDefText); }
inline std::vector<std::string> MapGlobals() { return ParseMapGlobals(kVkrExportsMapText); }

#endif

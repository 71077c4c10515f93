// vkrimg - command-line host of the vkrlib30 imaging library.
//
// Uses only the public interface (vkrlib30.h, and the descriptor records of
// vkrsdk30.h to print format parameters), as any host would.
//
//   vkrimg info FILE...              format, pages, sizes, parameters
//   vkrimg formats                   registered formats and save parameters
//   vkrimg convert IN OUT [ops...]   load, apply operations in order, save
//   vkrimg demo [DIR]                built-in sample through a pipeline
//   vkrimg hist FILE [--plot OUT]    per-channel histograms (ops_tone.cpp)
//
// Contents
//   text        UTF-8 <-> 16-bit text, wide paths
//   reporting   status lines, progress bar, Ctrl-C
//   formats     lookup by extension or id, parameter descriptors
//   operations  parsing and applying convert's operations
//   commands    info, formats, convert, demo
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <errno.h>

#include <chrono>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <shellapi.h>
// Both branches give the terminal test one name. main applies it to descriptor 2 because the
// progress bar is written to stderr, and its carriage returns would clutter a redirected log.
#define VKR_ISATTY(fd) _isatty(fd)
#else
#include <sys/stat.h>
#include <unistd.h>
#define VKR_ISATTY(fd) isatty(fd)
#endif

#include "tools/vkrimg/ops.h"
#include "vkrlib30.h"
#include "vkrsdk30.h"

namespace vkrimg {
namespace {

using WString = std::basic_string<VKR_WCHAR>;

// ---- text -------------------------------------------------------------------

WString Widen(const std::string& s) {
  // Decodes UTF-8 by the lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
  // otherwise four. Each continuation byte adds its low six bits, so E2 82 AC becomes (2 << 12) |
  // (2 << 6) | 0x2C = 0x20AC.
  WString out;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = static_cast<uint8_t>(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the text is taken as a single byte, so the lines below
    // cannot read past the string. The byte itself then becomes the code unit: a lone final C3
    // turns into U+00C3.
    if (i + n > s.size()) n = 1;
    if (n == 2) c = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    if (n == 3) c = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (n == 4) c = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    i += n;
    if (c >= 0x10000) {
      // Code points above the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600 after the
      // subtraction; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
      c -= 0x10000;
      out += static_cast<VKR_WCHAR>(0xD800 + (c >> 10));
      out += static_cast<VKR_WCHAR>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<VKR_WCHAR>(c);
    }
  }
  return out;
}

// The reverse of Widen, driven by an explicit length, so the text needs no terminator. The value
// of the code point picks one to four bytes, with six bits in each continuation byte.
std::string Narrow(const VKR_WCHAR* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. The unit after a high surrogate is expected to be a low one. A high
    // surrogate that ends the text stays as it is and is written as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Folds ASCII letters and leaves other bytes alone, so UTF-8 sequences stay intact and the result
// does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reads the id from its highest byte down, so 0x464D5420 prints as "FMT ". A byte outside
// printable ASCII becomes '?', which means the text cannot always be turned back into the id.
std::string FourCC(uint32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((id >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// The inverse of FourCC for short names: missing characters are filled with spaces, so "FMT" gives
// the same id as "FMT ". Empty or longer text gives 0, which FindWritableFormat, FindDescriptor
// and ParseBytes take as "no id".
uint32_t ParseFourCC(const std::string& s) {
  if (s.size() > 4 || s.empty()) return 0;
  std::string p = s;
  while (p.size() < 4) p += ' ';
  // Each character passes through uint8_t first, so one above 0x7F does not spread its sign over
  // the other bytes. The first is widened to uint32_t because a shift by 24 could otherwise reach
  // the sign bit of an int.
  return (static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24) | (static_cast<uint8_t>(p[1]) << 16) |
         (static_cast<uint8_t>(p[2]) << 8) | static_cast<uint8_t>(p[3]);
}

// ---- reporting ----------------------------------------------------------------

volatile sig_atomic_t g_interrupted = 0;
bool g_narrow = false;  // --narrow: paths and texts through the library's 8-bit entry points
bool g_progressVisible = false;
// -1 means no limit, while 0 stops at the very first tick.
long g_stopAfterTicks = -1;  // testing aid: stop the operation after N ticks
// Counts over the whole run: loading, page operations and saving that report through Progress
// share it, and nothing sets it back to zero.
long g_ticks = 0;
// -1 means no bar is on the screen. EndProgress relies on this to erase a line only when one was
// drawn.
int g_lastPercent = -1;

// A signal handler may do very little, so this sets a flag and leaves the stopping to Progress at
// its next call. The flag is not cleared again, so later operations stop at their first tick as
// well.
void OnInterrupt(int) { g_interrupted = 1; }

// The callback handed to the library: 1 lets the operation go on and 0 asks it to stop. With a
// limit of 3, ticks one to three return 1 and the fourth returns 0. The stop tests come before the
// drawing, so they work when stderr is not a terminal.
int VKR_CALL Progress(uint32_t position, uint32_t total, int64_t) {
  ++g_ticks;
  if (g_stopAfterTicks >= 0 && g_ticks > g_stopAfterTicks) return 0;
  if (g_interrupted) return 0;
  if (g_progressVisible && total > 0) {
    // The product is formed in 64 bits because position * 100 leaves the 32-bit range from about
    // 43 million on.
    int percent = static_cast<int>(static_cast<uint64_t>(position) * 100 / total);
    // Redraws when the whole percentage changes, so a callback that fires very often does not
    // flood the terminal.
    if (percent != g_lastPercent) {
      g_lastPercent = percent;
      // The bar has 25 cells of 4% each. At 60%, 15 marks are cut from the string by the precision
      // and the empty string is padded to the remaining 10 blanks.
      int bars = percent / 4;
      fprintf(stderr, "\r[%.*s%*s] %3d%%", bars, "#########################", 25 - bars, "", percent);
      fflush(stderr);
    }
  }
  return 1;
}

void EndProgress() {
  // The bar line is 32 characters long, so 40 blanks cover it. The second carriage return puts the
  // cursor back at the left edge for the message that follows.
  if (g_progressVisible && g_lastPercent >= 0) fprintf(stderr, "\r%*s\r", 40, "");
  g_lastPercent = -1;
}

}  // namespace

// Builds the line in steps, starting from fallback texts that stay in place where the library has
// none. The longest parts together make 365 characters, so the 400-byte line does not cut them.
std::string StatusText(uint32_t status) {
  char severity[32] = "", facility[64] = "Unknown facility", message[256] = "Unknown error";
  IMG_Err_FormatSeverity(status, severity, sizeof severity);
  // A call without a buffer serves as a test of whether the facility is known. The error text is
  // looked up just in the known case; otherwise "Unknown error" stays.
  if (IMG_Err_FormatFacility(status, nullptr, 0) < 0) {
    snprintf(facility, sizeof facility, "Invalid error code");
  } else {
    IMG_Err_FormatFacility(status, facility, sizeof facility);
    if (IMG_Err_FormatErrorCode(status, message, sizeof message) < 0) snprintf(message, sizeof message, "Unknown error");
  }
  char line[400];
  snprintf(line, sizeof line, "%s [0x%08X] %s: %s", severity, status, facility, message);
  return line;
}

namespace {

// Prints "vkrimg: WHAT: <status line>" for a failure; true when it failed.
bool Failed(uint32_t status, const std::string& what) {
  // Runs before the status is looked at, so the bar also disappears after a successful step.
  // Warnings are not failures here, and the caller goes on.
  EndProgress();
  if (!IMG_FAILED(status)) return false;
  fprintf(stderr, "vkrimg: %s: %s\n", what.c_str(), StatusText(status).c_str());
  return true;
}

// ---- formats --------------------------------------------------------------------

struct FormatEntry {
  // index is the format's place in the library's list and is what the parameter functions take. id
  // is the four-character code that pages carry under 'FMT ' and that users name. Keep the two
  // apart when passing them on.
  uint32_t index, id, flags;
  std::string name, extensions, description;
};

std::string FormatText(uint32_t (*fn)(uint32_t, VKR_WCHAR*, int32_t), uint32_t index) {
  // The usual two calls: the first, without a buffer, gives the length, and the second fills the
  // text. The same return value can hold an error status, so failures and lengths above 1 MiB
  // units count as no text.
  uint32_t n = fn(index, nullptr, 0);
  if (n == 0 || IMG_FAILED(n) || n > 1u << 20) return "";
  WString buf(n + 1, 0);
  fn(index, &buf[0], static_cast<int32_t>(buf.size()));
  // The length is counted up to the first zero, so it does not matter whether the returned size
  // included the terminator.
  size_t len = 0;
  while (len < buf.size() && buf[len]) ++len;
  return Narrow(buf.data(), len);
}

// The 8-bit twin of FormatText, used with --narrow. Returning buf.c_str() builds a new string that
// ends at the first zero and so drops the spare bytes.
std::string NarrowFormatText(uint32_t (*fn)(uint32_t, char*, int32_t), uint32_t index) {
  uint32_t n = fn(index, nullptr, 0);
  if (n == 0 || IMG_FAILED(n) || n > 1u << 20) return "";
  std::string buf(n + 1, 0);
  fn(index, &buf[0], static_cast<int32_t>(buf.size()));
  return buf.c_str();
}

// Asks the library afresh on each call and returns copies, so callers may keep entries as long as
// they like. The order is the library's own, which decides which format wins when two share an
// extension.
std::vector<FormatEntry> Formats() {
  std::vector<FormatEntry> out;
  uint32_t count = IMG_GetSupportedFormatsCount();
  for (uint32_t i = 0; i < count; ++i) {
    FormatEntry e;
    e.index = i;
    // The statuses of the two calls below are not looked at. Zeros set beforehand mean that a
    // format whose flags cannot be read fails the writable test.
    e.id = e.flags = 0;
    IMG_GetFormatID(i, &e.id);
    IMG_GetFormatFlags(i, &e.flags);
    e.name = FormatText(IMG_GetFormatNameW, i);
    e.extensions = FormatText(IMG_GetFormatExtensionsW, i);
    e.description = FormatText(IMG_GetFormatDescriptionW, i);
    if (g_narrow) {  // the 8-bit texts (the same in ASCII)
      e.name = NarrowFormatText(IMG_GetFormatNameA, i);
      e.extensions = NarrowFormatText(IMG_GetFormatExtensionsA, i);
      e.description = NarrowFormatText(IMG_GetFormatDescriptionA, i);
    }
    out.push_back(e);
  }
  return out;
}

// Takes lists such as "*.JPG;*.jpeg" or "jpg, jpeg" and returns lower-case names without dots,
// here "jpg" and "jpeg". What follows the last dot counts, so "*.*" shrinks to "*" and is left
// out.
std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  // The added separator makes the loop store the last extension too; without it, the text after
  // the final ';' would be lost.
  for (char c : list + ";") {
    if (c == ';' || c == ',' || c == ' ') {
      size_t dot = cur.rfind('.');
      std::string ext = Lower(dot == std::string::npos ? cur : cur.substr(dot + 1));
      if (!ext.empty() && ext != "*") out.push_back(ext);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// Writable format whose extensions list ext, or whose id is idText.
bool FindWritableFormat(const std::string& ext, const std::string& idText, FormatEntry* found) {
  // A nonzero id decides alone and the extension is then ignored, which lets --format override the
  // file name. The first match in the library's order wins, and found stays untouched when there
  // is none.
  uint32_t id = idText.empty() ? 0 : ParseFourCC(idText);
  for (const FormatEntry& f : Formats()) {
    // Bit 0x20 is the one CmdFormats prints as "write".
    if (!(f.flags & 0x20)) continue;
    if (id) {
      // The second comparison ignores case on the padded texts, so "bmp" finds an id of 'BMP '.
      if (f.id == id || Lower(FourCC(f.id)) == Lower(FourCC(id))) {
        *found = f;
        return true;
      }
      continue;
    }
    for (const std::string& e : SplitExtensions(f.extensions))
      if (e == Lower(ext)) {
        *found = f;
        return true;
      }
  }
  return false;
}

// Descriptor list of a format's open (0) or save (1) parameters.
std::vector<uint8_t> ParameterList(uint32_t index, bool save) {
  // Uses the same two calls as FormatText, with a cap of 16 MiB. An empty vector stands for "no
  // parameters" as well as for a failure. Callers view the bytes as a FormatParameterList, so the
  // vector has to live as long as that pointer is used.
  uint32_t (*fn)(uint32_t, void*, uint32_t) = save ? IMG_GetFormatSaveParams : IMG_GetFormatOpenParams;
  uint32_t n = fn(index, nullptr, 0);
  if (n == 0 || IMG_FAILED(n) || n > 1u << 24) return {};
  std::vector<uint8_t> buf(n);
  if (IMG_FAILED(fn(index, buf.data(), n))) return {};
  return buf;
}

// A descriptor without a name goes by its id text, both in listings and when FindDescriptor
// compares names.
std::string DescriptorName(const FormatParameter& p) {
  if (!p.name) return FourCC(p.id);
  const VKR_WCHAR* s = reinterpret_cast<const VKR_WCHAR*>(p.name);
  size_t n = 0;
  while (s[n]) ++n;
  return Narrow(s, n);
}

// Expects text that ends in a zero unit. Null gives an empty string, so choices without a name can
// be printed directly.
std::string WideText(const void* p) {
  if (!p) return "";
  const VKR_WCHAR* s = static_cast<const VKR_WCHAR*>(p);
  size_t n = 0;
  while (s[n]) ++n;
  return Narrow(s, n);
}

// kind is the index into kKinds and also decides which type stands behind the untyped defaultValue
// and choices pointers, so the name table and both switches must change together. Kinds 9 and 10
// hold further descriptors under each choice and are printed by recursion, four columns deeper.
void PrintDescriptors(const FormatParameter* items, uint32_t count, int indent) {
  static const char* const kKinds[] = {"?", "u8 choice", "string", "u16 choice", "u32 choice", "double choice",
                                       "range", "double range", "named choice", "sub choice", "named sub choice"};
  for (uint32_t i = 0; i < count; ++i) {
    const FormatParameter& p = items[i];
    printf("%*s'%s' %s (%s)", indent, "", FourCC(p.id).c_str(), DescriptorName(p).c_str(),
           p.kind <= 10 ? kKinds[p.kind] : "?");
    if (p.defaultValue) {
      // Ranges, named choices and choices with sub-lists fall to the last case and have their
      // default read as 32 bits. A string default is not printed.
      switch (p.kind) {
        case 1: printf(" default %u", *static_cast<const uint8_t*>(p.defaultValue)); break;
        case 3: printf(" default %u", *static_cast<const uint16_t*>(p.defaultValue)); break;
        case 5: case 7: printf(" default %g", *static_cast<const double*>(p.defaultValue)); break;
        case 2: break;
        default: printf(" default %u", *static_cast<const uint32_t*>(p.defaultValue)); break;
      }
    }
    printf("\n");
    // A count without an array prints nothing. The cast comes before the index in each case,
    // because the element size depends on the kind.
    for (uint32_t c = 0; c < p.choiceCount && p.choices; ++c) {
      switch (p.kind) {
        case 1: printf("%*s  %u\n", indent, "", static_cast<const uint8_t*>(p.choices)[c]); break;
        case 3: printf("%*s  %u\n", indent, "", static_cast<const uint16_t*>(p.choices)[c]); break;
        case 4: printf("%*s  %u\n", indent, "", static_cast<const uint32_t*>(p.choices)[c]); break;
        case 5: printf("%*s  %g\n", indent, "", static_cast<const double*>(p.choices)[c]); break;
        case 6: {
          const FormatLongRange& r = static_cast<const FormatLongRange*>(p.choices)[c];
          printf("%*s  %d..%d\n", indent, "", r.minimum, r.maximum);
          break;
        }
        case 7: {
          const FormatDoubleRange& r = static_cast<const FormatDoubleRange*>(p.choices)[c];
          printf("%*s  %g..%g\n", indent, "", r.minimum, r.maximum);
          break;
        }
        case 8: {
          const FormatNamedChoice& n = static_cast<const FormatNamedChoice*>(p.choices)[c];
          printf("%*s  %u \"%s\"\n", indent, "", n.value, WideText(n.name).c_str());
          break;
        }
        case 9: {
          const FormatSubChoice& s = static_cast<const FormatSubChoice*>(p.choices)[c];
          printf("%*s  %u\n", indent, "", s.value);
          PrintDescriptors(s.sub, s.subCount, indent + 4);
          break;
        }
        case 10: {
          const FormatNamedSubChoice& s = static_cast<const FormatNamedSubChoice*>(p.choices)[c];
          printf("%*s  %u \"%s\"\n", indent, "", s.value, WideText(s.name).c_str());
          PrintDescriptors(s.sub, s.subCount, indent + 4);
          break;
        }
        default: break;
      }
    }
  }
}

// Looks a descriptor up by id or display name, through nested choices too.
const FormatParameter* FindDescriptor(const FormatParameter* items, uint32_t count, const std::string& key) {
  // Searches depth first: a parameter is compared, then the lists under its choices, then the next
  // parameter. A nested parameter is found whichever choice is in effect. The result points into
  // the descriptor data, so it is good for as long as the caller keeps that data.
  uint32_t id = ParseFourCC(key);
  for (uint32_t i = 0; i < count; ++i) {
    const FormatParameter& p = items[i];
    // An id must match exactly, while the display name is compared without regard to case. Keys of
    // more than four characters parse to id 0 and can match by name alone.
    if ((id && p.id == id) || Lower(DescriptorName(p)) == Lower(key)) return &p;
    for (uint32_t c = 0; c < p.choiceCount && p.choices; ++c) {
      const FormatParameter* sub = nullptr;
      uint32_t n = 0;
      if (p.kind == 9) {
        sub = static_cast<const FormatSubChoice*>(p.choices)[c].sub;
        n = static_cast<const FormatSubChoice*>(p.choices)[c].subCount;
      } else if (p.kind == 10) {
        sub = static_cast<const FormatNamedSubChoice*>(p.choices)[c].sub;
        n = static_cast<const FormatNamedSubChoice*>(p.choices)[c].subCount;
      }
      if (sub)
        if (const FormatParameter* f = FindDescriptor(sub, n, key)) return f;
    }
  }
  return nullptr;
}

// ---- operations -------------------------------------------------------------------

const OpEntry kOps[] = {
    {"--page", 1, "--page N[,M...]      keep only these pages (0-based)", nullptr},
    {"--scale", 1, "--scale WxH|P%       resample (with --mode nearest|box|cubic, default box)", nullptr},
    {"--mode", 1, "--mode nearest|box|cubic   interpolation of later --scale", nullptr},
    {"--rotate", 1, "--rotate ANGLE       turn clockwise (90|180|270 move the pixels; else see --background)", nullptr},
    {"--flip", 1, "--flip h|v           mirror left-right (h) or upside down (v)", nullptr},
    {"--to-format", 1, "--to-format F        convert: mono index8 gray graya rgb rgba or 1..6", nullptr},
    {"--gray", 0, "--gray               convert to 8-bit gray", nullptr},
    {"--reduce", 1, "--reduce N[,nodither][,palette=FILE]  reduce to N colours", nullptr},
    {"--optimize-palette", 0, "--optimize-palette   drop unused palette entries", nullptr},
    {"--fill", 1, "--fill RRGGBB[@x,y,w,h]  fill (the whole page or a rectangle)", nullptr},
    {"--invert", 0, "--invert             invert the colours (in --rect when given)", nullptr},
    {"--rect", 1, "--rect x,y,w,h|none  the rectangle of later operations that take one", nullptr},
};

// This pointer is initialised before constructors of static objects run, so an OpTable in another
// source file can link itself in at start-up whatever the order of the files.
OpTable* g_tables = nullptr;  // the families' tables, as registered

}  // namespace

// These three open the helpers of the unnamed namespace to the other source files of the tool.
bool NarrowEntryPoints() { return g_narrow; }
std::basic_string<VKR_WCHAR> ToWide(const std::string& utf8) { return Widen(utf8); }
std::string ToUtf8(const VKR_WCHAR* text, size_t length) { return Narrow(text, length); }

// Links the table in at the end of the list, so lookups and the help text follow the order of
// registration. Neither the entries nor the table are copied: both have to stay where they are for
// the rest of the run.
OpTable::OpTable(const OpEntry* s, size_t n) : entries(s), count(n), next(nullptr) {
  OpTable** at = &g_tables;
  while (*at) at = &(*at)->next;
  *at = this;
}

// The built-in table is searched first, so its names win over equal ones in a registered table.
// Names are compared exactly, dashes and case included. Null means unknown.
const OpEntry* FindOp(const std::string& name) {
  for (const OpEntry& op : kOps)
    if (name == op.name) return &op;
  for (const OpTable* t = g_tables; t; t = t->next)
    for (size_t i = 0; i < t->count; ++i)
      if (name == t->entries[i].name) return &t->entries[i];
  return nullptr;
}

bool ParseUint(const std::string& s, uint32_t* v, int base) {
  // strtoull itself would skip a leading space and turn "-1" into a huge positive number, so a
  // sign or space is refused before the call.
  if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
  char* end = nullptr;
  // strtoull reports overflow through errno but does not clear it on success, so an old value
  // would make a good number look bad.
  errno = 0;
  unsigned long long x = strtoull(s.c_str(), &end, base);
  // The whole text must be used up and the value must fit 32 bits: 4294967295 passes, while
  // 4294967296 and "12px" fail. On failure *v keeps its value, which callers use for defaults.
  if (*end || errno || x > 0xFFFFFFFFull) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

// The signed counterpart of ParseUint, base 10 only, with the same demands on the whole text.
// Signs are allowed here because rectangle corners may lie left of or above the page.
bool ParseInt(const std::string& s, int32_t* v) {
  if (s.empty() || s[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  long long x = strtoll(s.c_str(), &end, 10);
  if (*end || errno || x < INT32_MIN || x > INT32_MAX) return false;
  *v = static_cast<int32_t>(x);
  return true;
}

bool ParseDouble(const std::string& s, double* v) {
  if (s.empty() || s[0] == ' ') return false;
  char* end = nullptr;
  double x = strtod(s.c_str(), &end);
  // Text left over after the number makes it invalid: "45deg" stops at the 'd' and is refused.
  if (*end) return false;
  *v = x;
  return true;
}

uint32_t ParseColour(const std::string& hex, bool* ok) {
  // "3366CC" reads as 0x3366CC and comes back as 0xCC6633. Exactly six digits are required, so
  // short forms fail. The returned value has no meaning unless *ok is true.
  uint32_t rgb = 0;
  *ok = hex.size() == 6 && ParseUint(hex, &rgb, 16);
  // RRGGBB text to COLORREF (red in the low byte).
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Eight digits carry the alpha at the end: "FF000080" gives colour 0x0000FF and alpha 128. Six
// digits mean fully opaque. The outputs are to be used only when the function returns true.
bool ParseColourAlpha(const std::string& hex, uint32_t* colour, uint32_t* alpha) {
  bool ok = false;
  if (hex.size() == 8) {
    uint32_t a = 0;
    if (!ParseUint(hex.substr(6), &a, 16)) return false;
    *colour = ParseColour(hex.substr(0, 6), &ok);
    *alpha = a;
    return ok;
  }
  *colour = ParseColour(hex, &ok);
  *alpha = 255;
  return ok;
}

// Keeps empty fields, so "a,,b" gives three parts and an empty text gives one empty part. The
// result therefore has at least one element, and callers can tell a wrong count from size() alone.
std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(separator, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Turns a corner and a size into edges: "10,20,30,40" gives left 10, top 20, right 40, bottom 60.
// Negative corners are allowed, negative sizes are not. *r is written after the checks have
// passed, so a bad text leaves the old rectangle.
bool ParseRect(const std::string& s, VKR_RECT* r) {
  std::vector<std::string> f = Split(s, ',');
  int32_t v[4];
  if (f.size() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!ParseInt(f[i], &v[i])) return false;
  if (v[2] < 0 || v[3] < 0) return false;
  r->left = v[0];
  r->top = v[1];
  // The sum is tested in 64 bits and held at the largest int32_t, since adding in 32 bits could
  // overflow. A left edge of 2147483000 with width 1000 ends at 2147483647.
  r->right = static_cast<int32_t>(static_cast<int64_t>(v[0]) + v[2] > INT32_MAX ? INT32_MAX : v[0] + v[2]);
  r->bottom = static_cast<int32_t>(static_cast<int64_t>(v[1]) + v[3] > INT32_MAX ? INT32_MAX : v[1] + v[3]);
  return true;
}

namespace {

// Opens a file named by a UTF-8 path; Windows takes it as a wide path.
FILE* OpenPathFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
  WString w = Widen(path);
  WString m = Widen(mode);
  return _wfopen(w.c_str(), m.c_str());
#else
  return fopen(path.c_str(), mode);
#endif
}

// Reads one RRGGBB per line and skips blank lines and lines starting with '#'. One bad line
// rejects the file, as does a total outside 1 to 256 colours. After a failure the vector may
// already hold some entries.
bool ReadPaletteFile(const std::string& path, std::vector<uint32_t>* palette) {
  FILE* f = OpenPathFile(path, "r");
  if (!f) return false;
  char line[128];
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    if (s.empty() || s[0] == '#') continue;
    bool ok;
    uint32_t c = ParseColour(s, &ok);
    if (!ok) {
      fclose(f);
      return false;
    }
    // RGBQUAD order: blue in the low byte.
    palette->push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  }
  fclose(f);
  return !palette->empty() && palette->size() <= 256;
}

// Asks an operation, through its capability query, whether it works on the
// page's pixel format and converts the page to the format it names when not.
// query(code) calls the operation with the address of a pixel-format code
// in place of the page.
template <typename Query>
uint32_t ConvertForOperation(IMG_PAGE page, uint32_t format, Query query) {  // page's format known
  // The code starts as the page's own format, so an operation that leaves it alone causes no
  // conversion.
  uint32_t need = format;
  uint32_t st = query(&need);
  if (IMG_FAILED(st)) return st;
  // A conversion happens only when the query returns the conversion warning and also names a
  // different format. Any other success returns 0 and leaves the page as it is.
  if (st != IMG_W_CONVERSION_NEEDED || need == format) return 0;
  return IMG_PageConvertToFormat(page, need);
}

// Reports on two channels: the return value is the library's status, and *error holds a message
// about a bad argument. In the second case the return value is 0, so a caller that looks at the
// status alone takes a bad argument for success. --mode and --rect change just ctx, for the
// operations after them.
uint32_t ApplyToPage(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error) {
  // The reference keeps the temporary empty string alive to the end of the function, so operations
  // without an argument can read it too.
  const std::string& a = op.args.empty() ? std::string() : op.args[0];
  if (op.name == "--mode") {
    if (a == "nearest") ctx.mode = 0;
    else if (a == "box") ctx.mode = 1;
    else if (a == "cubic") ctx.mode = 2;
    else *error = "unknown mode " + a;
    return 0;
  }
  if (op.name == "--scale") {
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(page, &w, &h);
    uint32_t nw = 0, nh = 0;
    if (!a.empty() && a.back() == '%') {
      double p = atof(a.c_str());
      if (p <= 0) {
        *error = "bad percentage " + a;
        return 0;
      }
      // Adding 0.5 rounds to the nearest pixel: 50% of 480 x 320 gives 240 x 160. A very small
      // percentage would round to 0, so each side is raised to at least 1 below.
      nw = static_cast<uint32_t>(w * p / 100.0 + 0.5);
      nh = static_cast<uint32_t>(h * p / 100.0 + 0.5);
      if (nw == 0) nw = 1;
      if (nh == 0) nh = 1;
    } else {
      size_t x = a.find('x');
      // Both sides must be whole numbers above zero, with a lower-case 'x' between them.
      if (x == std::string::npos || !ParseUint(a.substr(0, x), &nw) || !ParseUint(a.substr(x + 1), &nh) || !nw ||
          !nh) {
        *error = "bad size " + a;
        return 0;
      }
    }
    uint32_t format = 0;
    uint32_t st = IMG_PageGetFormat(page, &format);
    if (IMG_FAILED(st)) return st;
    // A vector page is resized by its own handler and stays a picture.
    if (format != IMG_PF_VECTOR) {
      // On a raster page IMG_PageScale runs twice with the same size and mode: here as a question,
      // with a format code where the page would be, and below on the page itself. The mode must
      // match, because the answer is meant for exactly that call.
      st = ConvertForOperation(page, format, [&](uint32_t* code) {
        return IMG_PageScale(reinterpret_cast<IMG_PAGE>(code), nw, nh, ctx.mode);
      });
      if (IMG_FAILED(st)) return st;
    }
    return IMG_PageScale(page, nw, nh, ctx.mode);
  }
  if (op.name == "--rotate") {
    // Maps the three right angles to the library's direction codes. The comparison is by text, so
    // other spellings such as "90.0" also get 99 and take the free rotation.
    uint32_t dir = a == "90" ? 2 : a == "180" ? 1 : a == "270" ? 0 : 99;
    if (dir == 99) return ApplyFreeRotation(page, op, ctx, error);  // ops_geometry.cpp
    return IMG_PageRotate(page, dir);
  }
  if (op.name == "--flip") {
    if (a != "h" && a != "v") {
      *error = "flip takes h or v";
      return 0;
    }
    return IMG_PageFlip(page, a == "h" ? 0 : 1);
  }
  if (op.name == "--to-format" || op.name == "--gray") {
    static const char* const kNames[] = {"", "mono", "index8", "gray", "graya", "rgb", "rgba"};
    // For --gray, f is set from the start, so the loop below ends at once and the empty argument
    // is not looked up.
    uint32_t f = op.name == "--gray" ? 3 : 0;
    for (uint32_t i = 1; i <= 6 && !f; ++i)
      if (a == kNames[i] || a == std::to_string(i)) f = i;
    if (!f) {
      *error = "unknown pixel format " + a;
      return 0;
    }
    // The two indexed formats need a palette, so they go through colour reduction with 2 or 256
    // colours and dithering on. The other formats are converted directly.
    if (f == 1 || f == 2) return IMG_PageReduceColors(page, f == 1 ? 2 : 256, nullptr, 1);
    return IMG_PageConvertToFormat(page, f);
  }
  if (op.name == "--reduce") {
    uint32_t n = 0;
    uint32_t dither = 1;
    std::vector<uint32_t> palette;
    size_t start = 0;
    std::vector<std::string> parts;
    // Runs one step past the end so that the last part is stored as well: "16,nodither" gives "16"
    // and "nodither".
    for (size_t i = 0; i <= a.size(); ++i)
      if (i == a.size() || a[i] == ',') {
        parts.push_back(a.substr(start, i - start));
        start = i + 1;
      }
    if (parts.empty() || !ParseUint(parts[0], &n) || n < 2 || n > 256) {
      *error = "reduce takes 2..256 colours";
      return 0;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "nodither") dither = 0;
      else if (parts[i] == "dither") dither = 1;
      else if (parts[i].compare(0, 8, "palette=") == 0) {
        if (!ReadPaletteFile(parts[i].substr(8), &palette)) {
          *error = "cannot read palette file " + parts[i].substr(8);
          return 0;
        }
        // The count is the only size passed along with the palette, so it must not exceed the
        // number of entries read. With a file of 8 colours, "--reduce 16" becomes 8.
        if (palette.size() < n) n = static_cast<uint32_t>(palette.size());
      } else {
        *error = "unknown reduce option " + parts[i];
        return 0;
      }
    }
    return IMG_PageReduceColors(page, n, palette.empty() ? nullptr : palette.data(), dither);
  }
  if (op.name == "--optimize-palette") {
    uint32_t f = 0;
    IMG_PageGetFormat(page, &f);
    // Only 8-bit indexed pages are optimised. For the rest the step counts as done, so one command
    // line works on files with mixed pages.
    return f == 2 ? IMG_PageOptimizePalette(page) : 0;
  }
  if (op.name == "--fill") {
    size_t at = a.find('@');
    bool ok;
    // Without an '@', at is npos and substr returns the whole argument, so one line covers both
    // forms.
    uint32_t colour = ParseColour(a.substr(0, at), &ok);
    if (!ok) {
      *error = "fill takes RRGGBB[@x,y,w,h]";
      return 0;
    }
    VKR_RECT r = {0, 0, 0, 0};
    const VKR_RECT* rect = nullptr;
    // rect stays null unless a rectangle was given, which fills the whole page. "40,40,160,80"
    // becomes the edges 40, 40, 200, 120.
    if (at != std::string::npos) {
      int v[4];
      if (sscanf(a.c_str() + at + 1, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) != 4) {
        *error = "fill rectangle is x,y,w,h";
        return 0;
      }
      r.left = v[0];
      r.top = v[1];
      r.right = v[0] + v[2];
      r.bottom = v[1] + v[3];
      rect = &r;
    }
    uint32_t format = 0;
    IMG_PageGetFormat(page, &format);
    // Formats 4 and 6 carry alpha. ParseColour leaves the top byte 0, which would fill with
    // transparent pixels, so it is set to opaque here.
    if (format == 4 || format == 6) colour |= 0xFF000000u;
    return IMG_PageFill(page, rect, colour, 3);
  }
  if (op.name == "--invert") return IMG_PageInvert(page, ctx.Rect());
  if (op.name == "--rect") {
    if (a == "none") {
      ctx.hasRect = false;
    } else if (ParseRect(a, &ctx.rect)) {
      ctx.hasRect = true;
    } else {
      *error = "--rect takes x,y,w,h (or none), not " + a;
    }
    return 0;
  }
  // The rows of kOps have no function because their work is done by the chain above. Operations
  // from a registered table arrive here and run their own function with the same arguments and the
  // same two error channels.
  const OpEntry* entry = FindOp(op.name);
  if (entry && entry->apply) return entry->apply(page, op, ctx, error);
  *error = "unknown operation " + op.name;
  return 0;
}

// ---- paths -----------------------------------------------------------------------

std::string Extension(const std::string& path) {
  // Both kinds of slash end a folder name on either platform. A dot before the last slash belongs
  // to a folder, so "a.b/file" has no extension, while "x.tar.gz" has "gz".
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

// A folder that already exists counts as success, so the demo can be run again into the same
// place. Just the last level is created; its parent has to exist.
bool MakeFolder(const std::string& path) {
#if defined(_WIN32)
  WString w = Widen(path);
  return CreateDirectoryW(reinterpret_cast<LPCWSTR>(w.c_str()), nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
#else
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
#endif
}

uint32_t LoadImage(const std::string& path, uint32_t flags, IMG_IMAGE* out) {
  *out = nullptr;
  IMG_IMAGE image = nullptr;
  uint32_t st = IMG_ImageCreateEmpty(&image);
  if (!IMG_FAILED(st)) st = IMG_IsValidImageHandle(image);  // a live image of the library
  if (IMG_FAILED(st)) return st;
  // Set before loading, so that the load itself shows progress and can be stopped.
  IMG_ImageSetCallback(image, Progress, 0);
  WString w = Widen(path);
  st = g_narrow ? IMG_ImageLoadA(image, path.c_str(), flags) : IMG_ImageLoadW(image, w.c_str(), flags);
  if (IMG_FAILED(st)) {
    // A failed load gives the image back here and leaves *out null, so the caller has something to
    // destroy only after success.
    IMG_ImageDestroy(image);
    return st;
  }
  *out = image;
  return st;
}

// Names OUT's format on every page and brings the parameters in line.
struct SaveOptions {
  bool keepParams = false;  // --keep-params: pages whose 'FMT ' is OUT's keep their parameters
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> bytes;  // --param-bytes ID=HEX
};

// The page's parameters stand when they name the output's format.
bool NamesFormat(IMG_PAGE page, uint32_t id) {
  uint32_t type = 0, have = 0;
  const uint32_t fmt = 0x464D5420u;  // 'FMT '
  // The type is asked before the value, so an entry of another type under 'FMT ' counts as no
  // match instead of being read as a number.
  return !IMG_FAILED(IMG_PageGetFormatParamType(page, fmt, &type)) && type == VKR_PARAM_LONG &&
         !IMG_FAILED(IMG_PageGetFormatLongParameter(page, fmt, &have)) && have == id;
}

// Gives each page its parameters in a fixed order: defaults with the page's resolution put back,
// then raw bytes, then the named values, then the library's correction. A wrong name or number
// goes to *error with return value 0, and pages handled before it keep their changes. Callers must
// check *error as well as the status.
uint32_t PrepareFormat(IMG_IMAGE image, const FormatEntry& format,
                       const std::vector<std::pair<std::string, std::string>>& params, std::string* error,
                       const SaveOptions& options = SaveOptions()) {
  // descriptors and the pointers found through it depend on this vector, so it has to stay alive
  // through the whole loop.
  std::vector<uint8_t> list = ParameterList(format.index, true);
  const FormatParameterList* descriptors =
      list.size() >= sizeof(uint32_t) ? reinterpret_cast<const FormatParameterList*>(list.data()) : nullptr;
  uint32_t count = 0;
  IMG_ImageGetPagesCount(image, &count);
  for (uint32_t i = 0; i < count; ++i) {
    IMG_PAGE page = nullptr;
    uint32_t st = IMG_ImageGetPage(image, static_cast<int32_t>(i), &page);
    if (IMG_FAILED(st)) return st;
    // The page's resolution (loaded, or set by --dpi) outlives the defaults.
    uint32_t dpiX = 0, dpiY = 0;
    IMG_PageGetDPI(page, &dpiX, &dpiY);
    // With --keep-params, a page that names another format still gets the defaults, since its
    // parameters belong to that other format.
    if (!options.keepParams || !NamesFormat(page, format.id)) {
      st = IMG_PageFillDefaultFormatParams(page, format.index);
      if (!IMG_FAILED(st)) st = IMG_PageSetDPI(page, dpiX, dpiY);
      if (IMG_FAILED(st)) return st;
    }
    // The raw bytes go in before the named parameters, so where both name the same id, the --param
    // value is set last.
    for (const auto& b : options.bytes) {
      st = IMG_PageSetFormatUnknownParameter(page, b.first, b.second.data(), static_cast<uint32_t>(b.second.size()));
      if (IMG_FAILED(st)) return st;
    }
    for (const auto& kv : params) {
      const FormatParameter* d = descriptors ? FindDescriptor(descriptors->items, descriptors->count, kv.first) : nullptr;
      if (!d) {
        *error = "format " + format.name + " has no parameter " + kv.first;
        return 0;
      }
      if (kv.second.empty()) {  // NAME=: the entry removed (the saver's own default applies)
        st = IMG_PageClearFormatParameterValue(page, d->id);
      } else if (d->kind == 2) {
        WString w = Widen(kv.second);
        st = g_narrow ? IMG_PageSetFormatStringParameterA(page, d->id, kv.second.c_str())
                      : IMG_PageSetFormatStringParameterW(page, d->id, w.c_str());
      } else if (d->kind == 5 || d->kind == 7) {
        st = IMG_PageSetFormatDoubleParameter(page, d->id, atof(kv.second.c_str()));
      } else {
        uint32_t v;
        if (!ParseUint(kv.second, &v)) {
          *error = "parameter " + kv.first + " takes a number";
          return 0;
        }
        // The remaining kinds, 8- and 16-bit choices included, go through the 32-bit setter. The
        // value is not compared with the descriptor's range or choices here.
        st = IMG_PageSetFormatLongParameter(page, d->id, v);
      }
      if (IMG_FAILED(st)) return st;
    }
    // Comes last so that the correction sees the final values, the user's own included.
    st = IMG_PageCorrectFormatParams(page, format.index);
    if (IMG_FAILED(st)) return st;
  }
  return 0;
}

// The save call receives a path and no format, so PrepareFormat has to run first.
uint32_t SaveImage(IMG_IMAGE image, const std::string& path) {
  if (g_narrow) return IMG_ImageSaveToFileA(image, path.c_str(), VKR_OPEN_CREATE);
  WString w = Widen(path);
  return IMG_ImageSaveToFileW(image, w.c_str(), VKR_OPEN_CREATE);
}

// --memory: the input read into a block of the library's allocator and
// loaded from there; the output written through a stream into memory, then
// to the file.
struct MemoryStream : DSIO {
  // data is the content of the file to be and position the place of the next transfer. position
  // may lie beyond the end of data after a seek or after shrinking; Read and Write both allow for
  // that.
  std::vector<uint8_t> data;
  int64_t position = 0;
  // Does nothing because the object is a local variable of SaveImageThroughMemory and goes away
  // with it.
  void VKR_CALL Release() override {}
  int64_t VKR_CALL GetDataSize() override { return static_cast<int64_t>(data.size()); }
  uint32_t VKR_CALL SetDataSize(int64_t size) override {
    // Sizes and positions are limited to 2 to the power of 40 bytes. Shrinking the data leaves
    // position where it was.
    if (size < 0 || size > (int64_t(1) << 40)) return IMG_E_INVALIDARG;
    data.resize(static_cast<size_t>(size));
    return 0;
  }
  int64_t VKR_CALL Seek(int64_t offset, uint32_t origin) override {
    // Any origin other than "current" and "end" counts from the start. Seeking past the end is
    // allowed and does not enlarge the data.
    const int64_t base = origin == VKR_SEEK_CUR   ? position
                         : origin == VKR_SEEK_END ? static_cast<int64_t>(data.size())
                                                  : 0;
    // The return value is normally a position, so an error has to travel as a status packed into
    // 64 bits. position is unchanged in that case.
    if (base + offset < 0 || base + offset > (int64_t(1) << 40)) return VKR_I64_FROM_STATUS(IMG_E_INVALIDARG);
    return position = base + offset;
  }
  int64_t VKR_CALL Read(void* buffer, uint32_t size) override {
    const int64_t left = static_cast<int64_t>(data.size()) - position;
    // Near the end the read is shortened to what is left, and at or past the end it returns 0
    // bytes.
    const int64_t n = left < 0 ? 0 : left < size ? left : size;
    if (n > 0) memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    return n;
  }
  int64_t VKR_CALL Write(const void* buffer, uint32_t size) override {
    // Growing the vector fills a gap with zeros: with 4 bytes of data and position 10, writing 3
    // bytes makes 13, and bytes 4 to 9 are zero.
    if (static_cast<size_t>(position) + size > data.size()) data.resize(static_cast<size_t>(position) + size);
    if (size) memcpy(data.data() + position, buffer, size);
    position += size;
    return size;
  }
  void VKR_CALL FreeTempBuffers() override {}
  uint32_t VKR_CALL Close() override { return 0; }
};

// The file's bytes in a block from VKR_Alloc (null when it cannot be read).
void* ReadWholeFile(const std::string& path, uint64_t* size) {
  // The file is collected in a vector first, because its size is not known until it has been read.
  // The caller owns the returned block and frees it with VKR_Free.
  FILE* f = OpenPathFile(path, "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  // An empty file counts as unreadable. The upper limit comes from VKR_Alloc, which is given a
  // 32-bit size.
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return nullptr;
  void* block = VKR_Alloc(static_cast<uint32_t>(bytes.size()));
  if (block) memcpy(block, bytes.data(), bytes.size());
  *size = bytes.size();
  return block;
}

uint32_t SaveImageThroughMemory(IMG_IMAGE image, const std::string& path, std::string* error) {
  MemoryStream stream;
  // The image is encoded completely before the file is opened, so a failed save leaves an existing
  // output file untouched.
  uint32_t st = ImageSaveToStream(image, &stream);
  if (IMG_FAILED(st)) return st;
  FILE* f = OpenPathFile(path, "wb");
  bool ok = f && fwrite(stream.data.data(), 1, stream.data.size(), f) == stream.data.size();
  // Buffered bytes may reach the disk only on closing, so an error there also means the file is
  // incomplete.
  if (f && fclose(f) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return st;
}

}  // namespace

// Hands over a page that belongs to the caller, who has to destroy it or insert it into an image.
// *out is null when loading fails.
uint32_t LoadFirstPage(const std::string& path, IMG_PAGE* out) {
  *out = nullptr;
  IMG_IMAGE image = nullptr;
  uint32_t st = LoadImage(path, 0, &image);
  if (IMG_FAILED(st)) return st;
  // The page is taken out rather than just looked up, so destroying the image on the next line
  // does not take it along. The file is loaded with flags 0, not the lazy 1, because nothing
  // remains to decode from afterwards.
  st = IMG_ImageRemovePage(image, 0, out);
  IMG_ImageDestroy(image);
  return st;
}

// Saves a copy, so the page stays with the caller and keeps its parameters. As in ApplyToPage, a
// message in *error can come with status 0.
uint32_t SavePageAs(IMG_PAGE page, const std::string& path, std::string* error) {
  FormatEntry format;
  if (!FindWritableFormat(Extension(path), "", &format)) {
    *error = "no writable format for " + path;
    return 0;
  }
  IMG_IMAGE image = nullptr;
  uint32_t st = IMG_ImageCreateEmpty(&image);
  if (IMG_FAILED(st)) return st;
  st = IMG_ImageInsertPageCopy(image, 0, page);
  if (!IMG_FAILED(st)) st = PrepareFormat(image, format, {}, error);
  // PrepareFormat returns 0 when it rejects a parameter, so the message is checked too before
  // anything is written.
  if (!IMG_FAILED(st) && error->empty()) st = SaveImage(image, path);
  IMG_ImageDestroy(image);
  return st;
}

namespace {

// ---- commands ----------------------------------------------------------------------

const char* const kFormatNames[] = {"-", "1-bit indexed", "8-bit indexed", "8-bit gray", "gray + alpha",
                                    "24-bit BGR", "32-bit BGRA"};

int CmdFormats() {
  for (const FormatEntry& f : Formats()) {
    printf("%u '%s' %s  flags 0x%08X%s%s%s%s  extensions %s\n", f.index, FourCC(f.id).c_str(), f.name.c_str(),
           f.flags, f.flags & 0x10 ? " read" : "", f.flags & 0x20 ? " write" : "",
           f.flags & 0x100 ? " vector" : "", f.flags & 0x800000 ? " multi-page" : "", f.extensions.c_str());
    if (!f.description.empty()) printf("  %s\n", f.description.c_str());
    const std::string mime =
        g_narrow ? NarrowFormatText(IMG_GetFormatMIMEtypeA, f.index) : FormatText(IMG_GetFormatMIMEtypeW, f.index);
    if (!mime.empty()) printf("  MIME type %s\n", mime.c_str());
    // This is the list PrepareFormat searches, so the ids and names printed here are the ones
    // --param accepts.
    std::vector<uint8_t> list = ParameterList(f.index, true);
    if (list.size() >= sizeof(uint32_t)) {
      const FormatParameterList* l = reinterpret_cast<const FormatParameterList*>(list.data());
      if (l->count) {
        printf("  save parameters:\n");
        PrintDescriptors(l->items, l->count, 4);
      }
    }
  }
#if !defined(_WIN32)
  // The metafile module draws through GDI and is built for Windows only.
  printf("WMF, placeable WMF (APM) and EMF metafiles: Windows only, absent from this build\n");
#endif
  return 0;
}

// A file that cannot be loaded is reported and skipped. The others are still printed, and the exit
// code becomes 1.
int CmdInfo(const std::vector<std::string>& files) {
  int rc = 0;
  std::vector<FormatEntry> formats = Formats();
  for (const std::string& file : files) {
    IMG_IMAGE image;
    uint32_t st = LoadImage(file, 1, &image);  // lazy: decode nothing
    if (Failed(st, file)) {
      rc = 1;
      continue;
    }
    uint32_t count = 0;
    IMG_ImageGetPagesCount(image, &count);
    printf("%s: %u page%s\n", file.c_str(), count, count == 1 ? "" : "s");
    for (uint32_t i = 0; i < count; ++i) {
      IMG_PAGE page = nullptr;
      IMG_ImageGetPage(image, static_cast<int32_t>(i), &page);
      uint32_t w = 0, h = 0, pf = 0, fmt = 0, dx = 0, dy = 0;
      IMG_PageGetSize(page, &w, &h);
      IMG_PageGetFormat(page, &pf);
      IMG_PageGetDPI(page, &dx, &dy);
      IMG_PageGetFormatLongParameter(page, 0x464D5420u, &fmt);  // 'FMT '
      const FormatEntry* format = nullptr;
      for (const FormatEntry& f : formats)
        if (f.id == fmt) format = &f;
      uint32_t colours = 0;
      // The file was opened without decoding, so an indexed page is decoded here before its
      // palette is asked for. For other pages the count stays 0.
      if (pf >= 1 && pf <= 2 && !IMG_FAILED(IMG_PageDecode(page))) IMG_PageGetPalette(page, nullptr, &colours);
      printf("  page %u: %u x %u, %s, palette %u, %u x %u dpi, format %s", i, w, h,
             pf == 0x8000 ? "vector" : pf <= 6 ? kFormatNames[pf] : "?", colours, dx, dy,
             format ? (format->name + " ('" + FourCC(format->id) + "', flags 0x" + [&] {
               char b[16];
               snprintf(b, sizeof b, "%X", format->flags);
               return std::string(b);
             }() + ")").c_str()
                    : FourCC(fmt).c_str());
      printf("\n");
      // Colours in use and the gray test (raster pages).
      if (pf >= 1 && pf <= 6 && !IMG_FAILED(IMG_PageDecode(page))) {
        uint32_t used = 0, gray = 0;
        if (!IMG_FAILED(IMG_PageCountColors(page, nullptr, &used)) && !IMG_FAILED(IMG_PageIsGrayscale(page, &gray)))
          printf("    colours used %u, %s\n", used, gray ? "gray" : "not gray");
      }
      // Labels come from the open parameters first and from the save parameters if those have
      // none, since a loaded page may carry entries of either list.
      std::vector<uint8_t> list = format ? ParameterList(format->index, false) : std::vector<uint8_t>();
      std::vector<uint8_t> save = format ? ParameterList(format->index, true) : std::vector<uint8_t>();
      uint32_t n = 0;
      IMG_PageGetFormatParamsCount(page, &n);
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t type = 0, id = 0;
        IMG_PageGetFormatParamTypeID(page, k, &type, &id);
        std::string label;
        for (const std::vector<uint8_t>* l : {&list, &save}) {
          if (label.empty() && l->size() >= sizeof(uint32_t)) {
            const FormatParameterList* fl = reinterpret_cast<const FormatParameterList*>(l->data());
            if (const FormatParameter* d = FindDescriptor(fl->items, fl->count, FourCC(id))) label = DescriptorName(*d);
          }
        }
        printf("    '%s'%s%s = ", FourCC(id).c_str(), label.empty() ? "" : " ", label.c_str());
        // The stored type decides which getter is called. A type not handled below is shown by its
        // size in bytes.
        if (type == 4) {
          uint32_t v = 0;
          IMG_PageGetFormatLongParameter(page, id, &v);
          if (id == 0x464D5420u)  // 'FMT ' holds a format id
            printf("'%s'\n", FourCC(v).c_str());
          else
            printf("%u\n", v);
        } else if (type == 5) {
          double v = 0;
          IMG_PageGetFormatDoubleParameter(page, id, &v);
          printf("%g\n", v);
        } else if (type == 2 && g_narrow) {
          // The first call gives the length. One extra unit in the buffer keeps the text
          // terminated whether or not that length counts the zero.
          uint32_t len = IMG_PageGetFormatStringParameterA(page, id, nullptr, 0);
          std::string buf(len + 1, 0);
          IMG_PageGetFormatStringParameterA(page, id, &buf[0], static_cast<int32_t>(buf.size()));
          printf("\"%s\"\n", buf.c_str());
        } else if (type == 2) {
          uint32_t len = IMG_PageGetFormatStringParameterW(page, id, nullptr, 0);
          WString buf(len + 1, 0);
          IMG_PageGetFormatStringParameterW(page, id, &buf[0], static_cast<int32_t>(buf.size()));
          printf("\"%s\"\n", WideText(buf.c_str()).c_str());
        } else {
          printf("(%u bytes)\n", IMG_PageGetFormatUnknownParameter(page, id, nullptr, 0));
        }
      }
    }
    IMG_ImageDestroy(image);
  }
  return rc;
}

int Usage(int rc) {
  // rc is the exit code and also selects the stream: requested help goes to stdout so it can be
  // piped, while usage errors go to stderr.
  FILE* out = rc ? stderr : stdout;
  fprintf(out,
          "usage: vkrimg info FILE...\n"
          "       vkrimg formats\n"
          "       vkrimg convert IN OUT [--format ID] [--param NAME=VALUE]... [operations...]\n"
          "       vkrimg demo [DIR]\n"
          "       vkrimg pages FILE [--insert OTHER@N]... [--delete N[,COUNT]]... [--move FIRST,COUNT,TO]...\n"
          "       vkrimg hist FILE [--plot OUT.bmp]\n"
          "options of every command: --stop-after-ticks N (stop operations after N progress ticks),\n"
          "  --narrow (paths and format texts through the library's 8-bit entry points),\n"
          "  --threads N (operations with independent bands on N threads, 0: one per processor)\n"
          "options of convert: --memory (load from and save to memory), --param NAME= (entry removed),\n"
          "  --raw WxH,KIND[,bottom-up][,skip=N] (IN holds bare rows: mono, gray, bgr555, bgr, bgra),\n"
          "  --keep-params (pages whose parameters name OUT's format keep them), --params-from FILE\n"
          "  (FILE's parameters on every page; implies --keep-params), --param-bytes ID=HEX,\n"
          "  on the image before the operations, in the order given: --add-page FILE (its first page\n"
          "  appended), --drop-page N, --swap-pages A,B\n"
#if defined(_WIN32)
          "Windows: convert --istream and pages --istream load and save through COM streams\n"
#endif
          "operations of convert, applied in the order given:\n");
  // The operation lines come from the same tables FindOp searches, so a newly registered operation
  // shows up in the help by itself.
  for (const OpEntry& op : kOps) fprintf(out, "  %s\n", op.usage);
  for (const OpTable* t = g_tables; t; t = t->next)
    for (size_t i = 0; i < t->count; ++i) fprintf(out, "  %s\n", t->entries[i].usage);
  return rc;
}

// --raw WxH,KIND[,bottom-up][,skip=N]: IN holds bare pixel rows of whole
// bytes (no padding) after N bytes of header, top row first unless bottom-up.
struct RawLayout {
  uint32_t width = 0, height = 0, type = 0, bits = 0;  // type: the library's memory layout, 0 none
  uint32_t skip = 0;
  bool bottomUp = false;
  std::vector<VKR_RGBQUAD> palette;
};

// Takes the optional parts off the end until size and kind remain, so they may come in either
// order. "640x480,bgr,skip=54,bottom-up" first loses "bottom-up", then "skip=54".
bool ParseRawLayout(const std::string& v, RawLayout* raw, std::string* error) {
  static const struct {
    const char* name;
    uint32_t type, bits;
  } kKinds[] = {{"mono", 1, 1}, {"gray", 3, 8}, {"bgr555", 4, 16}, {"bgr", 5, 24}, {"bgra", 6, 32}};
  std::vector<std::string> f = Split(v, ',');
  bool ok = true;
  raw->bottomUp = false;
  raw->skip = 0;
  while (ok && f.size() > 2) {
    if (f.back() == "bottom-up" && !raw->bottomUp) {
      raw->bottomUp = true;
    } else {
      // A second nonzero skip is refused because raw->skip is already set, and a repeated
      // bottom-up also lands here and fails the "skip=" test.
      ok = f.back().compare(0, 5, "skip=") == 0 && !raw->skip && ParseUint(f.back().substr(5), &raw->skip);
    }
    f.pop_back();
  }
  const size_t x = f.empty() ? std::string::npos : f[0].find('x');
  ok = ok && f.size() == 2 && x != std::string::npos &&
            ParseUint(f[0].substr(0, x), &raw->width) && ParseUint(f[0].substr(x + 1), &raw->height) &&
            raw->width > 0 && raw->height > 0 && raw->width <= 0x10000 && raw->height <= 0x10000;
  raw->type = 0;
  for (const auto& k : kKinds)
    if (ok && f[1] == k.name) raw->type = k.type, raw->bits = k.bits;
  if (!ok || !raw->type) {
    *error = "--raw takes WxH,KIND[,bottom-up][,skip=N] (KIND mono, gray, bgr555, bgr or bgra; sizes 1..65536; "
             "N bytes of header), not " + v;
    // CmdConvert takes type 0 as "no --raw", so a half-read layout must not leave a kind behind.
    raw->type = 0;
    return false;
  }
  const uint32_t levels = raw->type == 1 ? 2 : raw->type == 3 ? 256 : 0;  // black to white
  raw->palette.clear();
  for (uint32_t i = 0; i < levels; ++i) {
    // Spreads the levels evenly from 0 to 255: mono gets 0 and 255, and gray gets each index as
    // its own value. The 16-, 24- and 32-bit kinds have no levels and keep an empty palette.
    const uint8_t g = static_cast<uint8_t>(i * 255 / (levels - 1));
    VKR_RGBQUAD q;
    q.rgbBlue = q.rgbGreen = q.rgbRed = g;
    q.rgbReserved = 0;
    raw->palette.push_back(q);
  }
  return true;
}

// A page from the file's bytes laid out as raw says, in a new image.
uint32_t LoadRaw(const void* block, uint64_t size, const RawLayout& raw, IMG_IMAGE* out) {
  // Bytes per row, rounded up: 10 mono pixels take 2 bytes, 3 bgr pixels take 9. With widths up to
  // 65536 this fits the signed 32-bit stride.
  const uint64_t row = (static_cast<uint64_t>(raw.width) * raw.bits + 7) / 8;
  // The skip is held at the size of the block, so the pointer stays inside it. A header longer
  // than the file leaves size 0, which the length test below rejects.
  const uint8_t* bytes = static_cast<const uint8_t*>(block) + (raw.skip < size ? raw.skip : size);
  size -= raw.skip < size ? raw.skip : size;
  // The first stored row: the top one, or the bottom one's start when bottom-up.
  const uint8_t* first = bytes;
  // The library is given the bottom row first. For top-down data it starts at the last row of the
  // file and steps backwards: with 3 rows of 2 bytes the offsets are 4, 2, 0. Bottom-up data
  // already has that order and uses a positive step.
  int32_t stride = -static_cast<int32_t>(row);
  if (raw.bottomUp) {
    // The branch after this one moves the start only when the rows are really there, so a short
    // file does not produce a pointer beyond the block.
    stride = static_cast<int32_t>(row);
  } else if (size >= row * raw.height) {
    first = bytes + row * (raw.height - 1);  // top-down: the last row in the file is stored first
  }
  IMG_PAGE page = nullptr;
  uint32_t st = size < row * raw.height
                    ? IMG_E_BADFILEDATA
                    : IMG_PageCreateFromMemory(raw.width, raw.height, raw.type, first, stride,
                                               static_cast<uint32_t>(size), static_cast<uint32_t>(raw.palette.size()),
                                               raw.palette.empty() ? nullptr : raw.palette.data(), &page);
  if (IMG_FAILED(st)) return st;
  st = IMG_ImageCreateEmpty(out);
  if (!IMG_FAILED(st)) st = IMG_ImageInsertPage(*out, -1, page);
  // The page joins the image only on a successful insert. Until then it has to be destroyed
  // separately.
  if (IMG_FAILED(st)) {
    IMG_PageDestroy(page);
    IMG_ImageDestroy(*out);
    *out = nullptr;
  }
  return st;
}

// --param-bytes ID=HEX: opaque bytes stored under a four-character id.
bool ParseBytes(const std::string& v, SaveOptions* options, std::string* error) {
  const size_t eq = v.find('=');
  const uint32_t id = eq == std::string::npos || eq == 0 ? 0 : ParseFourCC(v.substr(0, eq));
  std::vector<uint8_t> bytes;
  // The id is tested first because it is 0 when '=' is missing, and eq could not be used in the
  // subtraction then. "ABCD=0A1B" stores two bytes; "ABCD=" is accepted and stores none.
  bool ok = id != 0 && (v.size() - eq - 1) % 2 == 0;
  for (size_t k = eq + 1; ok && k < v.size(); k += 2) {
    uint32_t b = 0;
    ok = ParseUint(v.substr(k, 2), &b, 16);
    bytes.push_back(static_cast<uint8_t>(b));
  }
  if (!ok) {
    *error = "--param-bytes takes ID=HEX (a four-character id, bytes as pairs of hex digits), not " + v;
    return false;
  }
  options->bytes.emplace_back(id, bytes);
  return true;
}

// Works in stages: read the arguments, load the input, copy the chosen pages into a new image,
// edit that image, apply the operations to each page, set the format parameters and save. Later
// stages run while rc is 0, so a failed step leaves the output unwritten. Exit code 2 means a
// usage error, 1 a failed run.
int CmdConvert(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage(2);
  const std::string in = args[0], out = args[1];
  std::string formatId;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<Operation> ops;
  std::vector<uint32_t> pages;
  std::vector<Operation> imageOps;  // --add-page, --drop-page, --swap-pages, --params-from
  bool memory = false;
#if defined(_WIN32)
  bool istream = false;  // --istream (Windows)
#endif
  SaveOptions saveOptions;
  RawLayout raw;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--memory" || a == "--keep-params") {
      (a == "--memory" ? memory : saveOptions.keepParams) = true;
      continue;
    }
#if defined(_WIN32)
    if (a == "--istream") {  // the input and the output through COM streams
      istream = true;
      continue;
    }
#endif
    if (a == "--add-page" || a == "--drop-page" || a == "--swap-pages" || a == "--params-from" || a == "--raw" ||
        a == "--param-bytes") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "vkrimg: %s needs a value\n", a.c_str());
        return 2;
      }
      const std::string& v = args[++i];
      std::string error;
      if (a == "--raw" ? !ParseRawLayout(v, &raw, &error) : a == "--param-bytes" ? !ParseBytes(v, &saveOptions, &error)
                                                                                  : false) {
        fprintf(stderr, "vkrimg: %s\n", error.c_str());
        return 2;
      }
      // Without this, PrepareFormat would replace the parameters copied from FILE with the
      // defaults.
      if (a == "--params-from") saveOptions.keepParams = true;
      // These need the loaded image, so they are kept in the order given and carried out later.
      // --raw and --param-bytes have been fully read at this point.
      if (a != "--raw" && a != "--param-bytes") imageOps.push_back(Operation{a, {v}});
      continue;
    }
    if (a == "--format" || a == "--param") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "vkrimg: %s needs a value\n", a.c_str());
        return 2;
      }
      const std::string& v = args[++i];
      if (a == "--format") {
        formatId = v;
      } else {
        // Splits at the first '=', so the value may contain more of them. An empty value is kept
        // because PrepareFormat takes it as a request to remove the entry.
        size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0) {
          fprintf(stderr, "vkrimg: --param takes NAME=VALUE\n");
          return 2;
        }
        params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
      }
      continue;
    }
    const OpEntry* known = FindOp(a);
    if (!known) {
      fprintf(stderr, "vkrimg: unknown option %s\n", a.c_str());
      return Usage(2);
    }
    Operation op{a, {}};
    if (known->argc < 0) {
      // A negative argc marks an optional value: the next argument is taken unless it starts with
      // two dashes, so a value such as "-5" is still accepted.
      if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) op.args.push_back(args[++i]);
      ops.push_back(op);
      continue;
    }
    for (int k = 0; k < known->argc; ++k) {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "vkrimg: %s needs a value\n", a.c_str());
        return 2;
      }
      op.args.push_back(args[++i]);
    }
    if (a == "--page") {
      // --page is collected here instead of joining the operations, so it selects pages before any
      // operation runs, wherever it stands. The added comma closes the last number. Order and
      // repeats are kept: "2,0,0" gives page 2 followed by page 0 twice.
      std::string list = op.args[0] + ",";
      size_t start = 0;
      for (size_t k = 0; k < list.size(); ++k)
        if (list[k] == ',') {
          uint32_t v;
          if (!ParseUint(list.substr(start, k - start), &v)) {
            fprintf(stderr, "vkrimg: bad page list %s\n", op.args[0].c_str());
            return 2;
          }
          pages.push_back(v);
          start = k + 1;
        }
      continue;
    }
    ops.push_back(op);
  }
  FormatEntry format;
  // Checked before the input is read, so an output name without a writable format costs no loading
  // time.
  if (!FindWritableFormat(Extension(out), formatId, &format)) {
    fprintf(stderr, "vkrimg: no writable format for %s\n",
            formatId.empty() ? ("extension '" + Extension(out) + "'").c_str() : formatId.c_str());
    return 2;
  }

  IMG_IMAGE image;
  void* block = nullptr;  // --memory, --raw: the input's bytes, kept while the image reads them
  uint32_t st = 0;
  uint64_t size = 0;
  // Raw rows need the whole file in memory as well, so --raw reads a block even without --memory.
  if (memory || raw.type) {
    block = ReadWholeFile(in, &size);
    if (!block) {
      fprintf(stderr, "vkrimg: cannot read %s\n", in.c_str());
      return 1;
    }
  }
  if (raw.type) {
    st = LoadRaw(block, size, raw, &image);
    // After a failed load the function returns early and does not reach the common release of the
    // block further down. The --memory branch frees it for the same reason.
    if (IMG_FAILED(st)) VKR_Free(block);
  } else if (memory) {
    st = IMG_ImageCreateEmpty(&image);
    if (!IMG_FAILED(st)) {
      IMG_ImageSetCallback(image, Progress, 0);
      st = IMG_ImageLoadFromMemory(image, block, size);
      if (IMG_FAILED(st)) IMG_ImageDestroy(image);
    }
    if (IMG_FAILED(st)) VKR_Free(block);
#if defined(_WIN32)
  } else if (istream) {
    std::string error;
    st = IMG_ImageCreateEmpty(&image);
    if (!IMG_FAILED(st)) {
      IMG_ImageSetCallback(image, Progress, 0);
      st = LoadImageFromIStream(image, in, 1, &error);
      if (!error.empty()) {
        IMG_ImageDestroy(image);
        fprintf(stderr, "vkrimg: %s\n", error.c_str());
        return 1;
      }
      if (IMG_FAILED(st)) IMG_ImageDestroy(image);
    }
#endif
  } else {
    st = LoadImage(in, 1, &image);  // lazy: only the pages used are decoded
  }
  if (Failed(st, in)) return 1;
  uint32_t count = 0;
  IMG_ImageGetPagesCount(image, &count);
  // All page numbers are checked before the first copy is made.
  for (uint32_t p : pages)
    if (p >= count) {
      fprintf(stderr, "vkrimg: %s has no page %u\n", in.c_str(), p);
      IMG_ImageDestroy(image);
      return 2;
    }
  // Keep the selected pages (in the order given) in a new image.
  IMG_IMAGE result = nullptr;
  st = IMG_ImageCreateEmpty(&result);
  if (Failed(st, "image")) {
    IMG_ImageDestroy(image);
    return 1;
  }
  if (pages.empty())
    for (uint32_t p = 0; p < count; ++p) pages.push_back(p);
  int rc = 0;
  for (uint32_t p : pages) {
    IMG_PAGE page = nullptr;
    // The input may have been opened without decoding. The copy needs its pixels now, because the
    // source image is destroyed after this loop.
    st = IMG_ImageDecodePage(image, static_cast<int32_t>(p));
    if (!IMG_FAILED(st)) st = IMG_ImageGetPage(image, static_cast<int32_t>(p), &page);
    if (!IMG_FAILED(st)) st = IMG_ImageInsertPageCopy(result, -1, page);
    if (Failed(st, in + " page " + std::to_string(p))) {
      rc = 1;
      break;
    }
  }
  IMG_ImageCloseFileData(image);  // the copies are made: the file (or block) is no longer read
  IMG_ImageDestroy(image);
  // Freed after the image is gone, since the image may read from the block until then.
  if (block) VKR_Free(block);
  for (size_t k = 0; k < imageOps.size() && rc == 0; ++k) {
    const Operation& op = imageOps[k];
    const std::vector<std::string> f = Split(op.args[0], ',');
    // Counted again for each step, so page numbers refer to the image as the steps before left it.
    // For --drop-page n[1] stays 0, which lets both page options share the range test below.
    uint32_t n[2] = {0, 0}, have = 0;
    IMG_ImageGetPagesCount(result, &have);
    if (op.name == "--params-from") {  // the file's parameters on every page
      IMG_PAGE source = nullptr;
      st = LoadFirstPage(op.args[0], &source);
      for (uint32_t p = 0; p < have && !IMG_FAILED(st); ++p) {
        IMG_PAGE page = nullptr;
        st = IMG_ImageGetPage(result, static_cast<int32_t>(p), &page);
        if (!IMG_FAILED(st)) st = IMG_PageCopyFormatParams(page, source);
      }
      IMG_PageDestroy(source);
    } else if (op.name == "--add-page") {
      IMG_PAGE page = nullptr;
      st = LoadFirstPage(op.args[0], &page);
      if (!IMG_FAILED(st)) st = IMG_ImageInsertPage(result, -1, page);  // the image owns it now
      if (IMG_FAILED(st)) IMG_PageDestroy(page);
    } else if (op.name == "--drop-page" ? !(f.size() == 1 && ParseUint(f[0], &n[0]))
                                         : !(f.size() == 2 && ParseUint(f[0], &n[0]) && ParseUint(f[1], &n[1]))) {
      fprintf(stderr, "vkrimg: %s takes %s (0-based page numbers), not %s\n", op.name.c_str(),
              op.name == "--drop-page" ? "N" : "A,B", op.args[0].c_str());
      rc = 2;
      break;
    } else if (n[0] >= have || n[1] >= have) {
      fprintf(stderr, "vkrimg: %s %s: the image has %u page%s\n", op.name.c_str(), op.args[0].c_str(), have,
              have == 1 ? "" : "s");
      rc = 2;
      break;
    } else if (op.name == "--drop-page") {
      st = IMG_ImageDeletePage(result, static_cast<int32_t>(n[0]));
    } else {
      st = IMG_ImageSwapPages(result, static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]));
    }
    if (Failed(st, op.name + " " + op.args[0])) rc = 1;
  }
  Context ctx;
  ctx.outPath = out;
  uint32_t resultCount = 0;
  IMG_ImageGetPagesCount(result, &resultCount);
  for (uint32_t p = 0; p < resultCount && rc == 0; ++p) {
    IMG_PAGE page = nullptr;
    IMG_ImageGetPage(result, static_cast<int32_t>(p), &page);
    // The pages in the new image get their own callback, so the operations on them show progress
    // and can be stopped.
    IMG_PageSetCallback(page, Progress, 0);
    for (const Operation& op : ops) {
      std::string error;
      st = ApplyToPage(page, op, ctx, &error);
      // The message comes before the status because ApplyToPage returns 0 together with it.
      // Leaving this loop with rc set also ends the loop over the pages.
      if (!error.empty()) {
        fprintf(stderr, "vkrimg: %s\n", error.c_str());
        rc = 2;
        break;
      }
      std::string what = op.name;
      if (IMG_FAILED(st) && resultCount > 1) {  // which page it was
        int32_t index = -1;
        if (!IMG_FAILED(IMG_ImageFindPageIndex(result, page, &index)))
          what = "page " + std::to_string(index) + ": " + what;
      }
      if (Failed(st, what)) {
        rc = 1;
        break;
      }
    }
  }
  if (rc == 0) {
    std::string error;
    st = PrepareFormat(result, format, params, &error, saveOptions);
    // The same rule as for the operations: a rejected parameter arrives as a message with status
    // 0, so it has to be caught before the save.
    if (!error.empty()) {
      fprintf(stderr, "vkrimg: %s\n", error.c_str());
      rc = 2;
    } else if (Failed(st, "parameters")) {
      rc = 1;
    } else if (memory) {
      st = SaveImageThroughMemory(result, out, &error);
      if (Failed(st, out)) {
        rc = 1;
      } else if (!error.empty()) {
        fprintf(stderr, "vkrimg: %s\n", error.c_str());
        rc = 1;
      }
#if defined(_WIN32)
    } else if (istream) {
      st = SaveImageToIStream(result, out, &error);
      if (Failed(st, out)) {
        rc = 1;
      } else if (!error.empty()) {
        fprintf(stderr, "vkrimg: %s\n", error.c_str());
        rc = 1;
      }
#endif
    } else if (Failed(SaveImage(result, out), out)) {
      rc = 1;
    }
  }
  IMG_ImageDestroy(result);
  return rc;
}

// ---- demo --------------------------------------------------------------------------

// Draws the built-in sample: gradients, a colour wheel and stroke patterns.
uint32_t DrawSample(IMG_PAGE* out) {
  const uint32_t W = 480, H = 320;
  // Creates a white page in format 5, three bytes per pixel. It belongs to the caller, and drawing
  // goes straight into the locked block.
  uint32_t st = IMG_PageCreateNew(W, H, 5, 0xFFFFFF, out);
  if (IMG_FAILED(st)) return st;
  DBitsData bits;
  VKR_RECT all = {0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)};
  st = IMG_PageLockBlock(*out, &all, VKR_ACCESS_READWRITE, &bits);
  if (IMG_FAILED(st)) return st;
  const double cx = 360, cy = 160, radius = 100, pi = 3.14159265358979323846;
  for (uint32_t y = 0; y < H; ++y) {
    // The stride is signed and widened before it is multiplied, so rows that run backwards in
    // memory are addressed correctly too.
    uint8_t* row = bits.bits + static_cast<ptrdiff_t>(bits.stride) * y;
    for (uint32_t x = 0; x < W; ++x) {
      uint8_t* p = row + 3 * x;
      double r = 0, g = 0, b = 0;
      if (x < 240) {  // gradients: red across, green down, blue diagonal
        r = 255.0 * x / 239;
        g = 255.0 * y / (H - 1);
        b = 255.0 * (x + y) / (239 + H - 1);
      } else {
        double dx = x - cx, dy = y - cy, d = sqrt(dx * dx + dy * dy);
        if (d <= radius) {  // colour wheel: hue by angle, saturation by radius
          // atan2 gives -pi to pi, which is shifted and scaled to 0 to 6, one unit per sector.
          // Directly right of the centre the hue is 3, which gives cyan. s runs from 0 at the
          // centre, where the mix is white, to 1 at the rim.
          double hue = (atan2(dy, dx) + pi) / (2 * pi) * 6, s = d / radius;
          // Directly left of the centre the angle is pi and the hue exactly 6. The remainder
          // brings it back to sector 0, where f = 0 gives red; without it the index would leave
          // the table.
          int k = static_cast<int>(hue) % 6;
          double f = hue - static_cast<int>(hue);
          double v[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
          r = 255 * (1 - s + s * v[k][0]);
          g = 255 * (1 - s + s * v[k][1]);
          b = 255 * (1 - s + s * v[k][2]);
        } else {
          r = g = b = 235;
        }
      }
      // Text-like strokes: short dark bars in a band at the bottom.
      if (y >= 280 && y < 300 && x >= 16 && x < 464 && ((x / 6) % 5 != 4) && (((x * 7 + y * 3) / 9) % 4 != 0))
        r = g = b = 20;
      // The bytes are stored blue, green, red.
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
    }
  }
  return IMG_PageUnlockBlock(*out, &bits);
}

struct DemoStep {
  const char* file;
  const char* what;
  std::vector<Operation> ops;
  const char* imageType;  // BMP 'ITYP' to store, or null for the default
  const char* compression;
};

// Saves a copy, so the page stays with the caller. The format is looked up under "bmp" and does
// not depend on the name in the path.
uint32_t SaveDemoPage(IMG_PAGE page, const std::string& path, const DemoStep& step) {
  IMG_IMAGE image = nullptr;
  uint32_t st = IMG_ImageCreateEmpty(&image);
  if (IMG_FAILED(st)) return st;
  st = IMG_ImageInsertPageCopy(image, -1, page);
  FormatEntry bmp;
  if (!IMG_FAILED(st) && !FindWritableFormat("bmp", "", &bmp)) st = IMG_E_NOOUTPUTFORMAT;
  if (!IMG_FAILED(st)) {
    std::vector<std::pair<std::string, std::string>> params;
    if (step.imageType) params.emplace_back("ITYP", step.imageType);
    if (step.compression) params.emplace_back("COMP", step.compression);
    std::string error;
    st = PrepareFormat(image, bmp, params, &error);
    // This function returns just a status, so a rejected parameter is turned into one. Without
    // this the file would be saved as if the parameter had been accepted.
    if (!error.empty()) st = IMG_E_INVALIDARG;
  }
  if (!IMG_FAILED(st)) st = SaveImage(image, path);
  IMG_ImageDestroy(image);
  return st;
}

// vkrimg pages FILE [--insert OTHER@N]... [--delete N[,COUNT]]... [--move FIRST,COUNT,TO]...
// Edits the pages of FILE in place, in the order given, through the
// library's in-file functions (formats whose module edits files).
int CmdPages(const std::vector<std::string>& args) {
  if (args.empty()) return Usage(2);
  const std::string file = args[0];
  const WString wfile = Widen(file);
#if defined(_WIN32)
  bool istream = false;  // --istream (Windows): the edits through a COM stream of the file
#endif
  // Each option is carried out as soon as it is read. Page numbers therefore refer to the file as
  // the earlier edits left it, and those edits stay in the file when a later option fails.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
#if defined(_WIN32)
    if (a == "--istream") {
      istream = true;
      continue;
    }
#endif
    if ((a != "--insert" && a != "--delete" && a != "--move") || i + 1 >= args.size()) {
      fprintf(stderr, "vkrimg: pages takes --insert OTHER@N, --delete N[,COUNT], --move FIRST,COUNT,TO\n");
      return 2;
    }
    const std::string v = args[++i];
    uint32_t st = 0;
    if (a == "--insert") {
      // The last '@' separates the position, so the file name may contain others.
      size_t at = v.rfind('@');
      uint32_t position = 0;
      if (at == std::string::npos || !ParseUint(v.substr(at + 1), &position)) {
        fprintf(stderr, "vkrimg: --insert takes OTHER@N (a file and a page position), not %s\n", v.c_str());
        return 2;
      }
      // The pages to insert take the target file's format.
      IMG_IMAGE target = nullptr;
      // Opened without decoding, just to read the format of its first page, and destroyed before
      // the file is edited.
      st = LoadImage(file, 1, &target);
      if (Failed(st, file)) return 1;
      IMG_PAGE first = nullptr;
      uint32_t id = 0;
      IMG_ImageGetPage(target, 0, &first);
      st = IMG_PageGetFormatLongParameter(first, ParseFourCC("FMT"), &id);
      IMG_ImageDestroy(target);
      if (Failed(st, file + ": format")) return 1;
      uint32_t index = 0xFFFFFFFFu;
      // The page stores an id, but the call that fills in default parameters takes an index, so
      // the id is looked up in the format list.
      for (const FormatEntry& f : Formats())
        if (f.id == id && index == 0xFFFFFFFFu) index = f.index;
      IMG_IMAGE other = nullptr;
      st = LoadImage(v.substr(0, at), 0, &other);
      if (Failed(st, v.substr(0, at))) return 1;
      uint32_t count = 0;
      IMG_ImageGetPagesCount(other, &count);
      for (uint32_t p = 0; p < count && !IMG_FAILED(st); ++p) {
        IMG_PAGE page = nullptr;
        st = IMG_ImageGetPage(other, static_cast<int32_t>(p), &page);
        uint32_t dpiX = 0, dpiY = 0;  // the page's resolution outlives the defaults
        if (!IMG_FAILED(st)) IMG_PageGetDPI(page, &dpiX, &dpiY);
        if (!IMG_FAILED(st)) st = IMG_PageFillDefaultFormatParams(page, index);
        if (!IMG_FAILED(st)) st = IMG_PageSetDPI(page, dpiX, dpiY);
      }
#if defined(_WIN32)
      if (!IMG_FAILED(st) && istream) {
        std::string error;
        st = EditPagesInIStream(file, a, other, &position, Progress, &error);
        IMG_ImageDestroy(other);
        if (!error.empty()) {
          fprintf(stderr, "vkrimg: %s\n", error.c_str());
          return 1;
        }
        if (Failed(st, a + " " + v)) return 1;
        continue;
      }
#endif
      if (!IMG_FAILED(st))
        st = g_narrow ? IMG_ImageInsertPagesToFileA(other, file.c_str(), position)
                      : IMG_ImageInsertPagesToFileW(other, wfile.c_str(), position);
      IMG_ImageDestroy(other);
    } else {
      std::vector<std::string> f = Split(v, ',');
      // The defaults serve --delete, where COUNT may be left out: "3" becomes first page 3, count
      // 1. --move needs all three numbers, so none of its defaults is used.
      uint32_t n[3] = {0, 1, 0};
      const size_t want = a == "--move" ? 3 : 0;
      bool ok = want ? f.size() == 3 : (f.size() == 1 || f.size() == 2);
      for (size_t k = 0; ok && k < f.size(); ++k) ok = ParseUint(f[k], &n[k]);
      if (!ok) {
        fprintf(stderr, "vkrimg: %s takes %s, not %s\n", a.c_str(), want ? "FIRST,COUNT,TO" : "N[,COUNT]", v.c_str());
        return 2;
      }
#if defined(_WIN32)
      if (istream) {
        std::string error;
        st = EditPagesInIStream(file, a, nullptr, n, Progress, &error);
        if (!error.empty()) {
          fprintf(stderr, "vkrimg: %s\n", error.c_str());
          return 1;
        }
      } else
#endif
      if (g_narrow)
        st = a == "--delete" ? IMG_ImageDeletePagesInFileA(file.c_str(), n[0], n[1], Progress, 0)
                             : IMG_ImageMovePagesInFileA(file.c_str(), n[0], n[1], n[2], Progress, 0);
      else
        st = a == "--delete" ? IMG_ImageDeletePagesInFileW(wfile.c_str(), n[0], n[1], Progress, 0)
                             : IMG_ImageMovePagesInFileW(wfile.c_str(), n[0], n[1], n[2], Progress, 0);
    }
    if (Failed(st, a + " " + v)) return 1;
  }
  return 0;
}

int CmdDemo(const std::vector<std::string>& args) {
  // Each step starts from a fresh copy of the sample, so the results do not build on one another.
  // A failed step is reported and the rest still run, with exit code 1 at the end.
  std::string dir = args.empty() ? "vkrimg-demo" : args[0];
  if (!MakeFolder(dir)) {
    fprintf(stderr, "vkrimg: cannot create folder %s\n", dir.c_str());
    return 1;
  }
  const std::string sep = "/";
  IMG_PAGE sample = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  uint32_t st = DrawSample(&sample);
  if (Failed(st, "drawing the sample")) return 1;
  auto ms = [](std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
  };
  printf("%-28s %8.2f ms  %s\n", "draw sample 480 x 320", ms(t0), "24-bit page in memory");
  const std::vector<DemoStep> steps = {
      {"00-sample.bmp", "save the sample", {}, nullptr, nullptr},
      {"01-half-box.bmp", "scale to 50% (box)", {{"--mode", {"box"}}, {"--scale", {"50%"}}}, nullptr, nullptr},
      {"02-double-cubic.bmp", "scale to 200% (cubic)", {{"--mode", {"cubic"}}, {"--scale", {"200%"}}}, nullptr, nullptr},
      {"03-rotate90.bmp", "rotate 90", {{"--rotate", {"90"}}}, nullptr, nullptr},
      {"04-flip.bmp", "flip left-right", {{"--flip", {"h"}}}, nullptr, nullptr},
      {"05-gray.bmp", "convert to gray", {{"--gray", {}}}, nullptr, nullptr},
      {"06-16-colours.bmp", "reduce to 16 colours", {{"--reduce", {"16"}}}, nullptr, nullptr},
      {"07-256-rle8.bmp", "256 colours, RLE8", {{"--reduce", {"256,nodither"}}}, "9", "32773"},
      {"08-mono.bmp", "reduce to 2 colours", {{"--reduce", {"2"}}}, nullptr, nullptr},
      {"09-inverted.bmp", "invert", {{"--invert", {}}}, nullptr, nullptr},
      {"10-filled.bmp", "fill a rectangle", {{"--fill", {"3366CC@40,40,160,80"}}}, nullptr, nullptr},
      {"11-rgba.bmp", "convert to 32-bit", {{"--to-format", {"rgba"}}}, nullptr, nullptr},
  };
  int rc = 0;
  for (const DemoStep& step : steps) {
    auto t = std::chrono::steady_clock::now();
    IMG_PAGE page = nullptr;
    st = IMG_PageClone(sample, &page, nullptr);
    // A new Context per step keeps a scaling mode set in one step from reaching the next.
    Context ctx;
    std::string error;
    IMG_PageSetCallback(page, Progress, 0);
    for (const Operation& op : step.ops) {
      if (IMG_FAILED(st)) break;
      st = ApplyToPage(page, op, ctx, &error);
    }
    // Taken before saving, so the printed time covers copying the sample and applying the
    // operations, not writing the file.
    double opMs = ms(t);
    std::string path = dir + sep + step.file;
    if (!IMG_FAILED(st)) st = SaveDemoPage(page, path, step);
    uint32_t w = 0, h = 0, f = 0;
    // Read before the page is destroyed, because the summary line below prints them.
    IMG_PageGetSize(page, &w, &h);
    IMG_PageGetFormat(page, &f);
    IMG_PageDestroy(page);
    if (Failed(st, step.what)) {
      rc = 1;
      continue;
    }
    printf("%-28s %8.2f ms  %s (%u x %u, %s)\n", step.what, opMs, path.c_str(), w, h, f <= 6 ? kFormatNames[f] : "?");
  }
  IMG_PageDestroy(sample);
  return rc;
}

int Run(std::vector<std::string> args) {
  // The three options shared by the commands are taken out of the list before the command is read,
  // so they may stand anywhere, even in front of it. Each loop handles the first occurrence and
  // stops, since erasing shifts the remaining arguments.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--stop-after-ticks" && i + 1 < args.size()) {
      g_stopAfterTicks = atol(args[i + 1].c_str());
      args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i) + 2);
      break;
    }
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--threads" && i + 1 < args.size()) {
      // Threads for the operations whose bands are independent (0: one per
      // processor); the count in effect is reported.
      uint32_t n = 0;
      if (!ParseUint(args[i + 1], &n)) {
        fprintf(stderr, "vkrimg: --threads takes a count (0 to 64), not %s\n", args[i + 1].c_str());
        return 2;
      }
      uint32_t st = IMG_SetThreadCount(n);
      uint32_t count = 0;
      if (!IMG_FAILED(st)) st = IMG_GetThreadCount(&count);
      if (Failed(st, "--threads " + args[i + 1])) return 2;
      fprintf(stderr, "vkrimg: %u thread%s\n", count, count == 1 ? "" : "s");
      args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i) + 2);
      break;
    }
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--narrow") {
      g_narrow = true;
      args.erase(args.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  if (args.empty()) return Usage(2);
  const std::string cmd = args[0];
  args.erase(args.begin());
  // Tested before the command runs, so a help flag anywhere prints the usage and nothing is loaded
  // or changed.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return Usage(0);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") return Usage(0);
  if (cmd == "formats") return CmdFormats();
  if (cmd == "info") return args.empty() ? Usage(2) : CmdInfo(args);
  if (cmd == "convert") return CmdConvert(args);
  if (cmd == "demo") return CmdDemo(args);
  if (cmd == "pages") return CmdPages(args);
  if (cmd == "hist") return CmdHist(args);
  fprintf(stderr, "vkrimg: unknown command %s\n", cmd.c_str());
  return Usage(2);
}

}  // namespace
}  // namespace vkrimg

using vkrimg::Narrow;
using vkrimg::OnInterrupt;
using vkrimg::Run;

int main(int argc, char** argv) {
  // Installed before any command starts, so Ctrl-C from here on sets the flag instead of ending
  // the program at once. Work that does not call Progress runs on to its end.
  signal(SIGINT, OnInterrupt);
  vkrimg::g_progressVisible = VKR_ISATTY(2) != 0;
  std::vector<std::string> args;
#if defined(_WIN32)
  // Wide command line, so that non-ASCII paths survive.
  int n = 0;
  // The first entry is the program name and is skipped. If the split fails, wargv is null, args
  // stays empty and Run prints the usage.
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; wargv && i < n; ++i) {
    size_t len = wcslen(wargv[i]);
    args.push_back(Narrow(reinterpret_cast<const VKR_WCHAR*>(wargv[i]), len));
  }
  // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
  // releases it, after the texts have been copied.
  if (wargv) LocalFree(wargv);
  (void)argc;
  (void)argv;
#else
  // The argument bytes are passed on as UTF-8 without conversion.
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
#endif
  return Run(args);
}

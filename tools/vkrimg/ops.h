// Operations of `vkrimg convert`: the table each operation family registers
// and the helpers the families share.
//
// A family lives in a file of its own (tools/vkrimg/ops_<family>.cpp) with
// a table of its options and one apply function per option:
//
//   const vkrimg::OpEntry kEntries[] = {
//       {"--median", 1, "--median R           median filter of radius R", ApplyMedian},
//   };
//   vkrimg::OpTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);
//
// The options are applied to every kept page in the order given.  An apply
// function returns the library's status (a failure ends the command with
// the status line) or sets *error to a text naming the option and the
// expected form (the command then ends with that text, exit code 2).
#ifndef VKRIMG_OPS_H
#define VKRIMG_OPS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The tool's own file includes <windows.h> on Windows, which makes VKR_RECT
// the system's RECT: every family file sees the same type.
#if defined(_WIN32)
#include <windows.h>
#endif

#include "vkrlib30.h"

namespace vkrimg {

struct Operation {
  std::string name;
  std::vector<std::string> args;
};

// State that options carry to the options after them.
struct Context {
  int32_t mode = 1;       // scale interpolation (--mode)
  bool hasRect = false;   // --rect x,y,w,h given: the rectangle of later operations
  VKR_RECT rect = {0, 0, 0, 0};
  std::string outPath;    // the command's output file (families that write more files)
  // Free rotation, shear and deskew (ops_geometry.cpp): --background, --interp.
  uint32_t background = 0xFFFFFFFFu;  // COLORREF, alpha in the high byte
  bool backgroundAlpha = false;       // RRGGBBAA given
  uint32_t rotateInterpolation = 1;   // 0 nearest, 1 bilinear
  const VKR_RECT* Rect() const { return hasRect ? &rect : nullptr; }
};

typedef uint32_t (*OpApply)(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error);

struct OpEntry {
  const char* name;
  int argc;           // values after the option; -1: one optional value (not starting with "--")
  const char* usage;  // one line of the usage text
  OpApply apply;      // null for the options the tool itself applies
};

// A family's table; its constructor adds it to the tool's options.
struct OpTable {
  OpTable(const OpEntry* entries, size_t count);
  const OpEntry* entries;
  size_t count;
  OpTable* next;
};

// --rotate with an angle other than 90, 180 and 270 (ops_geometry.cpp).
uint32_t ApplyFreeRotation(IMG_PAGE page, const Operation& op, Context& ctx, std::string* error);

// ---- shared helpers (tools/vkrimg/vkrimg.cpp) ----------------------------------

const OpEntry* FindOp(const std::string& name);
bool ParseUint(const std::string& s, uint32_t* v, int base = 10);
bool ParseInt(const std::string& s, int32_t* v);
bool ParseDouble(const std::string& s, double* v);
// RRGGBB to a COLORREF (red in the low byte); RRGGBBAA also when alpha is
// non-null (alpha 255 when not given).
uint32_t ParseColour(const std::string& hex, bool* ok);
bool ParseColourAlpha(const std::string& hex, uint32_t* colour, uint32_t* alpha);
// "a,b,c" split at the separator (empty fields kept).
std::vector<std::string> Split(const std::string& s, char separator);
// "x,y,w,h" to a rectangle.
bool ParseRect(const std::string& s, VKR_RECT* r);
// Loads the first page of a file into a page the caller destroys.
uint32_t LoadFirstPage(const std::string& path, IMG_PAGE* out);
// Saves one page to a file in the format its extension names (the
// format's default parameters).
uint32_t SavePageAs(IMG_PAGE page, const std::string& path, std::string* error);
// The status line "Error [0x82030001] Rasterix: ..." of a status.
std::string StatusText(uint32_t status);
// --narrow given: texts and paths through the library's 8-bit entry points.
bool NarrowEntryPoints();
// UTF-8 text as the library's 16-bit text.
std::basic_string<VKR_WCHAR> ToWide(const std::string& utf8);
std::string ToUtf8(const VKR_WCHAR* text, size_t length);

// Asks an operation, through its capability query, whether it works on the
// page's pixel format and converts the page to the format it names when not.
// query(code) calls the operation with the address of a pixel-format code
// in place of the page.
template <typename Query>
uint32_t ConvertForOperation(IMG_PAGE page, Query query) {
  uint32_t format = 0;
  IMG_PageGetFormat(page, &format);
  uint32_t need = format;
  uint32_t st = query(&need);
  if (IMG_FAILED(st)) return st;
  if (st != IMG_W_CONVERSION_NEEDED || need == format) return 0;
  return IMG_PageConvertToFormat(page, need);
}

// ---- commands of the families -----------------------------------------------

// vkrimg hist FILE [--plot OUT.bmp] (tools/vkrimg/ops_tone.cpp): per-channel
// histograms as text, and with --plot as a picture.
int CmdHist(const std::vector<std::string>& args);

#if defined(_WIN32)
// convert --istream, pages --istream (tools/vkrimg/ops_windows_win32.cpp):
// the file's bytes in a COM stream on global memory.  A failure to read or
// write the file sets *error.
uint32_t LoadImageFromIStream(IMG_IMAGE image, const std::string& path, uint32_t flags, std::string* error);
uint32_t SaveImageToIStream(IMG_IMAGE image, const std::string& path, std::string* error);
// what: --insert (other's pages at n[0]), --delete (n[0], n[1]), --move (n[0..2]).
uint32_t EditPagesInIStream(const std::string& file, const std::string& what, IMG_IMAGE other, const uint32_t* n,
                            IMG_PROGRESS_PROC progress, std::string* error);
#endif

}  // namespace vkrimg

#endif

// Error texts: the facility table and FormatError.
//
// A facility is registered with a name and an optional message table (owned
// by the caller, which keeps it alive until it unregisters).  Codes not found
// in a facility's own table are looked up in the common table of generic
// codes.  Facility 500 carries Windows error codes and is always known.
#include <string.h>

#include <mutex>

#include "core/runtime/status.h"
#include "vkrsdk30.h"

namespace {

constexpr uint32_t kFacilityCount = 512;
constexpr uint32_t kFacilityWindows = 500;
constexpr size_t kNameRoom = 64;

struct Facility {
  bool registered;
  const FacilityErrorEntry* table;
  uint32_t count;
  char name[kNameRoom];
};

Facility g_facilities[kFacilityCount];
std::mutex g_lock;

const FacilityErrorEntry kCommonMessages[] = {
    {1, "Invalid argument"},
    {2, "Requested data not found"},
    {4, "Index out of range"},
    {9, "Operation not supported by the format"},
    {17, "Operation not possible in the current state"},
    {20, "No suitable output format"},
    {500, "Operation cancelled"},
    {1000, "Out of memory"},
    {1003, "Buffer too small"},
    {1200, "Operation not supported for this kind of page"},
};

const char* const kSeverity[4] = {"Success", "Warning", "Error", "Failure"};

const char* FindText(const FacilityErrorEntry* table, uint32_t count, uint32_t code) {
  if (table == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (table[i].code == code && table[i].text != nullptr) return table[i].text;
  return nullptr;
}

// Two-call protocol: the size needed (terminator included) is returned by
// both calls; the second copies as much as fits and terminates.
int32_t Deliver(const char* text, char* buffer, uint32_t bufferSize) {
  size_t len = strlen(text);
  if (buffer != nullptr && bufferSize > 0) {
    size_t n = len < bufferSize - 1 ? len : bufferSize - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return static_cast<int32_t>(len + 1);
}

constexpr int32_t kUninterpretable = -1;

}  // namespace

VQRT_API uint32_t VKR_CALL RegisterFacilityErrorInfo(uint32_t facility,
                                                     const FacilityErrorEntry* table,
                                                     uint32_t count, const char* name) {
  if (facility >= kFacilityCount || (table == nullptr && count != 0)) return kStatusInvalidArg;
  std::lock_guard<std::mutex> g(g_lock);
  Facility& f = g_facilities[facility];
  f.registered = true;
  f.table = table;
  f.count = count;
  f.name[0] = '\0';
  if (name != nullptr) {
    strncpy(f.name, name, kNameRoom - 1);
    f.name[kNameRoom - 1] = '\0';
  }
  return 0;
}

VQRT_API uint32_t VKR_CALL UnRegisterFacilityErrorInfo(uint32_t facility) {
  if (facility >= kFacilityCount) return kStatusInvalidArg;
  std::lock_guard<std::mutex> g(g_lock);
  g_facilities[facility] = Facility{};
  return 0;
}

VQRT_API int32_t VKR_CALL FormatError(uint32_t status, uint32_t kind, char* buffer,
                                      uint32_t bufferSize) {
  if (buffer == nullptr && bufferSize != 0) return kUninterpretable;
  uint32_t facility = (status >> 16) & 0x1FFu;
  uint32_t code = status & 0xFFFFu;
  if (kind == 0) return Deliver(kSeverity[status >> 30], buffer, bufferSize);
  if (kind > 2) return kUninterpretable;

  std::lock_guard<std::mutex> g(g_lock);
  const Facility& f = g_facilities[facility];
  if (facility == kFacilityWindows && !f.registered) {
    if (kind == 1) return Deliver("Windows", buffer, bufferSize);
    char text[48];
    static const char kPrefix[] = "Windows error ";
    memcpy(text, kPrefix, sizeof kPrefix);
    char digits[8];
    int n = 0;
    uint32_t v = code;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    size_t at = sizeof kPrefix - 1;
    while (n > 0) text[at++] = digits[--n];
    text[at] = '\0';
    return Deliver(text, buffer, bufferSize);
  }
  if (!f.registered) return kUninterpretable;
  if (kind == 1) return Deliver(f.name, buffer, bufferSize);
  const char* text = FindText(f.table, f.count, code);
  if (text == nullptr)
    text = FindText(kCommonMessages, sizeof kCommonMessages / sizeof kCommonMessages[0], code);
  if (text == nullptr) return kUninterpretable;
  return Deliver(text, buffer, bufferSize);
}

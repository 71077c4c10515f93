// In-process format modules for the registry tests: a module whose formats
// come from a table the test fills, and a module that looks like the
// library's four built-in formats (BMP raster, three single-page vector
// formats) for the filter texts.
#ifndef VKR_TESTS_REGISTRY_FAKE_MODULES_H
#define VKR_TESTS_REGISTRY_FAKE_MODULES_H

#include <stdint.h>

#include "vkrsdk30.h"

#if defined(_WIN32)
#define T16(s) L##s
#else
#define T16(s) u##s
#endif

// Which slots a fake format sets.
enum FakeSlot : uint32_t {
  kSlotDecodePage = 1u << 0,
  kSlotDecodePages = 1u << 1,
  kSlotPrepareSave = 1u << 2,
  kSlotWritePages = 1u << 3,
  kSlotInsertPages = 1u << 4,
  kSlotDeletePages = 1u << 5,
  kSlotMovePages = 1u << 6,
  kSlotVector8 = 1u << 7,   // VectorFunctions slot at offset 8
  kSlotVector16 = 1u << 8,  // VectorFunctions slot at offset 16
  kSlotNoParams = 1u << 9,  // GetParams left null
  kSlotRefuse = 1u << 10,   // GetFormat fails for this index
};

struct FakeFormat {
  uint32_t id;
  uint32_t slots;  // FakeSlot bits
  uint32_t defaultImageType;
  uint32_t moduleFlags;  // written into the flags word by GetFormat
  const VKR_WCHAR* name;
  const VKR_WCHAR* extensions;
  FMT_GetParamsProc getParams;  // null: a GetParams without parameters
  const FormatDefaultType* defaultTypes;
  uint32_t defaultTypeCount;
  const FormatTypeMapEntry* typeMap;
  uint32_t typeMapCount;
};

// The table module: set these, then register FakeTableEntry.
struct FakeModuleConfig {
  const FakeFormat* formats = nullptr;
  uint32_t count = 0;
  uint32_t version = VKR_FMT_INTERFACE_VERSION;
  uint32_t entryStatus = 0;      // result of fmt_GetDllInfo
  uint32_t initStatus = 0;       // result of InitModule
  bool withInit = true;
  bool withGetFormat = true;
  // Observations.
  int initCalls = 0;
  int termCalls = 0;
  uint32_t seenSizes[3] = {0, 0, 0};  // size words GetFormat saw (info, functions, vector)
  bool recordsZeroed = true;          // everything beyond the size words was 0
  uint32_t seenInfoSize = 0;          // size word fmt_GetDllInfo saw
  const void* seenModule = nullptr;
};
extern FakeModuleConfig g_fake;
uint32_t VKR_CALL FakeTableEntry(FormatDllInfo* info);

// A second table module, to see the order of release.
extern FakeModuleConfig g_fake2;
uint32_t VKR_CALL FakeTableEntry2(FormatDllInfo* info);
// Order in which TermModule ran across both modules ("12", "21").
extern char g_termOrder[8];

// The built-in look-alike: 'BMP ' (raster, readable and writable), 'WMF ',
// 'AMF ', 'EMF ' (vector, readable, single page).
uint32_t VKR_CALL FakeBuiltinsEntry(FormatDllInfo* info);

// A fake format's GetParams slot and its stub decoders.
uint32_t VKR_CALL FakeNoParams(FormatParameterList* buffer, uint32_t size, uint32_t forOpen);

#endif

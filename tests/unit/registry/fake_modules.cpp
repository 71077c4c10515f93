// In-process format modules for the registry tests.
#include "fake_modules.h"

#include <string.h>

// Builds format modules out of plain functions and tables, so that a registry can be driven
// without loading a library. A module's entry function hands its configuration to Entry, which
// publishes version, format count and callbacks in the caller's record; the published GetFormat
// callback then leads to FillFormat, which turns one table row into the three format records. Each
// configuration is a global that both steers these calls and collects what they saw, so counters
// and flags carry over between uses until a test resets them.
FakeModuleConfig g_fake;
FakeModuleConfig g_fake2;
// Starts empty because globals are zero-initialised. The terminators only append, so a test that
// checks the order after earlier releases has to empty it first.
char g_termOrder[8];

namespace {

uint32_t VKR_CALL Recognize(DSIO*) { return VKR_RANK_NONE; }
// Succeeds with a null handle: success has to be read from the status, not from the handle.
uint32_t VKR_CALL Open(uint32_t, void** h) {
  *h = nullptr;
  return 0;
}
uint32_t VKR_CALL Close(void*) { return 0; }
uint32_t VKR_CALL GetPageCount(void*, DSIO*, uint32_t* n) {
  *n = 0;
  return 0;
}
uint32_t VKR_CALL GetPageInfo(void*, uint32_t, DSIO*, PageDescriptor*) { return 0; }
uint32_t VKR_CALL DecodePage(void*, uint32_t, DSIO*, PageDescriptor*, ConversionStepList*, DCallback*) {
  return 0;
}
uint32_t VKR_CALL DecodePages(void*, uint32_t, DSIO*, PageDescriptor**, ConversionStepList**, DCallback*) {
  return 0;
}
uint32_t VKR_CALL PrepareSave(uint32_t, PageDescriptor**, PageDescriptor**, ConversionStepList**, uint32_t*) {
  return 0;
}
uint32_t VKR_CALL WritePages(void*, DSIO*, PageDescriptor**, FMT_RowSourceProc*, void**, uint32_t, DCallback*) {
  return 0;
}
uint32_t VKR_CALL InsertPages(void*, uint32_t, DSIO*, PageDescriptor**, FMT_RowSourceProc*, void**, uint32_t,
                              DCallback*) {
  return 0;
}
uint32_t VKR_CALL DeletePages(void*, uint32_t, uint32_t, DSIO*, DCallback*) { return 0; }
uint32_t VKR_CALL MovePages(void*, uint32_t, uint32_t, uint32_t, DSIO*, DCallback*) { return 0; }
uint32_t VKR_CALL Release(PageDescriptor*) { return 0; }
uint32_t VKR_CALL Copy(PageDescriptor*, PageDescriptor*) { return 0; }

// Compares raw bytes in the half-open range from..size, so padding between fields counts as well.
bool AllZeroAfter(const void* record, size_t from, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(record);
  for (size_t i = from; i < size; ++i)
    if (p[i]) return false;
  return true;
}

uint32_t FillFormat(FakeModuleConfig& cfg, uint32_t index, FormatInfo* info, FormatFunctions* fn,
                    VectorFunctions* vec) {
  // Recorded before any refusal, so failing calls leave their observations too. The sizes are
  // those of the latest call.
  cfg.seenSizes[0] = info->size;
  cfg.seenSizes[1] = fn->size;
  cfg.seenSizes[2] = vec->size;
  // Offset 4 skips the size word. The flag is only cleared here, so one dirty record in a run of
  // calls stays visible.
  if (!AllZeroAfter(info, 4, sizeof *info) || !AllZeroAfter(fn, 4, sizeof *fn) ||
      !AllZeroAfter(vec, 4, sizeof *vec))
    cfg.recordsZeroed = false;
  // Tested before the row is read, so a default configuration with a null table and count 0 is not
  // dereferenced.
  if (index >= cfg.count) return 0x82780008u;
  const FakeFormat& f = cfg.formats[index];
  if (f.slots & kSlotRefuse) return 0x82780008u;
  info->id = f.id;
  info->flags = f.moduleFlags;
  info->name = f.name;
  info->extensions = f.extensions;
  info->description = T16("Fake files");
  info->mimeType = T16("image/x-fake");
  info->defaultImageType = f.defaultImageType;
  info->defaultTypes = f.defaultTypes;
  info->defaultTypeCount = f.defaultTypeCount;
  info->typeMap = f.typeMap;
  info->typeMapCount = f.typeMapCount;
  // kSlotNoParams wins over a getParams in the row.
  info->GetParams = (f.slots & kSlotNoParams) ? nullptr : (f.getParams ? f.getParams : FakeNoParams);
  fn->Recognize = Recognize;
  fn->Open = Open;
  fn->Close = Close;
  fn->GetPageCount = GetPageCount;
  fn->GetPageInfo = GetPageInfo;
  // A slot whose bit is missing is left as the caller passed it, which is null for a zeroed
  // record.
  if (f.slots & kSlotDecodePage) fn->DecodePage = DecodePage;
  if (f.slots & kSlotDecodePages) fn->DecodePages = DecodePages;
  if (f.slots & kSlotPrepareSave) fn->PrepareSave = PrepareSave;
  if (f.slots & kSlotWritePages) fn->WritePages = WritePages;
  if (f.slots & kSlotInsertPages) fn->InsertPages = InsertPages;
  if (f.slots & kSlotDeletePages) fn->DeletePages = DeletePages;
  if (f.slots & kSlotMovePages) fn->MovePages = MovePages;
  if (f.slots & kSlotVector8) vec->ReleasePicture = Release;
  if (f.slots & kSlotVector16) vec->CopyPicture = Copy;
  return 0;
}

// The callback has no context argument, so each configuration needs its own function to bind it.
uint32_t VKR_CALL GetFormat1(uint32_t i, FormatInfo* a, FormatFunctions* b, VectorFunctions* c) {
  return FillFormat(g_fake, i, a, b, c);
}
uint32_t VKR_CALL GetFormat2(uint32_t i, FormatInfo* a, FormatFunctions* b, VectorFunctions* c) {
  return FillFormat(g_fake2, i, a, b, c);
}

void AppendTerm(char c) {
  size_t n = strlen(g_termOrder);
  // Keeps room for the terminator: at length 6 the write fills bytes 6 and 7, at length 7 the
  // character is dropped.
  if (n + 1 < sizeof g_termOrder) {
    g_termOrder[n] = c;
    g_termOrder[n + 1] = 0;
  }
}

uint32_t VKR_CALL Init1(FormatDllInfo*) {
  // Counted even when initStatus makes the call fail.
  ++g_fake.initCalls;
  return g_fake.initStatus;
}
uint32_t VKR_CALL Term1(FormatDllInfo*) {
  ++g_fake.termCalls;
  AppendTerm('1');
  return 0;
}
uint32_t VKR_CALL Init2(FormatDllInfo*) {
  ++g_fake2.initCalls;
  return g_fake2.initStatus;
}
uint32_t VKR_CALL Term2(FormatDllInfo*) {
  ++g_fake2.termCalls;
  AppendTerm('2');
  return 0;
}

uint32_t Entry(FakeModuleConfig& cfg, FormatDllInfo* info, FMT_InitModuleProc init, FMT_TermModuleProc term,
               FMT_GetFormatProc get) {
  cfg.seenInfoSize = info->size;
  cfg.seenModule = info->module;
  // Leaves the caller's record unwritten on failure, though the observations above are already
  // taken.
  if (VKR_FAILED(cfg.entryStatus)) return cfg.entryStatus;
  info->version = cfg.version;
  info->formatCount = cfg.count;
  info->text = T16("");
  if (cfg.withInit) {
    info->InitModule = init;
    info->TermModule = term;
  }
  info->GetFormat = cfg.withGetFormat ? get : nullptr;
  return 0;
}

// ---- built-in look-alike ----

const FakeFormat kBuiltins[] = {
    {VKR_FOURCC('B', 'M', 'P', ' '), kSlotDecodePage | kSlotPrepareSave | kSlotWritePages, 9, 0,
     T16("BMP - Windows Bitmap"), T16("*.bmp;*.dib;*.rle"), nullptr, nullptr, 0, nullptr, 0},
    {VKR_FOURCC('W', 'M', 'F', ' '), kSlotDecodePage | kSlotVector8 | kSlotVector16, 0, 0,
     T16("Standard Windows metafile"), T16("*.wmf"), nullptr, nullptr, 0, nullptr, 0},
    {VKR_FOURCC('A', 'M', 'F', ' '), kSlotDecodePage | kSlotVector8 | kSlotVector16, 0, 0,
     T16("Placeable Aldus metafile"), T16("*.apm"), nullptr, nullptr, 0, nullptr, 0},
    {VKR_FOURCC('E', 'M', 'F', ' '), kSlotDecodePage | kSlotVector8 | kSlotVector16, 0, 0,
     T16("Enhanced Windows metafile"), T16("*.emf"), nullptr, nullptr, 0, nullptr, 0},
};
FakeModuleConfig g_builtins;

uint32_t VKR_CALL GetBuiltin(uint32_t i, FormatInfo* a, FormatFunctions* b, VectorFunctions* c) {
  return FillFormat(g_builtins, i, a, b, c);
}

}  // namespace

uint32_t VKR_CALL FakeNoParams(FormatParameterList* buffer, uint32_t size, uint32_t) {
  if (buffer && size >= 4) memset(buffer, 0, 4);
  return 0;
}

uint32_t VKR_CALL FakeTableEntry(FormatDllInfo* info) { return Entry(g_fake, info, Init1, Term1, GetFormat1); }
uint32_t VKR_CALL FakeTableEntry2(FormatDllInfo* info) { return Entry(g_fake2, info, Init2, Term2, GetFormat2); }

// The count must match the rows of kBuiltins, since FillFormat checks the index against nothing
// else. Init is off because both callbacks are passed as null.
uint32_t VKR_CALL FakeBuiltinsEntry(FormatDllInfo* info) {
  g_builtins.formats = kBuiltins;
  g_builtins.count = 4;
  g_builtins.withInit = false;
  return Entry(g_builtins, info, nullptr, nullptr, GetBuiltin);
}

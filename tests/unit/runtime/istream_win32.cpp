// DIStreamBlock over COM streams: one in memory (CreateStreamOnHGlobal) and
// one on a file (SHCreateStreamOnFileEx), driven like the other streams;
// reference counting and access.
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>

#include "stream_model.h"

namespace {

typedef HRESULT(WINAPI* CreateOnFileProc)(LPCWSTR, DWORD, DWORD, BOOL, IStream*, IStream**);

IStream* StreamOnFile(const wchar_t* path) {
  HMODULE shlwapi = LoadLibraryW(L"shlwapi.dll");
  if (!shlwapi) return nullptr;
  CreateOnFileProc create = reinterpret_cast<CreateOnFileProc>(
      reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHCreateStreamOnFileEx")));
  IStream* stream = nullptr;
  if (!create ||
      FAILED(create(path, STGM_READWRITE | STGM_CREATE | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                    TRUE, nullptr, &stream)))
    stream = nullptr;
  return stream;  // the library stays loaded while the stream lives
}

ULONG References(IStream* s) {
  s->AddRef();
  return s->Release();
}

TEST(IStreamBlock, MemoryStreamMatchesModel) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG before = References(stream);
  DSIO* s = nullptr;
  ASSERT_EQ(DIStreamBlock_Create(&s, stream, VKR_ACCESS_READWRITE), 0);
  EXPECT_EQ(References(stream), before + 1);
  std::vector<uint8_t> model;
  RunRandomTransfers(s, model, 4, StreamKind::kNoGaps);
  EXPECT_EQ(s->Close(), 0u);
  EXPECT_EQ(References(stream), before);
  EXPECT_EQ(s->Close(), 0x82030011u);
  s->Release();  // closed already: no second release of the stream
  EXPECT_EQ(References(stream), before);

  // The stream holds the model's bytes.
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> back(model.size());
  ULONG got = 0;
  stream->Read(back.data(), static_cast<ULONG>(back.size()), &got);
  EXPECT_EQ(got, model.size());
  EXPECT_EQ(back, model);

  // Read-only access; Release without Close releases the stream.
  ASSERT_EQ(DIStreamBlock_Create(&s, stream, VKR_ACCESS_READ), 0);
  EXPECT_EQ(VKR_STATUS_FROM_I64(s->Write("x", 1)), 0x83F40005u);
  EXPECT_EQ(s->SetDataSize(0), 0x83F40005u);
  EXPECT_EQ(VKR_STATUS_FROM_I64(s->Seek(-1, VKR_SEEK_SET)) >> 16, 0x83F4u);
  s->Release();
  EXPECT_EQ(References(stream), before);
  stream->Release();

  EXPECT_EQ(VKR_STATUS_FROM_I64(DIStreamBlock_Create(&s, nullptr, 1)), 0x82030001u);
  EXPECT_EQ(s, nullptr);
}

TEST(IStreamBlock, FileStreamMatchesModel) {
  WString path = NewTempFile();
  IStream* stream = StreamOnFile(path.c_str());
  ASSERT_NE(stream, nullptr);
  DSIO* s = nullptr;
  ASSERT_EQ(DIStreamBlock_Create(&s, stream, VKR_ACCESS_READWRITE), 0);
  stream->Release();  // the block holds its own reference
  std::vector<uint8_t> model;
  RunRandomTransfers(s, model, 5, StreamKind::kFile);
  EXPECT_EQ(s->Close(), 0u);
  s->Release();

  DSIO* file = nullptr;
  ASSERT_EQ(DMappedFile_CreateW(&file, path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ), 0);
  ASSERT_EQ(file->GetDataSize(), static_cast<int64_t>(model.size()));
  std::vector<uint8_t> back(model.size());
  EXPECT_EQ(file->Read(back.data(), static_cast<uint32_t>(back.size())), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, model);
  file->Release();
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

}  // namespace

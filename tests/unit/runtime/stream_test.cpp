// Streams: a file stream and a memory block driven by the same random
// sequence of transfers as a model of the bytes; open modes, access and
// errors.
#include "runtime_test.h"
#include "stream_model.h"

namespace {

// Checks the DSIO streams over files and over fixed memory blocks. The random tests let
// RunRandomTransfers apply the same operations to a stream and to a byte vector, then compare that
// vector with what really lies in the file or block. The other tests pin down single rules:
// buffering, open modes, access rights and the end of the data. Read, Write, Seek and the create
// functions return a signed 64-bit value in which a failure is negative and carries a status,
// while Close and SetDataSize return the status itself.
constexpr uint32_t kInvalid = 0x82030001u;
constexpr uint32_t kAccessDenied = 0x83F40005u;

TEST(FileStream, MatchesModelThroughRandomTransfers) {
  WString path = NewTempFile();
  DSIO* s = nullptr;
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_CREATE, VKR_ACCESS_READWRITE), 0);
  std::vector<uint8_t> model;
  RunRandomTransfers(s, model, 1, StreamKind::kFile);
  ASSERT_EQ(s->Close(), 0u);
  // Close works once; a second call reports an error, yet Release is still needed to give up the
  // object.
  EXPECT_EQ(s->Close(), 0x82030011u);
  EXPECT_LT(s->Read(model.data(), 1), 0);
  s->Release();

  // What reached the file is the model, read back by a new stream.
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ), 0);
  ASSERT_EQ(s->GetDataSize(), static_cast<int64_t>(model.size()));
  std::vector<uint8_t> back(model.size());
  ASSERT_EQ(s->Read(back.data(), static_cast<uint32_t>(back.size())), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, model);
  s->Release();
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

TEST(FileStream, FreeTempBuffersKeepsTheFileAndPendingBytes) {
  WString path = NewTempFile();
  DSIO* s = nullptr;
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_ALWAYS, VKR_ACCESS_READWRITE), 0);
  const char text[] = "pending bytes";
  // sizeof counts the terminator, so 14 bytes are written and the bytes read back form a complete
  // string.
  ASSERT_EQ(s->Write(text, sizeof text), static_cast<int64_t>(sizeof text));
  s->FreeTempBuffers();  // the write reaches the file, the stream stays open
  ASSERT_EQ(s->Seek(0, VKR_SEEK_SET), 0);
  char back[sizeof text] = {};
  EXPECT_EQ(s->Read(back, sizeof back), static_cast<int64_t>(sizeof text));
  EXPECT_STREQ(back, text);
  s->FreeTempBuffers();
  // 14 - 4 is position 10, the 't' of "bytes". The seek and read come right after the buffers were
  // freed, so the stream must set them up again by itself.
  EXPECT_EQ(s->Seek(-4, VKR_SEEK_END), static_cast<int64_t>(sizeof text - 4));
  EXPECT_EQ(s->Read(back, 2), 2);
  EXPECT_EQ(back[0], 't');
  s->Release();  // closes
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

TEST(FileStream, ModesAccessAndErrors) {
  WString path = NewTempFile();
  // Starts as a non-null value so that the null check below proves the failed call wrote to it.
  DSIO* s = reinterpret_cast<DSIO*>(1);
  WString missing = TempFolder() + T16("vkr-missing-file.bin");
  int64_t r = DMappedFile_CreateW(&s, missing.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ);
  EXPECT_EQ(VKR_STATUS_FROM_I64(r), 0x83F40002u);
  EXPECT_LT(r, 0);
  EXPECT_EQ(s, nullptr);
  struct Bad {
    uint32_t mode, access;
  };
  // The first three rows vary the mode, the last three keep mode 3 and vary the access. Access 7
  // is refused although it contains the bits of 3.
  for (Bad b : {Bad{0, 1}, Bad{2, 3}, Bad{5, 3}, Bad{3, 0}, Bad{3, 4}, Bad{3, 7}}) {
    EXPECT_EQ(VKR_STATUS_FROM_I64(DMappedFile_CreateW(&s, path.c_str(), b.mode, b.access)), kInvalid)
        << b.mode << " " << b.access;
  }
  EXPECT_EQ(VKR_STATUS_FROM_I64(DMappedFile_CreateW(nullptr, path.c_str(), 3, 1)), kInvalid);
  EXPECT_EQ(VKR_STATUS_FROM_I64(DMappedFile_CreateW(&s, T16(""), 3, 1)), kInvalid);

  // Mode 1 truncates; mode 4 keeps what is there.
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_CREATE, VKR_ACCESS_WRITE), 0);
  EXPECT_EQ(s->Write("abcdef", 6), 6);
  // Access is checked before the arguments: even an empty read with a null buffer is refused on a
  // write-only stream.
  EXPECT_EQ(s->Read(nullptr, 0), static_cast<int64_t>(VKR_I64_FROM_STATUS(kAccessDenied)));
  EXPECT_EQ(s->Close(), 0u);
  s->Release();
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_ALWAYS, VKR_ACCESS_READ), 0);
  EXPECT_EQ(s->GetDataSize(), 6);
  EXPECT_EQ(VKR_STATUS_FROM_I64(s->Write("x", 1)), kAccessDenied);
  EXPECT_EQ(s->SetDataSize(2), kAccessDenied);
  // A target before the start and an unknown origin give different statuses.
  EXPECT_EQ(VKR_STATUS_FROM_I64(s->Seek(-1, VKR_SEEK_SET)), 0x83F40083u);
  EXPECT_EQ(VKR_STATUS_FROM_I64(s->Seek(0, 3)), kInvalid);
  // Seeking past the 6 bytes is allowed even when the stream cannot grow the file; the read there
  // returns 0, not an error.
  EXPECT_EQ(s->Seek(10, VKR_SEEK_SET), 10);
  char c;
  EXPECT_EQ(s->Read(&c, 1), 0);  // beyond the end
  s->Release();
  ASSERT_EQ(DMappedFile_CreateW(&s, path.c_str(), VKR_OPEN_CREATE, VKR_ACCESS_READWRITE), 0);
  EXPECT_EQ(s->GetDataSize(), 0);
  s->Release();

  // The 8-bit form opens the same file.
  DString narrow;
  DStringW wide;
  ASSERT_TRUE(wide.Assign(path.c_str()));
  ASSERT_TRUE(wide.ToMulti(narrow));
  ASSERT_EQ(DMappedFile_CreateA(&s, narrow.c_str(), VKR_OPEN_EXISTING, VKR_ACCESS_READ), 0);
  s->Release();
  EXPECT_EQ(VKR_STATUS_FROM_I64(DMappedFile_CreateA(&s, "", 3, 1)), kInvalid);
  EXPECT_EQ(VkrDeleteFile(path.c_str()), 0u);
}

TEST(MemoryBlockStream, MatchesModelWithinTheBlock) {
  // Larger than the longest random transfer, 65536 + 99999 = 165535 bytes, so big writes can
  // succeed or run past the end depending on the position.
  std::vector<uint8_t> block(300000);
  Pattern(3).Fill(block.data(), block.size());
  // Copied before the stream exists, because the stream writes straight into block.
  std::vector<uint8_t> model = block;
  DSIO* s = nullptr;
  ASSERT_EQ(DFixedMemoryBlock_Create(&s, block.data(), block.size(), VKR_ACCESS_READWRITE), 0);
  RunRandomTransfers(s, model, 2, StreamKind::kFixed);
  // Size changes may have shrunk the data, so just the part the model still covers is compared.
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<ptrdiff_t>(model.size())), model);
  s->Release();
}

TEST(MemoryBlockStream, EndOfBlockAndAccess) {
  uint8_t block[16] = {};
  DSIO* s = nullptr;
  ASSERT_EQ(DFixedMemoryBlock_Create(&s, block, sizeof block, VKR_ACCESS_READWRITE), 0);
  EXPECT_EQ(s->GetDataSize(), 16);
  EXPECT_EQ(s->Seek(10, VKR_SEEK_SET), 10);
  // 10 + 10 is past 16. The write is refused as a whole rather than cut to the 6 bytes that fit.
  EXPECT_EQ(VKR_STATUS_FROM_I64(s->Write("0123456789", 10)), 0x820303EBu);  // past the end
  EXPECT_EQ(block[10], 0);  // nothing written
  // Fits exactly, 10 + 6 = 16, which also shows that the refused write left the position at 10.
  EXPECT_EQ(s->Write("012345", 6), 6);
  EXPECT_EQ(s->Write("x", 1), static_cast<int64_t>(VKR_I64_FROM_STATUS(0x820303EBu)));
  EXPECT_EQ(s->SetDataSize(17), 0x820303EBu);
  // The data may shrink within the block. The end is now 12, so -4 from it is 8 and a read of 8
  // bytes returns 4.
  EXPECT_EQ(s->SetDataSize(12), 0u);
  EXPECT_EQ(s->Seek(-4, VKR_SEEK_END), 8);
  char back[8] = {};
  EXPECT_EQ(s->Read(back, 8), 4);  // to the data's end
  // back[2] is block[10], the first byte of "012345".
  EXPECT_EQ(back[2], '0');
  s->Release();

  const uint8_t constant[4] = {1, 2, 3, 4};
  // The cast is acceptable because read access makes the stream refuse writes, as the next check
  // shows.
  ASSERT_EQ(DFixedMemoryBlock_Create(&s, const_cast<uint8_t*>(constant), 4, VKR_ACCESS_READ), 0);
  EXPECT_EQ(VKR_STATUS_FROM_I64(s->Write("x", 1)), kAccessDenied);
  s->Release();
  EXPECT_EQ(VKR_STATUS_FROM_I64(DFixedMemoryBlock_Create(&s, nullptr, 4, 1)), kInvalid);
  EXPECT_EQ(VKR_STATUS_FROM_I64(DFixedMemoryBlock_Create(&s, block, 4, 0)), kInvalid);
  // A null pointer is accepted only together with size 0; with size 4 it was refused above.
  ASSERT_EQ(DFixedMemoryBlock_Create(&s, nullptr, 0, VKR_ACCESS_READ), 0);  // empty block
  EXPECT_EQ(s->Read(back, 1), 0);
  s->Release();
}

}  // namespace

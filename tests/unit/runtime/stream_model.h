// A random but repeatable sequence of seeks, reads, writes and size changes
// applied both to a stream and to a byte vector standing for its data.
#ifndef VKR_TESTS_STREAM_MODEL_H
#define VKR_TESTS_STREAM_MODEL_H

#include "runtime_test.h"

enum class StreamKind {
  kFile,      // grows with writes; gaps and larger sizes read as zeros
  kFixed,     // writes past the data's end fail with 0x820303EB, change nothing
  kNoGaps,    // grows with writes, but what gaps would hold is the stream's
              // affair: positions stay within the data, sizes only shrink
};

inline void RunRandomTransfers(DSIO* s, std::vector<uint8_t>& model, uint32_t seed, StreamKind kind) {
  const bool growable = kind != StreamKind::kFixed;
  const bool gaps = kind == StreamKind::kFile;
  Pattern rnd(seed);
  int64_t pos = 0;
  std::vector<uint8_t> buffer;
  for (int op = 0; op < 400; ++op) {
    uint32_t op_kind = rnd.Next() % 10;
    // Mostly small transfers, some larger than any buffer of the stream.
    uint32_t size = rnd.Next() % 8 == 0 ? 65536 + rnd.Next() % 100000 : rnd.Next() % 3000;
    int64_t length = static_cast<int64_t>(model.size());
    switch (op_kind) {
      case 0:
      case 1:
      case 2: {
        uint32_t origin = rnd.Next() % 3;
        int64_t target = static_cast<int64_t>(rnd.Next() % (model.size() + (gaps ? 2000 : 1)));
        int64_t offset = origin == VKR_SEEK_SET ? target : origin == VKR_SEEK_CUR ? target - pos : target - length;
        ASSERT_EQ(s->Seek(offset, origin), target) << "op " << op;
        pos = target;
        break;
      }
      case 3:
      case 4:
      case 5: {
        buffer.resize(size);
        rnd.Fill(buffer.data(), size);
        int64_t r = s->Write(buffer.data(), size);
        if (!growable && pos + size > length) {
          ASSERT_EQ(VKR_STATUS_FROM_I64(r), 0x820303EBu) << "op " << op;
          break;
        }
        ASSERT_EQ(r, static_cast<int64_t>(size)) << "op " << op;
        if (pos + size > length) model.resize(static_cast<size_t>(pos + size), 0);
        if (size) memcpy(model.data() + pos, buffer.data(), size);
        pos += size;
        break;
      }
      case 6:
      case 7:
      case 8: {
        buffer.assign(size, 0xCD);
        int64_t r = s->Read(buffer.data(), size);
        int64_t expect = pos >= length ? 0 : (length - pos < size ? length - pos : size);
        ASSERT_EQ(r, expect) << "op " << op;
        if (expect) {
          ASSERT_EQ(memcmp(buffer.data(), model.data() + pos, static_cast<size_t>(expect)), 0) << "op " << op;
        }
        pos += expect;
        break;
      }
      default:
        if (rnd.Next() % 2 == 0) {
          s->FreeTempBuffers();
        } else if (growable) {
          int64_t newSize = static_cast<int64_t>(rnd.Next() % (model.size() + (gaps ? 5000 : 1)));
          ASSERT_EQ(s->SetDataSize(newSize), 0u) << "op " << op;
          model.resize(static_cast<size_t>(newSize), 0);
          if (pos > newSize && !gaps) {
            ASSERT_EQ(s->Seek(newSize, VKR_SEEK_SET), newSize);
            pos = newSize;
          }
        }
        break;
    }
    ASSERT_EQ(s->GetDataSize(), static_cast<int64_t>(model.size())) << "op " << op;
  }
}

#endif

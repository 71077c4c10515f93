// What every fuzz harness shares: a reader that turns the fuzzer's bytes
// into values, and the check that stops the run when the library breaks a
// promise.  The harnesses are headers so that the libFuzzer targets (fuzz/)
// and the corpus replay test (tests/unit/fuzzcases/) run the same code.
#ifndef VKR_FUZZ_SUPPORT_H
#define VKR_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A broken promise: the message, then abort (the fuzzer records the input;
// the replay test dies with the message on its output).
[[noreturn]] inline void FuzzFail(const char* what, const char* file, int line) {
  fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  fflush(stderr);
  abort();
}
#define FUZZ_CHECK(c)                                 \
  do {                                                \
    if (!(c)) FuzzFail(#c, __FILE__, __LINE__);       \
  } while (0)

// Consumes the input from the front; an exhausted input reads as zeros.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  size_t remaining() const { return n_; }
  bool empty() const { return n_ == 0; }

  uint8_t U8() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
  uint64_t U64() { return static_cast<uint64_t>(U32()) | (static_cast<uint64_t>(U32()) << 32); }
  double F64() {
    uint64_t bits = U64();
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
  }
  bool Bit() { return (U8() & 1) != 0; }
  // A value in [0, n) (n > 0).
  uint32_t Below(uint32_t n) { return n <= 256 ? U8() % n : U32() % n; }
  // Up to n bytes from the front; *taken receives how many there were.
  const uint8_t* Take(size_t n, size_t* taken) {
    const uint8_t* at = p_;
    if (n > n_) n = n_;
    p_ += n;
    n_ -= n;
    *taken = n;
    return at;
  }
  // Everything that is left.
  const uint8_t* Rest(size_t* taken) { return Take(n_, taken); }

 private:
  const uint8_t* p_;
  size_t n_;
};

// Identifiers the harnesses draw from: the library's own, so that
// descriptors and stored values meet, and a few others.
inline uint32_t FuzzParamId(FuzzInput& in) {
  static const uint32_t kIds[] = {
      0x464D5420u,  // 'FMT '
      0x49545950u,  // 'ITYP'
      0x54595045u,  // 'TYPE'
      0x42505020u,  // 'BPP '
      0x434F4D50u,  // 'COMP'
      0x44504958u,  // 'DPIX'
      0x44504959u,  // 'DPIY'
      0x44495448u,  // 'DITH'
      0x47524159u,  // 'GRAY'
      0x414C4641u,  // 'ALFA'
      0x54583032u,  // 'TX02'
      0u,
      0xFFFFFFFFu,
  };
  const uint32_t n = sizeof kIds / sizeof kIds[0];
  uint8_t pick = in.U8();
  if (pick < 0xF0) return kIds[pick % n];
  return in.U32();
}

#endif

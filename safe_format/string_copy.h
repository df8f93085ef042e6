// Bare "%s": the length of a short string from at most two aligned blocks,
// and where it pays a long string copied as it is scanned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_blocks.h"
#include "safe_format/format_internal.h"
#include "safe_format/print_sink.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// The length of the string at s when its terminator lies in the aligned
// block that holds s[0] or in the next one (true); false otherwise. The
// second block is read only when the first holds no terminator, so both
// are readable (byte_blocks.h); their bytes outside the string, which the
// sanitizers would flag, never change the result.
__attribute__((no_sanitize("address", "hwaddress"))) inline bool ShortStringLength(const char* s, size_t* length) {
  const auto a = reinterpret_cast<std::uintptr_t>(s);
  const size_t skip = a & (kByteBlock - 1);
  const auto* p = reinterpret_cast<const unsigned char*>(a - skip);
  std::uint64_t m = ZeroMaskAt(p) >> (skip * kBlockMaskBits);
  if (m != 0) {
    *length = static_cast<size_t>(__builtin_ctzll(m)) / kBlockMaskBits;
    return true;
  }
  m = ZeroMaskAt(p + kByteBlock);
  if (m != 0) {
    *length = kByteBlock - skip + static_cast<size_t>(__builtin_ctzll(m)) / kBlockMaskBits;
    return true;
  }
  return false;
}

#if defined(__x86_64__) && defined(__GLIBC__)
// Whether the bare "%s" copies a long string as it scans it: on x86-64
// with glibc, whose loader picks the copy for the processor
// (string_copy.cpp).
#define SEC_ONE_PASS_STRING 1

// Copies the string at s into d up to its terminator, or its first room
// chars when it is longer, and returns how many it copied: the length when
// that is below room, else room (s[room] then tells whether the string was
// longer). Stores nothing past what it copies. With AVX-512BW or AVX2 it
// reads each byte once; without, it is the C library's strnlen and memcpy.
size_t CopyStringWithin(char* d, const char* s, size_t room);

// The three it picks from: CopyStringAvx512 needs AVX-512F, AVX-512BW and
// BMI2, CopyStringAvx2 needs AVX2.
size_t CopyStringAvx512(char* d, const char* s, size_t room);
size_t CopyStringAvx2(char* d, const char* s, size_t room);
size_t CopyStringTwice(char* d, const char* s, size_t room);

#endif

// How much of a string went to the destination: copied chars, and whether
// the string was longer (then copied is all the room there was).
struct StringCopy {
  size_t copied;
  bool longer;
};

// A string that ShortStringLength did not measure into d, which has room
// for room chars: through CopyStringWithin where that is built, else
// measured by the C library. Out of line, with its result in two
// registers: inline, it costs the engine's registers on every other
// conversion, and a sink handed in and back as a value would be stored and
// read back in pieces that the store buffer cannot serve.
[[gnu::noinline]] inline StringCopy CopyLongString(char* d, const char* s, size_t room) {
#if defined(SEC_ONE_PASS_STRING)
  const size_t n = CopyStringWithin(d, s, room);
  return {n, n == room && s[n] != '\0'};
#else
  const size_t length = std::strlen(s);
  const size_t n = length < room ? length : room;
  std::memcpy(d, s, n);
  return {n, length > room};
#endif
}

}  // namespace sec

#pragma GCC visibility pop

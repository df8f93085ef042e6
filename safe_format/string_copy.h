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
// longer). Stores nothing past what it copies. With AVX2 it reads each byte
// once; without, it is the C library's strnlen and memcpy.
size_t CopyStringWithin(char* d, const char* s, size_t room);

// The two it picks from: CopyStringAvx2 needs AVX2.
size_t CopyStringAvx2(char* d, const char* s, size_t room);
size_t CopyStringTwice(char* d, const char* s, size_t room);

// The string at s through CopyStringWithin, cut as SinkWriteText of its
// whole length would cut it.
inline void SinkWriteStringWithin(SecPrintSink* sink, const char* s) {
  const int room = sink->remaining > 0 ? sink->remaining : 0;
  const size_t n = CopyStringWithin(sink->cursor, s, static_cast<size_t>(room));
  sink->cursor += n;
  if (__builtin_expect(n < static_cast<size_t>(room) || s[n] == '\0', 1)) {
    sink->remaining -= static_cast<int>(n);
    sink->written += static_cast<int>(n);
    return;
  }
  sink->remaining = sink->remaining >= 0 ? -1 : sink->remaining - 1;
  sink->written = -1;
}
#endif

}  // namespace sec

#pragma GCC visibility pop

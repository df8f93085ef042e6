// CopyStringWithin on x86-64 with glibc: one pass with AVX2, else the C
// library's length and copy; the loader picks one for the processor.
#include "safe_format/string_copy.h"

#if defined(SEC_ONE_PASS_STRING)
#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

namespace sec {

// Up to 32 chars: from 16 on as two 16-byte moves that overlap, which a
// constant-size builtin makes plain loads and stores.
[[gnu::target("avx2"), gnu::always_inline]] inline void CopyUpTo32(char* d, const char* s, size_t n) {
  if (n >= 16) {
    __builtin_memcpy(d, s, 16);
    __builtin_memcpy(d + n - 16, s + n - 16, 16);
  } else {
    CopyChars(d, s, n);
  }
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t ZeroBits(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// CopyStringWithin with AVX2, reading each byte once: the aligned 32-byte
// blocks that find the terminator are the ones stored, at the same offset
// in d, four at a time from a 128-byte boundary on; only the first, partial
// block and the bytes before the terminator in the last go through
// CopyUpTo32, from s. Aligned blocks and rounds never cross a page, so
// every one that holds a byte of the string is readable (x86-64 has no
// memory tags); their bytes outside the string, which the sanitizers would
// flag, never reach d.
[[gnu::target("avx2")]] __attribute__((no_sanitize("address", "hwaddress"))) size_t CopyStringAvx2(char* d,
                                                                                                   const char* s,
                                                                                                   size_t room) {
  const auto a = reinterpret_cast<std::uintptr_t>(s);
  const size_t skip = a & 31;
  const auto* p = reinterpret_cast<const __m256i*>(a - skip);
  const std::uint32_t first = ZeroBits(_mm256_load_si256(p)) >> skip;
  if (first != 0) {
    const size_t length = static_cast<size_t>(__builtin_ctz(first));
    const size_t n = length < room ? length : room;
    CopyUpTo32(d, s, n);
    return n;
  }
  // s[0, n) is known to hold no terminator and is copied; p + 1 is s + n.
  size_t n = 32 - skip;
  if (n >= room) {
    CopyUpTo32(d, s, room);
    return room;
  }
  CopyUpTo32(d, s, n);
  ++p;
  bool rounds = true;
  for (;;) {
    if (rounds && (reinterpret_cast<std::uintptr_t>(p) & 127) == 0) {
      rounds = false;
      for (; n + 128 <= room; p += 4, n += 128) {
        const __m256i v0 = _mm256_load_si256(p);
        const __m256i v1 = _mm256_load_si256(p + 1);
        const __m256i v2 = _mm256_load_si256(p + 2);
        const __m256i v3 = _mm256_load_si256(p + 3);
        auto* out = reinterpret_cast<__m256i*>(d + n);
        if (__builtin_expect(ZeroBits(_mm256_min_epu8(_mm256_min_epu8(v0, v1), _mm256_min_epu8(v2, v3))) != 0, 0)) {
          // The terminator is in this round, at byte at < 128 of it: all
          // that comes before it fits.
          const std::uint64_t low = ZeroBits(v0) | std::uint64_t{ZeroBits(v1)} << 32;
          const std::uint64_t high = ZeroBits(v2) | std::uint64_t{ZeroBits(v3)} << 32;
          const size_t at =
              low != 0 ? static_cast<size_t>(__builtin_ctzll(low)) : 64 + static_cast<size_t>(__builtin_ctzll(high));
          if (at >= 32) _mm256_storeu_si256(out, v0);
          if (at >= 64) _mm256_storeu_si256(out + 1, v1);
          if (at >= 96) _mm256_storeu_si256(out + 2, v2);
          const size_t whole = at & ~size_t{31};
          CopyUpTo32(d + n + whole, s + n + whole, at - whole);
          return n + at;
        }
        _mm256_storeu_si256(out, v0);
        _mm256_storeu_si256(out + 1, v1);
        _mm256_storeu_si256(out + 2, v2);
        _mm256_storeu_si256(out + 3, v3);
      }
    }
    const __m256i v = _mm256_load_si256(p);
    if (const std::uint32_t m = ZeroBits(v); m != 0) {
      const size_t length = n + static_cast<size_t>(__builtin_ctz(m));
      const size_t end = length < room ? length : room;
      CopyUpTo32(d + n, s + n, end - n);
      return end;
    }
    if (n + 32 > room) {
      CopyUpTo32(d + n, s + n, room - n);
      return room;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n), v);
    ++p;
    n += 32;
  }
}

// Without AVX2: two passes of the C library, which picks its own for the
// processor.
size_t CopyStringTwice(char* d, const char* s, size_t room) {
  const size_t n = strnlen(s, room);
  std::memcpy(d, s, n);
  return n;
}

// AVX2 when the processor has it and the system keeps its registers
// (OSXSAVE, and XCR0 with the SSE and AVX state). Runs as the library is
// relocated, before any of its code, and keeps nothing; hidden, as every
// function of the engine's is (format_internal.h).
using CopyString = size_t (*)(char*, const char*, size_t);
extern "C" [[gnu::visibility("hidden")]] CopyString SecResolveCopyString() {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return CopyStringTwice;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return CopyStringTwice;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX2) == 0) return CopyStringTwice;
  return CopyStringAvx2;
}

size_t CopyStringWithin(char* d, const char* s, size_t room) __attribute__((ifunc("SecResolveCopyString")));

}  // namespace sec
#endif

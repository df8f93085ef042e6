// CopyStringWithin on x86-64 with glibc: one pass with AVX-512BW or AVX2,
// else the C library's length and copy; the loader picks one for the
// processor.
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

// Where AVX-512BW is there, 64-byte blocks, and masked stores in place of
// the short copies: a masked store writes only the bytes its mask selects
// and faults on none of the others, so the first block is stored from its
// aligned load at the string's offset within it and the last one up to the
// terminator or the room. zmm rather than ymm with the same masks: timed
// on Zen 5 with s 16 bytes past a 64-byte boundary and d on one, the
// 32-byte form copies 1,000 chars in 8.6 ns against 5.2 and 10,000 in 85
// against 66, since its loop is bound by the count of loads and stores,
// not by their width, and Zen 5 runs 512-bit work at its full clock. (The
// Intel processors that lower their clock for it would rather have the
// ymm form; none of them was measured.)
#define SEC_AVX512 "avx512f,avx512bw,bmi2"

[[gnu::target(SEC_AVX512), gnu::always_inline]] inline std::uint64_t ZeroBits(__m512i v) {
  return _mm512_testn_epi8_mask(v, v);
}

// The mask of the first n bytes of a block, n <= 64.
[[gnu::target(SEC_AVX512), gnu::always_inline]] inline std::uint64_t FirstBytes(size_t n) {
  return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n));
}

[[gnu::target(SEC_AVX512), gnu::always_inline]] inline void StoreBytes(char* d, std::uint64_t mask, __m512i v) {
  _mm512_mask_storeu_epi8(d, mask, v);
}

// One aligned block, s[*n, *n + 64), of a copy that has copied s[0, *n)
// into d: stored whole, or up to the terminator or the room, which ends
// the copy (true, *n then the count).
[[gnu::target(SEC_AVX512), gnu::always_inline]] inline bool CopyBlock64(char* d, const char* s, size_t* n,
                                                                        size_t room) {
  const __m512i v = _mm512_load_si512(s + *n);
  const std::uint64_t z = ZeroBits(v);
  if (z != 0 || *n + 64 > room) {
    const size_t at = z != 0 ? static_cast<size_t>(__builtin_ctzll(z)) : 64;
    const size_t c = at < room - *n ? at : room - *n;
    StoreBytes(d + *n, FirstBytes(c), v);
    *n += c;
    return true;
  }
  _mm512_storeu_si512(d + *n, v);
  *n += 64;
  return false;
}

// CopyStringWithin with AVX-512BW, reading each byte once, as
// CopyStringAvx2: the aligned 64-byte blocks of s are stored at the same
// offsets in d, four at a time from a 256-byte boundary on, where one
// minimum of the four finds a terminator in any of them. The stores into d
// are unaligned. Aligning them instead, by loading s at d's alignment once
// the aligned block of s past the load shows no terminator, reads every
// byte twice: 10,000 chars in 82 ns against 66. A copy of known length
// with aligned stores and unaligned loads takes 69, so it is the crossing
// of cache lines that costs, on either side; where s and d share their
// alignment, every store here is aligned (39 ns).
[[gnu::target(SEC_AVX512)]] __attribute__((no_sanitize("address", "hwaddress"))) size_t CopyStringAvx512(char* d,
                                                                                                         const char* s,
                                                                                                         size_t room) {
  const auto a = reinterpret_cast<std::uintptr_t>(s);
  const size_t skip = a & 63;
  const __m512i v = _mm512_load_si512(reinterpret_cast<const void*>(a - skip));
  const std::uint64_t first = ZeroBits(v) >> skip;
  // Block byte i goes to d + i - skip; the masks leave out the bytes before
  // s, and d - skip is only an address the masked store starts from.
  char* const o = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(d) - skip);
  size_t n = 64 - skip;
  if (first != 0 || room < n) {
    const size_t at = first != 0 ? static_cast<size_t>(__builtin_ctzll(first)) : n;
    const size_t c = at < room ? at : room;
    StoreBytes(o, FirstBytes(skip + c) & ~FirstBytes(skip), v);
    return c;
  }
  StoreBytes(o, ~FirstBytes(skip), v);
  // From here s + n is aligned.
  while (((a + n) & 255) != 0) {
    if (CopyBlock64(d, s, &n, room)) return n;
  }
  for (; n + 256 <= room; n += 256) {
    __m512i r[4];
    for (int i = 0; i < 4; ++i) r[i] = _mm512_load_si512(s + n + 64 * i);
    if (__builtin_expect(ZeroBits(_mm512_min_epu8(_mm512_min_epu8(r[0], r[1]), _mm512_min_epu8(r[2], r[3]))) != 0, 0)) {
      // The terminator is in this round, so all that comes before it fits.
      for (int i = 0;; ++i) {
        const std::uint64_t z = ZeroBits(r[i]);
        if (z != 0) {
          StoreBytes(d + n + 64 * i, (z - 1) & ~z, r[i]);
          return n + 64 * i + static_cast<size_t>(__builtin_ctzll(z));
        }
        _mm512_storeu_si512(d + n + 64 * i, r[i]);
      }
    }
    for (int i = 0; i < 4; ++i) _mm512_storeu_si512(d + n + 64 * i, r[i]);
  }
  while (!CopyBlock64(d, s, &n, room)) {
  }
  return n;
}
#undef SEC_AVX512

// Without AVX2: two passes of the C library, which picks its own for the
// processor.
size_t CopyStringTwice(char* d, const char* s, size_t room) {
  const size_t n = strnlen(s, room);
  std::memcpy(d, s, n);
  return n;
}

// AVX-512BW when the processor has it (with BMI2, which every processor
// with AVX-512 has) and the system keeps its registers (XCR0 with the SSE,
// AVX, mask and upper ZMM state), else AVX2 likewise (OSXSAVE, and XCR0
// with the SSE and AVX state). Runs as the library is relocated, before
// any of its code, and keeps nothing; hidden, as every function of the
// engine's is (format_internal.h).
using CopyString = size_t (*)(char*, const char*, size_t);
extern "C" [[gnu::visibility("hidden")]] CopyString SecResolveCopyString() {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return CopyStringTwice;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return CopyStringTwice;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return CopyStringTwice;
  constexpr unsigned kAvx512 = bit_AVX512F | bit_AVX512BW | bit_BMI2;
  if ((b & kAvx512) == kAvx512 && (low & 0xe6) == 0xe6) return CopyStringAvx512;
  if ((b & bit_AVX2) == 0) return CopyStringTwice;
  return CopyStringAvx2;
}

size_t CopyStringWithin(char* d, const char* s, size_t room) __attribute__((ifunc("SecResolveCopyString")));

}  // namespace sec
#endif

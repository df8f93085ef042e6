// Fixed move and store sequences for the inline paths of the fast variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "safe_mem/safe_mem_internal.h"

namespace sec {

// Everything here is straight-line code: the size picks its sequence of
// moves directly, and nothing loops or calls the C library. The files
// that include this header are built with -fno-tree-loop-distribute-patterns
// and the tests count memcpy/memset calls to keep it that way.

// Largest copy the fast copy variants make inline.
inline constexpr size_t kMaxInline = 64;

// One move of N bytes. N is a constant, so the builtin becomes plain loads
// and stores, without the aliasing trouble of casting to wider types.
template <size_t N>
[[gnu::always_inline]] inline void MoveN(unsigned char* d, const void* s) {
  __builtin_memcpy(d, s, N);
}

// A move of N bytes at the start of a block and one ending at its last
// byte, together covering any block of N to 2N bytes. The two overlap for
// sizes below 2N and carry the same values there, because the callers
// only copy between disjoint ranges (7 bytes: 4-byte moves at 0 and 3).
template <size_t N>
[[gnu::always_inline]] inline void MoveHeadTail(unsigned char* d, const unsigned char* s, size_t n) {
  MoveN<N>(d, s);
  MoveN<N>(d + n - N, s + n - N);
}

// SEC_CASES_1_TO_64(X) expands to X(1) ... X(64).
#define SEC_CASES_8(X, b) X(b + 1) X(b + 2) X(b + 3) X(b + 4) X(b + 5) X(b + 6) X(b + 7) X(b + 8)
#define SEC_CASES_1_TO_32(X) SEC_CASES_8(X, 0) SEC_CASES_8(X, 8) SEC_CASES_8(X, 16) SEC_CASES_8(X, 24)
#define SEC_CASES_1_TO_64(X) \
  SEC_CASES_1_TO_32(X) SEC_CASES_8(X, 32) SEC_CASES_8(X, 40) SEC_CASES_8(X, 48) SEC_CASES_8(X, 56)

// Both addresses multiples of 8, disjoint ranges, 1 <= n <= 64. A short
// ladder of size tests picks the fixed moves for n: from 16 bytes on, a
// 16-byte move at each end and, above 32 bytes, one more after the head
// and one more before the tail; below 16, a head and a tail move of 8, 4
// or 2 bytes, or the single byte. A ladder rather than a 64-way jump
// table: a few well-predicted compares beat the indirect jump. The branch
// weights are for the layout, not a claim about callers: 16 to 32 bytes
// fall straight through to their moves and the return, 8 to 15 and 33 to
// 64 bytes are one taken branch away, each with a return of its own. On a
// call this short a taken branch costs about what the moves cost; a plain
// likely mark on the 16-byte rung leaves the rungs below it cold, and cold
// rungs share one return through a further jump (measured: a cycle more
// for 8 to 15 bytes).
[[gnu::always_inline]] inline void CopyAligned(unsigned char* d, const unsigned char* s, size_t n) {
  if (n > 32) {
    MoveN<16>(d + 16, s + 16);
    MoveN<16>(d + n - 32, s + n - 32);
    return MoveHeadTail<16>(d, s, n);
  }
  if (__builtin_expect_with_probability(n >= 16, 1, 0.6)) return MoveHeadTail<16>(d, s, n);
  if (__builtin_expect_with_probability(n >= 8, 1, 0.8)) return MoveHeadTail<8>(d, s, n);
  if (n >= 4) return MoveHeadTail<4>(d, s, n);
  if (n >= 2) return MoveHeadTail<2>(d, s, n);
  MoveN<1>(d, s);
}

// Byte-at-a-time copy of n bytes, 1 <= n <= 64, first byte to last: the
// switch enters a run of 64 single-byte moves where exactly n are left.
// Each case label starts a basic block of its own, which keeps the
// compiler from fusing neighbouring byte moves into wider ones.
[[gnu::always_inline]] inline void CopyBytewise(unsigned char* d, const unsigned char* s, size_t n) {
// clang-format off
#define SEC_BYTE_COPY_CASE(k)                 \
  case kMaxInline + 1 - (k):                  \
    d[n - (kMaxInline + 1 - (k))] = s[n - (kMaxInline + 1 - (k))]; \
    [[fallthrough]];
  switch (n) {
    SEC_CASES_1_TO_64(SEC_BYTE_COPY_CASE)
    default:
      return;
  }
#undef SEC_BYTE_COPY_CASE
  // clang-format on
}

// Stores of N bytes of the pattern at the start of a block and ending at
// its last byte, covering any block of N to 2N bytes.
template <size_t N>
[[gnu::always_inline]] inline void StoreHeadTail(unsigned char* d, const unsigned char* pattern, size_t n) {
  MoveN<N>(d, pattern);
  MoveN<N>(d + n - N, pattern);
}

// Destination a multiple of 8, 0 <= n <= 32, p the fill byte repeated
// eight times: the whole words as 8- or 16-byte stores, the tail as a store
// ending at the last byte (overlapping what is already written), picked by
// a short ladder of size tests weighted for the layout as in CopyAligned.
[[gnu::always_inline]] inline void FillAligned(unsigned char* d, std::uint64_t p, size_t n) {
  const auto* word = reinterpret_cast<const unsigned char*>(&p);
  if (__builtin_expect_with_probability(n >= 16, 1, 0.6)) {
    const std::uint64_t pair[2] = {p, p};
    return StoreHeadTail<16>(d, reinterpret_cast<const unsigned char*>(pair), n);
  }
  if (__builtin_expect_with_probability(n >= 8, 1, 0.8)) return StoreHeadTail<8>(d, word, n);
  if (n >= 4) return StoreHeadTail<4>(d, word, n);
  if (n >= 2) return StoreHeadTail<2>(d, word, n);
  if (n == 1) MoveN<1>(d, word);
}

// Byte-at-a-time fill of n bytes, 1 <= n <= 32, first byte to last.
[[gnu::always_inline]] inline void FillBytewise(unsigned char* d, unsigned char v, size_t n) {
// clang-format off
#define SEC_BYTE_FILL_CASE(k) \
  case 33 - (k):              \
    d[n - (33 - (k))] = v;    \
    [[fallthrough]];
  switch (n) {
    SEC_CASES_1_TO_32(SEC_BYTE_FILL_CASE)
    default:
      return;
  }
#undef SEC_BYTE_FILL_CASE
  // clang-format on
}

#undef SEC_CASES_1_TO_64
#undef SEC_CASES_1_TO_32
#undef SEC_CASES_8

// The copy of the fast variants once the accepting test has passed:
// counts above 64 through the C library, the rest inline, word-wide only
// when both addresses are multiples of 8.
[[gnu::always_inline]] inline void CopyFast(void* dest, const void* src, size_t count) {
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  if (count > kMaxInline) {
    std::memcpy(d, s, count);
  } else if (BothAligned8(d, s)) {
    CopyAligned(d, s, count);
  } else {
    CopyBytewise(d, s, count);
  }
}

// A cheaper test than CopyAccepted for the common call, which it decides
// alone: count from 1 to 64, both addresses multiples of 8 and not null,
// count <= destMax, and the two addresses at least 64 bytes apart either
// way, which keeps ranges of up to 64 bytes disjoint whatever the count
// (one compare where the exact overlap rule needs two). A call that passes
// it passes CopyAccepted and takes the word-wide path there too; a call
// that fails it may still be accepted, so it goes to the full test.
[[gnu::always_inline]] inline bool WideCopyFits(void* dest, size_t destMax, const void* src, size_t count) {
  const std::uintptr_t d = Addr(dest);
  const std::uintptr_t s = Addr(src);
  // clang-format off
  if (count - 1 >= kMaxInline) [[unlikely]] return false;
  if (((d | s) & 7) != 0) [[unlikely]] return false;
  if (count > destMax) [[unlikely]] return false;
  if (d == 0) [[unlikely]] return false;
  if (s == 0) [[unlikely]] return false;
  // d - s within [64, 2^64 - 64], as one unsigned compare.
  if ((d - kMaxInline) - s > std::uintptr_t{0} - 2 * kMaxInline) [[unlikely]] return false;
  // clang-format on
  return true;
}

// The fast copy variants after their destMax limit (memcpy_sOptAsm's
// SEC_MEM_MAX_LEN; none for memcpy_sOptTc): the common call straight to
// its word-wide moves, every other through the accepting test to the C
// library, the byte path or SecMemcpyError.
[[gnu::always_inline]] inline errno_t CopyOpt(void* dest, size_t destMax, const void* src, size_t count) {
  if (WideCopyFits(dest, destMax, src, count)) [[likely]] {
    CopyAligned(static_cast<unsigned char*>(dest), static_cast<const unsigned char*>(src), count);
    return SEC_OK;
  }
  if (CopyAccepted(dest, destMax, src, count)) {
    CopyFast(dest, src, count);
    return SEC_OK;
  }
  return SecMemcpyError(dest, destMax, src, count);
}

// Largest fill the fast fill variants make inline.
inline constexpr size_t kMaxInlineFill = 32;

// The fill of the fast variants once the accepting test has passed: counts
// above 32 through the C library; below, wide stores only on a destination
// that is a multiple of 8 and a fill value of exactly 0 or 255 (as an int:
// -1 and 0x1FF take the byte path, with the same result).
[[gnu::always_inline]] inline void FillFast(void* dest, int c, size_t count) {
  auto* d = static_cast<unsigned char*>(dest);
  if (count <= kMaxInlineFill && (Addr(d) & 7) == 0 && (c == 0 || c == 0xFF)) [[likely]] {
    // 0 and 0xFF, as a signed byte widened, are the words of all zero and all one bits.
    FillAligned(d, static_cast<std::uint64_t>(std::int64_t{static_cast<signed char>(c)}), count);
  } else if (count > kMaxInlineFill) {
    std::memset(d, c, count);
  } else {
    FillBytewise(d, static_cast<unsigned char>(c), count);
  }
}

}  // namespace sec

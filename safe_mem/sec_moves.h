// Fixed move and store sequences for the inline paths of the fast variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// ladder of size tests picks the fixed moves for n: a head and a tail move
// of 1, 2, 4, 8 or 16 bytes, or above 32 bytes two 16-byte moves at each
// end. A ladder rather than a 64-way jump table: a few well-predicted
// compares beat the indirect jump.
[[gnu::always_inline]] inline void CopyAligned(unsigned char* d, const unsigned char* s, size_t n) {
  if (n <= 16) {
    if (n >= 8) return MoveHeadTail<8>(d, s, n);
    if (n >= 4) return MoveHeadTail<4>(d, s, n);
    if (n >= 2) return MoveHeadTail<2>(d, s, n);
    return MoveN<1>(d, s);
  }
  if (n <= 32) return MoveHeadTail<16>(d, s, n);
  MoveN<16>(d, s);
  MoveN<16>(d + 16, s + 16);
  MoveHeadTail<16>(d + n - 32, s + n - 32, 32);
}

// Byte-at-a-time copy of n bytes, 1 <= n <= 64, first byte to last: the
// switch enters a run of 64 single-byte moves where exactly n are left.
// Each case label starts a basic block of its own, which keeps the
// compiler from fusing neighbouring byte moves into wider ones.
[[gnu::always_inline]] inline void CopyBytes(unsigned char* d, const unsigned char* s, size_t n) {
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
}

// Stores of N bytes of the pattern at the start of a block and ending at
// its last byte, covering any block of N to 2N bytes.
template <size_t N>
[[gnu::always_inline]] inline void StoreHeadTail(unsigned char* d, const unsigned char* pattern, size_t n) {
  MoveN<N>(d, pattern);
  MoveN<N>(d + n - N, pattern);
}

// Destination a multiple of 8, 1 <= n <= 32, p the fill byte repeated
// eight times: the whole words as 8- or 16-byte stores, the tail as a store
// ending at the last byte (overlapping what is already written), picked by
// a short ladder of size tests.
[[gnu::always_inline]] inline void FillAligned(unsigned char* d, std::uint64_t p, size_t n) {
  const auto* word = reinterpret_cast<const unsigned char*>(&p);
  if (n >= 16) {
    const std::uint64_t pair[2] = {p, p};
    return StoreHeadTail<16>(d, reinterpret_cast<const unsigned char*>(pair), n);
  }
  if (n >= 8) return StoreHeadTail<8>(d, word, n);
  if (n >= 4) return StoreHeadTail<4>(d, word, n);
  if (n >= 2) return StoreHeadTail<2>(d, word, n);
  if (n == 1) MoveN<1>(d, word);
}

// Byte-at-a-time fill of n bytes, 1 <= n <= 32, first byte to last.
[[gnu::always_inline]] inline void FillBytes(unsigned char* d, unsigned char v, size_t n) {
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
  } else if (((reinterpret_cast<std::uintptr_t>(d) | reinterpret_cast<std::uintptr_t>(s)) & 7) == 0) {
    CopyAligned(d, s, count);
  } else {
    CopyBytes(d, s, count);
  }
}

// Largest fill the fast fill variants make inline.
inline constexpr size_t kMaxInlineFill = 32;

// The fill of the fast variants once the accepting test has passed: counts
// above 32 through the C library; below, wide stores only on a destination
// that is a multiple of 8 and a fill value of exactly 0 or 255 (as an int:
// -1 and 0x1FF take the byte path, with the same result).
[[gnu::always_inline]] inline void FillFast(void* dest, int c, size_t count) {
  auto* d = static_cast<unsigned char*>(dest);
  if (count > kMaxInlineFill) {
    std::memset(d, c, count);
  } else if ((reinterpret_cast<std::uintptr_t>(d) & 7) == 0 && (c == 0 || c == 0xFF)) {
    FillAligned(d, c == 0 ? 0 : ~std::uint64_t{0}, count);
  } else {
    FillBytes(d, static_cast<unsigned char>(c), count);
  }
}

}  // namespace sec

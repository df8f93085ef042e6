// Fixed move and store sequences for the inline paths of the fast variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace sec {

// Everything here is straight-line code: the size picks its sequence
// through one switch, and nothing loops or calls the C library. The files
// that include this header are built with -fno-tree-loop-distribute-patterns
// and the tests count memcpy/memset calls to keep it that way.

// Largest size the inline paths handle; the callers cut over below it.
inline constexpr size_t kMaxInline = 64;

// One move of N bytes. N is a constant, so the builtin becomes plain loads
// and stores, without the aliasing trouble of casting to wider types.
template <size_t N>
[[gnu::always_inline]] inline void MoveN(unsigned char* d, const void* s) {
  __builtin_memcpy(d, s, N);
}

// The widest unit of at most 16 bytes that fits in n.
constexpr size_t WidestUnit(size_t n) {
  return n >= 16 ? 16 : n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
}

// Copies exactly N bytes: whole units of the widest size that fits, then,
// when N is not a multiple of it, one more unit ending at the last byte. It
// overlaps bytes already copied and carries the same values, because the
// callers only copy between disjoint ranges. 7 bytes are two 4-byte moves
// at offsets 0 and 3; 63 are 16-byte moves at 0, 16, 32 and 47.
template <size_t N>
[[gnu::always_inline]] inline void CopyBlock(unsigned char* d, const unsigned char* s) {
  constexpr size_t kUnit = WidestUnit(N);
  [&]<size_t... I>(std::index_sequence<I...>) {
    (MoveN<kUnit>(d + I * kUnit, s + I * kUnit), ...);
  }(std::make_index_sequence<N / kUnit>{});
  if constexpr (N % kUnit != 0) MoveN<kUnit>(d + N - kUnit, s + N - kUnit);
}

// Stores N bytes of the pattern p (the same byte in all eight): the whole
// 8-byte words first, in pairs as 16-byte stores, then the tail as one or
// two stores of 1, 2, 4 or 8 bytes, the last ending at byte N - 1. After a
// whole word the tail is one 8-byte store overlapping it; 7 bytes are two
// 4-byte stores at offsets 0 and 3.
template <size_t N>
[[gnu::always_inline]] inline void FillBlock(unsigned char* d, std::uint64_t p) {
  const std::uint64_t pair[2] = {p, p};
  constexpr size_t kWords = N / 8;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (MoveN<16>(d + I * 16, pair), ...);
  }(std::make_index_sequence<kWords / 2>{});
  if constexpr (kWords % 2 != 0) MoveN<8>(d + (kWords - 1) * 8, pair);
  constexpr size_t kTail = N % 8;
  if constexpr (kTail != 0) {
    constexpr size_t kUnit = N >= 8 ? 8 : WidestUnit(kTail);
    if constexpr (kUnit < kTail) MoveN<kUnit>(d + N - kTail, pair);
    MoveN<kUnit>(d + N - kUnit, pair);
  }
}

// SEC_CASES_1_TO_64(X) expands to X(1) ... X(64).
#define SEC_CASES_8(X, b) X(b + 1) X(b + 2) X(b + 3) X(b + 4) X(b + 5) X(b + 6) X(b + 7) X(b + 8)
#define SEC_CASES_1_TO_32(X) SEC_CASES_8(X, 0) SEC_CASES_8(X, 8) SEC_CASES_8(X, 16) SEC_CASES_8(X, 24)
#define SEC_CASES_1_TO_64(X) \
  SEC_CASES_1_TO_32(X) SEC_CASES_8(X, 32) SEC_CASES_8(X, 40) SEC_CASES_8(X, 48) SEC_CASES_8(X, 56)

// Both addresses multiples of 8, disjoint ranges, 1 <= n <= 64: the fixed
// block for n. Other n copy nothing.
[[gnu::always_inline]] inline void CopyAligned(unsigned char* d, const unsigned char* s, size_t n) {
#define SEC_COPY_CASE(k) \
  case k:                \
    CopyBlock<k>(d, s);  \
    return;
  switch (n) {
    SEC_CASES_1_TO_64(SEC_COPY_CASE)
    default:
      return;
  }
#undef SEC_COPY_CASE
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

// Destination a multiple of 8, 1 <= n <= 32, p the fill byte repeated
// eight times: the fixed store block for n. Other n store nothing.
[[gnu::always_inline]] inline void FillAligned(unsigned char* d, std::uint64_t p, size_t n) {
#define SEC_FILL_CASE(k) \
  case k:                \
    FillBlock<k>(d, p);  \
    return;
  switch (n) {
    SEC_CASES_1_TO_32(SEC_FILL_CASE)
    default:
      return;
  }
#undef SEC_FILL_CASE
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

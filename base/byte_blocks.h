// Aligned blocks of bytes and the zero bytes in them, for the string scans
// of strcpy_s and of the format engine's bare "%s".
//
// An aligned block never crosses a page (or a memory-tag granule, 16 bytes),
// so a block that holds one byte of a string is readable whole, also where
// the string ends before the block does. The bytes beyond the terminator
// that a block also holds must not change what a scan finds, and a scan
// reads a further block only once the blocks before it held no terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace sec {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the zero-byte masks assume little-endian order");

// ZeroMask(b) has kBlockMaskBits bits set for every zero byte of block b,
// block byte i at bit i * kBlockMaskBits.
#if defined(__SSE2__)
using ByteBlock = __m128i;
inline constexpr size_t kByteBlock = 16;
inline constexpr unsigned kBlockMaskBits = 1;
[[gnu::always_inline]] inline ByteBlock LoadBlock(const unsigned char* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline std::uint64_t ZeroMask(ByteBlock b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128())));
}
#elif defined(__ARM_NEON)
using ByteBlock = uint8x16_t;
inline constexpr size_t kByteBlock = 16;
inline constexpr unsigned kBlockMaskBits = 4;
[[gnu::always_inline]] inline ByteBlock LoadBlock(const unsigned char* p) { return vld1q_u8(p); }
[[gnu::always_inline]] inline std::uint64_t ZeroMask(ByteBlock b) {
  const uint8x16_t eq = vceqzq_u8(b);
  // Narrowing by 4 keeps one nibble per byte: a 64-bit mask.
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(eq), 4)), 0);
}
#else
using ByteBlock = std::uint64_t;
inline constexpr size_t kByteBlock = 8;
inline constexpr unsigned kBlockMaskBits = 8;
[[gnu::always_inline]] inline ByteBlock LoadBlock(const unsigned char* p) {
  std::uint64_t w;
  __builtin_memcpy(&w, p, 8);
  return w;
}
[[gnu::always_inline]] inline std::uint64_t ZeroMask(ByteBlock w) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  // Exact for every byte: the sum stays within each byte, so no carry
  // marks a byte that is not zero.
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}
#endif

// The zero bytes of the aligned block at p.
[[gnu::always_inline]] inline std::uint64_t ZeroMaskAt(const unsigned char* p) { return ZeroMask(LoadBlock(p)); }

}  // namespace sec

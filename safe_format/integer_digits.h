// Integer digits: decimal by pairs, octal and hexadecimal by shifts, counted without division;
// decimal digits of a given count, leading zeros included, and with a point among them; numbers
// in limbs of 10^9.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "safe_format/format_tables.h"

namespace sec {

// Decimal digits, two per division: integer division is the slow step,
// and splitting eight digits into halves and quarters gives independent
// divisions instead of one long chain.
inline void WritePair(char* p, std::uint32_t v) { __builtin_memcpy(p, &kDigitPairs[v * 2], 2); }

inline void WriteFour(char* p, std::uint32_t v) {
  WritePair(p, v / 100);
  WritePair(p + 2, v % 100);
}

// v < 10^8 as exactly 8 digits: halves and quarters, each division
// independent of the others.
inline void WriteEight(char* out, std::uint32_t v) {
  WriteFour(out, v / 10000);
  WriteFour(out + 4, v % 10000);
}

// Decimal digits of v, backwards from end; returns the first digit.
inline char* DecimalDigits(char* end, std::uint64_t v) {
  char* p = end;
  while (v >= 100000000) {
    const std::uint64_t q = v / 100000000;
    const auto low = static_cast<std::uint32_t>(v - q * 100000000);
    p -= 8;
    WriteEight(p, low);
    v = q;
  }
  auto w = static_cast<std::uint32_t>(v);
  while (w >= 100) {
    p -= 2;
    WritePair(p, w % 100);
    w /= 100;
  }
  if (w >= 10) {
    p -= 2;
    WritePair(p, w);
  } else {
    *--p = static_cast<char>('0' + w);
  }
  return p;
}

// base^0 .. base^(n - 1), the table of every power that the digit code
// and the double formatter read; each table checks its last entry.
template <std::uint64_t base, std::size_t n>
constexpr std::array<std::uint64_t, n> PowersOf() {
  std::array<std::uint64_t, n> t{};
  std::uint64_t p = 1;
  for (auto& e : t) {
    e = p;
    p *= base;
  }
  return t;
}

// 10^0 .. 10^19, every power of ten that 64 bits hold.
inline constexpr std::array<std::uint64_t, 20> kPowersOf10 = PowersOf<10, 20>();
static_assert(kPowersOf10[19] == 10000000000000000000u && kPowersOf10[19] > UINT64_MAX / 10);

// Number of digits of v > 0 in the radix, without dividing.
inline int CountDigits(std::uint64_t v, int radix) {
  const int bits = 64 - __builtin_clzll(v);
  if (radix == 16) return (bits + 3) / 4;
  if (radix == 8) return (bits + 2) / 3;
  const int t = (bits * 1233) >> 12;  // log10(2) ~ 1233 / 4096
  return t + (v >= kPowersOf10[t] ? 1 : 0);
}

// The digits of v in the radix (10, 16 or 8), backwards from end; returns
// the first. v == 0 gives one '0'.
inline char* RadixDigits(char* end, std::uint64_t v, int radix, const char* digits) {
  if (radix == 10) return DecimalDigits(end, v);
  const unsigned shift = radix == 16 ? 4 : 3;
  const unsigned mask = static_cast<unsigned>(radix) - 1;
  char* p = end;
  do {
    *--p = digits[v & mask];
    v >>= shift;
  } while (v != 0);
  return p;
}

// The n = CountDigits(v, 16) hexadecimal digits of v (1 for 0) at out and
// a terminator after them, n + 1 chars and no more, without a loop: the
// eight nibbles spread to one byte each, most significant first, turned
// into characters all at once (upper: A-F, else a-f), the leading zeros
// shifted out, and the word stored as two overlapping blocks. The
// terminator is the zero byte that the shift brings in, or, for eight
// digits, a store of its own.
inline void WriteHexWord(char* out, std::uint32_t v, int n, bool upper) {
  std::uint64_t x = v;
  x = (x | x << 16) & 0x0000FFFF0000FFFFu;
  x = (x | x << 8) & 0x00FF00FF00FF00FFu;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;  // byte i: nibble i
  x = __builtin_bswap64(x);                // byte i: nibble 7 - i
  const std::uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
  x += 0x3030303030303030u + letters * (upper ? 'A' - '9' - 1 : 'a' - '9' - 1);
  const std::uint64_t w = x >> (8 * (8 - n));  // chars in the low n bytes, zeros above
  if (n >= 7) {
    __builtin_memcpy(out, &w, 8);
    out[n] = '\0';
  } else if (n >= 3) {
    const auto low = static_cast<std::uint32_t>(w);
    const auto high = static_cast<std::uint32_t>(w >> (8 * (n - 3)));
    __builtin_memcpy(out, &low, 4);
    __builtin_memcpy(out + n - 3, &high, 4);
  } else {
    const auto low = static_cast<std::uint16_t>(w);
    const auto high = static_cast<std::uint16_t>(w >> (8 * (n - 1)));
    __builtin_memcpy(out, &low, 2);
    __builtin_memcpy(out + n - 1, &high, 2);
  }
}

// The n = CountDigits(v, 16) hexadecimal digits of v (1 for 0) at out and
// a zero after them: as one word where bytes are little-endian
// (WriteHexWord), else one by one.
inline void WriteHexDigits(char* out, std::uint32_t v, int n, bool upper) {
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    WriteHexWord(out, v, n, upper);
  } else {
    RadixDigits(out + n, v, 16, upper ? kDigitsUpper : kDigitsLower);
    out[n] = '\0';
  }
}

// The decimal digits of v at out, without leading zeros ("0" for 0);
// returns the end.
inline char* WriteDecimal(char* out, std::uint64_t v) {
  char* const end = out + (v == 0 ? 1 : CountDigits(v, 10));
  DecimalDigits(end, v);
  return end;
}

// The decimal digits of a number in limbs of base 10^9, least significant
// first, limb[top] the highest and not zero, at out; returns the end.
inline char* WriteDecimalLimbs(char* out, const std::uint32_t* limb, int top) {
  out = WriteDecimal(out, limb[top]);
  for (int i = top - 1; i >= 0; --i) {
    const std::uint32_t v = limb[i];
    *out = static_cast<char>('0' + v / 100000000);
    WriteEight(out + 1, v % 100000000);
    out += 9;
  }
  return out;
}

// v < 10^n as exactly 1 <= n <= 4 digits.
inline void WriteUpToFour(char* out, std::uint32_t v, int n) {
  if (n >= 3) {
    const std::uint32_t high = v / 100;
    if (n == 4) {
      WritePair(out, high);
    } else {
      *out = static_cast<char>('0' + high);
    }
    WritePair(out + n - 2, v % 100);
  } else if (n == 2) {
    WritePair(out, v);
  } else {
    *out = static_cast<char>('0' + v);
  }
}

// v < 10^n as exactly 5 <= n <= 8 digits, in pairs that do not wait for
// one another: the quotients by 10^2, 10^4 and 10^6 are each one
// multiplication away from v, and each pair one more.
inline void WriteFiveToEight(char* out, std::uint32_t v, int n) {
  const std::uint32_t q2 = v / 100;
  const std::uint32_t q4 = v / 10000;
  const std::uint32_t q6 = v / 1000000;
  char* const end = out + n;
  WritePair(end - 2, v - q2 * 100);
  WritePair(end - 4, q2 - q4 * 100);
  if (n >= 7) {
    WritePair(end - 6, q4 - q6 * 100);
    if (n == 8) {
      WritePair(out, q6);
    } else {
      *out = static_cast<char>('0' + q6);
    }
  } else if (n == 6) {
    WritePair(out, q4);
  } else {
    *out = static_cast<char>('0' + q4);
  }
}

// v as its count = CountDigits(v, 10) digits, at most ten, at out, in
// pairs that do not wait for one another and without a loop.
inline void WriteCountedDigits(char* out, std::uint32_t v, int count) {
  if (count > 8) {
    const std::uint32_t high = v / 100000000;
    WriteUpToFour(out, high, count - 8);
    WriteEight(out + count - 8, v - high * 100000000);
  } else if (count > 4) {
    WriteFiveToEight(out, v, count);
  } else {
    WriteUpToFour(out, v, count);
  }
}

// v < 10^n as exactly n >= 1 digits, leading zeros included, from the
// end: blocks of eight while v needs 64 bits, then the rest, at most
// eight, in pairs (WriteFiveToEight, WriteUpToFour). Writes only those n
// chars. Returns the end.
inline char* WriteDigits(char* out, std::uint64_t v, int n) {
  char* const end = out + n;
  char* p = end;
  for (; p - out > 8; p -= 8) {
    const std::uint64_t q = v / 100000000;
    WriteEight(p - 8, static_cast<std::uint32_t>(v - q * 100000000));
    v = q;
  }
  const auto w = static_cast<std::uint32_t>(v);
  const auto left = static_cast<int>(p - out);
  if (left > 4) {
    WriteFiveToEight(out, w, left);
  } else {
    WriteUpToFour(out, w, left);
  }
  return end;
}

// v < 10^count as count digits (leading zeros included) with a point after
// the first whole of them; the point is left out when nothing follows it,
// unless point is set. Writes only the chars of that text, since it may be
// the destination itself. Returns the end.
inline char* WritePointed(char* out, std::uint64_t v, int count, int whole, bool point) {
  if (whole == count && !point) return WriteDigits(out, v, count);
  WriteDigits(out + 1, v, count);
  if (whole == 1) {
    out[0] = out[1];  // the exponent form: no call
  } else {
    for (int i = 0; i < whole; ++i) out[i] = out[i + 1];
  }
  out[whole] = '.';
  return out + count + 1;
}

}  // namespace sec

// Exact decimal digits of doubles: scientific rounding, fixed-point text, digit writers.
#pragma once

#include <cstdint>

#include "safe_format/format_internal.h"
#include "safe_format/integer_digits.h"

namespace sec {

// The most digits after the point (e, f) or significant digits (g) that
// the engine converts itself; a longer precision goes to the C library.
// With it every scientific digit string stays below 10^19, which 64 bits
// hold.
inline constexpr int kDecimalMaxPrecision = 17;

// The longest text FormatDouble writes without padding: sign, the 309
// integer digits of DBL_MAX, point and 17 fraction digits. The engine
// hands it the record's buffer only for a result size (precision +
// kFloatExtra, or width + 2) within it, so that text always fits.
inline constexpr int kDecimalMaxText = 1 + 309 + 1 + kDecimalMaxPrecision;
static_assert(kDecimalMaxText <= kDecimalMaxPrecision + kFloatExtra);
static_assert(kDecimalMaxPrecision + kFloatExtra <= SEC_FORMAT_BUFFER_SIZE);

// The decimal digits of v at out, without leading zeros ("0" for 0);
// returns the end.
inline char* WriteDecimal(char* out, std::uint64_t v) {
  char* const end = out + (v == 0 ? 1 : CountDigits(v, 10));
  DecimalDigits(end, v);
  return end;
}

// Digits in words: v < 10^8 as its eight digits, leading zeros included,
// in one 64-bit word whose lowest byte is the first digit, so that one
// store on a little-endian machine writes them in order. The halves of
// four digits, the pairs in each and the digits in each pair are split
// side by side in lanes of the word (32, 16 and 8 bits wide), by
// multiplications with the reciprocals of 100 and 10: three dependent
// steps and no table, where pairs from a table take two divisions and a
// load each.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
constexpr std::uint64_t EightDigitsWord(std::uint32_t v) {
  const std::uint64_t halves = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((pairs - tens * 10) << 8) | 0x3030303030303030ULL;
}

// The lane steps hold for every value a lane can have: n * 10486 / 2^20
// is n / 100 below 10^4, and n * 103 / 2^10 is n / 10 below 100.
constexpr bool DigitLanesHold() {
  for (std::uint32_t n = 0; n < 10000; ++n) {
    if ((n * 10486) >> 20 != n / 100) return false;
    if (n < 100 && (n * 103) >> 10 != n / 10) return false;
  }
  return true;
}
static_assert(DigitLanesHold());
static_assert(EightDigitsWord(12345678) == 0x3837363534333231ULL && EightDigitsWord(90) == 0x3039303030303030ULL);

// v < 10^8 as exactly 8 digits.
inline void WriteEight(char* out, std::uint32_t v) {
  const std::uint64_t w = EightDigitsWord(v);
  __builtin_memcpy(out, &w, 8);
}

// The first 1 <= n <= 8 chars of word (its low bytes) at out, and no
// more: two overlapping stores, as CopyChars moves them.
inline void StoreWordChars(char* out, std::uint64_t word, int n) {
  if (n >= 4) {
    const auto head = static_cast<std::uint32_t>(word);
    const auto tail = static_cast<std::uint32_t>(word >> (8 * (n - 4)));
    __builtin_memcpy(out, &head, 4);
    __builtin_memcpy(out + n - 4, &tail, 4);
  } else if (n >= 2) {
    const auto head = static_cast<std::uint16_t>(word);
    const auto tail = static_cast<std::uint16_t>(word >> (8 * (n - 2)));
    __builtin_memcpy(out, &head, 2);
    __builtin_memcpy(out + n - 2, &tail, 2);
  } else {
    *out = static_cast<char>(word);
  }
}

// v < 10^n as exactly 1 <= n <= 4 digits, in pairs from the table: for
// so few a word costs more than it saves.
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

// v < 10^n as exactly n >= 1 digits, leading zeros included, from the
// end: blocks of eight while v needs 64 bits, then the rest, at most
// eight, from one word without its leading zeros, or up to four in
// pairs. Writes only those n chars. Returns the end.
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

// A finite double's magnitude: mantissa * 2^exponent, mantissa < 2^53.
struct BinaryDouble {
  std::uint64_t mantissa;
  int exponent;
};

// A magnitude rounded to precision + 1 significant digits:
// digits * 10^(exponent - precision), with 10^precision <= digits <
// 10^(precision + 1). Zero has digits 0 and exponent 0. carried says that
// the rounding raised the exponent (9.96 to 1.0e+01).
struct ScientificDigits {
  std::uint64_t digits;
  int exponent;
  bool carried;
};

// v rounded half to even, on its exact binary value, to precision + 1
// significant digits (0 <= precision <= kDecimalMaxPrecision). The digits
// come from a 128-bit cache of powers of ten; where its product lies too
// close to a tie to tell, exact multi-limb arithmetic decides. That window
// is guard units of the product's fraction below one half; 1 is enough,
// and tests widen it (below 2^64) to send values the exact way.
ScientificDigits RoundScientific(BinaryDouble v, int precision, std::uint64_t guard = 1);

// v rounded half to even to precision digits after the point (0 <=
// precision <= kDecimalMaxPrecision), written at out as its integer digits,
// then, when precision > 0 or point is set, '.' and the fraction digits.
// Writes at most kDecimalMaxText - 1 chars and no terminator; returns the
// end.
char* WriteFixed(char* out, BinaryDouble v, int precision, bool point);

}  // namespace sec

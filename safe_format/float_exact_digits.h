// Exact decimal digits of doubles: scientific rounding, fixed-point text, digit writers.
#pragma once

#include <cstdint>

#include "safe_format/format_internal.h"
#include "safe_format/integer_digits.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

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

// v < 10^8 as exactly 8 digits: halves and quarters, each division
// independent of the others.
inline void WriteEight(char* out, std::uint32_t v) {
  WriteFour(out, v / 10000);
  WriteFour(out + 4, v % 10000);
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

// v rounded as RoundScientific rounds it, by the exact arithmetic alone
// that RoundScientific leaves the undecided products to. The cache sends
// it only values within about 2^-66 of a tie, which no test can pick at
// will; this reaches it with any value, so that tests can hold its
// rounding of values just above a tie against the true digits.
ScientificDigits RoundScientificExactly(BinaryDouble v, int precision);

// v rounded half to even to precision digits after the point (0 <=
// precision <= kDecimalMaxPrecision), written at out as its integer digits,
// then, when precision > 0 or point is set, '.' and the fraction digits.
// Writes at most kDecimalMaxText - 1 chars and no terminator; returns the
// end.
char* WriteFixed(char* out, BinaryDouble v, int precision, bool point);

}  // namespace sec

#pragma GCC visibility pop

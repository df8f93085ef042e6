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

// v < 10^n as exactly n >= 1 digits, leading zeros included, from the
// end: blocks of eight while v needs 64 bits, then at most two groups of
// four in 32-bit arithmetic, whose divisions are a multiplication and a
// shift and depend on one another two deep. Returns the end.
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
    WriteUpToFour(out, w / 10000, left - 4);
    WriteFour(p - 4, w % 10000);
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

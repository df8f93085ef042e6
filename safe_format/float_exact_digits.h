// Exact decimal digits of doubles: scientific rounding and fixed-point text.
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

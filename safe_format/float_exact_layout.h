// Doubles laid out as the C library prints them, from the exact digits.
#pragma once

#include <cstdint>

#include "safe_format/float_exact_digits.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// Formats value for conversion (e E f F g G) with the record's flags
// (SPEC_PLUS, SPEC_SPACE, SPEC_LEFT, SPEC_ZERO, SPEC_ALTERNATE), width and
// precision (0 <= precision <= kDecimalMaxPrecision; at least 1 for g), as
// the C library prints it with "." as decimal point and rounding to
// nearest. Writes exactly the chars of the field, at most max(width,
// DoubleTextBound(conversion, precision, value)) and never more than
// max(width, kDecimalMaxText), and no terminator. Returns the length,
// or -1 where the text is the C library's own choice and not known here,
// so that the caller asks the C library; out[0] alone may have been
// written then.
int FormatDouble(char* out, char conversion, std::uint32_t flags, int width, int precision, double value);

// The longest text FormatDouble gives value at precision without padding.
// e and g: a sign, precision + 1 digits, the point and an exponent of
// three digits ("-1.5e-308"); g's fixed form is shorter ("-0.000" and
// precision digits). f: a sign, the integer digits, the point and the
// fraction; a value below 2^(b - 1022) (b its biased exponent) has at most
// floor((b - 1022) * log10(2)) + 1 integer digits, one more when the
// rounding carries into the next power of ten, and below 1 the one digit
// "0" or "1". Infinity and NaN are shorter than either bound.
inline int DoubleTextBound(char conversion, int precision, double value) {
  if ((conversion | 0x20) != 'f') return precision + 8;
  std::uint64_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  const int integerDigits = biased <= 1022 ? 1 : (((biased - 1022) * 78913) >> 18) + 2;
  return 1 + integerDigits + 1 + precision;
}

// The text of value for a conversion specification of flags, a width and
// a precision (none: negative) written in the format, when the engine's
// own formatter makes it: a precision of at most kDecimalMaxPrecision and
// a result size (precision + kFloatExtra, or width + 2) within the record's
// buffer, in a locale and a rounding mode that FormatDouble follows. It
// goes straight to destination when room, what the destination has left,
// holds the longest text the value can have at that width; otherwise to
// buffer (SEC_FORMAT_BUFFER_SIZE bytes). Returns where the text is and its
// length; a length of -1 means that the engine declined the double and the
// caller must take the C library's road (FormatWithCLibrary), with
// destination[0] alone perhaps written.
struct DoubleText {
  const char* text;
  int length;
};
DoubleText FormatPlainDouble(char* destination, int room, char conversion, std::uint32_t flags, int width,
                             int precision, char* buffer, double value);

// Whether the C library prints doubles here as FormatDouble does: the
// current locale's decimal point is "." and the floating-point unit rounds
// to nearest.
bool CLibraryPrintsLikeEngine();

// The current locale's decimal point, as the C library prints it: one
// char of the locale's encoding, of one byte or more (U+066B takes two in
// UTF-8).
const char* DecimalPoint();

// The precision a floating-point conversion is formatted with, from the
// one its conversion specification gives (none: negative): 6 when none is
// given, at least 1 for g and G. Every road takes it from here, the C
// library's and long doubles' too.
constexpr int FloatPrecision(char conversion, int precision) {
  if (precision < 0) precision = 6;
  if (precision == 0 && (conversion | 0x20) == 'g') precision = 1;
  return precision;
}
static_assert(FloatPrecision('e', -1) == 6 && FloatPrecision('G', 0) == 1 && FloatPrecision('f', 0) == 0);

// Whether the engine's own formatter takes a double at precision (as
// FloatPrecision gives it) and width: the precision within its digits, the
// result size (precision + kFloatExtra, or width + 2) within the record's
// buffer, and a locale and rounding mode that it follows. With precision at
// most kDecimalMaxPrecision the size test is the width's alone. The
// environment is read last: a double that a wider field alone turns away
// has not been asked about it (FormatWithCLibrary relies on that).
inline bool EngineFormatsDouble(int precision, int width) {
  static_assert(kDecimalMaxPrecision + kFloatExtra <= SEC_FORMAT_BUFFER_SIZE - 2);
  return precision <= kDecimalMaxPrecision && width < SEC_FORMAT_BUFFER_SIZE - 1 && CLibraryPrintsLikeEngine();
}

}  // namespace sec

#pragma GCC visibility pop

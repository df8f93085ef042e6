// Doubles laid out as the C library prints them, from the exact digits.
#pragma once

#include <cstdint>

#include "safe_format/float_exact_digits.h"

namespace sec {

// Formats value for conversion (e E f F g G) with the record's flags
// (SPEC_PLUS, SPEC_SPACE, SPEC_LEFT, SPEC_ZERO, SPEC_ALTERNATE), width and
// precision (0 <= precision <= kDecimalMaxPrecision; at least 1 for g), as
// the C library prints it with "." as decimal point and rounding to
// nearest. out must hold max(width, kDecimalMaxText) chars; no terminator.
// Returns the length, or -1 (nothing written that counts) where the text
// is the C library's own choice and not known here, so that the caller
// asks the C library.
int FormatDouble(char* out, char conversion, std::uint32_t flags, int width, int precision, double value);

// Whether the C library prints doubles here as FormatDouble does: the
// current locale's decimal point is "." and the floating-point unit rounds
// to nearest.
bool DoubleFormatIsPlain();

}  // namespace sec

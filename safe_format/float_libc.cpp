// Floating-point conversions: the one choice between the engine's exact
// road and the C library's, and the C library's road (buffers, the
// conversion specification, output, and the zeros and padding of huge
// fields).
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "safe_format/float_exact_layout.h"
#include "safe_format/integer_digits.h"
#include "safe_format/print_sink.h"

namespace sec {
namespace {

// Longest conversion specification: '%', 5 flags, two 10-digit numbers, '.',
// 'L', conversion and NUL = 30.
constexpr int kFloatSpecSize = 32;
// A conversion specification copied as the format has it: at most 15 chars
// and its NUL.
constexpr int kCopiedSpecSize = 16;

// How far the exact decimal expansion of a finite binary floating-point
// value reaches. Written as m * 2^-k with m odd, a value is m * 5^k / 10^k:
// exactly k digits after the point, and the digits of m * 5^k (odd, so its
// last digit is not 0) are its significant digits. k is largest below twice
// the least normal value, where every mantissa bit is a fraction bit:
// mantissa bits - MIN_EXP (the least normal value is 2^(MIN_EXP - 1)), with
// m below 2^mantissa bits. The most significant digits are then those of
// (2^mantissa bits - 1) * 5^k, floor(mantissa bits * log10(2) + k *
// log10(5)) + 1: 2^mantissa bits - 1 is odd, and for the formats below the
// sum lies far from an integer, so neither the - 1 nor the rounding of the
// doubles here changes the floor. A precision beyond these adds only
// zeros.
struct ExactDigits {
  int fraction;     // most digits after the point
  int significant;  // most significant digits
};

constexpr ExactDigits Exact(int mantissaBits, int minExponent) {
  const int fraction = mantissaBits - minExponent;
  const double log10Of2 = 0.30102999566398119521;
  return {fraction, static_cast<int>(mantissaBits * log10Of2 + fraction * (1 - log10Of2)) + 1};
}

constexpr ExactDigits kDoubleExact = Exact(DBL_MANT_DIG, DBL_MIN_EXP);
static_assert(kDoubleExact.fraction == 1074 && kDoubleExact.significant == 767);
constexpr ExactDigits kLongDoubleExact = Exact(LDBL_MANT_DIG, LDBL_MIN_EXP);
#if LDBL_MANT_DIG == 113  // IEEE binary128 (AArch64)
static_assert(kLongDoubleExact.fraction == 16494 && kLongDoubleExact.significant == 11563);
#elif LDBL_MANT_DIG == 64  // x87 extended (x86-64)
static_assert(kLongDoubleExact.fraction == 16445 && kLongDoubleExact.significant == 11514);
#else
#error "a long double of 64 or 113 mantissa bits is assumed"
#endif

// The largest precision that can change the digits: f and F count digits
// after the point, e and E one digit fewer than the significant ones, g
// and G the significant ones.
int ExactPrecision(char conversion, const ExactDigits& exact) {
  switch (conversion | 0x20) {
    case 'f': return exact.fraction;
    case 'e': return exact.significant - 1;
    default:  // 'g'
      return exact.significant;
  }
}

// The limits of one floating-point type: the largest precision accepted,
// the room beyond the precision that a result may need, where its digits
// end.
struct FloatLimits {
  int maxPrecision;
  int extra;
  ExactDigits exact;
};

constexpr FloatLimits kDoubleLimits{kFloatMaxPrecision, kFloatExtra, kDoubleExact};
constexpr FloatLimits kLongDoubleLimits{kLongDoubleMaxPrecision, kLongDoubleExtra, kLongDoubleExact};

// The '%' conversion specification handed to the C library, rebuilt from the
// parsed record: flags, width, precision, 'L' exactly when a long double is
// passed, and the conversion character. A '*' appears only where a value is
// passed for it; a width that the format wrote after a '*' (as in "%*5f") is
// written out as the number the engine read, with '-' when a negative '*'
// made it left-justified. For every conversion specification of the C
// standard's syntax this prints what the conversion specification as written
// would.
void BuildFloatSpec(char* out, char conversion, const FloatSpec* spec, int precision) {
  const std::uint32_t flags = spec->flags;
  *out++ = '%';
  if (flags & SPEC_ALTERNATE) *out++ = '#';
  if (flags & SPEC_PLUS) *out++ = '+';
  if (flags & SPEC_SPACE) *out++ = ' ';
  if (flags & SPEC_LEFT) *out++ = '-';
  if (flags & SPEC_ZERO) *out++ = '0';
  if (spec->widthFromArg) {
    *out++ = '*';
  } else if (spec->width > 0) {
    out = WriteDecimal(out, static_cast<std::uint64_t>(spec->width));
  }
  *out++ = '.';
  if (spec->precisionFromArg) {
    *out++ = '*';
  } else {
    out = WriteDecimal(out, static_cast<std::uint64_t>(precision));
  }
  if (flags & SPEC_LONG_DOUBLE) *out++ = 'L';
  *out++ = conversion;
  *out = '\0';
}

// One call of SecFormatFloat in the form that the '*' markers ask for.
template <typename Float>
int CallFormatFloat(char* out, size_t size, const char* format, const FloatSpec* spec, int width, int precision,
                    Float value) {
  if (spec->widthFromArg && spec->precisionFromArg) return SecFormatFloat(out, size, format, width, precision, value);
  if (spec->widthFromArg) return SecFormatFloat(out, size, format, width, value);
  if (spec->precisionFromArg) return SecFormatFloat(out, size, format, precision, value);
  return SecFormatFloat(out, size, format, value);
}

// Where a result of size bytes goes: the record's buffer when it fits,
// else a heap block, which is returned (null when it could not be had:
// out is null too).
char* ResultBuffer(FloatSpec* spec, int size, char** out) {
  if (size <= SEC_FORMAT_BUFFER_SIZE) {
    *out = spec->buffer;
    return nullptr;
  }
  char* const block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  *out = block;
  return block;
}

// The text of value at precision with the flags of spec but no width and
// neither '-' nor '0': a double that the engine turned away for its width
// alone from the engine's own formatter where it can, anything else from
// the C library. Such a double has not been asked about the locale and the
// rounding mode yet (EngineFormatsDouble reads them last); any other
// double that reaches here was declined for its precision, those or its
// text, and is not asked again. Returns its length, or a result < 0 or >=
// size when it failed or did not fit.
template <typename Float>
int FormatBare(char* out, int size, char conversion, const FloatSpec* spec, int precision, Float value) {
  const std::uint32_t flags = spec->flags & ~(SPEC_LEFT | SPEC_ZERO);
  if constexpr (std::is_same_v<Float, double>) {
    if (spec->width >= SEC_FORMAT_BUFFER_SIZE - 1 && precision <= kDecimalMaxPrecision && CLibraryPrintsLikeEngine()) {
      const int n = FormatDouble(out, conversion, flags, 0, precision, value);
      if (n >= 0) return n;
    }
  }
  FloatSpec bare = *spec;
  bare.flags = flags;
  bare.width = 0;
  bare.widthFromArg = 0;
  bare.precisionFromArg = 0;
  char format[kFloatSpecSize];
  BuildFloatSpec(format, conversion, &bare, precision);
  return SecFormatFloat(out, static_cast<size_t>(size), format, value);
}

// Where the zeros of a precision beyond the exact digits go in a finite
// text of length n: before the exponent ('e' or 'E', a sign and digits at
// the end) when it has one, else at the end.
int ZerosAt(const char* text, int n) {
  int i = n;
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
  if (i >= 2 && (text[i - 1] == '+' || text[i - 1] == '-') && (text[i - 2] == 'e' || text[i - 2] == 'E')) {
    return i - 2;
  }
  return n;
}

// The widths below a result size that FormatSpread takes too. The C
// library's padding counts the decimal point as one char, and a point of
// more than one byte (U+066B is two in UTF-8) makes its text at the width
// longer than the width: at most MB_LEN_MAX - 1 bytes longer, a point
// being one char of the locale's encoding. So every width from the size
// less those up is formed without the width, whatever the locale, and
// the locale is not read for it.
constexpr int kSpreadBelowSize = MB_LEN_MAX - 1;

// The chars of a finite text of n bytes as the C library counts them for
// its padding: the decimal point, if the text has one, as one char
// whatever bytes it takes.
int TextChars(const char* text, int n) {
  const char* const point = DecimalPoint();
  const int extra = static_cast<int>(std::strlen(point)) - 1;
  if (extra == 0) return n;
  for (int i = 0; i + extra < n; ++i) {
    int j = 0;
    while (j <= extra && text[i + j] == point[j]) ++j;
    if (j > extra) return n - extra;
  }
  return n;
}

// A precision beyond the exact digits, or a width beyond any text that
// the precision gives: the C library (or the engine's own formatter) is
// asked for the text at the largest precision that can change its digits,
// with no width, and the engine adds the rest as runs: the zeros that the
// further precision would have added (e, E, f, F, and g, G with '#'; g and
// G without it drop trailing zeros, so their text is whole already; none
// for infinity and NaN, which have no digits), and the padding to the
// width, after the text with '-', after the sign with '0' for a finite
// value, before the text otherwise, the decimal point counted as one char
// as the C library counts it (TextChars). The output is what the C library
// prints for the conversion specification as given, and the buffer is
// sized for the text it computes now, not for the precision or width
// asked for.
template <typename Float>
[[gnu::noinline]] comm::UniqueBlock FormatSpread(char conversion, FloatSpec* spec, int precision,
                                                 const FloatLimits& limits, Float value) {
  const int exact = ExactPrecision(conversion, limits.exact);
  const int asked = precision < exact ? precision : exact;
  const int size = asked + limits.extra;
  char* out;
  comm::UniqueBlock block(ResultBuffer(spec, size, &out));
  if (out == nullptr) return block;
  const int n = FormatBare(out, size, conversion, spec, asked, value);
  if (n < 0 || n >= size) return block;

  // A finite value's text has a digit after its sign, inf's and nan's a
  // letter. Reading it off the text also keeps long double arithmetic out:
  // AArch64's 128-bit type would compare through compiler-runtime calls.
  const bool signFirst = out[0] == '-' || out[0] == '+' || out[0] == ' ';
  const char lead = out[signFirst ? 1 : 0];
  const bool finite = lead >= '0' && lead <= '9';
  const bool trims = (conversion | 0x20) == 'g' && !(spec->flags & SPEC_ALTERNATE);
  const int zeros = finite && !trims ? precision - asked : 0;
  const int zerosAt = zeros > 0 ? ZerosAt(out, n) : n;
  const long long whole = static_cast<long long>(finite ? TextChars(out, n) : n) + zeros;
  const int padding = spec->width > whole ? static_cast<int>(spec->width - whole) : 0;

  const FloatRun zeroRun{zerosAt, zeros, '0'};
  spec->text = out;
  spec->textLength = n;
  spec->spread = 1;
  if (spec->flags & SPEC_LEFT) {
    spec->runs[0] = zeroRun;
    spec->runs[1] = {n, padding, ' '};
  } else {
    spec->runs[0] =
        (spec->flags & SPEC_ZERO) && finite ? FloatRun{signFirst ? 1 : 0, padding, '0'} : FloatRun{0, padding, ' '};
    spec->runs[1] = zeroRun;
  }
  return block;
}

// The C library's road for one value once it has been taken from the list,
// at precision as FloatPrecision gives it; see ConvertFloat.
template <typename Float>
comm::UniqueBlock FormatFloat(char conversion, FloatSpec* spec, int precision, const FloatLimits& limits, Float value) {
  spec->text = spec->buffer;
  spec->textLength = 0;
  if (precision > limits.maxPrecision) return comm::UniqueBlock();
  const int size = precision + limits.extra;
  if (precision > ExactPrecision(conversion, limits.exact) || spec->width >= size - kSpreadBelowSize) {
    return FormatSpread(conversion, spec, precision, limits, value);
  }

  char* out;
  comm::UniqueBlock block(ResultBuffer(spec, size, &out));
  if (out == nullptr) return block;

  // A conversion specification in the C standard's syntax is copied as
  // written when it fits the small buffer; any other is rebuilt.
  char format[kFloatSpecSize];
  if (spec->specText != nullptr && spec->specTextLength > 0 && spec->specTextLength < kCopiedSpecSize) {
    CopyChars(format, spec->specText, static_cast<size_t>(spec->specTextLength));
    format[spec->specTextLength] = '\0';
  } else {
    BuildFloatSpec(format, conversion, spec, precision);
  }
  const int width = (spec->flags & SPEC_LEFT) ? -spec->width : spec->width;
  const int n = CallFormatFloat(out, static_cast<size_t>(size), format, spec, width, precision, value);
  spec->text = out;
  spec->textLength = n < 0 || n >= size ? 0 : n;
  return block;
}

}  // namespace

// The engine converts a double at a precision up to kDecimalMaxPrecision
// itself when its result fits the record's buffer and the C library would
// print what it does; otherwise the C library formats the value into the
// record's buffer, or into a heap block when the result may need more than
// 512 bytes (long doubles always go that way). The text (spec->text,
// spec->textLength, narrow) then goes to the output as it is, with no field
// assembly. A precision beyond the value's exact digits, or a width from
// just below the precision's result size up (kSpreadBelowSize), is not
// handed on: the text is formatted without them and spec->spread set, with
// the zeros and padding that they add as spec->runs (FormatSpread). Returns
// the owner of the heap block, which the caller keeps until the text is
// written; it holds null when the text needs none. A precision beyond the
// limit or a failed allocation skips the conversion (empty text), after
// the engine took its value so that later conversions get their own
// arguments. A C library result that fails or does not fit gives an empty
// text too.
comm::UniqueBlock ConvertFloat(char conversion, FloatSpec* spec, double value) {
  const int precision = FloatPrecision(conversion, spec->precision);
  if (EngineFormatsDouble(precision, spec->width)) {
    const int n = FormatDouble(spec->buffer, conversion, spec->flags, spec->width, precision, value);
    if (n >= 0) {
      spec->text = spec->buffer;
      spec->textLength = n;
      return comm::UniqueBlock();
    }
  }
  return FormatWithCLibrary(conversion, spec, value);
}

comm::UniqueBlock FormatWithCLibrary(char conversion, FloatSpec* spec, double value) {
  return FormatFloat(conversion, spec, FloatPrecision(conversion, spec->precision), kDoubleLimits, value);
}

comm::UniqueBlock ConvertFloat(char conversion, FloatSpec* spec, long double value) {
  return FormatFloat(conversion, spec, FloatPrecision(conversion, spec->precision), kLongDoubleLimits, value);
}

}  // namespace sec

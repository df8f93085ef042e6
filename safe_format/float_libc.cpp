// Floating-point conversions: the choice between the engine's exact road
// and the C library's, and the C library's road (buffers, the conversion
// specification, output).
#include <cstdint>
#include <cstdlib>

#include "safe_format/float_exact_layout.h"
#include "safe_format/format_conversions.h"

namespace sec {
namespace {

// Longest conversion specification: '%', 5 flags, two 10-digit numbers, '.',
// 'L', conversion and NUL = 30.
constexpr int kFloatSpecSize = 32;
// A conversion specification copied as the format has it: at most 15 chars
// and its NUL.
constexpr int kCopiedSpecSize = 16;

// The decimal digits of v >= 0 at out; returns the end. Precisions and
// widths are mostly one or two digits.
inline char* AppendNumber(char* out, int v) {
  if (v < 10) {
    *out = static_cast<char>('0' + v);
    return out + 1;
  }
  if (v < 100) {
    WritePair(out, static_cast<std::uint32_t>(v));
    return out + 2;
  }
  char digits[12];
  char* const end = digits + sizeof digits;
  const char* p = DecimalDigits(end, static_cast<std::uint64_t>(v));
  const auto n = static_cast<size_t>(end - p);
  CopyChars(out, p, n);
  return out + n;
}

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
    out = AppendNumber(out, spec->width);
  }
  *out++ = '.';
  if (spec->precisionFromArg) {
    *out++ = '*';
  } else {
    out = AppendNumber(out, precision);
  }
  if (flags & SPEC_LONG_DOUBLE) *out++ = 'L';
  *out++ = conversion;
  *out = '\0';
}

// One call of SecFormatFloat in the form that the '*' markers ask for.
template <typename Float>
int CallFormatFloat(char* out, size_t size, const char* format, const FloatSpec* spec, int width,
                    int precision, Float value) {
  if (spec->widthFromArg && spec->precisionFromArg) return SecFormatFloat(out, size, format, width, precision, value);
  if (spec->widthFromArg) return SecFormatFloat(out, size, format, width, value);
  if (spec->precisionFromArg) return SecFormatFloat(out, size, format, precision, value);
  return SecFormatFloat(out, size, format, value);
}

// The buffer size a result may need: extra bytes beyond the precision, or
// the width's. A field of width chars needs width + 1 bytes, so a width
// equal to the precision's size gets the larger buffer too.
int ResultSize(int precision, int extra, int width) {
  const int size = precision + extra;
  return width >= size ? width + 2 : size;
}

// Formats one value once it has been taken from the list; see
// ConvertFloat.
template <typename Float>
char* FormatFloat(char conversion, FloatSpec* spec, int precision, int maxPrecision, int extra, Float value) {
  spec->text = spec->buffer;
  spec->textLength = 0;
  if (precision > maxPrecision) return nullptr;

  const int size = ResultSize(precision, extra, spec->width);
  char* out = spec->buffer;
  char* block = nullptr;
  if (size > SEC_FORMAT_BUFFER_SIZE) {
    block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (block == nullptr) return nullptr;
    out = block;
  }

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

// The precision to format with: 6 when none is given, and at least 1 for
// 'g' and 'G'.
int FloatPrecision(char conversion, const FloatSpec* spec) {
  int precision = spec->precision;
  if ((conversion == 'g' || conversion == 'G') && precision == 0) precision = 1;
  if (precision < 0) precision = 6;
  return precision;
}

}  // namespace

// The engine converts a double at a precision up to kDecimalMaxPrecision
// itself when its result fits the record's buffer and the C library would
// print what it does; otherwise the C library formats the value into the
// record's buffer, or into a heap block when the result may need more than
// 512 bytes (long doubles always go that way). The text (spec->text,
// spec->textLength, narrow) then goes to the output as it is, with no field
// assembly. Returns the heap block, which the caller frees once the text is
// written, or null. A precision beyond the limit or a failed allocation
// skips the conversion (empty text), after the engine took its value so
// that later conversions get their own arguments. A C library result that
// fails or does not fit gives an empty text too.
char* ConvertFloat(char conversion, FloatSpec* spec, double value) {
  const int precision = FloatPrecision(conversion, spec);
  if (precision <= kDecimalMaxPrecision && ResultSize(precision, kFloatExtra, spec->width) <= SEC_FORMAT_BUFFER_SIZE &&
      DoubleFormatIsPlain()) {
    const int n = FormatDouble(spec->buffer, conversion, spec->flags, spec->width, precision, value);
    if (n >= 0) {
      spec->text = spec->buffer;
      spec->textLength = n;
      return nullptr;
    }
  }
  return FormatFloat(conversion, spec, precision, kFloatMaxPrecision, kFloatExtra, value);
}

char* ConvertFloat(char conversion, FloatSpec* spec, long double value) {
  return FormatFloat(conversion, spec, FloatPrecision(conversion, spec), kLongDoubleMaxPrecision, kLongDoubleExtra,
                     value);
}

}  // namespace sec

// Format conversions: integers, pointers, characters, strings, floating point.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "safe_format/format_internal.h"
#include "safe_format/format_tables.h"
#include "safe_format/print_sink.h"

namespace sec {
namespace {

// Lengths are ints in the engine; a longer string is cut to INT_MAX, which
// no destination can hold with its terminator, so it truncates either way.
inline int ClampLength(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The argument of an integer conversion, by the first matching size flag,
// sign- or zero-extended to 64 bits by SPEC_SIGNED.
std::uint64_t TakeInteger(std::uint32_t flags, va_list* ap) {
  const bool sgn = (flags & SPEC_SIGNED) != 0;
  if (flags & (SPEC_INT64 | SPEC_LONG_LONG)) return static_cast<std::uint64_t>(va_arg(*ap, long long));
  if (flags & SPEC_LONG) return static_cast<std::uint64_t>(va_arg(*ap, long));
  if (flags & SPEC_CHAR) {
    const int v = va_arg(*ap, int);
    return sgn ? static_cast<std::uint64_t>(static_cast<std::int8_t>(v)) : static_cast<std::uint8_t>(v);
  }
  if (flags & SPEC_SHORT) {
    const int v = va_arg(*ap, int);
    return sgn ? static_cast<std::uint64_t>(static_cast<std::int16_t>(v)) : static_cast<std::uint16_t>(v);
  }
  if (flags & SPEC_PTRDIFF) return static_cast<std::uint64_t>(va_arg(*ap, std::ptrdiff_t));
  if (flags & SPEC_SIZE_T) return static_cast<std::uint64_t>(va_arg(*ap, size_t));
  if (flags & SPEC_INTMAX) return static_cast<std::uint64_t>(va_arg(*ap, std::intmax_t));
  const int v = va_arg(*ap, int);
  return sgn ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) : static_cast<std::uint32_t>(v);
}

// Decimal digits of v, backwards from end; returns the first digit.
inline char* DecimalDigits(char* end, std::uint64_t v) {
  char* p = end;
  while (v >= 100) {
    const unsigned pair = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    p -= 2;
    p[0] = kDigitPairs[pair];
    p[1] = kDigitPairs[pair + 1];
  }
  if (v >= 10) {
    p -= 2;
    p[0] = kDigitPairs[v * 2];
    p[1] = kDigitPairs[v * 2 + 1];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

// Steps shared by the integer and pointer conversions once the setup has
// chosen radix, digit table and any "0x" prefix: sign, digits, precision,
// forced octal zero, sign prefix. The text ends at the buffer's end.
void FormatInteger(SecConvSpec* spec, std::uint64_t raw) {
  std::uint32_t flags = spec->flags;
  std::uint64_t magnitude = raw;
  if ((flags & SPEC_SIGNED) && static_cast<std::int64_t>(raw) < 0) {
    flags |= SPEC_NEGATIVE;
    magnitude = 0 - raw;
  }
  if (!(flags & kSpec64Bit)) magnitude &= 0xFFFFFFFFu;

  char* const end = spec->buffer + SEC_FORMAT_BUFFER_SIZE;
  char* p = end;
  if (magnitude == 0) {
    spec->prefixLength = 0;  // "%#x" of 0 prints "0", not "0x0"
  } else if (spec->radix == 10) {
    p = DecimalDigits(end, magnitude);
  } else {
    const unsigned shift = spec->radix == 16 ? 4 : 3;
    const unsigned mask = spec->radix - 1;
    do {
      *--p = spec->digits[magnitude & mask];
      magnitude >>= shift;
    } while (magnitude != 0);
  }

  int minDigits = 1;
  if (spec->precision >= 0) {
    if (!(flags & SPEC_POINTER)) flags &= ~SPEC_ZERO;
    minDigits = spec->precision > SEC_FORMAT_BUFFER_SIZE ? SEC_FORMAT_BUFFER_SIZE : spec->precision;
  }
  const int have = static_cast<int>(end - p);
  if (have < minDigits) {
    p -= minDigits - have;
    std::memset(p, '0', static_cast<size_t>(minDigits - have));
  }
  // At most 22 octal digits exist, so a text that starts without '0' has
  // room for one more in front.
  if ((flags & SPEC_FORCE_OCTAL) && (p == end || *p != '0')) *--p = '0';

  if (flags & SPEC_SIGNED) {
    const char sign = (flags & SPEC_NEGATIVE) ? '-' : (flags & SPEC_PLUS) ? '+' : (flags & SPEC_SPACE) ? ' ' : '\0';
    spec->prefixLength = sign != '\0' ? 1 : 0;
    spec->prefix[0] = sign;
  }
  spec->flags = flags;
  spec->text = p;
  spec->textLength = static_cast<int>(end - p);
  spec->textIsWide = 0;
}

// The '%' specification handed to the C library, rebuilt from the parsed
// record: flags, width, precision, 'L' exactly when a long double is passed,
// and the conversion character. A '*' appears only where a value is
// passed for it; a width that the format wrote after a '*' (as in "%*5f")
// is written out as the number the engine read. Returns the length.
// Longest: '%', 5 flags, two 10-digit numbers, '.', 'L', conversion = 29.
constexpr int kFloatSpecSize = 32;

char* AppendNumber(char* out, int v) {
  char digits[12];
  char* const end = digits + sizeof digits;
  char* p = DecimalDigits(end, static_cast<std::uint64_t>(v));
  while (p != end) *out++ = *p++;
  return out;
}

void BuildFloatSpec(char* out, char conversion, const SecConvSpec* spec, int precision) {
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
int CallFormatFloat(char* out, size_t size, const char* format, const SecConvSpec* spec, int width,
                    int precision, Float value) {
  if (spec->widthFromArg && spec->precisionFromArg) return SecFormatFloat(out, size, format, width, precision, value);
  if (spec->widthFromArg) return SecFormatFloat(out, size, format, width, value);
  if (spec->precisionFromArg) return SecFormatFloat(out, size, format, precision, value);
  return SecFormatFloat(out, size, format, value);
}

}  // namespace

void SecConvertInteger(char conversion, SecConvSpec* spec, va_list* ap) {
  spec->digits = kDigitsLower;
  switch (conversion) {
    case 'd':
    case 'i':
      spec->flags |= SPEC_SIGNED;
      spec->radix = 10;
      break;
    case 'u':
      spec->radix = 10;
      break;
    case 'o':
      spec->radix = 8;
      if (spec->flags & SPEC_ALTERNATE) spec->flags |= SPEC_FORCE_OCTAL;
      break;
    default:  // 'x', 'X'
      spec->radix = 16;
      if (conversion == 'X') spec->digits = kDigitsUpper;
      if (spec->flags & SPEC_ALTERNATE) {
        spec->prefix[0] = '0';
        spec->prefix[1] = spec->digits[16];
        spec->prefixLength = 2;
      }
      break;
  }
  FormatInteger(spec, TakeInteger(spec->flags, ap));
}

// Always "0x" and lower-case digits; the precision is forced to 0 and does
// not cancel the '0' flag, so zeros go between "0x" and the digits. A null
// pointer prints "(nil)", padded with blanks.
void SecConvertPointer(SecConvSpec* spec, va_list* ap) {
  spec->flags |= SPEC_POINTER | SPEC_INT64 | SPEC_ALTERNATE;
  spec->digits = kDigitsLower;
  spec->radix = 16;
  spec->precision = 0;
  spec->prefix[0] = '0';
  spec->prefix[1] = 'x';
  spec->prefixLength = 2;
  const auto value = reinterpret_cast<std::uintptr_t>(va_arg(*ap, void*));
  FormatInteger(spec, value);
  if (value == 0) {
    spec->text = kNilText;
    spec->textLength = 5;
    spec->flags &= ~SPEC_ZERO;
  }
}

// One character; wide with 'l' or 'w', and for 'C' unless 'h' is given. A
// narrow value 0 is a NUL byte in the output and counts.
void SecConvertChar(char conversion, SecConvSpec* spec, va_list* ap) {
  if (conversion == 'C' && !(spec->flags & (SPEC_LONG | SPEC_SHORT | SPEC_WIDE))) spec->flags |= SPEC_WIDE;
  const int value = va_arg(*ap, int);
  spec->textLength = 1;
  spec->flags &= ~SPEC_ZERO;
  if (spec->flags & (SPEC_LONG | SPEC_WIDE)) {
    const auto wc = static_cast<wchar_t>(value);
    std::memcpy(spec->buffer, &wc, sizeof wc);
    spec->textIsWide = 1;
  } else {
    spec->buffer[0] = static_cast<char>(value);
    spec->textIsWide = 0;
  }
  spec->text = spec->buffer;
}

// The caller's string itself, never copied. The null texts replace a null
// pointer before the precision applies ("%.3s" of null prints "(nu"); a
// precision of 0 reads nothing, a negative one sets no bound.
void SecConvertString(char conversion, SecConvSpec* spec, va_list* ap) {
  if (conversion == 'S' && !(spec->flags & (SPEC_LONG | SPEC_SHORT | SPEC_WIDE))) spec->flags |= SPEC_WIDE;
  const void* arg = va_arg(*ap, const void*);
  spec->flags &= ~SPEC_ZERO;
  const int precision = spec->precision;
  if (spec->flags & (SPEC_LONG | SPEC_WIDE)) {
    const auto* w = arg != nullptr ? static_cast<const wchar_t*>(arg) : kNullWideText;
    spec->text = w;
    spec->textIsWide = 1;
    spec->textLength = precision == 0  ? 0
                       : precision < 0 ? ClampLength(std::wcslen(w))
                                       : ClampLength(wcsnlen(w, static_cast<size_t>(precision)));
  } else {
    const auto* s = arg != nullptr ? static_cast<const char*>(arg) : kNullText;
    spec->text = s;
    spec->textIsWide = 0;
    spec->textLength = precision == 0  ? 0
                       : precision < 0 ? ClampLength(std::strlen(s))
                                       : ClampLength(strnlen(s, static_cast<size_t>(precision)));
  }
}

// The C library formats the value into the record's buffer, or into a heap
// block when the result may need more than 512 bytes, and the text goes to
// the sink unassembled. A precision beyond the limit or a failed
// allocation skips the conversion silently, after its value was taken so
// that later conversions get their own arguments. A C library result that
// fails or does not fit prints nothing.
void SecConvertFloat(char conversion, SecConvSpec* spec, SecPrintSink* sink, va_list* ap) {
  const bool longDouble = (spec->flags & SPEC_LONG_DOUBLE) != 0;
  int precision = spec->precision;
  if ((conversion == 'g' || conversion == 'G') && precision == 0) precision = 1;
  if (precision < 0) precision = 6;

  long double longValue = 0;
  double value = 0;
  if (longDouble) {
    longValue = va_arg(*ap, long double);
  } else {
    value = va_arg(*ap, double);
  }
  if (precision > (longDouble ? kLongDoubleMaxPrecision : kFloatMaxPrecision)) return;

  // A field of width chars needs width + 1 bytes, so a width equal to the
  // precision's size gets the larger buffer too.
  int size = precision + (longDouble ? kLongDoubleExtra : kFloatExtra);
  if (spec->width >= size) size = spec->width + 2;
  char* out = spec->buffer;
  char* block = nullptr;
  if (size > SEC_FORMAT_BUFFER_SIZE) {
    block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (block == nullptr) return;
    out = block;
  }

  char format[kFloatSpecSize];
  BuildFloatSpec(format, conversion, spec, precision);
  const int width = (spec->flags & SPEC_LEFT) ? -spec->width : spec->width;
  const size_t bound = static_cast<size_t>(size);
  int n = longDouble ? CallFormatFloat(out, bound, format, spec, width, precision, longValue)
                     : CallFormatFloat(out, bound, format, spec, width, precision, value);
  if (n < 0 || n >= size) n = 0;
  SinkWriteText(sink, out, n);
  std::free(block);
}

}  // namespace sec

// Format conversions: integers, pointers, characters and strings.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "safe_format/format_internal.h"
#include "safe_format/format_tables.h"
#include "safe_format/print_sink.h"

// Inline in the engine, which calls them once per specification: the
// record's fields then stay in registers across parse, conversion and
// field assembly.
namespace sec {

// Lengths are ints in the engine; a longer string is cut to INT_MAX, which
// no destination can hold with its terminator, so it truncates either way.
inline int ClampLength(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The argument of an integer conversion, by the first matching size flag,
// sign- or zero-extended to 64 bits by SPEC_SIGNED.
inline std::uint64_t TakeInteger(std::uint32_t flags, va_list* ap) {
  const bool sgn = (flags & SPEC_SIGNED) != 0;
  if (!(flags & (kSpec64Bit | SPEC_CHAR | SPEC_SHORT))) {
    const int v = va_arg(*ap, int);
    return sgn ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) : static_cast<std::uint32_t>(v);
  }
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
  return static_cast<std::uint64_t>(va_arg(*ap, std::intmax_t));  // SPEC_INTMAX
}

// Decimal digits, two per division: integer division is the slow step,
// and splitting eight digits into halves and quarters gives independent
// divisions instead of one long chain.
inline void WritePair(char* p, std::uint32_t v) { __builtin_memcpy(p, &kDigitPairs[v * 2], 2); }

inline void WriteFour(char* p, std::uint32_t v) {
  WritePair(p, v / 100);
  WritePair(p + 2, v % 100);
}

// Decimal digits of v, backwards from end; returns the first digit.
inline char* DecimalDigits(char* end, std::uint64_t v) {
  char* p = end;
  while (v >= 100000000) {
    const std::uint64_t q = v / 100000000;
    const auto low = static_cast<std::uint32_t>(v - q * 100000000);
    p -= 8;
    WriteFour(p, low / 10000);
    WriteFour(p + 4, low % 10000);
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

inline constexpr std::array<std::uint64_t, 20> kPowersOf10 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (auto& e : t) {
    e = p;
    p *= 10;
  }
  return t;
}();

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

// Writes the integer text that FormatInteger described (leading zeros,
// then the digits) so that it ends at end; returns its first char.
inline char* WriteIntegerText(const SecConvSpec* spec, char* end) {
  char* p = end;
  if (spec->digitCount > 0) p = RadixDigits(end, spec->magnitude, spec->radix, spec->digits);
  if (spec->leadingZeros > 0) {
    p -= spec->leadingZeros;
    FillBytes(p, '0', static_cast<size_t>(spec->leadingZeros));
  }
  return p;
}

// Steps shared by the integer and pointer conversions once the setup has
// chosen radix, digit table and any "0x" prefix: sign, digit count,
// precision, forced octal zero, sign prefix. The digits themselves are
// written when the field is assembled (WriteIntegerText), straight into
// the destination when they fit.
inline void FormatInteger(SecConvSpec* spec, std::uint64_t raw) {
  std::uint32_t flags = spec->flags;
  std::uint64_t magnitude = raw;
  if ((flags & SPEC_SIGNED) && static_cast<std::int64_t>(raw) < 0) {
    flags |= SPEC_NEGATIVE;
    magnitude = 0 - raw;
  }
  if (!(flags & kSpec64Bit)) magnitude &= 0xFFFFFFFFu;

  int digits = 0;
  if (magnitude == 0) {
    spec->prefixLength = 0;  // "%#x" of 0 prints "0", not "0x0"
  } else {
    digits = CountDigits(magnitude, spec->radix);
  }
  int minDigits = 1;
  if (spec->precision >= 0) {
    if (!(flags & SPEC_POINTER)) flags &= ~SPEC_ZERO;
    minDigits = spec->precision > SEC_FORMAT_BUFFER_SIZE ? SEC_FORMAT_BUFFER_SIZE : spec->precision;
  }
  int zeros = minDigits > digits ? minDigits - digits : 0;
  // A text without leading zeros starts with a nonzero digit or is empty;
  // either way '#' with 'o' puts one '0' in front. At most 22 octal digits
  // exist, so this stays within the buffer.
  if ((flags & SPEC_FORCE_OCTAL) && zeros == 0) zeros = 1;

  if (flags & SPEC_SIGNED) {
    const char sign = (flags & SPEC_NEGATIVE) ? '-' : (flags & SPEC_PLUS) ? '+' : (flags & SPEC_SPACE) ? ' ' : '\0';
    spec->prefixLength = sign != '\0' ? 1 : 0;
    spec->prefix[0] = sign;
  }
  spec->flags = flags;
  spec->magnitude = magnitude;
  spec->digitCount = digits;
  spec->leadingZeros = zeros;
  spec->textLength = zeros + digits;
  spec->textIsDigits = 1;
  spec->textIsWide = 0;
}

inline void SecConvertInteger(char conversion, SecConvSpec* spec, va_list* ap) {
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
inline void SecConvertPointer(SecConvSpec* spec, va_list* ap) {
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
    spec->textIsDigits = 0;
    spec->flags &= ~SPEC_ZERO;
  }
}

// One character; wide with 'l' or 'w', and for 'C' unless 'h' is given. A
// narrow value 0 is a NUL byte in the output and counts.
inline void SecConvertChar(char conversion, SecConvSpec* spec, va_list* ap) {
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
inline void SecConvertString(char conversion, SecConvSpec* spec, va_list* ap) {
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

}  // namespace sec

// Format conversions: integers, pointers, characters, strings, and the doubles' way to the sink (straight,
// or through the floating-point record); field assembly and dispatch.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "safe_format/float_exact_layout.h"
#include "safe_format/format_internal.h"
#include "safe_format/format_tables.h"
#include "safe_format/integer_digits.h"
#include "safe_format/print_sink.h"
#include "safe_format/string_copy.h"

// Inline in the engine, which calls them once per conversion specification: the
// record's fields then stay in registers across parse, conversion and
// field assembly.
#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// Lengths are ints in the engine; a longer string is cut to INT_MAX, which
// no destination can hold with its terminator, so it truncates either way.
inline int ClampLength(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// The argument of an integer conversion, by the first matching size flag,
// sign- or zero-extended to 64 bits by SPEC_SIGNED. The one reader of
// integer arguments, for the bare conversion specifications too.
template <typename Args>
inline std::uint64_t TakeInteger(std::uint32_t flags, Args& args) {
  const bool sgn = (flags & SPEC_SIGNED) != 0;
  if (!(flags & (kSpec64Bit | SPEC_CHAR | SPEC_SHORT))) {
    const int v = args.template Next<int>();
    return sgn ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) : static_cast<std::uint32_t>(v);
  }
  if (flags & (SPEC_INT64 | SPEC_LONG_LONG)) return static_cast<std::uint64_t>(args.template Next<long long>());
  if (flags & SPEC_LONG) return static_cast<std::uint64_t>(args.template Next<long>());
  if (flags & SPEC_CHAR) {
    const int v = args.template Next<int>();
    return sgn ? static_cast<std::uint64_t>(static_cast<std::int8_t>(v)) : static_cast<std::uint8_t>(v);
  }
  if (flags & SPEC_SHORT) {
    const int v = args.template Next<int>();
    return sgn ? static_cast<std::uint64_t>(static_cast<std::int16_t>(v)) : static_cast<std::uint16_t>(v);
  }
  if (flags & SPEC_PTRDIFF) return static_cast<std::uint64_t>(args.template Next<std::ptrdiff_t>());
  if (flags & SPEC_SIZE_T) return static_cast<std::uint64_t>(args.template Next<size_t>());
  return static_cast<std::uint64_t>(args.template Next<std::intmax_t>());  // SPEC_INTMAX
}

// Writes the integer text that FormatInteger described (leading zeros,
// then the digits) so that it ends at end; returns its first char.
inline char* WriteIntegerText(const SecConvSpec* spec, char* end) {
  char* p = end;
  if (spec->digitCount > 0) p = RadixDigits(end, spec->magnitude, spec->radix, spec->digits);
  if (spec->leadingZeros > 0) {
    p -= spec->leadingZeros;
    FillChars(p, '0', static_cast<size_t>(spec->leadingZeros));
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

template <typename Args>
inline void ConvertInteger(char conversion, SecConvSpec* spec, Args& args) {
  spec->digits = kDigitsLower;
  switch (conversion) {
    case 'd':
    case 'i':
      spec->flags |= SPEC_SIGNED;
      spec->radix = 10;
      break;
    case 'u': spec->radix = 10; break;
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
  FormatInteger(spec, TakeInteger(spec->flags, args));
}

// Always "0x" and lower-case digits; the precision is forced to 0 and does
// not cancel the '0' flag, so zeros go between "0x" and the digits. A null
// pointer prints "(nil)", padded with blanks.
template <typename Args>
inline void ConvertPointer(SecConvSpec* spec, Args& args) {
  spec->flags |= SPEC_POINTER | SPEC_INT64;
  spec->digits = kDigitsLower;
  spec->radix = 16;
  spec->precision = 0;
  spec->prefix[0] = '0';
  spec->prefix[1] = 'x';
  spec->prefixLength = 2;
  const auto value = reinterpret_cast<std::uintptr_t>(args.template Next<void*>());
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
template <typename Args>
inline void ConvertChar(char conversion, SecConvSpec* spec, Args& args) {
  if (conversion == 'C' && !(spec->flags & (SPEC_LONG | SPEC_SHORT | SPEC_WIDE))) spec->flags |= SPEC_WIDE;
  const int value = args.template Next<int>();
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

// Lengths of a narrow and a wide string: whole, or within n characters.
inline size_t WholeLength(const char* s) { return std::strlen(s); }
inline size_t WholeLength(const wchar_t* s) { return std::wcslen(s); }
inline size_t LengthWithin(const char* s, size_t n) { return strnlen(s, n); }
inline size_t LengthWithin(const wchar_t* s, size_t n) { return wcsnlen(s, n); }

// The caller's string itself as the text, never copied; a null pointer
// gives the null text. A precision of 0 reads nothing, a negative one sets
// no bound.
template <typename Char>
inline void TakeString(SecConvSpec* spec, const Char* s, const Char* nullText) {
  if (s == nullptr) s = nullText;
  const int precision = spec->precision;
  spec->text = s;
  spec->textIsWide = sizeof(Char) > 1 ? 1 : 0;
  spec->textLength = precision == 0  ? 0
                     : precision < 0 ? ClampLength(WholeLength(s))
                                     : ClampLength(LengthWithin(s, static_cast<size_t>(precision)));
}

// Wide with 'l' or 'w', and for 'S' unless 'h' is given. The null texts
// replace a null pointer before the precision applies ("%.3s" of null
// prints "(nu").
template <typename Args>
inline void ConvertString(char conversion, SecConvSpec* spec, Args& args) {
  if (conversion == 'S' && !(spec->flags & (SPEC_LONG | SPEC_SHORT | SPEC_WIDE))) spec->flags |= SPEC_WIDE;
  spec->flags &= ~SPEC_ZERO;
  if (spec->flags & (SPEC_LONG | SPEC_WIDE)) {
    TakeString(spec, args.template Next<const wchar_t*>(), kNullWideText);
  } else {
    TakeString(spec, args.template Next<const char*>(), kNullText);
  }
}

// The text of an integer: formed in place when it fits, else in the
// record's buffer and cut by the sink.
inline void WriteIntegerField(SecConvSpec* spec, SecPrintSink* sink) {
  const int n = spec->textLength;
  if (char* const at = SinkClaim(sink, n)) {
    WriteIntegerText(spec, at + n);
    return;
  }
  SinkWriteText(sink, WriteIntegerText(spec, spec->buffer + SEC_FORMAT_BUFFER_SIZE), n);
}

// Blanks, prefix, zeros, text, blanks. The padding counts wide characters
// for a wide text. Every step runs after a failed one: the failure left
// remaining negative, so later steps store nothing.
[[gnu::always_inline]] inline void AssembleField(SecConvSpec* spec, SecPrintSink* sink) {
  const long long pad = static_cast<long long>(spec->width) - spec->prefixLength - spec->textLength;
  const int padding = pad > 0 ? static_cast<int>(pad) : 0;
  const std::uint32_t flags = spec->flags;
  if (!(flags & (SPEC_LEFT | SPEC_ZERO))) SinkWriteRun(sink, ' ', padding);
  // The prefix is at most two chars: written as single chars, which cut
  // exactly as a text write does.
  if (spec->prefixLength > 0) SinkWriteChar(sink, spec->prefix[0]);
  if (spec->prefixLength > 1) SinkWriteChar(sink, spec->prefix[1]);
  if ((flags & (SPEC_LEFT | SPEC_ZERO)) == SPEC_ZERO) SinkWriteRun(sink, '0', padding);
  if (spec->textIsDigits) {
    WriteIntegerField(spec, sink);
  } else if (spec->textIsWide) {
    SinkWriteWideText(sink, static_cast<const wchar_t*>(spec->text), spec->textLength);
  } else {
    SinkWriteText(sink, static_cast<const char*>(spec->text), spec->textLength);
  }
  if (!SinkStopped(sink) && (flags & SPEC_LEFT)) SinkWriteRun(sink, ' ', padding);
}

// A floating-point text with its runs: the text up to each run's offset,
// the run, and the rest of the text after the last. What does not fit is
// cut as one text of the whole would be. Out of line and with the sink as a
// value, handed back: its address never leaves the engine, whose sink then
// stays in registers.
[[gnu::noinline]] inline SecPrintSink WriteSpreadFloat(SecPrintSink sink, const FloatSpec* f) {
  int from = 0;
  for (const FloatRun& run : f->runs) {
    SinkWriteText(&sink, f->text + from, run.at - from);
    SinkWriteRun(&sink, run.c, run.count);
    from = run.at;
  }
  SinkWriteText(&sink, f->text + from, f->textLength - from);
  return sink;
}

// Longest text of a bare integer: '-' and the 20 digits of 2^64 - 1.
inline constexpr int kBareIntegerMax = 21;

// What the floating-point conversion needs of the record and of the
// conversion specification as the format has it.
inline FloatSpec MakeFloatSpec(const SecConvSpec* spec, const char* specText, int specTextLength) {
  return {.buffer = spec->buffer,
          .precision = spec->precision,
          .flags = spec->flags,
          .widthFromArg = spec->widthFromArg,
          .width = spec->width,
          .precisionFromArg = spec->precisionFromArg,
          .specText = specText,
          .specTextLength = specTextLength,
          .text = nullptr,
          .textLength = 0,
          .spread = 0,
          .runs = {}};
}

// The text that a floating-point conversion left in f, with its runs when
// it has them, to the sink as it is.
inline void WriteFloatText(const FloatSpec* f, SecPrintSink* sink) {
  if (__builtin_expect(f->spread, 0)) {
    *sink = WriteSpreadFloat(*sink, f);
  } else {
    SinkWriteText(sink, f->text, f->textLength);
  }
}

// A floating-point conversion once its value was taken: ConvertFloat's
// text goes to the sink, and its heap block goes with the owner after.
template <typename Float>
inline void ConvertFloatValue(char c, FloatSpec* f, SecPrintSink* sink, Float value) {
  const comm::UniqueBlock block = ConvertFloat(c, f, value);
  WriteFloatText(f, sink);
}

// A double that the engine's formatter has declined, through the C
// library's road straight away, out of line, so that it costs the engine
// nothing where doubles are written straight (ConvertPlainDouble); the sink
// as a value, handed back, as in WriteSpreadFloat.
[[gnu::noinline]] inline SecPrintSink ConvertDoubleAside(SecPrintSink sink, char c, FloatSpec f, double value) {
  const comm::UniqueBlock block = FormatWithCLibrary(c, &f, value);
  WriteFloatText(&f, &sink);
  return sink;
}

// Whether c is one of e E f F g G.
constexpr bool IsFloatConversion(char c) { return static_cast<unsigned char>((c | 0x20) - 'e') <= 'g' - 'e'; }
static_assert(IsFloatConversion('E') && IsFloatConversion('g') && !IsFloatConversion('d') && !IsFloatConversion('h'));

// A double of a conversion specification of flags, width and precision
// alone (ReadPlainSpec), the commonest floating-point kind: when the
// engine's formatter makes its text, the text goes straight into the
// destination as long as the destination has room for the longest it can
// be, so that it needs neither a copy nor the floating-point record; one
// that the formatter declines goes to the C library's road.
template <typename Args>
inline void ConvertPlainDouble(char c, const SecConvSpec* spec, SecPrintSink* sink, Args& args, const char* specText,
                               int specTextLength) {
  const double value = args.template Next<double>();
  const DoubleText t = FormatPlainDouble(sink->cursor, sink->remaining, c, spec->flags, spec->width, spec->precision,
                                         spec->buffer, value);
  if (__builtin_expect(t.length >= 0, 1)) {
    if (t.text == sink->cursor) {
      SinkClaim(sink, t.length);
    } else {
      SinkWriteText(sink, t.text, t.length);
    }
    return;
  }
  const FloatSpec f = MakeFloatSpec(spec, specText, specTextLength);
  *sink = ConvertDoubleAside(*sink, c, f, value);
}

// The conversion named by c, its conversion specification read into spec. All
// but floating point leave a field to assemble; floating point leaves text
// already laid out (by the engine's own double formatter or by the C
// library), with the zeros and padding of a huge field as runs. specText is the conversion specification as
// the format has it when it is in the C standard's syntax, else null. Forced
// inline: a template is no candidate for the compiler's inlining of functions
// called once, and an out-of-line call here costs the record its registers.
template <typename Args>
[[gnu::always_inline]] inline void Convert(char c, SecConvSpec* spec, SecPrintSink* sink, Args& args,
                                           const char* specText, int specTextLength) {
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': ConvertInteger(c, spec, args); break;
    case 's':
    case 'S': ConvertString(c, spec, args); break;
    case 'p': ConvertPointer(spec, args); break;
    case 'c':
    case 'C': ConvertChar(c, spec, args); break;
    default: {  // e E f F g G
      FloatSpec f = MakeFloatSpec(spec, specText, specTextLength);
      if (spec->flags & SPEC_LONG_DOUBLE) {
        ConvertFloatValue(c, &f, sink, args.template Next<long double>());
      } else {
        ConvertFloatValue(c, &f, sink, args.template Next<double>());
      }
      return;
    }
  }
  AssembleField(spec, sink);
}

}  // namespace sec

#pragma GCC visibility pop

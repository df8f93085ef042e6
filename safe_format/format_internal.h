// Format engine internals: the conversion record, the sink, flags and limits.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "base/resource.h"
#include "include/safe_format.h"

// The platform facts the conversions rely on: 64-bit pointers and longs
// ("%p", "%ld"), 32-bit wide characters, a 16-byte long double (80 bits on
// x86-64, 128 on AArch64), read whole by va_arg.
static_assert(sizeof(void*) == 8 && sizeof(long) == 8 && sizeof(long long) == 8);
static_assert(sizeof(wchar_t) == 4);
static_assert(sizeof(long double) == 16);

// The engine's own functions are the library's alone (the version script
// exports none of them), and declared hidden they are called directly:
// without it AArch64 calls every one of them from another file through
// the global offset table, a load and an indirect branch each.
#pragma GCC visibility push(hidden)

namespace sec {

// Flags of one conversion specification; the format character that sets
// each is beside it.
enum SpecFlag : std::uint32_t {
  SPEC_PLUS = 0x1,           // '+'
  SPEC_SPACE = 0x2,          // ' '
  SPEC_LEFT = 0x4,           // '-', or a negative width from '*'
  SPEC_ZERO = 0x8,           // '0'
  SPEC_LONG = 0x10,          // 'l'
  SPEC_SHORT = 0x20,         // 'h'
  SPEC_SIGNED = 0x40,        // conversions d, i
  SPEC_ALTERNATE = 0x80,     // '#'
  SPEC_NEGATIVE = 0x100,     // a negative signed value
  SPEC_FORCE_OCTAL = 0x200,  // '#' with o
  SPEC_LONG_DOUBLE = 0x400,  // 'L', 'q'
  SPEC_WIDE = 0x800,         // 'w'; C and S without h, l or w
  SPEC_LONG_LONG = 0x1000,   // "ll", 'L', 'q'
  SPEC_CHAR = 0x2000,        // "hh"
  SPEC_POINTER = 0x4000,     // conversion p
  SPEC_INT64 = 0x8000,       // 'I', "I64", conversion p; cleared by "I32"
  SPEC_PTRDIFF = 0x10000,    // 't'
  SPEC_SIZE_T = 0x20000,     // 'z', 'Z'
  SPEC_INTMAX = 0x40000,     // 'j'
};

// Any of these makes an integer argument 64 bits wide.
inline constexpr std::uint32_t kSpec64Bit =
    SPEC_INT64 | SPEC_LONG_LONG | SPEC_LONG | SPEC_PTRDIFF | SPEC_SIZE_T | SPEC_INTMAX;

// A width or precision written in the format may take another digit only
// while it is at most this (SEC_FORMAT_MAX_FIELD / 10).
inline constexpr int kFieldDigitLimit = SEC_FORMAT_MAX_FIELD / 10;

// Floating-point limits: largest precision and the extra room the C library
// may need beyond the precision, for a double and for a long double. The
// longest text beyond the precision is "%f" of the most negative value: a
// sign, the integer digits of DBL_MAX (309) or LDBL_MAX (4933), the point,
// then the terminator; the extra room holds that with some to spare. The
// largest precision is the one whose result size, precision + extra,
// equals the largest width's, width + 2.
inline constexpr int kFloatExtra = 351;
inline constexpr int kLongDoubleExtra = 4974;
inline constexpr int kFloatMaxPrecision = SEC_FORMAT_MAX_FIELD + 2 - kFloatExtra;
inline constexpr int kLongDoubleMaxPrecision = SEC_FORMAT_MAX_FIELD + 2 - kLongDoubleExtra;
static_assert(kFloatExtra >= 1 + 309 + 1 + 1 && kLongDoubleExtra >= 1 + 4933 + 1 + 1);
static_assert(kFloatMaxPrecision == SEC_FORMAT_MAX_FIELD - 349 &&
              kLongDoubleMaxPrecision == SEC_FORMAT_MAX_FIELD - 4972);

// Where the output goes. remaining may go negative: once a character did not
// fit, every later write stores nothing and written stays -1. Only the
// operations in print_sink.h change these fields.
struct SecPrintSink {
  char* destination;
  char* cursor;
  int remaining;
  int written;  // -1 after overflow, an invalid format or a failed conversion
};

// Everything the parser and a conversion know about the current
// conversion specification. One per call; the parser resets the per-conversion
// fields at each '%', the buffer is scratch that every user writes before
// it reads.
struct SecConvSpec {
  const char* digits;  // "0123456789abcdefx" or the upper-case table
  const void* text;    // chars, or wchar_t when textIsWide; unused when textIsDigits
  int textLength;      // chars, or wide characters
  int textIsWide;
  // An integer text is kept as its parts until the field is written, so
  // that its digits can go straight to the destination.
  int textIsDigits;
  int digitCount;
  int leadingZeros;
  std::uint64_t magnitude;
  int radix;
  std::uint32_t flags;
  int width;
  int precision;  // negative: none
  int widthFromArg;
  int precisionFromArg;
  int prefixLength;
  char prefix[2];
  // SEC_FORMAT_BUFFER_SIZE bytes of the engine's stack frame, apart from
  // the record so that the record's fields can live in registers.
  char* buffer;
};

// A run of count copies of c that goes before the char at offset at of a
// floating-point text.
struct FloatRun {
  int at;
  int count;
  char c;
};

// What the floating-point conversion needs of the record, handed over as a
// copy so that the record's address never leaves the engine. On return,
// text and textLength hold the output. The fields are not in the record's
// order on purpose: copied in that order, neighbouring ints that the parser
// has just stored one by one are read back as one wide load, which the
// store buffer cannot serve, and every conversion stalls on it.
struct FloatSpec {
  char* buffer;  // SEC_FORMAT_BUFFER_SIZE bytes
  int precision;
  std::uint32_t flags;
  int widthFromArg;
  int width;
  int precisionFromArg;
  // The conversion specification as the format has it, from '%' through the
  // conversion character, when it is in the C standard's syntax; else null.
  const char* specText;
  int specTextLength;
  const char* text;
  int textLength;
  // Set when the output is more than the text: a width or precision beyond
  // what the C library is asked for adds the runs (padding, zeros) at their
  // offsets, the first at or before the second.
  int spread;
  FloatRun runs[2];
};

// The engine reads its arguments through a source: a handle, passed by
// value, whose Next<T>() returns the next argument as a T. It asks for int
// (each '*', c, C and the integers narrower than 64 bits), long, long
// long, std::ptrdiff_t, size_t, std::intmax_t, void* (p), const char* and
// const wchar_t* (s, S), double and long double, one value per '*' and per
// conversion, in the order of the format. Copies of a handle read the same
// list. This one reads a C argument list; a test or fuzzer may bring its
// own.
class VaListArgs {
 public:
  explicit VaListArgs(va_list* ap) : ap_(ap) {}
  template <typename T>
  T Next() {
    return va_arg(*ap_, T);
  }

 private:
  va_list* ap_;
};

// The floating-point conversion (the others are inline, in
// format_conversions.h), given the value the engine took for it: a long
// double exactly when SPEC_LONG_DOUBLE is set. Leaves its output in
// spec->text and spec->textLength, and with spec->spread the runs to add to
// it; returns the owner of the heap block that the text may lie in, to keep
// until the text was written. ConvertFloat decides a double's road, the
// engine's own formatter or the C library's; FormatWithCLibrary is the C
// library's road for a double that the engine has already declined
// (FormatPlainDouble), so that its road is decided once.
comm::UniqueBlock ConvertFloat(char conversion, FloatSpec* spec, double value);
comm::UniqueBlock FormatWithCLibrary(char conversion, FloatSpec* spec, double value);
comm::UniqueBlock ConvertFloat(char conversion, FloatSpec* spec, long double value);

}  // namespace sec

// Formats one floating-point value through the C library: format holds one
// conversion specification, followed by its '*' ints and the value. Writes at
// most size bytes including the terminator; returns what vsnprintf returns (a
// result >= size means the output was cut, negative a failure).
extern "C" int SecFormatFloat(char* buffer, size_t size, const char* format, ...);

#pragma GCC visibility pop

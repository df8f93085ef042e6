// Format parser: the readers of flags, width, precision and size modifiers.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "safe_format/format_internal.h"
#include "safe_format/format_tables.h"

// The engine (format_engine.h) reads a conversion specification in one of
// three ways, all through the readers here: a bare one ("%d", "%lld", "%s")
// by ReadBareSpec, one of flags, width and precision ("%-08.3x") by
// ReadPlainSpec, and every other one by the table steps, one byte at a time.
// Nearly every conversion specification in practice takes one of the first
// two.
#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// The end of a run of plain text: the next '%' or the terminator. Short
// runs (the usual text between conversions) end in the first bytes; the
// C library's scan is faster only for long ones.
inline const char* ScanText(const char* p) {
  for (int i = 0; i < 8; ++i, ++p) {
    if (*p == '%' || *p == '\0') return p;
  }
  return strchrnul(p, '%');
}

// The fields a '%' resets; the rest of the record is written by whichever
// conversion reads it.
inline void StartSpec(SecConvSpec* spec) {
  spec->prefixLength = 0;
  spec->textLength = 0;
  spec->textIsWide = 0;
  spec->textIsDigits = 0;
  spec->flags = 0;
  spec->width = 0;
  spec->widthFromArg = 0;
  spec->precisionFromArg = 0;
  spec->precision = -1;
}

// Flag bits by format byte, for the flag characters; 0 for every other.
inline constexpr std::array<std::uint8_t, 256> kFlagBit = [] {
  std::array<std::uint8_t, 256> t{};
  t[' '] = SPEC_SPACE;
  t['#'] = SPEC_ALTERNATE;
  t['+'] = SPEC_PLUS;
  t['-'] = SPEC_LEFT;
  t['0'] = SPEC_ZERO;
  return t;
}();
static_assert(kFlagBit['0'] == SPEC_ZERO && kFlagBit['1'] == 0 && kFlagBit['*'] == 0);

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at *p, moving *p past them, as further digits of *value: a
// digit may follow only while *value is at most kFieldDigitLimit, else the
// format is invalid (false). A negative *value (a precision that is none)
// stays as it is, since the arithmetic could only make it more negative.
inline bool ReadDigits(const char** p, int* value) {
  const char* s = *p;
  int v = *value;
  for (; IsDigit(*s); ++s) {
    if (v > kFieldDigitLimit) return false;
    if (v >= 0) v = v * 10 + (*s - '0');
  }
  *p = s;
  *value = v;
  return true;
}

// A width from '*': the next int. A negative one justifies left by its
// magnitude; a magnitude above SEC_FORMAT_MAX_FIELD makes the format
// invalid (false).
template <typename Args>
inline bool ReadStarWidth(SecConvSpec* spec, Args& args) {
  const long long v = args.template Next<int>();
  const long long magnitude = v < 0 ? -v : v;
  if (magnitude > SEC_FORMAT_MAX_FIELD) return false;
  if (v < 0) spec->flags |= SPEC_LEFT;
  spec->width = static_cast<int>(magnitude);
  spec->widthFromArg = 1;
  return true;
}

// A precision from '*': the next int, a negative one meaning none; one
// above SEC_FORMAT_MAX_FIELD makes the format invalid (false).
template <typename Args>
inline bool ReadStarPrecision(SecConvSpec* spec, Args& args) {
  const int v = args.template Next<int>();
  if (v > SEC_FORMAT_MAX_FIELD) return false;
  spec->precision = v < 0 ? -1 : v;
  spec->precisionFromArg = 1;
  return true;
}

// A width or a precision in the table steps, from its first byte c, *p after
// it. A '*' takes the value from the list (readStar, which sets *fromArg);
// digits after it continue that value, which then counts as written in the
// format: *fromArg goes back to 0, and the conversion specification is no
// longer in the C standard's syntax (*standard). A digit starts the value
// afresh. Returns false when the value passes its limit.
template <typename ReadStar>
inline bool ReadField(char c, const char** p, int* value, int* fromArg, bool* standard, ReadStar readStar) {
  *fromArg = 0;
  if (c == '*') {
    if (!readStar()) return false;
    if (IsDigit(**p)) {
      *fromArg = 0;
      *standard = false;
    }
  } else {
    *value = c - '0';
  }
  return ReadDigits(p, value);
}

// The size modifier just read, *p pointing after it; moves *p past the bytes
// the modifier takes with it ("hh", "ll", "I64", "I32"). Returns false when
// an 'I' starts no known modifier: the conversion specification is then
// dropped and the 'I' is text.
inline bool ReadSize(char modifier, const char** p, std::uint32_t* flags) {
  const char* s = *p;
  switch (modifier) {
    case 'h':
      if (*s == 'h') {
        ++s;
        *flags |= SPEC_CHAR;
      } else {
        *flags |= SPEC_SHORT;
      }
      break;
    case 'l':
      if (*s == 'l') {
        ++s;
        *flags |= SPEC_LONG_LONG;
      } else {
        *flags |= SPEC_LONG;
      }
      break;
    case 'L':
    case 'q': *flags |= SPEC_LONG_DOUBLE | SPEC_LONG_LONG; break;
    case 'j': *flags |= SPEC_INTMAX; break;
    case 'z':
    case 'Z': *flags |= SPEC_SIZE_T; break;
    case 't': *flags |= SPEC_PTRDIFF; break;
    case 'w': *flags |= SPEC_WIDE; break;
    case 'I':
      if (s[0] == '6' && s[1] == '4') {
        s += 2;
        *flags |= SPEC_INT64;
      } else if (s[0] == '3' && s[1] == '2') {
        s += 2;
        *flags &= ~SPEC_INT64;
      } else if (s[0] != '\0' && std::strchr("diouxX", s[0]) != nullptr) {
        *flags |= SPEC_INT64;
      } else {
        return false;
      }
      break;
    default:  // 'N'
      break;
  }
  *p = s;
  return true;
}

// The conversions a bare conversion specification (ReadBareSpec) takes, by
// format byte: kBareInteger for d i u x X, kBareNarrow for s and c (which
// "l" makes wide), kBareNone for every other byte, so that one load turns
// away every other conversion specification.
enum BareKind : std::uint8_t { kBareNone, kBareInteger, kBareNarrow };
inline constexpr std::array<BareKind, 256> kBareKind = [] {
  std::array<BareKind, 256> t{};
  for (const char c : {'d', 'i', 'u', 'x', 'X'}) t[static_cast<unsigned char>(c)] = kBareInteger;
  t['s'] = kBareNarrow;
  t['c'] = kBareNarrow;
  return t;
}();
static_assert(kBareKind['d'] == kBareInteger && kBareKind['s'] == kBareNarrow && kBareKind['e'] == kBareNone &&
              kBareKind['p'] == kBareNone);

// The conversion specification at p (after its '%') when it is "%d", "%i",
// "%u", "%x" or "%X" with no size modifier, "l" or "ll", or a plain "%s" or
// "%c": no flag, width or precision, and no argument but the value. Returns
// where its conversion character is, with the size flags in *flags; null for
// any other conversion specification, which is then read from p again. The
// lean loop (format_lean.h) writes these straight into the destination,
// with no field to assemble.
inline const char* ReadBareSpec(const char* p, std::uint32_t* flags) {
  std::uint32_t f = 0;
  if (*p == 'l') {
    ++p;
    ReadSize('l', &p, &f);
  }
  const BareKind kind = kBareKind[static_cast<unsigned char>(*p)];
  if (kind == kBareNone || (kind == kBareNarrow && f != 0)) return nullptr;
  *flags = f;
  return p;
}

// The conversion specification at p (after its '%') when it is flags, a width
// and a '.' with a precision, each optional, followed by a conversion
// character. Fills flags, width and precision as the table steps would and
// returns where the conversion character is; anything else (a '*', a size
// modifier, a flag after the width, a field beyond its limit) returns null
// and leaves the record as it was, for the table steps to read from p.
inline const char* ReadPlainSpec(const char* p, SecConvSpec* spec) {
  std::uint32_t flags = 0;
  while (const std::uint32_t bit = kFlagBit[static_cast<unsigned char>(*p)]) {
    flags |= bit;
    ++p;
  }
  int width = 0;
  if (!ReadDigits(&p, &width)) return nullptr;
  int precision = -1;
  if (*p == '.') {
    ++p;
    precision = 0;
    if (!ReadDigits(&p, &precision)) return nullptr;
  }
  if (kCharClass[static_cast<unsigned char>(*p)] != CLASS_CONVERSION) return nullptr;
  spec->flags = flags;
  spec->width = width;
  spec->precision = precision;
  return p;
}

}  // namespace sec

#pragma GCC visibility pop

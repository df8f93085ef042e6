// A format that is one bare conversion specification and nothing else
// ("%d", "%x", "%s"), formatted for vsprintf_s and sprintf_s without the
// engine: the commonest call there is, a number or a name made a string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "safe_format/format_tables.h"
#include "safe_format/integer_digits.h"
#include "safe_format/string_copy.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// The lone conversions by their conversion byte; kLoneNone for every other
// byte, the terminator included.
enum LoneKind : std::uint8_t { kLoneNone, kLoneSigned, kLoneUnsigned, kLoneHex, kLoneUpperHex, kLoneString };
inline constexpr std::array<LoneKind, 256> kLoneKind = [] {
  std::array<LoneKind, 256> t{};
  t['d'] = kLoneSigned;
  t['i'] = kLoneSigned;
  t['u'] = kLoneUnsigned;
  t['x'] = kLoneHex;
  t['X'] = kLoneUpperHex;
  t['s'] = kLoneString;
  return t;
}();
static_assert(kLoneKind['d'] == kLoneSigned && kLoneKind['s'] == kLoneString && kLoneKind['c'] == kLoneNone &&
              kLoneKind['p'] == kLoneNone && kLoneKind['%'] == kLoneNone && kLoneKind[0] == kLoneNone);

// The kind of format: a lone conversion's, else kLoneNone. The third byte
// is read only when the second is a conversion character, so never past
// the terminator.
inline LoneKind LoneFormatKind(const char* format) {
  if (format[0] != '%') return kLoneNone;
  const LoneKind kind = kLoneKind[static_cast<unsigned char>(format[1])];
  if (kind == kLoneNone || format[2] != '\0') return kLoneNone;
  return kind;
}

// What the engine leaves for a text of n > 0 chars at text that does not
// fit with its terminator (size <= n): the chars that fit before the last
// byte, which holds the terminator; SEC_FORMAT_TRUNCATED.
[[gnu::cold, gnu::noinline]] inline int CutLoneText(char* destination, int size, const char* text) {
  std::memcpy(destination, text, static_cast<size_t>(size - 1));
  destination[size - 1] = '\0';
  return SEC_FORMAT_TRUNCATED;
}

int FormatLoneInteger(char* destination, int size, LoneKind kind, int value);

// A lone integer's text that does not fit: formed whole aside, then cut.
// Out of the way, so that the one that fits needs no frame.
[[gnu::cold, gnu::noinline]] inline int CutLoneInteger(char* destination, int size, LoneKind kind, int value) {
  char text[16];  // '-' and ten digits at most, and the terminator
  FormatLoneInteger(text, sizeof text, kind, value);
  return CutLoneText(destination, size, text);
}

// A lone "%d", "%i", "%u", "%x" or "%X" of value, as the engine writes it,
// with its result. Decimal digits go by their count in pairs that do not
// wait for one another (at most ten of them: no loop), hexadecimal ones as
// one word.
[[gnu::noinline]] inline int FormatLoneInteger(char* destination, int size, LoneKind kind, int value) {
  const auto u = static_cast<std::uint32_t>(value);
  if (kind >= kLoneHex) {
    const int n = u == 0 ? 1 : CountDigits(u, 16);
    if (__builtin_expect(n >= size, 0)) return CutLoneInteger(destination, size, kind, value);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
      WriteHexWord(destination, u, n, kind == kLoneUpperHex);
    } else {
      RadixDigits(destination + n, u, 16, kind == kLoneUpperHex ? kDigitsUpper : kDigitsLower);
      destination[n] = '\0';
    }
    return n;
  }
  const bool negative = kind == kLoneSigned && value < 0;
  const std::uint32_t v = negative ? 0u - u : u;
  const int count = v == 0 ? 1 : CountDigits(v, 10);
  const int n = count + (negative ? 1 : 0);
  if (__builtin_expect(n >= size, 0)) return CutLoneInteger(destination, size, kind, value);
  destination[0] = '-';  // the first digit's place when there is no sign
  char* const out = destination + n - count;
  if (count > 8) {
    const std::uint32_t high = v / 100000000;
    WriteUpToFour(out, high, count - 8);
    WriteEight(out + count - 8, v - high * 100000000);
  } else if (count > 4) {
    WriteFiveToEight(out, v, count);
  } else {
    WriteUpToFour(out, v, count);
  }
  destination[n] = '\0';
  return n;
}

// A lone "%s" of s (null: "(null)"), as the engine writes it, with
// CheckedFormat's result: a short string measured inline, a longer one
// copied as it is scanned where that is built, else measured within the
// destination's size and copied. Reads at most size chars of the string.
[[gnu::noinline]] inline int FormatLoneString(char* destination, int size, const char* s) {
  if (s == nullptr) s = kNullText;
  size_t n;
  if (__builtin_expect(ShortStringLength(s, &n), 1)) {
    if (__builtin_expect(n < static_cast<size_t>(size), 1)) {
      CopyChars(destination, s, n);
      destination[n] = '\0';
      return static_cast<int>(n);
    }
    return CutLoneText(destination, size, s);
  }
#if defined(SEC_ONE_PASS_STRING)
  n = CopyStringWithin(destination, s, static_cast<size_t>(size));
#else
  n = strnlen(s, static_cast<size_t>(size));
  std::memcpy(destination, s, n);
#endif
  if (__builtin_expect(n < static_cast<size_t>(size), 1)) {
    destination[n] = '\0';
    return static_cast<int>(n);
  }
  destination[size - 1] = '\0';  // all size chars are in place
  return SEC_FORMAT_TRUNCATED;
}

}  // namespace sec

#pragma GCC visibility pop

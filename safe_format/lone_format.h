// The roads into the format engine, and a format that is one bare
// conversion specification and nothing else ("%d", "%x", "%s") formatted
// without it: the commonest call there is, a number or a name made a
// string.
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

// The road a format takes through the engine, told by its first bytes:
// FormatLean (format_lean.h) for one that starts with text or with a
// conversion specification it may take; FormatLoneDouble for one that may
// be a double's conversion specification alone ("%e", "%.3f");
// FormatGeneral for one that starts with any other ("%ls", "%+d", "%*d"),
// which needs it anyway; and a road of its own for a format that is one
// bare "%d", "%i", "%u", "%x", "%X" or "%s" and nothing else.
enum FormatRoad : std::uint8_t {
  kRoadGeneral,
  kRoadLean,
  kRoadDouble,
  kRoadSigned,
  kRoadUnsigned,
  kRoadHex,
  kRoadUpperHex,
  kRoadString
};

// By the byte after a format's first '%': the lone roads for their
// conversion characters, FormatLean for the other bytes that can start a
// bare conversion specification ('c', 'l', 'p'), FormatLoneDouble for a
// double's conversion character and a precision, FormatGeneral for the rest,
// the terminator included; every byte from 0x80 is FormatGeneral's too.
inline constexpr std::array<FormatRoad, 128> kRoadAfterPercent = [] {
  std::array<FormatRoad, 128> t{};
  t['d'] = kRoadSigned;
  t['i'] = kRoadSigned;
  t['u'] = kRoadUnsigned;
  t['x'] = kRoadHex;
  t['X'] = kRoadUpperHex;
  t['s'] = kRoadString;
  t['c'] = kRoadLean;
  t['l'] = kRoadLean;
  t['p'] = kRoadLean;
  for (const char c : {'e', 'E', 'f', 'F', 'g', 'G', '.'}) t[static_cast<unsigned char>(c)] = kRoadDouble;
  return t;
}();
static_assert(kRoadAfterPercent['d'] == kRoadSigned && kRoadAfterPercent['s'] == kRoadString &&
              kRoadAfterPercent['c'] == kRoadLean && kRoadAfterPercent['e'] == kRoadDouble &&
              kRoadAfterPercent['%'] == kRoadGeneral && kRoadAfterPercent[0] == kRoadGeneral);

// The road of a format. The third byte is read only when the second is a
// conversion character, so never past the terminator.
inline FormatRoad FormatRoadOf(const char* format) {
  if (format[0] != '%') return kRoadLean;
  const auto second = static_cast<unsigned char>(format[1]);
  if (second >= kRoadAfterPercent.size()) return kRoadGeneral;
  const FormatRoad road = kRoadAfterPercent[second];
  if (road >= kRoadSigned && format[2] != '\0') return kRoadLean;
  return road;
}

// What the engine leaves for a text of n > 0 chars at text that does not
// fit with its terminator (size <= n): the chars that fit before the last
// byte, which holds the terminator; SEC_FORMAT_TRUNCATED.
[[gnu::cold, gnu::noinline]] inline int CutLoneText(char* destination, int size, const char* text) {
  std::memcpy(destination, text, static_cast<size_t>(size - 1));
  destination[size - 1] = '\0';
  return SEC_FORMAT_TRUNCATED;
}

int FormatLoneInteger(char* destination, int size, FormatRoad kind, int value);

// A lone integer's text that does not fit: formed whole aside, then cut.
// Out of the way, so that the one that fits needs no frame.
[[gnu::cold, gnu::noinline]] inline int CutLoneInteger(char* destination, int size, FormatRoad kind, int value) {
  char text[16];  // '-' and ten digits at most, and the terminator
  FormatLoneInteger(text, sizeof text, kind, value);
  return CutLoneText(destination, size, text);
}

// A lone "%d", "%i", "%u", "%x" or "%X" of value, as the engine writes it,
// with its result. Decimal digits go by their count in pairs that do not
// wait for one another (at most ten of them: no loop), hexadecimal ones as
// one word.
[[gnu::noinline]] inline int FormatLoneInteger(char* destination, int size, FormatRoad kind, int value) {
  const auto u = static_cast<std::uint32_t>(value);
  if (kind >= kRoadHex) {
    const int n = u == 0 ? 1 : CountDigits(u, 16);
    if (__builtin_expect(n >= size, 0)) return CutLoneInteger(destination, size, kind, value);
    WriteHexDigits(destination, u, n, kind == kRoadUpperHex);
    return n;
  }
  const bool negative = kind == kRoadSigned && value < 0;
  const std::uint32_t v = negative ? 0u - u : u;
  const int count = v == 0 ? 1 : CountDigits(v, 10);
  const int n = count + (negative ? 1 : 0);
  if (__builtin_expect(n >= size, 0)) return CutLoneInteger(destination, size, kind, value);
  destination[0] = '-';  // the first digit's place when there is no sign
  WriteCountedDigits(destination + n - count, v, count);
  destination[n] = '\0';
  return n;
}

// A lone "%s" of s (null: "(null)"), as the engine writes it, with its
// result: copied as it is scanned where that is built, else a short string
// measured inline and a longer one measured within the destination's size
// and copied. Reads at most size chars of the string.
[[gnu::noinline]] inline int FormatLoneString(char* destination, int size, const char* s) {
  if (s == nullptr) s = kNullText;
  size_t n;
#if defined(SEC_ONE_PASS_STRING)
  n = CopyStringWithin(destination, s, static_cast<size_t>(size));
#else
  if (__builtin_expect(ShortStringLength(s, &n), 1)) {
    if (__builtin_expect(n < static_cast<size_t>(size), 1)) {
      CopyChars(destination, s, n);
      destination[n] = '\0';
      return static_cast<int>(n);
    }
    return CutLoneText(destination, size, s);
  }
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

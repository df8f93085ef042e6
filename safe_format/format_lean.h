// The format engine's lean loop: text and the commonest conversion
// specifications, written while they fit with room to spare.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "safe_format/format_conversions.h"
#include "safe_format/format_core.h"
#include "safe_format/format_internal.h"
#include "safe_format/format_parser.h"
#include "safe_format/format_tables.h"
#include "safe_format/integer_digits.h"
#include "safe_format/print_sink.h"
#include "safe_format/string_copy.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// The widest field FormatLean writes itself; a wider one is the general
// engine's.
inline constexpr int kLeanWidthMax = 255;

// A conversion specification that FormatLean takes: "%d", "%i", "%u", "%x"
// or "%X" with no size modifier, "l" or "ll", or "%s", each with the flags
// '-' and '0' and a width of at most kLeanWidthMax (a bare one is read by
// ReadBareSpec).
struct LeanSpec {
  std::uint32_t sizeFlags;
  int width;  // 0 when none is given
  bool left;  // '-'
  bool zero;  // '0', which '-' overrides and a string ignores
};

// Reads such a conversion specification at p (after its '%'): returns
// where its conversion character is, with *spec filled; null for any
// other, which the general engine then reads from the '%' again.
inline const char* ReadLeanSpec(const char* p, LeanSpec* spec) {
  bool left = false;
  bool zero = false;
  for (;; ++p) {
    if (*p == '-') {
      left = true;
    } else if (*p == '0') {
      zero = true;
    } else {
      break;
    }
  }
  int width = 0;
  for (; IsDigit(*p); ++p) {
    width = width * 10 + (*p - '0');
    if (width > kLeanWidthMax) return nullptr;
  }
  std::uint32_t f = 0;
  if (*p == 'l') {
    ++p;
    ReadSize('l', &p, &f);
  }
  const BareKind kind = kBareKind[static_cast<unsigned char>(*p)];
  if (kind == kBareNone) return nullptr;
  if (kind == kBareNarrow && (f != 0 || *p == 'c')) return nullptr;
  spec->sizeFlags = f;
  spec->width = width;
  spec->left = left;
  spec->zero = zero && !left;
  return p;
}

// Room a conversion specification must leave for FormatLean to write it,
// beyond its width: the longest integer, or the longest string that
// ShortStringLength measures, and a byte beyond either.
inline constexpr int kLeanRoom =
    (kBareIntegerMax > 2 * static_cast<int>(kByteBlock) ? kBareIntegerMax : 2 * static_cast<int>(kByteBlock)) + 1;

// An integer's field at out, where it fits with kLeanRoom to spare:
// blanks, sign, zeros and the digits of v as the general engine's field
// assembly lays them out. Returns the field's length. Out of line: the
// fields, the values beyond 32 bits and "%p" share it, and only the bare
// conversions of 32 bits, the commonest, have digits inline
// (WriteBareInteger).
[[gnu::noinline]] inline int WriteIntegerField(char* out, std::uint64_t v, bool negative, char c, int width, bool left,
                                               bool zero) {
  const int count = v == 0 ? 1 : CountDigits(v, c == 'x' || c == 'X' ? 16 : 10);
  const int length = count + (negative ? 1 : 0);
  const int pad = width > length ? width - length : 0;
  // The sign goes first, or after the blanks; with no sign, the digits or
  // the zeros write over its place. One run of pad blanks or zeros: after
  // the text, between sign and digits, or before the sign.
  out[pad > 0 && !left && !zero ? pad : 0] = '-';
  RadixDigits(out + (left ? 0 : pad) + length, v, c == 'x' || c == 'X' ? 16 : 10,
              c == 'X' ? kDigitsUpper : kDigitsLower);
  FillChars(out + (left ? length : zero ? length - count : 0), zero ? '0' : ' ', static_cast<size_t>(pad));
  return length + pad;
}

// The value of an integer conversion (c with the size flags flags), and
// whether it is negative: then the magnitude.
template <typename Args>
[[gnu::always_inline]] inline std::uint64_t TakeMagnitude(char c, std::uint32_t flags, Args& args, bool* negative) {
  // The loop takes no size modifier but "l" and "ll".
  const bool sgn = c == 'd' || c == 'i';
  std::uint64_t v;
  if (flags & SPEC_LONG_LONG) {
    v = static_cast<std::uint64_t>(args.template Next<long long>());
  } else if (flags & SPEC_LONG) {
    v = static_cast<std::uint64_t>(args.template Next<long>());
  } else {
    const int i = args.template Next<int>();
    v = sgn ? static_cast<std::uint64_t>(static_cast<std::int64_t>(i)) : static_cast<std::uint32_t>(i);
  }
  *negative = sgn && static_cast<std::int64_t>(v) < 0;
  return *negative ? 0 - v : v;
}

// A bare integer conversion at out, where its text fits with kLeanRoom to
// spare; returns the text's length. A value of 32 bits has its digits
// written here, by their count in pairs that do not wait for one another,
// or as one hexadecimal word (which stores a zero after them,
// WriteHexDigits).
template <typename Args>
[[gnu::always_inline]] inline int WriteBareInteger(char* out, char c, std::uint32_t flags, Args& args) {
  bool negative;
  const std::uint64_t v = TakeMagnitude(c, flags, args, &negative);
  if (__builtin_expect(v > 0xFFFFFFFFu, 0)) {
    if (c == 'x' || c == 'X') return WriteIntegerField(out, v, negative, c, 0, false, false);
    const int count = CountDigits(v, 10);
    out[0] = '-';
    DecimalDigits(out + (negative ? 1 : 0) + count, v);
    return count + (negative ? 1 : 0);
  }
  const auto w = static_cast<std::uint32_t>(v);
  if (c == 'x' || c == 'X') {
    const int count = w == 0 ? 1 : CountDigits(w, 16);
    WriteHexDigits(out, w, count, c == 'X');
    return count;
  }
  const int count = w == 0 ? 1 : CountDigits(w, 10);
  out[0] = '-';  // the first digit's place when there is no sign
  WriteCountedDigits(out + (negative ? 1 : 0), w, count);
  return count + (negative ? 1 : 0);
}

// A string's field of a width at out, where room chars fit, as the general
// engine's field assembly writes it: blanks and the string, or the string
// and blanks, the first room chars of them when they do not all fit.
// Returns the field's length. Out of line, with its arguments and result
// in registers.
[[gnu::noinline]] inline int WriteStringField(char* out, int room, const char* s, int width, bool left) {
  size_t n;
  if (!ShortStringLength(s, &n)) n = std::strlen(s);
  const int length = ClampLength(n);
  const int pad = width > length ? width - length : 0;
  const int field = length > INT_MAX - pad ? INT_MAX : length + pad;
  // The first fit chars of the field: blanks first, or the string first.
  const int fit = field < room ? field : room;
  const int first = left ? 0 : pad < fit ? pad : fit;
  const int text = length < fit - first ? length : fit - first;
  CopyChars(out + first, s, static_cast<size_t>(text));
  FillChars(out + (left ? text : 0), ' ', static_cast<size_t>(fit - text));
  return field;
}

// Writes the format into destination (size bytes) and returns the count,
// SEC_FORMAT_TRUNCATED or SEC_FORMAT_ERROR. Text and the conversion
// specifications that ReadLeanSpec takes, while they fit with room to
// spare, are written by a loop of its own, which keeps its cursor, room
// and argument list in registers and needs neither the record nor the
// sink; at the first part that does not fit so, or that it does not take,
// FormatGeneral takes over from that part, with what was written so far,
// and so gives the same bytes and result as if it had run from the start.
// A long string is the one part the loop ends itself, once taken: cut, the
// call is over, as in FormatGeneral.
template <typename Args>
int FormatLean(char* destination, int size, const char* format, Args args) {
  char* cursor = destination;
  int room = size;  // chars left, the terminator's included
  const char* p = format;
  for (;;) {
    const char* const run = p;
    p = ScanText(p);
    if (const int n = static_cast<int>(p - run); n > 0) {
      if (__builtin_expect(n >= room, 0)) return FormatGeneral(destination, size, run, args, size - room);
      CopyChars(cursor, run, static_cast<size_t>(n));
      cursor += n;
      room -= n;
    }
    if (*p == '\0') {
      *cursor = '\0';
      return size - room;
    }
    // A bare conversion specification is told first: it has no field.
    LeanSpec spec{.sizeFlags = 0, .width = 0, .left = false, .zero = false};
    if (const char* const conversion = ReadBareSpec(p + 1, &spec.sizeFlags)) {
      if (__builtin_expect(room < kLeanRoom, 0)) return FormatGeneral(destination, size, p, args, size - room);
      const char c = *conversion;
      p = conversion + 1;
      if (c == 's') {
        const char* s = args.template Next<const char*>();
        if (s == nullptr) s = kNullText;
        if (size_t length; __builtin_expect(ShortStringLength(s, &length), 1)) {
          CopyChars(cursor, s, length);
          cursor += length;
          room -= static_cast<int>(length);
          continue;
        }
        const StringCopy copy = CopyLongString(cursor, s, static_cast<size_t>(room));
        if (__builtin_expect(copy.copied < static_cast<size_t>(room), 1)) {
          cursor += copy.copied;
          room -= static_cast<int>(copy.copied);
          continue;
        }
        if (copy.longer) {
          destination[size - 1] = '\0';
          return SEC_FORMAT_TRUNCATED;
        }
        return FormatGeneral(destination, size, p, args, size);  // exactly full
      }
      if (c == 'c') {
        *cursor++ = static_cast<char>(args.template Next<int>());
        --room;
        continue;
      }
      const int n = WriteBareInteger(cursor, c, spec.sizeFlags, args);
      cursor += n;
      room -= n;
      continue;
    }
    if (p[1] == 'p') {  // a bare "%p": "0x" and lower-case digits, or "(nil)"
      if (__builtin_expect(room < kLeanRoom, 0)) return FormatGeneral(destination, size, p, args, size - room);
      p += 2;
      const auto v = reinterpret_cast<std::uintptr_t>(args.template Next<void*>());
      if (v == 0) {
        CopyChars(cursor, kNilText, sizeof kNilText - 1);
        cursor += sizeof kNilText - 1;
        room -= static_cast<int>(sizeof kNilText - 1);
        continue;
      }
      cursor[0] = '0';
      cursor[1] = 'x';
      const int n = 2 + WriteIntegerField(cursor + 2, v, false, 'x', 0, false, false);
      cursor += n;
      room -= n;
      continue;
    }
    // Then flags and a width.
    const char* const conversion = ReadLeanSpec(p + 1, &spec);
    if (conversion == nullptr || __builtin_expect(room < kLeanRoom + spec.width, 0)) {
      return FormatGeneral(destination, size, p, args, size - room);
    }
    p = conversion + 1;
    const char c = *conversion;
    if (c == 's') {
      const char* s = args.template Next<const char*>();
      const int n = WriteStringField(cursor, room, s != nullptr ? s : kNullText, spec.width, spec.left);
      if (__builtin_expect(n < room, 1)) {
        cursor += n;
        room -= n;
        continue;
      }
      if (n > room) {
        destination[size - 1] = '\0';
        return SEC_FORMAT_TRUNCATED;
      }
      return FormatGeneral(destination, size, p, args, size);  // exactly full
    }
    bool negative;
    const std::uint64_t v = TakeMagnitude(c, spec.sizeFlags, args, &negative);
    const int n = WriteIntegerField(cursor, v, negative, c, spec.width, spec.left, spec.zero);
    cursor += n;
    room -= n;
  }
}

// A format that is one double's conversion specification of flags, a
// width and a precision and nothing else ("%e", "%.3f"), the commonest way
// a double is printed, as the general engine converts it
// (ConvertPlainDouble) but without its loop and record; any other format
// goes to the general engine.
template <typename Args>
int FormatLoneDouble(char* destination, int size, const char* format, Args args) {
  SecConvSpec spec;  // ReadPlainSpec fills flags, width and precision
  const char* const conversion = ReadPlainSpec(format + 1, &spec);
  if (conversion == nullptr || !IsFloatConversion(*conversion) || conversion[1] != '\0') {
    return FormatGeneral(destination, size, format, args, 0);
  }
  const char c = *conversion;
  alignas(wchar_t) char buffer[SEC_FORMAT_BUFFER_SIZE];
  const double value = args.template Next<double>();
  const DoubleText t = FormatPlainDouble(destination, size, c, spec.flags, spec.width, spec.precision, buffer, value);
  if (__builtin_expect(t.length >= 0 && t.text == destination, 1)) {
    if (__builtin_expect(t.length < size, 1)) {
      destination[t.length] = '\0';
      return t.length;
    }
    destination[size - 1] = '\0';  // the text fills the destination
    return SEC_FORMAT_TRUNCATED;
  }
  SecPrintSink sink;
  SinkInit(&sink, destination, size);
  if (t.length > 0) {
    const SinkSpan span = SinkReserve(&sink, t.length);  // cut as SinkWriteText cuts
    std::memcpy(span.at, t.text, static_cast<size_t>(span.count));
  } else if (t.length < 0) {
    const FloatSpec f = {.buffer = buffer,
                         .precision = spec.precision,
                         .flags = spec.flags,
                         .widthFromArg = 0,
                         .width = spec.width,
                         .precisionFromArg = 0,
                         .specText = format,
                         .specTextLength = static_cast<int>(conversion + 1 - format),
                         .text = nullptr,
                         .textLength = 0,
                         .spread = 0,
                         .runs = {}};
    sink = ConvertDoubleAside(sink, c, f, value);
  }
  return SinkFinish(&sink, size);
}

}  // namespace sec

#pragma GCC visibility pop

// Format engine: the pass over the format, from text runs to conversion
// specifications.
#pragma once

#include "safe_format/format_conversions.h"
#include "safe_format/format_core.h"
#include "safe_format/format_internal.h"
#include "safe_format/format_parser.h"
#include "safe_format/format_tables.h"
#include "safe_format/print_sink.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// One conversion specification, p just after its '%': reads it, converts it
// and writes its field. The plain shape (ReadPlainSpec) is read in one go;
// everything else, and whatever follows the plain part, by one table step per
// byte until the conversion character or a "%%". Returns where the text after
// it starts. A format that is invalid, or that ends inside the conversion
// specification, stops the sink (SinkFail). Forced inline, as Convert is.
template <typename Args>
[[gnu::always_inline]] inline const char* FormatSpec(const char* p, SecConvSpec* spec, SecPrintSink* sink, Args& args) {
  // The conversion specification from its '%', and whether it is written in
  // the C standard's own syntax (no size modifier, no flag after a width, no
  // digits after a '*'), so that the C library can take it as it is.
  const char* const specStart = p - 1;
  bool standard = true;
  StartSpec(spec);
  ParseState state = STATE_PERCENT;
  if (const char* conversion = ReadPlainSpec(p, spec)) {
    if (IsFloatConversion(*conversion)) {
      p = conversion + 1;
      ConvertPlainDouble(*conversion, spec, sink, args, specStart, static_cast<int>(p - specStart));
      return p;
    }
    // The conversion character completes the conversion specification from
    // STATE_PRECISION as from any state that can precede it.
    p = conversion;
    state = STATE_PRECISION;
  }
  for (;;) {
    const char c = *p;
    if (c == '\0') {
      SinkFail(sink);  // the format ended inside a conversion specification
      return p;
    }
    const ParseState next = kTransition[state][kCharClass[static_cast<unsigned char>(c)]];
    ++p;
    bool ok = true;
    switch (next) {
      case STATE_TEXT:  // "%%"
        SinkWriteChar(sink, c);
        return p;
      case STATE_FLAG:
        if (state == STATE_WIDTH) standard = false;
        spec->flags |= kFlagBit[static_cast<unsigned char>(c)];
        break;
      case STATE_WIDTH:
        ok = ReadField(c, &p, &spec->width, &spec->widthFromArg, &standard,
                       [spec, &args] { return ReadStarWidth(spec, args); });
        break;
      case STATE_DOT: spec->precision = 0; break;
      case STATE_PRECISION:
        ok = ReadField(c, &p, &spec->precision, &spec->precisionFromArg, &standard,
                       [spec, &args] { return ReadStarPrecision(spec, args); });
        break;
      case STATE_SIZE:
        standard = false;
        if (!ReadSize(c, &p, &spec->flags)) {
          // An 'I' that starts no known modifier: the conversion
          // specification so far produces nothing and the 'I' is text.
          SinkWriteChar(sink, 'I');
          return p;
        }
        break;
      case STATE_CONVERSION:
        Convert(c, spec, sink, args, standard ? specStart : nullptr, static_cast<int>(p - specStart));
        return p;
      default:  // STATE_INVALID; STATE_PERCENT is entered from text only
        ok = false;
        break;
    }
    if (!ok) {
      SinkFail(sink);
      return p;
    }
    state = next;
  }
}

// Writes the format into destination (size bytes) from start on, the
// chars before it already written, and returns the count,
// SEC_FORMAT_TRUNCATED or SEC_FORMAT_ERROR (SinkFinish). Runs of text are
// written whole. A bare conversion specification (ReadBareSpec), the
// commonest kind, needs neither the record nor a field, so it converts
// straight to the sink; any other goes through FormatSpec. Out of line:
// FormatCore's loop, which hands over to it, keeps its few registers.
template <typename Args>
int FormatGeneral(char* destination, int size, const char* format, Args args, int start) {
  if (start < 0 || start > size) __builtin_unreachable();
  SecPrintSink sink;
  SinkInit(&sink, destination, size);
  sink.cursor += start;
  sink.remaining -= start;
  sink.written = start;
  // Scratch: every conversion writes the part it reads, so it is not
  // cleared.
  alignas(wchar_t) char buffer[SEC_FORMAT_BUFFER_SIZE];
  // Cleared once per call; FormatSpec resets what each conversion specification
  // starts from, and every other field is written before it is read.
  SecConvSpec spec{};
  spec.buffer = buffer;

  const char* p = format;
  while (!SinkStopped(&sink)) {
    // Every byte up to the next '%' is text; one block write of the run
    // gives what byte-wise writes would.
    const char* const run = p;
    p = ScanText(p);
    SinkWriteText(&sink, run, static_cast<int>(p - run));
    if (*p == '\0' || SinkStopped(&sink)) break;
    ++p;
    std::uint32_t sizeFlags;
    if (const char* conversion = ReadBareSpec(p, &sizeFlags)) {
      ConvertBare(*conversion, sizeFlags, &sink, args);
      p = conversion + 1;
    } else {
      p = FormatSpec(p, &spec, &sink, args);
    }
  }
  return SinkFinish(&sink, size);
}

// Room a bare conversion must leave for FormatCore's loop to write it: the
// longest integer, or the longest string that ShortStringLength measures,
// and a byte beyond either.
inline constexpr int kLeanRoom =
    (kBareIntegerMax > 2 * static_cast<int>(kByteBlock) ? kBareIntegerMax : 2 * static_cast<int>(kByteBlock)) + 1;

// Writes the format into destination (size bytes) and returns the count,
// SEC_FORMAT_TRUNCATED or SEC_FORMAT_ERROR. Text and bare conversion
// specifications that fit with room to spare are written by a loop of its
// own, which keeps its cursor, room and argument list in registers and
// needs neither the record nor the sink; at the first part that does not
// fit so, or is no bare conversion specification, FormatGeneral takes over
// from that part, with what was written so far, and so gives the same
// bytes and result as if it had run from the start. A long string is the
// one part the loop ends itself, once taken: cut, the call is over, as in
// FormatGeneral.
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
    std::uint32_t flags;
    const char* const conversion = ReadBareSpec(p + 1, &flags);
    if (conversion == nullptr || __builtin_expect(room < kLeanRoom, 0)) {
      return FormatGeneral(destination, size, p, args, size - room);
    }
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
    const int n = WriteBareInteger(cursor, c, flags, args);
    cursor += n;
    room -= n;
  }
}

template <typename Args>
int FormatCore(char* destination, int size, const char* format, Args args) {
  return TakeRoad(destination, size, format, args);
}

}  // namespace sec

#pragma GCC visibility pop

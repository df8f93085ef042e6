// SecVsnprintfImpl: the table-driven format parser and field assembly.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "safe_format/format_conversions.h"

namespace sec {
namespace {

// The end of a run of plain text: the next '%' or the terminator. Short
// runs (the usual text between conversions) end in the first bytes; the
// C library's scan is faster only for long ones.
inline const char* ScanText(const char* p) {
  for (int i = 0; i < 8; ++i, ++p) {
    if (*p == '%' || *p == '\0') return p;
  }
  return strchrnul(p, '%');
}

// The text of an integer: formed in place when it fits, else in the
// record's buffer and cut by the sink.
inline void WriteIntegerField(SecConvSpec* spec, SecPrintSink* sink) {
  const int n = spec->textLength;
  if (n <= sink->remaining) {
    WriteIntegerText(spec, sink->cursor + n);
    sink->cursor += n;
    sink->remaining -= n;
    sink->written += n;
    return;
  }
  SinkWriteText(sink, WriteIntegerText(spec, spec->buffer + SEC_FORMAT_BUFFER_SIZE), n);
}

// Blanks, prefix, zeros, text, blanks. padding counts wide characters for
// a wide text. Every step runs after a failed one: the failure left
// remaining negative, so later steps store nothing.
inline void AssembleField(SecConvSpec* spec, SecPrintSink* sink) {
  const long long pad = static_cast<long long>(spec->width) - spec->prefixLength - spec->textLength;
  spec->padding = pad > 0 ? static_cast<int>(pad) : 0;
  const std::uint32_t flags = spec->flags;
  if (!(flags & (SPEC_LEFT | SPEC_ZERO))) SinkWriteRun(sink, ' ', spec->padding);
  // The prefix is at most two chars: written as single chars, which cut
  // exactly as a text write does.
  if (spec->prefixLength > 0) SinkWriteChar(sink, spec->prefix[0]);
  if (spec->prefixLength > 1) SinkWriteChar(sink, spec->prefix[1]);
  if ((flags & (SPEC_LEFT | SPEC_ZERO)) == SPEC_ZERO) SinkWriteRun(sink, '0', spec->padding);
  if (spec->textIsDigits) {
    WriteIntegerField(spec, sink);
  } else if (spec->textIsWide) {
    SinkWriteWideText(sink, static_cast<const wchar_t*>(spec->text), spec->textLength);
  } else {
    SinkWriteText(sink, static_cast<const char*>(spec->text), spec->textLength);
  }
  if (sink->written >= 0 && (flags & SPEC_LEFT)) SinkWriteRun(sink, ' ', spec->padding);
}

void StartSpec(SecConvSpec* spec) {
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

// '*' takes an int: a negative width justifies left by its magnitude. A
// digit starts a new width unless it continues one (also one that a '*'
// began). Returns false when the width passes its limit.
bool ReadWidth(SecConvSpec* spec, char c, ParseState before, va_list* ap) {
  spec->widthFromArg = 0;
  if (c == '*') {
    const long long v = va_arg(*ap, int);
    const long long magnitude = v < 0 ? -v : v;
    if (magnitude > SEC_FORMAT_MAX_FIELD) return false;
    if (v < 0) spec->flags |= SPEC_LEFT;
    spec->width = static_cast<int>(magnitude);
    spec->widthFromArg = 1;
    return true;
  }
  if (before != STATE_WIDTH) spec->width = 0;
  if (spec->width > kFieldDigitLimit) return false;
  spec->width = spec->width * 10 + (c - '0');
  return true;
}

// '*' takes an int, a negative one meaning no precision. A precision that
// is already none stays none when digits follow it (the arithmetic could
// only make it more negative).
bool ReadPrecision(SecConvSpec* spec, char c, va_list* ap) {
  spec->precisionFromArg = 0;
  if (c == '*') {
    const int v = va_arg(*ap, int);
    if (v > SEC_FORMAT_MAX_FIELD) return false;
    spec->precision = v < 0 ? -1 : v;
    spec->precisionFromArg = 1;
    return true;
  }
  if (spec->precision > kFieldDigitLimit) return false;
  if (spec->precision >= 0) spec->precision = spec->precision * 10 + (c - '0');
  return true;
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
static_assert(kFlagBit['0'] == SPEC_ZERO && kFlagBit['1'] == 0);

// The specification at p (after its '%') when it is flags, a width of at
// most 8 digits, and a '.' with at most 8 digits, followed by a conversion
// character: the shape of nearly every specification in practice. Fills
// flags, width and precision as the table steps would (with 8 digits no
// limit can be reached) and returns where the conversion character is;
// anything else returns null and leaves the record as it was, for the
// table steps to read from p.
inline const char* ReadPlainSpec(const char* p, SecConvSpec* spec) {
  std::uint32_t flags = 0;
  while (const std::uint32_t bit = kFlagBit[static_cast<unsigned char>(*p)]) {
    flags |= bit;
    ++p;
  }
  int width = 0;
  for (int n = 0; *p >= '0' && *p <= '9'; ++p) {
    if (++n > 8) return nullptr;
    width = width * 10 + (*p - '0');
  }
  int precision = -1;
  if (*p == '.') {
    ++p;
    precision = 0;
    for (int n = 0; *p >= '0' && *p <= '9'; ++p) {
      if (++n > 8) return nullptr;
      precision = precision * 10 + (*p - '0');
    }
  }
  if (kCharClass[static_cast<unsigned char>(*p)] != CLASS_CONVERSION) return nullptr;
  spec->flags = flags;
  spec->width = width;
  spec->precision = precision;
  return p;
}

// One size modifier at p[-1]; may consume the bytes after it. Returns false
// when an 'I' drops the conversion specification (then the caller writes the 'I' as
// text and goes back to the text state).
bool ReadSize(SecConvSpec* spec, const char*& p) {
  const char c = p[-1];
  switch (c) {
    case 'h':
      if (*p == 'h') {
        ++p;
        spec->flags |= SPEC_CHAR;
      } else {
        spec->flags |= SPEC_SHORT;
      }
      break;
    case 'l':
      if (*p == 'l') {
        ++p;
        spec->flags |= SPEC_LONG_LONG;
      } else {
        spec->flags |= SPEC_LONG;
      }
      break;
    case 'L':
    case 'q':
      spec->flags |= SPEC_LONG_DOUBLE | SPEC_LONG_LONG;
      break;
    case 'j':
      spec->flags |= SPEC_INTMAX;
      break;
    case 'z':
    case 'Z':
      spec->flags |= SPEC_SIZE_T;
      break;
    case 't':
      spec->flags |= SPEC_PTRDIFF;
      break;
    case 'w':
      spec->flags |= SPEC_WIDE;
      break;
    case 'I':
      if (p[0] == '6' && p[1] == '4') {
        p += 2;
        spec->flags |= SPEC_INT64;
      } else if (p[0] == '3' && p[1] == '2') {
        p += 2;
        spec->flags &= ~SPEC_INT64;
      } else if (p[0] != '\0' && std::strchr("diouxX", p[0]) != nullptr) {
        spec->flags |= SPEC_INT64;
      } else {
        return false;
      }
      break;
    default:  // 'N'
      break;
  }
  return true;
}

// The conversion named by c. All but floating point leave a field to
// assemble; floating point leaves text the C library already laid out.
inline void Convert(char c, SecConvSpec* spec, SecPrintSink* sink, va_list* ap, const char* written,
                    int writtenLength) {
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      SecConvertInteger(c, spec, ap);
      break;
    case 's':
    case 'S':
      SecConvertString(c, spec, ap);
      break;
    case 'p':
      SecConvertPointer(spec, ap);
      break;
    case 'c':
    case 'C':
      SecConvertChar(c, spec, ap);
      break;
    default: {  // e E f F g G
      SecFloatSpec f = {spec->flags,  spec->width,   spec->precision, spec->widthFromArg, spec->precisionFromArg,
                        spec->buffer, written,       writtenLength,   nullptr,            0};
      char* block = SecConvertFloat(c, &f, ap);
      SinkWriteText(sink, f.text, f.textLength);
      if (block != nullptr) std::free(block);
      return;
    }
  }
  AssembleField(spec, sink);
}

// Writes the decimal or hexadecimal digits of v straight to the sink, with
// a leading '-' when negative. The caller made sure they fit.
inline void WriteBareInteger(SecPrintSink* sink, std::uint64_t v, bool negative, int radix, const char* digits) {
  if (negative) *sink->cursor++ = '-';
  const int n = v == 0 ? 1 : CountDigits(v, radix);
  char* const end = sink->cursor + n;
  RadixDigits(end, v, radix, digits);
  const int total = n + (negative ? 1 : 0);
  sink->cursor = end;
  sink->remaining -= total;
  sink->written += total;
}

// The commonest specifications carry no flag, width or precision: "%d",
// "%u", "%x", "%X", "%s", "%c", and the integer ones with "l" or "ll". p
// points after the '%'. Such a specification converts here, with the
// result the general path would give (no field to assemble), and p moves
// past it; anything else, or an integer that might not fit the remaining
// room, returns false before taking an argument.
inline bool BareConversion(const char*& p, SecPrintSink* sink, va_list* ap) {
  char c = p[0];
  if (kCharClass[static_cast<unsigned char>(c)] != CLASS_CONVERSION && c != 'l') return false;
  int longs = 0;
  while (c == 'l' && longs < 2) c = p[++longs];
  if (c == 's' && longs == 0) {
    const char* s = va_arg(*ap, const char*);
    if (s == nullptr) s = kNullText;
    SinkWriteText(sink, s, ClampLength(std::strlen(s)));
    p += 1;
    return true;
  }
  if (c == 'c' && longs == 0) {
    SinkWriteChar(sink, static_cast<char>(va_arg(*ap, int)));
    p += 1;
    return true;
  }
  const bool sgn = c == 'd' || c == 'i';
  if (!(sgn || c == 'u' || c == 'x' || c == 'X') || sink->remaining < 21) return false;
  std::uint64_t v;
  if (longs == 0) {
    const int i = va_arg(*ap, int);
    v = sgn ? static_cast<std::uint64_t>(static_cast<std::int64_t>(i)) : static_cast<std::uint32_t>(i);
  } else {
    v = static_cast<std::uint64_t>(longs == 1 ? va_arg(*ap, long) : va_arg(*ap, long long));
  }
  const bool negative = sgn && static_cast<std::int64_t>(v) < 0;
  if (negative) v = 0 - v;
  const bool hex = c == 'x' || c == 'X';
  WriteBareInteger(sink, v, negative, hex ? 16 : 10, c == 'X' ? kDigitsUpper : kDigitsLower);
  p += longs + 1;
  return true;
}

// The end of a call: exactly one terminator, and the result.
int Finish(SecPrintSink* sink, int size) {
  if (sink->written >= 0 && sink->remaining > 0) {
    *sink->cursor = '\0';
    return sink->written;
  }
  if (sink->remaining <= 0 && (sink->written >= 0 || sink->remaining < 0)) {
    sink->destination[size - 1] = '\0';
    return SEC_FORMAT_TRUNCATED;
  }
  sink->destination[0] = '\0';
  return SEC_FORMAT_ERROR;
}

}  // namespace

int SecFormatCore(char* destination, int size, const char* format, va_list* ap) {
  SecPrintSink sink;
  SinkInit(&sink, destination, size);
  // Scratch: every conversion writes the part it reads, so it is not
  // cleared.
  alignas(wchar_t) char buffer[SEC_FORMAT_BUFFER_SIZE];
  SecConvSpec spec;
  spec.buffer = buffer;
  spec.digits = kDigitsUpper;
  spec.text = nullptr;
  spec.radix = 10;
  spec.padding = 0;
  spec.digitCount = 0;
  spec.leadingZeros = 0;
  spec.magnitude = 0;
  spec.prefix[0] = spec.prefix[1] = '\0';
  StartSpec(&spec);

  const char* p = format;
  ParseState state = STATE_TEXT;
  for (;;) {
    // STATE_TEXT and STATE_CONVERSION write every byte up to the next '%'
    // as text; one block write of the run gives what byte-wise writes
    // would.
    const char* run = p;
    p = ScanText(p);
    if (p != run) {
      state = STATE_TEXT;
      SinkWriteText(&sink, run, static_cast<int>(p - run));
      if (sink.written < 0) goto end;
    }
    if (*p == '\0') goto end;  // the format ends outside a specification
    ++p;
    if (BareConversion(p, &sink, ap)) {
      state = STATE_CONVERSION;
      if (sink.written < 0) goto end;
      continue;
    }
    // The specification from its '%', and whether it is written in the C
    // standard's own syntax (no size modifier, no flag after a width, no
    // digits after a '*'), so that the C library can take it as it is.
    const char* const specStart = p - 1;
    bool asWritten = true;
    StartSpec(&spec);
    state = STATE_PERCENT;
    if (const char* conversion = ReadPlainSpec(p, &spec)) {
      // Flags, width and precision are read; the conversion character
      // completes the conversion specification from STATE_PRECISION as from any state
      // that can precede it.
      p = conversion;
      state = STATE_PRECISION;
    }
    // One table step per byte until the conversion specification is complete.
    for (;;) {
      const char c = *p;
      if (c == '\0') {
        sink.written = -1;  // the format ended inside a specification
        goto end;
      }
      const ParseState next = kTransition[state][kCharClass[static_cast<unsigned char>(c)]];
      ++p;
      switch (next) {
        case STATE_TEXT:  // "%%"
          SinkWriteChar(&sink, c);
          break;
        case STATE_FLAG:
          if (state == STATE_WIDTH) asWritten = false;
          spec.flags |= c == ' ' ? SPEC_SPACE : c == '#' ? SPEC_ALTERNATE : c == '+' ? SPEC_PLUS
                      : c == '-' ? SPEC_LEFT : SPEC_ZERO;
          break;
        case STATE_WIDTH:
          if (!ReadWidth(&spec, c, state, ap)) sink.written = -1;
          // Further digits stay in STATE_WIDTH; read them in one go.
          while (sink.written >= 0 && *p >= '0' && *p <= '9') {
            if (spec.widthFromArg) asWritten = false;
            if (!ReadWidth(&spec, *p++, STATE_WIDTH, ap)) sink.written = -1;
          }
          break;
        case STATE_DOT:
          spec.precision = 0;
          break;
        case STATE_PRECISION:
          if (!ReadPrecision(&spec, c, ap)) sink.written = -1;
          while (sink.written >= 0 && *p >= '0' && *p <= '9') {
            if (spec.precisionFromArg) asWritten = false;
            if (!ReadPrecision(&spec, *p++, ap)) sink.written = -1;
          }
          break;
        case STATE_SIZE:
          asWritten = false;
          if (!ReadSize(&spec, p)) {
            // An 'I' that starts no known modifier: the conversion specification so
            // far produces nothing and the 'I' is text.
            SinkWriteChar(&sink, 'I');
            state = STATE_TEXT;
            if (sink.written < 0) goto end;
            goto specDone;
          }
          break;
        case STATE_CONVERSION:
          Convert(c, &spec, &sink, ap, asWritten ? specStart : nullptr, static_cast<int>(p - specStart));
          break;
        default:  // STATE_INVALID; STATE_PERCENT is entered from text only
          sink.written = -1;
          break;
      }
      if (sink.written < 0) goto end;
      state = next;
      if (state == STATE_TEXT || state == STATE_CONVERSION) break;
    }
  specDone:;
  }
end:
  return Finish(&sink, size);
}

}  // namespace sec

// Refuses what would make it write outside the destination: a null
// destination or format, a size of 0 or above SEC_MEM_MAX_LEN. Nothing is
// written then, except the terminator in the first byte when only the
// format is missing.
extern "C" SEC_API int SecVsnprintfImpl(char* strDest, size_t destMax, const char* format, va_list argList) {
  if (strDest == nullptr || destMax == 0 || destMax > SEC_MEM_MAX_LEN) return SEC_FORMAT_ERROR;
  if (format == nullptr) {
    strDest[0] = '\0';
    return SEC_FORMAT_ERROR;
  }
  va_list ap;
  va_copy(ap, argList);
  const int r = sec::SecFormatCore(strDest, static_cast<int>(destMax), format, &ap);
  va_end(ap);
  return r;
}

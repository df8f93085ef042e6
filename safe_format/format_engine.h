// Format engine: the pass over the format, from text runs to conversion
// specifications.
#pragma once

#include "safe_format/format_conversions.h"
#include "safe_format/format_core.h"
#include "safe_format/format_lean.h"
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
// written whole, and every conversion specification goes through
// FormatSpec; the commonest never come here (FormatLean). Out of line:
// FormatLean's loop, which hands over to it, keeps its few registers.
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
    p = FormatSpec(p + 1, &spec, &sink, args);
  }
  return SinkFinish(&sink, size);
}

template <typename Args>
[[gnu::noinline]] int FormatCore(char* destination, int size, const char* format, Args args) {
  return TakeRoad(destination, size, format, args);
}

}  // namespace sec

#pragma GCC visibility pop

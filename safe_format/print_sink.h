// Output sink of the format engine: the write operations and the end of a call.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "safe_format/format_internal.h"

#pragma GCC visibility push(hidden)  // see format_internal.h

namespace sec {

// wctomb without the exported name, so that a program which brings its own
// wctomb does not change what the engine writes.
int WideCharToMultibyte(char* destination, wchar_t wc);

// Copies n chars. Up to 16 they move as two overlapping fixed-size blocks
// (a constant-size builtin is a pair of loads and stores, no call); beyond
// that the C library's memcpy is faster.
inline void CopyChars(char* d, const char* s, size_t n) {
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    __builtin_memcpy(d, s, 8);
    __builtin_memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    __builtin_memcpy(d, s, 4);
    __builtin_memcpy(d + n - 4, s + n - 4, 4);
  } else if (n >= 2) {
    __builtin_memcpy(d, s, 2);
    __builtin_memcpy(d + n - 2, s + n - 2, 2);
  } else if (n == 1) {
    *d = *s;
  }
}

// Sets n chars to c, in the same way: up to 16 as two overlapping stores.
inline void FillChars(char* d, char c, size_t n) {
  if (n > 16) {
    std::memset(d, c, n);
    return;
  }
  const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(c);
  if (n >= 8) {
    __builtin_memcpy(d, &pattern, 8);
    __builtin_memcpy(d + n - 8, &pattern, 8);
  } else if (n >= 4) {
    __builtin_memcpy(d, &pattern, 4);
    __builtin_memcpy(d + n - 4, &pattern, 4);
  } else if (n >= 2) {
    __builtin_memcpy(d, &pattern, 2);
    __builtin_memcpy(d + n - 2, &pattern, 2);
  } else if (n == 1) {
    *d = c;
  }
}

inline void SinkInit(SecPrintSink* sink, char* destination, int size) {
  sink->destination = destination;
  sink->cursor = destination;
  sink->remaining = size;
  sink->written = 0;
}

// True once a character did not fit, the format turned out invalid or a
// conversion failed: the engine then writes nothing more.
inline bool SinkStopped(const SecPrintSink* sink) { return sink->written < 0; }

// Marks an invalid format or a failed conversion: written becomes -1 and
// remaining stays as it is, so that SinkFinish reports an error, not a
// truncation.
inline void SinkFail(SecPrintSink* sink) { sink->written = -1; }

// Room for n chars when all of them fit: returns where they go and counts
// them as written, so the caller must store exactly n chars there. Returns
// null, with nothing changed, when they do not fit.
inline char* SinkClaim(SecPrintSink* sink, int n) {
  if (n > sink->remaining) return nullptr;
  char* const at = sink->cursor;
  sink->cursor += n;
  sink->remaining -= n;
  sink->written += n;
  return at;
}

// Where a write of n > 0 chars goes and how many of them to store.
struct SinkSpan {
  char* at;
  int count;
};

// Counts a write of n > 0 chars as single-character writes that stop at the
// first one that does not fit: all n when they fit; otherwise those that
// fit, with remaining one below zero (or one further below, when it already
// was) and written -1. The caller stores span.count chars at span.at.
inline SinkSpan SinkReserve(SecPrintSink* sink, int n) {
  if (__builtin_expect(n <= sink->remaining, 1)) return {SinkClaim(sink, n), n};
  const int fits = sink->remaining > 0 ? sink->remaining : 0;
  char* const at = sink->cursor;
  sink->cursor += fits;
  sink->remaining = sink->remaining >= 0 ? -1 : sink->remaining - 1;
  sink->written = -1;
  return {at, fits};
}

inline void SinkWriteChar(SecPrintSink* sink, char c) {
  if (--sink->remaining < 0) {
    sink->written = -1;
    return;
  }
  *sink->cursor++ = c;
  ++sink->written;
}

// n copies of c, stopping at the first that does not fit. n <= 0 writes
// nothing.
inline void SinkWriteRun(SecPrintSink* sink, char c, int n) {
  if (n <= 0) return;
  const SinkSpan span = SinkReserve(sink, n);
  FillChars(span.at, c, static_cast<size_t>(span.count));
}

// n chars of text; what does not fit is cut as by n single writes.
inline void SinkWriteText(SecPrintSink* sink, const char* text, int n) {
  if (n <= 0) return;
  const SinkSpan span = SinkReserve(sink, n);
  CopyChars(span.at, text, static_cast<size_t>(span.count));
}

// n wide characters, each converted on its own. A character the encoding
// cannot represent is a conversion failure (SinkFail), so the engine
// reports an error, not a truncation. Stops at the first failure of either
// kind.
inline void SinkWriteWideText(SecPrintSink* sink, const wchar_t* text, int n) {
  for (int i = 0; i < n; ++i) {
    const wchar_t wc = text[i];
    if (static_cast<unsigned long>(wc) < 0x80) {
      // Every encoding a locale can have keeps ASCII as it is.
      SinkWriteChar(sink, static_cast<char>(wc));
    } else {
      // 16 bytes, whatever MB_LEN_MAX is (4 with musl and bionic): the
      // overlapping moves of CopyChars then stay inside for any count it
      // may be given, which the compiler checks.
      char bytes[16];
      static_assert(MB_LEN_MAX <= sizeof bytes);
      const int len = WideCharToMultibyte(bytes, wc);
      if (len < 1 || len > MB_LEN_MAX) {
        SinkFail(sink);
        return;
      }
      SinkWriteText(sink, bytes, len);
    }
    if (SinkStopped(sink)) return;
  }
}

// The end of a call: stores exactly one terminator and gives the result.
//
//   written  remaining  result                terminator in
//   >= 0     > 0        written               the byte at the cursor
//   >= 0     0          SEC_FORMAT_TRUNCATED  the last byte (the text filled the destination)
//   < 0      < 0        SEC_FORMAT_TRUNCATED  the last byte (a character did not fit)
//   < 0      >= 0       SEC_FORMAT_ERROR      the first byte (SinkFail)
//
// written >= 0 with remaining < 0 cannot occur: a write that does not fit
// sets written to -1. size is the size the sink was set up with.
inline int SinkFinish(SecPrintSink* sink, int size) {
  const bool stopped = SinkStopped(sink);
  if (!stopped && sink->remaining > 0) {
    *sink->cursor = '\0';
    return sink->written;
  }
  if (!stopped || sink->remaining < 0) {
    sink->destination[size - 1] = '\0';
    return SEC_FORMAT_TRUNCATED;
  }
  sink->destination[0] = '\0';
  return SEC_FORMAT_ERROR;
}

}  // namespace sec

#pragma GCC visibility pop

// FormatDouble: a double laid out as the C library prints it.
#include <langinfo.h>

#include <clocale>
#include <cstdint>
#include <cstring>

#include "safe_format/float_exact_layout.h"
#include "safe_format/format_internal.h"

namespace sec {
namespace {

// The texts that the C standard leaves to the C library (infinity, NaN)
// and glibc's quirk below are known for glibc only; elsewhere those calls
// go to the C library itself.
#if defined(__GLIBC__)
constexpr bool kGlibcText = true;
#else
constexpr bool kGlibcText = false;
#endif

// 'e' or 'E', the sign, and at least two digits.
char* WriteExponent(char* out, char e, int exponent) {
  *out++ = e;
  *out++ = exponent < 0 ? '-' : '+';
  auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);  // below 400
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  WritePair(out, magnitude);
  return out + 2;
}

// g: precision significant digits, in the exponent form when the exponent
// x is below -4 or not below the precision, else as a fixed-point number
// with precision - 1 - x fraction digits. Without '#' trailing zeros of
// the fraction go, and the point with them when none is left. glibc has
// one quirk of its own: with '#', a value that only the rounding carried
// into the exponent form (99.5 at precision 2) prints no fraction digits
// ("1.e+02", not "1.0e+02"). Returns the end, or null for that case
// outside glibc.
char* WriteGeneral(char* out, BinaryDouble v, int precision, bool alternate, char e) {
  const ScientificDigits sd = RoundScientific(v, precision - 1);
  const int x = sd.exponent;
  const bool exponentForm = x < -4 || x >= precision;
  const int whole = exponentForm ? 1 : x + 1;  // digits before the point; 0 or less below 1
  std::uint64_t digits = sd.digits;
  int count = precision;
  if (sd.carried && x == precision) {
    if (!kGlibcText && alternate) return nullptr;
    digits = 1;
    count = 1;
  } else if (!alternate) {
    const int keep = whole > 1 ? whole : 1;
    while (count > keep && digits % 10 == 0) {
      digits /= 10;
      --count;
    }
  }
  if (whole > 0) {
    out = WritePointed(out, digits, count, whole, alternate);
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = whole; i < 0; ++i) *out++ = '0';  // three at most
    out = WriteDigits(out, digits, count);
  }
  return exponentForm ? WriteExponent(out, e, x) : out;
}

// FormatDouble's body, also inlined where the engine's plain conversion
// specifications call it. Infinity and NaN print as glibc prints them:
// "inf" and "nan" (upper case for E, F and G) with the sign of the value,
// a NaN's included, padded with blanks even under '0'. Everything else
// follows the C standard's printf.
[[gnu::always_inline]] inline int LayOutDouble(char* out, char conversion, std::uint32_t flags, int width,
                                               int precision, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool upper = (conversion & 0x20) == 0;
  const char sign = (bits >> 63) != 0 ? '-' : (flags & SPEC_PLUS) != 0 ? '+' : (flags & SPEC_SPACE) != 0 ? ' ' : '\0';
  if (sign != '\0') *out = sign;
  char* const body = out + (sign != '\0' ? 1 : 0);
  char* end;
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const bool finite = biased != 0x7FF;
  if (!finite) {
    if (!kGlibcText) return -1;
    const char* word = fraction != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    std::memcpy(body, word, 3);
    end = body + 3;
  } else {
    const BinaryDouble v =
        biased == 0 ? BinaryDouble{fraction, -1074} : BinaryDouble{fraction | (std::uint64_t{1} << 52), biased - 1075};
    const bool alternate = (flags & SPEC_ALTERNATE) != 0;
    const char e = static_cast<char>('E' | (conversion & 0x20));  // the case of the conversion
    switch (conversion | 0x20) {
      case 'f': end = WriteFixed(body, v, precision, alternate); break;
      case 'e': {
        const ScientificDigits sd = RoundScientific(v, precision);
        end = WritePointed(body, sd.digits, precision + 1, 1, alternate);
        end = WriteExponent(end, e, sd.exponent);
        break;
      }
      default:  // 'g'
        end = WriteGeneral(body, v, precision > 0 ? precision : 1, alternate, e);
        if (end == nullptr) return -1;
        break;
    }
  }

  const auto length = static_cast<int>(end - out);
  if (width <= length) return length;
  const auto pad = static_cast<size_t>(width - length);
  if (flags & SPEC_LEFT) {
    std::memset(end, ' ', pad);
  } else if ((flags & SPEC_ZERO) && finite) {
    std::memmove(body + pad, body, static_cast<size_t>(end - body));
    std::memset(body, '0', pad);
  } else {
    std::memmove(out + pad, out, static_cast<size_t>(length));
    std::memset(out, ' ', pad);
  }
  return width;
}

// The decimal point of the current locale, as the C library prints it.
[[gnu::always_inline]] inline const char* CurrentDecimalPoint() {
#if defined(__ANDROID__)
  // Android's locales all print "."; bionic's localeconv is a constant (and
  // older than its nl_langinfo, API 21 against 26).
  return localeconv()->decimal_point;
#else
  // The current thread's locale, without the shared result of localeconv.
  return nl_langinfo(RADIXCHAR);
#endif
}

}  // namespace

int FormatDouble(char* out, char conversion, std::uint32_t flags, int width, int precision, double value) {
  return LayOutDouble(out, conversion, flags, width, precision, value);
}

DoubleText FormatPlainDouble(char* destination, int room, char conversion, std::uint32_t flags, int width,
                             int precision, char* buffer, double value) {
  precision = FloatPrecision(conversion, precision);
  if (!EngineFormatsDouble(precision, width)) return {nullptr, -1};
  const int bound = DoubleTextBound(conversion, precision, value);
  char* const out = room >= (width > bound ? width : bound) ? destination : buffer;
  return {out, LayOutDouble(out, conversion, flags, width, precision, value)};
}

bool CLibraryPrintsLikeEngine() {
  // The rounding mode first: reading it takes a while, which the locale's
  // look-up then overlaps.
#if defined(__x86_64__)
  // glibc's printf rounds by the x87 control word, not by the SSE one
  // (which a program may change alone); the digits here come from integer
  // arithmetic, so the SSE mode cannot change them.
  unsigned short control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  const bool nearest = (control & 0xC00) == 0;
#elif defined(__aarch64__)
  std::uint64_t control;
  __asm__ volatile("mrs %0, fpcr" : "=r"(control));
  const bool nearest = (control & (std::uint64_t{3} << 22)) == 0;
#else
  const bool nearest = false;
#endif
  const char* point = CurrentDecimalPoint();
  return nearest && point[0] == '.' && point[1] == '\0';
}

const char* DecimalPoint() { return CurrentDecimalPoint(); }

}  // namespace sec

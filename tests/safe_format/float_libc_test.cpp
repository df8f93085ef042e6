// Floating-point conversions on their one road each (float_libc.cpp): the
// engine's formatter or the C library, the conversion specification the C
// library is handed, result buffers and heap blocks, huge fields, long
// doubles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "include/safe_format.h"
#include "testkit/format_check.h"
#include "testkit/libc_call_counter.h"
#include "testkit/numeric_locale.h"

using testkit::ExpectFormat;
using testkit::ExpectTruncated;

namespace {

// Whichever road formats a floating-point conversion (the engine's own
// digits or the C library), it must print what snprintf prints: snprintf is
// the oracle for what a conversion specification must print.
template <typename... Args>
std::string CLibrary(const char* format, Args... args) {
  char buf[1024];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(ConvertFloatTest, ResultFitsOrTruncates) {
  ExpectFormat(__LINE__, 9, "3.500000", "%f", 3.5);
  ExpectFormat(__LINE__, 8, "3.500000", "%f", 3.5);
  ExpectFormat(__LINE__, 64, "1.0e+00|2.5|-inf|NAN", "%.1e|%g|%f|%F", 1.0, 2.5, -HUGE_VAL, NAN);
}

TEST(ConvertFloatTest, StarFieldsReachTheCLibrary) {
  ExpectFormat(__LINE__, 64, CLibrary("%-*f", 12, 1.5), "%-*f", 12, 1.5);
  ExpectFormat(__LINE__, 64, CLibrary("%*f", -8, 1.5), "%*f", -8, 1.5);
  ExpectFormat(__LINE__, 64, CLibrary("%*.*f", -3, 6, 1.5), "%*.*f", -3, -2, 1.5);
  ExpectFormat(__LINE__, 64, CLibrary("%-*.*g", 3, 1, 0.25), "%-*.*g", 3, 0, 0.25);
  ExpectFormat(__LINE__, 64, CLibrary("%+0*.*e", 14, 3, -0.5), "%+0*.*e", 14, 3, -0.5);
}

// Size modifiers never reach the C library except 'L' with a long double,
// and a '*' whose value the engine does not pass never does.
TEST(ConvertFloatTest, ConversionSpecMatchesThePassedValue) {
  const std::string f = CLibrary("%f", 2.5);
  for (const char* format : {"%llf", "%lf", "%hf", "%I64f", "%I32f", "%zf", "%jf", "%wf", "%Nf", "%hhf"}) {
    ExpectFormat(__LINE__, 64, f + "|7", (std::string(format) + "|%d").c_str(), 2.5, 7);
  }
  ExpectFormat(__LINE__, 64, CLibrary("%Lf|%d", 2.5L, 7), "%qf|%d", 2.5L, 7);
  ExpectFormat(__LINE__, 64, CLibrary("%25f|%d", 2.5, 7), "%*5f|%d", 2, 2.5, 7);
  ExpectFormat(__LINE__, 64, CLibrary("%-25f|%d", 2.5, 7), "%*5f|%d", -2, 2.5, 7);
  ExpectFormat(__LINE__, 64, CLibrary("%.35f|%d", 2.5, 7), "%.*5f|%d", 3, 2.5, 7);
  ExpectFormat(__LINE__, 64, CLibrary("%-5f|%d", 2.5, 7), "%*-5f|%d", 99, 2.5, 7);
  ExpectFormat(__LINE__, 64, CLibrary("%-12.3f|%d", 2.5, 7), "%12-.3f|%d", 2.5, 7);
  // A flag after the width, at a precision that the C library formats: it
  // must get the flag in front of the width.
  ExpectFormat(__LINE__, 64, CLibrary("%-5.20f|%d", 2.5, 7), "%5-.20f|%d", 2.5, 7);
  ExpectFormat(__LINE__, 64, CLibrary("%+-30.20e|%d", 2.5, 7), "%30+-.20e|%d", 2.5, 7);
}

TEST(ConvertFloatTest, LargeResultsUseAHeapBlock) {
  const double third = 1.0 / 3;
  for (const char* format : {"%.161f", "%.162f", "%510f", "%511f", "%.300e", "%-600g|"}) {
    ExpectFormat(__LINE__, 1024, CLibrary(format, third), format, third);
  }
  // A width equal to the precision's result size (15 + 351; 20 + 351 where
  // the C library formats) still fits.
  ExpectFormat(__LINE__, 1024, CLibrary("%-366.15f|", 1e-308), "%-366.15f|", 1e-308);
  ExpectFormat(__LINE__, 1024, CLibrary("%351.e|", 1.0), "%351.e|", 1.0);
  ExpectFormat(__LINE__, 1024, CLibrary("%371.20f|", third), "%371.20f|", third);
  ExpectFormat(__LINE__, 1024, CLibrary("%-371.20e|", third), "%-371.20e|", third);
  // Where the C library formats, widths up to 15 below it are formed
  // without the width too.
  for (const char* format : {"%370.20f|", "%-356.20e|", "%+0357.20f", "%#0366.30g", "%-374.30G|"}) {
    ExpectFormat(__LINE__, 1024, CLibrary(format, -third), format, -third);
  }

  ExpectFormat(__LINE__, 32, CLibrary("%.400f", third), "%.400f", third);  // cut by the destination
  ExpectFormat(__LINE__, 64, CLibrary("%Lf", 1e300L), "%Lf", 1e300L);
}

// The C library's text for a field too long for CLibrary's buffer.
template <typename... Args>
std::string CLibraryLong(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.pop_back();
  return text;
}

// Precisions beyond a value's exact digits (1074 after the point, 767
// significant for a double; for a long double 16445 and 11514 on x86-64,
// 16494 and 11563 on AArch64) and widths beyond the text, across every
// conversion and the flags that place zeros and padding: the whole text,
// and its first 63 bytes when it is cut.
template <typename Float>
void ExpectHugeFieldsMatch(const std::vector<Float>& values, const std::vector<std::pair<int, int>>& fields) {
  const char* const formats[] = {"%*.*e",   "%+*.*E", "%-#*.*e", "%0*.*E",   "%*.*f",   "% #*.*F", "%-*.*f",
                                 "%+0*.*F", "%*.*g",  "%#*.*g",  "%-+#*.*G", "%0#*.*g", "% 0*.*G", "%-0*.*g"};
  for (const char* base : formats) {
    // The long double forms carry 'L' before the conversion character.
    std::string format = base;
    if (sizeof(Float) != sizeof(double)) {
      const char conversion = format.back();
      format.back() = 'L';
      format.push_back(conversion);
    }
    for (const auto& [width, precision] : fields) {
      for (const Float v : values) {
        SCOPED_TRACE(testing::Message() << format << " width " << width << " precision " << precision);
        const std::string expected = CLibraryLong(format.c_str(), width, precision, v);
        ExpectFormat(__LINE__, expected.size() + 1, expected, format.c_str(), width, precision, v);
        ExpectFormat(__LINE__, 64, expected, format.c_str(), width, precision, v);
      }
    }
  }
}

TEST(ConvertFloatTest, HugeFieldsOfADoubleMatchTheCLibrary) {
  // The value with the most significant digits (2^-1021 - 2^-1074), the
  // one with the most fraction digits (the least subnormal), and the rest.
  const std::vector<double> values = {1.0 / 3,      -0.0,      0.0,  std::nextafter(2 * DBL_MIN, 0.0),
                                      DBL_TRUE_MIN, -DBL_MAX,  99.5, 1e-300,
                                      HUGE_VAL,     -HUGE_VAL, NAN,  -NAN};
  ExpectHugeFieldsMatch<double>(
      values,
      {{0, 766}, {0, 767}, {0, 768}, {3, 1075}, {-40, 2000}, {1500, 9}, {12000, 1100}, {-20000, 17}, {600, -1}});
}

TEST(ConvertFloatTest, HugeFieldsOfALongDoubleMatchTheCLibrary) {
  const std::vector<long double> values = {1.0L / 3,  -0.0L, 2 * LDBL_MIN - LDBL_TRUE_MIN, LDBL_TRUE_MIN, -LDBL_MAX,
                                           HUGE_VALL, -NAN};
  const int fraction = LDBL_MANT_DIG - LDBL_MIN_EXP;
  ASSERT_TRUE(fraction == 16445 || fraction == 16494);
  const int significant = fraction == 16445 ? 11514 : 11563;
  ExpectHugeFieldsMatch<long double>(values, {{0, significant - 1},
                                              {0, significant},
                                              {0, significant + 1},
                                              {-5, fraction + 1},
                                              {20000, 12},
                                              {25000, fraction + 20}});
}

// The C library is asked for no more than the exact digits and no width, so
// a huge field takes no larger a heap block, the engine's or the C
// library's own, than the largest precision that still changes the digits.
TEST(ConvertFloatTest, HugeFieldsCostWhatFits) {
  if (!commMallocCounted) GTEST_SKIP() << "malloc is not interposed here (a sanitizer or not glibc)";
  auto largestMalloc = [](auto run) {
    commMallocCalls = 0;
    commMallocLargest = 0;
    run();
    return commMallocLargest;
  };
  // The first 63 bytes: head, then fill.
  auto first63 = [](std::string head, char fill) {
    head.append(63 - head.size(), fill);
    return head;
  };
  char d[64];
  const size_t exactDouble =
      largestMalloc([&] { testkit::ViaSecVsnprintfImpl(d, 64, "%.1074f%.766e%#.767g", 1.0, 1.0, 1.0); });
  EXPECT_LE(largestMalloc([&] {
              ExpectTruncated(__LINE__, 64, first63("1.", '0'), "%.*f", 214748011, 1.0);
              ExpectTruncated(__LINE__, 64, first63("-1.", '0'), "%.214748011e", -1.0);
              ExpectTruncated(__LINE__, 64, first63("0.", '0'), "%#.*g", 214748011, 0.0);
              ExpectTruncated(__LINE__, 64, first63("", ' '), "%214748360f", 1.0);
              ExpectTruncated(__LINE__, 64, first63("-", '0'), "%0*.*e", 214748360, 214748011, -2.5);
              ExpectTruncated(__LINE__, 64, first63("1.500000", ' '), "%-214748360f", 1.5);
              ExpectTruncated(__LINE__, 64, first63("", ' '), "%*g", 214748360, 0.1);
              ExpectFormat(__LINE__, 64, "0.5|x", "%.214748011g|%c", 0.5, 'x');
            }),
            exactDouble);

  const int fraction = LDBL_MANT_DIG - LDBL_MIN_EXP;
  const std::string exactLongDoubleFormat = "%." + std::to_string(fraction) + "Lf";
  const size_t exactLongDouble =
      largestMalloc([&] { testkit::ViaSecVsnprintfImpl(d, 64, exactLongDoubleFormat.c_str(), 1.0L); });
  EXPECT_LE(largestMalloc([&] {
              ExpectTruncated(__LINE__, 64, first63("1.", '0'), "%.*Lf", 214743388, 1.0L);
              ExpectTruncated(__LINE__, 64, first63("", ' '), "%214748360Le", 1.0L);
              ExpectFormat(__LINE__, 64, "-INF", "%.214743388LG", -HUGE_VALL);
            }),
            exactLongDouble);

  // A whole text of a million zeros into a destination that holds it: the
  // heap still holds only the text the C library computes.
  const int precision = 1000000;
  const std::string expected = "2." + std::string(precision, '0') + "e+00";
  std::vector<char> dest(expected.size() + 1);
  EXPECT_LE(largestMalloc([&] {
              EXPECT_EQ(testkit::ViaSecVsnprintfImpl(dest.data(), dest.size(), "%.*e", precision, 2.0),
                        static_cast<int>(expected.size()));
            }),
            exactDouble);
  EXPECT_EQ(std::string(dest.data()), expected);
}

// A decimal point of more than one byte (U+066B, two in UTF-8, as glibc's
// ps_AF.UTF-8 has it) counts as one char in the C library's padding, so a
// padded text is longer than its width: at a width just below the result
// size as much as at the widths past it, whose padding the engine adds.
TEST(ConvertFloatTest, WidePointPadsAsTheCLibraryDoes) {
  const testkit::NumericLocale arabic("<U066B>", "UTF-8");
  if (!arabic.ok()) GTEST_SKIP() << arabic.reason();
  const std::string point = "\u066B";
  ASSERT_EQ(CLibrary("%5.1f|", 1.5), "  1" + point + "5|");
  char line[1024];
  EXPECT_EQ(sprintf_s(line, sizeof line, "%355.5f", 1.5), 356);
  EXPECT_EQ(std::string(line), std::string(348, ' ') + "1" + point + "50000");
  const char* const formats[] = {"%*.*f|", "%-*.*e|", "%0*.*f", "%+#*.*g|", "%-0*.*G|", "% 0*.*E"};
  for (const char* format : formats) {
    for (const int precision : {0, 5, 17, 20, 1100}) {
      for (const int beyond : {-2, -1, 0, 1, 30}) {
        const int width = precision + 351 + beyond;
        for (const double v : {1.5, -1.0 / 3, 1e300, 0.0, -HUGE_VAL, double{NAN}}) {
          SCOPED_TRACE(testing::Message() << format << " width " << width << " precision " << precision);
          const std::string expected = CLibraryLong(format, width, precision, v);
          ExpectFormat(__LINE__, expected.size() + 1, expected, format, width, precision, v);
        }
      }
    }
  }
  // A long double's result size is precision + 4974.
  for (const int beyond : {-1, 0, 1}) {
    const int width = 5 + 4974 + beyond;
    for (const char* format : {"%*.*Lf|", "%-*.*Le|", "%0*.*Lg"}) {
      SCOPED_TRACE(testing::Message() << format << " width " << width);
      const std::string expected = CLibraryLong(format, width, 5, 2.5L);
      ExpectFormat(__LINE__, expected.size() + 1, expected, format, width, 5, 2.5L);
    }
  }
}

// In the C locale, rounding to nearest, a double at a precision of at
// most 17 is the engine's own: the C library is not called for it.
TEST(ConvertFloatTest, PlainDoublesStayOutOfTheCLibrary) {
  char d[64];
  commVsnprintfCalls = 0;
  testkit::ViaSecVsnprintfImpl(d, sizeof d, "%.18f", 1.5);
  if (commVsnprintfCalls != 1) GTEST_SKIP() << "the library's calls of vsnprintf are not seen here";
  commVsnprintfCalls = 0;
  ExpectFormat(__LINE__, 64, "3.142|3.141590e+00|0.1|  -2.50", "%.3f|%e|%g|%7.2f", 3.14159, 3.14159, 0.1, -2.5);
  EXPECT_EQ(commVsnprintfCalls, 0u);
}

TEST(ConvertFloatTest, PrecisionBeyondTheLimitIsSkipped) {
  ExpectFormat(__LINE__, 16, "ab", "a%.214748012fb", 1.0);
  ExpectFormat(__LINE__, 16, "ab", "a%.214743389Lfb", 1.0L);
  ExpectFormat(__LINE__, 16, "ab", "a%.*fb", 214748012, 1.0);
}

// A long double is 128 bits on AArch64 and 80 bits on x86: either way the
// engine must pass it whole.
TEST(ConvertFloatTest, LongDoubleKeepsItsPrecision) {
  static_assert(sizeof(long double) == 16);
  const long double v = 1.0L + LDBL_EPSILON;
  const std::string expected = CLibrary("%.40Le", v);
  ExpectFormat(__LINE__, 64, expected, "%.40Le", v);
  EXPECT_NE(expected, CLibrary("%.40e", static_cast<double>(v)));
#if defined(__aarch64__)
  EXPECT_EQ(LDBL_MANT_DIG, 113);
#endif
}

}  // namespace

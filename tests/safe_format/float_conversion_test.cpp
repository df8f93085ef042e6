// Floating-point conversions: buffers, the C library conversion
// specification, output.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "testkit/format_check.h"

using testkit::ExpectFormat;

namespace {

// The floating-point conversions go through the C library, so snprintf is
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
  ExpectFormat(__LINE__, 32, CLibrary("%.400f", third), "%.400f", third);  // cut by the destination
  ExpectFormat(__LINE__, 64, CLibrary("%Lf", 1e300L), "%Lf", 1e300L);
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

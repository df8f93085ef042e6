// The engine's own e, f and g conversions of doubles (the layout, with the
// exact digits under it) against the C library, and their hand-over to the
// C library where it prints otherwise.
//
// Every case formats one double with the engine and with vsnprintf and
// wants the same bytes and count. Random cases draw doubles as bit
// patterns, so that every exponent comes up, and walk through every flag
// set and every precision the engine converts itself. A long run:
//   COMM_FLOAT_CASES=<cases per conversion> COMM_FLOAT_SEED=<seed>
// (different seeds split one run over several processes).
#include <fenv.h>
#include <gtest/gtest.h>

#if defined(__x86_64__) && defined(__GLIBC__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "safe_format/float_exact_digits.h"
#include "testkit/env_count.h"
#include "testkit/format_check.h"
#include "testkit/numeric_locale.h"

namespace {

constexpr char kConversions[] = "eEfFgG";
// Precisions 0 to this, and none, are the ones the engine converts itself.
constexpr int kTopPrecision = 17;
constexpr int kPrecisions = kTopPrecision + 2;  // the last stands for none
constexpr int kFlagSets = 32;                   // subsets of "-+ #0"
constexpr std::size_t kBufferSize = 600;
constexpr int kMaxReported = 10;
constexpr std::uint64_t kQuickCasesPerConversion = 200000;
constexpr std::size_t kGuardBytes = 16;
constexpr char kFill = 0x5A;

// "%<flags>*.<precision><conversion>", the width passed as an argument;
// with a width of 0 or more, "%<flags><width>.<precision><conversion>",
// the width written in the format.
std::string StarFormat(char conversion, int flagSet, int precision, int width = -1) {
  char f[24] = "%";
  int n = 1;
  for (int i = 0; i < 5; ++i) {
    if (flagSet & (1 << i)) f[n++] = "-+ #0"[i];
  }
  if (width < 0) {
    f[n++] = '*';
  } else if (width > 0) {
    n += std::snprintf(f + n, sizeof f - static_cast<size_t>(n), "%d", width);
  }
  if (precision <= kTopPrecision) n += std::snprintf(f + n, sizeof f - static_cast<size_t>(n), ".%d", precision);
  f[n++] = conversion;
  f[n] = '\0';
  return f;
}

// Formats with both and counts the cases; a difference is reported with
// everything needed to repeat it, the first kMaxReported of them.
class Comparer {
 public:
  template <typename... Args>
  void Check(const char* format, Args... args) {
    char ours[kBufferSize];
    char theirs[kBufferSize];
    const int n = testkit::ViaSecVsnprintfImpl(ours, sizeof ours, format, args...);
    const int want = std::snprintf(theirs, sizeof theirs, format, args...);
    ++cases_;
    if (n == want && std::strcmp(ours, theirs) == 0) return;
    if (++failures_ <= kMaxReported) {
      ADD_FAILURE() << "\"" << format << "\" of " << Describe(args...) << "\n  engine: " << n << " \"" << ours
                    << "\"\n  C lib:  " << want << " \"" << theirs << "\"";
    }
  }

  // In a destination of size bytes, prefilled: the bytes the size
  // implies (the text and its terminator, or its first size - 1 chars and
  // the terminator in the last byte), and every other byte untouched.
  void CheckSized(std::size_t size, const char* format, double v) {
    char theirs[kBufferSize];
    const int want = std::snprintf(theirs, sizeof theirs, format, v);
    ASSERT_TRUE(size > 0 && want >= 0 && static_cast<std::size_t>(want) < sizeof theirs);
    std::vector<char> expected(size + kGuardBytes, kFill);
    const auto length = static_cast<std::size_t>(want);
    const std::size_t kept = length < size ? length : size - 1;
    std::memcpy(expected.data(), theirs, kept);
    expected[kept] = '\0';
    std::vector<char> ours(size + kGuardBytes, kFill);
    const int n = testkit::ViaSecVsnprintfImpl(ours.data(), size, format, v);
    ++cases_;
    if (n == (length < size ? want : SEC_FORMAT_TRUNCATED) && ours == expected) return;
    if (++failures_ <= kMaxReported) {
      ADD_FAILURE() << "\"" << format << "\" of " << Describe(v) << " in " << size << " bytes\n  engine: " << n << " \""
                    << std::string(ours.data(), ours.size()) << "\"\n  C lib:  " << want << " \"" << theirs << "\"";
    }
  }

  std::uint64_t cases() const { return cases_; }
  std::uint64_t failures() const { return failures_; }

 private:
  static std::string Describe(double v) {
    char s[64];
    std::snprintf(s, sizeof s, "%a", v);
    return s;
  }
  static std::string Describe(int width, double v) { return "width " + std::to_string(width) + ", " + Describe(v); }

  std::uint64_t cases_ = 0;
  std::uint64_t failures_ = 0;
};

double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A short decimal rich in nines and fives (99.5, 0.0099999995): values
// whose rounding ties or carries into the next power of ten; half of them
// near 1, the others anywhere in the range, where 1.5e22 is a tie that
// only the exact arithmetic can tell from its neighbours.
double RandomDecimal(std::mt19937_64& rng) {
  char text[40];
  const int digits = 1 + static_cast<int>(rng() % 18);
  int n = 0;
  for (int i = 0; i < digits; ++i) {
    const std::uint64_t r = rng();
    text[n++] = static_cast<char>('0' + ((r & 1) != 0 ? 9 : (i == digits - 1 && (r & 2) != 0) ? 5 : (r >> 2) % 10));
  }
  const std::uint64_t r = rng();
  const int exponent = (r & 1) != 0 ? static_cast<int>((r >> 1) % 61) - 30 : static_cast<int>((r >> 1) % 633) - 324;
  std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "e%d", exponent - digits);
  return std::strtod(text, nullptr);
}

// Random bit patterns, weighted so that every exponent band and the
// subnormals get their share: one in eight a decimal from RandomDecimal,
// one in sixteen a subnormal, of the rest half as drawn (every binary
// exponent alike) and half reshaped (an exponent near 1, where typical
// values live and the digits switch between paths; a mantissa cut to its
// top bits, for exact ties; or both).
double RandomDouble(std::mt19937_64& rng) {
  std::uint64_t bits = rng();
  const std::uint64_t shape = rng();
  if ((shape & 7) == 7) return RandomDecimal(rng);
  if (((shape >> 3) & 15) == 0) bits &= ~(std::uint64_t{0x7FF} << 52);
  if ((shape & 4) != 0) return FromBits(bits);
  if (shape & 1) {
    const std::uint64_t biased = 1023 - 80 + (shape >> 8) % 161;
    bits = (bits & ~(std::uint64_t{0x7FF} << 52)) | (biased << 52);
  }
  if (shape & 2) {
    const int kept = static_cast<int>((shape >> 32) % 53);
    bits &= ~((std::uint64_t{1} << (52 - kept)) - 1);
  }
  return FromBits(bits);
}

// A knob from the environment, or fallback when it is not set; -1 when it
// is set but is not a decimal number from lo to hi.
std::int64_t EnvNumber(const char* name, std::int64_t fallback, std::int64_t lo, std::int64_t hi) {
  const char* v = std::getenv(name);
  return v != nullptr ? testkit::ParseCount(v, lo, hi) : fallback;
}

class FormatDoubleRandom : public testing::TestWithParam<char> {};

// Case i takes flag set i % 32 and precision (i / 32) % 19, so that every
// combination comes up evenly; widths are mostly none, sometimes up to
// the largest the engine formats itself, negative ones left-justify. Every
// other case has its width written in the format instead, and a
// destination that may be too short for the text, or have just room for
// it, or room to spare for it but not for the longest text it might have
// been.
TEST_P(FormatDoubleRandom, AgreesWithTheCLibrary) {
  const char conversion = GetParam();
  const std::int64_t cases = EnvNumber("COMM_FLOAT_CASES", kQuickCasesPerConversion, 1, INT64_MAX / 64);
  const std::int64_t seed = EnvNumber("COMM_FLOAT_SEED", 12, 0, INT64_MAX / 64);
  ASSERT_GE(cases, 1) << "COMM_FLOAT_CASES='" << std::getenv("COMM_FLOAT_CASES") << "' is not a count of cases from 1";
  ASSERT_GE(seed, 0) << "COMM_FLOAT_SEED='" << std::getenv("COMM_FLOAT_SEED") << "' is not a decimal number";
  std::vector<std::string> formats;
  for (int p = 0; p < kPrecisions; ++p) {
    for (int f = 0; f < kFlagSets; ++f) formats.push_back(StarFormat(conversion, f, p));
  }
  std::mt19937_64 rng(seed * 64 + static_cast<unsigned char>(conversion));
  Comparer c;
  for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(cases); ++i) {
    const std::uint64_t r = rng();
    const int width = (r & 3) != 0      ? 0
                      : (r & 0xFC) != 0 ? static_cast<int>((r >> 8) % 61) - 30
                                        : static_cast<int>((r >> 8) % 1021) - 510;
    const double v = RandomDouble(rng);
    if ((r & 0x10000) == 0) {
      c.Check(formats[i % formats.size()].c_str(), width, v);
      continue;
    }
    const int pick = static_cast<int>(i % formats.size());
    const int flagSet = (pick % kFlagSets) | (width < 0 ? 1 : 0);  // '-' for a negative width
    const std::string format = StarFormat(conversion, flagSet, pick / kFlagSets, width < 0 ? -width : width);
    char text[kBufferSize];
    const auto length = static_cast<std::size_t>(std::snprintf(text, sizeof text, format.c_str(), v));
    const std::size_t sizes[] = {length + 1, length + 1 + (r >> 20) % 40, 1 + (r >> 20) % (length + 1), kBufferSize};
    c.CheckSized(sizes[(r >> 17) & 3], format.c_str(), v);
  }
  EXPECT_EQ(c.failures(), 0u);
  std::printf("%c: %llu cases, seed %llu, %llu differences\n", conversion, static_cast<unsigned long long>(c.cases()),
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(c.failures()));
}

INSTANTIATE_TEST_SUITE_P(Conversions, FormatDoubleRandom, testing::ValuesIn(kConversions, kConversions + 6),
                         [](const testing::TestParamInfo<char>& info) { return std::string(1, info.param); });

// Every conversion, flag set and precision, with and without a width,
// from '*' and written in the format.
void CheckEveryConversion(Comparer& c, double v) {
  for (const char conversion : std::string(kConversions)) {
    for (int p = 0; p < kPrecisions; ++p) {
      for (int f = 0; f < kFlagSets; ++f) {
        const std::string format = StarFormat(conversion, f, p);
        c.Check(format.c_str(), 0, v);
        c.Check(format.c_str(), f % 2 == 0 ? 30 : -30, v);
        c.CheckSized(kBufferSize, StarFormat(conversion, f, p, f % 4 < 2 ? 0 : 30).c_str(), v);
      }
    }
  }
}

// Ties, carries and the ends of the range, each with both signs.
TEST(FormatDoubleTest, HardCasesAgreeWithTheCLibrary) {
  const double kValues[] = {0.0, 0.125, 2.5, 0.5, 1.5, 0.375, 3.5, 1e23, 8.5, 1048576.5, 4503599627370495.5, 9.9995,
                            0.999999999, 9.5, 0.95, 99.5, 999999.5, 9999995.0, 0.00001, 0.0001, 0.000099999995,
                            123456.5, 9.999999999999999e22, 1e15, 1e16, 1e17, 123456789012345678.0, 0.1, 1.0 / 3,
                            2.0 / 3, DBL_TRUE_MIN, 2 * DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_MIN,
                            std::nextafter(DBL_MIN, 0.0), std::nextafter(DBL_MIN, 1.0), DBL_MAX,
                            std::nextafter(DBL_MAX, 0.0), 0x1p64, std::nextafter(0x1p64, 0.0), 0x1p53, 0x1p53 + 2,
                            std::nextafter(0x1p53, 0.0), 18446744073709551616e10, 1e-10, 1e-11, 1e-21,
                            // Ties and exact integers that the cached powers below 1 cannot
                            // tell: the scaling is 10^-22 .. 10^-16, the value m * 5^j * 2^j.
                            1.5e22, 2.5e21, 4.5e20, 1e22, 3e22, 7.5e18, 9.5e16, 1.25e17, 4503599627370497e6,
                            // The big integers' cached powers of two: 2^(4j + r), the last one.
                            0x1.fffffffffffffp67, 0x1.0000000000001p68, 0x1.8p69, 0x1.fffffffffffffp971, 0x1p970,
                            0x1.5555555555555p1000, HUGE_VAL, NAN};
  Comparer c;
  for (const double v : kValues) {
    CheckEveryConversion(c, v);
    CheckEveryConversion(c, -v);
  }
  EXPECT_EQ(c.failures(), 0u);
}

// Powers of two and of ten over the whole range, with the neighbours of
// the powers of ten: where digit counts and exponents change.
TEST(FormatDoubleTest, PowersAgreeWithTheCLibrary) {
  std::vector<double> values;
  for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; ++e) {
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  Comparer c;
  for (const double v : values) {
    for (const char conversion : std::string(kConversions)) {
      for (int p = 0; p < kPrecisions; ++p) c.Check(StarFormat(conversion, p % 2 == 0 ? 0 : 8, p).c_str(), 0, v);
    }
  }
  EXPECT_EQ(c.failures(), 0u);
}

// A finite double's magnitude as the engine's digits take it.
sec::BinaryDouble Binary(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  return biased == 0 ? sec::BinaryDouble{fraction, -1074}
                     : sec::BinaryDouble{fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// The exact way behind the cached powers: with the undecided window below
// each tie widened to 2^63 of the fraction's 2^67 to 2^127 units, values
// take it (one in sixteen of those below one half at 17 digits, fewer at
// shorter ones), and the digits must not change; nor when the exact
// arithmetic alone rounds them, above a half as below it.
TEST(FormatDoubleTest, ExactWayGivesTheCacheDigits) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const double d = std::fabs(RandomDouble(rng));
    if (!(d > 0) || d == HUGE_VAL) continue;
    const sec::BinaryDouble v = Binary(d);
    const int precision = i % (sec::kDecimalMaxPrecision + 1);
    const sec::ScientificDigits cached = sec::RoundScientific(v, precision);
    const sec::ScientificDigits guarded = sec::RoundScientific(v, precision, std::uint64_t{1} << 63);
    const sec::ScientificDigits exact = sec::RoundScientificExactly(v, precision);
    for (const sec::ScientificDigits& other : {guarded, exact}) {
      ASSERT_TRUE(cached.digits == other.digits && cached.exponent == other.exponent && cached.carried == other.carried)
          << std::hexfloat << d << " at precision " << precision << ": " << cached.digits << "e" << cached.exponent
          << " against " << other.digits << "e" << other.exponent;
    }
  }
}

// digits at precision as "%.*e" prints them.
std::string ScientificText(const sec::ScientificDigits& s, int precision) {
  std::string text = std::to_string(s.digits);
  if (precision > 0) text.insert(1, ".");
  char exponent[8];
  std::snprintf(exponent, sizeof exponent, "e%+03d", s.exponent);
  return text + exponent;
}

// Values just above a tie at their precision, which the exact arithmetic
// must round up, each built so that one remainder alone, of those it
// gathers, tells it from the tie: of m by 5^j (k < 0, j < 28), of the
// first of two divisions by powers of five (5^13, then 5), of the one bits
// shifted out of a partial word, of those shifted out of the lowest whole
// word (m * 5^28 >> n, n from 32 to 63). The texts are the exact decimal
// expansions rounded, as glibc prints them.
TEST(FormatDoubleTest, ExactWayRoundsUpJustAboveATie) {
  const struct {
    int line;
    double value;
    int precision;
    const char* text;
    // clang-format off
  } kRows[] = {
      {__LINE__, 0x1.9000000000001p+4, 0, "3e+01"},                      // 25 + 2^-48
      {__LINE__, 0x1.5af1ee481ce2ap+65, 5, "5.00001e+19"},               // (1000001 * 5^14 + 1) * 2^13
      {__LINE__, 0x1.69a85p-37, 17, "1.02789235456590689e-11"},          // m * 5^28 >> 60, m's low 32 bits 0
      {__LINE__, 0x1.328169dd159ecp-34, 17, "6.96912869899533425e-11"},  // m * 5^28 >> 57, bits 32 to 56 0
  };
  // clang-format on
  for (const auto& row : kRows) {
    SCOPED_TRACE(testing::Message() << "line " << row.line);
    EXPECT_EQ(ScientificText(sec::RoundScientificExactly(Binary(row.value), row.precision), row.precision), row.text);
    char ours[64];
    testkit::ViaSecVsnprintfImpl(ours, sizeof ours, "%.*e", row.precision, row.value);
    EXPECT_STREQ(ours, row.text);
  }
}

// Widths and precisions written in the format, and the sizes where the
// C library takes over again: a precision above 17, a width above 510.
TEST(FormatDoubleTest, WrittenFieldsAgreeWithTheCLibrary) {
  const char* const kFormats[] = {"%f",     "%e",      "%g",     "%.f",    "%#.e",  "%#.g",    "%25.3f|",
                                  "%-25e|", "%025g",   "%+.17e", "%.18e",  "%.18f", "%.40g",   "%510.3f|",
                                  "%511f|", "%-510e|", "%0510g", "%0511g", "%lf",   "%10.0F|", "% G"};
  Comparer c;
  for (const char* format : kFormats) {
    for (const double v : {3.14159, 12345.678, 0.000123456, -0.0, 1e300, -DBL_TRUE_MIN, -HUGE_VAL, double{NAN}}) {
      c.Check(format, v);
    }
  }
  EXPECT_EQ(c.failures(), 0u);
}

// Formats for a locale or a rounding mode that the engine's digits do not
// follow: the C library's text, at ordinary fields and at widths from the
// result size (precision + 351) up, whose text is formed without the
// width, also from '*'; from 511 up the width alone turns the engine away,
// before it has read the locale or the mode.
void CheckOffThePlainRoad(Comparer& c, double v) {
  for (const char* format : {"%.1f", "%.0f", "%.2e", "%#.0e", "%g", "%#g", "%.17g", "%f", "%.17f", "%400.1f|",
                             "%-360e|", "%0357f", "%+352.g", "%#0400.2G", "%511.1f|", "%-580.2e|", "%0520g"}) {
    c.Check(format, v);
  }
  c.Check("%*.1f|", 400, v);
  c.Check("%*.3e|", -400, v);
  c.Check("%*.1f|", 511, v);
}

// Under another rounding mode the C library rounds its digits that way
// too, so the engine must hand such calls over. Each probe prints
// differently under the mode than to nearest.
TEST(FormatDoubleTest, OtherRoundingModesGoToTheCLibrary) {
  const struct {
    int mode;
    double probe;
    const char* probeText;  // "%.1f"
  } kModes[] = {{FE_UPWARD, 0.25, "0.3"}, {FE_DOWNWARD, -0.25, "-0.3"}, {FE_TOWARDZERO, 0.26, "0.2"}};
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.probeText);
    ASSERT_EQ(fesetround(m.mode), 0);
    Comparer c;
    c.Check("%.1f", m.probe);
    for (const double v : {0.25, 0.35, -0.25, 2.5, 1.0 / 3, 9.9995, 1e-300, 1e300}) CheckOffThePlainRoad(c, v);
    char ours[16];
    testkit::ViaSecVsnprintfImpl(ours, sizeof ours, "%.1f", m.probe);
    fesetround(FE_TONEAREST);
    EXPECT_EQ(c.failures(), 0u);
#if defined(__GLIBC__)
    EXPECT_STREQ(ours, m.probeText);  // glibc's printf follows the mode, so the hand-over matters
#endif
  }
}

#if defined(__x86_64__) && defined(__GLIBC__)
// glibc's printf on x86-64 rounds by the x87 control word alone: changed
// on its own, the engine must hand over; the SSE mode changed on its own
// leaves the C library (and so the engine) rounding to nearest.
TEST(FormatDoubleTest, X87RoundingAloneGoesToTheCLibrary) {
  fpu_control_t saved;
  _FPU_GETCW(saved);
  const fpu_control_t upward = static_cast<fpu_control_t>((saved & ~_FPU_RC_ZERO) | _FPU_RC_UP);
  _FPU_SETCW(upward);
  Comparer x87;
  x87.Check("%.1f", 0.25);
  char ours[16];
  testkit::ViaSecVsnprintfImpl(ours, sizeof ours, "%.1f", 0.25);
  _FPU_SETCW(saved);
  EXPECT_EQ(x87.failures(), 0u);
  EXPECT_STREQ(ours, "0.3");

  const unsigned int csr = _mm_getcsr();
  _mm_setcsr((csr & ~0x6000u) | 0x4000u);  // SSE rounding upward
  Comparer sse;
  sse.Check("%.1f", 0.25);
  _mm_setcsr(csr);
  EXPECT_EQ(sse.failures(), 0u);
}
#endif

// A locale whose decimal point is ",", built at run time (only its
// numeric part) so that no installed locale is needed.
TEST(FormatDoubleTest, DecimalCommaGoesToTheCLibrary) {
  char probe[16];
  Comparer c;
  {
    const testkit::NumericLocale comma(",");
    if (!comma.ok()) GTEST_SKIP() << comma.reason();
    testkit::ViaSecVsnprintfImpl(probe, sizeof probe, "%.1f", 2.5);
    for (const double v : {2.5, -0.125, 1e300, 0.0}) CheckOffThePlainRoad(c, v);
  }
  EXPECT_STREQ(probe, "2,5");
  EXPECT_EQ(c.failures(), 0u);
}

}  // namespace

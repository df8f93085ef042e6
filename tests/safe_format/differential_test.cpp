// Differential test: the format engine against the C library's vsnprintf.
//
// Generated formats (fixed seed) stay inside the syntax where both must
// print the same bytes. Where our rules deliberately differ from the C
// library's, the generator either never produces the case or rewrites the
// oracle's format by the same rule (integer precision capped at 512); the
// differences themselves are pinned in a table of their own at the end.
//
// COMM_DIFF_CASES=<n> in the environment runs more (or fewer) cases; a
// value that is not a count from 1 up fails the test rather than running
// none.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testkit/typed_args.h"
#include "include/safe_format.h"
#include "testkit/env_count.h"
#include "testkit/format_check.h"

namespace {

using testkit::Arg;
using testkit::ArgKind;

// Every argument list holds at most this many values (see CallWithArgs).
constexpr std::size_t kMaxArgs = 4;
// Bytes past the destination that must keep their fill.
constexpr std::size_t kGuardBytes = 16;
constexpr char kFill = 0x5A;
constexpr int kIntegerPrecisionCap = SEC_FORMAT_BUFFER_SIZE;
// bionic prints nothing for "%#.0o" of 0, where C (and glibc) print "0".
// For every value, C's "%#.0o" is the text of "%#.1o", which bionic prints
// right: there the oracle is asked for that.
#if defined(__BIONIC__)
constexpr bool kLibcDropsAlternateOctalZero = true;
#else
constexpr bool kLibcDropsAlternateOctalZero = false;
#endif

using PrintFn = int (*)(char*, std::size_t, const char*, ...);

int Oracle(char* d, std::size_t n, const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  const int r = std::vsnprintf(d, n, f, ap);
  va_end(ap);
  return r;
}

int Call(PrintFn fn, const std::vector<Arg>& args, char* d, std::size_t n, const char* f) {
  int r = 0;
  auto call = [&](auto... a) { r = fn(d, n, f, a...); };
  testkit::CallWithArgs<kMaxArgs>(args.data(), args.size(), call);
  return r;
}

// One generated call. The oracle gets its own format and values only where
// a rule of ours is applied to them; elsewhere both are the same.
struct Case {
  std::string format;
  std::string oracleFormat;
  std::vector<Arg> args;
  std::vector<Arg> oracleArgs;
};

std::string Escape(const char* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string Describe(const std::vector<Arg>& args) {
  std::string out;
  char item[64];
  for (const Arg& a : args) {
    switch (a.kind) {
      case ArgKind::kInt: std::snprintf(item, sizeof item, "%d", a.i); break;
      case ArgKind::kInt64: std::snprintf(item, sizeof item, "%lldLL", static_cast<long long>(a.i64)); break;
      case ArgKind::kDouble: std::snprintf(item, sizeof item, "%a", a.d); break;
      case ArgKind::kLongDouble: std::snprintf(item, sizeof item, "%LaL", a.ld); break;
      case ArgKind::kNarrow: std::snprintf(item, sizeof item, "\"%.40s\"", a.s); break;
      case ArgKind::kWide: std::snprintf(item, sizeof item, "L\"%.40ls\"", a.ws); break;
    }
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// clang-format off
const char* const kNarrowStrings[] = {
    "", "a", "hello", "with space", "\xc3\xa9t\xc3\xa9",  // bytes above 0x7F pass through
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789",
};
// clang-format on
// Beyond ASCII the C library counts a wide text's width and precision in
// bytes and we count wide characters, so these go only where neither is
// given (and only in a UTF-8 locale).
const wchar_t* const kWideStrings[] = {
    L"", L"w", L"wide", L"wide text", L"0123456789abcdefghijklmnopqrstuvwxyz0123456789",
};
const wchar_t* const kWideBeyondAscii[] = {L"\u00e9t\u00e9", L"5 \u20ac", L"\U0001F600!"};
const int kWideCharsBeyondAscii[] = {0xE9, 0x20AC, 0x1F600};

class CaseGenerator {
 public:
  CaseGenerator(std::uint32_t seed, bool utf8) : rng_(seed), utf8_(utf8) {}

  Case Next() {
    Case c;
    const int specs = 1 + static_cast<int>(Below(3));
    AddText(c);
    for (int i = 0; i < specs && c.args.size() < kMaxArgs; ++i) {
      AddSpec(c);
      AddText(c);
    }
    return c;
  }

 private:
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<std::uint32_t>(hi - lo + 1))); }
  std::uint64_t Bits64() { return (static_cast<std::uint64_t>(rng_()) << 32) | rng_(); }

  void Both(Case& c, const std::string& s) {
    c.format += s;
    c.oracleFormat += s;
  }
  void BothArg(Case& c, Arg a) {
    c.args.push_back(a);
    c.oracleArgs.push_back(a);
  }

  void AddText(Case& c) {
    static constexpr char kText[] = "abc XYZ 0123-+.#*lhL";
    if (OneIn(6)) {
      Both(c, "%%");
      return;
    }
    // Runs of 12 or more go to the output in one block.
    const int n = OneIn(4) ? Between(12, 40) : Between(0, 6);
    for (int i = 0; i < n; ++i) Both(c, std::string(1, kText[Below(sizeof kText - 1)]));
  }

  void AddSpec(Case& c) {
    static constexpr char kConversions[] = "diuoxXcsefgEFG";
    const char conv = kConversions[Below(sizeof kConversions - 1)];
    const bool isInteger = std::strchr("diuoxX", conv) != nullptr;
    const bool isFloat = std::strchr("efgEFG", conv) != nullptr;
    const std::size_t room = kMaxArgs - c.args.size();  // at least 1

    Both(c, "%");
    const bool alternateOctal = AddFlags(c, conv, isInteger, isFloat) && conv == 'o';
    const auto oraclePrecision = [&](int p) {
      if (isInteger && p > kIntegerPrecisionCap) return kIntegerPrecisionCap;  // ours stops at the buffer size
      return kLibcDropsAlternateOctalZero && alternateOctal && p == 0 ? 1 : p;
    };

    // Width: none, written, or from the list.
    bool field = true;  // a width or a precision
    if (room >= 2 && OneIn(3)) {
      Both(c, "*");
      BothArg(c, testkit::IntArg(OneIn(8) ? Between(-600, 600) : Between(-20, 20)));
    } else if (OneIn(2)) {
      Both(c, std::to_string(OneIn(8) ? Between(1, 600) : Between(1, 20)));
    } else {
      field = false;
    }

    // Precision: C leaves it undefined for c.
    if (conv != 'c' && !OneIn(3)) {
      field = true;
      const std::size_t left = kMaxArgs - c.args.size();
      if (left >= 2 && OneIn(3)) {
        const int p = OneIn(8) ? Between(-700, 700) : Between(-5, 20);
        Both(c, ".*");
        c.args.push_back(testkit::IntArg(p));
        c.oracleArgs.push_back(testkit::IntArg(oraclePrecision(p)));
      } else if (OneIn(5)) {
        c.format += '.';
        c.oracleFormat += oraclePrecision(0) == 0 ? "." : ".1";
      } else {
        const int p = OneIn(8) ? Between(0, 700) : Between(0, 20);
        c.format += '.';
        c.format += std::to_string(p);
        c.oracleFormat += '.';
        c.oracleFormat += std::to_string(oraclePrecision(p));
      }
    }

    if (isInteger) {
      static const char* const kSizes[] = {"", "", "hh", "h", "l", "ll", "j", "z", "t"};
      const std::string size = kSizes[Below(std::size(kSizes))];
      Both(c, size + conv);
      if (size.empty() || size[0] == 'h') {
        BothArg(c, testkit::IntArg(static_cast<int>(IntValue(32))));
      } else {
        BothArg(c, testkit::Int64Arg(static_cast<std::int64_t>(IntValue(64))));
      }
    } else if (isFloat) {
      static const char* const kSizes[] = {"", "", "l", "L"};
      const std::string size = kSizes[Below(std::size(kSizes))];
      Both(c, size + conv);
      const double d = DoubleValue();
      BothArg(c, size == "L" ? testkit::LongDoubleArg(LongDoubleValue(d)) : testkit::DoubleArg(d));
    } else {
      const bool wide = OneIn(3);
      const bool beyondAscii = wide && utf8_ && !field && OneIn(2);
      Both(c, std::string(wide ? "l" : "") + conv);
      if (conv == 'c') {
        // Narrow: any int, its low 8 bits count (0 writes a NUL byte).
        const int v = beyondAscii ? kWideCharsBeyondAscii[Below(std::size(kWideCharsBeyondAscii))]
                      : wide      ? Between(0, 127)
                      : OneIn(8)  ? static_cast<int>(rng_())
                                  : Between(0, 255);
        BothArg(c, testkit::IntArg(v));
      } else if (wide) {
        BothArg(c, testkit::WideArg(beyondAscii ? kWideBeyondAscii[Below(std::size(kWideBeyondAscii))]
                                                : kWideStrings[Below(std::size(kWideStrings))]));
      } else {
        BothArg(c, testkit::NarrowArg(kNarrowStrings[Below(std::size(kNarrowStrings))]));
      }
    }
  }

  // Flags in any order, '-' possibly twice. C leaves '#' undefined except
  // for o, x, X and floating point, and '0' for c and s (ours ignores it
  // there: "%05s" pads with blanks). Returns whether '#' is among them.
  bool AddFlags(Case& c, char conv, bool isInteger, bool isFloat) {
    std::string flags;
    for (char f : std::string("-+ #0-")) {
      if (!OneIn(4)) continue;
      if (f == '#' && !(isFloat || conv == 'o' || conv == 'x' || conv == 'X')) continue;
      if (f == '0' && !(isFloat || isInteger)) continue;
      flags.insert(flags.begin() + Below(static_cast<std::uint32_t>(flags.size() + 1)), f);
    }
    Both(c, flags);
    return flags.find('#') != std::string::npos;
  }

  // Edge values or random bits of a random magnitude, both signs.
  std::uint64_t IntValue(int bits) {
    static constexpr std::uint64_t kEdges[] = {0,
                                               1,
                                               7,
                                               8,
                                               10,
                                               255,
                                               0x180,
                                               0x1FF,
                                               0x18000,
                                               0xFFFF,
                                               123456789,
                                               0x7FFFFFFF,
                                               0x80000000,
                                               0xFFFFFFFF,
                                               0x7FFFFFFFFFFFFFFF,
                                               0x8000000000000000,
                                               0xFFFFFFFFFFFFFFFF};
    std::uint64_t v = OneIn(3) ? kEdges[Below(std::size(kEdges))] : Bits64() >> Below(64);
    if (OneIn(3)) v = 0 - v;
    return bits == 32 ? static_cast<std::uint32_t>(v) : v;
  }

  double DoubleValue() {
    static const double kEdges[] = {
        0.0,  -0.0, 0.5,   1.0,     -1.5,    3.5,     9.9999999,    0.1,      123456.789, -987654321.0625,
        1e-5, 1e15, 1e300, -1e-300, DBL_MAX, DBL_MIN, DBL_TRUE_MIN, HUGE_VAL, -HUGE_VAL,  NAN,
        -NAN};
    if (OneIn(2)) return kEdges[Below(std::size(kEdges))];
    const std::uint64_t bits = Bits64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  long double LongDoubleValue(double d) {
    static const long double kEdges[] = {LDBL_MAX, LDBL_MIN, -1e4000L, 1e-4000L, 0.1L, 2.0L / 3.0L};
    return OneIn(4) ? kEdges[Below(std::size(kEdges))] : static_cast<long double>(d);
  }

  std::mt19937 rng_;
  bool utf8_;
};

// What the engine must leave in a destination of `size` bytes followed by
// the guard, given the C library's full result: all of it, terminated, when
// it fits with its terminator; otherwise its first size - 1 chars and the
// terminator in the last byte, with SEC_FORMAT_TRUNCATED.
struct Expected {
  int result;
  std::vector<char> image;
};

Expected ExpectFrom(const std::string& full, std::size_t size) {
  Expected e{0, std::vector<char>(size + kGuardBytes, kFill)};
  if (full.size() < size) {
    std::memcpy(e.image.data(), full.data(), full.size());
    e.image[full.size()] = '\0';
    e.result = static_cast<int>(full.size());
  } else {
    std::memcpy(e.image.data(), full.data(), size - 1);
    e.image[size - 1] = '\0';
    e.result = SEC_FORMAT_TRUNCATED;
  }
  return e;
}

std::size_t PickSize(std::mt19937& rng, std::size_t n) {
  switch (rng() % 6) {
    case 0: return n + 1;           // fits exactly
    case 1: return n == 0 ? 1 : n;  // one short: the terminator does not fit
    case 2: return n <= 1 ? 1 : n - 1;
    case 3: return 1;
    case 4: return 1 + rng() % (n + 8);
    default: return n + 1 + rng() % 64;
  }
}

constexpr int kQuickCases = 10000;
constexpr std::uint32_t kSeed = 20261222;

// A case count as written in COMM_DIFF_CASES: decimal digits alone, from 1
// to INT_MAX. Anything else (empty, a sign, "1e6", trailing text) is -1.
int ParseCaseCount(const char* text) { return static_cast<int>(testkit::ParseCount(text, 1, INT_MAX)); }

TEST(SecVsnprintfImplDifferential, CaseCountIsAPositiveDecimalCount) {
  const struct {
    const char* text;
    int count;
    // clang-format off
  } kRows[] = {
      {"1", 1},   {"10000", 10000}, {"007", 7},    {"2147483647", INT_MAX},
      {"", -1},   {"0", -1},        {"-5", -1},    {"+5", -1},
      {"abc", -1}, {"1e6", -1},     {"12abc", -1}, {" 5", -1},
      {"5 ", -1}, {"2147483648", -1}, {"99999999999999999999", -1},
  };
  // clang-format on
  for (const auto& row : kRows) EXPECT_EQ(ParseCaseCount(row.text), row.count) << '"' << row.text << '"';
}

TEST(SecVsnprintfImplDifferential, AgreesWithVsnprintf) {
  const char* env = std::getenv("COMM_DIFF_CASES");
  const int cases = env != nullptr ? ParseCaseCount(env) : kQuickCases;
  ASSERT_GE(cases, 1) << "COMM_DIFF_CASES='" << env << "' is not a count of cases from 1 to " << INT_MAX;
  std::printf("differential: %d cases, seed %u\n", cases, static_cast<unsigned>(kSeed));
  const testkit::Utf8Locale locale;
  CaseGenerator gen(kSeed, locale.ok());
  std::mt19937 sizes(7);
  int failures = 0;
  for (int i = 0; i < cases && failures < 20; ++i) {
    const Case c = gen.Next();

    const int n = Call(Oracle, c.oracleArgs, nullptr, 0, c.oracleFormat.c_str());
    ASSERT_GE(n, 0) << "C library refused " << c.oracleFormat;
    std::string full(static_cast<std::size_t>(n) + 1, '\0');
    Call(Oracle, c.oracleArgs, full.data(), full.size(), c.oracleFormat.c_str());
    full.resize(static_cast<std::size_t>(n));

    const std::size_t size = PickSize(sizes, full.size());
    const Expected want = ExpectFrom(full, size);

    std::vector<char> engine(size + kGuardBytes, kFill);
    const int got = Call(testkit::ViaSecVsnprintfImpl, c.args, engine.data(), size, c.format.c_str());

    // sprintf_s: the same on success; -1 and an empty destination otherwise.
    std::vector<char> entry(size + kGuardBytes, kFill);
    const int gotEntry = Call(sprintf_s, c.args, entry.data(), size, c.format.c_str());
    const bool entryOk = want.result >= 0
                             ? gotEntry == want.result && entry == want.image
                             : gotEntry == -1 && entry[0] == '\0' &&
                                   std::memcmp(entry.data() + size, want.image.data() + size, kGuardBytes) == 0;

    if (got != want.result || engine != want.image || !entryOk) {
      ++failures;
      ADD_FAILURE() << "case " << i << ": format \"" << Escape(c.format.data(), c.format.size()) << "\" args ("
                    << Describe(c.args) << ") size " << size << "\n  expected " << want.result << " \""
                    << Escape(want.image.data(), want.image.size()) << "\"\n  engine   " << got << " \""
                    << Escape(engine.data(), engine.size()) << "\"\n  sprintf_s " << gotEntry << " \""
                    << Escape(entry.data(), entry.size()) << "\"";
    }
  }
  EXPECT_EQ(failures, 0);
}

// Where we deliberately print something else than the C library, so the
// generator above leaves these out (or applies the rule to the oracle).
TEST(SecVsnprintfImplDifferential, DeliberateDifferences) {
  static const std::string kZeros511(511, '0');
  const struct {
    int line;
    const char* format;
    std::vector<Arg> args;
    int result;
    std::string text;
    // clang-format off
  } kRows[] = {
      {__LINE__, "%.600d", {testkit::IntArg(5)}, 512, kZeros511 + "5"},
      {__LINE__, "%.*u", {testkit::IntArg(513), testkit::IntArg(7)}, 512, kZeros511 + "7"},
      {__LINE__, "%05s|%05c", {testkit::NarrowArg("ab"), testkit::IntArg('A')}, 11, "   ab|    A"},
      {__LINE__, "%.3s|%s", {testkit::NarrowArg(nullptr), testkit::NarrowArg(nullptr)}, 10, "(nu|(null)"},
      {__LINE__, "%ls", {testkit::WideArg(nullptr)}, 6, "(null)"},
      {__LINE__, "%p|%10p", {testkit::NarrowArg(nullptr), testkit::NarrowArg(nullptr)}, 16, "(nil)|     (nil)"},
      {__LINE__, "%5-d|%*1d", {testkit::IntArg(1), testkit::IntArg(2), testkit::IntArg(7)}, 27,
       "1    |" + std::string(20, ' ') + "7"},
      {__LINE__, "%I64d|%I32d", {testkit::Int64Arg(INT64_MIN), testkit::IntArg(-1)}, 23, "-9223372036854775808|-1"},
      {__LINE__, "ab%n", {}, SEC_FORMAT_ERROR, ""},
      {__LINE__, "%a", {testkit::DoubleArg(1.0)}, SEC_FORMAT_ERROR, ""},
      {__LINE__, "abcd", {}, SEC_FORMAT_TRUNCATED, "abc"},  // the C library returns 4
  };
  // clang-format on
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    constexpr std::size_t kSize = 4;
    const std::size_t size = row.result == SEC_FORMAT_TRUNCATED ? kSize : 1024;
    std::vector<char> dest(size + kGuardBytes, kFill);
    EXPECT_EQ(Call(testkit::ViaSecVsnprintfImpl, row.args, dest.data(), size, row.format), row.result);
    EXPECT_EQ(std::string(dest.data(), row.text.size()), row.text);
    EXPECT_EQ(dest[row.text.size()], '\0');
    EXPECT_EQ(std::string(dest.data() + size, kGuardBytes), std::string(kGuardBytes, kFill));
  }
}

}  // namespace

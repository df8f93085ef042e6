// The parser's readers, called directly: which conversion specifications take
// the bare and the plain path, the digit limit, and the size modifiers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "safe_format/format_parser.h"

namespace {

using namespace sec;

TEST(ReadBareSpecTest, TakesOnlyBareConversions) {
  const struct {
    int line;
    const char* spec;  // after the '%'
    int conversionAt;  // -1: not bare
    std::uint32_t flags;
    // clang-format off
  } rows[] = {
      {__LINE__, "d", 0, 0},
      {__LINE__, "i|", 0, 0},
      {__LINE__, "u", 0, 0},
      {__LINE__, "x", 0, 0},
      {__LINE__, "X", 0, 0},
      {__LINE__, "s", 0, 0},
      {__LINE__, "c", 0, 0},
      {__LINE__, "ld", 1, SPEC_LONG},
      {__LINE__, "llu", 2, SPEC_LONG_LONG},
      {__LINE__, "llX", 2, SPEC_LONG_LONG},
      // Wide, other conversions, any flag, width, precision or other size.
      {__LINE__, "ls", -1, 0},
      {__LINE__, "lc", -1, 0},
      {__LINE__, "llld", -1, 0},
      {__LINE__, "l", -1, 0},
      {__LINE__, "o", -1, 0},
      {__LINE__, "p", -1, 0},
      {__LINE__, "S", -1, 0},
      {__LINE__, "f", -1, 0},
      {__LINE__, "5d", -1, 0},
      {__LINE__, "-d", -1, 0},
      {__LINE__, ".0d", -1, 0},
      {__LINE__, "hd", -1, 0},
      {__LINE__, "I64d", -1, 0},
      {__LINE__, "%", -1, 0},
      {__LINE__, "", -1, 0},
  };
  // clang-format on
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "line " << r.line << ": \"%" << r.spec << "\"");
    std::uint32_t flags = 0xDEAD;
    const char* at = ReadBareSpec(r.spec, &flags);
    if (r.conversionAt < 0) {
      EXPECT_EQ(at, nullptr);
      EXPECT_EQ(flags, 0xDEADu);
    } else {
      EXPECT_EQ(at, r.spec + r.conversionAt);
      EXPECT_EQ(flags, r.flags);
    }
  }
}

TEST(ReadPlainSpecTest, TakesFlagsWidthAndPrecisionOnly) {
  const struct {
    int line;
    const char* spec;
    int conversionAt;  // -1: not plain
    std::uint32_t flags;
    int width;
    int precision;
    // clang-format off
  } rows[] = {
      {__LINE__, "d", 0, 0, 0, -1},
      {__LINE__, "-08.3x", 5, SPEC_LEFT | SPEC_ZERO, 8, 3},
      {__LINE__, "+ #s", 3, SPEC_PLUS | SPEC_SPACE | SPEC_ALTERNATE, 0, -1},
      {__LINE__, "0010d", 4, SPEC_ZERO, 10, -1},  // zeros before the first digit are flags
      {__LINE__, "5.f", 2, 0, 5, 0},
      {__LINE__, ".0e", 2, 0, 0, 0},
      {__LINE__, "214748369d", 9, 0, 214748369, -1},  // the largest width the digits allow
      {__LINE__, ".214748369f", 10, 0, 0, 214748369},
      // For the table steps: a '*', a size, a flag after the width, a
      // second '.', a field past its limit, no conversion.
      {__LINE__, "*d", -1, 0, 0, 0},
      {__LINE__, ".*d", -1, 0, 0, 0},
      {__LINE__, "5ld", -1, 0, 0, 0},
      {__LINE__, "5-d", -1, 0, 0, 0},
      {__LINE__, "5.5.5d", -1, 0, 0, 0},
      {__LINE__, "214748370d", -1, 0, 0, 0},
      {__LINE__, ".214748370d", -1, 0, 0, 0},
      {__LINE__, "5", -1, 0, 0, 0},
      {__LINE__, "-n", -1, 0, 0, 0},
      {__LINE__, "%", -1, 0, 0, 0},
  };
  // clang-format on
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "line " << r.line << ": \"%" << r.spec << "\"");
    SecConvSpec spec{};
    spec.flags = 0xF0000000;
    spec.width = 77;
    spec.precision = 77;
    const char* at = ReadPlainSpec(r.spec, &spec);
    if (r.conversionAt < 0) {
      EXPECT_EQ(at, nullptr);
      EXPECT_EQ(spec.flags, 0xF0000000u);  // the record as it was
      EXPECT_EQ(spec.width, 77);
      EXPECT_EQ(spec.precision, 77);
    } else {
      EXPECT_EQ(at, r.spec + r.conversionAt);
      EXPECT_EQ(spec.flags, r.flags);
      EXPECT_EQ(spec.width, r.width);
      EXPECT_EQ(spec.precision, r.precision);
    }
  }
}

TEST(ReadDigitsTest, LimitAndNone) {
  const struct {
    int line;
    int start;
    const char* digits;
    bool ok;
    int value;
    int consumed;
    // clang-format off
  } rows[] = {
      {__LINE__, 0, "123x", true, 123, 3},
      {__LINE__, 9, "5", true, 95, 1},  // continues a value taken by '*'
      {__LINE__, 0, "x", true, 0, 0},
      {__LINE__, 21474836, "9", true, 214748369, 1},
      {__LINE__, 21474837, "0", false, 0, 0},
      {__LINE__, 0, "2147483700", false, 0, 0},
      {__LINE__, -1, "55", true, -1, 2},  // a precision that is none stays none
  };
  // clang-format on
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    const char* p = r.digits;
    int value = r.start;
    ASSERT_EQ(ReadDigits(&p, &value), r.ok);
    if (r.ok) {
      EXPECT_EQ(value, r.value);
      EXPECT_EQ(p, r.digits + r.consumed);
    }
  }
}

TEST(ReadSizeTest, EveryModifier) {
  const struct {
    int line;
    char modifier;
    const char* after;
    std::uint32_t before;
    bool ok;
    std::uint32_t flags;
    int consumed;
    // clang-format off
  } rows[] = {
      {__LINE__, 'h', "d", 0, true, SPEC_SHORT, 0},
      {__LINE__, 'h', "hd", 0, true, SPEC_CHAR, 1},
      {__LINE__, 'l', "d", 0, true, SPEC_LONG, 0},
      {__LINE__, 'l', "ld", 0, true, SPEC_LONG_LONG, 1},
      {__LINE__, 'L', "f", 0, true, SPEC_LONG_DOUBLE | SPEC_LONG_LONG, 0},
      {__LINE__, 'q', "d", 0, true, SPEC_LONG_DOUBLE | SPEC_LONG_LONG, 0},
      {__LINE__, 'j', "d", 0, true, SPEC_INTMAX, 0},
      {__LINE__, 'z', "d", 0, true, SPEC_SIZE_T, 0},
      {__LINE__, 'Z', "d", 0, true, SPEC_SIZE_T, 0},
      {__LINE__, 't', "d", 0, true, SPEC_PTRDIFF, 0},
      {__LINE__, 'w', "s", 0, true, SPEC_WIDE, 0},
      {__LINE__, 'N', "d", SPEC_LONG, true, SPEC_LONG, 0},
      {__LINE__, 'I', "64d", 0, true, SPEC_INT64, 2},
      {__LINE__, 'I', "32d", SPEC_INT64 | SPEC_LONG, true, SPEC_LONG, 2},  // clears only I64's flag
      {__LINE__, 'I', "x", 0, true, SPEC_INT64, 0},
      {__LINE__, 'I', "z", 0, false, 0, 0},
      {__LINE__, 'I', "6x", 0, false, 0, 0},
      {__LINE__, 'I', "s", 0, false, 0, 0},
      {__LINE__, 'I', "", 0, false, 0, 0},
  };
  // clang-format on
  std::set<char> covered;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "line " << r.line << ": " << r.modifier << r.after);
    covered.insert(r.modifier);
    const char* p = r.after;
    std::uint32_t flags = r.before;
    ASSERT_EQ(ReadSize(r.modifier, &p, &flags), r.ok);
    if (r.ok) {
      EXPECT_EQ(flags, r.flags);
      EXPECT_EQ(p, r.after + r.consumed);
    }
  }
  // The table has a row for every byte of the size class.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(kCharClass[b] == CLASS_SIZE, covered.count(static_cast<char>(b)) == 1) << "byte " << b;
  }
}

// The one mapping of flag characters agrees with the class table: the flag
// class and '0' have a bit each, every other byte none.
TEST(FlagBitTest, CoversTheFlagCharacters) {
  for (int b = 0; b < 256; ++b) {
    const bool flag = kCharClass[b] == CLASS_FLAG || b == '0';
    EXPECT_EQ(kFlagBit[b] != 0, flag) << "byte " << b;
  }
}

}  // namespace

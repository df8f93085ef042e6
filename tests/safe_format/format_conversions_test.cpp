// Format conversions: integers, pointers, characters and strings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "safe_format/format_conversions.h"
#include "testkit/format_check.h"
#include "testkit/libc_wide.h"

using testkit::ExpectError;
using testkit::ExpectFormat;
using testkit::ExpectOutcome;
using testkit::RunFormat;
using testkit::ViaSecVsnprintfImpl;

namespace {

template <typename T>
struct Row {
  int line;
  const char* format;
  T arg;
  const char* expected;
};

template <typename T, size_t N>
void ExpectRows(const Row<T> (&rows)[N]) {
  for (const auto& r : rows) ExpectFormat(r.line, 700, r.expected, r.format, r.arg);
}

TEST(ConvertIntegerTest, IntArguments) {
  // clang-format off
  const Row<int> rows[] = {
      {__LINE__, "%d", INT_MIN, "-2147483648"},
      {__LINE__, "%i", INT_MAX, "2147483647"},
      {__LINE__, "%u", -1, "4294967295"},
      {__LINE__, "%hd", 0x18000, "-32768"},
      {__LINE__, "%hhd", 0x1FF, "-1"},
      {__LINE__, "%hhd", 0x180, "-128"},
      {__LINE__, "%hhu", 0x1FF, "255"},
      {__LINE__, "%hu", -1, "65535"},
      {__LINE__, "%hx", 0x12345, "2345"},
      {__LINE__, "%+d", 0, "+0"},
      {__LINE__, "% d", -3, "-3"},
      {__LINE__, "%05d", -5, "-0005"},
      {__LINE__, "%-05d", -5, "-5   "},
      {__LINE__, "%05.3d", 5, "  005"},
      {__LINE__, "%.0d", 0, ""},
      {__LINE__, "%5.0d", 0, "     "},
      {__LINE__, "%#x", 255, "0xff"},
      {__LINE__, "%#X", 255, "0XFF"},
      {__LINE__, "%#x", 0, "0"},
      {__LINE__, "%#o", 8, "010"},
      {__LINE__, "%#o", 0, "0"},
      {__LINE__, "%#.0o", 0, "0"},
      {__LINE__, "%#.3o", 8, "010"},
      {__LINE__, "%o", -1, "37777777777"},
      {__LINE__, "%#08x", 255, "0x0000ff"},
      {__LINE__, "%#.5x", 255, "0x000ff"},
      {__LINE__, "%+u", 7, "7"},  // no sign on unsigned conversions
      {__LINE__, "% x", 7, "7"},
      {__LINE__, "%X", 0xABCDEF, "ABCDEF"},
  };
  // clang-format on
  ExpectRows(rows);
  ExpectFormat(__LINE__, 64, "+5| 5|+5", "%+d|% d|%+ d", 5, 5, 5);
}

TEST(ConvertIntegerTest, WideArguments) {
  // clang-format off
  const Row<long long> rows[] = {
      {__LINE__, "%lld", LLONG_MIN, "-9223372036854775808"},
      {__LINE__, "%llu", -1, "18446744073709551615"},
      {__LINE__, "%ld", LLONG_MIN, "-9223372036854775808"},
      {__LINE__, "%jd", -1, "-1"},
      {__LINE__, "%zd", -1, "-1"},
      {__LINE__, "%td", -1, "-1"},
      {__LINE__, "%Zd", -1, "-1"},
      {__LINE__, "%qd", -1, "-1"},
      {__LINE__, "%Ld", -1, "-1"},
      {__LINE__, "%zu", -1, "18446744073709551615"},
      {__LINE__, "%llx", LLONG_MIN, "8000000000000000"},
      {__LINE__, "%llo", -1, "1777777777777777777777"},
      {__LINE__, "%#llo", -1, "01777777777777777777777"},
      {__LINE__, "%lld", 1000000000000000000, "1000000000000000000"},
      {__LINE__, "%lld", 99, "99"},
      {__LINE__, "%lld", 100, "100"},
  };
  // clang-format on
  ExpectRows(rows);
}

TEST(ConvertIntegerTest, PrecisionIsCappedAt512Digits) {
  ExpectFormat(__LINE__, 700, std::string(511, '0') + "5", "%.600d", 5);
  ExpectFormat(__LINE__, 700, "-" + std::string(510, '0') + "42", "%.512d", -42);
  ExpectFormat(__LINE__, 700, std::string(88, ' ') + std::string(512, '0'), "%600.513d", 0);
  ExpectFormat(__LINE__, 700, std::string(510, '0') + "10", "%#.512o", 8);
}

TEST(ConvertPointerTest, HexWithPrefixOrNil) {
  const auto* p = reinterpret_cast<void*>(0x1234);
  // clang-format off
  const Row<void*> rows[] = {
      {__LINE__, "%p", const_cast<void*>(p), "0x1234"},
      {__LINE__, "%010p", const_cast<void*>(p), "0x00001234"},
      {__LINE__, "%.10p", const_cast<void*>(p), "0x1234"},
      {__LINE__, "%#p", const_cast<void*>(p), "0x1234"},
      {__LINE__, "%+p", const_cast<void*>(p), "0x1234"},
      {__LINE__, "%-8p|", const_cast<void*>(p), "0x1234  |"},
      {__LINE__, "%p", reinterpret_cast<void*>(UINTPTR_MAX), "0xffffffffffffffff"},
      {__LINE__, "%p", nullptr, "(nil)"},
      {__LINE__, "%10p", nullptr, "     (nil)"},
      {__LINE__, "%010p", nullptr, "     (nil)"},
      {__LINE__, "%-6p|", nullptr, "(nil) |"},
  };
  // clang-format on
  ExpectRows(rows);
}

TEST(ConvertCharTest, NarrowAndWide) {
  ExpectFormat(__LINE__, 16, "    A", "%05c", 'A');
  ExpectFormat(__LINE__, 16, "A  |", "%-3c|", 'A');
  ExpectFormat(__LINE__, 16, "C", "%hC", 0x43);
  ExpectFormat(__LINE__, 16, "A", "%hC", 0x141);  // narrow: low 8 bits, no conversion
  ExpectFormat(__LINE__, 16, "C", "%C", 0x43);
  ExpectFormat(__LINE__, 16, "C", "%wc", 0x43);
  ExpectFormat(__LINE__, 16, "\xE9", "%c", 0x1E9);  // low 8 bits
  ExpectFormat(__LINE__, 16, std::string("a\0b", 3), "a%cb", 0);
  ExpectFormat(__LINE__, 16, std::string("a\0b", 3), "a%lcb", 0);
  testkit::Utf8Locale utf8;
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ExpectFormat(__LINE__, 16, "\xE2\x82\xAC", "%C", 0x20AC);
  ExpectFormat(__LINE__, 16, "\xE2\x82\xAC", "%lc", 0x20AC);
  ExpectFormat(__LINE__, 16, "  \xE2\x82\xAC", "%3lc", 0x20AC);
  ExpectFormat(__LINE__, 16, "\xE9", "%hC", 0xE9);
}

TEST(ConvertCharTest, UnrepresentableWideCharacterFails) {
  // glibc's C locale has no encoding for the euro sign; bionic's is UTF-8.
  if (testkit::kCLocaleIsUtf8) {
    ExpectFormat(__LINE__, 16, "ab\xE2\x82\xAC", "ab%C", 0x20AC);
  } else {
    ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 16, "ab%C", 0x20AC), 16, "", SEC_FORMAT_ERROR);
  }
  // No C library's C locale has one for 0x200000 (bionic writes up to
  // 0x1FFFFF). Blanks after the failed character must not turn the error
  // into a count.
  const wchar_t unencodable[] = {L'a', static_cast<wchar_t>(0x200000), 0};
  ExpectError(__LINE__, "ab%-3lc", static_cast<wchar_t>(0x200000));
  ExpectError(__LINE__, "ab%-3C|", static_cast<wchar_t>(0x200000));
  ExpectError(__LINE__, "ab%-5ls|", unencodable);
  testkit::Utf8Locale utf8;
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 16, "ab%C", testkit::kRefusedInUtf8), 16, "", SEC_FORMAT_ERROR);
}

TEST(ConvertStringTest, NarrowStrings) {
  // clang-format off
  const Row<const char*> rows[] = {
      {__LINE__, "%s", "abc", "abc"},
      {__LINE__, "%s", nullptr, "(null)"},
      {__LINE__, "%.0s", nullptr, ""},
      {__LINE__, "%.3s", nullptr, "(nu"},
      {__LINE__, "%10s", nullptr, "    (null)"},
      {__LINE__, "%05s", "ab", "   ab"},
      {__LINE__, "%+s|", "ab", "ab|"},
      {__LINE__, "%#s", "ab", "ab"},
      {__LINE__, "%-4s|", "ab", "ab  |"},
      {__LINE__, "%.1s", "ab", "a"},
      {__LINE__, "%.5s", "ab", "ab"},
      {__LINE__, "%hS", "ab", "ab"},
      {__LINE__, "%hs", "ab", "ab"},
  };
  // clang-format on
  ExpectRows(rows);
}

TEST(ConvertStringTest, PrecisionBoundsTheRead) {
  const char unterminated[3] = {'a', 'b', 'c'};
  ExpectFormat(__LINE__, 16, "abc", "%.3s", unterminated);
  ExpectFormat(__LINE__, 16, "", "%.0s", reinterpret_cast<const char*>(1));  // not read at all
  const wchar_t wide[2] = {L'x', L'y'};
  ExpectFormat(__LINE__, 16, "xy", "%.2ls", wide);
  ExpectFormat(__LINE__, 16, "", "%.0ls", reinterpret_cast<const wchar_t*>(1));
}

TEST(ConvertStringTest, WideStrings) {
  // clang-format off
  const Row<const wchar_t*> rows[] = {
      {__LINE__, "%ls", L"abc", "abc"},
      {__LINE__, "%ls", nullptr, "(null)"},
      {__LINE__, "%S", nullptr, "(null)"},
      {__LINE__, "%.2S", nullptr, "(n"},
      {__LINE__, "%ws", L"abc", "abc"},
      {__LINE__, "%S", L"abc", "abc"},
      {__LINE__, "%lS", L"abc", "abc"},
      {__LINE__, "%5S|", L"abc", "  abc|"},
      {__LINE__, "%.1ls", L"abc", "a"},
  };
  // clang-format on
  ExpectRows(rows);
}

}  // namespace

// SecVsnprintfImpl: parser, limits, size modifiers, field assembly, results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "testkit/format_check.h"
#include "testkit/libc_wide.h"

using testkit::ExpectError;
using testkit::ExpectFormat;
using testkit::ExpectOutcome;
using testkit::ExpectTruncated;
using testkit::RunFormat;
using testkit::ViaSecVsnprintfImpl;

namespace {

struct TextRow {
  int line;
  size_t size;
  const char* format;
  const char* expected;  // whole output
};

TEST(SecVsnprintfImplTest, PlainTextFitsOrTruncates) {
  // clang-format off
  const TextRow rows[] = {
      {__LINE__, 1, "", ""},
      {__LINE__, 4, "abc", "abc"},
      {__LINE__, 4, "abcd", "abcd"},  // exactly size chars: no room for the terminator
      {__LINE__, 4, "abcde", "abcde"},
      {__LINE__, 1, "a", "a"},
      {__LINE__, 8, "%%", "%"},
      {__LINE__, 8, "a%%b%%", "a%b%"},
      {__LINE__, 8, "\x80\xC3\xA9\xFF", "\x80\xC3\xA9\xFF"},  // high bytes are text outside a conversion specification
      {__LINE__, 64, "a run of plain text longer than eleven", "a run of plain text longer than eleven"},
      {__LINE__, 13, "a run of plain text longer than eleven", "a run of plain text longer than eleven"},
      {__LINE__, 12, "twelve chars", "twelve chars"},
      {__LINE__, 13, "twelve chars", "twelve chars"},
  };
  // clang-format on
  for (const auto& r : rows) ExpectFormat(r.line, r.size, r.expected, r.format);
}

TEST(SecVsnprintfImplTest, InvalidFormatsEmptyTheDestination) {
  const struct {
    int line;
    const char* format;
    // clang-format off
  } rows[] = {
      {__LINE__, "ab%"},          {__LINE__, "ab%5"},         {__LINE__, "%5%"},
      {__LINE__, "%-%"},          {__LINE__, "%n"},           {__LINE__, "%a"},
      {__LINE__, "%A"},           {__LINE__, "%\x80"},        {__LINE__, "%5\xC3"},
      {__LINE__, "%.-5d"},        {__LINE__, "%5.5.5d"},      {__LINE__, "%l5d"},
      {__LINE__, "%hl.d"},        {__LINE__, "%ly"},          {__LINE__, "%.%"},
      {__LINE__, "%214748370d"},  {__LINE__, "%.214748370d"}, {__LINE__, "%I64"},
      {__LINE__, "%.5"},          {__LINE__, "%ll"},          {__LINE__, "%#"},
      {__LINE__, "text then %$d"}, {__LINE__, "%1$d"},
  };
  // clang-format on
  for (const auto& r : rows) ExpectError(r.line, r.format);
}

TEST(SecVsnprintfImplTest, ErrorWinsOverEarlierOutput) {
  // The text before the fault was written; the error still empties it.
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 8, "abcdef%"), 8, "", SEC_FORMAT_ERROR);
  // Output that no longer fits stops the call before the fault is seen.
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 4, "abcdef%"), 4, "abcdef", SEC_FORMAT_TRUNCATED);
}

TEST(SecVsnprintfImplTest, WidthRules) {
  ExpectFormat(__LINE__, 16, "1    ", "%5-d", 1);     // a flag after the width
  ExpectFormat(__LINE__, 16, "7   |", "%5-4d|", 7);   // a width after such flags starts afresh
  ExpectFormat(__LINE__, 16, "3    ", "%*d", -5, 3);  // negative '*' justifies left
  ExpectFormat(__LINE__, 32, std::string(20, ' ') + "7", "%*1d", 2, 7);
  ExpectFormat(__LINE__, 32, "7" + std::string(20, ' '), "%*1d", -2, 7);
  ExpectFormat(__LINE__, 16, "42   |", "%*-5d|", 9, 42);                    // so does one after a '*' and flags
  ExpectFormat(__LINE__, 128, std::string(93, ' ') + "42", "%*5d", 9, 42);  // digits continue a '*'
  ExpectFormat(__LINE__, 16, "  00042", "%*.*d", 7, 5, 42);
  ExpectFormat(__LINE__, 16, "42", "%.*d", -3, 42);     // negative precision: none
  ExpectFormat(__LINE__, 16, "42", "%.*5d", -1, 42);    // digits after a none stay none
  ExpectFormat(__LINE__, 16, "00042", "%.*5d", 0, 42);  // 0 then 5
}

TEST(SecVsnprintfImplTest, FieldLimits) {
  const std::string blanks(15, ' ');
  const std::string zeros(15, '0');
  // The largest widths and precisions are accepted; these fields then
  // overrun a small destination.
  ExpectTruncated(__LINE__, 16, blanks, "%12345678d", 1);   // 8 digits
  ExpectTruncated(__LINE__, 16, blanks, "%123456789d", 1);  // 9 digits
  ExpectTruncated(__LINE__, 16, blanks, "%214748369d", 1);
  ExpectTruncated(__LINE__, 16, blanks, "%*d", 214748360, 1);
  ExpectTruncated(__LINE__, 16, "1" + blanks, "%*d", -214748360, 1);
  ExpectTruncated(__LINE__, 16, zeros, "%.*d", 214748360, 1);
  ExpectTruncated(__LINE__, 16, zeros, "%.214748369d", 1);
  ExpectError(__LINE__, "%*d", -214748361, 1);
  ExpectError(__LINE__, "%*d", 214748361, 1);
  ExpectError(__LINE__, "%*d", INT32_MIN, 1);
  ExpectError(__LINE__, "%.*d", 214748361, 1);
  ExpectError(__LINE__, "%*5d", 21474837, 1);  // a further digit after a large '*'
  ExpectFormat(__LINE__, 16, "1", "%.*d", INT32_MIN, 1);
}

TEST(SecVsnprintfImplTest, SizeModifiers) {
  const long long big = 0x100000005LL;  // low 32 bits are 5
  ExpectFormat(__LINE__, 32, "4294967301|2", "%I64d|%d", big, 2);
  ExpectFormat(__LINE__, 32, "4294967301|2", "%Id|%d", big, 2);
  ExpectFormat(__LINE__, 32, "5|2", "%I32d|%d", big, 2);
  ExpectFormat(__LINE__, 32, "5|2", "%I64I32d|%d", big, 2);
  ExpectFormat(__LINE__, 32, "4294967301|2", "%I32Id|%d", big, 2);
  ExpectFormat(__LINE__, 32, "4294967301|2", "%lI32d|%d", big, 2);  // I32 clears only I64's flag
  ExpectFormat(__LINE__, 32, "100000005", "%I64x", big);
  ExpectFormat(__LINE__, 32, "5|2", "%Nd|%wd", 5, 2);
  ExpectFormat(__LINE__, 32, "-1|-1", "%hhhd|%lhd", 0x1FF, -1LL);  // flags combine, none clears another
}

TEST(SecVsnprintfImplTest, UnknownIDropsTheConversion) {
  // clang-format off
  const TextRow rows[] = {
      {__LINE__, 16, "%Iz", "Iz"},     {__LINE__, 16, "%-5Iz", "Iz"}, {__LINE__, 16, "%I6x", "I6x"},
      {__LINE__, 16, "ab%I", "abI"},   {__LINE__, 16, "%I3", "I3"},   {__LINE__, 16, "%5.2Ic", "Ic"},
      {__LINE__, 16, "%I%%", "I%"},    {__LINE__, 3, "ab%I", "abI"},
  };
  // clang-format on
  for (const auto& r : rows) ExpectFormat(r.line, r.size, r.expected, r.format);
}

// Every '*' and every conversion takes its own value in order; on AArch64
// va_list is a struct, so a list handed on by value would repeat values.
TEST(SecVsnprintfImplTest, ArgumentsAreTakenInOrder) {
  ExpectFormat(__LINE__, 128, "   42|ab|  1.50|-7|x|abc|2.250000|9|0x10|€|" + std::string(9, ' ') + "3.0",
               "%*d|%s|%*.*f|%lld|%c|%.*s|%Lf|%hd|%p|%s|%*.1f", 5, 42, "ab", 6, 2, 1.5, -7LL, 'x', 3, "abcdef", 2.25L,
               9, reinterpret_cast<void*>(0x10), "\xE2\x82\xAC", 12, 3.0);
  // A skipped floating-point conversion still takes its value.
  ExpectFormat(__LINE__, 64, "a|b|7", "a|%.214748012f%s|%d", 1.0, "b", 7);
  ExpectFormat(__LINE__, 64, "1|2|3.0|4", "%d|%*d|%.1f|%d", 1, 1, 2, 3.0, 4);
}

TEST(SecVsnprintfImplTest, FieldAssembly) {
  ExpectFormat(__LINE__, 8, "   -5", "%5d", -5);
  ExpectFormat(__LINE__, 8, "-0005", "%05d", -5);
  ExpectFormat(__LINE__, 8, "-5   |", "%-05d|", -5);
  ExpectFormat(__LINE__, 32, "0x0000ff", "%#08x", 255);
  // Padding alone overruns the destination.
  ExpectFormat(__LINE__, 8, std::string(99, ' ') + "1", "%100d", 1);
  ExpectFormat(__LINE__, 8, "1" + std::string(99, ' '), "%-100d", 1);
  ExpectFormat(__LINE__, 8, "-" + std::string(98, '0') + "1", "%0100d", -1);
  ExpectFormat(__LINE__, 4, "abc", "%s", "abc");
  ExpectFormat(__LINE__, 4, "abc ", "%-4s", "abc");
}

TEST(SecVsnprintfImplTest, WideTextCountsWideCharacters) {
  testkit::Utf8Locale utf8;
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ExpectFormat(__LINE__, 16, "    \xE2\x82\xAC", "%5ls", L"\u20AC");
  ExpectFormat(__LINE__, 16, "\xE2\x82\xAC  |", "%-3ls|", L"\u20AC");
  ExpectFormat(__LINE__, 16, "ab\xE2\x82\xAC", "%ls", L"ab\u20AC");
  ExpectFormat(__LINE__, 4, "ab\xE2\x82\xAC", "%ls", L"ab\u20AC");  // cut inside a character
  const wchar_t bad[] = {L'x', testkit::kRefusedInUtf8, 0};
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 16, "ab%ls", bad), 16, "", SEC_FORMAT_ERROR);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 16, "%lc", testkit::kRefusedInUtf8), 16, "", SEC_FORMAT_ERROR);
}

TEST(SecVsnprintfImplTest, RefusesCallsItCannotServe) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ViaSecVsnprintfImpl(nullptr, 4, "abc"), SEC_FORMAT_ERROR);
  EXPECT_EQ(ViaSecVsnprintfImpl(buf, 0, "abc"), SEC_FORMAT_ERROR);
  EXPECT_EQ(ViaSecVsnprintfImpl(buf, SEC_MEM_MAX_LEN + 1, "abc"), SEC_FORMAT_ERROR);
  EXPECT_EQ(std::string(buf, 4), "xxxx");
  EXPECT_EQ(ViaSecVsnprintfImpl(buf, 4, nullptr), SEC_FORMAT_ERROR);
  EXPECT_EQ(std::string(buf, 4), std::string("\0xxx", 4));
  EXPECT_EQ(ViaSecVsnprintfImpl(buf, SEC_MEM_MAX_LEN, "abc"), 3);  // the largest size is accepted
  EXPECT_STREQ(buf, "abc");
}

TEST(SecVsnprintfImplTest, SizeSweepKeepsEveryPrefix) {
  const char* format = "%s=%d|%08x|%-10s|%5ls|%.3f|%%|%c";
  const std::string full = "key=-12|0000beef|left      |   wi|2.500|%|z";
  for (size_t size = 1; size <= full.size() + 2; ++size) {
    SCOPED_TRACE(size);
    ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, size, format, "key", -12, 0xBEEF, "left", L"wi", 2.5, 'z'), size, full,
                  testkit::ResultFor(size, full));
  }
}

// The C library's text of the format, checked at every destination size
// from one byte to 300 beyond it: the loop writes a conversion only with
// kLeanRoom and its width to spare, so sizes far beyond the text find
// every handover.
template <typename... Args>
void ExpectAtEverySize(int line, const char* format, Args... args) {
  char want[1024];
  const int n = std::snprintf(want, sizeof want, format, args...);
  ASSERT_GE(n, 0);
  const std::string expected(want, static_cast<size_t>(n));  // may hold a NUL ("%c" of 0)
  for (size_t size = 1; size <= expected.size() + 300; ++size) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    ExpectFormat(line, size, expected, format, args...);
  }
}

// Text and bare conversion specifications are written by a loop of their
// own while they fit with room to spare, and the general engine takes over
// from the first part that does not, or that is no bare conversion
// specification: at every size from one byte to 300 beyond the text, the
// bytes and result are the C library's, wherever the handover falls
// (within or at a text, before an integer or a string, after a string that
// fills the destination exactly).
TEST(SecVsnprintfImplTest, EveryHandoverKeepsTheBytes) {
  const std::string longer(40, 'q');
  const std::string longest(300, 'r');
  ExpectAtEverySize(__LINE__, "%d %d %d %d %d %d %d %d", 1, -22, 333, -4444, 55555, -666666, 7777777, INT_MIN);
  ExpectAtEverySize(__LINE__, "%u|%x|%X|%i", 4000000000u, 0xdeadbeefu, 0xabcu, -5);
  ExpectAtEverySize(__LINE__, "%lld,%llu,%llx,%ld,%lx", INT64_MIN, UINT64_MAX, 0x123456789abcdefULL, -1L, 0xffL);
  ExpectAtEverySize(__LINE__, "a text of more than thirty-three chars, then %d and %s", 42, "a string");
  ExpectAtEverySize(__LINE__, "%s<%s>%s", "", longer.c_str(), longest.c_str());
  ExpectAtEverySize(__LINE__, "%c%c%c=%s", 'a', 'b', 0, "d");
  for (size_t size = 1; size <= 12; ++size) ExpectFormat(__LINE__, size, "(null)|", "%s|", nullptr);
  ExpectAtEverySize(__LINE__, "%d then %08x and %-10s, %%, %5d", 12, 0xbeefu, "left", 7);
  ExpectAtEverySize(__LINE__, "%s%p", longer.c_str(), static_cast<void*>(nullptr));
  // Flags '-' and '0' and widths, up to the widest the loop takes and one
  // beyond, with short and long strings.
  // A format that starts with a field goes to the general engine at once,
  // so these start with text.
  ExpectAtEverySize(__LINE__, "<%5d|%-5d|%05d|%-05d|%0-6i|%3d|%08x|%-8X|%012lld|%5u", -42, -42, -42, 42, -7, 12345,
                    0xbeefu, 0xabcu, -5LL, 0u);
  ExpectAtEverySize(__LINE__, "<%10s|%-10s|%5s|%-3s|%05s", "left", "right", "longer", "", "z");
  ExpectAtEverySize(__LINE__, "<%50s|%-50s|%45s|%10s", longer.c_str(), longer.c_str(), longer.c_str(), longer.c_str());
  ExpectAtEverySize(__LINE__, "<%40s", longer.c_str());
  ExpectAtEverySize(__LINE__, "<%5s", longest.c_str());
  ExpectAtEverySize(__LINE__, "<%255d|%256d|%-255s|", 1, 2, "x");
}

// A format that is one double alone takes a way of its own, the engine's
// digits or the C library's (a precision beyond 17, a field beyond the
// record's buffer); with anything else in the format, the general engine.
TEST(SecVsnprintfImplTest, LoneDoubleKeepsTheBytes) {
  ExpectAtEverySize(__LINE__, "%e", 1.5);
  ExpectAtEverySize(__LINE__, "%e", -1.5e100);  // as long as the longest "%e" text
  ExpectAtEverySize(__LINE__, "%.3f", -2.5);
  ExpectAtEverySize(__LINE__, "%g", 1e-300);
  ExpectAtEverySize(__LINE__, "%.17g", 0.1);
  ExpectAtEverySize(__LINE__, "%E", -HUGE_VAL);
  ExpectAtEverySize(__LINE__, "%f", NAN);
  ExpectAtEverySize(__LINE__, "%.0f", 0.5);
  ExpectAtEverySize(__LINE__, "%.20f", 1.0 / 3);
  ExpectAtEverySize(__LINE__, "%.300e", 1.0);
  ExpectAtEverySize(__LINE__, "%.1f", 1e300);
  ExpectAtEverySize(__LINE__, "%.2e%d", 12345.678, 7);
  ExpectAtEverySize(__LINE__, "%.3f ", 3.14159);
  ExpectAtEverySize(__LINE__, "%.5d", 42);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 16, "%.3q", 1.0), 16, "", SEC_FORMAT_ERROR);
}

// A text or a string that fills the destination exactly leaves the call
// running, so a later invalid conversion specification still makes it an
// error, as a cut does not.
TEST(SecVsnprintfImplTest, ExactlyFullThenInvalidIsAnError) {
  const std::string longer(40, 'q');
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 3, "abc%y"), 3, "", SEC_FORMAT_ERROR);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 2, "abc%y"), 2, "abc", SEC_FORMAT_TRUNCATED);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 40, "%s%y", longer.c_str()), 40, "", SEC_FORMAT_ERROR);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 40, "%s%s%y", longer.c_str(), ""), 40, "", SEC_FORMAT_ERROR);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 39, "%s%y", longer.c_str()), 39, longer, SEC_FORMAT_TRUNCATED);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 43, "%d %s%y", 12, longer.c_str()), 43, "", SEC_FORMAT_ERROR);
  ExpectOutcome(RunFormat(ViaSecVsnprintfImpl, 42, "%d %s%y", 12, longer.c_str()), 42, "12 " + longer,
                SEC_FORMAT_TRUNCATED);
}

}  // namespace

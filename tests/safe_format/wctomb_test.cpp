// wctomb: the C standard's function over the C library's wcrtomb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "testkit/format_check.h"
#include "testkit/libc_wide.h"

namespace {

TEST(WctombTest, StoresTheBytesWithoutTerminator) {
  testkit::Utf8Locale utf8;
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  char buf[8];
  std::memset(buf, 'G', sizeof buf);
  EXPECT_EQ(wctomb(buf, 0x20AC), 3);
  EXPECT_EQ(std::memcmp(buf, "\xE2\x82\xACGGGGG", 8), 0);
  EXPECT_EQ(wctomb(buf, L'A'), 1);
  EXPECT_EQ(buf[0], 'A');
  EXPECT_EQ(wctomb(buf, 0x110000), 4);  // beyond Unicode: passed on, not clamped
  EXPECT_EQ(std::memcmp(buf, "\xF4\x90\x80\x80", 4), 0);
  const int surrogate = wctomb(buf, 0xD800);
  if (testkit::kSurrogateD800.empty()) {
    EXPECT_EQ(surrogate, -1);
  } else {
    ASSERT_EQ(surrogate, 3);
    EXPECT_EQ(std::string_view(buf, 3), testkit::kSurrogateD800);
  }
  EXPECT_EQ(wctomb(buf, testkit::kRefusedInUtf8), -1);
}

// glibc's "C" locale is ASCII; bionic's converts as UTF-8 there too.
TEST(WctombTest, TheCLocale) {
  char buf[8];
  EXPECT_EQ(wctomb(buf, 0x20AC), testkit::kCLocaleIsUtf8 ? 3 : -1);
  EXPECT_EQ(wctomb(buf, L'z'), 1);
}

// Each row of the C library's answers, both ways, in both locales; the C
// checks that run on bionic itself read the same table.
TEST(WctombTest, TheCLibrarysAnswersBothWays) {
  for (const bool in_utf8 : {false, true}) {
    testkit::Utf8Locale utf8;
    if (!in_utf8) std::setlocale(LC_ALL, "C");
    if (in_utf8 && !utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    for (const TestkitWideAnswer& row : testkit::kWideAnswers) {
      SCOPED_TRACE(testing::Message() << std::hex << "U+" << row.wc << (in_utf8 ? " in C.UTF-8" : " in C"));
      const std::string_view bytes = row.bytes;
      const int to_bytes = in_utf8 ? row.wctomb_utf8 : row.wctomb_c;
      const int to_wide = in_utf8 ? row.mbtowc_utf8 : row.mbtowc_c;
      char buf[8];
      ASSERT_EQ(wctomb(buf, static_cast<wchar_t>(row.wc)), to_bytes);
      if (to_bytes > 0) {
        EXPECT_EQ(std::string_view(buf, bytes.size()), bytes);
      }
      wchar_t wc = 0;
      ASSERT_EQ(mbtowc(&wc, bytes.data(), bytes.size()), to_wide);
      if (to_wide > 0) {
        EXPECT_EQ(static_cast<unsigned long>(wc), row.wc);
      }
    }
  }
}

// The encodings are stateless, so asking for shift states gives 0.
TEST(WctombTest, NullDestinationAsksForShiftStates) {
  EXPECT_EQ(wctomb(nullptr, L'A'), 0);
  testkit::Utf8Locale utf8;
  EXPECT_EQ(wctomb(nullptr, 0x20AC), 0);
}

}  // namespace

// vsprintf_s: argument checks and the engine's results turned into -1.
#include <gtest/gtest.h>

#include <string>

#include "testkit/format_check.h"

using testkit::RunFormat;
using testkit::ViaVsprintfS;

namespace {

struct Row {
  int line;
  size_t size;
  const char* format;
  int result;
  std::string dest;  // what the destination begins with afterwards
};

TEST(VsprintfSTest, ResultsAndWhatTheyLeave) {
  // clang-format off
  const Row rows[] = {
      {__LINE__, 10, "abc", 3, std::string("abc\0", 4)},
      {__LINE__, 4, "abc", 3, std::string("abc\0", 4)},
      {__LINE__, 1, "", 0, std::string(1, '\0')},
      {__LINE__, 3, "abc", -1, std::string("\0b\0", 3)},  // truncated: only the first byte is cleared
      {__LINE__, 8, "abc%", -1, std::string("\0bc", 3)},   // invalid: likewise
      {__LINE__, 8, "%", -1, std::string(1, '\0')},
      {__LINE__, 8, "%5.5.5d", -1, std::string(1, '\0')},
  };
  // clang-format on
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    const auto o = RunFormat(ViaVsprintfS, r.size, r.format);
    EXPECT_TRUE(o.guardIntact);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(o.dest.substr(0, r.dest.size()), r.dest);
  }
}

TEST(VsprintfSTest, RefusedArgumentsWriteNothingOrTheTerminator) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ViaVsprintfS(nullptr, 4, "abc"), -1);
  EXPECT_EQ(ViaVsprintfS(buf, 0, "abc"), -1);
  EXPECT_EQ(ViaVsprintfS(buf, SEC_MEM_MAX_LEN + 1, "abc"), -1);
  EXPECT_EQ(std::string(buf, 4), "xxxx");
  EXPECT_EQ(ViaVsprintfS(buf, 4, nullptr), -1);
  EXPECT_EQ(std::string(buf, 4), std::string("\0xxx", 4));
  EXPECT_EQ(ViaVsprintfS(buf, SEC_MEM_MAX_LEN, "ab"), 2);
  EXPECT_STREQ(buf, "ab");
}

// The caller's list is copied, not consumed: the same list serves twice.
TEST(VsprintfSTest, LeavesTheCallersListUnread) {
  auto twice = [](char* d, size_t n, const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    char first[16];
    const int a = vsprintf_s(first, sizeof first, f, ap);
    const int b = vsprintf_s(d, n, f, ap);
    va_end(ap);
    return a == b && std::string(first) == d ? b : -100;
  };
  char buf[16];
  EXPECT_EQ(twice(buf, sizeof buf, "%d-%s", 7, "x"), 3);
  EXPECT_STREQ(buf, "7-x");
}

}  // namespace

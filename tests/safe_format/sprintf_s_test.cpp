// sprintf_s: the variadic form of vsprintf_s.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// The calls below pass %n on purpose, to see it refused; -Wformat would
// reject them.
#define SAFE_FORMAT_NO_FORMAT_CHECK
#include "include/safe_format.h"
#include "testkit/format_check.h"

using testkit::RunFormat;
using testkit::ViaSecVsnprintfImpl;
using testkit::ViaVsprintfS;

namespace {

TEST(SprintfSTest, FormatsOrFailsWithAnEmptyDestination) {
  char buf[16];
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%s=%d|%5.1f", "k", -3, 2.25), 10);
  EXPECT_STREQ(buf, "k=-3|  2.2");
  EXPECT_EQ(sprintf_s(buf, 4, "%d", 12345), -1);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%n", nullptr), -1);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(sprintf_s(nullptr, sizeof buf, "x"), -1);
  EXPECT_EQ(sprintf_s(buf, 0, "x"), -1);
}

// What the engine leaves for a format, as vsprintf_s reports it: a negative
// result becomes -1 with the first byte cleared.
template <typename... Args>
testkit::FormatOutcome EngineOutcome(size_t size, const char* format, Args... args) {
  auto o = RunFormat(ViaSecVsnprintfImpl, size, format, args...);
  if (o.result < 0) {
    o.result = -1;
    o.dest[0] = '\0';
  }
  return o;
}

// Both checked entries leave, byte for byte, what the engine leaves for the
// same format in a destination of size bytes, and the text itself when it
// fits (a null text: the format is invalid).
template <typename... Args>
void ExpectLikeTheEngine(size_t size, const char* expected, const char* format, Args... args) {
  SCOPED_TRACE(testing::Message() << format << ", size " << size);
  const auto engine = EngineOutcome(size, format, args...);
  using Entry = int (*)(char*, size_t, const char*, ...);
  for (const Entry entry : {Entry{sprintf_s}, Entry{ViaVsprintfS}}) {
    const auto o = RunFormat(entry, size, format, args...);
    EXPECT_TRUE(o.guardIntact);
    EXPECT_EQ(o.result, engine.result);
    EXPECT_EQ(o.dest, engine.dest);
    const std::string text = expected != nullptr ? expected : "";
    if (expected != nullptr && size > text.size()) {
      EXPECT_EQ(o.result, static_cast<int>(text.size()));
      EXPECT_EQ(o.dest.substr(0, text.size() + 1), text + '\0');
    } else {
      EXPECT_EQ(o.result, -1);
    }
  }
}

// A format that is one bare "%d", "%i", "%u", "%x", "%X" or "%s" and nothing
// else takes a way of its own: at every destination size from one byte to
// two beyond the text. The neighbours at the end take the engine's way.
TEST(SprintfSTest, LoneIntegerLeavesWhatTheEngineLeaves) {
  struct Row {
    const char* format;
    int value;
    const char* text;
  };
  // clang-format off
  const Row rows[] = {
      {"%d", 0, "0"}, {"%d", 7, "7"}, {"%d", 9, "9"}, {"%d", 10, "10"}, {"%d", 12345, "12345"},
      {"%d", 99999999, "99999999"}, {"%d", 100000000, "100000000"}, {"%d", INT_MAX, "2147483647"},
      {"%d", -1, "-1"}, {"%d", INT_MIN, "-2147483648"}, {"%i", -12345, "-12345"},
      {"%u", -1, "4294967295"}, {"%u", INT_MIN, "2147483648"},
      {"%x", 0, "0"}, {"%x", 15, "f"}, {"%x", 16, "10"}, {"%x", 0xabc, "abc"}, {"%x", 0x9fa0, "9fa0"},
      {"%x", 0x10000, "10000"}, {"%x", 0xfedcba, "fedcba"}, {"%x", 0x1000000, "1000000"},
      {"%x", 0x12345678, "12345678"}, {"%x", static_cast<int>(0xdeadbeefu), "deadbeef"},
      {"%X", 0xa, "A"}, {"%X", 0x9F, "9F"}, {"%X", 0x7ABCDEF, "7ABCDEF"}, {"%X", -1, "FFFFFFFF"},
      {"%d ", 42, "42 "}, {" %d", 42, " 42"}, {"%o", 8, "10"}, {"%c", 'A', "A"}, {"%%", 1, "%"},
  };
  // clang-format on
  for (const Row& r : rows) {
    for (size_t size = 1; size <= std::strlen(r.text) + 2; ++size) ExpectLikeTheEngine(size, r.text, r.format, r.value);
  }
}

// A lone "%s": strings that end in the first or second aligned block (read
// inline) and beyond (copied as scanned where that is built), at every
// offset within a block, the null pointer, and the neighbours; the
// destination one short, exactly full, one over, and a byte.
TEST(SprintfSTest, LoneStringLeavesWhatTheEngineLeaves) {
  alignas(64) char bytes[1200];
  for (size_t length : {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 64, 100, 1000}) {
    for (size_t offset = 0; offset < 32; offset += length < 100 ? 1 : 7) {
      std::memset(bytes, 'z', sizeof bytes);
      char* const s = bytes + offset;
      for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>('a' + i % 26);
      s[length] = '\0';
      for (size_t size : {length, length + 1, length + 2, size_t{1}, size_t{2}}) {
        if (size == 0) continue;
        ExpectLikeTheEngine(size, s, "%s", s);
      }
    }
  }
  for (size_t size = 1; size <= 8; ++size) {
    ExpectLikeTheEngine(size, "(null)", "%s", static_cast<const char*>(nullptr));
    ExpectLikeTheEngine(size, "ab ", "%s ", "ab");
    ExpectLikeTheEngine(size, "ab", "%2s", "ab");
  }
  ExpectLikeTheEngine(4, nullptr, "%", 0);
  ExpectLikeTheEngine(4, nullptr, "%\xe4", 0);  // no road but the general engine's from 0x80 on
  ExpectLikeTheEngine(4, "", "", 0);
}

// The lone integer's digits against the C library's over values of every
// length and digit, in both cases of hexadecimal.
TEST(SprintfSTest, LoneIntegerDigitsOverManyValues) {
  const char* const formats[] = {"%d", "%u", "%x", "%X"};
  std::uint32_t v = 0;
  for (int i = 0; i < 200000; ++i) {
    const int value = static_cast<int>(v >> (i % 32));
    for (const char* format : formats) {
      char got[16], want[16];
      const int r = sprintf_s(got, sizeof got, format, value);
      const int w = std::snprintf(want, sizeof want, format, value);
      ASSERT_EQ(r, w) << format << " " << value;
      ASSERT_STREQ(got, want) << format << " " << value;
    }
    v = v * 1664525u + 1013904223u;
  }
}

}  // namespace

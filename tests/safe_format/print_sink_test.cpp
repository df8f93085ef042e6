// The sink's write operations: what fits is stored, the rest cut as by
// single-character writes, and a conversion failure told apart from a full
// destination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "safe_format/print_sink.h"
#include "testkit/format_check.h"
#include "testkit/libc_wide.h"

namespace {

using sec::SecPrintSink;

struct SinkFixture {
  char dest[24];
  SecPrintSink sink;
  explicit SinkFixture(int size) {
    std::memset(dest, 'G', sizeof dest);
    sec::SinkInit(&sink, dest, size);
  }
  std::string stored() const { return std::string(dest, static_cast<size_t>(sink.cursor - dest)); }
};

TEST(SinkWriteTextTest, CutsWhereSingleWritesWould) {
  // Sizes around the block-copy thresholds (2, 4, 8, 16 bytes).
  const std::string text = "0123456789abcdefghij";
  for (int size = 0; size <= 16; ++size) {
    for (int n : {1, 2, 3, 7, 8, 9, 15, 16, 17, 20}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " n " << n);
      SinkFixture f(size);
      sec::SinkWriteText(&f.sink, text.data(), n);
      const int fits = n <= size ? n : size;
      EXPECT_EQ(f.stored(), text.substr(0, static_cast<size_t>(fits)));
      EXPECT_EQ(f.sink.written, n <= size ? n : -1);
      EXPECT_EQ(f.sink.remaining, n <= size ? size - n : -1);
      EXPECT_EQ(f.dest[fits], 'G');  // nothing past what fits
    }
  }
}

TEST(SinkWriteTextTest, NothingIsStoredOnceFull) {
  SinkFixture f(3);
  sec::SinkWriteText(&f.sink, "abcd", 4);
  sec::SinkWriteRun(&f.sink, 'x', 5);
  sec::SinkWriteChar(&f.sink, 'y');
  sec::SinkWriteText(&f.sink, "z", 1);
  EXPECT_EQ(f.stored(), "abc");
  EXPECT_EQ(f.sink.written, -1);
  EXPECT_LT(f.sink.remaining, 0);
  EXPECT_EQ(f.dest[3], 'G');
}

TEST(SinkWriteRunTest, CutsWhereSingleWritesWould) {
  for (int size = 0; size <= 16; ++size) {
    for (int n : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 20}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " n " << n);
      SinkFixture f(size);
      sec::SinkWriteRun(&f.sink, '0', n);
      const int fits = n <= size ? n : size;
      EXPECT_EQ(f.stored(), std::string(static_cast<size_t>(fits), '0'));
      EXPECT_EQ(f.sink.written, n <= size ? n : -1);
      EXPECT_EQ(f.dest[fits], 'G');
    }
  }
}

TEST(SinkWriteRunTest, FillsOrCuts) {
  SinkFixture f(8);
  sec::SinkWriteRun(&f.sink, ' ', 0);
  sec::SinkWriteRun(&f.sink, ' ', -3);
  EXPECT_EQ(f.sink.written, 0);
  sec::SinkWriteRun(&f.sink, '0', 5);
  EXPECT_EQ(f.sink.written, 5);
  sec::SinkWriteRun(&f.sink, ' ', 214748360);
  EXPECT_EQ(f.stored(), "00000   ");
  EXPECT_EQ(f.sink.written, -1);
  EXPECT_EQ(f.dest[8], 'G');
}

TEST(SinkClaimTest, AllOrNothing) {
  SinkFixture f(8);
  char* at = sec::SinkClaim(&f.sink, 5);
  ASSERT_EQ(at, f.dest);
  std::memcpy(at, "12345", 5);
  EXPECT_EQ(f.sink.written, 5);
  EXPECT_EQ(f.sink.remaining, 3);
  EXPECT_EQ(sec::SinkClaim(&f.sink, 4), nullptr);  // does not fit: nothing changes
  EXPECT_EQ(f.sink.written, 5);
  EXPECT_EQ(f.sink.remaining, 3);
  EXPECT_EQ(sec::SinkClaim(&f.sink, 3), f.dest + 5);  // exactly what is left
  EXPECT_EQ(f.sink.remaining, 0);
}

// The end rules, one row per combination of written and remaining that a
// call can leave.
TEST(SinkFinishTest, OneTerminatorAndTheResult) {
  const struct {
    int line;
    int size;
    const char* text;
    bool fail;  // an invalid format or failed conversion after the text
    int result;
    const char* dest;  // up to the terminator
    // clang-format off
  } rows[] = {
      {__LINE__, 4, "", false, 0, ""},
      {__LINE__, 4, "abc", false, 3, "abc"},
      {__LINE__, 4, "abcd", false, SEC_FORMAT_TRUNCATED, "abc"},   // filled: no room for the terminator
      {__LINE__, 4, "abcdef", false, SEC_FORMAT_TRUNCATED, "abc"},  // a character did not fit
      {__LINE__, 4, "ab", true, SEC_FORMAT_ERROR, ""},
      {__LINE__, 4, "abcd", true, SEC_FORMAT_ERROR, ""},  // filled, then the fault
      {__LINE__, 1, "", true, SEC_FORMAT_ERROR, ""},
      {__LINE__, 1, "a", false, SEC_FORMAT_TRUNCATED, ""},
  };
  // clang-format on
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    SinkFixture f(r.size);
    sec::SinkWriteText(&f.sink, r.text, static_cast<int>(std::strlen(r.text)));
    if (r.fail) sec::SinkFail(&f.sink);
    EXPECT_EQ(sec::SinkFinish(&f.sink, r.size), r.result);
    EXPECT_STREQ(f.dest, r.dest);
    EXPECT_EQ(f.dest[r.size], 'G');
  }
}

TEST(SinkWriteWideTextTest, FailureIsAnErrorNotATruncation) {
  testkit::Utf8Locale utf8;
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  SinkFixture f(16);
  const wchar_t text[] = {L'a', 0x20AC, testkit::kRefusedInUtf8, L'b'};
  sec::SinkWriteWideText(&f.sink, text, 4);
  EXPECT_EQ(f.stored(), "a\xE2\x82\xAC");  // stops at the refused character
  EXPECT_EQ(f.sink.written, -1);
  EXPECT_GE(f.sink.remaining, 0);  // so the engine reports SEC_FORMAT_ERROR
}

// Only ASCII is stored as it is; from 0x80 on the locale's encoding decides.
TEST(SinkWriteWideTextTest, ConvertsEverythingAboveAscii) {
  const wchar_t text[] = {0x7F, 0x80};
  {
    SinkFixture f(16);
    sec::SinkWriteWideText(&f.sink, text, 2);
#if defined(__BIONIC__)
    // UTF-8 in the C locale too.
    EXPECT_EQ(f.stored(), "\x7F\xC2\x80");
    EXPECT_EQ(f.sink.written, 3);
#else
    // glibc's and musl's C locale have no form for 0x80.
    EXPECT_EQ(f.stored(), "\x7F");
    EXPECT_EQ(f.sink.written, -1);
#endif
  }
  testkit::Utf8Locale utf8;
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  SinkFixture f(16);
  sec::SinkWriteWideText(&f.sink, text, 2);
  EXPECT_EQ(f.stored(), "\x7F\xC2\x80");
  EXPECT_EQ(f.sink.written, 3);
}

TEST(SinkWriteWideTextTest, MultibyteCharacterCutByTheDestination) {
  testkit::Utf8Locale utf8;
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  SinkFixture f(2);
  const wchar_t text[] = {0x20AC};
  sec::SinkWriteWideText(&f.sink, text, 1);
  EXPECT_EQ(f.stored(), "\xE2\x82");
  EXPECT_EQ(f.sink.written, -1);
  EXPECT_LT(f.sink.remaining, 0);  // a truncation
  EXPECT_EQ(f.dest[2], 'G');
}

}  // namespace

// The bare "%s" scans: a short string's length from two aligned blocks, and
// the one-pass copy of a long string, cut as a text write of its length.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "safe_format/string_copy.h"
#include "testkit/format_check.h"
#include "testkit/guard_pages.h"

#if defined(SEC_ONE_PASS_STRING)
// The loader's pick (string_copy.cpp): hidden, and linked in with the
// library's objects.
extern "C" decltype(&sec::CopyStringWithin) SecResolveCopyString();
#endif

namespace {

using sec::SecPrintSink;

// A string of length chars at offset from a 256-byte boundary, followed by
// its terminator and by bytes that are not zero.
struct PlacedString {
  alignas(256) char bytes[4096 + 512];
  const char* Place(size_t offset, size_t length) {
    std::memset(bytes, 'z', sizeof bytes);
    for (size_t i = 0; i < length; ++i) bytes[offset + i] = static_cast<char>('a' + i % 26);
    bytes[offset + length] = '\0';
    return bytes + offset;
  }
};

TEST(ShortStringLengthTest, TerminatorInTheFirstTwoBlocks) {
  PlacedString placed;
  for (size_t offset = 0; offset < 2 * sec::kByteBlock; ++offset) {
    for (size_t length = 0; length <= 3 * sec::kByteBlock; ++length) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
      const char* s = placed.Place(offset, length);
      const size_t known = 2 * sec::kByteBlock - offset % sec::kByteBlock;  // chars the two blocks hold
      size_t found = 12345;
      EXPECT_EQ(sec::ShortStringLength(s, &found), length < known);
      if (length < known) {
        EXPECT_EQ(found, length);
      }
    }
  }
}

#if defined(SEC_ONE_PASS_STRING)
using CopyFn = size_t (*)(char*, const char*, size_t);

// What CopyStringAvx512 needs; the compiler's check, as the resolver,
// also asks whether the system keeps the mask and ZMM registers.
bool RunsAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
}

// Every copy the loader picks from, where the processor runs it.
std::vector<std::pair<const char*, CopyFn>> Copies() {
  std::vector<std::pair<const char*, CopyFn>> v{{"CopyStringTwice", sec::CopyStringTwice}};
  if (__builtin_cpu_supports("avx2")) v.emplace_back("CopyStringAvx2", sec::CopyStringAvx2);
  if (RunsAvx512()) v.emplace_back("CopyStringAvx512", sec::CopyStringAvx512);
  return v;
}

// The loader's pick is the widest copy the processor runs, so that the
// tests below run the copy that the library uses here.
TEST(CopyStringWithinTest, ResolverPicksTheWidestCopy) {
  const CopyFn want = RunsAvx512()                     ? sec::CopyStringAvx512
                      : __builtin_cpu_supports("avx2") ? sec::CopyStringAvx2
                                                       : sec::CopyStringTwice;
  EXPECT_EQ(SecResolveCopyString(), want);
}

// copy(d, s, room) against the contract: min(length, room) chars copied
// and returned, and the canaries of d past them (d[-1] included) untouched.
// The case is described only when it fails: the sweeps below make millions.
void ExpectCopy(const char* name, CopyFn copy, char* d, size_t d_size, const char* s, size_t length, size_t room) {
  const size_t n = copy(d, s, room);
  const size_t want = length < room ? length : room;
  const bool copied = n == want && std::string_view(d, n) == std::string_view(s, want);
  const bool kept =
      d[-1] == 'G' && std::string_view(d + n, d_size - n).find_first_not_of('G') == std::string_view::npos;
  if (!copied || !kept) {
    ADD_FAILURE() << name << " length " << length << " s at " << (reinterpret_cast<std::uintptr_t>(s) & 255) << " d at "
                  << (reinterpret_cast<std::uintptr_t>(d) & 63) << " room " << room << ": returned " << n << " for "
                  << want << (copied ? "" : ", copied other chars") << (kept ? "" : ", stored outside the copy");
  }
}

TEST(CopyStringWithinTest, CopiesUpToTheTerminatorOrTheRoom) {
  // Every length up to 300, across the first partial block, the single
  // 32- and 64-byte blocks, the rounds of 128 and 256 bytes and the
  // terminator's place in a round, and lengths around 1,000 and 4,096;
  // every offset of s from a 256-byte boundary, so that a round starts
  // after every count of single blocks, with d shifted against it by the
  // length, so that every shift between the two meets every length class;
  // rooms one short, exactly full and one over, and around the block and
  // round edges.
  PlacedString placed;
  alignas(64) static char out[64 + 4096 + 400];
  std::vector<size_t> lengths;
  for (size_t l = 0; l <= 300; ++l) lengths.push_back(l);
  for (size_t l : {511, 512, 513, 999, 1000, 1001, 1023, 1024, 1025, 4095, 4096, 4097}) lengths.push_back(l);
  for (const auto& [name, copy] : Copies()) {
    for (size_t length : lengths) {
      for (size_t offset = 0; offset < 256; ++offset) {
        const char* s = placed.Place(offset, length);
        char* d = out + 64 + (offset + length) % 64;
        const size_t d_size = length + 300;
        for (size_t room : {size_t{0},   size_t{1},   length - 1,  length,      length + 1,  size_t{31},  size_t{32},
                            size_t{33},  size_t{63},  size_t{64},  size_t{65},  size_t{127}, size_t{128}, size_t{129},
                            size_t{160}, size_t{161}, size_t{255}, size_t{256}, size_t{257}, length + 200}) {
          if (room > length + 200) continue;  // length - 1 of length 0
          std::memset(d - 1, 'G', d_size + 1);
          ExpectCopy(name, copy, d, d_size, s, length, room);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Strings that end right before an unreadable page, copied to the start of
// a page that follows an unreadable one and to the end of one that comes
// before one: a read past the terminator, or a store before d or past the
// copy, faults where the canaries do not see it.
TEST(CopyStringWithinTest, ReadsAndStoresOnlyItsRange) {
  const testkit::GuardPages pages;
  ASSERT_TRUE(pages.ok());
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (const auto& [name, copy] : Copies()) {
    for (size_t length = 0; length <= 1100; length += length < 300 ? 1 : 13) {
      char* s = pages.FirstEnd() - length - 1;
      std::memset(s, 'x', length);
      s[length] = '\0';
      for (size_t room : {length > 0 ? length - 1 : 0, length, length + 1, length + 4096}) {
        const size_t want = length < room ? length : room;
        char* const start = pages.SecondEnd() - page;
        for (char* d : {start, start + 1, start + 33, start + 63, pages.SecondEnd() - want}) {
          SCOPED_TRACE(testing::Message()
                       << name << " length " << length << " room " << room << " d at " << (d - start));
          std::memset(start, 'G', page);
          ASSERT_EQ(copy(d, s, room), want);
          EXPECT_EQ(std::string_view(d, want).find_first_not_of('x'), std::string_view::npos);
          const std::string_view after(d + want, static_cast<size_t>(pages.SecondEnd() - d) - want);
          EXPECT_EQ(after.find_first_not_of('G'), std::string_view::npos) << "stored past the copy";
        }
      }
    }
  }
}

#endif

// The bare "%s" through the engine with a string that ends right before an
// unreadable page and a destination whose last byte is right before another:
// any read past the terminator or store past the destination faults. Short
// and long strings, the destination one short, exactly full and one over.
TEST(BareStringTest, ReadsAndWritesNothingPastItsRange) {
  const testkit::GuardPages pages;
  ASSERT_TRUE(pages.ok());
  for (size_t length = 0; length <= 600; length += length < 300 ? 1 : 37) {
    char* s = pages.FirstEnd() - length - 1;
    std::memset(s, 'x', length);
    s[length] = '\0';
    for (size_t size : {length + 2, length + 1, length, length > 0 ? length - 1 : 1}) {
      if (size == 0) continue;
      SCOPED_TRACE(testing::Message() << "length " << length << " size " << size);
      char* d = pages.SecondEnd() - size;
      const int r = testkit::ViaSecVsnprintfImpl(d, size, "%s", s);
      if (length < size) {
        EXPECT_EQ(r, static_cast<int>(length));
        EXPECT_EQ(std::string(d), std::string(length, 'x'));
      } else {
        EXPECT_EQ(r, SEC_FORMAT_TRUNCATED);
        EXPECT_EQ(std::string(d), std::string(size - 1, 'x'));
      }
      // sprintf_s takes its own way for a lone "%s".
      EXPECT_EQ(sprintf_s(d, size, "%s", s), length < size ? static_cast<int>(length) : -1);
      EXPECT_EQ(std::string(d), length < size ? std::string(length, 'x') : "");
    }
  }
}

// A lone integer conversion stores its digits in blocks: with the
// destination's last byte right before an unreadable page, none of them
// goes past it, at every size from one byte to one beyond the text.
TEST(BareStringTest, LoneIntegerStoresNothingPastTheDestination) {
  const testkit::GuardPages pages;
  ASSERT_TRUE(pages.ok());
  const struct {
    const char* format;
    int value;
    const char* text;
  } rows[] = {{"%d", INT_MIN, "-2147483648"}, {"%d", 1234567, "1234567"}, {"%x", 0x1234567, "1234567"},
              {"%X", -1, "FFFFFFFF"},         {"%x", 0xabc, "abc"},       {"%x", 0xa, "a"}};
  for (const auto& r : rows) {
    const size_t length = std::strlen(r.text);
    for (size_t size = 1; size <= length + 1; ++size) {
      SCOPED_TRACE(testing::Message() << r.format << " size " << size);
      char* d = pages.SecondEnd() - size;
      EXPECT_EQ(sprintf_s(d, size, r.format, r.value), length < size ? static_cast<int>(length) : -1);
      if (length < size) {
        EXPECT_STREQ(d, r.text);
      }
    }
  }
}

TEST(BareStringTest, FitsOrTruncatesAtEveryLength) {
  // Short (inline length), between, and long (one pass where it runs): the
  // destination one short, exactly full and one over, as the C library.
  PlacedString placed;
  for (size_t length : {0, 1, 17, 31, 32, 40, 200, 1000, 4000}) {
    for (size_t offset : {0, 5, 16, 31}) {
      const char* s = placed.Place(offset, length);
      const std::string want(s);
      for (size_t size : {length + 1, length, length + 2, size_t{1}, size_t{33}}) {
        if (size == 0) continue;
        testkit::ExpectFormat(__LINE__, size, want, "%s", s);
        testkit::ExpectFormat(__LINE__, size + 3, "<" + want + ">", "<%s>", s);
      }
    }
  }
}

}  // namespace

// memcpy_sOptAsm: the same answers as memcpy_s, small copies made inline.
#include <gtest/gtest.h>

#include "testkit/safe_mem_support.h"

namespace {

using testkit::Arena;

TEST(MemcpySOptAsmTest, CaseTable) { testkit::CheckCopyCases(memcpy_sOptAsm, testkit::CommonCopyCases()); }

TEST(MemcpySOptAsmTest, SizeSweepAlignedAndMisaligned) { testkit::CheckCopySweep(memcpy_sOptAsm); }

TEST(MemcpySOptAsmTest, CloseAlignedPointers) { testkit::CheckCloseAlignedCopies(memcpy_sOptAsm); }

TEST(MemcpySOptAsmTest, SameAsMemcpySForEveryCall) { testkit::CheckSameAsMemcpyS(memcpy_sOptAsm); }

// Counts 1 to 64 make no library call on either path; 65 makes one.
TEST(MemcpySOptAsmTest, InlineUpTo64Bytes) {
  SKIP_UNLESS_LIBC_CALLS_COUNTED();
  Arena arena;
  for (size_t n = 1; n <= 65; ++n) {
    for (size_t src : {128, 129, 132}) {  // aligned, then byte-wise
      SCOPED_TRACE(::testing::Message() << "count " << n << " src " << src);
      auto calls =
          testkit::CountLibcCalls([&] { EXPECT_EQ(memcpy_sOptAsm(arena.At(0), 64 + 8, arena.At(src), n), SEC_OK); });
      EXPECT_EQ(calls.memcpyCalls, n <= 64 ? 0u : 1u);
      EXPECT_EQ(calls.memsetCalls, 0u);
    }
  }
}

}  // namespace

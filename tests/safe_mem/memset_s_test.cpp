// memset_s: results, precedence and the fill-value clearing.
#include <gtest/gtest.h>

#include "safe_mem/safe_mem_test_support.h"

namespace {

TEST(MemsetSTest, CaseTable) { memtest::CheckFillCases(memset_s, memtest::CommonFillCases()); }

TEST(MemsetSTest, SizeSweepAlignedAndMisaligned) { memtest::CheckFillSweep(memset_s); }

TEST(MemsetSTest, CallsMemsetOnce) {
  SKIP_UNLESS_LIBC_CALLS_COUNTED();
  memtest::Arena arena;
  auto calls = memtest::CountLibcCalls([&] { EXPECT_EQ(memset_s(arena.At(0), 8, 0, 8), SEC_OK); });
  EXPECT_EQ(calls.memsetCalls, 1u);
  EXPECT_EQ(calls.memcpyCalls, 0u);
}

}  // namespace

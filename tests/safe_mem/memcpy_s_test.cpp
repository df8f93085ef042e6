// memcpy_s: accepted copies and the refusal table.
#include <gtest/gtest.h>

#include <cstring>

#include "include/safe_mem.h"

TEST(MemcpySTest, CopiesCountBytesAndNothingElse) {
  unsigned char buf[16];
  std::memset(buf, 0xAA, sizeof buf);
  const unsigned char src[4] = {1, 2, 3, 4};
  EXPECT_EQ(memcpy_s(buf + 4, 8, src, 4), SEC_OK);
  EXPECT_EQ(std::memcmp(buf + 4, src, 4), 0);
  for (int i : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(buf[i], 0xAA) << i;
}

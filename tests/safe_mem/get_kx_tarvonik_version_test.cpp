// GetKxTarvonikVersion: the release text and the two-byte version number.
#include <gtest/gtest.h>

#include <cstring>

#include "include/safe_mem.h"

namespace {

TEST(GetKxTarvonikVersionTest, ReturnsTheSameTextEveryCall) {
  const char* first = GetKxTarvonikVersion(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "Zelto Tarvonik V100R001C01SPC009B003");
  EXPECT_EQ(GetKxTarvonikVersion(nullptr), first);
  unsigned short v = 0;
  EXPECT_EQ(GetKxTarvonikVersion(&v), first);
}

TEST(GetKxTarvonikVersionTest, WritesExactlyTheTwoVersionBytes) {
  alignas(unsigned short) unsigned char buf[6];
  std::memset(buf, 0xEE, sizeof buf);
  GetKxTarvonikVersion(reinterpret_cast<unsigned short*>(buf + 2));
  unsigned short v;
  std::memcpy(&v, buf + 2, sizeof v);
  EXPECT_EQ(v, 0x0509);
  for (int i : {0, 1, 4, 5}) EXPECT_EQ(buf[i], 0xEE) << i;
}

}  // namespace

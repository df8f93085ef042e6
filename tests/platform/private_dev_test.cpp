// The tests' private /dev: a tmpfs of this process's own, with the two
// folders and a few host devices, and nothing else of the host's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "testkit/test_util.h"

namespace testkit {
namespace {

// Whatever the host's /dev holds (ttys, disks, kmsg, stray files such as a
// /dev/communicationx), a test sees only these; each device is the host's
// own, and the tmpfs takes new entries beside them.
TEST(PrivateDevTest, HoldsTheTwoFoldersAndTheTestDevicesAlone) {
  const std::string why = PrivateDev();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::set<std::string> devices = {"null", "zero", "full", "urandom"};
  for (const std::string& name : ListDir("/dev")) {
    SCOPED_TRACE("/dev/" + name);
    struct stat st;
    ASSERT_EQ(lstat(("/dev/" + name).c_str(), &st), 0);
    if (name == "socket" || name == "communication") {
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(ListDir("/dev/" + name), std::vector<std::string>{});
    } else {
      EXPECT_EQ(devices.count(name), 1u) << "a host entry outside the test devices";
      EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
  }
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_GE(null, 0) << "the host has /dev/null";
  EXPECT_EQ(write(null, "x", 1), 1);
  close(null);
  ASSERT_TRUE(WriteFile("/dev/communication_other", "x"));
  EXPECT_EQ(unlink("/dev/communication_other"), 0);
}

}  // namespace
}  // namespace testkit

// Tests of the owners' moves and of Pipe.
#include "base/resource.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

using comm::UniqueFd;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A fresh descriptor that no owner holds yet.
int NewFd() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, MoveHandsTheDescriptorOnAndClosesItOnce) {
  const int fd = NewFd();
  ASSERT_GE(fd, 0);
  {
    UniqueFd a(fd);
    UniqueFd b(std::move(a));
    EXPECT_EQ(a.get(), -1);
    EXPECT_EQ(b.get(), fd);
    {
      const UniqueFd c(std::move(b));
      EXPECT_EQ(b.get(), -1);
    }
    EXPECT_FALSE(IsOpen(fd)) << "closed with its last owner";
  }
}

TEST(UniqueFd, MoveAssignmentClosesWhatItHeld) {
  const int held = NewFd(), taken = NewFd();
  ASSERT_GE(held, 0);
  ASSERT_GE(taken, 0);
  UniqueFd a(held), b(taken);
  a = std::move(b);
  EXPECT_FALSE(IsOpen(held));
  EXPECT_EQ(a.get(), taken);
  EXPECT_EQ(b.get(), -1);
  UniqueFd& same = a;
  a = std::move(same);
  EXPECT_EQ(a.get(), taken) << "moved into itself, it keeps its descriptor";
  EXPECT_TRUE(IsOpen(taken));
  UniqueFd empty;
  a = std::move(empty);
  EXPECT_EQ(a.get(), -1);
  EXPECT_FALSE(IsOpen(taken));
}

TEST(Pipe, MakesConnectedCloseOnExecEndsAndClosesWhatTheOwnersHeld) {
  const int oldRead = NewFd(), oldWrite = NewFd();
  ASSERT_GE(oldRead, 0);
  ASSERT_GE(oldWrite, 0);
  UniqueFd r(oldRead), w(oldWrite);
  ASSERT_TRUE(comm::Pipe(&r, &w));
  // The new ends were made while the old descriptors were still open, so
  // their numbers differ and the old ones are closed now.
  EXPECT_FALSE(IsOpen(oldRead));
  EXPECT_FALSE(IsOpen(oldWrite));
  for (int fd : {r.get(), w.get()}) EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << fd;
  const char c = 'x';
  ASSERT_EQ(write(w.get(), &c, 1), 1);
  char got = 0;
  ASSERT_EQ(read(r.get(), &got, 1), 1);
  EXPECT_EQ(got, 'x');
}

// Out of descriptors: false with errno set, and the owners keep theirs.
TEST(Pipe, FailureLeavesTheOwnersAsTheyWere) {
  const int held = NewFd();
  ASSERT_GE(held, 0);
  UniqueFd r(held), w;
  const int firstFree = NewFd();
  ASSERT_GE(firstFree, 0);
  close(firstFree);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit none = old;
  none.rlim_cur = static_cast<rlim_t>(firstFree);  // every lower number is taken
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  errno = 0;
  const bool made = comm::Pipe(&r, &w);
  const int err = errno;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_FALSE(made);
  EXPECT_EQ(err, EMFILE);
  EXPECT_EQ(r.get(), held);
  EXPECT_TRUE(IsOpen(held));
  EXPECT_EQ(w.get(), -1);
}

// The block's frees are counted by the sanitizer builds: a leak or a second
// free fails them.
TEST(UniqueBlock, MovesHandTheBlockOnAndLeaveNullBehind) {
  char* const block = static_cast<char*>(std::malloc(16));
  ASSERT_NE(block, nullptr);
  comm::UniqueBlock a(block);
  comm::UniqueBlock b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), block);
  comm::UniqueBlock c(static_cast<char*>(std::malloc(16)));
  c = std::move(b);  // frees what c held
  EXPECT_EQ(c.get(), block);
  EXPECT_EQ(b.get(), nullptr);
  comm::UniqueBlock& same = c;
  c = std::move(same);
  EXPECT_EQ(c.get(), block) << "moved into itself, it keeps its block";
  c = comm::UniqueBlock();
  EXPECT_EQ(c.get(), nullptr);
}

}  // namespace

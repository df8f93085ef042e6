// commsim as a program: checking a reply table and telling what it holds;
// serving with its options.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "include/communication.h"
#include "testkit/client_records.h"
#include "testkit/run_tool.h"
#include "testkit/test_util.h"

namespace commsim {
namespace {

using testkit::Outcome;
using testkit::RunTool;

// commsim -c: the rules it read, one a line, warnings for what is likely a
// mistake, and an exit status that says whether the table can be used.
TEST(CommsimProgramTest, ChecksTables) {
  std::string f = testkit::TempRoot() + "/commsim-table-XXXXXX";
  int fd = mkstemp(f.data());
  ASSERT_GE(fd, 0);
  close(fd);
  struct Row {
    int line;
    std::string text;
    int status;
    std::string out;  // the whole of stdout
    std::string err;  // the whole of stderr
    // clang-format off
  } rows[] = {
      // A byte-order mark is skipped; a '#' inside a line is data.
      {__LINE__, "\xEF\xBB\xBFm | a | ok | inline | x # y\n  # note\nm|\\x20b|7|file|\\0\\x01\n", 0,
       f + ":1: m | a | ok | inline | x # y\n" + f + ":3: m | \\x20b | 7 | file | \\0\\x01\n" + f +
           ": 2 rule(s), no errors\n",
       ""},
      {__LINE__, "*|*|fail|none\nm|a|ok|none\n", 0,
       f + ":1: * | * | fail | none\n" + f + ":2: m | a | ok | none\n" + f + ": 2 rule(s), no errors\n",
       f + ":2: warning: unreachable: line 1 (* | *) answers every request this rule matches\n"},
      {__LINE__, "# nothing yet\n", 0, f + ": 0 rule(s), no errors\n",
       f + ": warning: no rules; every request gets the default reply (fail, \"commsim: no reply for this command\")\n"},
      {__LINE__, "m|ATI|ok|inline|x\\0\nm|ATI|ok|none\n", 1, "",
       f + ":1: inline data cannot hold a zero byte (the client stops there); use mode file\n" +
           "commsim: " + f + " has errors; it is not valid\n"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::FILE* out = std::fopen(f.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(row.text.data(), 1, row.text.size(), out);
    std::fclose(out);
    Outcome r = RunTool(COMMSIM_PATH, {"-c", f});
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
  unlink(f.c_str());
  // Unreadable tables say why, not that they have errors; served or checked.
  for (const char* check : {"-c", "-n5"}) {
    Outcome r = RunTool(COMMSIM_PATH, {check, "/nonexistent/table"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "commsim: cannot open /nonexistent/table: No such file or directory\n");
  }
  Outcome sample = RunTool(COMMSIM_PATH, {"-c", testkit::BesideTest(COMMSIM_SAMPLE_TABLE)});
  EXPECT_EQ(sample.status, 0) << sample.err;
  EXPECT_EQ(sample.err, "");
  EXPECT_NE(sample.out.find(": modem | ATI | ok | inline | Simulated modem, revision 1.0\n"), std::string::npos)
      << sample.out;
}

// -t counts whole seconds: with -t 1, a client that waits half a second
// before its request is still answered.
TEST(CommsimProgramTest, TimeOutIsInSeconds) {
  const testkit::TempDir tmp;
  const std::string at = tmp.path() + "/at", dci = tmp.path() + "/dci", table = tmp.path() + "/t";
  ASSERT_TRUE(testkit::WriteFile(table, "* | * | ok | inline | x\n"));
  std::vector<std::string> argv;
  std::istringstream emu(COMM_TEST_EMULATOR);
  for (std::string word; std::getline(emu, word, '|');) argv.push_back(word);
  for (const std::string& a : {std::string(COMMSIM_PATH), std::string("-t"), std::string("1"), std::string("-a"), at,
                               std::string("-D"), dci, std::string("-d"), tmp.path(), table})
    argv.push_back(a);
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  for (int i = 0; i < 1000 && !(testkit::Exists(at) && testkit::Exists(dci)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, at.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const CommunicationMessage req = testkit::MakeRequest("m", "x");
  EXPECT_EQ(send(fd, &req, sizeof req, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof req));
  CommunicationMessage reply{};
  EXPECT_EQ(recv(fd, &reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
  EXPECT_EQ(reply.ret, COMM_RET_OK);
  close(fd);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

}  // namespace
}  // namespace commsim

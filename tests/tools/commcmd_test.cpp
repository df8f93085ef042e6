// commcmd and the client against commsim on the fixed socket paths, inside a
// private mount namespace: output, exit status, options, concurrency.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/communication.h"
#include "include/safe_mem.h"
#include "testkit/private_dev.h"
#include "testkit/run_tool.h"
#include "testkit/test_util.h"
#include "platform/commsim/server.h"

namespace commsim {
namespace {

constexpr char kTable[] =
    "modem | ATI       | ok   | inline | Rev 1\n"
    "modem | dump      | ok   | file   | line 1\\nline 2\\n\n"
    "modem | zeros     | ok   | file   | \\0a\\0\\0b\\0\n"
    "modem | odd       | 7    | inline | odd\n"
    "modem | AT+BROKEN | fail | inline | ERROR\n"
    "diag  | version   | ok   | inline | DCI 2\n"
    "* | c0 | ok | file | zero\n* | c1 | ok | inline | one\n* | c2 | ok | file | two\n* | c3 | ok | inline | three\n"
    "* | c4 | ok | file | four\n* | c5 | ok | inline | five\n* | c6 | ok | file | six\n* | c7 | ok | inline | seven\n";

using testkit::Outcome;
using testkit::RunTool;
using testkit::Slurp;

Outcome Commcmd(std::vector<std::string> args) { return RunTool(COMMCMD_PATH, std::move(args)); }

size_t DataFiles() { return testkit::ListDir(COMM_DATA_DIR).size(); }

class CommcmdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const std::string why = testkit::EnterPrivateDev();  // once per process
    skip_ = why;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    log_ = std::tmpfile();
    ServerConfig config;
    config.log = log_;
    ReplyTable table;
    ASSERT_EQ(ParseReplyTable(kTable, "table", &table), "");
    server_ = std::make_unique<Server>(std::move(table), config);
    ASSERT_EQ(server_->Start(), "");
  }
  void TearDown() override {
    server_.reset();
    if (log_ != nullptr) std::fclose(log_);
  }
  std::string ServerLog() {
    std::fflush(log_);
    int fd = dup(fileno(log_));
    lseek(fd, 0, SEEK_SET);
    return Slurp(fd);
  }

  static std::string skip_;
  FILE* log_ = nullptr;
  std::unique_ptr<Server> server_;
};
std::string CommcmdTest::skip_;

TEST_F(CommcmdTest, PrintsDataAndTellsFailures) {
  struct Row {
    int line;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::vector<std::string> err;  // pieces stderr must hold; none: empty
    // clang-format off
  } rows[] = {
      {__LINE__, {"modem", "ATI"}, 0, "Rev 1\n", {}},
      {__LINE__, {"-r", "modem", "ATI"}, 0, "Rev 1", {}},
      {__LINE__, {"modem", "dump"}, 0, "line 1\nline 2\n", {}},
      {__LINE__, {"diag", "version"}, 0, "DCI 2\n", {}},
      {__LINE__, {"-s", "5", "modem", "ATI"}, 0, "Rev 1\n", {}},  // fills the buffer, no terminator
      // File data is written whole, zero bytes included, leading and last.
      {__LINE__, {"-r", "modem", "zeros"}, 0, std::string("\0a\0\0b\0", 6), {}},
      {__LINE__, {"modem", "zeros"}, 0, std::string("\0a\0\0b\0\n", 7), {}},
      {__LINE__, {"-r", "-s", "7", "modem", "zeros"}, 0, std::string("\0a\0\0b\0", 6), {}},
      {__LINE__, {"modem", "AT+BROKEN"}, 1, "",
       {"commcmd: modem AT+BROKEN failed: the server says the command failed\n", "buffer holds: ERROR\n"}},
      {__LINE__, {"modem", "AT+NONE"}, 1, "", {"buffer holds: commsim: no reply for this command\n"}},
      {__LINE__, {"modem", "odd"}, 1, "", {"failed: the reply's status 7 is neither ok (2) nor fail (3)\n"}},
      // Too small a buffer: the size that would do.
      {__LINE__, {"-s", "4", "modem", "ATI"}, 1, "",
       {"failed: the data is 5 bytes, cut to the buffer's 4; a buffer of 5 is needed (-s 5)\n"}},
      {__LINE__, {"-s", "14", "modem", "dump"}, 1, "",
       {"failed: the reply says its data file holds 14 bytes; a buffer of 15 is needed (-s 15)\n",
        "GetDataFromFile: recvLen invalid, recvData is line 1 ...\n"}},  // the library's line, cut
      {__LINE__, {"-s", "6", "modem", "zeros"}, 1, "", {"a buffer of 7 is needed (-s 7)\n"}},
      {__LINE__, {"-v", "modem", "ATI"}, 0, "Rev 1\n", {"this operation is for modem", "client received is ::"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Outcome r = Commcmd(row.args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out, row.out);
    if (row.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    for (const std::string& piece : row.err) EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
    EXPECT_EQ(DataFiles(), 0u);  // every data file was read and deleted
  }
  std::string log = ServerLog();
  EXPECT_NE(log.find("DCI: target \"diag\" command \"version\""), std::string::npos) << log;
  EXPECT_NE(log.find("AT: target \"modem\" command \"ATI\""), std::string::npos) << log;
}

// With no server, or a socket that nobody listens on, the message names the
// socket and the likely cause, above the library's own line.
TEST_F(CommcmdTest, NamesTheSocketWhenNoServerAnswers) {
  server_->Stop();
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);  // bound, never listening: ECONNREFUSED
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, COMM_DCI_SERVER_PATH);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Row {
    const char* target;
    const char* message;
    const char* library;
    // clang-format off
  } rows[] = {
      {"modem", "no server at " COMM_AT_SERVER_PATH ": is one running?\n",
       "CommunicationConnectServer: connect the server socket fail, the err is No such file or directory"},
      {"diag", "no server at " COMM_DCI_SERVER_PATH ": is one running?\n",
       "ConnectDciServer: connect the server socket fail, the err is Connection refused"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    Outcome r = Commcmd({row.target, "ATI"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(std::string("commcmd: ") + row.target + " ATI failed: " + row.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(row.library), std::string::npos) << r.err;
  }
  close(stale);
  unlink(COMM_DCI_SERVER_PATH);
  // Where the socket folder is there, the private /dev is, so simshell's
  // hint only on a host without one (here: the folder removed).
  const std::string kHint =
      "\ncommcmd: on a host, tools/simshell runs commsim on the fixed paths in a private /dev "
      "(tools/simshell -- commcmd modem ATI)\n";
  EXPECT_EQ(Commcmd({"modem", "ATI"}).err.find(kHint), std::string::npos);
  ASSERT_EQ(rmdir("/dev/socket"), 0) << std::strerror(errno);
  Outcome r = Commcmd({"modem", "ATI"});
  EXPECT_EQ(mkdir("/dev/socket", 0755), 0) << std::strerror(errno);  // for the tests after this one
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with(kHint)) << r.err;
}

// Many clients at once, half of them through data files: each gets the
// reply to its own command, and no file is left behind.
TEST_F(CommcmdTest, ConcurrentClientsGetTheirOwnReplies) {
  static const char* const kData[] = {"zero", "one", "two", "three", "four", "five", "six", "seven"};
  constexpr int kThreads = 8, kCalls = 40;
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < kCalls; ++i) {
        int c = (t + i) % 8;
        char buf[64];
        char cmd[] = "c0";
        cmd[1] = static_cast<char>('0' + c);
        if (CommunicationCommand(i % 2 ? "diag" : "modem", cmd, buf, sizeof buf) != 0 ||
            std::strcmp(buf, kData[c]) != 0)
          ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  // A connection's thread counts its reply after the send, so a client can
  // be done before the count moves; Stop waits for every connection thread.
  server_->Stop();
  EXPECT_EQ(server_->replies(), static_cast<uint64_t>(kThreads * kCalls));
  EXPECT_EQ(DataFiles(), 0u);
}

// Both programs: --help, --version, and bad usage as one line on stderr
// that names the fault, with exit status 2 (commcmd never connects then).
TEST(ProgramConventionsTest, HelpVersionAndBadUsage) {
  const std::string version = std::string(" (communication) " COMM_PACKAGE_VERSION "\nlibrary release: ") +
                              GetKxTarvonikVersion(nullptr) + "\n";
  const std::string table = testkit::BesideTest(COMMSIM_SAMPLE_TABLE);
  struct Row {
    int line;
    const char* program;  // "commcmd" or "commsim"
    std::vector<std::string> args;
    const char* fault;  // for status 2: the part of the line before "; try"
    // clang-format off
  } rows[] = {
      {__LINE__, "commcmd", {"-s", "0", "modem", "ATI"}, "-s: '0' is not a buffer size from 1 to 67108864"},
      {__LINE__, "commcmd", {"-s", "-5", "modem", "ATI"}, "-s: '-5' is not a buffer size from 1 to 67108864"},
      {__LINE__, "commcmd", {"-s", "12x", "modem", "ATI"}, "-s: '12x' is not a buffer size from 1 to 67108864"},
      {__LINE__, "commcmd", {"-s", "", "modem", "ATI"}, "-s: '' is not a buffer size from 1 to 67108864"},
      {__LINE__, "commcmd", {"-s", "67108865", "modem", "ATI"}, "-s: '67108865' is not a buffer size from 1 to 67108864"},
      {__LINE__, "commcmd", {"-s", "99999999999999999999", "modem", "ATI"},
       "-s: '99999999999999999999' is not a buffer size from 1 to 67108864"},
      {__LINE__, "commcmd", {"modem"}, "expected TARGET and COMMAND, found 1 argument(s)"},
      {__LINE__, "commcmd", {"modem", "ATI", "more"}, "expected TARGET and COMMAND, found 3 argument(s)"},
      {__LINE__, "commcmd", {"diag", "log", "dump"},
       "expected TARGET and COMMAND, found 3 argument(s); a COMMAND with blanks is one argument: quote it, as in "
       "commcmd diag 'log dump'"},
      {__LINE__, "commcmd", {"modem", "it's", "odd"}, "expected TARGET and COMMAND, found 3 argument(s); try"},
      {__LINE__, "commcmd", {"-x", "modem", "ATI"}, "unknown option -x"},
      {__LINE__, "commcmd", {"modem", "ATI", "-s"}, "option -s needs an argument"},
      {__LINE__, "commcmd", {"--size=5", "modem", "ATI"}, "unknown option --size=5"},
      {__LINE__, "commcmd", {"--version=2"}, "option --version takes no argument"},
      {__LINE__, "commcmd", {std::string(32, 't'), "ATI"}, "TARGET is 32 bytes long; at most 31 are sent"},
      {__LINE__, "commcmd", {"modem", std::string(9216, 'c')}, "COMMAND is 9216 bytes long; at most 9215 are sent"},
      {__LINE__, "commsim", {}, "expected a reply table"},
      {__LINE__, "commsim", {table, table}, "expected one reply table, found 2 arguments"},
      {__LINE__, "commsim", {"-x", table}, "unknown option -x"},
      {__LINE__, "commsim", {table, "-a"}, "option -a needs an argument"},
      {__LINE__, "commsim", {"-t", "0", table}, "-t: '0' is not a whole number of seconds from 1 to 86400"},
      {__LINE__, "commsim", {"-t", "5s", table}, "-t: '5s' is not a whole number of seconds from 1 to 86400"},
      {__LINE__, "commsim", {"-t", "99999999999999999999", table}, "-t: '99999999999999999999' is not a whole number"},
      {__LINE__, "commsim", {"-n", "", table}, "-n: '' is not a count of connections from 1 to 65536"},
      {__LINE__, "commsim", {"-n", "-1", table}, "-n: '-1' is not a count of connections from 1 to 65536"},
      {__LINE__, "commsim", {"-n", "65537", table}, "-n: '65537' is not a count of connections from 1 to 65536"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string name = row.program;
    Outcome r = RunTool(name == "commcmd" ? COMMCMD_PATH : COMMSIM_PATH, row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string head = name + ": " + row.fault;
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_TRUE(r.err.ends_with("; try '" + name + " --help'\n") && r.err.find('\n') == r.err.size() - 1) << r.err;
  }
  for (const std::string name : {"commcmd", "commsim"}) {
    SCOPED_TRACE(name);
    const char* path = name == "commcmd" ? COMMCMD_PATH : COMMSIM_PATH;
    for (const char* help : {"-h", "--help"}) {
      Outcome r = RunTool(path, {help});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.rfind("usage: " + name + " [", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("--version"), std::string::npos);
      EXPECT_EQ(r.err, "");
    }
    Outcome r = RunTool(path, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, name + version);
    EXPECT_EQ(r.err, "");
    // Output that cannot be written is a failure: status 1 and why.
    for (const char* arg : {"--help", "--version"}) {
      std::vector<std::string> args = {"-c", "exec \"$@\" >/dev/full", "sh"};
      std::istringstream emulator(COMM_TEST_EMULATOR);
      for (std::string word; std::getline(emulator, word, '|');) args.push_back(word);
      args.insert(args.end(), {testkit::BesideTest(path), arg});
      Outcome full = RunTool("/bin/sh", args, "");
      EXPECT_EQ(full.status, 1) << arg;
      EXPECT_EQ(full.err, name + ": cannot write the output: " + std::strerror(ENOSPC) + "\n") << arg;
    }
  }
}

}  // namespace
}  // namespace commsim

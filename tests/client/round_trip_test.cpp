// Integration tests of CommunicationCommand against fixture servers on the fixed paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "include/communication.h"
#include "testkit/client_records.h"
#include "testkit/fixture_server.h"
#include "testkit/test_util.h"
#include "testkit/log_capture.h"
#include "testkit/syscall_seam.h"

namespace {

using testkit::kCanary;
using testkit::kModeError;
using testkit::kReturnValueError;
using testkit::kSendTypeError;
using testkit::MakeReply;
using testkit::Reply;
using testkit::Server;

constexpr int kSendFlags = MSG_CONFIRM | MSG_DONTROUTE | MSG_NOSIGNAL;
const std::string kDump = "<dump>";

struct Expected {
  std::string tag;
  int prio;
  std::string text;  // kDump: the reply dump
};
const std::string kApi = "COMMUNICATION_API";
const std::string kClient = "COMMUNICATION_CLIENT";
const std::string kCommon = "COMMUNICATION_COMMON";

// Compares the captured lines, debug lines left out, with the expected ones.
void ExpectLog(const std::vector<Expected>& want) {
  std::vector<testkit::LogLine> got;
  for (auto& l : testkit::TakeLog())
    if (l.prio != 3) got.push_back(std::move(l));
  ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got.back().text);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].tag, want[i].tag);
    EXPECT_EQ(got[i].prio, want[i].prio);
    if (want[i].text == kDump) {
      EXPECT_EQ(got[i].text.rfind("------------------------------message----", 0), 0u);
      EXPECT_NE(got[i].text.find("\nclient received is ::\n"), std::string::npos);
    } else {
      EXPECT_EQ(got[i].text, want[i].text);
    }
  }
}

Expected Info(const std::string& target) {
  return {kApi, 4, "CommunicationCommand: this operation is for " + target + "\n"};
}
Expected Dumped() { return {kCommon, 6, kDump}; }
Expected GetDataFail() { return {kApi, 6, "SendCmdAndRecvReturn: get data from server fail, ret = -1\n"}; }

// The request image the servers must receive.
std::vector<unsigned char> RequestImage(const std::string& target, const std::string& command) {
  const CommunicationMessage m = testkit::MakeRequest(target, command);
  const auto* p = reinterpret_cast<const unsigned char*>(&m);
  return {p, p + sizeof m};
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testkit::PrivateDev();
    if (!why.empty()) GTEST_SKIP() << why;
    signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the test
  }

  // Starts both servers, answering every request with handler's reply.
  testkit::Servers& Serve(testkit::Handler handler, int threads = 2) {
    servers_.reset();  // the old ones remove their sockets
    servers_ = std::make_unique<testkit::Servers>(std::move(handler), threads);
    EXPECT_EQ(servers_->error(), "");
    return *servers_;
  }
  testkit::Servers& ServeReply(const Reply& reply) {
    return Serve([reply](const testkit::Request&) { return reply; });
  }

  // Runs one command with the seam armed; the buffer starts as canaries.
  int Run(const char* target, const char* command, int maxSize, const testkit::SeamPlan& plan = {}) {
    buffer_.assign(static_cast<size_t>(maxSize > 0 ? maxSize : 0) + 8, kCanary);
    testkit::ClearLog();
    testkit::ArmSeam(plan);
    const int r = CommunicationCommand(target, command, buffer_.data(), maxSize);
    counts_ = testkit::DisarmSeam();
    return r;
  }

  // The buffer as it should be: written, then zero to maxSize (or canaries
  // when the command never cleared it), then the untouched guard bytes.
  std::string Buffer(const std::string& written, int maxSize, bool cleared = true) const {
    std::string b = written;
    b.resize(static_cast<size_t>(maxSize), cleared ? '\0' : kCanary);
    return b + std::string(8, kCanary);
  }

  // Every socket made was closed exactly once.
  void ExpectClosedOnce() const {
    for (int fd : counts_.created) EXPECT_EQ(std::count(counts_.closed.begin(), counts_.closed.end(), fd), 1) << fd;
  }

  std::unique_ptr<testkit::Servers> servers_;
  std::string buffer_;
  testkit::SeamCounts counts_;
};

TEST_F(RoundTrip, InlineSuccessSendsTheExactRequestOnceAndReturnsZero) {
  auto& servers = ServeReply({Reply::Kind::kFull, MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "hello", 5)});
  EXPECT_EQ(Run("modem", "AT+CSQ", 32), 0);
  EXPECT_EQ(buffer_, Buffer("hello", 32));
  ExpectLog({Info("modem"), Dumped(), {kClient, 6, "IsRecvLenOk: all is ok, good luck!\n"}});
  const auto reqs = servers.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].server, Server::kAt);
  EXPECT_EQ(reqs[0].bytes, RequestImage("modem", "AT+CSQ"));
  EXPECT_EQ(counts_.socketCalls, 1);
  EXPECT_EQ(counts_.sendCalls, 1);
  EXPECT_EQ(counts_.recvCalls, 1);
  EXPECT_EQ(counts_.lastSendFlags, kSendFlags);
  EXPECT_EQ(counts_.lastSendLen, 18744u);
  EXPECT_EQ(counts_.lastAddrLen, 38u);
  EXPECT_EQ(counts_.lastPath, COMM_AT_SERVER_PATH);
  ExpectClosedOnce();
}

TEST_F(RoundTrip, TargetChoosesTheServer) {
  auto& servers = ServeReply({Reply::Kind::kFull, MakeReply(COMM_RET_OK, NO_DATA_SEND, 0, "", 0)});
  struct Row {
    const char* target;
    Server server;
  } rows[] = {{"diag", Server::kDci}, {"Diag", Server::kAt},  {"DIAG", Server::kAt},
              {"diag ", Server::kAt}, {" diag", Server::kAt}, {"dia", Server::kAt},
              {"diagx", Server::kAt}, {"", Server::kAt},      {"modem", Server::kAt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(Run(row.target, "cmd", 16), 0);
    EXPECT_EQ(buffer_, Buffer("", 16));
    EXPECT_EQ(counts_.lastAddrLen, row.server == Server::kDci ? 39u : 38u);
  }
  const auto reqs = servers.Requests();
  ASSERT_EQ(reqs.size(), std::size(rows));
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].server, rows[i].server) << rows[i].target;
    EXPECT_EQ(reqs[i].bytes, RequestImage(rows[i].target, "cmd"));
  }
}

TEST_F(RoundTrip, LengthLimits) {
  auto& servers = ServeReply({Reply::Kind::kFull, MakeReply(COMM_RET_OK, NO_DATA_SEND, 0, "", 0)});
  const std::string t31(31, 't'), t32(32, 't'), c9215(9215, 'c'), c9216(9216, 'c');
  EXPECT_EQ(Run(t31.c_str(), c9215.c_str(), 16), 0);
  EXPECT_EQ(Run(t32.c_str(), "", 16), -1);
  ExpectLog({{kApi, 6, "IsCommuCmdParaValid: length of target(32) or command(0) is too long\n"}});
  EXPECT_EQ(counts_.socketCalls, 0);
  EXPECT_EQ(buffer_, Buffer("", 16, false));
  EXPECT_EQ(Run("", c9216.c_str(), 16), -1);
  ExpectLog({{kApi, 6, "IsCommuCmdParaValid: length of target(0) or command(9216) is too long\n"}});
  EXPECT_EQ(Run("", "", 16), 0);
  const auto reqs = servers.Requests();
  ASSERT_EQ(reqs.size(), 2u) << "nothing is sent after a refusal";
  EXPECT_EQ(reqs[0].bytes, RequestImage(t31, c9215));
  EXPECT_EQ(reqs[1].bytes, RequestImage("", ""));
}

// The failure table of CommunicationCommand, row by row, with the caller's
// buffer afterwards. A row names only what differs from a call of "cmd" for
// "modem" with a buffer of 16 bytes, against servers that answer "hello".
TEST_F(RoundTrip, FailureTable) {
  const std::string fifty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  struct Row {
    int line;
    bool servers = true;  // fixture servers listening
    Reply reply{Reply::Kind::kFull, MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "hello", 5)};
    testkit::SeamPlan plan = {};   // what the seam injects
    const char* target = "modem";  // null for a null target
    int maxSize = 16;
    std::vector<Expected> log = {};
    std::string written = "";  // the buffer's first bytes afterwards
    bool cleared = false;      // zeros (true) or canaries (false) behind them
  };
  const Reply none{Reply::Kind::kNone};
  const auto full = [](int ret, int isSendData, int mode, const std::string& text, unsigned dataLen) {
    return Reply{Reply::Kind::kFull, MakeReply(ret, isSendData, mode, text, dataLen)};
  };
  const testkit::SeamPlan noSocket{.socketErrno = EMFILE};
  const Expected connectionFail{kApi, 6, "CommunicationCommand: connection fail\n"};
  const Expected recvZero{kClient, 6, "CommunicationRecvReturn: retry recv return zero\n"};
  const Expected noSendType{kCommon, 6, "GetCommunicationMessage: isSendData 0 invalid\n"};
  const Expected unknownZero{kClient, 6, "CheckCommuStatus: 0 is unknow result type, rc = 0\n"};
  // The lines of a call that got a reply: the info line, the dump, these,
  // then the round trip's failure.
  const auto replied = [](const char* target, const std::vector<Expected>& middle) {
    std::vector<Expected> log{Info(target), Dumped()};
    log.insert(log.end(), middle.begin(), middle.end());
    log.push_back(GetDataFail());
    return log;
  };
  const Expected notAll{kClient, 6, "IsRecvLenOk: recvLen = -1 is not equal dataLen = 4294967295\n"};
  const std::string noSuchFile = "connect the server socket fail, the err is No such file or directory\n";
  const Row rows[] = {
      // clang-format off
      {.line = __LINE__, .target = nullptr,
       .log = {{kApi, 6, "IsCommuCmdParaValid: parameters invalid, maxSize = 16\n"}}},
      {.line = __LINE__, .maxSize = 0, .log = {{kApi, 6, "IsCommuCmdParaValid: parameters invalid, maxSize = 0\n"}}},
      {.line = __LINE__, .maxSize = -3, .log = {{kApi, 6, "IsCommuCmdParaValid: parameters invalid, maxSize = -3\n"}}},
      {.line = __LINE__, .plan = noSocket,
       .log = {Info("modem"), {kClient, 6, "CommunicationConnectServer: create the socket fail\n"}, connectionFail}},
      {.line = __LINE__, .plan = noSocket, .target = "diag",
       .log = {Info("diag"), {kClient, 6, "ConnectDciServer: create the socket fail\n"}, connectionFail}},
      {.line = __LINE__, .servers = false,
       .log = {Info("modem"), {kClient, 6, "CommunicationConnectServer: " + noSuchFile}, connectionFail}},
      {.line = __LINE__, .servers = false, .target = "diag",
       .log = {Info("diag"), {kClient, 6, "ConnectDciServer: " + noSuchFile}, connectionFail}},
      {.line = __LINE__, .plan = {.sendErrno = EPIPE},
       .log = {Info("modem"), {kApi, 6, "SendCmdAndRecvReturn: send cmd fail, result = -1\n"}}},
      {.line = __LINE__, .plan = {.sendLimit = 100},
       .log = {Info("modem"), {kApi, 6, "SendCmdAndRecvReturn: send cmd fail, result = 100\n"}}},
      {.line = __LINE__, .plan = {.recvErrno = ECONNRESET},
       .log = {Info("modem"),
               {kClient, 6, "CommunicationRecvReturn: client receive the cmd fail, Connection reset by peer\n"},
               GetDataFail()},
       .cleared = true},
      {.line = __LINE__, .reply = none, .maxSize = 64,
       .log = {Info("modem"), recvZero, Dumped(), noSendType, unknownZero, GetDataFail()},
       .written = kReturnValueError + kSendTypeError.substr(37), .cleared = true},
      {.line = __LINE__, .reply = none, .maxSize = 20,
       .log = {Info("modem"), recvZero, Dumped(), noSendType, unknownZero, GetDataFail()},
       .written = kReturnValueError.substr(0, 20), .cleared = true},
      {.line = __LINE__, .reply = full(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "hello", 6),
       .log = replied("modem", {{kClient, 6, "IsRecvLenOk: recvLen = 5 is not equal dataLen = 6\n"}}),
       .written = "hello", .cleared = true},
      {.line = __LINE__, .reply = full(COMM_RET_OK, DATA_SEND, 9, "hello", 0xFFFFFFFFu), .maxSize = 64,
       .log = replied("modem", {{kCommon, 6, "GetTransData: the transmissionMode = 9 type error\n"}, notAll}),
       .written = kModeError, .cleared = true},
      // A failed extraction (-1) against a dataLen of 0xFFFFFFFF is no success.
      {.line = __LINE__, .reply = full(COMM_RET_OK, 5, TRANS_BY_BUFFER, "hello", 0xFFFFFFFFu), .maxSize = 64,
       .log = replied("modem", {{kCommon, 6, "GetCommunicationMessage: isSendData 5 invalid\n"}, notAll}),
       .written = kSendTypeError, .cleared = true},
      {.line = __LINE__, .reply = full(COMM_RET_FAIL, DATA_SEND, TRANS_BY_BUFFER, "oops", 4),
       .log = replied("modem", {{kClient, 6, "CheckCommuStatus: the command execute fail\n"}}), .written = "oops",
       .cleared = true},
      {.line = __LINE__, .reply = full(COMM_RET_NOT_SET, DATA_SEND, TRANS_BY_BUFFER, fifty, 50), .maxSize = 64,
       .log = replied("modem", {{kClient, 6, "CheckCommuStatus: 1 is unknow result type, rc = 0\n"}}),
       .written = kReturnValueError + fifty.substr(37), .cleared = true},
      {.line = __LINE__, .reply = full(7, DATA_SEND, TRANS_BY_BUFFER, fifty, 50), .target = "diag", .maxSize = 10,
       .log = replied("diag", {{kClient, 6, "CheckCommuStatus: 7 is unknow result type, rc = 0\n"}}),
       .written = kReturnValueError.substr(0, 10), .cleared = true},
      // clang-format on
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    servers_.reset();
    if (row.servers) ServeReply(row.reply);
    EXPECT_EQ(Run(row.target, "cmd", row.maxSize, row.plan), -1);
    ExpectLog(row.log);
    if (row.maxSize > 0) {
      EXPECT_EQ(buffer_, Buffer(row.written, row.maxSize, row.cleared));
    } else {
      EXPECT_EQ(buffer_, std::string(8, kCanary));
    }
    ExpectClosedOnce();
    EXPECT_EQ(counts_.created.size(), row.log.size() > 1 && row.plan.socketErrno == 0 ? 1u : 0u);
  }
}

TEST_F(RoundTrip, NullCommandAndNullBufferAreRefused) {
  ServeReply({});
  char buf[4] = {kCanary, kCanary, kCanary, kCanary};
  testkit::ClearLog();
  EXPECT_EQ(CommunicationCommand("modem", nullptr, buf, 4), -1);
  EXPECT_EQ(CommunicationCommand("modem", "cmd", nullptr, 4), -1);
  ExpectLog({{kApi, 6, "IsCommuCmdParaValid: parameters invalid, maxSize = 4\n"},
             {kApi, 6, "IsCommuCmdParaValid: parameters invalid, maxSize = 4\n"}});
  EXPECT_EQ(std::string(buf, 4), std::string(4, kCanary));
  EXPECT_TRUE(servers_->Requests().empty());
}

TEST_F(RoundTrip, SuccessfulRepliesWithoutData) {
  struct Row {
    int line;
    CommunicationMessage reply;
  } rows[] = {
      {__LINE__, MakeReply(COMM_RET_OK, NO_DATA_SEND, TRANS_BY_BUFFER, "ignored", 7)},
      {__LINE__, MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "", 77)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    ServeReply({Reply::Kind::kFull, row.reply});
    EXPECT_EQ(Run("modem", "cmd", 16), 0);
    EXPECT_EQ(buffer_, Buffer("", 16));
    ExpectLog({Info("modem"), Dumped(), {kClient, 6, "IsRecvLenOk: there is no data return\n"}});
  }
}

// Only what the first receive delivers counts; the rest of the record is zero.
TEST_F(RoundTrip, PartialRepliesAreJudgedOnTheFirstReceive) {
  const auto reply = MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "hello", 5);
  const size_t bufferAt = offsetof(CommunicationMessage, buffer);
  ServeReply({Reply::Kind::kTwoPieces, reply, bufferAt + 2, 0, 10000});
  EXPECT_EQ(Run("modem", "cmd", 16), -1);
  EXPECT_EQ(buffer_, Buffer("he", 16));
  ExpectLog(
      {Info("modem"), Dumped(), {kClient, 6, "IsRecvLenOk: recvLen = 2 is not equal dataLen = 5\n"}, GetDataFail()});
  // Cut before dataLen and transmissionMode: both read as zero.
  ServeReply({Reply::Kind::kShort, reply, offsetof(CommunicationMessage, dataLen)});
  EXPECT_EQ(Run("modem", "cmd", 64), -1);
  EXPECT_EQ(buffer_, Buffer(kModeError, 64));
  ExpectLog({Info("modem"),
             Dumped(),
             {kCommon, 6, "GetTransData: the transmissionMode = 0 type error\n"},
             {kClient, 6, "IsRecvLenOk: recvLen = -1 is not equal dataLen = 0\n"},
             GetDataFail()});
}

TEST_F(RoundTrip, FileDataAtTheBufferSize) {
  const std::string path = "/dev/communication/reply";
  struct Row {
    int line;
    int ret;
    std::string data;
    int result;
    bool copied;
  } rows[] = {
      {__LINE__, COMM_RET_OK, std::string(15, 'f'), 0, true},
      {__LINE__, COMM_RET_OK, std::string("a\0b\0c\0\0\0\0\0\0\0\0\0z", 15), 0, true},
      {__LINE__, COMM_RET_OK, std::string(16, 'f'), -1, false},
      {__LINE__, COMM_RET_OK, "", 0, true},
      // Extraction comes before the status: a failed command's file is
      // consumed too, and its data stays in the buffer.
      {__LINE__, COMM_RET_FAIL, "error data", -1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    auto reply = MakeReply(row.ret, DATA_SEND, TRANS_BY_FILE, "", static_cast<unsigned>(row.data.size()));
    std::strcpy(reply.path, path.c_str());
    ServeReply({Reply::Kind::kFull, reply});
    ASSERT_TRUE(testkit::WriteFile(path, row.data));
    EXPECT_EQ(Run("modem", "cmd", 16), row.result);
    EXPECT_EQ(buffer_, Buffer(row.copied ? row.data : "", 16));
    EXPECT_FALSE(testkit::Exists(path));
  }
}

TEST_F(RoundTrip, InterruptedCallsAreRepeatedAndNothingElseIs) {
  ServeReply({Reply::Kind::kFull, MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "hello", 5)});
  testkit::SeamPlan plan;
  plan.connectEintr = 3;
  plan.sendEintr = 2;
  plan.recvEintr = 4;
  EXPECT_EQ(Run("modem", "cmd", 16, plan), 0);
  EXPECT_EQ(buffer_, Buffer("hello", 16));
  EXPECT_EQ(counts_.connectCalls, 4);
  EXPECT_EQ(counts_.sendCalls, 3);
  EXPECT_EQ(counts_.recvCalls, 5);
  ExpectClosedOnce();
  testkit::SeamPlan socketEintr;
  socketEintr.socketErrno = EINTR;
  EXPECT_EQ(Run("modem", "cmd", 16, socketEintr), -1);
  EXPECT_EQ(counts_.socketCalls, 1);
}

// A server that closes before reading: the send fails with EPIPE instead of
// raising SIGPIPE (whose default action would end this test).
TEST_F(RoundTrip, PeerClosedBeforeReadingFailsTheSendWithoutSigpipe) {
  auto& servers = ServeReply({});
  servers.CloseAtOnce();
  const int fd = CommunicationConnectServer();
  ASSERT_GE(fd, 0);
  char c;
  ASSERT_EQ(recv(fd, &c, 1, 0), 0) << "the server has closed";
  CommunicationMessage req{};
  errno = 0;
  EXPECT_EQ(CommunicationSendCmd(fd, &req), -1);
  EXPECT_EQ(errno, EPIPE);
  CommunicationDisconnectServer(fd);
  // The same through CommunicationCommand, where the close races the send.
  EXPECT_EQ(Run("modem", "cmd", 16), -1);
  ExpectClosedOnce();
}

TEST_F(RoundTrip, TransportStepsOneByOne) {
  ServeReply({Reply::Kind::kFull, MakeReply(COMM_RET_OK, NO_DATA_SEND, 0, "", 0)});
  for (bool dci : {false, true}) {
    const int fd = dci ? ConnectDciServer() : CommunicationConnectServer();
    ASSERT_GE(fd, 0);
    CommunicationMessage req{};
    EXPECT_EQ(CommunicationSendCmd(fd, &req), COMM_MESSAGE_SIZE);
    char buf[4] = {kCanary, kCanary, kCanary, kCanary};
    EXPECT_EQ(CommunicationRecvReturn(fd, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), std::string(4, kCanary)) << "not cleared by CommunicationRecvReturn";
    EXPECT_EQ(CommunicationDisconnectServer(fd), 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  }
  const auto reqs = servers_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].server, Server::kAt);
  EXPECT_EQ(reqs[1].server, Server::kDci);
  char buf[4];
  testkit::ClearLog();
  EXPECT_EQ(CommunicationRecvReturn(-1, buf, 4), -1);
  EXPECT_EQ(CommunicationRecvReturn(5, nullptr, 4), -1);
  EXPECT_EQ(CommunicationRecvReturn(5, buf, 0), -1);
  ExpectLog({{kClient, 6, "CommunicationRecvReturn: parameters invalid, sock = -1, len = 4\n"},
             {kClient, 6, "CommunicationRecvReturn: parameters invalid, sock = 5, len = 4\n"},
             {kClient, 6, "CommunicationRecvReturn: parameters invalid, sock = 5, len = 0\n"}});
}

// Every path, many times: the process holds as many descriptors afterwards.
TEST_F(RoundTrip, NoDescriptorLeaksOnAnyPath) {
  const std::string path = "/dev/communication/leak";
  auto fileReply = MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_FILE, "", 4);
  std::strcpy(fileReply.path, path.c_str());
  const CommunicationMessage replies[] = {MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, "hello", 5), fileReply,
                                          MakeReply(COMM_RET_FAIL, DATA_SEND, TRANS_BY_BUFFER, "x", 1),
                                          MakeReply(1, 0, 0, "", 0)};
  testkit::SeamPlan noSocket, sendFails, recvFails;
  noSocket.socketErrno = EMFILE;
  sendFails.sendErrno = EPIPE;
  recvFails.recvErrno = ECONNRESET;
  testkit::SetLogStoring(false);
  const int before = testkit::OpenFds();
  for (int i = 0; i < 20; ++i) {
    for (const auto& reply : replies) {
      ServeReply({Reply::Kind::kFull, reply});
      ASSERT_TRUE(testkit::WriteFile(path, "data"));
      Run(i % 2 ? "diag" : "modem", "cmd", 16);
      ExpectClosedOnce();
    }
    ServeReply({Reply::Kind::kNone});
    Run("modem", "cmd", 16);
    for (const auto& plan : {noSocket, sendFails, recvFails}) {
      Run("modem", "cmd", 16, plan);
      ExpectClosedOnce();
    }
    servers_.reset();
    Run("modem", "cmd", 16);  // no server
    ExpectClosedOnce();
  }
  testkit::SetLogStoring(true);
  EXPECT_EQ(testkit::OpenFds(), before);
}

volatile sig_atomic_t alarms = 0;
void OnAlarm(int) { alarms = alarms + 1; }

// A fast timer without SA_RESTART interrupts the blocking calls; each is
// repeated and every round trip succeeds.
TEST_F(RoundTrip, RoundTripsUnderAFastSignalTimer) {
  Serve([](const testkit::Request& req) {
    const auto* m = reinterpret_cast<const CommunicationMessage*>(req.bytes.data());
    Reply r{Reply::Kind::kFull, MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, m->command, 0)};
    r.msg.dataLen = static_cast<unsigned>(std::strlen(m->command));
    r.delayMs = 1;  // the client waits in recvfrom meanwhile
    return r;
  });
  struct sigaction sa {};
  sa.sa_handler = OnAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval timer{{0, 200}, {0, 200}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  testkit::SetLogStoring(false);
  int ok = 0, kernelEintr = 0;
  std::vector<std::string> wrong;
  for (int i = 0; i < 200; ++i) {
    const std::string cmd = "cmd-" + std::to_string(i);
    std::vector<char> buf(64, kCanary);
    testkit::ArmSeam();
    const int r = CommunicationCommand(i % 2 ? "diag" : "modem", cmd.c_str(), buf.data(), 64);
    kernelEintr += testkit::DisarmSeam().kernelEintr;
    if (r == 0 && std::string(buf.data()) == cmd) ++ok;
  }
  itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  testkit::SetLogStoring(true);
  EXPECT_EQ(ok, 200);
  EXPECT_GT(alarms, 0);
  EXPECT_GT(kernelEintr, 0) << "no call was interrupted; the test proves nothing";
}

// Concurrent commands share nothing: each thread gets its own replies.
TEST_F(RoundTrip, SixteenThreadsGetTheirOwnReplies) {
  Serve(
      [](const testkit::Request& req) {
        const auto* m = reinterpret_cast<const CommunicationMessage*>(req.bytes.data());
        std::string data = std::string(m->target) + "/" + m->command;
        Reply r{Reply::Kind::kFull, MakeReply(COMM_RET_OK, DATA_SEND, TRANS_BY_BUFFER, data, 0)};
        r.msg.dataLen = static_cast<unsigned>(data.size());
        return r;
      },
      8);
  testkit::SetLogStoring(false);
  std::vector<int> good(16, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t, &good] {
      const std::string target = t % 2 ? "diag" : "modem";
      for (int i = 0; i < 100; ++i) {
        const std::string cmd = "t" + std::to_string(t) + "-" + std::to_string(i);
        char buf[64];
        std::memset(buf, kCanary, sizeof buf);
        if (CommunicationCommand(target.c_str(), cmd.c_str(), buf, sizeof buf) == 0 &&
            std::string(buf) == target + "/" + cmd)
          ++good[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  testkit::SetLogStoring(true);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(good[static_cast<size_t>(t)], 100) << "thread " << t;
  int dci = 0;
  for (const auto& r : servers_->Requests()) dci += r.server == Server::kDci;
  EXPECT_EQ(dci, 800);
}

}  // namespace

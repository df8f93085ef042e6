// Tests of PrintCommunicationMessage: one entry, exact text, bounded reads.
#include <android/log.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "include/communication.h"
#include "testkit/test_util.h"
#include "testkit/log_capture.h"

namespace {

std::string Dump(const std::string& title, int ret, const std::string& target, const std::string& command,
                 int isSendData, int dataLen, int mode, const std::string& path, const std::string& buffer) {
  return "------------------------------message---------------------------------\n" + title +
         ":\n       ret = " + std::to_string(ret) +
         " (1:COMM_RET_NOT_SET, 2:COMM_RET_OK, 3:COMM_RET_FAIL),\n       target = " + target +
         ",\n       command = " + command + ",\n       isSendData = " + std::to_string(isSendData) +
         ",(1:DATA_SEND, 2:NO_DATA_SEND)\n       dataLen = " + std::to_string(dataLen) +
         ",\n       transmissionMode = " + std::to_string(mode) +
         ",(1:TRANS_BY_BUFFER, ,2:TRANS_BY_FILE)\n       path = " + path + ",\n       buffer = " + buffer +
         "\n----------------------------------------------------------------------\n";
}

std::string DumpOnce(const char* title, const CommunicationMessage& m) {
  testkit::ClearLog();
  PrintCommunicationMessage(title, &m);
  auto lines = testkit::TakeLog();
  EXPECT_EQ(lines.size(), 1u) << "the dump is one log entry";
  if (lines.empty()) return {};
  EXPECT_EQ(lines[0].prio, 6);
  EXPECT_EQ(lines[0].tag, "COMMUNICATION_COMMON");
  return lines[0].text;
}

TEST(PrintCommunicationMessage, ShowsEveryFieldOfARequestLikeRecord) {
  auto m = testkit::NewRecord();
  std::strcpy(m->target, "modem");
  std::strcpy(m->command, "AT+CSQ");
  m->isSendData = NO_DATA_SEND;
  EXPECT_EQ(DumpOnce("request", *m), Dump("request", 0, "modem", "AT+CSQ", 2, 0, 0, "", ""));
}

TEST(PrintCommunicationMessage, AllZeroRecordAndTheClientsTitle) {
  auto m = testkit::NewRecord();
  const std::string text = DumpOnce("client received is :", *m);
  EXPECT_EQ(text, Dump("client received is :", 0, "", "", 0, 0, 0, "", ""));
  EXPECT_NE(text.find("\nclient received is ::\n"), std::string::npos);
  // The format itself is 435 characters: nine two-character conversions,
  // of which the four integers print one digit here.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
  EXPECT_EQ(Dump("", 0, "", "", 0, 0, 0, "", "").size(), 435u - 9 * 2 + 4);
}

// A null title is shown as an empty one, never as the C library's "(null)".
TEST(PrintCommunicationMessage, NullTitleIsShownEmpty) {
  auto m = testkit::NewRecord();
  EXPECT_EQ(DumpOnce(nullptr, *m), Dump("", 0, "", "", 0, 0, 0, "", ""));
}

TEST(PrintCommunicationMessage, DataLenIsShownSigned) {
  auto m = testkit::NewRecord();
  m->ret = COMM_RET_OK;
  m->isSendData = DATA_SEND;
  m->transmissionMode = TRANS_BY_FILE;
  m->dataLen = 0xFFFFFFFFu;
  std::strcpy(m->path, "/dev/communication/a");
  EXPECT_EQ(DumpOnce("t", *m), Dump("t", 2, "", "", 1, -1, 2, "/dev/communication/a", ""));
}

// Texts without terminators: each runs on into the next field, as a text
// does, but the last one stops at the record's last byte (ASan checks the
// exactly sized heap record).
TEST(PrintCommunicationMessage, UnterminatedTextsStopAtTheRecordsEnd) {
  auto m = testkit::NewRecord();
  std::memset(m->path, 'p', sizeof m->path);
  std::memset(m->buffer, 'b', sizeof m->buffer);
  const std::string both = std::string(sizeof m->path, 'p') + std::string(sizeof m->buffer, 'b');
  EXPECT_EQ(DumpOnce("t", *m), Dump("t", 0, "", "", 0, 0, 0, both, std::string(sizeof m->buffer, 'b')));
}

// The capture only proves something if the library's own calls reach it.
TEST(PrintCommunicationMessage, LogCaptureReallyInterposesTheLibrarysLogger) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&__android_log_print), &info), 0);
  EXPECT_EQ(std::string(info.dli_fname).find("liblog"), std::string::npos) << info.dli_fname;
  const long before = testkit::LogLinesSeen();
  auto m = testkit::NewRecord();
  PrintCommunicationMessage("t", m.get());
  EXPECT_EQ(testkit::LogLinesSeen(), before + 1);
}

TEST(PrintCommunicationMessage, NullRecordWritesNothing) {
  testkit::ClearLog();
  EXPECT_EQ(PrintCommunicationMessage("t", nullptr), -1);
  EXPECT_TRUE(testkit::TakeLog().empty());
}

}  // namespace

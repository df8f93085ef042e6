// The client's records and fixed texts as the tests, the benchmark and the fuzzer build and expect them.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "include/communication.h"

namespace testkit {

// The texts the client copies into a caller's buffer, spelled as the
// library spells them.
inline const std::string kReturnValueError = "COMMONICATION:the return value error.";
inline const std::string kSendTypeError = "COMMONICATION:the ret data send type error.";
inline const std::string kModeError = "COMMONICATION:the tranfer mode error.";

// What a caller's buffer holds before a call, so that every byte the client
// wrote, zeros included, shows.
inline constexpr char kCanary = 0x5A;

// A request record as CommunicationCommand sends it: all zero but target,
// command and isSendData. The texts are cut to their fields and keep a zero
// byte behind them.
inline CommunicationMessage MakeRequest(std::string_view target, std::string_view command) {
  CommunicationMessage m;
  std::memset(&m, 0, sizeof m);
  std::memcpy(m.target, target.data(), std::min(target.size(), sizeof m.target - 1));
  std::memcpy(m.command, command.data(), std::min(command.size(), sizeof m.command - 1));
  m.isSendData = NO_DATA_SEND;
  return m;
}

// A reply record with the given codes and inline text, cut to the buffer
// field.
inline CommunicationMessage MakeReply(int ret, int isSendData, int mode, std::string_view text, unsigned dataLen) {
  CommunicationMessage m;
  std::memset(&m, 0, sizeof m);
  m.ret = ret;
  m.isSendData = isSendData;
  m.transmissionMode = mode;
  m.dataLen = dataLen;
  std::memcpy(m.buffer, text.data(), std::min(text.size(), sizeof m.buffer));
  return m;
}

}  // namespace testkit

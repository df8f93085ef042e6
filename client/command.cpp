// CommunicationCommand: one command's round trip, from argument test to close.
#include "client/client_internal.h"

namespace comm {
namespace {

// Pointers non-null, maxSize positive, target at most 31 and command at
// most 9215 characters (empty texts pass). Stores both lengths.
bool IsCommuCmdParaValid(const char* target, const char* command, const char* buffer, int maxSize, size_t* targetLen,
                         size_t* commandLen) {
  if (target == nullptr || command == nullptr || buffer == nullptr || maxSize <= 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: parameters invalid, maxSize = %d\n", __func__, maxSize);
    return false;
  }
  *targetLen = strlen(target);
  *commandLen = strlen(command);
  if (*targetLen > COMM_TARGET_MAX_LEN || *commandLen > COMM_COMMAND_MAX_LEN) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: length of target(%zu) or command(%zu) is too long\n", __func__,
                        *targetLen, *commandLen);
    return false;
  }
  return true;
}

// Builds the request: all zero, then the two texts without terminators
// (the zeros behind them end them) and NO_DATA_SEND. Returns false after
// logging a refused copy, which the length limits rule out.
bool InitAtCommunicationStruct(CommunicationMessage* req, const char* target, size_t targetLen, const char* command,
                               size_t commandLen) {
  memset_s(req, sizeof *req, 0, sizeof *req);
  errno_t rc = memcpy_s(req->target, sizeof req->target, target, targetLen);
  if (rc != SEC_OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: memcpy_s target fail, rc = %d\n", __func__, rc);
    return false;
  }
  rc = memcpy_s(req->command, sizeof req->command, command, commandLen);
  if (rc != SEC_OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: memcpy_s cmd fail, rc = %d\n", __func__, rc);
    return false;
  }
  req->isSendData = NO_DATA_SEND;
  return true;
}

// Sends the request, clears the caller's buffer and receives the reply into
// it. Returns CommunicationRecvReturn's result, or -1 after a failed or
// short send (the buffer is then untouched). The caller closes sock.
int SendCmdAndRecvReturn(int sock, const CommunicationMessage& req, char* buffer, int maxSize) {
  const int sent = CommunicationSendCmd(sock, &req);
  if (sent != COMM_MESSAGE_SIZE) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: send cmd fail, result = %d\n", __func__, sent);
    return -1;
  }
  memset_s(buffer, static_cast<size_t>(maxSize), 0, static_cast<size_t>(maxSize));
  const int ret = CommunicationRecvReturn(sock, buffer, maxSize);
  if (ret < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: get data from server fail, ret = %d\n", __func__, ret);
    return -1;
  }
  return ret;
}

}  // namespace
}  // namespace comm

// Runs one command; see the header. The socket is closed exactly once on
// every path after it was connected.
extern "C" int CommunicationCommand(const char* target, const char* command, char* buffer, int maxSize) {
  using namespace comm;
  size_t targetLen = 0;
  size_t commandLen = 0;
  if (!IsCommuCmdParaValid(target, command, buffer, maxSize, &targetLen, &commandLen)) return -1;
  CommunicationMessage req;
  if (!InitAtCommunicationStruct(&req, target, targetLen, command, commandLen)) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: init cmd struct fail\n", __func__);
    return -1;
  }
  __android_log_print(ANDROID_LOG_INFO, kTagApi, "%s: this operation is for %s\n", __func__, target);
  const bool dci = strcmp(target, COMM_DCI_TARGET) == 0;
  UniqueFd sock(dci ? ConnectDciServer() : CommunicationConnectServer());
  if (sock.get() < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagApi, "%s: connection fail\n", __func__);
    return -1;
  }
  const int ret = SendCmdAndRecvReturn(sock.get(), req, buffer, maxSize);
  if (ret < 0) return -1;  // sock's owner closes it
  CommunicationDisconnectServer(sock.release());
  return ret;
}

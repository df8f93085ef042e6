// Transport: connecting to the AT and DCI servers, one send, one receive with its judgement, close.
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "client/client_internal.h"

namespace comm {
namespace {

constexpr char kAtServerPath[] = COMM_AT_SERVER_PATH;
constexpr char kDciServerPath[] = COMM_DCI_SERVER_PATH;

// The address length counts the family, the path and its terminator.
constexpr socklen_t AddressLength(size_t pathSize) {
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + pathSize);
}
static_assert(AddressLength(sizeof kAtServerPath) == 38);
static_assert(AddressLength(sizeof kDciServerPath) == 39);
static_assert(sizeof kDciServerPath <= sizeof(sockaddr_un::sun_path));

// The send flags: MSG_CONFIRM | MSG_DONTROUTE as the servers have always
// seen them, plus MSG_NOSIGNAL so that a server that closes before reading
// fails the send with EPIPE instead of raising SIGPIPE in the caller.
constexpr int kSendFlags = MSG_CONFIRM | MSG_DONTROUTE | MSG_NOSIGNAL;
static_assert((MSG_CONFIRM | MSG_DONTROUTE) == 0x804);

// Connects a new Unix-domain stream socket to the server at path (a
// constant shorter than sun_path). Returns the connected descriptor, or -1
// after logging under step; a socket whose connect failed is closed here.
int ConnectServer(const char* step, const char* path, size_t pathSize) {
  UniqueFd sock(socket(AF_UNIX, SOCK_STREAM, 0));
  if (sock.get() < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: create the socket fail\n", step);
    return -1;
  }
  sockaddr_un addr;
  memset_s(&addr, sizeof addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy_s(addr.sun_path, sizeof addr.sun_path, path, pathSize);  // terminator included
  const socklen_t addrLen = AddressLength(pathSize);
  const int rc = RetryOnEintr([&] { return connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), addrLen); });
  if (rc != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: connect the server socket fail, the err is %s\n", step,
                        strerror(errno));
    return -1;
  }
  return sock.release();
}

// IsRecvLenOk: n bytes were extracted from a reply with status OK. No data
// is success whatever dataLen says; otherwise n must equal dataLen. A
// failed extraction (n < 0) is never success: it takes the mismatch path.
int IsRecvLenOk(int n, uint32_t dataLen) {
  if (n == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: there is no data return\n", __func__);
    return 0;
  }
  if (n > 0 && static_cast<uint32_t>(n) == dataLen) {
    __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: all is ok, good luck!\n", __func__);
    return 0;
  }
  __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: recvLen = %d is not equal dataLen = %u\n", __func__, n,
                      dataLen);
  return -1;
}

// CheckCommuStatus: judges the reply's ret after extraction put n bytes
// (or -1) into buffer. OK goes to the length test; FAIL leaves the buffer
// as extraction left it; any other status writes the return-value error
// text over the first min(len, 37) bytes.
int CheckCommuStatus(const CommunicationMessage& reply, int n, char* buffer, int len) {
  switch (reply.ret) {
    case COMM_RET_OK: return IsRecvLenOk(n, reply.dataLen);
    case COMM_RET_FAIL:
      __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: the command execute fail\n", __func__);
      return -1;
    default: {
      const errno_t rc = CopyErrorText(buffer, len, kReturnValueError);
      __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: %d is unknow result type, rc = %d\n", __func__, reply.ret,
                          rc);
      return -1;
    }
  }
}

}  // namespace
}  // namespace comm

// Both return a descriptor connected to their server, or -1 (logged).
extern "C" int CommunicationConnectServer(void) {
  return comm::ConnectServer(__func__, comm::kAtServerPath, sizeof comm::kAtServerPath);
}

extern "C" int ConnectDciServer(void) {
  return comm::ConnectServer(__func__, comm::kDciServerPath, sizeof comm::kDciServerPath);
}

// One send of the whole record, repeated only when interrupted before
// anything went. Returns the count the send reported (possibly short) or
// -1 with errno set; never raises SIGPIPE.
extern "C" int CommunicationSendCmd(int sock, const CommunicationMessage* msg) {
  const ssize_t n =
      comm::RetryOnEintr([&] { return sendto(sock, msg, COMM_MESSAGE_SIZE, comm::kSendFlags, nullptr, 0); });
  return static_cast<int>(n);
}

// Receives one reply with one receive (the bytes it delivers stand at the
// record's start, the rest stays zero), dumps it, extracts its data into
// buffer (not cleared here) and judges its status. Returns 0 or -1; a null
// buffer, a negative sock or len <= 0 returns -1 without receiving.
extern "C" int CommunicationRecvReturn(int sock, char* buffer, int len) {
  using namespace comm;
  if (sock < 0 || buffer == nullptr || len <= 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: parameters invalid, sock = %d, len = %d\n", __func__, sock,
                        len);
    return -1;
  }
  CommunicationMessage reply;
  memset_s(&reply, sizeof reply, 0, sizeof reply);
  const ssize_t got = RetryOnEintr([&] { return recvfrom(sock, &reply, sizeof reply, 0, nullptr, nullptr); });
  if (got < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: client receive the cmd fail, %s\n", __func__,
                        strerror(errno));
    return -1;
  }
  if (got == 0) __android_log_print(ANDROID_LOG_ERROR, kTagClient, "%s: retry recv return zero\n", __func__);
  PrintCommunicationMessage("client received is :", &reply);
  // Extraction comes first, so a data file the reply names is consumed
  // whatever its status.
  const int n = GetCommunicationMessage(&reply, buffer, len);
  return CheckCommuStatus(reply, n, buffer, len);
}

// Closes the descriptor; returns close's result (not retried).
extern "C" int CommunicationDisconnectServer(int sock) { return close(sock); }

// GetCommunicationMessage: copies a reply's data, inline or from its data file, to the caller.
#include "client/client_internal.h"
#include "platform/readfile/read_file.h"

namespace comm {
namespace {

// The data directory with its separator: a path must lie inside it.
constexpr char kDataDirPrefix[] = COMM_DATA_DIR "/";
constexpr size_t kDataDirPrefixLen = sizeof kDataDirPrefix - 1;
static_assert(kDataDirPrefixLen == 19);

// Logs a refused copy of an error text under step.
void LogRefusedCopy(const char* step, errno_t rc) {
  if (rc != SEC_OK) __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: memcpy_s fail, rc = %d\n", step, rc);
}

// True when some '/'-separated component of the n bytes at p is "..".
bool HasDotDotComponent(const char* p, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || p[i] == '/') {
      if (i - start == 2 && p[start] == '.' && p[start + 1] == '.') return true;
      start = i + 1;
    }
  }
  return false;
}

// A data file's path must end within the record, begin with the data
// directory and its separator, and hold no ".." component, so that no
// reply can make the client read or delete a file elsewhere (such as
// "/dev/communication_other/x" or "/dev/communication/../x").
bool IsPathValid(const CommunicationMessage& msg) {
  const size_t len = TextLen(msg, msg.path);
  __android_log_print(ANDROID_LOG_DEBUG, kTagCommon, "%s: the path is (%.*s)\n", __func__, static_cast<int>(len),
                      msg.path);
  if (len == TextRoom(msg, msg.path)) return false;  // no terminator before the record's end
  if (len < kDataDirPrefixLen || strncmp(msg.path, kDataDirPrefix, kDataDirPrefixLen) != 0) return false;
  return !HasDotDotComponent(msg.path, len);
}

// Inline data: the text of buffer up to its first zero byte (or the
// record's end), cut to bufferLen. Returns the count copied, or -1 when the
// copy is refused (only an overlap of the caller's buffer with the record
// can cause that; memcpy_s then clears the caller's buffer).
int GetDataFromBuff(const CommunicationMessage& msg, char* buffer, int bufferLen) {
  const size_t textLen = TextLen(msg, msg.buffer);
  const size_t n = static_cast<size_t>(bufferLen) < textLen ? static_cast<size_t>(bufferLen) : textLen;
  const errno_t rc = memcpy_s(buffer, static_cast<size_t>(bufferLen), msg.buffer, n);
  if (rc != SEC_OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: memcpy_s fail, rc = %d\n", __func__, rc);
    return -1;
  }
  return static_cast<int>(n);
}

// File data: reads the file the reply names, deletes it whatever the read
// gave, and copies all of its contents (zero bytes included) when they are
// strictly shorter than bufferLen. Returns the count copied, or -1; the
// caller's buffer is written only by an accepted copy. A path that fails
// the test leaves the file in place.
int GetDataFromFile(const CommunicationMessage& msg, char* buffer, int bufferLen) {
  if (!IsPathValid(msg)) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s:the path is not valid\n", __func__);
    return -1;
  }
  uint32_t recvLen = 0;
  const UniqueBlock recvData(ReadFile(msg.path, &recvLen));
  unlink(msg.path);  // consumed even when unreadable or refused below
  if (recvData.get() == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s:get the revc_data fail\n", __func__);
    return -1;
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTagCommon, "%s: the recvData is %s, the length is %zu\n", __func__,
                      recvData.get(), strlen(recvData.get()));
  if (recvLen >= static_cast<uint32_t>(bufferLen)) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: recvLen invalid, recvData is %s", __func__,
                        recvData.get());
    return -1;
  }
  const errno_t rc = memcpy_s(buffer, static_cast<size_t>(bufferLen), recvData.get(), recvLen);
  if (rc != SEC_OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: memcpy_s fail, rc = %d\n", __func__, rc);
    return -1;
  }
  return static_cast<int>(recvLen);
}

int GetTransData(const CommunicationMessage& msg, char* buffer, int bufferLen) {
  switch (msg.transmissionMode) {
    case TRANS_BY_BUFFER:
      return GetDataFromBuff(msg, buffer, bufferLen);
    case TRANS_BY_FILE:
      return GetDataFromFile(msg, buffer, bufferLen);
    default:
      __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: the transmissionMode = %d type error\n", __func__,
                          msg.transmissionMode);
      LogRefusedCopy(__func__, CopyErrorText(buffer, bufferLen, kTransferModeError));
      return -1;
  }
}

}  // namespace
}  // namespace comm

// Dispatches on isSendData: no data gives 0 and touches nothing; data goes
// through GetTransData; any other code writes the data-send error text.
// Returns the count copied into buffer (never more than bufferLen) or -1.
// A null record or buffer, or bufferLen <= 0, returns -1 writing nothing.
extern "C" int GetCommunicationMessage(const CommunicationMessage* msg, char* buffer, int bufferLen) {
  using namespace comm;
  if (msg == nullptr || buffer == nullptr || bufferLen <= 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: parameters invalid, bufferLen %d\n", __func__, bufferLen);
    return -1;
  }
  switch (msg->isSendData) {
    case NO_DATA_SEND:
      __android_log_print(ANDROID_LOG_DEBUG, kTagCommon, "%s: there is no data return\n", __func__);
      return 0;
    case DATA_SEND:
      return GetTransData(*msg, buffer, bufferLen);
    default:
      __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: isSendData %d invalid\n", __func__, msg->isSendData);
      LogRefusedCopy(__func__, CopyErrorText(buffer, bufferLen, kSendTypeError));
      return -1;
  }
}

// PrintCommunicationMessage: the one-entry log dump of a record, with its layout pinned.
#include <stddef.h>

#include "client/client_internal.h"

// The wire layout: client and servers exchange the record as a byte image.
static_assert(offsetof(CommunicationMessage, ret) == 0);
static_assert(offsetof(CommunicationMessage, target) == 4);
static_assert(offsetof(CommunicationMessage, command) == 37);
static_assert(offsetof(CommunicationMessage, gap) == 9254);
static_assert(offsetof(CommunicationMessage, isSendData) == 9256);
static_assert(offsetof(CommunicationMessage, dataLen) == 9260);
static_assert(offsetof(CommunicationMessage, transmissionMode) == 9264);
static_assert(offsetof(CommunicationMessage, path) == 9268);
static_assert(offsetof(CommunicationMessage, buffer) == 9525);
static_assert(offsetof(CommunicationMessage, buffer) + sizeof(CommunicationMessage::buffer) == COMM_MESSAGE_SIZE);
static_assert(sizeof(CommunicationMessage) == 0x4938);
static_assert(alignof(CommunicationMessage) == 4);

// Writes the whole dump as one log entry at priority 6, whatever the record
// holds. Each text is shown up to its first zero byte; one that has none
// before the record's end is shown up to the record's last byte and no
// further. dataLen is shown signed, as the other integers. A null record
// writes nothing and returns -1; otherwise the logger's result.
extern "C" int PrintCommunicationMessage(const char* title, const CommunicationMessage* msg) {
  if (msg == nullptr) return -1;
  const auto shown = [msg](const char* field) { return static_cast<int>(comm::TextLen(*msg, field)); };
  return __android_log_print(ANDROID_LOG_ERROR, comm::kTagCommon,
                             "------------------------------message---------------------------------\n"
                             "%s:\n"
                             "       ret = %d (1:COMM_RET_NOT_SET, 2:COMM_RET_OK, 3:COMM_RET_FAIL),\n"
                             "       target = %.*s,\n"
                             "       command = %.*s,\n"
                             "       isSendData = %d,(1:DATA_SEND, 2:NO_DATA_SEND)\n"
                             "       dataLen = %d,\n"
                             "       transmissionMode = %d,(1:TRANS_BY_BUFFER, ,2:TRANS_BY_FILE)\n"
                             "       path = %.*s,\n"
                             "       buffer = %.*s\n"
                             "----------------------------------------------------------------------\n",
                             title != nullptr ? title : "", msg->ret, shown(msg->target), msg->target,
                             shown(msg->command), msg->command, msg->isSendData, static_cast<int>(msg->dataLen),
                             msg->transmissionMode, shown(msg->path), msg->path, shown(msg->buffer), msg->buffer);
}

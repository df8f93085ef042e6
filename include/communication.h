/* Communication client: the request/reply record and the client's functions. */
#ifndef COMMUNICATION_COMMUNICATION_H
#define COMMUNICATION_COMMUNICATION_H

#include "safe_mem.h" /* SEC_API */

#ifdef __cplusplus
extern "C" {
#endif

/* Server sockets and the directory that holds reply data files. */
#define COMM_AT_SERVER_PATH "/dev/socket/AT_COMMUNICATION_SERVER"
#define COMM_DCI_SERVER_PATH "/dev/socket/DCI_COMMUNICATION_SERVER"
#define COMM_DATA_DIR "/dev/communication"
/* The target that goes to the DCI server; every other goes to the AT server. */
#define COMM_DCI_TARGET "diag"

/* Longest target and command texts a request takes. */
#define COMM_TARGET_MAX_LEN 31
#define COMM_COMMAND_MAX_LEN 9215

/* Size of the record on the wire; it never varies. */
#define COMM_MESSAGE_SIZE 18744

/* Codes of CommunicationMessage.ret. */
enum { COMM_RET_NOT_SET = 1, COMM_RET_OK = 2, COMM_RET_FAIL = 3 };
/* Codes of CommunicationMessage.isSendData. */
enum { DATA_SEND = 1, NO_DATA_SEND = 2 };
/* Codes of CommunicationMessage.transmissionMode. */
enum { TRANS_BY_BUFFER = 1, TRANS_BY_FILE = 2 };

/* The request and reply record, sent as a plain byte image in native byte
 * order. Texts are zero-terminated within their fields. */
typedef struct CommunicationMessage {
  int ret;              /* offset 0: status of the command (COMM_RET_*) */
  char target[33];      /* offset 4 */
  char command[9217];   /* offset 37 */
  unsigned char gap[2]; /* offset 9254: zero in a request, never read */
  int isSendData;       /* offset 9256: DATA_SEND or NO_DATA_SEND */
  unsigned int dataLen; /* offset 9260: length of the returned data */
  int transmissionMode; /* offset 9264: TRANS_BY_BUFFER or TRANS_BY_FILE */
  char path[257];       /* offset 9268: data file, under COMM_DATA_DIR */
  char buffer[9219];    /* offset 9525: inline data, to the record's end */
} CommunicationMessage;

#ifdef __cplusplus
static_assert(sizeof(CommunicationMessage) == COMM_MESSAGE_SIZE, "record size");
#else
_Static_assert(sizeof(CommunicationMessage) == COMM_MESSAGE_SIZE, "record size");
#endif

/* Runs one command: connects to the server for target ("diag": DCI, else
 * AT), sends the request, and copies the returned data into buffer, which
 * holds maxSize bytes and is cleared first. Returns 0 on success (never a
 * length: the data ends at the first zero byte behind it, or fills the
 * buffer), -1 on every failure.
 *
 * There is no time-out: a server that never answers blocks the call (some
 * commands take minutes), and interrupted socket calls are repeated, so a
 * signal alone does not end it. To bound the wait, run the steps below
 * yourself and shutdown(sock, SHUT_RDWR) from a watchdog thread. One call
 * uses about 42 KB of stack (two records), which matters on small thread
 * stacks. */
SEC_API int CommunicationCommand(const char *target, const char *command, char *buffer, int maxSize);

/* Connect to the AT or the DCI server; return the socket or -1. */
SEC_API int CommunicationConnectServer(void);
SEC_API int ConnectDciServer(void);

/* Sends the whole record with one send call (repeated only when
 * interrupted by a signal; a peer that has gone fails it with EPIPE rather
 * than raising SIGPIPE); returns the count sent (COMM_MESSAGE_SIZE when all
 * of it went) or -1. */
SEC_API int CommunicationSendCmd(int sock, const CommunicationMessage *msg);

/* Receives one reply, logs it, extracts its data into buffer (len bytes;
 * not cleared here) and judges its status: 0 or -1. */
SEC_API int CommunicationRecvReturn(int sock, char *buffer, int len);

/* Closes the connection; returns close's result. */
SEC_API int CommunicationDisconnectServer(int sock);

/* Copies a reply's data into buffer (bufferLen bytes), adding no
 * terminator: inline data (cut to bufferLen), or the data file the reply
 * names, which is read whole (at most 4 GiB), deleted and copied when
 * shorter than bufferLen. Replies with invalid codes leave a fixed error
 * text in buffer. Returns the number of bytes copied (0 for no data), or -1.
 *
 * The file's path must begin with COMM_DATA_DIR "/", hold no ".." component
 * and no name longer than 255 bytes, and pass through no symbolic link below
 * COMM_DATA_DIR, the file itself included; otherwise it is neither read nor
 * deleted. The path may run on from path into buffer. The folders are opened
 * one by one without following links, and the file is read and deleted
 * through the last of them, so a folder swapped for a link after the check
 * cannot redirect either: ReadFile gets "/proc/thread-self/fd/<folder>/<name>"
 * (or "/proc/self/task/<tid>/fd/..." on kernels without thread-self), the
 * calling thread's own descriptors, so any thread may call this. Unless that
 * folder lies on procfs and its entry leads to the very folder held, the path
 * is refused. ReadFile is relied on to refuse a link as the last component,
 * and to set errno when it fails: a read that fails for want of a descriptor
 * (EMFILE, ENFILE) leaves the file in place, as a folder that cannot be
 * opened for that reason does; both log the cause. Limits of the rule: a
 * hard link in the data folder to a file elsewhere hands over that file's
 * contents (only the link is deleted), and the folder's writer can swap the
 * checked file for another regular file before the read. Both need write
 * access to the data folder, which is the server's own. */
SEC_API int GetCommunicationMessage(const CommunicationMessage *msg, char *buffer, int bufferLen);

/* Writes a dump of the record to the log as one entry, titled title;
 * returns the logger's result. Texts without a terminator are shown up to
 * the record's last byte. A null record logs nothing and returns -1. */
SEC_API int PrintCommunicationMessage(const char *title, const CommunicationMessage *msg);

#ifdef __cplusplus
}
#endif

#endif /* COMMUNICATION_COMMUNICATION_H */

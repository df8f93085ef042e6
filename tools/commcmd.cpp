// commcmd: runs one command through the client's exported steps and prints its data.
#include <android/log.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/resource.h"
#include "include/communication.h"
#include "tools/program.h"

namespace {

constexpr char kProgram[] = "commcmd";
constexpr char kTag[] = "commcmd";  // commcmd's own log lines

// Default buffer: room for any inline reply (9218 bytes) and file data of
// up to 64 KiB - 1.
constexpr long kDefaultSize = 65536;
constexpr long kMaxSize = 64L << 20;

enum Exit { kOk = 0, kFailed = 1 };

void Usage() {
  std::printf(
      "usage: commcmd [-s SIZE] [-r] [-v] TARGET COMMAND\n"
      "       commcmd --help | --version\n"
      "Runs COMMAND for TARGET on the AT communication server (the DCI server\n"
      "for TARGET \"diag\") and prints the data it returns.\n"
      "  -s SIZE    buffer size in bytes, 1 to %ld (default %ld); data in a file\n"
      "             must be shorter than SIZE, inline data at most SIZE long\n"
      "  -r         print the data's bytes exactly (zero bytes too), without\n"
      "             adding a final newline\n"
      "  -v         show the library's log lines on stderr\n"
      "  -h, --help this help\n"
      "  --version  the version of commcmd and of the library\n"
      "Exit status: 0 success, 1 the command failed, 2 bad usage. See commcmd(1).\n",
      kMaxSize, kDefaultSize);
}

// ---- The library's log: kept for the failure message, shown with -v.

// The library's error lines of this run, which say which step failed; the
// reply dump and commcmd's own lines are left out.
std::vector<std::string> g_errors;
bool g_verbose = false;

// Each is kept to its first line and 160 bytes: some quote a whole data
// file, which can be megabytes.
void KeepLogLine(int priority, const char* tag, const char* message) {
  if (priority < ANDROID_LOG_ERROR || std::strcmp(tag, kTag) == 0 || std::strncmp(message, "---", 3) == 0) return;
  constexpr size_t kShown = 160;
  const size_t end = std::strcspn(message, "\n");
  std::string line(message, std::min(end, kShown));
  if (end > kShown || (message[end] == '\n' && message[end + 1] != '\0')) line += " ...";
  g_errors.push_back(line);
}

// The logger glue, the one place that knows liblog's logger interface.
// Off the device the default logger writes to stderr rather than to logcat;
// this one shows lines only with -v. On a device they reach logcat as well.
// errno is kept for the caller of the logging step.
void Logger(const __android_log_message* log) {
  const int saved = errno;
  if (g_verbose) __android_log_stderr_logger(log);
#ifdef __ANDROID__
  __android_log_logd_logger(log);
#endif
  KeepLogLine(log->priority, log->tag != nullptr ? log->tag : "", log->message);
  errno = saved;
}

// ---- One command, step by step.

bool ParseSize(const char* s, long* out) {
  if (*s < '0' || *s > '9') return false;  // no sign, blank or empty text
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > kMaxSize) return false;
  *out = v;
  return true;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

// What a run gave: the data's length on success, else what went wrong.
struct Result {
  bool ok = false;
  size_t length = 0;
  std::string why;
  bool noServer = false;  // nothing listens on the socket path
};

// Judges a reply after extraction copied n bytes (or -1) into a buffer of
// size bytes. The rule is the library's own (CheckCommuStatus and
// IsRecvLenOk in client/transport.cpp), which it does not export: status ok
// with no data, or with exactly dataLen bytes, succeeds; any other status
// fails. The library's log texts are its contract; commcmd's lines say the
// same in commcmd's words, and a failure says what would have helped.
Result Judge(const CommunicationMessage& reply, int n, long size) {
  Result o;
  if (reply.ret == COMM_RET_FAIL) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: the server reports that the command failed\n", __func__);
    o.why = "the server says the command failed";
    return o;
  }
  if (reply.ret != COMM_RET_OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: status %d is neither ok nor fail\n", __func__, reply.ret);
    o.why = Format("the reply's status %d is neither ok (%d) nor fail (%d)", reply.ret, COMM_RET_OK, COMM_RET_FAIL);
    return o;
  }
  if (n == 0 || (n > 0 && static_cast<uint32_t>(n) == reply.dataLen)) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %d byte(s) of data\n", __func__, n);
    o.ok = true;
    o.length = static_cast<size_t>(n);
    return o;
  }
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: %d byte(s) extracted, the reply announced %u\n", __func__, n,
                      reply.dataLen);
  const bool file = reply.isSendData == DATA_SEND && reply.transmissionMode == TRANS_BY_FILE;
  const bool inlineData = reply.isSendData == DATA_SEND && reply.transmissionMode == TRANS_BY_BUFFER;
  const unsigned long len = reply.dataLen;
  // A data file must be shorter than the buffer; inline data may fill it.
  if (file && n < 0 && len >= static_cast<unsigned long>(kMaxSize))
    o.why = Format("the reply says its data file holds %lu bytes, more than the largest buffer (-s %ld) takes", len,
                   kMaxSize);
  else if (file && n < 0 && len >= static_cast<unsigned long>(size))
    o.why = Format("the reply says its data file holds %lu bytes; a buffer of %lu is needed (-s %lu)", len, len + 1,
                   len + 1);
  else if (inlineData && n == size && len > static_cast<unsigned long>(size))
    o.why = Format("the data is %lu bytes, cut to the buffer's %ld; a buffer of %lu is needed (-s %lu)", len, size, len,
                   len);
  else if (n < 0)
    o.why = "the reply's data could not be had (see the lines below)";
  else
    o.why = Format("the reply says its data is %u bytes, but %d came", reply.dataLen, n);
  return o;
}

// The connection, which the library's own call closes.
class ServerConnection {
 public:
  explicit ServerConnection(int fd) : fd_(fd) {}
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;
  ~ServerConnection() {
    if (fd_ >= 0) CommunicationDisconnectServer(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Runs the command as CommunicationCommand does, but through the exported
// steps, because its result does not carry the data's length: connect, send
// the request, one receive of the reply, its dump, extraction (whose count
// is the length) and the judgement. The library's steps log as they always
// do; commcmd logs the rest under its own tag. buf is cleared first.
Result RunCommand(const char* target, const char* command, std::vector<char>* buf) {
  Result o;
  CommunicationMessage req;
  std::memset(&req, 0, sizeof req);
  std::memcpy(req.target, target, std::strlen(target));  // lengths checked by the caller
  std::memcpy(req.command, command, std::strlen(command));
  req.isSendData = NO_DATA_SEND;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: this operation is for %s\n", __func__, target);

  const bool dci = std::strcmp(target, COMM_DCI_TARGET) == 0;
  const char* const path = dci ? COMM_DCI_SERVER_PATH : COMM_AT_SERVER_PATH;
  const ServerConnection sock(dci ? ConnectDciServer() : CommunicationConnectServer());
  if (sock.get() < 0) {
    const int err = errno;
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: connection fail\n", __func__);
    o.noServer = err == ENOENT || err == ECONNREFUSED;
    o.why = o.noServer ? Format("no server at %s: is one running?", path)
                       : Format("cannot connect to %s: %s", path, std::strerror(err));
    return o;
  }
  const int sent = CommunicationSendCmd(sock.get(), &req);
  if (sent != COMM_MESSAGE_SIZE) {
    const int err = errno;
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: send cmd fail, result = %d\n", __func__, sent);
    o.why = sent < 0 ? Format("cannot send the request to %s: %s", path, std::strerror(err))
                     : Format("only %d of the request's %d bytes went to %s", sent, COMM_MESSAGE_SIZE, path);
    return o;
  }
  CommunicationMessage reply;
  std::memset(&reply, 0, sizeof reply);
  const ssize_t got =
      comm::RetryOnEintr([&] { return recvfrom(sock.get(), &reply, sizeof reply, 0, nullptr, nullptr); });
  const int err = errno;
  if (got < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: client receive the cmd fail, %s\n", __func__, std::strerror(err));
    o.why = Format("no reply from %s: %s", path, std::strerror(err));
    return o;
  }
  if (got == 0) __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: retry recv return zero\n", __func__);
  PrintCommunicationMessage("client received is :", &reply);
  std::fill(buf->begin(), buf->end(), '\0');
  const int n = GetCommunicationMessage(&reply, buf->data(), static_cast<int>(buf->size()));
  // The connection is closed only on the way out, after the data is read, as
  // CommunicationCommand does: a server may take the end of the connection
  // for the end of the client's use of the data file.
  if (got == 0) {
    o.why = Format("%s closed the connection without a reply", path);
    return o;
  }
  return Judge(reply, n, static_cast<long>(buf->size()));
}

// The words after TARGET, joined by blanks: what a user who typed
// commcmd diag log dump meant as COMMAND.
std::string Joined(int n, char* const* words) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i > 0) text.push_back(' ');
    text.append(words[i]);
  }
  return text;
}

// Whether those words read as one command that lost its quotes: no option
// among them, none that single quotes could not hold, short enough to send.
bool UnquotedCommand(int n, char* const* words) {
  for (int i = 0; i < n; ++i)
    if (words[i][0] == '-' || std::strchr(words[i], '\'') != nullptr) return false;
  return Joined(n, words).size() <= 80;
}

bool WriteAll(const char* data, size_t n, bool newline) {
  return std::fwrite(data, 1, n, stdout) == n && (!newline || std::putchar('\n') != EOF) && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  long size = kDefaultSize;
  bool raw = false;
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, ":s:rvh", tools::kLongOptions, nullptr)) != -1) {
    switch (opt) {
      case 's':
        if (!ParseSize(optarg, &size))
          return tools::BadUsage(kProgram, "-s: '%s' is not a buffer size from 1 to %ld", optarg, kMaxSize);
        break;
      case 'r': raw = true; break;
      case 'v': g_verbose = true; break;
      case 'h': Usage(); return tools::FinishOutput(kProgram);
      case tools::kVersionOption: return tools::PrintVersion(kProgram);
      default: return tools::OptionError(kProgram, opt, argv);
    }
  }
  if (argc - optind > 2 && UnquotedCommand(argc - optind - 1, argv + optind + 1))
    return tools::BadUsage(kProgram,
                           "expected TARGET and COMMAND, found %d argument(s); a COMMAND with blanks is one "
                           "argument: quote it, as in commcmd %s '%s'",
                           argc - optind, argv[optind], Joined(argc - optind - 1, argv + optind + 1).c_str());
  if (argc - optind != 2)
    return tools::BadUsage(kProgram, "expected TARGET and COMMAND, found %d argument(s)", argc - optind);
  const char* target = argv[optind];
  const char* command = argv[optind + 1];
  const size_t tlen = std::strlen(target), clen = std::strlen(command);
  if (tlen > COMM_TARGET_MAX_LEN)
    return tools::BadUsage(kProgram, "TARGET is %zu bytes long; at most %d are sent", tlen, COMM_TARGET_MAX_LEN);
  if (clen > COMM_COMMAND_MAX_LEN)
    return tools::BadUsage(kProgram, "COMMAND is %zu bytes long; at most %d are sent", clen, COMM_COMMAND_MAX_LEN);
  __android_log_set_logger(Logger);

  std::vector<char> buf(static_cast<size_t>(size));
  const Result o = RunCommand(target, command, &buf);
  if (!o.ok) {
    std::fprintf(stderr, "%s: %s %s failed: %s\n", kProgram, target, command, o.why.c_str());
    for (const std::string& line : g_errors) std::fprintf(stderr, "%s:   %s\n", kProgram, line.c_str());
    const size_t held = strnlen(buf.data(), buf.size());
    if (held > 0) std::fprintf(stderr, "%s: the buffer holds: %.*s\n", kProgram, static_cast<int>(held), buf.data());
#ifndef __ANDROID__
    if (o.noServer && tools::FixedFoldersUnusable()) std::fprintf(stderr, "%s: %s\n", kProgram, tools::kSimshellHint);
#endif
    return kFailed;
  }
  const bool newline = !raw && o.length > 0 && buf[o.length - 1] != '\n';
  if (!WriteAll(buf.data(), o.length, newline)) {
    std::fprintf(stderr, "%s: cannot write the data: %s\n", kProgram, std::strerror(errno));
    return kFailed;
  }
  return kOk;
}

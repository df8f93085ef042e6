// Fuzzes GetCommunicationMessage (and the dump) with arbitrary reply records
// and data files in a private /dev/communication, against the decision table.
#include <android/log.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/communication.h"
#include "testkit/client_records.h"
#include "testkit/private_dev.h"

namespace {

// Input layout: a 27-byte header steering the case, then the bytes that go
// into the record from its path field on, through buffer to the record's
// end; they also supply the data file's contents and, when asked, target
// and command. A fixed path may stand first, and one byte may stand many
// times, so a short input can still make a long path, a long name or a text
// without a terminator.
struct Header {
  int bufferLen;       // -2 .. 9997
  size_t fileLen;      // 0 .. 11999
  unsigned pathKind;   // 0: the input's bytes alone; else a fixed path first
  bool makeFile;       // whether the data file exists
  bool fixedPathEnds;  // the fixed path keeps its terminator; else the bytes run on from it
  bool headTexts;      // target and command hold the input's bytes too
  unsigned codes;      // 0: isSendData and transmissionMode as given; else forced valid ones
  size_t runAt;        // this input byte ...
  size_t runLen;       // ... stands this many times more
  int32_t isSendData, transmissionMode, ret;
  uint32_t dataLen;
};
constexpr size_t kHeaderSize = 27;

constexpr char kDir[] = COMM_DATA_DIR;
constexpr char kFile[] = COMM_DATA_DIR "/f";
constexpr char kOutside[] = "/dev/communication_other/x";
constexpr char kOutsideText[] = "outside the data directory";
using testkit::kCanary;
using testkit::kModeError;
using testkit::kSendTypeError;
constexpr size_t kPathAt = offsetof(CommunicationMessage, path);
constexpr size_t kPathRoom = sizeof(CommunicationMessage) - kPathAt;
constexpr size_t kHeadAt = offsetof(CommunicationMessage, target);
constexpr size_t kHeadRoom = offsetof(CommunicationMessage, isSendData) - kHeadAt;  // target, command, gap
constexpr size_t kBufferRoom = sizeof(CommunicationMessage::buffer);

// Paths a reply may name; kind 0 leaves the path to the input's bytes.
// clang-format off
const char* const kPaths[] = {
    nullptr,
    kFile,
    "/dev/communication//f",
    "/dev/communication/./f",
    kOutside,
    "/dev/communication/../../dev/communication/f",
    "/dev/communication/../communication_other/x",
    "/dev/communication/sub/..",
    "/dev/communication/..",
    "/dev/communication",
    "/dev/communication/",
    "/dev/communication/dir",
    "/dev/communication/fifo",
    "/dev/communication/link",
    "/dev/communication/dl/x",
    "/dev/communication/up/communication_other/x",
    "/dev/communication/in/g",
    "/dev/communication/dir/g",
    "/dev/communication/dir/../f",
    "/dev/communication/dir/",
    "/dev/communicatio",
    "dev/communication/f",
};
// clang-format on
constexpr char kInner[] = COMM_DATA_DIR "/dir/g";

// Symbolic links below the data directory, made once: to a folder outside,
// to the parent, to a folder inside. No path through them may be read.
struct Link {
  const char* at;
  const char* to;
} const kLinks[] = {
    {COMM_DATA_DIR "/dl", "/dev/communication_other"}, {COMM_DATA_DIR "/up", ".."}, {COMM_DATA_DIR "/in", "dir"}};
constexpr unsigned kKinds = sizeof kPaths / sizeof kPaths[0] + 1;  // the last: no terminator at all

bool g_private = false;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "get_communication_message_fuzz: %s\n", what);
  std::abort();
}

void WriteFile(const char* path, const void* data, size_t n) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, data, n) != static_cast<ssize_t>(n) || close(fd) != 0) Fail("cannot write a fixture file");
}

std::string ReadWhole(const char* path) {
  std::string s;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  char buf[4096];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  if (fd >= 0) close(fd);
  return s;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The record's text from offset at: up to its first zero byte, the record's
// end at most (a text may run on from its field into the next ones).
std::string RecordText(const CommunicationMessage& m, size_t at) {
  const char* p = reinterpret_cast<const char*>(&m) + at;
  return std::string(p, strnlen(p, sizeof m - at));
}

// The path test as the client promises it, checked by name rather than by
// descriptor: the text ends within the record and starts with the data
// directory and a slash; after that, no ".." component and no name longer
// than NAME_MAX; every name before the last is a real folder (lstat: not a
// link); the last is a name (not empty, not ".") and, when it exists, not a
// link. On success *entry is the path of what the text names, without its
// empty and "." components: short enough for lstat whatever the text's
// length, since the only folders below the data directory are the fixture's.
bool PathValid(const CommunicationMessage& m, std::string* entry) {
  const std::string text = RecordText(m, kPathAt);
  const std::string root = std::string(kDir) + "/";
  if (text.size() == kPathRoom || text.rfind(root, 0) != 0) return false;
  std::string walked = kDir;
  std::string rest = text.substr(root.size());
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    if (name == ".." || name.size() > NAME_MAX) return false;
    const bool skipped = name.empty() || name == ".";
    if (!skipped) walked += "/" + name;
    if (slash == std::string::npos) {
      *entry = walked;
      return !skipped && !IsLink(walked);
    }
    struct stat st;
    if (!skipped && (lstat(walked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return false;
    rest.erase(0, slash + 1);
  }
}

void DropLog(const __android_log_message* log) {
  // Touch the whole message so a text read past its end shows up here too.
  volatile size_t n = std::strlen(log->message);
  (void)n;
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Bytes [from, n) of buf still hold the canary.
bool Untouched(const char* buf, size_t from, size_t n) {
  for (size_t i = from; i < n; ++i)
    if (buf[i] != kCanary) return false;
  return true;
}

unsigned Read16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | static_cast<uint32_t>(Read16(p + 2)) << 16; }

// Builds the record from the header and the input's bytes (n of them).
// From the path field on: the fixed path of the kind, with or without its
// terminator, then the bytes, the one at runAt standing runLen times more;
// whatever is left to the record's end is zero.
void FillRecord(const Header& h, const uint8_t* data, size_t n, CommunicationMessage* msg) {
  std::string tail;
  if (h.pathKind == kKinds - 1) {
    tail = std::string(kDir) + "/";
    tail.resize(kPathRoom, 'a');  // and no zero byte to the record's end
  } else if (kPaths[h.pathKind] != nullptr) {
    tail = kPaths[h.pathKind];
    if (h.fixedPathEnds) tail.push_back('\0');
  }
  for (size_t i = 0; i < n && tail.size() < kPathRoom; ++i)
    tail.append(i == h.runAt ? h.runLen + 1 : 1, static_cast<char>(data[i]));
  if (tail.size() > kPathRoom) tail.resize(kPathRoom);

  auto* bytes = reinterpret_cast<char*>(msg);
  std::memset(msg, 0, sizeof *msg);
  msg->ret = h.ret;
  msg->dataLen = h.dataLen;
  msg->isSendData = h.isSendData;
  msg->transmissionMode = h.transmissionMode;
  if (h.codes != 0) {
    msg->isSendData = h.codes == 3 ? NO_DATA_SEND : DATA_SEND;
    msg->transmissionMode = h.codes == 1 ? TRANS_BY_BUFFER : TRANS_BY_FILE;
  }
  if (h.headTexts) std::memcpy(bytes + kHeadAt, data, n < kHeadRoom ? n : kHeadRoom);
  std::memcpy(bytes + kPathAt, tail.data(), tail.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The fixed data directory, private to this process: a tmpfs over /dev
  // with the host's entries bound back, so siblings can be made too.
  std::string why = testkit::EnterPrivateDev(true);
  g_private = why.empty();
  if (!g_private) std::fprintf(stderr, "get_communication_message_fuzz: %s; data files are not fuzzed\n", why.c_str());
  if (g_private) {
    // Under -fork, -jobs and -merge the processes that run the inputs are
    // children of one that has made its own private /dev already; theirs
    // binds that one's folder outside back in like any host entry, so it
    // is there and shared. Each process detaches it and keeps its own.
    if (umount2("/dev/communication_other", MNT_DETACH) != 0 && errno != EINVAL && errno != ENOENT)
      Fail("umount /dev/communication_other");
    if ((mkdir("/dev/communication_other", 0755) != 0 && errno != EEXIST) || mkdir("/dev/communication/dir", 0755) != 0)
      Fail("mkdir");
    WriteFile(kOutside, kOutsideText, sizeof kOutsideText - 1);
    for (const Link& l : kLinks)
      if (symlink(l.to, l.at) != 0) Fail("symlink");
  }
  // Every line is formatted (debug ones too) and then dropped.
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  __android_log_set_logger(DropLog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  Header h;
  h.bufferLen = static_cast<int>(Read16(data) % 10000) - 2;
  h.fileLen = Read16(data + 2) % 12000;
  h.pathKind = data[4] % kKinds;
  h.makeFile = data[5] & 1;
  h.fixedPathEnds = data[5] & 2;
  h.headTexts = data[5] & 4;
  h.codes = data[6] % 4;
  h.runAt = Read16(data + 7);
  h.runLen = Read16(data + 9) % (kPathRoom + 1);
  h.isSendData = static_cast<int32_t>(Read32(data + 11));
  h.transmissionMode = static_cast<int32_t>(Read32(data + 15));
  h.ret = static_cast<int32_t>(Read32(data + 19));
  h.dataLen = Read32(data + 23);
  data += kHeaderSize;
  size -= kHeaderSize;

  // The record in a block of its own size, so a read past its end traps.
  auto* msg = static_cast<CommunicationMessage*>(std::malloc(sizeof(CommunicationMessage)));
  FillRecord(h, data, size, msg);
  if (!g_private) msg->path[0] = '\0';  // never name a real /dev file

  // The data directory as this case wants it.
  std::string contents;
  for (size_t i = 0; i < h.fileLen; ++i) contents.push_back(static_cast<char>(size ? data[i % size] : i));
  if (g_private) {
    unlink(kFile);
    unlink(kInner);
    if (h.makeFile) {
      WriteFile(kFile, contents.data(), contents.size());
      WriteFile(kInner, contents.data(), contents.size());
    }
    unlink("/dev/communication/fifo");
    unlink("/dev/communication/link");
    if (mkfifo("/dev/communication/fifo", 0600) != 0 || symlink(kFile, "/dev/communication/link") != 0) Fail("fixture");
  }

  // What the decision table says, worked out before the call. The text
  // itself is looked up by name (following links) only for what a refused
  // path must leave alone; the kernel takes no name of PATH_MAX or more.
  enum { kNothing, kSendTypeText, kModeText, kInline, kFileData, kRefused } expect;
  const std::string text = RecordText(*msg, kPathAt);
  const bool terminated = text.size() < kPathRoom;
  const bool byName = g_private && terminated && text.size() < PATH_MAX;
  std::string entry;
  const bool pathValid = PathValid(*msg, &entry);
  struct stat named {};
  const bool existed = byName && lstat(text.c_str(), &named) == 0;
  struct stat st {};
  const bool regular = pathValid && lstat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  struct stat fst {};
  const bool names_f = regular && h.makeFile && stat(kFile, &fst) == 0 && fst.st_ino == st.st_ino;
  const std::string fileData = regular ? ReadWhole(entry.c_str()) : std::string();
  if (h.bufferLen <= 0 || msg->isSendData == NO_DATA_SEND)
    expect = kNothing;
  else if (msg->isSendData != DATA_SEND)
    expect = kSendTypeText;
  else if (msg->transmissionMode == TRANS_BY_BUFFER)
    expect = kInline;
  else if (msg->transmissionMode != TRANS_BY_FILE)
    expect = kModeText;
  else if (regular && fileData.size() < static_cast<size_t>(h.bufferLen))
    expect = kFileData;
  else
    expect = kRefused;

  size_t cap = h.bufferLen > 0 ? static_cast<size_t>(h.bufferLen) : 16;
  auto* buf = static_cast<char*>(std::malloc(cap));
  std::memset(buf, kCanary, cap);
  PrintCommunicationMessage("fuzz", msg);
  int r = GetCommunicationMessage(msg, buf, h.bufferLen);

  size_t n = 0;
  switch (expect) {
    case kNothing: Check(r == (h.bufferLen <= 0 ? -1 : 0), "result with nothing to copy"); break;
    case kSendTypeText:
    case kModeText: {
      const std::string& error = expect == kSendTypeText ? kSendTypeError : kModeError;
      n = std::min(cap, error.size());
      Check(r == -1 && std::memcmp(buf, error.data(), n) == 0, "error text");
      break;
    }
    case kInline:
      n = std::min(cap, strnlen(msg->buffer, kBufferRoom));
      Check(r == static_cast<int>(n) && std::memcmp(buf, msg->buffer, n) == 0, "inline data");
      break;
    case kFileData:
      // A client that opens the file by its text cannot read it when the
      // text is PATH_MAX long or more; it must still consume the file.
      if (r == -1 && text.size() >= PATH_MAX) break;
      n = fileData.size();
      Check(r == static_cast<int>(n) && std::memcmp(buf, fileData.data(), n) == 0, "file data");
      break;
    case kRefused: Check(r == -1, "refused file"); break;
  }
  Check(Untouched(buf, n, cap), "bytes behind the data were written");

  if (g_private) {
    // A valid path is consumed; an invalid one leaves the file; nothing
    // outside the data directory is touched.
    bool consumed = expect == kFileData || (expect == kRefused && pathValid);
    if (h.makeFile) {
      Check(access(kFile, F_OK) == (consumed && names_f ? -1 : 0), "data file kept or deleted wrongly");
    }
    Check(ReadWhole(kOutside) == kOutsideText, "a file outside the data directory changed");
    Check(access("/dev/communication/dir", F_OK) == 0, "directory removed");
    struct stat now {};
    if (existed && !pathValid) Check(lstat(text.c_str(), &now) == 0, "a file behind a refused path was deleted");
    if (regular && (expect == kFileData || expect == kRefused))
      Check(lstat(entry.c_str(), &now) != 0, "a file behind a valid path was kept");
    for (const Link& l : kLinks) Check(IsLink(l.at), "a link below the data directory was removed");
  }
  std::free(buf);
  std::free(msg);
  return 0;
}

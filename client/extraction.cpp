// GetCommunicationMessage: copies a reply's data, inline or from its data file, to the caller.
// The file is read by ReadFile, a function of the device's own file reader
// library; platform/readfile is its stand-in off the device.
#include "client/client_internal.h"
#include "platform/readfile/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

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

// The longest name a folder entry can have (NAME_MAX). A longer component
// names nothing, and refusing it bounds every copy of a component below.
constexpr size_t kNameMax = 255;

// The folder in which /proc shows the calling thread's own descriptors.
// Not /proc/self/fd: that is the table of the thread-group leader, which is
// gone once the main thread has called pthread_exit and is another table
// than the caller's after unshare(CLONE_FILES). thread-self came with Linux
// 3.17; before it, the thread is named by its id under /proc/self/task.
constexpr char kThreadFdDir[] = "/proc/thread-self/fd";
constexpr char kTaskDir[] = "/proc/self/task/";
// The longest such folder: the task form with a 10-digit id.
constexpr size_t kFdDirMax = sizeof kTaskDir - 1 + 10 + sizeof "/fd" - 1;
static_assert(kFdDirMax >= sizeof kThreadFdDir - 1);

// statfs's f_type of procfs (linux/magic.h, which not every C library's
// headers carry).
constexpr unsigned long kProcSuperMagic = 0x9fa0;

// Where the folder walk leaves the file it checked: the descriptor of the
// folder that holds it, the file's name there, and the path that reaches it
// through that descriptor, "<fd folder>/<folder>/<name>".
struct CheckedFile {
  UniqueFd folder;
  char name[kNameMax + 1];
  char via[kFdDirMax + 1 + 10 + 1 + kNameMax + 1];
};

// Writes the decimal digits of v at out; returns the end of them.
char* PutDecimal(char* out, unsigned v) {
  char digits[10];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n != 0) *out++ = digits[--n];
  return out;
}

// Opens the calling thread's descriptor folder in /proc into *fdDir (-1
// with errno set when it cannot) and leaves its path at out, which has room
// for kFdDirMax + 1 bytes; returns the end of that path. Only a missing
// thread-self (ENOENT) sends it on to the task form.
char* OpenThreadFdDir(char* out, UniqueFd* fdDir) {
  const auto openDir = [&] { fdDir->reset(RetryOnEintr([&] { return open(out, O_PATH | O_DIRECTORY | O_CLOEXEC); })); };
  memcpy(out, kThreadFdDir, sizeof kThreadFdDir);
  openDir();
  if (fdDir->get() >= 0 || errno != ENOENT) return out + sizeof kThreadFdDir - 1;
  char* end = out;
  memcpy(end, kTaskDir, sizeof kTaskDir - 1);
  end = PutDecimal(end + sizeof kTaskDir - 1, static_cast<unsigned>(gettid()));
  memcpy(end, "/fd", sizeof "/fd");
  openDir();
  return end + sizeof "/fd" - 1;
}

// Opens the subfolder name of dir, never through a symbolic link:
// O_NOFOLLOW makes a link fail with ELOOP or ENOTDIR, and O_DIRECTORY
// refuses anything but a folder. O_PATH needs only search permission and
// reads nothing. Returns the new descriptor or -1 with errno set.
int OpenSubfolder(int dir, const char* name) {
  return RetryOnEintr([&] { return openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

// Logs why a descriptor could not be had under step, when it was for want
// of one: that is not the path's fault. Returns whether fd is one.
bool Opened(const char* step, const char* what, int fd) {
  if (fd < 0 && (errno == EMFILE || errno == ENFILE))
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: cannot open %s, the err is %s\n", step, what,
                        strerror(errno));
  return fd >= 0;
}

// Fills file->via with "<fd folder>/<folder>/<name>" (the name is nameLen
// bytes), the fd folder being the calling thread's in /proc. The kernel
// follows the descriptor's link to the folder itself, so a folder renamed
// or swapped for a link since the walk checked it cannot send the read
// elsewhere; only the last component is looked up by name, and ReadFile
// refuses a link there. That holds only for the links of procfs: the fd
// folder must lie on procfs (a file system mounted over /proc could hold
// plain links, which are followed by name), and its entry for the folder
// must lead to the very folder held, same device and inode. Otherwise (no
// /proc, something else mounted there) the file cannot be reached safely,
// and false refuses the path. The fd folder's own descriptor is closed
// before the return, so the read has the descriptors the walk had.
bool NameThroughFolder(CheckedFile* file, size_t nameLen) {
  UniqueFd fdDir;
  char* out = OpenThreadFdDir(file->via, &fdDir);
  if (!Opened("NameThroughFolder", "the thread's descriptor folder", fdDir.get())) return false;
  struct statfs fs;
  if (fstatfs(fdDir.get(), &fs) != 0 || static_cast<unsigned long>(fs.f_type) != kProcSuperMagic) return false;
  *out++ = '/';
  char* const entry = out;
  out = PutDecimal(out, static_cast<unsigned>(file->folder.get()));
  *out = '\0';
  struct stat held, named;
  if (fstat(file->folder.get(), &held) != 0 || fstatat(fdDir.get(), entry, &named, 0) != 0) return false;
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
  *out++ = '/';
  memcpy(out, file->name, nameLen + 1);
  return true;
}

// A data file's path must end within the record and begin with the data
// directory and its separator. It may run on from path into buffer, as
// every text of the record may; all reads stay inside the record, at
// offsets from its start. Below the data directory, every component must be
// a name of at most kNameMax bytes ("" and "." are skipped between folders;
// ".." is refused) and none may be a symbolic link: each folder is opened
// relative to the one before without following links, and the last
// component, a plain name, is checked with fstatat without following it. A
// last component that does not exist passes (reading it then fails). On
// success *file holds the folder that holds the file, the file's name and
// the path through the folder's descriptor, so that the caller reads and
// deletes exactly the entry that was checked. A folder that cannot be
// opened, or a descriptor that cannot be had, refuses the path; for want of
// a descriptor that is logged, since it is not the path's fault.
bool IsPathValid(const CommunicationMessage& msg, CheckedFile* file) {
  const size_t len = TextLen(msg, msg.path);
  __android_log_print(ANDROID_LOG_DEBUG, kTagCommon, "%s: the path is (%.*s)\n", __func__, static_cast<int>(len),
                      msg.path);
  if (len == TextRoom(msg, msg.path)) return false;  // no terminator before the record's end
  if (len < kDataDirPrefixLen || strncmp(msg.path, kDataDirPrefix, kDataDirPrefixLen) != 0) return false;

  const char* const record = reinterpret_cast<const char*>(&msg);
  const size_t end = offsetof(CommunicationMessage, path) + len;
  size_t pos = offsetof(CommunicationMessage, path) + kDataDirPrefixLen;
  const auto opened = [](int fd) { return Opened("IsPathValid", "a folder of the path", fd); };
  UniqueFd dir(RetryOnEintr([] { return open(COMM_DATA_DIR, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!opened(dir.get())) return false;
  for (;;) {
    const void* slash = memchr(record + pos, '/', end - pos);
    const size_t stop = slash != nullptr ? static_cast<size_t>(static_cast<const char*>(slash) - record) : end;
    const size_t n = stop - pos;
    if (n > kNameMax) return false;
    char part[kNameMax + 1];
    if (memcpy_s(part, sizeof part, record + pos, n) != SEC_OK) return false;
    part[n] = '\0';
    const bool dot = n == 1 && part[0] == '.';
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    if (slash == nullptr) {
      if (n == 0 || dot) return false;  // names a folder, not a file
      struct stat st;
      if (fstatat(dir.get(), part, &st, AT_SYMLINK_NOFOLLOW) == 0 ? S_ISLNK(st.st_mode) : errno != ENOENT) return false;
      if (memcpy_s(file->name, sizeof file->name, part, n + 1) != SEC_OK) return false;
      file->folder.reset(dir.release());
      return NameThroughFolder(file, n);
    }
    if (n != 0 && !dot) {
      dir.reset(OpenSubfolder(dir.get(), part));
      if (!opened(dir.get())) return false;
    }
    pos = stop + 1;
  }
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
// the test leaves the file in place, and so does a read that fails for want
// of a descriptor (EMFILE, ENFILE), which is logged: the file is not at
// fault, and a later call can still read it.
int GetDataFromFile(const CommunicationMessage& msg, char* buffer, int bufferLen) {
  CheckedFile file;
  if (!IsPathValid(msg, &file)) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s:the path is not valid\n", __func__);
    return -1;
  }
  uint32_t recvLen = 0;
  errno = 0;  // a reader that fails without setting errno then reads as a plain failure
  const UniqueBlock recvData(ReadFile(file.via, &recvLen));
  const int readErrno = errno;
  const bool noDescriptor = recvData.get() == nullptr && (readErrno == EMFILE || readErrno == ENFILE);
  // Consumed even when unreadable or refused below. Relative to the checked
  // folder, as the read was, so a folder swapped for a link since the check
  // cannot send either elsewhere; unlinkat never follows its last component.
  if (!noDescriptor) unlinkat(file.folder.get(), file.name, 0);
  if (recvData.get() == nullptr) {
    if (noDescriptor)
      __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: cannot read the file, the err is %s\n", __func__,
                          strerror(readErrno));
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s:get the revc_data fail\n", __func__);
    return -1;
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTagCommon, "%s: the recvData is %s, the length is %zu\n", __func__,
                      recvData.get(), strlen(recvData.get()));
  if (recvLen >= static_cast<uint32_t>(bufferLen)) {
    __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: recvLen invalid, recvData is %s", __func__, recvData.get());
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
    case TRANS_BY_BUFFER: return GetDataFromBuff(msg, buffer, bufferLen);
    case TRANS_BY_FILE: return GetDataFromFile(msg, buffer, bufferLen);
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
    case DATA_SEND: return GetTransData(*msg, buffer, bufferLen);
    default:
      __android_log_print(ANDROID_LOG_ERROR, kTagCommon, "%s: isSendData %d invalid\n", __func__, msg->isSendData);
      LogRefusedCopy(__func__, CopyErrorText(buffer, bufferLen, kSendTypeError));
      return -1;
  }
}

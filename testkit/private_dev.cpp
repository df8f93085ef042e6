// Private /dev/socket and /dev/communication: namespaces, tmpfs set-up, emptying between tests.
#include "testkit/private_dev.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/resource.h"

namespace testkit {
namespace {

std::string Fail(const std::string& what) { return what + ": " + std::strerror(errno); }

bool IsDir(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MountTmpfs(const char* dir) {
  if (mount("tmpfs", dir, "tmpfs", MS_NOSUID, "mode=0755") != 0) return Fail(std::string("mount tmpfs on ") + dir);
  return {};
}

// Binds one entry of the old /dev (open as oldFd) back into the new tmpfs;
// one that is not there is left out.
std::string Restore(int oldFd, const char* name) {
  struct stat st;
  if (fstatat(oldFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  std::string target = std::string("/dev/") + name;
  if (S_ISLNK(st.st_mode)) {
    char link[4096];
    ssize_t n = readlinkat(oldFd, name, link, sizeof link - 1);
    if (n < 0) return Fail(std::string("readlink /dev/") + name);
    link[n] = '\0';
    if (symlink(link, target.c_str()) != 0) return Fail("symlink " + target);
    return {};
  }
  if (S_ISDIR(st.st_mode)) {
    if (mkdir(target.c_str(), st.st_mode & 07777) != 0) return Fail("mkdir " + target);
  } else {
    const comm::UniqueFd fd(open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.get() < 0) return Fail("create " + target);
  }
  // The old /dev stays reachable through the descriptor after it is covered.
  std::string source = "/proc/self/fd/" + std::to_string(oldFd) + "/" + name;
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return Fail("bind " + target);
  return {};
}

// What the tests' covered /dev holds of the host's: the devices that tests,
// the programs they run and the runtimes under them may open. A test can
// reach no host file through it, and does not depend on what else the
// host's /dev holds.
constexpr const char* kTestDevices[] = {"null", "zero", "full", "urandom"};

// Binds back every entry of the old /dev except the two directories that
// must start empty.
std::string RestoreAll(int oldFd) {
  comm::UniqueFd list(dup(oldFd));
  DIR* dir = list.get() >= 0 ? fdopendir(list.get()) : nullptr;
  if (dir == nullptr) return Fail("list /dev");
  static_cast<void>(list.release());  // closedir closes it
  std::string err;
  while (err.empty()) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (e == nullptr) break;
    const char* n = e->d_name;
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..") || !std::strcmp(n, "socket") || !std::strcmp(n, "communication"))
      continue;
    err = Restore(oldFd, n);
  }
  closedir(dir);
  return err;
}

// Covers /dev with a tmpfs holding the two folders, empty, and of the host's
// entries the test devices, or all.
std::string CoverDev(bool all) {
  const comm::UniqueFd old(open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int oldFd = old.get();
  if (oldFd < 0) return Fail("open /dev");
  std::string err = MountTmpfs("/dev");
  if (err.empty() && all) err = RestoreAll(oldFd);
  for (const char* name : kTestDevices)
    if (err.empty() && !all) err = Restore(oldFd, name);
  if (!err.empty()) return err;
  for (const char* d : {"/dev/socket", "/dev/communication"})
    if (mkdir(d, 0755) != 0) return Fail(std::string("mkdir ") + d);
  return {};
}

bool WriteProc(const char* path, const std::string& text) {
  const comm::UniqueFd fd(open(path, O_WRONLY | O_CLOEXEC));
  return fd.get() >= 0 && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A new mount namespace: as root, that alone; otherwise inside a new user
// namespace in which this user is root (what unshare --map-root-user does).
// Under qemu-user, whose own threads make the kernel refuse every user
// namespace with EINVAL, cmake/qemu-aarch64-run.sh passes on why the host
// refused one to it (COMM_USERNS_REFUSED); that is the reason then.
std::string UnshareMounts() {
  if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0) return {};
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    const char* refused = std::getenv("COMM_USERNS_REFUSED");
    if (errno == EINVAL && refused != nullptr && *refused != '\0')
      return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + refused;
    if (errno == EINVAL) return Fail("unshare(CLONE_NEWUSER): the process has started a thread");
    return Fail(geteuid() == 0 ? "unshare(CLONE_NEWNS), and a user namespace" : "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
  }
  // setgroups must be denied before an unprivileged process may map its gid.
  if (!WriteProc("/proc/self/setgroups", "deny")) return Fail("deny setgroups in the user namespace");
  if (!WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return Fail("write uid_map");
  if (!WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return Fail("write gid_map");
  return {};
}

// How /dev looks in the namespace.
enum class DevView {
  kHost,         // the host's, with a tmpfs on each folder
  kHostCovered,  // a tmpfs with every host entry bound back, for a host without the folders
  kTestDevices,  // a tmpfs with the test devices alone
};

std::string Enter(DevView view) {
  std::string err = UnshareMounts();
  if (!err.empty()) return err;
  // Nothing mounted from here on may reach the host's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("make / private");
  if (view != DevView::kHost) return CoverDev(/*all=*/view == DevView::kHostCovered);
  err = MountTmpfs("/dev/socket");
  return err.empty() ? MountTmpfs("/dev/communication") : err;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW* at) {
  return at->level == 0 || remove(path) == 0 ? 0 : -1;  // the folder itself stays
}

// Empties both folders (links are removed, never followed) and makes any
// that a test removed.
std::string Reset() {
  for (const char* d : {"/dev/socket", "/dev/communication"}) {
    if (mkdir(d, 0755) != 0 && errno != EEXIST) return Fail(std::string("mkdir ") + d);
    if (nftw(d, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS) != 0) return Fail(std::string("empty ") + d);
  }
  return {};
}

}  // namespace

std::string EnterPrivateDev(bool coverDev) {
  static bool entered = false;
  static DevView view = DevView::kHost;
  static std::string why;
  if (!entered) {
    entered = true;
    if (coverDev)
      view = DevView::kTestDevices;
    else if (!IsDir("/dev/socket") || !IsDir("/dev/communication"))
      view = DevView::kHostCovered;
    why = Enter(view);
    return why;
  }
  if (!why.empty()) return why;
  if (coverDev && view != DevView::kTestDevices)
    return "the private /dev was entered earlier with the host's /dev in it";
  return Reset();
}

}  // namespace testkit

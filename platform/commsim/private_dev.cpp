// Private /dev/socket and /dev/communication: mount namespace and tmpfs set-up.
#include "platform/commsim/private_dev.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace commsim {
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

// Binds one entry of the old /dev (open as old_fd) back into the new tmpfs.
std::string Restore(int old_fd, const char* name) {
  struct stat st;
  if (fstatat(old_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};  // gone meanwhile
  std::string target = std::string("/dev/") + name;
  if (S_ISLNK(st.st_mode)) {
    char link[4096];
    ssize_t n = readlinkat(old_fd, name, link, sizeof link - 1);
    if (n < 0) return Fail(std::string("readlink /dev/") + name);
    link[n] = '\0';
    if (symlink(link, target.c_str()) != 0) return Fail("symlink " + target);
    return {};
  }
  if (S_ISDIR(st.st_mode)) {
    if (mkdir(target.c_str(), st.st_mode & 07777) != 0) return Fail("mkdir " + target);
  } else {
    int fd = open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return Fail("create " + target);
    close(fd);
  }
  // The old /dev stays reachable through the descriptor after it is covered.
  std::string source = "/proc/self/fd/" + std::to_string(old_fd) + "/" + name;
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return Fail("bind " + target);
  return {};
}

// Covers /dev with a tmpfs and binds back every host entry except the two
// directories that must start empty.
std::string CoverDev() {
  int old_fd = open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (old_fd < 0) return Fail("open /dev");
  std::string err = MountTmpfs("/dev");
  int list_fd = err.empty() ? dup(old_fd) : -1;
  DIR* dir = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (err.empty() && dir == nullptr) err = Fail("list /dev");
  while (err.empty()) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (e == nullptr) break;
    const char* n = e->d_name;
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..") || !std::strcmp(n, "socket") || !std::strcmp(n, "communication"))
      continue;
    err = Restore(old_fd, n);
  }
  if (dir != nullptr) closedir(dir);
  close(old_fd);
  if (!err.empty()) return err;
  for (const char* d : {"/dev/socket", "/dev/communication"})
    if (mkdir(d, 0755) != 0) return Fail(std::string("mkdir ") + d);
  return {};
}

}  // namespace

std::string EnterPrivateDev(bool cover_dev) {
  if (geteuid() != 0) return "needs root for a private mount namespace (CLONE_NEWNS and tmpfs mounts)";
  if (unshare(CLONE_NEWNS) != 0) return Fail("unshare(CLONE_NEWNS)");
  // Nothing mounted from here on may reach the host's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("make / private");
  if (cover_dev || !IsDir("/dev/socket") || !IsDir("/dev/communication")) return CoverDev();
  std::string err = MountTmpfs("/dev/socket");
  return err.empty() ? MountTmpfs("/dev/communication") : err;
}

}  // namespace commsim

// Helpers shared by the tests: private /dev, folders, files, descriptors, records.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "include/communication.h"
#include "testkit/private_dev.h"

namespace testkit {

// Empty /dev/socket and /dev/communication on a tmpfs-covered /dev (so
// siblings such as /dev/communication_other can be made), private to this
// process. Empty on success, else the reason for GTEST_SKIP.
inline std::string PrivateDev() { return testkit::EnterPrivateDev(/*coverDev=*/true); }

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok;
}

// Whole contents of a file, "" when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::string s;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Where temporary files go: $TMPDIR when set, else the system's folder for
// them (/data/local/tmp on a device, which has no /tmp).
inline std::string TempRoot() {
  const char* env = getenv("TMPDIR");
  if (env != nullptr && env[0] != '\0') return env;
#if defined(__ANDROID__)
  return "/data/local/tmp";
#else
  return "/tmp";
#endif
}

// A folder made for one test and removed with all it holds when the test
// ends (links are removed, never followed), so that repeated runs start
// from the same state. made() is false when it could not be made; then
// nothing is removed either.
class TempDir {
 public:
  // A new folder with a unique name under TempRoot().
  TempDir() {
    std::string name = TempRoot() + "/testkit-XXXXXX";
    made_ = mkdtemp(name.data()) != nullptr;
    path_ = std::move(name);
  }
  // The folder at path, which must not exist yet.
  explicit TempDir(std::string path) : path_(std::move(path)), made_(mkdir(path_.c_str(), 0755) == 0) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (made_) std::filesystem::remove_all(path_, ignored);
  }
  bool made() const { return made_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_;
};

// Names in the folder at path, sorted, without "." and ".."; none when it
// cannot be read.
inline std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Number of open descriptors of this process.
inline int OpenFds() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// A zeroed record on the heap, sized exactly, so that ASan sees any read
// past its last byte.
inline std::unique_ptr<CommunicationMessage> NewRecord() {
  auto m = std::make_unique<CommunicationMessage>();
  std::memset(m.get(), 0, sizeof *m);
  return m;
}

inline void SetText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size));
}

}  // namespace testkit

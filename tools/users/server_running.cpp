#include "tools/users/server_running.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace {

// The file in the program folder whose lock the server holds while it runs.
constexpr const char* kFolderLockFile = "trelmsrv.lock";

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

std::string LinkTarget(const std::string& link) {
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::optional<pid_t> ServerProcessIn(const std::string& folder) {
  const std::string exe = PathJoin(RealPath(folder), "trelmsrv");
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<pid_t> found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string target = LinkTarget(std::string("/proc/") + entry->d_name + "/exe");
    // An executable replaced while it runs (an upgrade) still counts.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    if (target == exe) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  ::closedir(proc);
  return found;
}

ServerFolderGuard::ServerFolderGuard(const std::string& folder) {
  const std::string path = PathJoin(folder, kFolderLockFile);
  // As the server opens it: read-only is enough for the lock, never through a
  // link, never waiting for a FIFO in its place.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd_ >= 0) {
    int rc;
    do rc = ::flock(fd_, LOCK_EX | LOCK_NB); while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int error = errno;
      ::close(fd_);
      fd_ = -1;
      if (error == EWOULDBLOCK) {
        refusal_ = "a server runs in " + folder + " (it holds " + path + ")";
        return;
      }
    }
  }
  // A server that holds no lock in its folder is still seen by its executable.
  if (const auto pid = ServerProcessIn(folder))
    refusal_ = "a server runs in " + folder + " (trelmsrv, pid " + std::to_string(*pid) + ")";
}

ServerFolderGuard::~ServerFolderGuard() {
  if (fd_ >= 0) ::close(fd_);
}

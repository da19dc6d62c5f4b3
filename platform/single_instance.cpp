#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_io.h"

SingleInstance::SingleInstance(const std::string& name, const std::string& lockDir) {
  std::string dir = lockDir;
  if (dir.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    dir = runtime && *runtime ? runtime : "/tmp";
  }
  const std::string path = PathJoin(dir, name + "-" + std::to_string(::getuid()) + ".lock");
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // Without a lock file we cannot tell; let the program run rather than refuse.
    owned_ = true;
    return;
  }
  int rc;
  do rc = ::flock(fd_, LOCK_EX | LOCK_NB); while (rc != 0 && errno == EINTR);
  owned_ = rc == 0;
  if (!owned_) { ::close(fd_); fd_ = -1; }
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock::FolderLock(const std::string& folder, const std::string& fileName) : path_(PathJoin(folder, fileName)) {
  // Read-only is enough for the lock, so a file another user made still serves;
  // never through a link, and never waiting for a FIFO in its place.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB); while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = errno;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

#pragma once
// One running copy per program name ("trelmsrv", "trelmcl"): a lock on a file
// that the system releases when the process ends, however it ends.
#include <string>

class SingleInstance {
 public:
  // lockDir: where the lock file lives; empty means the user's runtime directory
  // ($XDG_RUNTIME_DIR, else /tmp).
  explicit SingleInstance(const std::string& name, const std::string& lockDir = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when another holder had the name first (this object then holds nothing).
  bool AlreadyRunning() const { return !owned_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// One holder per folder, whatever its user or environment: a lock on a file in
// the folder itself, held for as long as this object lives and released by the
// system when the process ends, however it ends. The file is left behind; it
// means nothing when nobody holds its lock.
class FolderLock {
 public:
  FolderLock(const std::string& folder, const std::string& fileName);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Why it is not held: EWOULDBLOCK when another holds it, else why the file
  // could not be opened (errno).
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

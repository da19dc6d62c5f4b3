#pragma once
// Whether a server runs in a program folder, so that nothing edits its files
// under it: the server writes registry.reg itself, and would write an edit over.
#include <optional>
#include <string>
#include <sys/types.h>

// Held while a tool edits the folder's files: the lock the server holds in its
// folder for as long as it runs, so that a server started meanwhile refuses.
class ServerFolderGuard {
 public:
  explicit ServerFolderGuard(const std::string& folder);
  ~ServerFolderGuard();
  ServerFolderGuard(const ServerFolderGuard&) = delete;
  ServerFolderGuard& operator=(const ServerFolderGuard&) = delete;

  // Why the folder's files must not be edited now (a server runs there), or
  // nothing when they may.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  std::optional<std::string> refusal_;
};

// The id of a process whose executable is the folder's trelmsrv, if one is seen
// (another user's processes are seen only by root).
std::optional<pid_t> ServerProcessIn(const std::string& folder);

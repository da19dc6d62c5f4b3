#pragma once
// Whether a server runs in a program folder, so that a tool edits the folder's
// files only while none runs there.
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/single_instance.h"

// Held while a tool edits the folder's files: the lock the server holds in its
// folder for as long as it runs, so that a server started meanwhile refuses.
class ServerFolderGuard {
 public:
  explicit ServerFolderGuard(const std::string& folder);

  // Why the folder's files must not be edited now (a server runs there), or
  // nothing when they may.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  FolderLock lock_;
  std::optional<std::string> refusal_;
};

// The id of a process whose executable is the folder's trelmsrv, if one is seen
// (another user's processes are seen only by root).
std::optional<pid_t> ServerProcessIn(const std::string& folder);

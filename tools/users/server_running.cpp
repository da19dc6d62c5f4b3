/*
 * Decides whether a server runs in a program folder in two ways: first by the lock the server
 * holds there, then by scanning /proc for a process whose executable is the folder's trelmsrv. The
 * guard takes that lock when it is built and keeps it as long as it lives, so a server started
 * meanwhile finds it taken.
 */
#include "tools/users/server_running.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "server/shared/server_state.h"

namespace {

// A path that cannot be resolved is returned as given.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

// readlink writes no terminating zero, so n bounds the string; a failure gives an empty string,
// which never matches.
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
    // Only wholly numeric names are processes: "self" and "12a" are skipped.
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

// Only EWOULDBLOCK means another holder; any other lock failure falls through to the process scan
// instead of refusing.
ServerFolderGuard::ServerFolderGuard(const std::string& folder) : lock_(folder, kFolderLockFile) {
  if (!lock_.Held() && lock_.error() == EWOULDBLOCK) {
    refusal_ = "a server runs in " + folder + " (it holds " + lock_.path() + ")";
    return;
  }
  // A server that holds no lock in its folder (an older one) is still seen by
  // its executable.
  if (const auto pid = ServerProcessIn(folder))
    refusal_ = "a server runs in " + folder + " (trelmsrv, pid " + std::to_string(*pid) + ")";
}

/*
 * Checks the server's settings files before the start goes on. Config.ini and the registry file
 * must each read as usable, or the start stops at the first that does not, with a report. The
 * program folder and the registry file are then only warned about on standard error: when other
 * users may write them, or read the registry.
 */
#include "server/settings_files.h"

#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/stderr_lines.h"
#include "server/server_core.h"
#include "server/start_reports.h"

bool SettingsFilesReadable(const std::string& appDir) {
  for (const char* name : {kConfigFile, kRegistryFile}) {
    const std::string path = PathJoin(appDir, name);
    const FileContents read = ReadFileContents(path);
    if (read.Usable()) continue;
    ReportUnreadableSettingsFile(path, read);
    return false;
  }
  return true;
}

namespace {

// Written by someone else than this user (root aside, who can anyway).
bool OthersMayWrite(const struct stat& st) {
  // Owner uid 0 counts as this user. For example, mode 0644 owned by root, with effective uid
  // 1000: no group or other write bit and a root owner, so false.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0);
}

std::string ModeText(const struct stat& st) {
  char text[64];
  std::snprintf(text, sizeof text, "mode %04o, owner uid %u", static_cast<unsigned>(st.st_mode & 07777),
                static_cast<unsigned>(st.st_uid));
  return text;
}

}  // namespace

void WarnOfOpenSettings(const std::string& appDir) {
  struct stat st {};
  if (::stat(appDir.c_str(), &st) == 0 && OthersMayWrite(st))
    StderrPrintf("trelmsrv: %s may be written by other users (%s): one of them could put a registry.reg of "
                 "their own there, with users of their own; make it writable by the server's user alone\n",
                 appDir.c_str(), ModeText(st).c_str());
  const std::string registry = PathJoin(appDir, kRegistryFile);
  // lstat, not stat: a link, a missing file or any non-regular file is passed over without a word.
  if (::lstat(registry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (OthersMayWrite(st))
    StderrPrintf("trelmsrv: %s may be written by other users (%s): one of them could add users of their own; "
                 "chmod 600 it\n", registry.c_str(), ModeText(st).c_str());
  else if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0)
    StderrPrintf("trelmsrv: %s may be read by other users (%s), who could decipher its passwords; chmod 600 it\n",
                 registry.c_str(), ModeText(st).c_str());
}

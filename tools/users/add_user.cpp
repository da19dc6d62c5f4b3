#include "tools/users/add_user.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/registry.h"
#include "protocol/cipher.h"
#include "server/clients/check_user.h"
#include "tools/users/server_running.h"

namespace {

constexpr std::size_t kNameBytes = 24;      // the login packet's name field, less its terminating zero
constexpr std::size_t kPasswordBytes = 25;  // what the login check deciphers

// The text in Windows-1251, or nothing when a character has no place there.
std::optional<std::string> Cp1251(std::string_view utf8) {
  std::string ansi = Utf8ToAnsi(utf8);
  if (AnsiToUtf8(ansi) != utf8) return std::nullopt;
  return ansi;
}

std::optional<std::string> Refused(std::string_view what, std::string_view utf8, std::size_t most) {
  if (utf8.empty()) return std::string(what) + " is empty";
  const auto ansi = Cp1251(utf8);
  if (!ansi) return std::string(what) + " holds a character that Windows-1251 lacks";
  for (const char c : *ansi)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string(what) + " holds a control character";
  if (ansi->size() > most)
    return std::string(what) + " has " + std::to_string(ansi->size()) + " bytes in Windows-1251, more than " +
           std::to_string(most);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RefusedUserName(std::string_view utf8) { return Refused("the user name", utf8, kNameBytes); }

std::optional<std::string> RefusedPassword(std::string_view utf8) {
  return Refused("the password", utf8, kPasswordBytes);
}

AddUserResult AddUser(const std::string& folder, std::string_view userUtf8, std::string_view passwordUtf8) {
  AddUserResult result;
  if ((result.error = RefusedUserName(userUtf8)) || (result.error = RefusedPassword(passwordUtf8))) return result;
  const std::string registryPath = PathJoin(folder, "registry.reg");

  struct stat folderStat {};
  if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
    result.error = folder + " is no folder";
    return result;
  }
  const ServerFolderGuard guard(folder);
  if (guard.refusal()) {
    result.error = *guard.refusal() + "; stop it first, as it writes registry.reg itself";
    return result;
  }

  // The owner the file keeps: its own, or for a new one the folder's, so that a
  // server running as that user can read what root wrote.
  struct stat fileStat {};
  const bool existed = ::lstat(registryPath.c_str(), &fileStat) == 0;
  if (existed && !S_ISREG(fileStat.st_mode)) {
    result.error = registryPath + " is no regular file";
    return result;
  }
  const uid_t owner = existed ? fileStat.st_uid : folderStat.st_uid;
  const gid_t group = existed ? fileStat.st_gid : folderStat.st_gid;

  // Made for its owner alone before a password goes in: the writes that follow
  // keep the mode of the file they replace.
  if (!existed) {
    const int fd = ::open(registryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      result.error = "cannot make " + registryPath + ": " + std::strerror(errno);
      return result;
    }
    ::close(fd);
  }
  // A file made here that no user went into goes again: left empty and owned by
  // root, it would keep a server of another user from starting.
  const auto fail = [&](std::string why) {
    if (!existed) ::unlink(registryPath.c_str());
    result.error = std::move(why);
    return result;
  };

  const std::string name = *Cp1251(userUtf8);
  const std::string password = *Cp1251(passwordUtf8);
  std::vector<std::uint8_t> enciphered(password.begin(), password.end());
  EncodeBuffer(enciphered);

  TRegistry reg(registryPath);
  if (!reg.OpenKey(kUsersKey, true))
    return fail("cannot read " + registryPath + ": " + ReadFailureReason(reg.FileRead()));
  result.replaced = reg.ValueExists(name);
  errno = 0;
  try {
    reg.WriteBinaryData(name, enciphered);
  } catch (const ERegistryException&) {
    return fail("cannot write " + registryPath + (errno ? std::string(": ") + std::strerror(errno) : ""));
  }
  result.written = true;
  if (::geteuid() == 0 && ::chown(registryPath.c_str(), owner, group) != 0) {
    result.error = "cannot give " + registryPath + " back to its owner: " + std::strerror(errno);
    return result;
  }
  return result;
}

// trelm-user FOLDER NAME: adds the user NAME to the users list of the server whose
// program folder is FOLDER (its registry.reg), or sets that user's password anew.
// The password is read from standard input: typed twice, unseen, at a terminal;
// otherwise its first line. Exit status 0 when written, 1 when refused, 2 when
// called wrongly.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "tools/users/add_user.h"

namespace {

// One line typed at the terminal without showing it.
std::optional<std::string> ReadHidden(const char* prompt) {
  std::fputs(prompt, stderr);
  termios saved{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios hidden = saved;
    hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
    hidden.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!got) return std::nullopt;
  return line;
}

std::optional<std::string> ReadPassword(const std::string& user) {
  if (!::isatty(STDIN_FILENO)) {
    std::string line;
    if (std::getline(std::cin, line)) return line;
    std::fputs("trelm-user: no password on standard input; nothing was written\n", stderr);
    return std::nullopt;
  }
  const auto first = ReadHidden(("Password for " + user + ": ").c_str());
  const auto again = first ? ReadHidden("The same again: ") : std::nullopt;
  if (!again || *again != *first) {
    std::fputs("trelm-user: the two passwords differ; nothing was written\n", stderr);
    return std::nullopt;
  }
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: trelm-user FOLDER NAME   (the password is read from standard input)\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string user = argv[2];
  if (const auto refused = RefusedUserName(user)) {
    std::fprintf(stderr, "trelm-user: %s; nothing was written\n", refused->c_str());
    return 1;
  }
  const auto password = ReadPassword(user);
  if (!password) return 1;
  const AddUserResult result = AddUser(folder, user, *password);
  if (result.error) {
    std::fprintf(stderr, "trelm-user: %s%s\n", result.error->c_str(),
                 result.written ? "; the user was written" : "; nothing was written");
    return 1;
  }
  std::printf("trelm-user: %s %s in %s/registry.reg\n", user.c_str(),
              result.replaced ? "has a new password" : "added", folder.c_str());
  return 0;
}

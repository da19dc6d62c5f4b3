#pragma once
// A user of the server's users list, written into registry.reg as the server reads
// it: the name and the password in Windows-1251, the password enciphered as the
// login check deciphers it.
#include <optional>
#include <string>
#include <string_view>

// Why a name or a password as typed (UTF-8) can never log in, or nothing when it
// can: empty, a character Windows-1251 lacks, a control character, or longer than
// the login packet carries (24 bytes of name, 25 of password).
std::optional<std::string> RefusedUserName(std::string_view utf8);
std::optional<std::string> RefusedPassword(std::string_view utf8);

struct AddUserResult {
  std::optional<std::string> error;  // why it failed
  bool written = false;              // the user is in the file (a failure may come after)
  bool replaced = false;             // the user was there and has a new password
};

// Adds the user to `folder`/registry.reg, or sets the password of the user of
// that name (matched without regard to case, as logins are). The file keeps its
// other lines, its mode and its owner; one made anew is for its folder's owner
// alone. Refused while a server runs in the folder, or when the name or the
// password is refused above.
AddUserResult AddUser(const std::string& folder, std::string_view userUtf8, std::string_view passwordUtf8);

#pragma once
// The server's settings files as the start finds them: Config.ini and the
// registry file.
#include <string>

// True when each is a regular file that can be read, or is missing (its defaults,
// an empty registry). One that is there but cannot be read, or is no regular file
// (a FIFO would hold the start, or the modem search, for good), stops the start
// as an unreadable queue file does, and is reported: read as empty, Config.ini
// would give its defaults (no login asked), and the registry, written back, would
// lose every user.
bool SettingsFilesReadable(const std::string& appDir);

// Says on standard error, one line each, when the program folder or the registry
// file may be written by other users than the server's (one could put a users
// list of their own in its place), and when the registry file may be read by
// them (they could decipher its passwords). The start goes on.
void WarnOfOpenSettings(const std::string& appDir);

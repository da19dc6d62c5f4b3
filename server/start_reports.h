#pragma once
// What stops the server's start besides its queue files, said to the operator.
#include <string>

#include "platform/file_io.h"

// A settings file (Config.ini, registry.reg) that is there but cannot be read, or
// is no regular file: a message box captioned "Ошибка" and a line on standard error.
void ReportUnreadableSettingsFile(const std::string& path, const FileContents& read);

// One line on standard error: the server cannot listen and does not start.
void LogListenFailure(int port, int error);

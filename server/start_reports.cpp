/*
 * Tells the operator why the start stops. A settings file that cannot be read goes through the
 * start-fault reports, with a separate reason for a non-regular file. A listen failure is one line
 * on standard error.
 */
#include "server/start_reports.h"

#include "platform/codepage.h"
#include "platform/stderr_lines.h"
#include "server/store/queue_file_report.h"

void ReportUnreadableSettingsFile(const std::string& path, const FileContents& read) {
  const std::string whatText = Ansi("Не удалось прочитать файл настроек\n") + Utf8ToAnsi(path);
  if (read.status == ReadStatus::NotAFile)
    ShowStartFault("read " + path, ReadFailureReason(read), whatText, Ansi("это не обычный файл"));
  else
    ReportStartFault("read " + path, whatText, read.error);
}

void LogListenFailure(int port, int error) {
  // Port 0 gets its own line, with no errno reason.
  if (port == 0)
    StderrPrintf("trelmsrv: EthernetPort is 0, there is no port to listen on; the server does not start\n");
  else
    StderrPrintf("trelmsrv: cannot listen on TCP port %d: %s; the server does not start\n", port,
                 Utf8Reason(error).c_str());
}

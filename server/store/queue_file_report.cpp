/*
 * Turns store faults into lines on standard error and, for faults that stop the start, into a
 * message box as well. Standard error gets UTF-8: system texts and texts from clients or files are
 * converted, and their control bytes are masked. The box gets Windows-1251 text. Each Report
 * function builds both texts from the path and errno and goes through ShowStartFault.
 */
#include "server/store/queue_file_report.h"

#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/message_box.h"
#include "platform/stderr_lines.h"

std::string Utf8Reason(int error) { return AnsiToUtf8(SysErrorMessage(error)); }

void ReportStartFault(const std::string& what, const std::string& whatText, int error) {
  // The box gets the system's text as it is, in Windows-1251, and standard error gets the same
  // text in UTF-8.
  ShowStartFault(what, Utf8Reason(error), whatText, SysErrorMessage(error));
}

std::string Printable(std::string_view ansi) {
  std::string out;
  // Bytes below 0x20 and the byte 0x7F become '?' before conversion. Bytes from 0x80 up, the
  // Windows-1251 letters, pass, as the unsigned cast keeps them at 0x80 or more. For example,
  // "12\n3" gives "12?3".
  for (const char c : ansi) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return AnsiToUtf8(out);
}

void ShowStartFault(const std::string& what, const std::string& why, const std::string& whatText,
                    const std::string& whyText) {
  StderrPrintf("trelmsrv: cannot %s: %s; the server does not start\n", what.c_str(), why.c_str());
  // The box text is whatText, a colon, whyText on the next line, then a fixed closing sentence,
  // all in Windows-1251.
  const std::string text = whatText + ":\n" + whyText + Ansi("\n\nСервер не запущен, файл оставлен как есть.");
  MessageBox(text, Ansi("Ошибка"), MbButtons::Ok, MbIcon::Error);
}

void ReportUnreadableQueueFile(const std::string& path, int error) {
  // Standard error gets the path as given, and the box gets the path converted to Windows-1251.
  ReportStartFault("read " + path, Ansi("Не удалось прочитать файл очереди\n") + Utf8ToAnsi(path), error);
}

void ReportUnwritableQueueFile(const std::string& path, int error) {
  ReportStartFault("write " + path, Ansi("Не удалось записать файл очереди\n") + Utf8ToAnsi(path), error);
}

void ReportIrregularQueueFile(const std::string& path) {
  ShowStartFault("read " + path, "it is not a regular file",
                 Ansi("Не удалось прочитать файл очереди\n") + Utf8ToAnsi(path), Ansi("это не обычный файл"));
}

void ReportUnwritableSetAsideFile(const std::string& path, const std::string& setAsidePath, int error) {
  ReportStartFault("set aside the damaged records of " + path + " in " + setAsidePath,
                   Ansi("Не удалось отложить повреждённые записи файла очереди\n") + Utf8ToAnsi(path) +
                       Ansi("\nв файл\n") + Utf8ToAnsi(setAsidePath),
                   error);
}

void LogSetAsideRecords(const std::string& path, const std::string& setAsidePath, const QueueFileRejects& rejects) {
  // The texts are in RecordFault order, because counts is indexed by it.
  static constexpr const char* kWhy[kRecordFaults] = {"with a bad checksum or length", "not a message",
                                                      "to a number the modem cannot take", "cut short at the end"};
  std::string why;
  // Only the faults that occurred are named, separated by commas. Counts of {2, 0, 0, 1} give "2
  // with a bad checksum or length, 1 cut short at the end", and Count() gives 3: two offsets and
  // the tail.
  for (std::size_t i = 0; i < kRecordFaults; ++i) {
    if (rejects.counts[i] == 0) continue;
    why += (why.empty() ? "" : ", ") + std::to_string(rejects.counts[i]) + " " + kWhy[i];
  }
  StderrPrintf("trelmsrv: %zu damaged records of %s (%s) are not queued; set aside in %s\n", rejects.Count(),
               path.c_str(), why.c_str(), setAsidePath.c_str());
}

void LogSetAsideHandIn(std::string_view number, const std::string& setAsidePath, bool kept, int error) {
  // The number comes from a client, so its control bytes are masked.
  const std::string shown = Printable(number);
  if (kept)
    StderrPrintf("trelmsrv: a message handed in to \"%s\" is not queued, as the modem cannot take that number; "
                 "set aside in %s\n", shown.c_str(), setAsidePath.c_str());
  else
    StderrPrintf("trelmsrv: a message handed in to \"%s\" is not queued, as the modem cannot take that number, "
                 "and cannot be set aside in %s: %s; it is lost\n", shown.c_str(), setAsidePath.c_str(),
                 Utf8Reason(error).c_str());
}

void LogSetAsideMessage(std::string_view number, std::string_view why, const std::string& setAsidePath, bool kept,
                        int error) {
  const std::string shown = Printable(number);
  // why is copied into a std::string for the terminating null that %s needs, which a string_view
  // need not have.
  const std::string reason(why);
  if (kept)
    StderrPrintf("trelmsrv: the message to \"%s\" is not sent, as %s; set aside in %s\n", shown.c_str(),
                 reason.c_str(), setAsidePath.c_str());
  else
    StderrPrintf("trelmsrv: the message to \"%s\" is not sent, as %s, and cannot be set aside in %s: %s; it is "
                 "lost\n", shown.c_str(), reason.c_str(), setAsidePath.c_str(), Utf8Reason(error).c_str());
}

void LogUnwritableQueueFile(const std::string& path, int error) {
  StderrPrintf("trelmsrv: cannot write %s: %s; what the queue took in since is kept in memory and tried again "
               "every second\n", path.c_str(), Utf8Reason(error).c_str());
}

void LogQueueFileWrittenAgain(const std::string& path) {
  StderrPrintf("trelmsrv: %s is written again\n", path.c_str());
}

void LogUnrewrittenQueueFile(const std::string& path, const std::string& inTheWay, int error) {
  StderrPrintf("trelmsrv: cannot write %s anew: %s: %s; it and %s.done go on holding the queue\n", path.c_str(),
               inTheWay.c_str(), Utf8Reason(error).c_str(), path.c_str());
}

// "reason", or "entry: reason" when the entry in the way is not the file itself.
std::string InTheWay(const QueueFileFault& fault, const std::string& reason) {
  // For example, entry "q.tmp" with reason "Permission denied" gives "q.tmp: Permission denied".
  // An empty entry, or the file itself as the entry, gives the reason alone.
  return fault.entry.empty() || fault.entry == fault.path ? reason : fault.entry + ": " + reason;
}

void LogUnsavedQueue(const QueueFileFault& fault) {
  StderrPrintf("trelmsrv: cannot write %s: %s; its %zu messages are not saved\n", fault.path.c_str(),
               InTheWay(fault, Utf8Reason(fault.error)).c_str(), fault.packets);
}

std::string DescribeUnsavedQueues(const std::vector<QueueFileFault>& faults) {
  std::string text;
  for (const QueueFileFault& f : faults) {
    // The reason goes from the system's text to UTF-8 for InTheWay, whose entry is UTF-8, and the
    // result goes back to Windows-1251. Each file's block ends with a blank line.
    text += Ansi("Не удалось записать файл очереди\n") + Utf8ToAnsi(f.path) + ":\n" +
            Utf8ToAnsi(InTheWay(f, AnsiToUtf8(SysErrorMessage(f.error)))) +
            Ansi("\nНе сохранено сообщений: ") + std::to_string(f.packets) + "\n\n";
  }
  return text;
}

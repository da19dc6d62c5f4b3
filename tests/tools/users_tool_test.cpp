// trelm-user run as an administrator runs it, and the server's own login check
// taking what it wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "protocol/packet.h"
#include "server/clients/check_user.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

ProgramRun AddUser(const std::string& folder, const std::string& user, const std::string& passwordLine) {
  return RunProgram({TRELM_USER_PATH, folder, user}, passwordLine);
}

// A login answer as the client sends it: name and password in Windows-1251.
bool LogsIn(const std::string& folder, const std::string& user, const std::string& password) {
  packet answer{};
  answer.set_type(kPacketLogin);
  PacketSetNumber(answer, Ansi(user));
  PacketSetText(answer, Ansi(password));
  return CheckUser(answer, PathJoin(folder, "registry.reg"));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(UsersTool, WhatItWritesTheLoginTakes) {
  struct Case {
    const char* user;
    const char* password;
    const char* wrong;  // must not log in
  };
  const Case cases[] = {
      {"operator", "sms2026", "Sms2026"},
      {"kassa", "pass", "pas"},                     // its first enciphered byte is zero
      {"Иван", "Пароль-2026", "пароль-2026"},       // Cyrillic, sent in Windows-1251
      {"anna", "ПарольПарольПарольПароль1", "ПарольПарольПарольПароль"},  // 25 bytes there, 49 in UTF-8
      {"full", "Trelm-2026-operator-pass!", "Trelm-2026-operator-pass"},  // 25 bytes, the most there is
      {"ОченьДлинноеИмяЮзера1234", "x", "y"},       // 24 bytes, the longest name
  };
  TempDir dir;
  for (const Case& c : cases) {
    const ProgramRun run = AddUser(dir.path(), c.user, std::string(c.password) + "\n");
    EXPECT_EQ(run.status, 0) << c.user << ": " << run.err;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_TRUE(LogsIn(dir.path(), c.user, c.password));
    EXPECT_FALSE(LogsIn(dir.path(), c.user, c.wrong));
  }
  // Names match as the server matches them: without regard to case.
  EXPECT_TRUE(LogsIn(dir.path(), "ИВАН", "Пароль-2026"));
  // The file is Windows-1251, as the server reads it.
  const std::string file = ReadWholeFile(dir.File("registry.reg")).value_or("");
  EXPECT_NE(file.find("\"" + Ansi("Иван") + "\"=hex:"), std::string::npos);
  // Anyone who could read it could decipher every password.
  EXPECT_EQ(ModeOf(dir.File("registry.reg")), 0600u);
}

// A user who could never log in, or one who would log in with no password, is
// never written, and the file stays as it was.
TEST(UsersTool, RefusesWhatCouldNeverLogIn) {
  struct Case {
    const char* what;
    const char* user;
    std::string input;
  };
  const Case cases[] = {
      {"an empty password", "ivan", "\n"},
      {"no password at all", "ivan", ""},
      {"a password of 26 bytes", "ivan", "Trelm-2026-operator-pass!!\n"},
      {"26 Cyrillic letters: 26 bytes in Windows-1251", "ivan", "ПарольПарольПарольПароль-2\n"},
      {"a character Windows-1251 lacks", "ivan", "Пароль-✓\n"},
      {"a control character", "ivan", "pass\rword\n"},
      {"an empty name", "", "secret\n"},
      {"a name of 25 bytes", "ОченьДлинноеИмяЮзера12345", "secret\n"},
      {"a name Windows-1251 cannot hold", "ivan✓", "secret\n"},
  };
  TempDir dir;
  const std::string before = "; kept as it is\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trelm\\SMSConfig]\n\"MessageRef\"=dword:00000007\n";
  ASSERT_TRUE(WriteFileAtomically(dir.File("registry.reg"), before));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = AddUser(dir.path(), c.user, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(ReadWholeFile(dir.File("registry.reg")), before);
  }
  EXPECT_EQ(RunProgram({TRELM_USER_PATH, dir.path()}).status, 2);
}

// A new password replaces the old, under the name's first spelling; every other
// line of the file, its mode among them, stays.
TEST(UsersTool, SetsAPasswordAnewAndKeepsTheRest) {
  TempDir dir;
  const std::string before =
      "; the modem with other USB ids\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_c251&Pid_b6e4\\MODEM\\Device Parameters]\n"
      "\"PortName\"=\"COM202\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trelm\\SMSConfig]\n"
      "\"MessageRef\"=dword:00000007\n";
  ASSERT_TRUE(WriteFileAtomically(dir.File("registry.reg"), before));
  ASSERT_EQ(::chmod(dir.File("registry.reg").c_str(), 0640), 0);
  ASSERT_EQ(AddUser(dir.path(), "Operator", "old-one\n").status, 0);
  const ProgramRun again = AddUser(dir.path(), "OPERATOR", "new-one\n");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("new password"), std::string::npos) << again.out;
  EXPECT_TRUE(LogsIn(dir.path(), "operator", "new-one"));
  EXPECT_FALSE(LogsIn(dir.path(), "operator", "old-one"));
  const std::string file = ReadWholeFile(dir.File("registry.reg")).value_or("");
  EXPECT_TRUE(file.starts_with(before)) << file;
  EXPECT_EQ(file.find("OPERATOR"), std::string::npos) << file;
  EXPECT_EQ(ModeOf(dir.File("registry.reg")), 0640u);
}

// While a server runs in the folder it writes registry.reg itself: the tool
// leaves the file alone, whether it sees the server by the lock the server holds
// in its folder or by its executable.
TEST(UsersTool, RefusesWhileAServerRunsInTheFolder) {
  TempDir dir;
  const std::string registry = dir.File("registry.reg");
  {
    const int fd = ::open(dir.File("trelmsrv.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProgramRun run = AddUser(dir.path(), "ivan", "secret\n");
    ::close(fd);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a server runs in"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(registry));
  }
  {
    // A program whose executable is the folder's trelmsrv, as a server that
    // holds no lock in its folder is seen.
    fs::copy_file("/bin/sleep", dir.File("trelmsrv"));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(dir.File("trelmsrv").c_str(), "trelmsrv", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    ASSERT_TRUE(WaitUntil([&] { return fs::read_symlink(exe) == fs::path(dir.File("trelmsrv")); }));
    const ProgramRun run = AddUser(dir.path(), "ivan", "secret\n");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pid " + std::to_string(pid)), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(registry));
  }
  EXPECT_EQ(AddUser(dir.path(), "ivan", "secret\n").status, 0);
  EXPECT_TRUE(LogsIn(dir.path(), "ivan", "secret"));
}

}  // namespace

// Every command the README gives an administrator to type, taken from the README
// as it stands and run in a sandbox: /opt, /etc/systemd/system, the home folder
// and /root are folders of the sandbox, the modem is the simulator, and what
// needs root and a real system (apt-get, adduser, chown, systemctl, journalctl,
// lsusb) is a stand-in that records how it was called. Each command is matched
// by one entry of the table below, which runs it and checks what it did; a
// command the table does not know fails the test, so the README cannot give one
// that nothing ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text_lines.h"
#include "protocol/packet.h"
#include "server/clients/check_user.h"
#include "server/clients/server_config.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/modem_sim/modem_sim.h"

namespace {

namespace fs = std::filesystem;

// A command as the README gives it: a fenced sh block, or a span of code in the text.
struct Command {
  std::string text;
  std::size_t at = 0;  // where it stands among the README's words
};

// A span of code is a command when it starts with one of these programs and
// gives it something to do, or names one of the installed programs.
bool LooksLikeCommand(const std::string& span) {
  static const char* const programs[] = {"apt-get", "adduser", "deluser", "chown", "chmod", "systemctl",
                                         "journalctl", "ss", "df", "tar", "install", "rm", "kill", "iconv",
                                         "ls", "bash", "stty", "scp", "cp", "mv", "du", "mkdir", "sudo"};
  if (span.starts_with("JOBS=")) return true;
  for (const char* exe : {"/opt/trelm/trelmsrv", "/opt/trelm/trelm-user", "~/trelm/trelmcli"})
    if (span.starts_with(exe)) return true;
  const std::size_t space = span.find(' ');
  if (space == std::string::npos) return false;  // a program named, not a command
  for (const char* p : programs)
    if (span.substr(0, space) == p) return true;
  return false;
}

std::vector<Command> CommandsInReadme() {
  const std::string readme = ReadWholeFile(README_PATH).value_or("");
  std::vector<Command> commands;
  std::string prose;
  std::optional<std::string> block;  // inside a fence; its text when it is sh
  bool inFence = false;
  for (const std::string& line : SplitLines(readme).lines) {
    const std::string_view trimmed = TrimSpaces(line);
    if (trimmed.starts_with("```")) {
      if (inFence) {
        if (block) commands.push_back({*block, prose.size()});
        block.reset();
        inFence = false;
      } else {
        inFence = true;
        if (trimmed == "```sh") block = "";
        prose += "\n\n";  // a fence ends what a span could hold
      }
      continue;
    }
    if (inFence) {
      if (block) *block += std::string(trimmed) + "\n";
      continue;
    }
    prose += line + "\n";
  }
  // Spans, also across a line break, each with its blanks made single.
  for (std::size_t at = prose.find('`'); at != std::string::npos; at = prose.find('`', at)) {
    const std::size_t end = prose.find('`', at + 1);
    if (end == std::string::npos) break;
    std::string span;
    for (const char c : prose.substr(at + 1, end - at - 1)) {
      const bool blank = c == ' ' || c == '\n';
      if (!blank) span += c;
      else if (!span.empty() && span.back() != ' ') span += ' ';
    }
    if (LooksLikeCommand(span)) commands.push_back({span, at});
    at = end + 1;
  }
  // In the README's order: a step works on what the steps before it made.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const Command& a, const Command& b) { return a.at < b.at; });
  return commands;
}

class ReadmeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"opt", "etc/systemd/system", "home", "root", "dev/serial/by-id", "stubs", "src"})
      fs::create_directories(At(d));
    fs::create_directory_symlink(BUILD_DIR, At("src/build"));
    fs::create_directory_symlink(SOURCE_DIR "/dist", At("src/dist"));
    fs::create_directory_symlink(SOURCE_DIR "/tools", At("src/tools"));
    // What needs root and a real system: a stand-in that records its call.
    for (const char* stub : {"apt-get", "adduser", "deluser", "chown", "systemctl", "journalctl", "lsusb"}) {
      std::ofstream(At("stubs/") + stub) << "#!/bin/sh\necho \"" << stub << " $*\" >>\"$CALLS\"\n";
      fs::permissions(At("stubs/") + stub, fs::perms::owner_all);
    }
    fs::create_symlink(sim_.DevicePath(), At("dev/serial/by-id/usb-Maker_Modem_0123456789-if02-port0"));
    sim_.Start();
  }

  std::string At(std::string_view relative) const { return PathJoin(dir_.path(), relative); }

  // The command with the system's places turned into the sandbox's.
  std::string Sandboxed(std::string text) const {
    const std::pair<std::string, std::string> places[] = {
        {"/etc/systemd/system", At("etc/systemd/system")},
        {"/dev/serial/by-id/", At("dev/serial/by-id/")},
        {"/dev/ttyUSB2", sim_.DevicePath()},
        {"/root/", At("root/")},
        {"/opt", At("opt")},
    };
    // One pass, so that no place is turned twice.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      bool turned = false;
      for (const auto& [from, to] : places)
        if (text.compare(i, from.size(), from) == 0) {
          out += to;
          i += from.size();
          turned = true;
          break;
        }
      if (!turned) out += text[i++];
    }
    return out;
  }

  ProgramRun Run(const std::string& text, const std::string& input = {}, const std::string& prefix = {}) {
    const std::string script = "cd " + At("src") + " && " + prefix + "\n" + Sandboxed(text);
    return RunProgram({"bash", "-c", script}, input,
                      {"PATH=" + At("stubs") + ":" + std::getenv("PATH"), "HOME=" + At("home"),
                       "CALLS=" + At("calls.log")});
  }

  // The stand-ins' calls since the last look.
  std::string Calls() {
    const std::string all = ReadWholeFile(At("calls.log")).value_or("");
    std::string fresh = all.substr(std::min(callsSeen_, all.size()));
    callsSeen_ = all.size();
    return fresh;
  }

  std::string Opt(std::string_view file) const { return At("opt/trelm/") + std::string(file); }

  bool LogsIn(const std::string& user, const std::string& password) const {
    packet answer{};
    answer.set_type(kPacketLogin);
    PacketSetNumber(answer, user);
    PacketSetText(answer, password);
    return CheckUser(answer, Opt("registry.reg"));
  }

  TempDir dir_;
  ModemSim sim_;
  std::size_t callsSeen_ = 0;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos ? "" : "\"" + needle + "\" not in:\n" + haystack;
}

TEST_F(ReadmeCommands, EveryOneRunsAsTheReadmeSays) {
  // How each command is run and what it must have done, by how it begins.
  struct Entry {
    std::string begins;
    std::function<void(const Command&)> run;  // empty: not run here, for the reason given
    const char* notRun = nullptr;
    int used = 0;
  };
  const auto ok = [this](const Command& c, const std::string& input = {}) {
    const ProgramRun r = Run(c.text, input);
    EXPECT_EQ(r.status, 0) << c.text << "\nout: " << r.out << "\nerr: " << r.err;
    return r;
  };
  const auto stubbed = [this, ok](const std::string& calls) {
    return [this, ok, calls](const Command& c) {
      ok(c);
      EXPECT_EQ(Calls(), calls) << c.text;
    };
  };
  std::vector<Entry> table = {
      {"apt-get install libqt6widgets6 qt6-translations-l10n",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(Calls(), "apt-get install libqt6widgets6 qt6-translations-l10n\n");
         // Packages of that name exist: the build machine has them.
         const ProgramRun known = RunProgram({"dpkg-query", "-W", "libqt6widgets6", "qt6-translations-l10n"});
         EXPECT_EQ(known.status, 0) << known.err;
       }},
      {"apt-get install usbutils", stubbed("apt-get install usbutils\n")},
      {"bash tools/run-system.sh",
       // Each builds first, which is the lead's run; here each is run as far as
       // its check of JOBS, which refuses before anything is installed or built.
       [&](const Command& c) {
         const ProgramRun r = Run(c.text, {}, "export JOBS=0");
         EXPECT_EQ(r.status, 2) << r.err;
         EXPECT_EQ(r.err,
                   "JOBS=0 is no number of jobs: give one from 1 up, for instance JOBS=4. Nothing was done.\n"
                              "JOBS=0 is no number of jobs: give one from 1 up, for instance JOBS=4. Nothing was done.\n");
         EXPECT_EQ(Calls(), "");
       }},
      {"JOBS=4 bash tools/run-tests.sh", {}, "the whole test command, which is the lead's to run; its JOBS "
                                             "check runs with the two commands above"},
      {"install -d /opt/trelm",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(ModeOf(Opt("trelmsrv")), 0755u);
         EXPECT_EQ(ModeOf(Opt("trelm-user")), 0755u);
         EXPECT_EQ(ModeOf(Opt("registry.reg")), 0600u);
         // The settings as copied: logins asked for, the SIM read, port 8099, COM202 allowed
         // and declared as a modem's port.
         const ServerConfig config = ReadServerConfig(Opt("Config.ini"));
         EXPECT_TRUE(config.NeedReg);
         EXPECT_TRUE(config.CheckMail);
         EXPECT_EQ(config.EthernetPort, 8099);
         EXPECT_NE(IniFile(Opt("Config.ini")).ReadString("DEVICEMAP", "COM202", ""), "");
         TRegistry reg(Opt("registry.reg"));
         ASSERT_TRUE(reg.OpenKeyReadOnly(
             "\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_c251&Pid_b6e4\\MODEM\\Device Parameters"));
         EXPECT_EQ(reg.ReadString("PortName"), "COM202");
       }},
      {"install -d ~/trelm",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(ModeOf(At("home/trelm/trelmcli")), 0755u);
         EXPECT_EQ(IniFile(At("home/trelm/Config.ini")).ReadInteger("CONNECTION", "Port", 0), 8099);
       }},
      {"~/trelm/trelmcli",
       // Without a display, which a test has not: it says so and ends with status 1.
       [&](const Command& c) {
         const ProgramRun r = Run(c.text, {}, "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM");
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(Contains(r.err, "trelmcli: no display"), "");
       }},
      {"ls -l /dev/serial/by-id/",
       [&](const Command& c) {
         const ProgramRun r = ok(c);
         EXPECT_EQ(Contains(r.out, "usb-Maker_Modem_0123456789-if02-port0 -> " + sim_.DevicePath()), "");
         EXPECT_EQ(Calls(), "lsusb \n");
       }},
      {"d=/dev/ttyUSB2;",
       [&](const Command& c) {
         const ProgramRun r = Run(c.text);
         EXPECT_EQ(Contains(r.out, "OK"), "") << r.err;
       }},
      {"/opt/trelm/trelmsrv", {}, "it listens on the fixed port 8099, which no test may take; the server's "
                                  "process tests start the same program"},
      {"adduser --system --group --home /opt/trelm trelm",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(Calls(), "adduser --system --group --home " + At("opt/trelm") + " trelm\nadduser trelm dialout\n" +
                                "chown -R trelm:trelm " + At("opt/trelm") + "\nsystemctl daemon-reload\n" +
                                "systemctl enable --now trelmsrv\n");
         EXPECT_EQ(ReadWholeFile(At("etc/systemd/system/trelmsrv.service")),
                   ReadWholeFile(SOURCE_DIR "/dist/trelmsrv.service"));
         // systemd takes the unit, where it is there to ask (with its program in the sandbox).
         if (RunProgram({"systemd-analyze", "--version"}).status == 0) {
           const std::string unit = At("root/trelmsrv.service");
           const std::string text = ReadWholeFile(SOURCE_DIR "/dist/trelmsrv.service").value_or("");
           ASSERT_TRUE(WriteFileAtomically(unit, Sandboxed(text)));
           const ProgramRun verify = RunProgram({"systemd-analyze", "verify", unit});
           EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
         }
       }},
      {"journalctl -u trelmsrv", stubbed("journalctl -u trelmsrv\n")},
      {"systemctl stop trelmsrv\n/opt/trelm/trelm-user /opt/trelm operator",
       [&](const Command& c) {
         const ProgramRun r = ok(c, "sms2026\n");
         EXPECT_EQ(r.out, "trelm-user: operator added in " + At("opt/trelm") + "/registry.reg\n");
         EXPECT_EQ(Calls(), "systemctl stop trelmsrv\nsystemctl start trelmsrv\n");
         EXPECT_TRUE(LogsIn("operator", "sms2026"));
         EXPECT_FALSE(LogsIn("operator", "sms2025"));
       }},
      {"systemctl stop", {}, "names the command; the unit is given where it is to be typed"},
      {"kill -9", {}, "names what kills a server, not a command to type"},
      {"systemctl restart trelmsrv", stubbed("systemctl restart trelmsrv\n")},
      {"scp -r", {}, "names the program that copies to another machine"},
      {"iconv -f CP1251 -t UTF-8",
       [&](const Command& c) {
         const ProgramRun r = ok(c, Ansi("Рук"));
         EXPECT_EQ(r.out, "Рук");
       }},
      {"ss -ltn", [&](const Command& c) { ok(c); }},
      {"ss -ltnp", [&](const Command& c) { ok(c); }},
      {"df -h /opt/trelm", [&](const Command& c) { EXPECT_EQ(Contains(ok(c).out, "Filesystem"), ""); }},
      {"chown -R trelm:trelm /opt/trelm", stubbed("chown -R trelm:trelm " + At("opt/trelm") + "\n")},
      {"chown trelm:trelm /opt/trelm/registry.reg; chmod 600 /opt/trelm/registry.reg",
       [&](const Command& c) {
         ::chmod(Opt("registry.reg").c_str(), 0644);
         ok(c);
         EXPECT_EQ(Calls(), "chown trelm:trelm " + Opt("registry.reg") + "\n");
         EXPECT_EQ(ModeOf(Opt("registry.reg")), 0600u);
       }},
      {"chmod 700 /opt/trelm; chmod 600 /opt/trelm/registry.reg",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(ModeOf(At("opt/trelm")), 0700u);
         EXPECT_EQ(ModeOf(Opt("registry.reg")), 0600u);
       }},
      {"systemctl disable --now ModemManager", stubbed("systemctl disable --now ModemManager\n")},
      {"adduser trelm dialout", stubbed("adduser trelm dialout\n")},
      {"systemctl stop trelmsrv\ntar -C /opt -czf",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(Calls(), "systemctl stop trelmsrv\nsystemctl start trelmsrv\n");
         const ProgramRun list = RunProgram({"tar", "-tzf", At("root/trelm-backup.tar.gz")});
         EXPECT_EQ(Contains(list.out, "trelm/registry.reg\n"), "");
         EXPECT_EQ(Contains(list.out, "trelm/Config.ini\n"), "");
       }},
      {"systemctl stop trelmsrv\ntar -C /opt -xzf",
       [&](const Command& c) {
         fs::remove(Opt("registry.reg"));  // lost since the backup
         ok(c);
         EXPECT_EQ(Calls(), "systemctl stop trelmsrv\nsystemctl start trelmsrv\n");
         EXPECT_TRUE(LogsIn("operator", "sms2026"));
         EXPECT_EQ(ModeOf(Opt("registry.reg")), 0600u);
       }},
      {"tar -C ~ -czf ~/trelmcli-backup.tar.gz trelm",
       [&](const Command& c) {
         ok(c);
         const ProgramRun list = RunProgram({"tar", "-tzf", At("home/trelmcli-backup.tar.gz")});
         EXPECT_EQ(Contains(list.out, "trelm/Config.ini\n"), "");
       }},
      {"systemctl stop trelmsrv\ninstall -m 755 build/bin/trelmsrv",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(Calls(), "systemctl stop trelmsrv\nsystemctl start trelmsrv\n");
         EXPECT_TRUE(LogsIn("operator", "sms2026"));  // the files stay
       }},
      {"install -m 755 build/bin/trelmcli ~/trelm/", [&](const Command& c) { ok(c); }},
      {"systemctl disable --now trelmsrv",
       [&](const Command& c) {
         ok(c);
         EXPECT_EQ(Calls(), "systemctl disable --now trelmsrv\nsystemctl daemon-reload\ndeluser trelm\n");
         EXPECT_FALSE(fs::exists(At("opt/trelm")));
         EXPECT_FALSE(fs::exists(At("etc/systemd/system/trelmsrv.service")));
       }},
      {"rm -r ~/trelm", [&](const Command& c) {
         ok(c);
         EXPECT_FALSE(fs::exists(At("home/trelm")));
       }},
  };

  const std::vector<Command> commands = CommandsInReadme();
  ASSERT_FALSE(commands.empty()) << README_PATH;
  for (const Command& c : commands) {
    SCOPED_TRACE(c.text);
    // The longest beginning that fits: a block's first lines tell it from a span.
    Entry* match = nullptr;
    for (Entry& e : table)
      if (c.text.starts_with(e.begins) && (!match || e.begins.size() > match->begins.size())) match = &e;
    if (!match) {
      ADD_FAILURE() << "the README gives a command that no entry of this test runs";
      continue;
    }
    ++match->used;
    if (match->run) match->run(c);
  }
  for (const Entry& e : table) EXPECT_GT(e.used, 0) << "no longer in the README: " << e.begins;
}

}  // namespace

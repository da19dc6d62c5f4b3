/*
 * Checks how ReadServerConfig turns a Config.ini into a ServerConfig and what ServerConfigNotes
 * reports about it. Each case writes its text into a fresh TempDir, reads it back by path, and
 * compares every field or the joined notes, so no case sees another's file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file_io.h"
#include "server/clients/server_config.h"
#include "tests/support/temp_dir.h"

namespace {

// With no file, every field takes its default: Timeout 500, UCNT 10, EthernetPort 8099, and both
// flags off.
TEST(ReadServerConfig, AMissingFileGivesTheDefaults) {
  TempDir dir;
  const ServerConfig c = ReadServerConfig(dir.File("Config.ini"));
  EXPECT_EQ(c.Timeout, 500);
  EXPECT_EQ(c.UCNT, 10);
  EXPECT_EQ(c.EthernetPort, 8099);
  EXPECT_FALSE(c.NeedReg);
  EXPECT_FALSE(c.CheckMail);
}

struct ConfigCase {
  const char* ini;
  long timeout, ucnt, port;
  bool needReg, checkMail;
};

TEST(ReadServerConfig, IntegersAreDecimalOrHexAndFlagsAreIntegers) {
  // Section and key names match in any case. Hex takes 0x or 0X, so 0X1FA4 gives 8100. Any
  // non-zero integer, such as 7 or -1, sets a flag. Words, empty values, trailing characters and
  // keys outside [CONNECTION] leave the defaults, while a port of 0 is kept.
  const ConfigCase cases[] = {
      {"[CONNECTION]\nTimeout=250\nUCNT=0x20\nEthernetPort=0X1FA4\nNeedReg=1\nCheckMail=0\n", 250, 32, 8100, true, false},
      {"[connection]\nneedreg=7\ncheckmail=-1\n", 500, 10, 8099, true, true},
      {"[CONNECTION]\nTimeout=fast\nUCNT=\nEthernetPort=80x\nNeedReg=true\nCheckMail=yes\n", 500, 10, 8099, false, false},
      {"[CONNECTION]\nEthernetPort=0\nNeedReg=0\n", 500, 10, 0, false, false},
      {"[OTHER]\nEthernetPort=9000\n", 500, 10, 8099, false, false},
      // Too large for a 32-bit integer: the defaults, not what a cut-off gives.
      {"[CONNECTION]\nTimeout=4294967296\nUCNT=4294967306\nEthernetPort=4294967296\nNeedReg=4294967296\n",
       500, 10, 8099, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    TempDir dir;
    ASSERT_TRUE(WriteFileAtomically(dir.File("Config.ini"), c.ini));
    const ServerConfig got = ReadServerConfig(dir.File("Config.ini"));
    EXPECT_EQ(got.Timeout, c.timeout);
    EXPECT_EQ(got.UCNT, c.ucnt);
    EXPECT_EQ(got.EthernetPort, c.port);
    EXPECT_EQ(got.NeedReg, c.needReg);
    EXPECT_EQ(got.CheckMail, c.checkMail);
  }
}

// A Config.ini that turns the login off by mistake keeps the defaults, and the
// start says why, and that no login is asked for.
TEST(ServerConfigNotes, SayWhatCouldNotBeReadAndThatNoLoginIsAsked) {
  struct Case {
    const char* ini;  // nullptr: no file
    std::vector<std::string> said;
  };
  const std::string noLogin = "clients are not asked to log in";
  const Case cases[] = {
      {nullptr, {noLogin}},
      {"[CONNECTION]\nNeedReg=1\n", {}},
      {"\xEF\xBB\xBF[CONNECTION]\nNeedReg=1\n", {"starts with a UTF-8 byte-order mark", noLogin}},
      {"[CONNECTION]\nNeedReg=true\nTimeout=0x10\n", {"NeedReg=true is not a 32-bit number", "default, 0, holds", noLogin}},
      {"[CONNECTION]\nNeedReg=1\nUCNT=ten\n", {"UCNT=ten is not a 32-bit number"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no file");
    TempDir dir;
    if (c.ini) {
      ASSERT_TRUE(WriteFileAtomically(dir.File("Config.ini"), c.ini));
    }
    // The notes are built from the path and from the config already read, so ReadServerConfig runs
    // first.
    const auto notes = ServerConfigNotes(dir.File("Config.ini"), ReadServerConfig(dir.File("Config.ini")));
    std::string all;
    for (const std::string& n : notes) all += n + "\n";
    for (const std::string& line : c.said) {
      EXPECT_NE(all.find(line), std::string::npos) << all;
    }
    if (c.said.empty()) {
      EXPECT_EQ(all, "");
    }
    // The note that no login is asked must appear exactly when the case lists it. In the
    // byte-order-mark case, the mark keeps NeedReg=1 from being read, so the note is expected.
    EXPECT_EQ(all.find(noLogin) != std::string::npos,
              std::find(c.said.begin(), c.said.end(), noLogin) != c.said.end()) << all;
  }
}

}  // namespace

// The login handshake when NeedReg is set, against users in the registry file.
#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/registry.h"
#include "protocol/cipher.h"
#include "server/clients/check_user.h"
#include "server/clients/client_reports.h"
#include "tests/server/server_fixture.h"
#include "tests/support/captured_stderr.h"

namespace {

// Copies the password's bytes and runs EncodeBuffer over them in place, giving the stored form
// that CheckUser is expected to compare against.
std::vector<std::uint8_t> Enciphered(std::string_view password) {
  std::vector<std::uint8_t> bytes(password.begin(), password.end());
  EncodeBuffer(bytes);
  return bytes;
}

// Every test here runs against a server started with NeedReg on and a registry holding three
// users, each written differently.
class LoginTest : public ServerFixture {
 protected:
  void SetUp() override {
    // The registry file is written before StartServer, so the server finds these users from its
    // first connection.
    TRegistry reg(PathJoin(dir.path(), kRegistryFile));
    ASSERT_TRUE(reg.OpenKey(kUsersKey, true));
    reg.WriteBinaryData("ivan", Enciphered("Secret1"));
    reg.WriteString("textual", "Secret1");
    // "Secret1" is 7 bytes; resizing pads it with 19 zeros to 26 bytes, one over the 25-byte bound
    // that the refused cases rely on.
    std::vector<std::uint8_t> tooLong = Enciphered("Secret1");
    tooLong.resize(26, 0);
    reg.WriteBinaryData("longvalue", tooLong);
    ServerConfig c = Config();
    c.NeedReg = true;
    StartServer(c);
  }

  // A login answer carries the user name in the number field and the password in the text field.
  static packet Answer(std::string_view user, std::string_view password) {
    packet p = TypedPacket(kPacketLogin);
    PacketSetNumber(p, user);
    PacketSetText(p, password);
    return p;
  }

  // Connects and takes the login prompt.
  void Prompted(LoopbackClient& client) {
    // An ASSERT failing here returns only from this helper, not from the test, so the caller
    // carries on after a missing prompt.
    auto prompt = client.Receive();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->type(), kPacketLogin);
    EXPECT_EQ(prompt->number(), "");
    EXPECT_EQ(prompt->text().size(), 0u);
  }
};

struct RefusedCase {
  const char* what;
  const char* user;
  const char* password;
};

TEST_F(LoginTest, RefusedLoginsGetType4AndTheConnectionCloses) {
  const RefusedCase cases[] = {
      {"empty user name", "", "Secret1"},
      {"unknown user", "petr", "Secret1"},
      {"password differing in case", "ivan", "secret1"},
      {"password prefix", "ivan", "Secret"},
      {"value that is not binary", "textual", "Secret1"},
      {"value longer than 25 bytes", "longvalue", "Secret1"},
  };
  // Each case opens its own connection, because a refused login closes it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackClient client(port);
    Prompted(client);
    ASSERT_TRUE(client.Send(Answer(c.user, c.password)));
    auto reply = client.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type(), kPacketLoginRefused);
    client.Send(MessagePacket("+7001", "too late"));  // may meet the close already
    EXPECT_TRUE(client.BytesUntilClosed());
  }
  // None of the six refused connections left anything in the outgoing queue.
  EXPECT_EQ(Outgoing(), 0u);
}

// A refused login is said with the user name and where it came from; a flood of
// them is said at a bounded pace.
TEST_F(LoginTest, ARefusedLoginIsSaidWithTheUserAndThePeer) {
  // The client's block ends before stderr is read, so the refusal has been logged by then.
  testing::internal::CaptureStderr();
  {
    LoopbackClient client(port);
    Prompted(client);
    ASSERT_TRUE(client.Send(Answer("petr", "guess")));
    auto reply = client.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type(), kPacketLoginRefused);
  }
  const std::string said = CapturedStderr();
  EXPECT_NE(said.find("login refused for user \"petr\" from 127.0.0.1"), std::string::npos) << said;

  // Fifty lines are said back to back; at least five must come out, and a second boundary crossed
  // mid-loop lets through at most another five.
  PacedLines lines(5);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) lines.Say("trelmsrv: paced line");
  const std::string paced = CapturedStderr();
  std::size_t count = 0;
  // Each search starts one past the last match, so every occurrence is counted once.
  for (std::size_t at = paced.find("paced line"); at != std::string::npos; at = paced.find("paced line", at + 1))
    ++count;
  EXPECT_GE(count, 5u);
  EXPECT_LE(count, 10u);  // two seconds at the most, should the clock tick over
}

TEST_F(LoginTest, AcceptedLoginIgnoresASecondLoginAnswer) {
  LoopbackClient client(port);
  Prompted(client);
  ASSERT_TRUE(client.Send(Answer("ivan", "Secret1")));
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type(), kPacketLoginAccepted);
  EXPECT_EQ(reply->text().size(), 0u);

  // After acceptance, a second answer must draw no reply, while the message sent after it is still
  // taken and queued.
  ASSERT_TRUE(client.Send(Answer("ivan", "Secret1")));
  ASSERT_TRUE(client.Send(MessagePacket("+7001", "logged in")));
  ASSERT_TRUE(WaitUntil([&] { return Outgoing() == 1; }));
  // Shutting the write side lets the server reach end of input and close, so BytesUntilClosed can
  // count what came back.
  client.ShutdownWrite();
  EXPECT_EQ(client.BytesUntilClosed(), 0u);  // the second answer got no reply
}

TEST_F(LoginTest, AMessageInsteadOfTheLoginAnswerDisconnectsAndQueuesNothing) {
  LoopbackClient client(port);
  Prompted(client);
  // Sending a message where the login answer belongs closes the connection with no reply and
  // queues nothing.
  ASSERT_TRUE(client.Send(MessagePacket("+7001", "no login")));
  EXPECT_EQ(client.BytesUntilClosed(), 0u);
  EXPECT_EQ(Outgoing(), 0u);
}

// Stored values as the configuration program writes them, spelled out: deciphered
// whole, each password ends at its first zero byte or at the end of the value.
TEST(CheckUser, MatchesTheStoredPasswordByteForByte) {
  TempDir dir;
  // The file is written in the registry's text format, and CheckUser is given its path to read
  // directly.
  ASSERT_TRUE(WriteFileAtomically(dir.File("registry.reg"),
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trelm\\SMSConfig\\Server\\Users]\n"
                                  "\"operator\"=hex:03,03,00,41,4e,5d,b2\n"  // sms2026, a zero among its bytes
                                  "\"kassa\"=hex:00,0f,00,00\n"             // pass: starts with a zero
                                  "\"ended\"=hex:03,03,00,41,4e,5d,b2,45\n"  // sms2026 and its zero
                                  "\"full\"=hex:24,1c,16,1f,13,42,b6,75,71,7d,ab,18,68,ef,fa,ec,f9,f7,fb,b3,"
                                  "2f,3c,16,d3,b0\n"));  // Trelm-2026-operator-pass!, 25 bytes
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
  };
  // For each user, a shorter prefix, one extra character and an empty password are refused, as is
  // the 24-byte prefix of the full 25-byte password.
  const Case cases[] = {
      {"operator", "sms2026", true},   {"operator", "sm", false},     {"operator", "", false},
      {"operator", "sms20266", false}, {"kassa", "pass", true},       {"kassa", "", false},
      {"ended", "sms2026", true},      {"full", "Trelm-2026-operator-pass!", true},
      {"full", "Trelm-2026-operator-pass", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.password);
    packet answer = TypedPacket(kPacketLogin);
    PacketSetNumber(answer, c.user);
    PacketSetText(answer, c.password);
    EXPECT_EQ(CheckUser(answer, dir.File("registry.reg")), c.accepted);
  }
}

// A registry file that does not exist refuses the login rather than failing.
TEST(CheckUser, AMissingRegistryFileRefuses) {
  TempDir dir;
  packet answer = TypedPacket(kPacketLogin);
  PacketSetNumber(answer, "ivan");
  PacketSetText(answer, "Secret1");
  EXPECT_FALSE(CheckUser(answer, dir.File("registry.reg")));
}

}  // namespace

// What a client hands in: the number rule, messages the modem could never send,
// a stop that comes while a client is handing in, and a full queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <linux/sockios.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "protocol/message_file.h"
#include "protocol/packet_io.h"
#include "server/shared/modem_number.h"
#include "server/store/queue_file.h"
#include "tests/server/server_fixture.h"
#include "tests/support/captured_stderr.h"

namespace {

TEST(ModemNumber, DropsSeparatorsAndTakesOnlyDigitsAfterAPlus) {
  const std::string twenty(20, '9');
  const struct {
    std::string given;
    std::optional<std::string> taken;
  } cases[] = {
      {"+79161234567", "+79161234567"},
      {"8 (916) 123-45-67", "89161234567"},
      {"+7 916.123.45.67 ", "+79161234567"},
      {"(+7) [916] 1234567", "+79161234567"},
      {"112", "112"},
      {twenty, twenty},
      {"+" + twenty, "+" + twenty},
      {twenty + "9", std::nullopt},  // 21 digits
      {"", std::nullopt},
      {"+", std::nullopt},
      {" - () ", std::nullopt},
      {"++79161234567", std::nullopt},
      {"7+9161234567", std::nullopt},
      {"8916123456x", std::nullopt},
      {"8\t916", std::nullopt},
      {"REQUEST", std::nullopt},
      {"\xC8\xE2\xE0\xED", std::nullopt},  // a name, in Windows-1251
  };
  for (const auto& c : cases) EXPECT_EQ(ModemNumber(c.given), c.taken) << '"' << c.given << '"';
}

class HandInTest : public ServerFixture {
 protected:
  std::vector<std::string> OutgoingNumbers() {
    std::lock_guard guard(core->state().QueueLock);
    std::vector<std::string> out;
    for (const QueuedPacket& p : core->state().OutgoingQueue) out.emplace_back(p->number());
    return out;
  }

  // Takes out what the outgoing queue holds, `most` at most, as the modem worker
  // takes each message it sends; the texts onto `taken`.
  void TakeOut(std::vector<std::string>& taken, std::size_t most = SIZE_MAX) {
    ServerState& state = core->state();
    std::lock_guard guard(state.QueueLock);
    for (std::size_t n = 0; n < most && !state.OutgoingQueue.empty(); ++n) {
      const QueuedPacket p = state.OutgoingQueue.TakeFront();
      state.OutgoingTaken();
      state.OutgoingQueue.Done(p);
      taken.emplace_back(p->text());
    }
  }

  // Connections that hold a message until the outgoing queue has room.
  std::size_t Waiting() {
    std::lock_guard guard(core->state().QueueLock);
    return core->state().OutgoingRoom.Waiting();
  }
};

// "first", ..., "last - 1" as decimal numbers.
std::vector<std::string> Texts(std::size_t first, std::size_t last) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < last; ++i) out.push_back(std::to_string(i));
  return out;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A number the modem cannot take would be refused at every try: such a message is
// kept beside the queue's file, said on standard error, and never queued; the
// others are queued with their numbers as the modem takes them.
TEST_F(HandInTest, NumbersAreQueuedAsTheModemTakesThemAndTheOthersSetAside) {
  StartServer(Config());
  const std::vector<packet> handedIn = {
      MessagePacket("8 (916) 123-45-67", "one"), MessagePacket("Ivan", "two"), MessagePacket("", "three"),
      MessagePacket("+7 916 000", "four"), MessagePacket(std::string(21, '1'), "five")};
  testing::internal::CaptureStderr();
  {
    LoopbackClient client(port);
    for (const packet& p : handedIn) ASSERT_TRUE(client.Send(p));
    client.ShutdownWrite();
    ASSERT_TRUE(client.BytesUntilClosed());  // served to the end
  }
  const std::string said = CapturedStderr();
  EXPECT_EQ(OutgoingTexts(), (std::vector<std::string>{"one", "four"}));
  EXPECT_EQ(OutgoingNumbers(), (std::vector<std::string>{"89161234567", "+7916000"}));
  const std::string setAside = dir.File("inbox.db.bad");
  EXPECT_EQ(ReadMessageFile(setAside), (std::vector<packet>{handedIn[1], handedIn[2], handedIn[4]}));
  const std::string lines[] = {"handed in to \"Ivan\" is not queued", "handed in to \"\" is not queued",
                               "set aside in " + setAside};
  for (const std::string& line : lines) EXPECT_NE(said.find(line), std::string::npos) << line << " not in: " << said;
}

// A client that hands in messages to such numbers without end cannot fill the
// disk: once the set-aside file holds its limit, they are counted, not kept, and
// said in one line (and their count at the close), while good ones still queue.
TEST_F(HandInTest, TheSetAsideFileStopsGrowingAtItsLimit) {
  core = std::make_unique<ServerCore>(dir.path());
  core->set_close_wait_ms(0);
  core->set_set_aside_limit(3 * kPacketSize + 100);
  ASSERT_TRUE(core->Start(Config()));
  port = core->ListeningPort();
  testing::internal::CaptureStderr();
  std::vector<packet> unsendable;
  for (int i = 0; i < 7; ++i) unsendable.push_back(MessagePacket("Bank", "unsendable " + std::to_string(i)));
  {
    LoopbackClient client(port);
    for (const packet& p : unsendable) ASSERT_TRUE(client.Send(p));
    ASSERT_TRUE(client.Send(MessagePacket("+7001", "good")));
    client.ShutdownWrite();
    ASSERT_TRUE(client.BytesUntilClosed());
  }
  EXPECT_EQ(ReadMessageFile(dir.File("inbox.db.bad")),
            (std::vector<packet>{unsendable[0], unsendable[1], unsendable[2]}));
  EXPECT_EQ(OutgoingTexts(), (std::vector<std::string>{"good"}));
  core->Close();
  const std::string said = CapturedStderr();
  const std::string full = "its limit; messages handed in to numbers the modem cannot take are no longer kept";
  ASSERT_NE(said.find(full), std::string::npos) << said;
  EXPECT_EQ(said.find(full), said.rfind(full)) << said;
  EXPECT_NE(said.find("4 messages handed in to numbers the modem cannot take were not kept"), std::string::npos)
      << said;
}

// The client counts a packet as handed over once its connection has taken it: a
// stop must not drop what the connection holds. Here the connection's thread is
// kept from queueing (the lock is held) while the client hands in, so that every
// packet but the first still lies in the connection when the stop comes: whether
// the close's time is up at once (each whole packet held is read), or the
// connection is read until nothing more comes (the packets that came while its
// thread was held up are read first, however long that was).
TEST_F(HandInTest, AStopDuringAHandInKeepsEveryPacketTheConnectionTook) {
  for (const int closeWaitMs : {0, 20000}) {
    SCOPED_TRACE(closeWaitMs);
    StartServer(Config());
    core->set_close_wait_ms(closeWaitMs);
    core->set_quiet_ms(0);
    constexpr int kCount = 40;
    std::vector<std::string> texts;
    LoopbackClient client(port);
    {
      std::unique_lock held(core->state().QueueLock);
      for (int i = 0; i < kCount; ++i) {
        texts.push_back("job message " + std::to_string(i));
        ASSERT_TRUE(client.Send(MessagePacket("+79161234567", texts.back())));
      }
      // Every byte has reached the server's side of the connection.
      ASSERT_TRUE(WaitUntil([&] {
        int unacknowledged = -1;
        return ::ioctl(client.fd(), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
      }));
      std::thread closer([&] { core->Close(); });
      ASSERT_TRUE(WaitUntil([&] { return core->state().StopFlag.load(); }));
      held.unlock();
      closer.join();
    }
    std::vector<std::string> saved;
    for (const packet& p : ReadMessageFile(dir.File(kOutgoingQueueFile))) saved.emplace_back(p.text());
    EXPECT_EQ(saved, texts);
    std::filesystem::remove(dir.File(kOutgoingQueueFile));
  }
}

// A client still handing in when the stop comes: more of what it sent is on its
// way from its machine than the connection holds at that moment. The stop reads
// on until the connection has been quiet for a moment, so every message the
// client counted as sent is saved.
TEST_F(HandInTest, AStopWhileAClientStillSendsKeepsAllItSent) {
  StartServer(Config());
  core->set_close_wait_ms(20000);  // generous: the quiet moment ends the reading
  constexpr int kCount = 5000;
  LoopbackClient client(port);
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) {
      if (!client.Send(MessagePacket("+79161234567", std::to_string(i)))) return;
      ++sent;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return Outgoing() >= 100; }));
  EXPECT_TRUE(core->Close());
  sender.join();
  const auto saved = ReadMessageFile(dir.File(kOutgoingQueueFile));
  EXPECT_EQ(sent.load(), kCount);
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(saved[static_cast<std::size_t>(i)].text(), std::to_string(i));
}

// A full queue is not read past: the connection holds what it read and reads no
// more, so the client's sends wait and in the end fail, as trelmcli's do when the
// connection takes nothing for a while. Once room appears, every message whose
// send succeeded is queued, in order, and nothing else; standard error says that
// the queue was full and that it has room again.
TEST_F(HandInTest, AFullQueueHoldsTheClientBackAndLosesNothingItHandedOver) {
  queueLimit = 5;
  StartServer(Config());
  testing::internal::CaptureStderr();
  constexpr std::size_t kMost = 100000;  // far more than the socket buffers hold
  std::size_t sent = 0;
  {
    LoopbackClient client(port);
    const int sendBuffer = 4096;
    ASSERT_EQ(::setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    const auto takesMoreSoon = [](int fd) {
      pollfd p{fd, POLLOUT, 0};
      return ::poll(&p, 1, 200) == 1;
    };
    for (; sent < kMost; ++sent) {
      packet p = MessagePacket("+79161234567", std::to_string(sent));
      if (!SendPacket(client.fd(), p, takesMoreSoon)) break;
    }
    ASSERT_LT(sent, kMost);
    ASSERT_TRUE(WaitUntil([&] { return Waiting() == 1; }));
    EXPECT_EQ(Outgoing(), 5u);
  }  // closed, as the client closes a connection that failed
  std::vector<std::string> taken;
  ASSERT_TRUE(WaitUntil([&] {
    TakeOut(taken);
    return core->Connections() == 0;
  }));
  TakeOut(taken);
  EXPECT_EQ(taken, Texts(0, sent));
  const std::string said = CapturedStderr();
  for (const char* line : {"the outgoing queue holds 5 messages, its limit", "the outgoing queue has room again"})
    EXPECT_NE(said.find(line), std::string::npos) << line << " not in: " << said;
}

// A queue kept full takes one message in for each one taken out: that is said
// once, and so is the room that appears once the queue empties.
TEST_F(HandInTest, AQueueKeptFullIsSaidOnceAndSoIsItsRoom) {
  queueLimit = 20;
  StartServer(Config());
  testing::internal::CaptureStderr();
  LoopbackClient client(port);
  for (const std::string& text : Texts(0, 40)) ASSERT_TRUE(client.Send(MessagePacket("+79161234567", text)));
  ASSERT_TRUE(WaitUntil([&] { return Waiting() == 1; }));
  std::vector<std::string> taken;
  for (int i = 20; i < 40; ++i) {
    TakeOut(taken, 1);
    ASSERT_TRUE(WaitUntil([&] { return OutgoingTexts().back() == std::to_string(i); })) << i;
  }
  EXPECT_EQ(Waiting(), 0u);
  TakeOut(taken);
  client.ShutdownWrite();
  EXPECT_TRUE(client.BytesUntilClosed());
  EXPECT_EQ(taken, Texts(0, 40));
  const std::string said = CapturedStderr();
  EXPECT_EQ(Occurrences(said, "its limit"), 1u) << said;
  EXPECT_EQ(Occurrences(said, "room again"), 1u) << said;
}

// A stop ends the wait for room: the message the connection read and holds is
// queued beyond the limit, and so is what the connection holds behind it, whether
// the close's time is up at once or not.
TEST_F(HandInTest, AStopWhileAConnectionWaitsForRoomSavesAllItRead) {
  for (const int closeWaitMs : {0, 20000}) {
    SCOPED_TRACE(closeWaitMs);
    queueLimit = 3;
    StartServer(Config());
    core->set_close_wait_ms(closeWaitMs);
    LoopbackClient client(port);
    const std::vector<std::string> texts = Texts(0, 10);
    for (const std::string& text : texts) ASSERT_TRUE(client.Send(MessagePacket("+79161234567", text)));
    ASSERT_TRUE(WaitUntil([&] {
      int unacknowledged = -1;
      return ::ioctl(client.fd(), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
    }));
    ASSERT_TRUE(WaitUntil([&] { return Waiting() == 1; }));
    EXPECT_EQ(Outgoing(), 3u);
    EXPECT_TRUE(core->Close());
    std::vector<std::string> saved;
    for (const packet& p : ReadMessageFile(dir.File(kOutgoingQueueFile))) saved.emplace_back(p.text());
    EXPECT_EQ(saved, texts);
    std::filesystem::remove(dir.File(kOutgoingQueueFile));
  }
}

}  // namespace

// The modem worker against the simulated modem: messages from a client's packet
// to the PDUs the modem takes, failed attempts, the SIM read into the incoming
// queue, a modem that is silent or unplugged, and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/message_window.h"
#include "protocol/message_file.h"
#include "serial/base/deva_exceptions.h"
#include "serial/base/time_base.h"
#include "serial/port/com_port.h"
#include "server/modem/modem_worker.h"
#include "server/store/queue_file.h"
#include "server/modem/send_message.h"
#include "server/modem_search.h"
#include "sms/tsms.h"
#include "tests/server/modem_fixture.h"
#include "tests/support/captured_stderr.h"

namespace {

using namespace std::chrono_literals;

class ModemWorkerTest : public ModemFixture {};

const std::string kNumber = "+79161234567";

// `text` repeated up to `length` bytes.
std::string Repeat(const std::string& text, std::size_t length) {
  std::string out;
  while (out.size() < length) out += text;
  return out.substr(0, length);
}

bool Logged(const ModemSim& sim, const std::string& part) {
  for (const std::string& line : sim.Log())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(ModemWorkerTest, LatinAndCyrillicGoAsConcatenatedPdusFromTheClientsPackets) {
  const std::string latin = Repeat("The quick brown fox jumps over the lazy dog. ", 200);
  const std::string cyrillic = Repeat(Ansi("Съешь же ещё этих мягких французских булок. "), 100);
  const packet messages[] = {MessagePacket(kNumber, latin), MessagePacket(kNumber, cyrillic)};
  StartServer(false);
  HandIn({messages[0], messages[1]});
  FindModem();

  // What the codec builds for them, with the references that follow the stored 7.
  std::vector<std::string> expected;
  const char* refs[] = {"08", "09"};
  for (int i = 0; i < 2; ++i)
    SendMessageText(
        messages[i], [&](const std::string& pdu) { expected.push_back(pdu); return true; },
        [&] { return std::string(refs[i]); });
  ASSERT_EQ(expected.size(), 4u);

  const std::vector<SimSend> sends = Sends(4);
  ASSERT_EQ(sends.size(), 4u);
  std::string decoded[2];
  for (std::size_t i = 0; i < sends.size(); ++i) {
    TSMS sms;
    sms.ParsePdu(expected[i]);
    EXPECT_EQ(sends[i].pdu, expected[i]) << i;
    EXPECT_EQ(sends[i].length, sms.tpduLen) << i;
    EXPECT_EQ(sends[i].result.rfind("+CMGS:", 0), 0u) << sends[i].result;
    decoded[i / 2] += sends[i].decoded.text;
  }
  EXPECT_EQ(decoded[0], latin);
  EXPECT_EQ(decoded[1], AnsiToUtf8(cyrillic));
  EXPECT_TRUE(WaitUntil([&] { return Outgoing() == 0; }));
}

TEST_F(ModemWorkerTest, ARefusedMessageGoesAgainAfterThoseQueuedBehindIt) {
  sim.FailSends(1);
  StartServer(false);
  HandIn({MessagePacket(kNumber, "first"), MessagePacket(kNumber, "second")});
  FindModem();
  const std::vector<SimSend> sends = Sends(3);
  std::vector<std::string> texts;
  for (const SimSend& s : sends) texts.push_back(s.decoded.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "first"}));
  EXPECT_TRUE(Logged(sim, "> +CMS ERROR: 500"));
  EXPECT_TRUE(WaitUntil([&] { return Outgoing() == 0; }));
}

// A long message whose third part is refused once: each part goes once, all
// under one reference, the parts left going at the next attempt.
TEST_F(ModemWorkerTest, ARefusedPartSendsOnlyThePartsLeftUnderTheSameReference) {
  sim.FailSends(1, 500, 2);
  StartServer(false);
  HandIn({MessagePacket(kNumber, Repeat("Part by part. ", 4 * 153))});
  FindModem();
  const std::vector<SimSend> sends = Sends(5);
  ASSERT_EQ(sends.size(), 5u);
  std::vector<int> parts;
  for (const SimSend& s : sends) {
    ASSERT_TRUE(s.decoded.concatenation);
    EXPECT_EQ(s.decoded.concatenation->reference, sends[0].decoded.concatenation->reference);
    parts.push_back(s.decoded.concatenation->part);
  }
  EXPECT_EQ(parts, (std::vector<int>{1, 2, 3, 3, 4}));
  EXPECT_EQ(sends[2].result, "+CMS ERROR: 500");
  EXPECT_TRUE(WaitUntil([&] { return Outgoing() == 0; }));
}

// A stop in the middle of a long message: after the restart only the parts the
// modem had not confirmed go, under the reference the first ones went under.
TEST_F(ModemWorkerTest, ARestartInTheMiddleOfALongMessageSendsOnlyThePartsLeft) {
  sim.FailSends(-1, 500, 2);  // parts 1 and 2 go, then every send is refused
  StartServer(false);
  HandIn({MessagePacket(kNumber, Repeat("Part by part. ", 4 * 153))});
  FindModem();
  ASSERT_EQ(Sends(3).size(), 3u);
  ASSERT_TRUE(core->Close());
  core.reset();
  sim.FailSends(0);
  const std::size_t before = sim.Sends().size();

  StartServer(false);
  FindModem();
  ASSERT_GE(Sends(before + 2).size(), before + 2);
  ASSERT_TRUE(WaitUntil([&] { return Outgoing() == 0; }));
  const std::vector<SimSend> sends = sim.Sends();
  std::vector<int> parts;
  for (std::size_t i = before; i < sends.size(); ++i) {
    ASSERT_TRUE(sends[i].decoded.concatenation);
    EXPECT_EQ(sends[i].decoded.concatenation->reference, sends[0].decoded.concatenation->reference);
    parts.push_back(sends[i].decoded.concatenation->part);
  }
  EXPECT_EQ(parts, (std::vector<int>{3, 4}));
}

// A message the network refuses for good is set aside at once, and the message
// behind it goes; one the modem keeps refusing is set aside after the attempts
// allowed. Neither is tried for ever.
TEST_F(ModemWorkerTest, AMessageRefusedForGoodOrTooOftenIsSetAside) {
  struct Case {
    int error;
    int failing;           // sends refused (-1: every one)
    std::size_t attempts;  // sends of the refused message
    std::vector<std::string> sent;  // the texts the modem confirmed
  };
  for (const Case& c : {Case{21, 1, 1, {"next"}}, Case{500, -1, 3, {}}}) {
    SCOPED_TRACE(c.error);
    sim.FailSends(c.failing, c.error);
    std::filesystem::remove(dir.File("inbox.db.bad"));
    const std::size_t before = sim.Sends().size();
    ServerFixture::StartServer(Config());
    ModemLimits limits;
    limits.refusals = 3;
    core->set_modem_limits(limits);  // for the worker the search starts
    testing::internal::CaptureStderr();
    HandIn({MessagePacket(kNumber, "refused"), MessagePacket(kNumber, "next")});
    FindModem();
    const auto confirmed = [&](const std::string& text) {
      for (const SimSend& s : sim.Sends())
        if (s.decoded.text == text && s.result.starts_with("+CMGS:")) return true;
      return false;
    };
    ASSERT_TRUE(WaitUntil([&] {
      return ReadMessageFile(dir.File("inbox.db.bad")).size() == 2 - c.sent.size() &&
             (c.sent.empty() || confirmed("next"));
    }));
    EXPECT_TRUE(core->Close());
    core.reset();
    const std::string said = CapturedStderr();
    const std::vector<SimSend> all = sim.Sends();
    std::size_t refused = 0;
    std::vector<std::string> sent;
    for (std::size_t i = before; i < all.size(); ++i) {
      refused += all[i].decoded.text == "refused" ? 1 : 0;
      if (all[i].result.starts_with("+CMGS:")) sent.push_back(all[i].decoded.text);
    }
    EXPECT_EQ(refused, c.attempts);
    EXPECT_NE(said.find("+CMS ERROR: " + std::to_string(c.error) + "); set aside in " + dir.File("inbox.db.bad")),
              std::string::npos)
        << said;
    const std::vector<packet> setAside = ReadMessageFile(dir.File("inbox.db.bad"));
    ASSERT_FALSE(setAside.empty());
    EXPECT_EQ(setAside.front().text(), "refused");
    EXPECT_EQ(sent, c.sent);
    sim.FailSends(0);
    std::filesystem::remove(dir.File(kOutgoingQueueFile));
  }
}

// With the queue full, a connection holds the message it read and reads no more;
// each message the worker takes to send makes room for the next one.
TEST_F(ModemWorkerTest, EachMessageTakenToSendLetsAWaitingHandInIn) {
  queueLimit = 1;
  StartServer(false);
  FindModem();
  HandIn({MessagePacket(kNumber, "first"), MessagePacket(kNumber, "second"), MessagePacket(kNumber, "third")});
  std::vector<std::string> texts;
  for (const SimSend& s : Sends(3)) texts.push_back(s.decoded.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(WaitUntil([&] { return Outgoing() == 0; }));
}

// A message goes only while its "sent" mark can be recorded: with the store's log
// unwritable after the first send, the second waits, and goes once it can.
TEST_F(ModemWorkerTest, NothingIsSentWhileWhatIsSentCannotBeRecorded) {
  StartServer(false);
  std::filesystem::create_directory(dir.File("inbox.db.done"));
  testing::internal::CaptureStderr();
  HandIn({MessagePacket(kNumber, "first"), MessagePacket(kNumber, "second")});
  FindModem();
  ASSERT_EQ(Sends(1).size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return !core->state().OutgoingQueue.Recording(); }));
  const std::size_t passes = core->Modem()->Passes();
  ASSERT_TRUE(WaitUntil([&] { return core->Modem()->Passes() >= passes + 2; }));
  EXPECT_EQ(sim.Sends().size(), 1u);

  std::filesystem::remove(dir.File("inbox.db.done"));
  const std::vector<SimSend> sends = Sends(2);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].decoded.text, "second");
  const std::string said = CapturedStderr();
  EXPECT_NE(said.find("nothing is sent while the outgoing queue's files cannot record"), std::string::npos) << said;
  EXPECT_NE(said.find("sending goes on\n"), std::string::npos) << said;
}

TEST_F(ModemWorkerTest, CheckMailReadsTheSimIntoTheIncomingQueueDeletesWhatItTookAndAClientFetchesThem) {
  ASSERT_EQ(sim.Store({kNumber, "See you at 10", {2026, 3, 12, 14, 5, 23, 12}}), 1);
  ASSERT_EQ(sim.Store({"Bank", "Код 1234", {2026, 3, 12, 14, 6, 0, 12}}), 2);
  ASSERT_EQ(sim.StoreRawPdu(""), 3);  // its header line has no PDU after it
  // Month 13 in its time stamp.
  ASSERT_EQ(sim.StoreRawPdu(Tampered(BuildDeliverPdu({"+79160000000", "Late", {2026, 3, 12, 15, 0, 0, 12}}), 6, "31")), 4);
  StartServer(true);
  FindModem();
  ASSERT_TRUE(sim.WaitFor([](const ModemSimView& v) { return v.sim.Used() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return Incoming() == 3; }));
  EXPECT_EQ(sim.Stored().at(0).index, 3);  // no PDU came for it: it stays

  // Each message deleted once its PDU line was read, highest index first.
  std::vector<std::string> commands;
  for (const std::string& line : sim.Log())
    if (line.starts_with("< AT+C")) commands.push_back(line.substr(2));
  const auto listed = std::find(commands.begin(), commands.end(), "AT+CMGL=4");
  ASSERT_NE(listed, commands.end());
  EXPECT_NE(std::find(commands.begin(), listed, "AT+CPMS=\"SM\",\"SM\",\"SM\""), listed);
  EXPECT_EQ(std::vector<std::string>(listed + 1, commands.end()),
            (std::vector<std::string>{"AT+CMGD=4", "AT+CMGD=2", "AT+CMGD=1"}));

  LoopbackClient client(port);
  packet fetch = TypedPacket(kPacketFetch);
  PacketSetNumber(fetch, "REQUEST");
  ASSERT_TRUE(client.Send(fetch));
  struct Received {
    std::string number, date, text;
    bool operator==(const Received&) const = default;
  };
  const Received want[] = {{kNumber, "12.03.2026 14:05:23", "See you at 10"},
                           {"Bank", "12.03.2026 14:06:00", Ansi("Код 1234")},
                           {"+79160000000", "", "Late"}};  // a bad time stamp leaves only the date out
  for (const Received& w : want) {
    const auto got = client.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type(), kPacketMessage);
    EXPECT_EQ((Received{std::string(got->number()), std::string(got->date()), std::string(got->text())}), w)
        << AnsiToUtf8(w.text);
  }
  EXPECT_EQ(Incoming(), 0u);
}

// With CheckMail, a long queue does not leave the SIM unread until it is gone:
// a message that arrives meanwhile reaches the clients while the rest still wait.
TEST_F(ModemWorkerTest, TheSimIsReadWhileALongQueueIsSent) {
  sim.SetAnswerDelay(50ms);  // each message takes a while
  StartServer(true);
  ModemLimits limits;
  limits.mailEvery = 4;  // about 0.2 s in place of a minute
  core->set_modem_limits(limits);
  std::vector<packet> queue;
  for (int i = 0; i < 40; ++i) queue.push_back(MessagePacket(kNumber, "message " + std::to_string(i)));
  HandIn(queue);
  FindModem();
  ASSERT_TRUE(sim.WaitFor([](const ModemSimView& v) { return v.sends.size() >= 2; }));
  ASSERT_NE(sim.Store({kNumber, "Arrived meanwhile", {2026, 3, 12, 14, 5, 23, 12}}), 0);
  ASSERT_TRUE(WaitUntil([&] { return Incoming() == 1 || Outgoing() == 0; }, 60s));
  EXPECT_EQ(Incoming(), 1u);
  EXPECT_GT(Outgoing(), 0u);
}

// Each answer 3 s after the one before, within the 5.5 s a reply may take: the
// message goes and the SIM is read as with a fast modem, only slower.
TEST_F(ModemWorkerTest, AModemThatAnswersThreeSecondsLateSendsAndReads) {
  sim.SetAnswerDelay(std::chrono::seconds(3));
  ASSERT_EQ(sim.Store({kNumber, "See you at 10", {2026, 3, 12, 14, 5, 23, 12}}), 1);
  StartServer(true);
  HandIn({MessagePacket(kNumber, "Slow but sure")});
  FindModem();
  ASSERT_TRUE(WaitUntil([&] { return Incoming() == 1; }, 180s));
  ASSERT_TRUE(sim.WaitFor([](const ModemSimView& v) { return v.sim.Used() == 0; }));
  const std::vector<SimSend> sends = Sends(1);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].decoded.text, "Slow but sure");
  EXPECT_TRUE(WaitUntil([&] { return Outgoing() == 0; }, 60s));
  std::lock_guard guard(core->state().QueueLock);
  EXPECT_EQ(core->state().IncomingQueue.front()->text(), "See you at 10");
}

TEST_F(ModemWorkerTest, AnIdleWorkerWithoutCheckMailSaysNothingToTheModem) {
  DeclareModem(sim.DevicePath());
  SetComRegistryFile(dir.File(kRegistryFile));
  TDevaComPort port(nullptr);
  port.AutoOpen = false;
  port.SetComNumber(5);
  port.SetOpen(true);
  ServerState state(dir.path());
  ModemWorker worker(port, state, false, dir.File(kRegistryFile));
  worker.Start();
  ASSERT_TRUE(WaitUntil([&] { return worker.Passes() >= 1; }));
  worker.Stop();
  EXPECT_TRUE(sim.Log().empty());
  EXPECT_FALSE(port.Open());  // closed as the worker ended
}

TEST_F(ModemWorkerTest, ASilentModemLeavesTheMessageQueuedAndTheShutdownSavesIt) {
  sim.SetSilent(true);
  StartServer(false);
  HandIn({MessagePacket(kNumber, "kept")});
  FindModem();
  // The worker now waits for an answer.
  ASSERT_TRUE(sim.WaitFor([](const ModemSimView& v) { return !v.log.empty(); }));
  EXPECT_EQ(Outgoing(), 1u);
  EXPECT_TRUE(core->Close());
  const std::vector<packet> saved = ReadMessageFile(dir.File(kOutgoingQueueFile));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text(), "kept");
  EXPECT_TRUE(sim.Sends().empty());
}

// Beside a modem that answers nothing and only reports its signal, clients hand
// in and fetch while the worker waits in its check of the modem.
TEST_F(ModemWorkerTest, ClientsAreServedWhileTheWorkerChecksTheModem) {
  sim.SetSilent(true);
  sim.SetChatter(300ms);
  StartServer(false);
  ModemLimits limits;
  limits.reply = Secs2Ticks(600);  // a check that outlasts the test
  core->set_modem_limits(limits);
  HandIn({MessagePacket(kNumber, "waiting")});
  QueueIncoming({MessagePacket("+79160000001", "one"), MessagePacket("+79160000002", "two"),
                 MessagePacket("+79160000003", "three")});
  FindModem();
  ASSERT_TRUE(sim.WaitFor([](const ModemSimView& v) {
    return std::any_of(v.log.begin(), v.log.end(), [](const std::string& l) { return l.starts_with("< AT   (silent"); });
  }));

  HandIn({MessagePacket(kNumber, "handed in meanwhile")});
  EXPECT_EQ(OutgoingTexts(), (std::vector<std::string>{"waiting", "handed in meanwhile"}));
  LoopbackClient client(port);
  packet fetch = TypedPacket(kPacketFetch);
  PacketSetNumber(fetch, "REQUEST");
  ASSERT_TRUE(client.Send(fetch));
  for (const char* text : {"one", "two", "three"}) {
    const auto got = client.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text(), text);
  }
  // All in the same check: nothing after the two ATs was said to the modem.
  for (const std::string& line : sim.Log()) EXPECT_FALSE(line.starts_with("< ATE0")) << line;
}

TEST_F(ModemWorkerTest, AnUnpluggedModemIsShownOnceAndWhatWaitsGoesOnceItIsBack) {
  auto unplugged = std::make_unique<ModemSim>();
  unplugged->Start();
  StartServer(true);  // the look at the SIM that follows the send shows that the send is over
  FindModem(*unplugged);
  HandIn({MessagePacket(kNumber, "before")});
  // Unplugged before the worker has read the confirmation, "before" would rightly go again.
  ASSERT_TRUE(unplugged->WaitFor([](const ModemSimView& v) {
    const auto send = std::find_if(v.log.begin(), v.log.end(),
                                   [](const std::string& line) { return line.starts_with("< AT+CMGS="); });
    return v.sends.size() == 1 && std::find(send, v.log.end(), "< AT") != v.log.end();
  }));

  DeclareModem(dir.File("gone"));  // its device is no more ...
  unplugged.reset();               // ... and its line hangs up
  HandIn({MessagePacket(kNumber, "while unplugged")});
  ASSERT_TRUE(boxes.WaitFor(1));  // the port that cannot be opened again
  // The worker failed while holding the queues' lock, and left it free.
  HandIn({MessagePacket(kNumber, "after the box")});

  DeclareModem(sim.DevicePath());  // plugged in again
  const std::vector<SimSend> sends = Sends(2);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].decoded.text, "while unplugged");
  EXPECT_EQ(sends[1].decoded.text, "after the box");
  EXPECT_EQ(boxes.Asked().size(), 1u);  // not again at every attempt
}

// No modem at the first look: it is looked for again, and used once its
// device appears; the port it is on is said once.
TEST_F(ModemWorkerTest, AModemPluggedInAfterTheStartIsFoundAndUsed) {
  StartServer(false);
  HandIn({MessagePacket(kNumber, "waiting")});
  ModemSearch search(*core);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(search.Look());
  EXPECT_FALSE(search.Look());
  EXPECT_EQ(core->ModemPortCount(), 0u);
  DeclareModem(sim.DevicePath());
  EXPECT_FALSE(search.Look());
  EXPECT_FALSE(search.Look());
  const std::string said = CapturedStderr();
  ASSERT_EQ(core->ModemPortCount(), 1u);
  EXPECT_EQ(Sends(1).at(0).decoded.text, "waiting");
  const std::string line = "trelmsrv: the modem is on COM5 (" + sim.DevicePath() + ")\n";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
  // Why there was none is said once before, and the port it is found on says it cleared.
  const std::string none = "trelmsrv: no modem found among the allowed ports: ";
  EXPECT_LT(said.find(none), said.find(line)) << said;
  EXPECT_EQ(said.find(none), said.rfind(none)) << said;
}

// A modem unplugged and plugged in again as another device under another port
// name that Config.ini allows: once its old port has failed to open for a
// while, it is found by its ids and the worker uses its new port. A port that
// cannot be opened is shown once, however often it is tried.
TEST_F(ModemWorkerTest, AModemBackUnderAnotherNameIsUsedThere) {
  auto unplugged = std::make_unique<ModemSim>();
  unplugged->Start();
  StartServer(false);
  FindModem(*unplugged);
  ModemSearch search(*core, 0ms);
  testing::internal::CaptureStderr();
  search.Look();
  ModemWorker& worker = *core->Modem();

  DeclareModem(sim.DevicePath(), "COM6");  // COM5 is no more ...
  unplugged.reset();                       // ... and its line hangs up
  HandIn({MessagePacket(kNumber, "while unplugged")});
  ASSERT_TRUE(WaitUntil([&] { return worker.PortFailingSince().has_value(); }));
  EXPECT_FALSE(search.Look());
  EXPECT_EQ(worker.PortNumber(), 6);
  EXPECT_EQ(Sends(1).at(0).decoded.text, "while unplugged");
  EXPECT_FALSE(worker.PortFailingSince());
  const std::string said = CapturedStderr();
  EXPECT_NE(said.find("trelmsrv: the modem is on COM6 (" + sim.DevicePath() + ")\n"), std::string::npos) << said;

  // Allowed, but its device has gone: no port to open, and standard error says
  // why once, not at every look.
  ASSERT_TRUE(WriteFileAtomically(dir.File(kRegistryFile), ModemRegistry(dir.File("gone"), "COM6")));
  ServerCore bare(dir.path());
  ModemSearch without(bare);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(without.Look());
  EXPECT_FALSE(without.Look());
  const std::string none = "trelmsrv: no modem found among the allowed ports: COM6 is the modem's port, but its device " +
                           dir.File("gone") + " does not exist";
  const std::string saidThen = CapturedStderr();
  EXPECT_NE(saidThen.find(none), std::string::npos) << saidThen;
  EXPECT_EQ(saidThen.find(none), saidThen.rfind(none)) << saidThen;
}

TEST_F(ModemWorkerTest, TheCloseLetsGoAWorkerWhoseBoxWaitsForTheMainThread) {
  std::atomic<bool> asking{false};
  // As the program's boxes do: shown on the main thread, which the asking thread waits for.
  const MessageBoxHandler answers = SetMessageBoxHandler([&](const MessageBoxRequest&) {
    asking = true;
    Synchronize([] {});
    return MbResult::Ok;
  });
  auto unplugged = std::make_unique<ModemSim>();
  unplugged->Start();
  StartServer(false);
  FindModem(*unplugged);
  DeclareModem(dir.File("gone"));
  unplugged.reset();
  HandIn({MessagePacket(kNumber, "waiting")});
  ASSERT_TRUE(WaitUntil([&] { return asking.load(); }));
  EXPECT_TRUE(core->Close());  // the main thread serves nobody meanwhile
  SetMessageBoxHandler(answers);
  const std::vector<packet> saved = ReadMessageFile(dir.File(kOutgoingQueueFile));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text(), "waiting");
}

TEST_F(ModemWorkerTest, OpenModemPortDrivesOneModemAndKeepsNothingOfAPortThatCannotOpen) {
  StartServer(false);
  DeclareModem(dir.File("gone"));
  EXPECT_THROW(OpenModemPort(*core, 5), EBadId);
  EXPECT_EQ(core->ModemPortCount(), 0u);
  DeclareModem(sim.DevicePath());
  EXPECT_TRUE(OpenModemPort(*core, 5));
  EXPECT_FALSE(OpenModemPort(*core, 5));
  EXPECT_EQ(core->ModemPortCount(), 1u);
}

}  // namespace

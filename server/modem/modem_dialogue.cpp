#include "server/modem/modem_dialogue.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

#include "platform/ansi_case.h"
#include "platform/stderr_lines.h"
#include "serial/base/time_base.h"
#include "serial/port/com_port.h"
#include "server/modem/stored_messages.h"
#include "sms/tsms.h"

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr char kEsc = '\x1B';
// The check's first two commands: verbose results restored, then "AT".
constexpr std::string_view kProbe = "ATQ0V1\rAT\r";

// More than a SIM holds: a message whose delete failed long ago and that is gone
// from the SIM since is forgotten in time.
constexpr std::size_t kMaxUndeleted = 256;

constexpr const char* kPartUnconfirmed =
    "the modem's confirmation of the part it was sending: its message stays queued and goes again "
    "at the next start, though the modem may have sent that part";
constexpr const char* kMessageUndeleted =
    "the delete of a message taken from the SIM: should it still be there, it comes to the clients "
    "again after the next start";

// What an answer was, for the operator.
std::string Described(const ModemReply& reply) {
  switch (reply.result) {
    case ModemResult::Ok: return "OK";
    case ModemResult::Error: return reply.final;
    case ModemResult::Prompt: return "a prompt";
    case ModemResult::Restarted: return "it started afresh";
    case ModemResult::NoAnswer: return "no answer";
    case ModemResult::CutShort: return "its port closed or hung up";
  }
  return "";
}

}  // namespace

ModemDialogue::ModemDialogue(TDevaCustomComPort& port, ServerState& state, const ModemLimits& limits)
    : port_(port), state_(state), limits_(limits), lines_(port, state.StopFlag) {}

ModemDialogue::Finishing::Finishing(ModemDialogue& dialogue, const char* unfinished) : dialogue_(dialogue) {
  std::lock_guard lock(dialogue_.finishLock_);
  if (dialogue_.Stopping()) return;
  dialogue_.unfinished_ = unfinished;
  begun_ = true;
}

ModemDialogue::Finishing::~Finishing() {
  if (!begun_) return;
  {
    std::lock_guard lock(dialogue_.finishLock_);
    dialogue_.unfinished_ = nullptr;
  }
  dialogue_.finished_.notify_all();
}

void ModemDialogue::CloseWhenFinished() {
  const char* unfinished = nullptr;
  {
    std::unique_lock lock(finishLock_);
    const auto grace = std::chrono::milliseconds(static_cast<std::int64_t>(limits_.finishOnStop) * kTickMs);
    if (!finished_.wait_for(lock, grace, [this] { return unfinished_ == nullptr; })) unfinished = unfinished_;
  }
  if (unfinished != nullptr)
    StderrPrintf("trelmsrv: the stop could not wait longer for %s\n", unfinished);
  ClosePort();
}

ModemReply ModemDialogue::Exchange(std::string_view command, int ticks, bool outlastsStop) {
  lines_.Command(command);
  return lines_.Await({.ticks = ticks, .outlastsStop = outlastsStop});
}

bool ModemDialogue::Failed(ModemResult result) {
  const bool portFailed = result == ModemResult::CutShort && !Stopping();
  if (port_.Open() && (result == ModemResult::NoAnswer || portFailed)) ClosePort();
  return false;
}

void ModemDialogue::Cancel() {
  if (!port_.Open()) return;
  // Its answer is awaited, whatever it is: a close right after it would drop
  // the ESC with the output not sent yet.
  Exchange(std::string_view(&kEsc, 1), limits_.reply);
}

void ModemDialogue::ClosePort() {
  std::lock_guard lock(openLock_);
  port_.SetOpen(false);
}

int ModemDialogue::PortNumber() const {
  if (const int wanted = wantedPort_.load(); wanted != 0) return wanted;
  std::lock_guard lock(openLock_);
  return port_.ComNumber();
}

std::optional<ModemDialogue::Clock::time_point> ModemDialogue::PortFailingSince() const {
  const Clock::rep since = failingSince_.load();
  if (since == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(since));
}

bool ModemDialogue::OpenPort() {
  std::lock_guard lock(openLock_);
  if (Stopping()) return false;
  if (port_.Open()) return true;
  if (const int wanted = wantedPort_.exchange(0); wanted != 0 && wanted != port_.ComNumber())
    port_.SetComNumber(static_cast<std::uint16_t>(wanted));
  try {
    port_.SetOpen(true);
  } catch (const std::exception& e) {
    openReport_.Failed(port_.ComNumber(), e);
    Clock::rep none = 0;
    failingSince_.compare_exchange_strong(none, std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1));
    throw;
  }
  openReport_.Opened();
  failingSince_.store(0);
  lines_.Reset();  // what the line held before answers nothing asked now
  portJustOpened_ = true;
  // A close still completing opens the port only once it is complete.
  return port_.Open();
}

bool ModemDialogue::ModemReady() {
  if (port_.ComNumber() == 0 && wantedPort_.load() == 0) return false;
  if (!OpenPort()) return false;
  // A check that fails for good is said (once it has failed a few times in a
  // row): the messages wait meanwhile, and the operator should know why.
  const auto notReady = [&](const ModemReply& reply, const std::string& asked) {
    if (!Stopping()) readyReport_.Failed(port_.ComNumber(), asked + ": " + Described(reply));
    return Failed(reply.result);
  };
  // A modem left in PDU input (by a program stopped in the middle of a send)
  // takes every command as PDU text until its own time-out: ESC ends that. Only
  // such a modem answers it, and only on a port just opened can one be found so
  // (an attempt of ours that may leave it so is cancelled there and then), so
  // its answer is awaited only then: elsewhere it goes with the first command.
  if (std::exchange(portJustOpened_, false)) {
    lines_.Command(std::string_view(&kEsc, 1));
    const ModemReply escaped = lines_.Await({.ticks = limits_.escape});
    if (escaped.result == ModemResult::Restarted || escaped.result == ModemResult::CutShort)
      return notReady(escaped, "ESC");
    lines_.Command(kProbe);
  } else {
    lines_.Command(kEsc + std::string(kProbe));
  }
  // A modem waking up may miss one of the two commands, or take noise before it
  // for a command it refuses: either answer OK will do. The first restores
  // verbose results (a modem left in ATV0 or ATQ1 by another program answers
  // in digits or not at all), so the second, "AT", is answered in words.
  const ModemReply first = lines_.Await({.ticks = limits_.reply});
  if (first.result == ModemResult::NoAnswer) {
    // A modem that still takes PDU input takes every "AT" as PDU text.
    Cancel();
    return notReady(first, "ATQ0V1 and AT");
  }
  if (first.result != ModemResult::Ok && first.result != ModemResult::Error) return notReady(first, "ATQ0V1 and AT");
  // The other command's own answer, so that it meets no later command. A modem
  // that answers late gives it about as late again after the first; one that
  // was asleep gives none. So it is awaited about twice as long as the first
  // took, not the whole reply limit, in which a modem that dozes off soon would
  // be asleep again for the next command.
  const ModemReply second = lines_.Await({.ticks = std::min(limits_.reply, 2 * first.ticks + limits_.otherAt)});
  if (second.result == ModemResult::Restarted || second.result == ModemResult::CutShort)
    return notReady(second, "ATQ0V1 and AT");
  if (first.result != ModemResult::Ok && second.result != ModemResult::Ok)
    return notReady(second.result == ModemResult::Error ? second : first, "ATQ0V1 and AT");
  // Echo off and errors as numbers: whether the modem takes them, or answers
  // them at all, does not matter. One left unanswered costs its wait, not the
  // modem. Its late answer is thrown away when it comes before the next command
  // is written; one later still may be taken for AT+CMGF=0's answer, which does
  // harm only should the modem refuse PDU mode too.
  for (const char* command : {"ATE0", "AT+CMEE=1"}) {
    const ModemReply reply = Exchange(std::string(command) + "\r", limits_.reply);
    if (reply.result == ModemResult::Restarted || reply.result == ModemResult::CutShort)
      return notReady(reply, command);
  }
  const ModemReply pduMode = Exchange("AT+CMGF=0\r", limits_.reply);
  if (pduMode.result != ModemResult::Ok) return notReady(pduMode, "AT+CMGF=0");
  readyReport_.Cleared(port_.ComNumber());
  return true;
}

bool ModemDialogue::SendPdu(const std::string& pdu) {
  lastRefusal_.clear();
  // The part before may have ended with the port closed (its confirmation
  // came, its final result did not): the next part goes on the port opened afresh.
  if (Stopping() || !OpenPort()) return false;
  TSMS sms;
  sms.ParsePdu(pdu);
  lines_.Command("AT+CMGS=" + std::to_string(sms.tpduLen) + "\r");
  const ModemReply prompt = lines_.Await({.ticks = limits_.prompt, .prompt = true});
  if (prompt.result != ModemResult::Prompt) {
    if (prompt.result == ModemResult::Error) lastRefusal_ = prompt.final;
    if (!Stopping()) sendReport_.Failed(port_.ComNumber(), "AT+CMGS: " + Described(prompt));
    if (prompt.result != ModemResult::Error) Cancel();  // the prompt may yet come
    return Failed(prompt.result);
  }
  // Some modems drop the bytes that come right after their prompt.
  if (limits_.afterPrompt.count() > 0) std::this_thread::sleep_for(limits_.afterPrompt);
  ModemReply answer;
  {
    const Finishing finishing(*this, kPartUnconfirmed);
    if (!finishing) {
      Cancel();  // the stop came at the prompt: the PDU is not given
      return false;
    }
    lines_.Write(pdu + kCtrlZ);
    // Once the confirmation came, the final result after it is owed within
    // the reply limit, not the whole limit of a PDU's answer.
    answer = lines_.Await(
        {.awaited = "+CMGS:", .ticks = limits_.sent, .afterOwnTicks = limits_.reply, .outlastsStop = true});
  }
  // The confirmation decides: a notice around it, a stop or an unplugged modem
  // before the final result after it do not make the part go again.
  const bool confirmed = !answer.lines.empty();
  if (!confirmed && answer.result == ModemResult::Error) lastRefusal_ = answer.final;
  if (confirmed)
    sendReport_.Cleared(port_.ComNumber());
  else if (!Stopping())
    sendReport_.Failed(port_.ComNumber(),
                       answer.result == ModemResult::Ok ? "OK with no +CMGS: line" : Described(answer));
  if (answer.result == ModemResult::NoAnswer && !confirmed) Cancel();  // the PDU may not have ended
  if (answer.result != ModemResult::Ok && answer.result != ModemResult::Error) Failed(answer.result);
  return confirmed;
}

void ModemDialogue::ReadStoredMessages(std::string_view storage) {
  // All three storages: a modem whose storage for new messages is the phone's
  // memory keeps them there, out of the listing. A modem that refuses it, or
  // leaves it unanswered, is listed all the same.
  const std::string where(storage);
  const ModemResult storages = Exchange("AT+CPMS=" + where + "," + where + "," + where + "\r", limits_.reply).result;
  if (storages == ModemResult::Restarted || storages == ModemResult::CutShort) {
    Failed(storages);
    return;
  }
  if (const ModemResult result = Exchange("AT+CMGF=0\r", limits_.reply).result; result != ModemResult::Ok) {
    Failed(result);
    return;
  }
  port_.FlushOutBuffer();
  lines_.Command("AT+CMGL=4\r");  // every message, in PDU mode
  const ModemReply listing = lines_.Await({.awaited = kListingHeader,
                                           .ticks = limits_.listing,
                                           .quietTicks = limits_.listingQuiet,
                                           .pduLines = true});
  // A modem that cannot list now (a busy SIM) answers an error, and nothing is read this time.
  if (listing.result != ModemResult::Ok) {
    Failed(listing.result);
    return;
  }
  const std::vector<ListedMessage> listed = ParseMessageListing(listing.lines);
  std::set<std::string> left;
  const auto say = [&](const std::string& said) {
    if (leftOnSim_.insert(said).second) StderrPrintf("trelmsrv: %s\n", said.c_str());
    left.insert(said);
  };
  std::vector<Taking> takings;
  std::map<std::string, std::size_t> seen;  // how often each PDU was listed so far
  std::size_t room = state_.QueueLimit - std::min(state_.QueueLimit, state_.IncomingQueue.Count());
  for (const ListedMessage& m : listed) {
    if (!m.pdu) {
      say("message " + m.shownIndex + " stays on the SIM: " + m.problem);
      continue;
    }
    std::string pdu = AnsiUpperCase(*m.pdu);
    // Two messages may be alike to the last octet: each taken one whose delete is
    // owed stands for one of them.
    const bool fresh = ++seen[pdu] > static_cast<std::size_t>(std::count(undeleted_.begin(), undeleted_.end(), pdu));
    if (fresh && room == 0) {
      say("the incoming queue holds " + std::to_string(state_.QueueLimit) +
          " messages, its limit; the SIM's messages stay there until clients fetch some");
      continue;
    }
    if (fresh) --room;
    takings.push_back({*m.index, std::move(pdu), fresh ? ReceivedPacket(*m.pdu) : nullptr});
  }
  leftOnSim_ = std::move(left);  // a message gone from the SIM is news again should it come back
  TakeAndDelete(std::move(takings));
}

void ModemDialogue::TakeAndDelete(std::vector<Taking> takings) {
  // The stop lets the deletes of what was taken finish: a message on disk and
  // still on the SIM comes to the clients twice.
  const Finishing finishing(*this, kMessageUndeleted);
  if (!finishing) return;  // all of them stay on the SIM for the next start
  // Those read for the first time go into the store in the order the SIM lists
  // them, which is the queue's order, and are on disk before the first delete:
  // once a delete is written the store holds the only copy. A store that cannot
  // write leaves them on the SIM.
  const auto firstFresh =
      std::stable_partition(takings.begin(), takings.end(), [](const Taking& t) { return !t.packet; });
  std::vector<PacketPtr> fresh;
  for (auto t = firstFresh; t != takings.end(); ++t) fresh.push_back(std::move(t->packet));
  const std::size_t read = fresh.size();
  std::vector<QueuedPacket> taken = state_.IncomingQueue.Keep(std::move(fresh));
  if (taken.size() == read) {
    for (auto t = firstFresh; t != takings.end(); ++t) undeleted_.push_back(t->pdu);  // until its delete is confirmed
  } else {
    takings.erase(firstFresh, takings.end());  // not on disk: they stay on the SIM
  }
  while (undeleted_.size() > kMaxUndeleted) undeleted_.pop_front();

  // A SIM that renumbers after a delete moves only the messages above it.
  std::sort(takings.begin(), takings.end(), [](const Taking& a, const Taking& b) { return a.index > b.index; });
  for (const Taking& t : takings) {
    const ModemResult deleted =
        Exchange("AT+CMGD=" + std::to_string(t.index) + "\r", limits_.remove, true).result;
    if (deleted == ModemResult::Ok) {
      if (const auto owed = std::find(undeleted_.begin(), undeleted_.end(), t.pdu); owed != undeleted_.end())
        undeleted_.erase(owed);
      continue;
    }
    // A refused delete moved nothing: the ones below it go on. After any other
    // end the message may or may not be gone, and a late answer must meet no
    // other command.
    if (deleted != ModemResult::Error) {
      Failed(deleted);
      break;
    }
  }
  QueueReceived(std::move(taken));
}

void ModemDialogue::QueueReceived(std::vector<QueuedPacket> taken) {
  std::lock_guard guard(state_.QueueLock);
  state_.IncomingQueue.Join(std::move(taken));
}

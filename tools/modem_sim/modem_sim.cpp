/*
 * Runs an AtModem behind a raw pseudo-terminal, on a thread of its own. Run polls the master side,
 * feeds what it reads to the modem and queues each answer with its delay in pending_; Flush then
 * writes queued bytes as their times come and the terminal has room. One mutex guards the modem,
 * the queue, the timers and the log, so setters and stores may be called from any thread while Run
 * works. Setters that change a timer signal kick_ so a blocked poll recomputes its timeout, and
 * Stop signals wake_ to end the loop. Each log entry goes to the sink or to log_, and wakes
 * WaitFor.
 */
#include "tools/modem_sim/modem_sim.h"

#include "sms/tsms.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno when called, so callers that clean up first save and restore it.
[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Adds one to an eventfd's counter, which makes it readable for Run's poll; a write cut short by a
// signal is retried, and any other failure is dropped.
void Signal(int eventFd) {
  const std::uint64_t one = 1;
  while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// A stored outgoing message, service-centre part first, as a SIM lists it.
std::string SubmitPdu(const std::string& number, const std::string& text) {
  TSMS sms;
  sms.number = number;
  sms.text = text;
  return sms.BuildSubmitPdu();
}

}  // namespace

// modem_ reports through AddLog, which expects lock_ held; each method here that drives modem_
// takes the lock first.
ModemSim::ModemSim() : modem_([this](std::string line) { AddLog(std::move(line)); }) {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) ThrowErrno("openpty");
  char name[128];
  termios raw{};
  if (::ttyname_r(slave_, name, sizeof name) != 0 || ::tcgetattr(slave_, &raw) != 0) {
    // Saved because close may change errno before ThrowErrno reads it.
    const int saved = errno;
    ::close(master_);
    ::close(slave_);
    errno = saved;
    ThrowErrno("pseudo-terminal");
  }
  // After the name, the slave is made raw (no echo, no line buffering, no CR/LF translation) so
  // bytes pass unchanged. The master is made non-blocking so Run's read and Flush's write return
  // at once, with Flush taking EAGAIN as a reason to wait for POLLOUT.
  devicePath_ = name;
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_, TCSANOW, &raw);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  // kick_ is non-blocking because Run drains it by reading until a read fails; wake_ is never
  // read, so once signalled it stays readable.
  kick_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0 || kick_ < 0) {
    const int saved = errno;
    if (wake_ >= 0) ::close(wake_);
    if (kick_ >= 0) ::close(kick_);
    ::close(master_);
    ::close(slave_);
    errno = saved;
    ThrowErrno("eventfd");
  }
}

ModemSim::~ModemSim() {
  // The thread ends before the descriptors it polls are closed.
  Stop();
  ::close(kick_);
  ::close(wake_);
  ::close(slave_);
  ::close(master_);
}

void ModemSim::SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard guard(lock_);
  sink_ = std::move(sink);
}

void ModemSim::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void ModemSim::Stop() {
  // Without a running thread there is nothing to do, so a second call and the destructor's call
  // are harmless; wake_ ends Run's poll and join waits for the loop to leave.
  if (!thread_.joinable()) return;
  Signal(wake_);
  thread_.join();
}

void ModemSim::AddLog(std::string line) {
  // The sink runs with lock_ held, so it must not call back into any method of this class that
  // locks, or the thread deadlocks.
  if (sink_) sink_(line);
  else log_.push_back(std::move(line));
  // Notified even when a sink takes the entry, since WaitFor's condition may also look at sends
  // and the SIM.
  changed_.notify_all();
}

int ModemSim::Store(const ReceivedSms& sms) {
  // Built before locking, so a message BuildDeliverPdu rejects throws with nothing stored or
  // locked.
  const std::string pdu = BuildDeliverPdu(sms);
  std::lock_guard guard(lock_);
  if (modem_.NewMessagesGoToPhone()) {
    // Out of the SIM's listing for good: the phone's memory is never listed here.
    AddLog("SIM: message from " + sms.sender + " kept in the phone's memory: +CMTI: \"ME\",1");
    return 1;
  }
  const int index = modem_.Sim().Store(pdu);
  AddLog(index ? "SIM: message " + std::to_string(index) + " from " + sms.sender + ": \"" + VisibleText(sms.text) + "\""
               : "SIM: full, message from " + sms.sender + " not stored");
  return index;
}

int ModemSim::StoreRawPdu(std::string hex, int stat) {
  std::lock_guard guard(lock_);
  // Copied for the log, because hex is moved into the SIM.
  const std::string shown = hex;
  const int index = modem_.Sim().Store(std::move(hex), stat);
  AddLog(index ? "SIM: message " + std::to_string(index) + " (status " + std::to_string(stat) + ") as the PDU " + shown
               : "SIM: full, the PDU " + shown + " not stored");
  return index;
}

std::vector<int> ModemSim::StoreNotReceived() {
  // Stored in this order, so the indexes come back as unsent, sent and status report; any that did
  // not fit is 0.
  return {StoreRawPdu(SubmitPdu("+79161234567", "Not sent yet"), 2),
          StoreRawPdu(SubmitPdu("+79161234567", "Sent already"), 3), StoreRawPdu(std::string(kSimStatusReport), 0)};
}

void ModemSim::Say(std::string bytes) {
  std::lock_guard guard(lock_);
  AddLog("> " + VisibleText(bytes) + "   (of its own accord)");
  // Bypasses the modem. The bytes are queued due now, or behind what is already queued, and kick_
  // wakes a sleeping poll so that it asks for POLLOUT.
  Queue(std::move(bytes));
  Signal(kick_);
}

void ModemSim::FailSends(int count, int error, int after) {
  std::lock_guard guard(lock_);
  modem_.Faults().cmsErrorSends = count;
  modem_.Faults().cmsError = error;
  modem_.Faults().sendsBeforeErrors = after;
}

void ModemSim::NoticeBeforeSends(int count) {
  std::lock_guard guard(lock_);
  modem_.Faults().noticeSends = count;
}

void ModemSim::SetSilent(bool silent) {
  std::lock_guard guard(lock_);
  modem_.Faults().silent = silent;
}

void ModemSim::SetByteDelay(std::chrono::milliseconds delay) {
  std::lock_guard guard(lock_);
  byteDelay_ = delay;
}

void ModemSim::SetDoze(std::chrono::milliseconds spell) {
  std::lock_guard guard(lock_);
  doze_ = spell;
}

void ModemSim::SetUnsolicited(bool unsolicited) {
  std::lock_guard guard(lock_);
  modem_.Faults().unsolicited = unsolicited;
}

void ModemSim::RefusePduMode(bool refuse) {
  std::lock_guard guard(lock_);
  modem_.Faults().refusePduMode = refuse;
}

void ModemSim::SetVendorLines(bool on) {
  std::lock_guard guard(lock_);
  modem_.Faults().vendorLines = on;
}

void ModemSim::SetNoiseBytes(bool on) {
  std::lock_guard guard(lock_);
  modem_.Faults().noiseBytes = on;
}

void ModemSim::SetLateDeletes(std::chrono::milliseconds late) {
  std::lock_guard guard(lock_);
  modem_.Faults().lateDeletes = late;
}

void ModemSim::SetLowercaseListing(bool on) {
  std::lock_guard guard(lock_);
  modem_.Faults().lowercaseListing = on;
}

void ModemSim::SetAnswerDelay(std::chrono::milliseconds delay) {
  std::lock_guard guard(lock_);
  modem_.Faults().answerDelay = delay;
}

void ModemSim::SetNotSupportWord(bool on) {
  std::lock_guard guard(lock_);
  modem_.Faults().notSupportWord = on;
}

void ModemSim::SetDirectDelivery(bool on) {
  std::lock_guard guard(lock_);
  modem_.Faults().directDelivery = on;
}

void ModemSim::SetRenumbering(bool on) {
  std::lock_guard guard(lock_);
  modem_.Sim().SetRenumbering(on);
}

void ModemSim::SetChatter(std::chrono::milliseconds every) {
  std::lock_guard guard(lock_);
  chatter_ = every;
  // Counted from now; kick_ makes a blocked poll compute its timeout again with the new time.
  nextChatter_ = Clock::now() + every;
  Signal(kick_);
}

void ModemSim::SetStrayOk(std::chrono::milliseconds after) {
  std::lock_guard guard(lock_);
  strayOk_ = after;
  // kick_ lets Run's poll take the new limit into its timeout at once.
  Signal(kick_);
}

void ModemSim::SetUnanswered(std::vector<std::string> prefixes) {
  std::lock_guard guard(lock_);
  modem_.Faults().unanswered = std::move(prefixes);
}

void ModemSim::SetNoOkAfterConfirmation(bool on) {
  std::lock_guard guard(lock_);
  modem_.Faults().noOkAfterConfirmation = on;
}

void ModemSim::SetDropAfterPrompt(std::chrono::milliseconds window) {
  std::lock_guard guard(lock_);
  modem_.Faults().dropAfterPrompt = window;
}

void ModemSim::SetHeaderSpacing(int spacing) {
  std::lock_guard guard(lock_);
  modem_.Faults().headerSpacing = spacing;
}

void ModemSim::SetLowercaseAnswers(bool on) {
  std::lock_guard guard(lock_);
  modem_.Faults().lowercaseAnswers = on;
}

void ModemSim::LeaveInPduInput() {
  std::lock_guard guard(lock_);
  modem_.LeaveInPduInput();
}

void ModemSim::SetResultForm(bool verbose, bool quiet) {
  std::lock_guard guard(lock_);
  modem_.SetResultForm(verbose, quiet);
}

void ModemSim::KeepNewMessagesInPhone() {
  std::lock_guard guard(lock_);
  modem_.KeepNewMessagesInPhone();
}

std::vector<std::string> ModemSim::Log() const {
  std::lock_guard guard(lock_);
  return log_;
}

std::vector<SimSend> ModemSim::Sends() const {
  std::lock_guard guard(lock_);
  return modem_.Sends();
}

std::vector<StoredSms> ModemSim::Stored() const {
  std::lock_guard guard(lock_);
  return modem_.Sim().Messages();
}

bool ModemSim::WaitFor(const std::function<bool(const ModemSimView&)>& done, std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  // done runs under lock_ with references into live state, once now and again after each
  // notify_all; it must not call Log, Sends or Stored, which would lock again.
  return changed_.wait_for(guard, limit, [&] { return done(ModemSimView{log_, modem_.Sends(), modem_.Sim()}); });
}

void ModemSim::Queue(std::string bytes, std::chrono::milliseconds after) {
  // An empty entry would make write return 0, which Flush counts as a failure.
  if (bytes.empty()) return;
  Clock::time_point due = Clock::now();
  // Entries are chained: each is due after the later of now and the last entry's due time. With an
  // answer due 300 ms ahead, bytes queued now with after 0 are due at that same moment, so they
  // never overtake it.
  if (!pending_.empty() && pending_.back().due > due) due = pending_.back().due;
  pending_.push_back({due + after, std::move(bytes)});
}

void ModemSim::SayOfItsOwnAccord(Clock::time_point now) {
  if (chatter_.count() != 0 && now >= nextChatter_) {
    const std::string report = "^RSSI:" + std::to_string(signal_);
    // Cycles through 1..31: from 10 it counts up, and 31 % 31 + 1 brings 31 back to 1.
    signal_ = signal_ % 31 + 1;
    AddLog("> " + report);
    Queue("\r\n" + report + "\r\n");
    // Counted from now rather than from the missed time, so a late wake-up does not cause a burst
    // of reports.
    nextChatter_ = now + chatter_;
  }
  const Clock::time_point quietSince = lastHeard_.value_or(Clock::time_point{});
  // Only once something has been heard, and once per quiet spell: with strayOk_ at 2000 ms and the
  // last bytes at t, one OK goes at t+2000, and strayDone_ blocks any more until Run hears again.
  if (strayOk_.count() != 0 && !strayDone_ && lastHeard_ && now - quietSince >= strayOk_) {
    AddLog("> OK   (nobody's)");
    Queue("\r\nOK\r\n");
    strayDone_ = true;
  }
}

bool ModemSim::Due() const {
  const auto now = Clock::now();
  // With a byte delay, the front entry also waits for the slot that nextByte_ gives the next byte.
  return !pending_.empty() && pending_.front().due <= now && (byteDelay_.count() == 0 || nextByte_ <= now);
}

int ModemSim::PollTimeout() const {
  std::optional<Clock::time_point> next;
  const auto sooner = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  // What is due already waits for room on the terminal (POLLOUT), not for time.
  if (!pending_.empty() && !Due()) sooner(std::max(pending_.front().due, byteDelay_.count() != 0 ? nextByte_ : Clock::time_point{}));
  if (chatter_.count() != 0) sooner(nextChatter_);
  if (strayOk_.count() != 0 && !strayDone_ && lastHeard_) sooner(*lastHeard_ + strayOk_);
  if (!next) return -1;
  // Rounded up so poll does not wake a fraction early and loop with nothing due: 2.3 ms left gives
  // 3, and a time already passed gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Without a byte delay, whole entries go out in order until one is only partly written; with one,
// a single byte goes and the next byte's slot is set.
bool ModemSim::Flush() {
  const auto now = Clock::now();
  while (!pending_.empty() && pending_.front().due <= now) {
    if (byteDelay_.count() != 0 && now < nextByte_) return true;
    std::string& bytes = pending_.front().bytes;
    const ssize_t n = ::write(master_, bytes.data(), byteDelay_.count() != 0 ? 1 : bytes.size());
    // A partial write keeps the rest at the front of the queue for the next write.
    if (n > 0) {
      bytes.erase(0, static_cast<std::size_t>(n));
      if (bytes.empty()) pending_.pop_front();
      if (byteDelay_.count() != 0) {
        nextByte_ = now + byteDelay_;
        return true;
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 or a real error is a failure; EAGAIN only means the terminal is full, and
      // POLLOUT will say when to go on.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

// Each round computes the timeout and POLLOUT under lock_ and polls without it, so setters and
// stores are not held up. Then, under the lock, it reads, feeds modem_, adds its own lines and
// flushes.
void ModemSim::Run() {
  char buffer[4096];
  for (;;) {
    int timeout;
    bool due;
    {
      std::lock_guard guard(lock_);
      timeout = PollTimeout();
      due = Due();
    }
    // POLLOUT is asked for only when something is due; otherwise a writable terminal would make
    // poll return at once and spin.
    pollfd fds[3] = {
        {wake_, POLLIN, 0}, {kick_, POLLIN, 0}, {master_, static_cast<short>(POLLIN | (due ? POLLOUT : 0)), 0}};
    if (::poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure ends the thread without a log entry.
      break;
    }
    // wake_ is checked first, so a Stop ends the loop even with input waiting.
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      std::uint64_t count;
      // Drained so the eventfd stops waking poll; the wake-up itself was all it was for.
      while (::read(kick_, &count, sizeof count) > 0) {
      }
    }
    std::lock_guard guard(lock_);
    const auto now = Clock::now();
    if ((fds[2].revents & POLLIN) != 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        // With doze on, the first bytes at start, or after a quiet spell of at least doze_, meet a
        // dozing modem before it is given them.
        if (doze_.count() != 0 && (!lastHeard_ || now - *lastHeard_ >= doze_)) modem_.Doze();
        lastHeard_ = now;
        // A new quiet spell may give its own stray OK.
        strayDone_ = false;
        for (SimOutput& out : modem_.Receive(std::string_view(buffer, static_cast<std::size_t>(n))))
          Queue(std::move(out.bytes), out.after);
      }
    }
    // Called after the read, so a stray OK is timed from the bytes just heard.
    SayOfItsOwnAccord(now);
    // The slave stays open on our side, so an error or hang-up here is for good:
    // stop rather than spin on it.
    const bool broken = (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (broken || !Flush()) {
      AddLog("pseudo-terminal failed: the simulator stops answering");
      break;
    }
  }
}

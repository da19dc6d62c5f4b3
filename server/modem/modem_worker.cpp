#include "server/modem/modem_worker.h"

#include <stdexcept>

#include "platform/application.h"
#include "platform/stderr_lines.h"
#include "serial/base/time_base.h"
#include "serial/port/com_port.h"
#include "server/modem/permanent_refusal.h"
#include "server/modem/send_message.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kRest = 2000ms;            // after every pass that sent nothing
constexpr auto kRestAfterMail = 3000ms;   // after a read of the SIM, before kRest
constexpr const char* kSimStorage = "\"SM\"";

}  // namespace

ModemWorker::ModemWorker(TDevaCustomComPort& port, ServerState& state, bool checkMail, std::string registryFile,
                         const ModemLimits& limits)
    : port_(port),
      state_(state),
      checkMail_(checkMail),
      mailEvery_(std::chrono::milliseconds(static_cast<std::int64_t>(limits.mailEvery) * kTickMs)),
      messageRefs_(std::move(registryFile)),
      limits_(limits),
      dialogue_(port, state, limits) {}

ModemWorker::~ModemWorker() { Stop(); }

void ModemWorker::Start() {
  thread_ = std::thread([this] { ModemThread(); });
}

void ModemWorker::Stop() {
  {
    std::lock_guard guard(restLock_);
    state_.StopFlag.store(true);
  }
  restEnded_.notify_all();
  if (!thread_.joinable()) return;
  try {
    // Ends a wait on the port, at once unless the modem is to be let finish.
    dialogue_.CloseWhenFinished();
  } catch (const std::exception&) {
    // The worker's own close at its end, or the port's owner, finishes it.
  }
  thread_.join();
}

void ModemWorker::Rest(std::chrono::milliseconds time) {
  std::unique_lock guard(restLock_);
  restEnded_.wait_for(guard, time, [this] { return state_.StopFlag.load(); });
}

void ModemWorker::ModemThread() {
  while (!state_.StopFlag.load()) {
    QueuedPacket sending;
    try {
      Pass(sending);
    } catch (...) {
      if (sending) PutBack(std::move(sending));
      Recover(std::current_exception());
    }
    ++passes_;
  }
  try {
    dialogue_.ClosePort();
  } catch (const std::exception&) {
    // The port's owner frees it all the same.
  }
}

void ModemWorker::Pass(QueuedPacket& sending) {
  if (state_.OutgoingQueue.Count() == 0) return Idle();
  if (!SentCanBeRecorded()) return Idle();
  if (!Ready()) return Rest(kRest);
  // A long queue must not leave the SIM unread until it is gone: it would fill,
  // and the network give up on what it holds for us.
  if (checkMail_ && std::chrono::steady_clock::now() - lastMailRead_ >= mailEvery_) ReadMail();
  {
    std::lock_guard lock(state_.QueueLock);
    if (state_.OutgoingQueue.empty()) return;
    sending = state_.OutgoingQueue.TakeFront();
    state_.OutgoingTaken();  // a hand-in that waits for room goes on
  }
  if (state_.StopFlag.load()) return PutBack(std::move(sending));

  PacketQueue& queue = state_.OutgoingQueue;
  MessageProgress progress = sending.progress;
  const bool sent = SendMessageParts(
      *sending.packet, progress, [this](const std::string& pdu) { return dialogue_.SendPdu(pdu); },
      [this] { return messageRefs_.NextMessageRef(); },
      [&](const MessageProgress& now) {
        // On disk before the next part goes: a restart must not send this one again.
        queue.SetProgress(sending, now);
        return queue.Flush().ok();
      });
  if (sent) {
    queue.Done(std::move(sending));
    sending = {};
    // Whether it reached the disk, the next pass asks the store first.
    queue.Flush();
    return;  // the next one goes at once
  }
  Refused(sending);
  if (sending) PutBack(std::move(sending));
  Idle();
}

void ModemWorker::Refused(QueuedPacket& message) {
  // Only an error the modem answered counts: a modem that did not answer, or a
  // stop, says nothing of the message.
  const std::string refusal = dialogue_.LastRefusal();
  if (refusal.empty() || state_.StopFlag.load()) return;
  MessageProgress progress = message.progress;
  if (progress.attempts < 255) ++progress.attempts;
  PacketQueue& queue = state_.OutgoingQueue;
  std::string why;
  if (PermanentRefusal(refusal)) why = "the network refuses it for good (" + refusal + ")";
  else if (progress.attempts >= limits_.refusals)
    why = "the modem refused it " + std::to_string(progress.attempts) + " times (" + refusal + ")";
  if (why.empty()) {
    queue.SetProgress(message, progress);
    return;
  }
  queue.SetAside(std::move(message), why);
  message = {};
}

bool ModemWorker::SentCanBeRecorded() {
  const bool can = state_.OutgoingQueue.Recording();
  if (can == holding_) {
    holding_ = !can;
    StderrPrintf(can ? "trelmsrv: what is sent can be recorded again; sending goes on\n"
                     : "trelmsrv: nothing is sent while the outgoing queue's files cannot record what is sent "
                       "(a full or read-only disk, a size limit); sending goes on once they can\n");
  }
  return can;
}

void ModemWorker::Idle() {
  if (checkMail_ && Ready()) {
    ReadMail();
    Rest(kRestAfterMail);
  }
  Rest(kRest);
}

void ModemWorker::ReadMail() {
  lastMailRead_ = std::chrono::steady_clock::now();
  dialogue_.ReadStoredMessages(kSimStorage);
}

bool ModemWorker::Ready() {
  if (!dialogue_.ModemReady()) return false;
  failureShown_ = false;  // the modem answers again: a new failure is news
  return true;
}

void ModemWorker::PutBack(QueuedPacket p) {
  std::lock_guard guard(state_.QueueLock);
  if (state_.StopFlag.load()) {
    state_.OutgoingQueue.PutBack(std::move(p));  // its place, which the store never left
  } else {
    state_.OutgoingQueue.ToBack(std::move(p));
  }
}

void ModemWorker::Recover(const std::exception_ptr& failure) {
  if (state_.StopFlag.load()) return;  // the stop closed the port under the worker
  if (!failureShown_) {
    failureShown_ = true;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      Application().ShowException(e);
    } catch (...) {
      Application().ShowException(std::runtime_error(""));
    }
  }
  // The next pass opens the port afresh.
  try {
    dialogue_.ClosePort();
  } catch (const std::exception&) {
    // Closed all the same; what failed is left to the next open.
  }
  Rest(kRest);
}

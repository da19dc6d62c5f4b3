#include "server/clients/client_service.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/stderr_lines.h"
#include "protocol/packet_io.h"
#include "server/clients/check_user.h"
#include "server/clients/client_reports.h"
#include "server/shared/modem_number.h"
#include "server/store/queue_file_report.h"
#include "server/store/set_aside.h"

namespace {

// How long after the close's time a stop at the descriptor limit still waits for
// connections to end and free a descriptor for the backlog: each then reads only
// what it holds whole, which takes a moment.
constexpr int kBacklogGraceMs = 1000;

}  // namespace

ClientService::ClientService(std::shared_ptr<ServerState> state, stream_server& listener, const ServerConfig& config,
                             std::string registryPath, std::string outgoingQueuePath)
    : state_(std::move(state)),
      listener_(listener),
      config_(config),
      registryPath_(std::move(registryPath)),
      outgoingQueuePath_(std::move(outgoingQueuePath)),
      setAside_(std::make_shared<SetAsideAppender>(outgoingQueuePath_)),
      connectionStop_{stopBegun_, stopping_.Descriptor(), deadline_, std::chrono::milliseconds(200)} {}

ClientService::~ClientService() {
  Stop();
  if (spare_ >= 0) ::close(spare_);
}

void ClientService::StartAcceptThread() {
  // Kept for a stop at the descriptor limit, so that it can take in its backlog.
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  acceptThread_ = std::thread([this] { AcceptThread(); });
}

void ClientService::BeginStop(Clock::time_point deadline) {
  if (stopBegun_.load()) return;
  deadline_.store(deadline.time_since_epoch().count());
  state_->StopFlag.store(true);
  stopBegun_.store(true);  // before the wake-up: a woken wait finds it set
  stopping_.Set();
  state_->OutgoingRoom.Wake(state_->QueueLock);
}

bool ClientService::WaitForConnections(Clock::time_point until) {
  // The backlog first: a moment without connections may come before it is taken in.
  if (acceptThread_.joinable()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (backlogTaken_.Wait(static_cast<std::uint32_t>(std::max<std::int64_t>(left.count(), 0))) !=
        WaitResult::Signaled)
      return false;
  }
  return clients_.WaitUntilNone(until);
}

bool ClientService::Stop(std::chrono::milliseconds limit) {
  BeginStop(Clock::now());
  if (acceptThread_.joinable()) acceptThread_.join();
  listener_.ListenerClose();
  const bool ended = clients_.StopAll(limit);
  setAside_->Flush();
  if (const std::uint64_t notKept = setAside_->NotKept(); notKept != 0 && !std::exchange(notKeptSaid_, true))
    StderrPrintf("trelmsrv: %llu messages handed in to numbers the modem cannot take were not kept, as %s "
                 "was full\n", static_cast<unsigned long long>(notKept), setAside_->Path().c_str());
  return ended;
}

void ClientService::set_set_aside_limit(std::uint64_t bytes) {
  setAside_ = std::make_shared<SetAsideAppender>(outgoingQueuePath_, bytes);
}

std::chrono::milliseconds AcceptRest(std::int32_t timeoutMs, unsigned failuresInARow) {
  constexpr unsigned kLongestBackOffMs = 500;
  const unsigned doublings = std::min(std::max(failuresInARow, 1u) - 1, 9u);
  const unsigned backOffMs = std::min(1u << doublings, kLongestBackOffMs);
  return std::chrono::milliseconds(std::max<std::int64_t>(timeoutMs, backOffMs));
}

void ClientService::AcceptThread() {
  unsigned failures = 0;
  const auto rest = [&] {
    stopping_.Wait(static_cast<std::uint32_t>(AcceptRest(config_.Timeout, ++failures).count()));
  };
  while (!stopBegun_.load()) {
    if (!listener_.WaitForClient(stopping_.Descriptor())) {
      if (!stopBegun_.load()) rest();  // the listener failed: not a spin
      continue;
    }
    sockaddr_in peer{};
    int client = -1;
    if (listener_.AcceptClient(peer, client)) {
      failures = 0;
      acceptShortage_.Succeeded();
      StartClientThread(client);
      continue;
    }
    // Gone before it was accepted: nothing to rest for.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
    // Out of descriptors, say: the client waits in the backlog; rest, unless stopping.
    SayNotAccepted(errno, "it waits in the listener's backlog until a connection ends");
    rest();
  }
  TakeInBacklog();
  listener_.ListenerClose();
  backlogTaken_.Set();
}

// Clients that connected before the stop have handed over what they sent as much
// as those already served: the backlog is taken in, then no one more. Out of
// descriptors, the spare one is given up first, then each connection that ends
// (the quiet ones do at once) frees one, until the close's time is up.
void ClientService::TakeInBacklog() {
  const Clock::time_point until =
      Clock::time_point(Clock::duration(deadline_.load())) + std::chrono::milliseconds(kBacklogGraceMs);
  for (;;) {
    sockaddr_in peer{};
    int client = -1;
    if (listener_.AcceptClient(peer, client)) {
      StartClientThread(client);
      continue;
    }
    if (errno == ECONNABORTED) continue;
    if (errno != EMFILE && errno != ENFILE) break;  // EAGAIN: none waits any more
    const int error = errno;
    if (spare_ >= 0) {
      ::close(std::exchange(spare_, -1));
      continue;
    }
    const std::size_t running = clients_.Running();
    if (running != 0 && clients_.WaitUntilFewer(running, until)) continue;
    SayNotAccepted(error, "the clients still waiting in the listener's backlog are not served");
    break;
  }
}

void ClientService::SayNotAccepted(int error, const char* what) {
  try {
    acceptShortage_.Failed("trelmsrv: cannot accept a client's connection: " + Utf8Reason(error) + "; " + what);
  } catch (const std::exception&) {
    // No memory for the line: the accept thread goes on all the same.
  }
}

void ClientService::StartClientThread(int socket) {
  int error = 0;
  bool started = false;
  try {
    started = clients_.Start(socket, [self = shared_from_this()](int s) { self->ClientThread(s); }, &error);
  } catch (const std::exception&) {
    ::close(socket);  // no memory to hand it over: Start never had it
    error = ENOMEM;
  }
  if (started) {
    threadShortage_.Succeeded();
    return;
  }
  if (error == 0) return;  // stopping
  try {
    threadShortage_.Failed("trelmsrv: cannot give a client's connection a thread: " + Utf8Reason(error) +
                           "; the connection is closed, the client may connect again");
  } catch (const std::exception&) {
    // No memory for the line: the accept thread goes on all the same.
  }
}

bool ClientService::Login(int socket, ClientConnection& connection) {
  packet login;
  PacketInit(login);
  login.set_type(kPacketLogin);
  SendPacket(socket, login);
  if (!connection.ReceivePacket(login) || login.type() != kPacketLogin) return false;
  const bool accepted = CheckUser(login, registryPath_);
  if (!accepted)
    refusedLogins_.Say("trelmsrv: login refused for user \"" + Printable(login.number()) + "\" from " +
                       PeerAddress(socket));
  // The answer carries no text; the password the client sent does not go back.
  PacketClear(login);
  std::ranges::fill(login.text_field(), std::uint8_t{0});
  login.set_type(accepted ? kPacketLoginAccepted : kPacketLoginRefused);
  SendPacket(socket, login);
  return accepted;
}

// Serves until the connection ends or fails, a packet fails its check, or the
// server stops; a stop still takes in what the client sends until its connection
// falls quiet, which the client counts as handed over. Memory that runs out ends
// this connection (ClientThreads says so), not the server: what was queued is in
// the store, and the client says what it did not hand over.
void ClientService::ClientThread(int socket) {
  // What this connection set aside is flushed when it falls quiet or ends, with
  // whatever other connections set aside meanwhile.
  struct FlushAtEnd {
    SetAsideAppender& file;
    ~FlushAtEnd() {
      if (file.Unflushed() != 0) file.Flush();
    }
  } flushAtEnd{*setAside_};
  ClientConnection connection(socket, connectionStop_);
  if (config_.NeedReg && !Login(socket, connection)) return;
  for (;;) {
    PacketPtr p = PacketNew();
    if (!connection.ReceivePacket(*p)) return;
    HandleRequest(socket, p);
    if (setAside_->Unflushed() != 0 && !connection.PacketWaiting()) setAside_->Flush();
  }
}

void ClientService::HandleRequest(int socket, PacketPtr& p) {
  switch (p->type()) {
    case kPacketMessage:
      HandIn(p);
      return;
    case kPacketFetch:
      SendIncoming(socket);
      return;
    default:
      return;
  }
}

// A number the modem can never take would be refused at every try for as long as
// the server runs: such a message is set aside, never queued. A full queue holds
// the message here, and with it the connection, which reads nothing meanwhile, so
// TCP holds its client back until there is room; a stop queues it all the same.
void ClientService::HandIn(PacketPtr& p) {
  const auto number = ModemNumber(p->number());
  if (!number) {
    const auto kept = setAside_->Append(*p);
    if (kept != SetAsideAppender::Result::Full)
      LogSetAsideHandIn(p->number(), setAside_->Path(), kept == SetAsideAppender::Result::Kept, errno);
    return;
  }
  PacketSetNumber(*p, *number);
  std::unique_lock lock(state_->QueueLock);
  state_->OutgoingRoom.WaitForRoom(lock, state_->OutgoingQueue, state_->QueueLimit,
                                   [this] { return stopBegun_.load(); });
  state_->OutgoingQueue.Append(std::move(p));
}

// Hands every waiting received message to this client, oldest first, each one
// acknowledged to the store once the connection took it. The lock is not held
// while sending, so a client that stops reading holds up only itself; a packet
// that fails to go returns to its place in the queue and the fetch ends. A fetch
// that finds nothing waiting ends without the lock.
void ClientService::SendIncoming(int socket) {
  PacketQueue& queue = state_->IncomingQueue;
  while (!state_->StopFlag.load() && queue.Count() != 0) {
    QueuedPacket p;
    {
      std::lock_guard guard(state_->QueueLock);
      if (queue.empty()) return;
      p = queue.TakeFront();
    }
    if (!SendPacket(socket, *p)) {
      std::lock_guard guard(state_->QueueLock);
      queue.PutBack(std::move(p));
      return;
    }
    queue.Done(std::move(p));
  }
}

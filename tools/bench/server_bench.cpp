// The server's client service under load: 100 clients each hand in 1,000 messages
// over loopback TCP at once, while the outgoing queue's store appends them to
// inbox.db and flushes it in batches. Then 60% of them leave the queue, as if sent
// (the store notes that, and may write inbox.db anew meanwhile), and the close
// writes inbox.db anew with the 40% left; the first argument, when given, is how
// many leave instead (1: the close writes the whole file anew). With "compacting"
// instead, 150,000 messages are queued and 100,000 of them leave before the
// clients start, so that the store writes inbox.db anew while they hand in (as
// many each as a second argument says, when given). Prints packets per second
// into the outgoing queue and onto disk, how long a hand-in of the bench's own
// waited to be on disk meanwhile, the resident memory and how long the close
// takes.
// Not a test: figures go in docs/performance.md.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "protocol/packet_io.h"
#include "server/server_core.h"
#include "server/store/file_message_store.h"
#include "server/store/queue_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 100;
constexpr int kPerClient = 1000;  // unless "compacting" is followed by another count
constexpr int kCloseWaitMs = 2000;

int Connect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return s;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// Queues `count` messages and lets `leave` of them leave, as if sent: most of the
// file left, the store's next batch asks for it to be written anew.
bool PrepareCompaction(ServerCore& core, std::size_t count, std::size_t leave) {
  PacketQueue& queue = core.state().OutgoingQueue;
  {
    std::lock_guard guard(core.state().QueueLock);
    for (std::size_t i = 0; i < count; ++i) {
      PacketPtr p = PacketNew();
      p->set_type(kPacketMessage);
      PacketSetNumber(*p, "+79160000000");
      PacketSetText(*p, "queued before " + std::to_string(i));
      queue.Append(std::move(p));
    }
  }
  if (!queue.Flush()) return false;
  std::lock_guard guard(core.state().QueueLock);
  for (std::size_t i = 0; i < leave; ++i) queue.Done(queue.TakeFront());
  return true;
}

int main(int argc, char** argv) {
  const bool compacting = argc > 1 && std::string(argv[1]) == "compacting";
  const int perClient = compacting && argc > 2 ? std::atoi(argv[2]) : kPerClient;
  // Each rewrite of inbox.db: when its swap began and when its files were in
  // place; between the two it holds hand-ins.
  std::mutex rewritesLock;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> rewrites;
  SetStoreStepHook([&](const std::string&, StoreStep step) {
    std::lock_guard guard(rewritesLock);
    if (step == StoreStep::RewriteSwapping) rewrites.emplace_back(Clock::now(), Clock::time_point{});
    if (step == StoreStep::LogRemoved && !rewrites.empty()) rewrites.back().second = Clock::now();
  });
  const auto dir = std::filesystem::temp_directory_path() / ("trelm-server-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const long rssBefore = ResidentKiB();

  ServerCore core(dir.string());
  core.set_close_wait_ms(kCloseWaitMs);
  ServerConfig config;
  config.EthernetPort = 0x10000;  // low 16 bits 0: the system picks a free port
  config.UCNT = kClients;         // all clients connect at once
  if (!core.Start(config)) return 1;

  constexpr std::size_t kBefore = 150000;
  constexpr std::size_t kLeftBefore = 100000;
  if (compacting && !PrepareCompaction(core, kBefore, kLeftBefore)) return 4;

  // Connect everyone first, so the timing covers handing in, not connecting.
  std::vector<int> sockets;
  for (int i = 0; i < kClients; ++i) sockets.push_back(Connect(core.ListeningPort()));

  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      packet p;
      PacketInit(p);
      p.set_type(kPacketMessage);
      PacketSetNumber(p, "+7916" + std::to_string(1000000 + c));
      PacketSetDate(p, "09.12.2026 21:16:07");
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < perClient; ++i) {
        PacketSetText(p, "message " + std::to_string(i) + " of client " + std::to_string(c));
        if (!SendPacket(sockets[static_cast<std::size_t>(c)], p)) std::exit(2);
      }
    });
  }

  // A hand-in of the bench's own, again and again while the clients hand in (and
  // with "compacting" until the rewrite is over), each timed until it is on disk:
  // the longest of these waits is what a crash meanwhile could lose.
  std::atomic<bool> probing{true};
  std::size_t probes = 0;  // under QueueLock
  double longestProbeMs = 0;
  std::thread probe([&] {
    PacketQueue& queue = core.state().OutgoingQueue;
    while (probing.load()) {
      PacketPtr p = PacketNew();
      p->set_type(kPacketMessage);
      PacketSetNumber(*p, "+79160000001");
      PacketSetText(*p, "the bench's own hand-in");
      const auto handedIn = Clock::now();
      {
        std::lock_guard guard(core.state().QueueLock);
        queue.Append(std::move(p));
        ++probes;
      }
      if (!queue.Flush()) std::exit(4);
      longestProbeMs = std::max(longestProbeMs, Ms(Clock::now() - handedIn));
    }
  });
  const auto stopProbing = [&] {
    probing.store(false);
    probe.join();
    std::printf("the bench's own %zu hand-ins meanwhile: each on disk within %.1f ms\n", probes, longestProbeMs);
  };
  const auto clientHandIns = [&] {
    std::lock_guard guard(core.state().QueueLock);
    return core.state().OutgoingCount() - probes;
  };

  const auto start = Clock::now();
  go.store(true);
  const std::size_t total = static_cast<std::size_t>(kClients) * static_cast<std::size_t>(perClient);
  const std::size_t queuedBefore = compacting ? kBefore - kLeftBefore : 0;
  while (clientHandIns() < total + queuedBefore) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto accepted = Clock::now() - start;
  if (!core.state().OutgoingQueue.Flush()) {
    stopProbing();
    return 4;
  }
  const auto onDisk = Clock::now() - start;
  for (auto& t : clients) t.join();
  const long rssLoaded = ResidentKiB();
  std::printf("clients: %d, packets each: %d, packets in OutgoingQueue: %zu\n", kClients, perClient, total);
  std::printf("into the queue in %.0f ms: %.0f packets/s\n", Ms(accepted), total / (Ms(accepted) / 1000.0));
  std::printf("on disk in %.0f ms: %.0f packets/s\n", Ms(onDisk), total / (Ms(onDisk) / 1000.0));
  std::printf("resident memory: %ld KiB before start, %ld KiB with %zu packets queued\n", rssBefore, rssLoaded,
              total);
  if (!compacting) stopProbing();
  if (compacting) {
    // The rewrite the hand-ins met, over.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard guard(rewritesLock);
        if (!rewrites.empty() && rewrites.back().second != Clock::time_point{}) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopProbing();
    std::unique_lock guard(rewritesLock);
    for (const auto& [copied, placed] : rewrites)
      std::printf("inbox.db written anew, its swap begun %.0f ms after the hand-ins began: hand-ins held %.1f ms\n",
                  Ms(copied - start), Ms(placed - copied));
    std::fflush(stdout);
    guard.unlock();
    core.Close();
    for (int s : sockets) ::close(s);
    std::filesystem::remove_all(dir);
    return 0;
  }
  std::fflush(stdout);

  // 60% sent; the close writes inbox.db anew with the rest.
  const std::size_t sent = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : total * 6 / 10;
  {
    std::lock_guard guard(core.state().QueueLock);
    PacketQueue& queue = core.state().OutgoingQueue;
    for (std::size_t i = 0; i < sent; ++i) queue.Done(queue.TakeFront());
  }
  if (!core.state().OutgoingQueue.Flush()) return 4;
  const auto left = static_cast<std::uintmax_t>(total + probes - sent) * kPacketSize;
  const auto file = dir / kOutgoingQueueFile;

  const auto closeStart = Clock::now();
  core.Close();
  const auto closeTook = Clock::now() - closeStart;
  for (int s : sockets) ::close(s);

  const auto saved = std::filesystem::file_size(file);
  std::printf("close, %zu connections open, %zu packets sent of %zu: %.0f ms in all (the wait at most %d ms); "
              "inbox.db %ju bytes\n", sockets.size(), sent, total, Ms(closeTook), kCloseWaitMs,
              static_cast<std::uintmax_t>(saved));
  std::filesystem::remove_all(dir);
  return saved == left ? 0 : 3;
}

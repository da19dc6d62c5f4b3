/*
 * Writes the service's failure lines to standard error without flooding it: ShortageLine repeats a
 * line only when it changes or returns after a quiet spell, PacedLines caps lines per one-second
 * window and first reports how many it skipped, and PeerAddress gives a peer's IPv4 text.
 */
#include "server/clients/client_reports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

#include "platform/stderr_lines.h"

void ShortageLine::Failed(const std::string& line) {
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard guard(lock_);
    // lastFailed_ moves at every failure, even a silent one: with gone_ of one minute, the same
    // line failing every 30 s stays unsaid.
    const bool again = line != last_ || (recovered_ && now - lastFailed_ >= gone_);
    lastFailed_ = now;
    recovered_ = false;
    if (!again) return;
    last_ = line;
  }
  StderrPrintf("%s\n", line.c_str());
}

void ShortageLine::Succeeded() {
  std::lock_guard guard(lock_);
  recovered_ = true;
}

void PacedLines::Say(const std::string& line) {
  std::size_t unsaid = 0;
  {
    std::lock_guard guard(lock_);
    const Clock::time_point now = Clock::now();
    if (now - second_ >= std::chrono::seconds(1)) {
      second_ = now;
      said_ = 0;
    }
    if (said_ >= perSecond_) {
      ++unsaid_;
      return;
    }
    ++said_;
    // The count is taken and reset under the lock, so each skipped line is reported exactly once.
    unsaid = std::exchange(unsaid_, 0);
  }
  if (unsaid != 0) StderrPrintf("trelmsrv: %zu more lines like the next were not said\n", unsaid);
  StderrPrintf("%s\n", line.c_str());
}

std::string PeerAddress(int socket) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  char text[INET_ADDRSTRLEN] = {};
  // A peer that is not IPv4 also gives the fallback text.
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
      !::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
    return "an unknown address";
  return text;
}


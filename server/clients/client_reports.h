#pragma once
// What the client service says on standard error about what it cannot do: a
// connection it cannot accept or give a thread, a login it refuses. Causes that
// last are said once, and a flood is said at a bounded pace, so neither buries
// the log nor slows the connections.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

// A shortage (of descriptors, of threads): said when it is new, or when it comes
// back after it had gone for a while; not at every try while it lasts.
class ShortageLine {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ShortageLine(Clock::duration gone = std::chrono::minutes(1)) : gone_(gone) {}

  // Says the line (with its end) unless it is the one said last, still lasting.
  void Failed(const std::string& line);
  // What ran short was there again.
  void Succeeded();

 private:
  const Clock::duration gone_;
  std::mutex lock_;
  std::string last_;             // guarded by lock_
  bool recovered_ = false;       // since the last failure
  Clock::time_point lastFailed_;
};

// Lines of one kind at most `perSecond` a second; those beyond are counted, and
// the count is said before the next line that goes out.
class PacedLines {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PacedLines(unsigned perSecond = 5) : perSecond_(perSecond) {}

  void Say(const std::string& line);

 private:
  const unsigned perSecond_;
  std::mutex lock_;
  Clock::time_point second_;  // when the current second began
  unsigned said_ = 0;         // in it
  std::size_t unsaid_ = 0;    // since the last line said
};

// The peer's address of a connected socket, "192.168.1.5"; "an unknown address"
// when it cannot be had.
std::string PeerAddress(int socket);

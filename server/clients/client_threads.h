#pragma once
// One thread per connected client. Threads that end are joined by the next start,
// so thousands of short connections leave nothing behind; StopAll wakes the
// connections still open and joins every thread, so none outlives the queues.
// Nothing a connection's thread does can end the server: what it throws (memory
// that ran out, say) ends that connection, and its end needs no memory of its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

class ClientThreads {
 public:
  // Makes a thread that runs the function; throws when it cannot (as std::thread does).
  using MakeThread = std::function<std::thread(std::function<void()>)>;

  ClientThreads();
  ~ClientThreads();  // StopAll, waiting for as long as it takes
  ClientThreads(const ClientThreads&) = delete;
  ClientThreads& operator=(const ClientThreads&) = delete;

  // Runs serve(socket) on a thread of its own and closes the socket when it returns.
  // After StopAll, or when no thread can be made, the socket is closed at once and
  // false is returned; `error` (when given) then says why as an errno value (0
  // after StopAll).
  bool Start(int socket, std::function<void(int)> serve, int* error = nullptr);

  // Shuts every open connection down both ways (a pending receive or send fails)
  // and joins all threads. A thread that has not ended within `limit` is left to
  // end by itself, detached: false then. What its serve uses must then outlive it,
  // and so must this object, which it tells when it ends. Starts nothing afterwards.
  bool StopAll(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

  std::size_t Running();
  // Waits until no connection is served, or `until`; false then.
  bool WaitUntilNone(std::chrono::steady_clock::time_point until);
  // Waits until fewer than `count` connections are served, or `until`; false then.
  bool WaitUntilFewer(std::size_t count, std::chrono::steady_clock::time_point until);

  // How threads are made from now on (tests make it fail).
  void set_make_thread(MakeThread make) { makeThread_ = std::move(make); }

 private:
  struct Client {
    int socket = -1;
    std::thread thread;
  };
  using Clients = std::map<std::uint64_t, Client>;

  void Finished(std::uint64_t id) noexcept;
  Clients TakeFinished();

  MakeThread makeThread_;
  std::mutex lock_;
  std::condition_variable ended_;  // a connection ended
  Clients running_;
  // Ended and not joined yet. A client moves here from running_ as its map node,
  // which takes no memory: an end never fails for the want of it.
  Clients finished_;
  std::uint64_t nextId_ = 0;
  bool stopping_ = false;
};

/*
 * Runs each client connection on its own thread, tracked in running_ under lock_ by a counting id.
 * The thread serves, then Finished closes the socket, moves the entry to finished_ and signals
 * ended_; the next Start or StopAll joins those threads outside the lock. StopAll refuses further
 * starts, shuts open sockets down and waits on ended_ until running_ empties or the limit passes.
 */
#include "server/clients/client_threads.h"

#include <cerrno>
#include <exception>
#include <new>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include "platform/stderr_lines.h"

ClientThreads::ClientThreads()
    : makeThread_([](std::function<void()> run) { return std::thread(std::move(run)); }) {}

ClientThreads::~ClientThreads() { StopAll(); }

ClientThreads::Clients ClientThreads::TakeFinished() {
  std::lock_guard guard(lock_);
  return std::exchange(finished_, {});
}

bool ClientThreads::Start(int socket, std::function<void(int)> serve, int* error) {
  // Joins the threads that ended since the last start, so short connections leave no unjoined
  // threads behind.
  for (auto& [id, client] : TakeFinished()) client.thread.join();

  std::lock_guard guard(lock_);
  int why = 0;
  if (!stopping_) {
    const std::uint64_t id = nextId_++;
    try {
      Client& client = running_[id];
      client.socket = socket;
      // The new thread's last step, Finished, needs lock_, and the entry exists
      // before the thread can reach it.
      client.thread = makeThread_([this, id, socket, serve = std::move(serve)] {
        try {
          serve(socket);
        } catch (const std::bad_alloc&) {
          StderrPrintf("trelmsrv: out of memory; a client's connection is ended\n");
        } catch (...) {
          StderrPrintf("trelmsrv: a client's connection is ended by an unexpected error\n");
        }
        Finished(id);
      });
      return true;
    } catch (const std::system_error& e) {
      why = e.code().value();
    } catch (const std::exception&) {
      why = ENOMEM;  // no memory for the thread or its entry
    }
    // This connection is not served; the server goes on.
    running_.erase(id);
  }
  ::close(socket);
  if (error) *error = why;
  return false;
}

void ClientThreads::Finished(std::uint64_t id) noexcept {
  std::lock_guard guard(lock_);
  // The extracted node moves into finished_ without allocating, so this noexcept step cannot fail
  // for want of memory.
  auto node = running_.extract(id);
  ::close(node.mapped().socket);
  // A thread left to end by itself is detached already: there is nothing to join.
  if (node.mapped().thread.joinable()) finished_.insert(std::move(node));
  ended_.notify_all();
}

bool ClientThreads::StopAll(std::chrono::milliseconds limit) {
  bool ended = true;
  {
    std::unique_lock guard(lock_);
    stopping_ = true;
    // Shutting down both ways makes a blocked receive or send fail, so each serve returns and
    // reaches Finished.
    for (auto& [id, client] : running_) ::shutdown(client.socket, SHUT_RDWR);
    const auto done = [this] { return running_.empty(); };
    if (limit == std::chrono::milliseconds::max()) ended_.wait(guard, done);
    else ended = ended_.wait_for(guard, limit, done);
    // Threads still serving are detached; their later Finished finds them not joinable and drops
    // the node.
    if (!ended)
      for (auto& [id, client] : running_)
        if (client.thread.joinable()) client.thread.detach();
  }
  for (auto& [id, client] : TakeFinished()) client.thread.join();
  return ended;
}

std::size_t ClientThreads::Running() {
  std::lock_guard guard(lock_);
  return running_.size();
}

bool ClientThreads::WaitUntilNone(std::chrono::steady_clock::time_point until) {
  return WaitUntilFewer(1, until);
}

bool ClientThreads::WaitUntilFewer(std::size_t count, std::chrono::steady_clock::time_point until) {
  std::unique_lock guard(lock_);
  // WaitUntilNone passes 1, so a size below 1 means none are running.
  return ended_.wait_until(guard, until, [&] { return running_.size() < count; });
}

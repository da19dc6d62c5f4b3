#include "server/shared/queue_room.h"

#include <algorithm>

#include "platform/stderr_lines.h"
#include "server/store/packet_queue.h"

namespace {

// At most this many queued, after the queue was full, is room again.
std::size_t RoomMark(std::size_t limit) { return limit - std::max<std::size_t>(limit / 10, 1); }

}  // namespace

void QueueRoom::WaitForRoom(std::unique_lock<std::mutex>& lock, const PacketQueue& queue, std::size_t limit,
                            const std::function<bool()>& stopping) {
  const auto go = [&] { return queue.size() < limit || stopping(); };
  if (go()) return;
  if (!full_) {
    full_ = true;
    // Said under the lock: these lines never hold up the thread that says them.
    StderrPrintf("trelmsrv: the outgoing queue holds %zu messages, its limit; connections that hand in more are "
                 "not read until it has room, so their clients wait\n", queue.size());
  }
  ++waiting_;
  room_.wait(lock, go);
  --waiting_;
}

void QueueRoom::Taken(const PacketQueue& queue, std::size_t limit) {
  if (waiting_ != 0) room_.notify_all();
  if (full_ && queue.size() <= RoomMark(limit)) {
    full_ = false;
    StderrPrintf("trelmsrv: the outgoing queue has room again (%zu messages queued); every connection is read\n",
                 queue.size());
  }
}

void QueueRoom::Wake(std::mutex& queueLock) {
  { std::lock_guard guard(queueLock); }
  room_.notify_all();
}

#pragma once
// Room for hand-ins in the outgoing queue. A full queue is not read past: a
// connection with a message to hand in waits here and reads nothing more from its
// socket, so that TCP holds its client back; whoever takes a message out of the
// queue lets it go on. Nothing a connection has read is dropped, and a stop ends
// the wait. Standard error says once that hand-ins wait, and once that the queue
// has room again, with a tenth of its limit free: not at every message, as a
// queue kept full takes one in for each one the modem sends.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

class PacketQueue;

class QueueRoom {
 public:
  // Every call but Wake is made holding QueueLock, `lock` below.

  // Returns once `queue` holds fewer than `limit` messages or `stopping()` holds.
  void WaitForRoom(std::unique_lock<std::mutex>& lock, const PacketQueue& queue, std::size_t limit,
                   const std::function<bool()>& stopping);
  // After a message was taken out of `queue`: the hand-ins that wait look again.
  void Taken(const PacketQueue& queue, std::size_t limit);
  // Ends every wait, for whoever has just made stopping() true. Takes QueueLock
  // itself: a hand-in that looked before has begun to wait by then.
  void Wake(std::mutex& queueLock);

  // Hand-ins waiting right now.
  std::size_t Waiting() const { return waiting_; }

 private:
  std::condition_variable room_;
  std::size_t waiting_ = 0;
  bool full_ = false;  // said to be full, and not yet said to have room
};

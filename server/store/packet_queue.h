#pragma once
// A queue of messages and the store that keeps it on disk, in step: the outgoing
// queue (handed in by clients, waiting to go out as SMS) or the incoming one
// (received SMS, waiting for a client's fetch). A thread takes a message from
// the front and ends that by Done (it left: sent, handed to a client), ToBack
// (the modem did not take it) or PutBack (not handled after all: back to its
// place); the queue tells the store each, so the order in memory is the order
// on disk, also across a restart.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "protocol/packet.h"
#include "server/store/message_progress.h"
#include "server/store/store_result.h"

class MessageStore;

// Names a record of a queue's store for as long as the server runs.
using RecordId = std::uint64_t;

struct QueuedPacket {
  RecordId id = 0;
  std::shared_ptr<::packet> packet;  // shared with the store, which can write it anew
  MessageProgress progress;          // what the modem has done of it so far
  std::uint64_t place = 0;           // its place in the queue's order, for PutBack

  ::packet* operator->() const { return packet.get(); }
  ::packet& operator*() const { return *packet; }
  explicit operator bool() const { return packet != nullptr; }
};

// Front = oldest. A packet belongs to the queue while it is listed; whoever takes
// it out holds it until it ends the take. The queue in memory changes under
// QueueLock (marked "locked" below); what only tells the store (Done, SetAside,
// SetProgress) needs no lock. The count alone can also be read without it, so
// that what only needs the count (the tray menu, a fetch of nothing) never waits.
class PacketQueue {
 public:
  using const_iterator = std::deque<QueuedPacket>::const_iterator;

  explicit PacketQueue(MessageStore& store) : store_(store) {}

  // For the start and the close only: load, take over, compact.
  MessageStore& store() const { return store_; }

  // Locked.
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const QueuedPacket& front() const { return items_.front(); }
  const QueuedPacket& operator[](std::size_t i) const { return items_[i]; }

  // Locked: the packet into the store, then onto the back of the queue.
  void Append(PacketPtr p);
  // Several packets into the store, on disk before it returns; none when they
  // could not be written. Then Join puts them at the back, locked: between the two, what
  // depends on their being on disk (their delete from the SIM) is done.
  std::vector<QueuedPacket> Keep(std::vector<PacketPtr> packets);
  void Join(std::vector<QueuedPacket> kept);
  // Locked: what the store loaded at start, in its order.
  void Loaded(QueuedPacket p);

  // Locked: the oldest packet, out of the queue; the queue must not be empty.
  QueuedPacket TakeFront();
  // The packet left the queue for good.
  void Done(QueuedPacket p);
  // Locked: the packet goes to the back, behind every packet queued so far.
  void ToBack(QueuedPacket p);
  // Locked: the packet back in its place among those still queued, which other
  // takers may have changed meanwhile.
  void PutBack(QueuedPacket p);
  // What the modem has done of a packet taken: kept with it.
  void SetProgress(QueuedPacket& p, const MessageProgress& progress);
  // The packet leaves the queue for the set-aside file, and standard error says
  // why; it leaves even when it could not be kept there.
  StoreResult SetAside(QueuedPacket p, std::string_view why);

  // Waits until every change so far is on disk, or could not be written.
  StoreResult Flush();
  // Whether a packet's leaving can be recorded now.
  bool Recording();

  // Locked: forgets the packets, not their records: the store has them.
  void clear();

  // The number of packets as of the last change, without the lock.
  std::size_t Count() const { return count_.load(); }

 private:
  void Counted() { count_.store(items_.size()); }

  MessageStore& store_;
  std::deque<QueuedPacket> items_;
  std::uint64_t nextPlace_ = 0;
  std::atomic<std::size_t> count_{0};
};

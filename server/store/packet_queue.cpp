/*
 * Keeps a deque of messages in step with a MessageStore, by record id. Append and Keep put a
 * packet into the store before the deque, and Done, ToBack, SetAside and SetProgress tell the
 * store how a take ended. Each entry gets a place from a rising counter, which PutBack uses to
 * restore the order. Counted refreshes the atomic count after every change to the deque.
 */
#include "server/store/packet_queue.h"

#include <algorithm>
#include <cerrno>

#include "server/store/message_store.h"

void PacketQueue::Append(PacketPtr p) {
  // A place first: a store that has the record and a queue that failed to grow
  // would leave a message in the file that no thread could send.
  std::shared_ptr<packet> message(std::move(p));
  // An empty slot is made before the store call. If the store throws, only that slot is dropped,
  // and the place is given only once the record exists.
  items_.emplace_back();
  try {
    items_.back().id = store_.Append(message);
  } catch (...) {
    items_.pop_back();
    throw;
  }
  items_.back().packet = std::move(message);
  items_.back().place = nextPlace_++;
  Counted();
}

std::vector<QueuedPacket> PacketQueue::Keep(std::vector<PacketPtr> packets) {
  std::vector<QueuedPacket> kept;
  kept.reserve(packets.size());
  for (PacketPtr& p : packets) {
    std::shared_ptr<packet> message(std::move(p));
    const RecordId id = store_.Append(message);
    kept.push_back({id, std::move(message), {}, 0});
  }
  if (kept.empty()) return kept;
  // The records are flushed before they are returned, so the caller may delete them from the SIM.
  // On failure each one is acknowledged, so the store does not keep them either, and nothing is
  // returned.
  if (!store_.Flush()) {
    for (const QueuedPacket& p : kept) store_.Acknowledge(p.id);
    return {};
  }
  return kept;
}

void PacketQueue::Join(std::vector<QueuedPacket> kept) {
  for (QueuedPacket& p : kept) {
    p.place = nextPlace_++;
    items_.push_back(std::move(p));
  }
  Counted();
}

void PacketQueue::Loaded(QueuedPacket p) {
  p.place = nextPlace_++;
  items_.push_back(std::move(p));
  Counted();
}

QueuedPacket PacketQueue::TakeFront() {
  QueuedPacket p = std::move(items_.front());
  items_.pop_front();
  Counted();
  return p;
}

// TakeFront already took the packet out of the deque, so only the store is told.
void PacketQueue::Done(QueuedPacket p) { store_.Acknowledge(p.id); }

void PacketQueue::ToBack(QueuedPacket p) {
  store_.MoveToBack(p.id);
  p.place = nextPlace_++;
  items_.push_back(std::move(p));
  Counted();
}

void PacketQueue::PutBack(QueuedPacket p) {
  // The packet goes before the first entry with a later place. With places 3, 5 and 8 queued, a
  // packet with place 4 goes before 5; with none later, it goes to the back.
  const auto later =
      std::find_if(items_.begin(), items_.end(), [&](const QueuedPacket& q) { return q.place > p.place; });
  items_.insert(later, std::move(p));
  Counted();
}

void PacketQueue::SetProgress(QueuedPacket& p, const MessageProgress& progress) {
  p.progress = progress;
  store_.SetProgress(p.id, progress);
}

StoreResult PacketQueue::SetAside(QueuedPacket p, std::string_view why) { return store_.SetAside(p.id, why); }

StoreResult PacketQueue::Flush() { return store_.Flush(); }

bool PacketQueue::Recording() { return store_.Recording(); }

void PacketQueue::clear() {
  items_.clear();
  Counted();
}

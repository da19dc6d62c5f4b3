#pragma once
// The state the server's threads share: the two queues with their stores, the
// one lock that guards both queues, and the flag that ends every loop.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "server/store/message_store.h"
#include "server/store/packet_queue.h"
#include "server/shared/queue_room.h"

// The most messages a queue takes in while the server runs: far more than a
// modem sends in a week, and about 230 MB of memory. What connections read when a
// stop comes is queued beyond it: the limit guards memory, a stop keeps messages.
inline constexpr std::size_t kQueueLimit = 200000;

// The file in the program folder whose lock a running server holds: one server
// per folder, and a tool that writes the folder's files looks at it.
inline constexpr const char* kFolderLockFile = "trelmsrv.lock";

struct ServerState {
  // folder: where the queue files are kept.
  explicit ServerState(const std::string& folder);

  std::atomic<bool> StopFlag{false};  // only ever goes from false to true
  std::mutex QueueLock;               // guards both queues; the stores guard themselves
  const std::unique_ptr<MessageStore> OutgoingStore;  // inbox.db
  const std::unique_ptr<MessageStore> IncomingStore;  // outbox.db
  PacketQueue OutgoingQueue{*OutgoingStore};  // handed in by clients, waiting to go out as SMS
  PacketQueue IncomingQueue{*IncomingStore};  // received SMS, waiting for a client's fetch
  std::size_t QueueLimit = kQueueLimit;       // set before the threads start
  // Where hand-ins wait while the outgoing queue holds QueueLimit; under QueueLock.
  // Whoever takes from the outgoing queue tells it (OutgoingTaken).
  QueueRoom OutgoingRoom;

  // Holding QueueLock, after taking a message out of the outgoing queue.
  void OutgoingTaken() { OutgoingRoom.Taken(OutgoingQueue, QueueLimit); }

  // Counts for the tray menu; they never wait for QueueLock.
  std::size_t OutgoingCount() const { return OutgoingQueue.Count(); }
  std::size_t IncomingCount() const { return IncomingQueue.Count(); }
};

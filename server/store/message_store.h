#pragma once
// Where a queue is kept while the server runs, so that a crash, a power cut or a
// kill at any moment loses none of what the server had taken. What is taken in
// (a hand-in, a message read from the SIM) is appended; what leaves the queue (a
// message sent, or handed to a client) is acknowledged, and a message the modem
// did not send goes to the back; at the close the store is compacted, so its file
// holds exactly the queue. The queue in memory (PacketQueue) is the one the
// threads take from; the store keeps the same queue on disk.
#include <cstddef>
#include <memory>
#include <string>

#include "server/store/message_progress.h"
#include "server/store/packet_queue.h"
#include "server/store/queue_file.h"
#include "server/store/store_result.h"

class MessageStore {
 public:
  virtual ~MessageStore() = default;

  // At start: appends the queue that the store's files hold to `queue`, front
  // first, and notes in `rejects` the records that are no sound message. Changes no
  // file. Unless it is ok (Missing: no files), nothing is added.
  virtual StoreResult Load(PacketQueue& queue, QueueFileRejects& rejects) = 0;
  // The start goes on: the rejects are set aside and the store takes over its
  // files. On failure they are left as Load found them.
  virtual StoreResult Open() = 0;
  // A start refused after Open: the files go back to what Load found.
  virtual void Abandon() = 0;

  // Takes a record in. It is on disk within about 100 ms, in a batch with others,
  // or once Flush has returned ok.
  virtual RecordId Append(std::shared_ptr<const packet> message) = 0;
  RecordId Append(const packet& p) { return Append(std::make_shared<const packet>(p)); }
  // The record left the queue: sent, handed to a client, or not taken after all.
  virtual void Acknowledge(RecordId id) = 0;
  // The record goes to the back of the queue, behind every record taken so far.
  virtual void MoveToBack(RecordId id) = 0;
  // What the modem has done of the record's message: kept with it, also across
  // a restart and a rewrite.
  virtual void SetProgress(RecordId id, const MessageProgress& progress) = 0;
  // The record leaves the queue for the set-aside file, for a person to look at:
  // a message the modem will never send; standard error says so, and `why`.
  // It leaves the queue even when it could not be kept there.
  virtual StoreResult SetAside(RecordId id, std::string_view why) = 0;
  // Waits until every change made so far is on disk, or could not be written
  // (the store goes on trying).
  virtual StoreResult Flush() = 0;
  // Whether what leaves the queue can be recorded now: false from a write of the
  // log that failed until one succeeds (the store goes on trying), whatever
  // becomes of the records taken in. A message is sent only while it is true, so
  // that no message goes twice for want of its mark.
  virtual bool Recording() = 0;
  // The close: the queue file is written anew with exactly the queue, and nothing
  // is left beside it. On failure, when not every record taken could be written,
  // the store keeps them, and Compact may be tried again.
  virtual StoreResult Compact() = 0;
  // How many messages of the queue its files do not hold yet: after a failed
  // Compact, those lost should the server end now.
  virtual std::size_t Unsaved() = 0;
};

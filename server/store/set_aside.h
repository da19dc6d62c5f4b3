#pragma once
// The file beside a queue file that keeps what was not queued from it, for a
// person to look at: the damaged records of the file at start, and messages that
// clients handed in to numbers the modem can never take. It is a message file of
// whole records like the queue file, and only grows.
#include <cstdint>
#include <mutex>
#include <string>

#include "protocol/message_file_appender.h"
#include "protocol/packet.h"
#include "server/store/queue_file.h"

// inbox.db.bad beside inbox.db.
std::string SetAsideFile(const std::string& queuePath);

// The set-aside file as it was before a start added to it, so that a start refused
// afterwards leaves it as it found it.
struct SetAsideMark {
  bool existed = false;
  std::uint64_t size = 0;  // its whole records
};

// Copies the rejected records of the queue file at `queuePath`, which is still in
// place, to the end of its set-aside file in file order (a record cut short as one
// record, padded with zero bytes, so that the file stays one of whole records) and
// flushes it. `mark` is what the file was before. False, with errno set, when they
// could not all be kept: the set-aside file is then put back as it was.
bool SetAsideRejects(const std::string& queuePath, const QueueFileRejects& rejects, SetAsideMark& mark);

// Puts the set-aside file of the queue file back as `mark` found it.
void UndoSetAside(const std::string& queuePath, const SetAsideMark& mark);

// Appends one packet to the set-aside file of the queue file and flushes it: a
// queued message that leaves the queue for good. False, with errno set, when it
// could not be written.
bool SetAsidePacket(const std::string& queuePath, const packet& p);

// The most a set-aside file grows to while the server runs: beyond it, what
// clients hand in to numbers the modem cannot take is counted and not kept, so
// that a client sending such messages without end cannot fill the disk.
inline constexpr std::uint64_t kSetAsideLimit = 64ull * 1024 * 1024;

// The outgoing queue's set-aside file as hand-ins add to it while the server
// runs, from any client's thread. Each record is written at once, and flushed to
// disk with the others waiting when a group is full or Flush is called (a
// connection falls quiet, the server stops), not one at a time.
class SetAsideAppender {
 public:
  enum class Result {
    Kept,     // written; flushed with its group
    Failed,   // errno says why: it is lost
    Full,     // the file has reached its limit: counted, not kept
  };

  explicit SetAsideAppender(const std::string& queuePath, std::uint64_t limit = kSetAsideLimit);
  ~SetAsideAppender();  // Flush

  const std::string& Path() const { return file_.Path(); }
  Result Append(const packet& p);
  // Flushes what was written since the last flush; false, with errno set, when
  // any of it could not be kept (standard error then says how many).
  bool Flush();
  // Records written and not flushed yet.
  std::size_t Unflushed();
  // Records not kept as the file was full.
  std::uint64_t NotKept();

 private:
  static constexpr std::size_t kGroup = 64;
  bool FlushLocked();

  const std::uint64_t limit_;
  std::mutex lock_;
  MessageFileAppender file_;
  std::uint64_t notKept_ = 0;
  bool fullSaid_ = false;  // since the file was last below its limit
};

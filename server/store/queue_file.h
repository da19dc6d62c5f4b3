#pragma once
// The files that carry the queues: plain packet records back to back. inbox.db
// holds the outgoing queue, outbox.db the incoming one. While the server runs
// they grow with what is taken in; what leaves the queue is noted beside them
// (store_log.h) until the file is written anew.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/packet.h"

inline constexpr const char* kOutgoingQueueFile = "inbox.db";
inline constexpr const char* kIncomingQueueFile = "outbox.db";

// Why a record of a queue file is not queued.
enum class RecordFault : std::size_t {
  Check,        // its checksum fails, or its length runs past the text
  NotAMessage,  // its type is not a message's
  Number,       // a message to send whose number the modem cannot take
  CutShort,     // the file ends in the middle of it
};
inline constexpr std::size_t kRecordFaults = 4;

// The records of a queue file that are no sound message, by their place in the
// file: they are set aside only once the start goes on, and a damaged file may be
// large, so they are not held meanwhile.
struct QueueFileRejects {
  std::vector<std::uint64_t> offsets;  // of the whole records, in file order
  std::uint64_t tailOffset = 0;        // where a record cut short at the end begins
  std::size_t tailBytes = 0;           // its bytes; 0 when the file ends with a whole record
  std::array<std::size_t, kRecordFaults> counts{};  // by RecordFault

  std::size_t Count() const { return offsets.size() + (tailBytes != 0 ? 1 : 0); }
  bool empty() const { return Count() == 0; }
};

enum class QueueFileLoad {
  Loaded,
  Missing,     // no such file: nothing to load
  Unreadable,  // errno says why
  NotAFile,    // a FIFO, a device or a folder in the file's place
};

// Reads a file of the store's whole, `windowBytes` at a time, handing each read's
// bytes to `window`: all reads but the last are full, so a window of whole
// records holds whole records but for a torn one where the file ends. The file
// is looked at before it is opened (opening a FIFO would wait for a writer for
// good), and only a regular file is read, not a link: the store writes these
// files too. Loaded, or why not (Missing when it is not there).
QueueFileLoad ReadStoredFile(const std::string& path, std::size_t windowBytes,
                             const std::function<void(std::span<const std::uint8_t> bytes)>& window);

// A sound record of a queue file and its place there.
struct FileRecord {
  std::uint64_t place = 0;
  PacketPtr packet;
};

// Why a record read from a queue file may not be queued; nothing when it may. It
// may put the record in the form the queue keeps (a number without separators).
using RecordCheck = std::function<std::optional<RecordFault>(packet&)>;

// The check every queued record passes: it checks as a packet from the wire does,
// and it is a message. Anything else would be handed on broken: to a client, whose
// connection ends and every message after it with it, or to the modem, which
// would be asked to send nothing.
std::optional<RecordFault> CheckMessageRecord(packet& p);

// Reads the queue file: the records `left(place)` says have left the queue are
// passed over, the others are checked. The sound records go to `sound` in file
// order, the others to `rejects`, and `records` is the count of whole records.
// Unless the result is Loaded, nothing is added.
QueueFileLoad ReadQueueFile(const std::string& path, const RecordCheck& check,
                            const std::function<bool(std::uint64_t)>& left, std::vector<FileRecord>& sound,
                            QueueFileRejects& rejects, std::uint64_t& records);

#pragma once
// The message store in files, beside the program: the queue file (inbox.db or
// outbox.db, packet records that only grow while the server runs), its log
// (inbox.db.done: what became of those records) and its set-aside file.
//
// Changes are written by a thread of the store's own, in batches: whatever has
// come since the last batch is written and flushed to disk at once, so a record is
// on disk a moment after it came (one flush's time, far under 100 ms on any disk
// that is not failing) while thousands a second share the flushes. A batch that
// cannot be written stays in memory and is tried again every second; what left
// the queue is written to the log even while the records cannot be.
//
// The store holds every queued message in memory (shared with the queue), so its
// files can always be written anew from what it holds: when most of the file's
// records have left the queue, at the close, and when a file is no longer the
// one the store wrote (deleted, cut short, replaced). A second thread does that:
// it copies the queue as it stood into a file aside while batches go on reaching
// the old files, then, holding them for a moment, adds what changed meanwhile
// and puts the new files in place. The log is told first, so that a crash at any
// step leaves files from which the next start reads the queue exactly.
//
// Every log begins with a tie to the queue file it was begun for (the digest of
// that file's first records), so a log beside another queue file (one restored
// from a backup) is set aside at start, never applied to it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file_io.h"
#include "server/store/message_store.h"
#include "server/store/record_places.h"
#include "server/store/set_aside.h"
#include "server/store/store_log.h"

class FileMessageStore final : public MessageStore {
 public:
  // queuePath: the queue file; check: what each record read from it must pass.
  FileMessageStore(std::string queuePath, RecordCheck check);
  ~FileMessageStore() override;  // writes what is pending, then stops its threads
  FileMessageStore(const FileMessageStore&) = delete;
  FileMessageStore& operator=(const FileMessageStore&) = delete;

  StoreResult Load(PacketQueue& queue, QueueFileRejects& rejects) override;
  StoreResult Open() override;
  void Abandon() override;
  using MessageStore::Append;
  RecordId Append(std::shared_ptr<const packet> message) override;
  void Acknowledge(RecordId id) override;
  void MoveToBack(RecordId id) override;
  void SetProgress(RecordId id, const MessageProgress& progress) override;
  StoreResult SetAside(RecordId id, std::string_view why) override;
  StoreResult Flush() override;
  bool Recording() override;
  StoreResult Compact() override;
  std::size_t Unsaved() override;

  // A queue file is written anew once at least this many of its records have left
  // the queue and they are the most of it.
  static constexpr std::uint64_t kRewriteFrom = 1024;
  // How often an idle store looks whether its files are still its own.
  void set_look_interval(std::chrono::milliseconds interval);

 private:
  using Clock = std::chrono::steady_clock;

  // What the store knows a file it writes to be: none yet, or this one.
  struct FileIdentity {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
  };

  static FileIdentity IdentityOf(const std::string& path);
  void Run();
  void RunCompactor();
  void Wake();
  void AskRewrite();  // lock_ held
  bool Pending() const { return !records_.empty() || !writing_.empty() || !entries_.empty(); }
  // Writes and flushes what is pending, the lock let go meanwhile. False when it
  // could not (it stays pending). filesLock_ held.
  bool WriteBatch(std::unique_lock<std::mutex>& lock);
  // How many of the pending entries, from the first, name only records among the
  // first `records` of the file.
  std::size_t EntriesNaming(std::uint64_t records) const;
  bool WorthRewriting() const;
  // Whether the queue file and the log are still the ones the store wrote. lock_ held.
  bool FilesIntact() const;
  void NoteChangedFiles();  // lock_ held
  // Writes the queue file anew with exactly the queue, and the log with what
  // changed while it was copied. Takes both locks for the swap only. False,
  // with errno set and `inTheWay` naming what stopped it, when it could not.
  bool Rewrite(std::string& inTheWay);
  // The swap, both locks held: what changed since `order` was copied into
  // `aside` is added (the records from id `next` on), the old log told, the new
  // file and log put in place. `newPlace` holds where each record of `order`
  // stands in the new file.
  bool SwapIn(const std::vector<RecordId>& order, RecordId next, std::unordered_map<RecordId, std::uint64_t> newPlace,
              FileWrittenAside& aside, RecordDigest digest, std::string& inTheWay);
  // Writes the messages to the file aside, adding each to the digest.
  static bool CopyAside(const std::vector<std::shared_ptr<const packet>>& messages, FileWrittenAside& aside,
                        RecordDigest& digest);
  // A log of `entries` beginning with a tie to the first `records` of the
  // queue file, whose digest is `digest`; none when there are no entries.
  bool ReplaceLog(std::uint64_t records, std::uint64_t digest, const std::vector<LogEntry>& entries);
  bool RemoveLog();

  const std::string path_;
  const std::string logPath_;
  const RecordCheck check_;

  // One rewrite at a time (the compactor's, the close's). Taken first.
  std::mutex rewriteLock_;
  // Held by whoever writes to the files: the writer through a batch's I/O, the
  // rewrite through its snapshot and its swap. Taken before lock_.
  std::mutex filesLock_;
  std::mutex lock_;
  std::condition_variable changed_;   // something to write, a look due, or the end
  std::condition_variable flushed_;   // a batch or a rewrite is over
  std::condition_variable rewrite_;   // the compactor: a rewrite asked for, or the end

  RecordPlaces places_;            // the records still queued, and their messages
  std::uint64_t fileRecords_ = 0;  // in the queue file, those pending included
  std::uint64_t written_ = 0;      // in the queue file on disk
  RecordDigest fileDigest_;        // of the written_ records on disk
  std::uint64_t left_ = 0;         // records of the file that left the queue
  std::uint64_t logEntries_ = 0;   // in the log on disk
  FileIdentity file_;
  FileIdentity log_;
  std::vector<std::uint8_t> records_;  // pending, whole records back to back
  std::vector<std::uint8_t> writing_;  // the batch being written, or one that failed; kept for its room
  std::vector<LogEntry> entries_;  // pending
  bool writerIdle_ = false;        // the writer waits for something to write
  bool logFailing_ = false;        // the last write of entries failed; they are pending
  bool filesChanged_ = false;      // a file is not the store's any more: nothing goes to it

  std::uint64_t changes_ = 0;       // every change counts one
  std::uint64_t writtenChanges_ = 0;
  std::uint64_t failedChanges_ = 0;  // the changes the last failed batch held
  int failedError_ = 0;
  std::string failedEntry_;  // the file the last failed batch could not write
  bool failing_ = false;
  Clock::time_point retryAt_;
  Clock::duration lookInterval_ = std::chrono::seconds(5);
  Clock::time_point nextLook_;

  // The compactor's work: a rewrite asked for (most records left, or a file
  // changed) and how the last ones went.
  bool rewriteAsked_ = false;
  std::uint64_t rewrites_ = 0;  // rewrites tried so far
  std::string unrewritten_;     // the cause of the last failed rewrite, said once
  Clock::time_point rewriteRetryAt_;  // after a failed rewrite of changed files
  std::uint64_t rewriteTriedAt_ = ~std::uint64_t{0};  // left_ when a periodic rewrite last failed
  bool stopping_ = false;

  // From Load to Open.
  QueueFileRejects rejects_;
  std::vector<bool> leftAtLoad_;
  bool logToRewrite_ = false;
  bool foreignLog_ = false;  // the log belongs to another queue file
  std::optional<std::string> logAtLoad_;  // its bytes, to put back should the start be refused
  // From Open to Abandon.
  bool opened_ = false;
  SetAsideMark setAside_;
  bool logExisted_ = false;
  std::uint64_t logEntriesBeforeOpen_ = 0;
  std::optional<std::uint64_t> foreignSetAsideSize_;  // the .done.bad before the foreign log joined it

  std::thread writer_;
  std::thread compactor_;
};

// Where a test may stop a process, to see what a crash there leaves, or hold a
// thread, to see what the others do meanwhile.
enum class StoreStep {
  Appending,       // a record is being taken in
  RecordsWritten,  // a batch's records are in the queue file and flushed, its log entries not yet
  RewriteCatchingUp,  // a rewrite copied the queue as it stood and flushed it; batches go on
  RewriteCopied,   // it copied what came meanwhile too, but for the last few records
  RewriteSwapping,  // the rewrite holds the files and the queue's changes: hand-ins wait
  RewriteWritten,  // the new queue file is written aside and flushed, with what came meanwhile
  RewriteLogged,   // the old log says so
  RewriteInPlace,  // the new queue file is in place, the old log still there
  LogRemoved,      // the new log is in place (or none is needed): the rewrite is over
};
using StoreStepHook = std::function<void(const std::string& queuePath, StoreStep step)>;
// Set before any store is made; called on the thread that reaches the step.
void SetStoreStepHook(StoreStepHook hook);

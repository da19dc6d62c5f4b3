#include "server/store/file_message_store.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <new>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unordered_map>
#include <unistd.h>

#include "platform/record_file_appender.h"
#include "platform/stderr_lines.h"
#include "server/store/queue_file_report.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kRetry = 1s;  // after a batch or a rewrite of changed files that failed
constexpr std::size_t kWindow = 256;  // records read or written at a time
constexpr std::size_t kKeptRoom = 32768;  // records a batch keeps room for
constexpr int kCatchUpRounds = 4;          // copies of what came during a rewrite's copy
constexpr std::size_t kLeftForTheSwap = 1024;  // records few enough to copy while hand-ins wait

StoreStepHook& StepHook() {
  static StoreStepHook hook;
  return hook;
}

void Step(const std::string& path, StoreStep step) {
  if (StepHook()) StepHook()(path, step);
}

std::vector<std::uint8_t> LogBytes(std::span<const LogEntry> entries) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries.size() * kLogEntrySize);
  for (const LogEntry& e : entries) {
    const auto encoded = EncodeLogEntry(e);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

bool AppendLog(const std::string& path, std::uint64_t at, const std::vector<LogEntry>& entries) {
  RecordFileAppender log(path, kLogEntrySize);
  log.AppendAt(at, LogBytes(entries));
  return log.Flush();
}

// The digests of the queue file's first records: of its first `m` records for
// each `m` in `wanted`, and of all its whole records. Loaded, or why not (errno
// set); a file that is not there has no records.
QueueFileLoad DigestFile(const std::string& path, const std::set<std::uint64_t>& wanted,
                         std::map<std::uint64_t, std::uint64_t>& found, RecordDigest& all) {
  RecordDigest digest;
  if (wanted.contains(0)) found[0] = digest.Value();
  std::uint64_t seen = 0;
  const QueueFileLoad read = ReadStoredFile(path, kWindow * kPacketSize, [&](std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at + kPacketSize <= bytes.size(); at += kPacketSize) {
      digest.Add(bytes.subspan(at, kPacketSize));
      if (wanted.contains(++seen)) found[seen] = digest.Value();
    }
  });
  all = digest;
  return read == QueueFileLoad::Missing ? QueueFileLoad::Loaded : read;
}

// Whether the file at `path` could be written: it is a regular file (not a link)
// that opens for writing, or it is absent and its folder takes new files.
bool Writable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) errno = EINVAL;
    return regular;
  }
  if (errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::access(folder.c_str(), W_OK) == 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void SetStoreStepHook(StoreStepHook hook) { StepHook() = std::move(hook); }

FileMessageStore::FileMessageStore(std::string queuePath, RecordCheck check)
    : path_(std::move(queuePath)), logPath_(StoreLogFile(path_)), check_(std::move(check)) {
  writer_ = std::thread([this] { Run(); });
  compactor_ = std::thread([this] { RunCompactor(); });
}

FileMessageStore::~FileMessageStore() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  rewrite_.notify_all();
  changed_.notify_all();
  compactor_.join();
  writer_.join();
}

void FileMessageStore::set_look_interval(std::chrono::milliseconds interval) {
  {
    std::lock_guard guard(lock_);
    lookInterval_ = interval;
    nextLook_ = Clock::now() + interval;
  }
  changed_.notify_all();
}

FileMessageStore::FileIdentity FileMessageStore::IdentityOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, st.st_dev, st.st_ino};
}

namespace {

// A queue file or its log that could not be loaded.
StoreResult LoadFailed(QueueFileLoad load, const std::string& path) {
  return StoreResult::Failed(load == QueueFileLoad::NotAFile ? StoreStatus::NotAFile : StoreStatus::Unreadable,
                             errno, path);
}

}  // namespace

StoreResult FileMessageStore::Load(PacketQueue& queue, QueueFileRejects& rejects) {
  std::lock_guard guard(lock_);
  StoreLogRead log;
  if (const QueueFileLoad read = ReadStoreLog(logPath_, log); read != QueueFileLoad::Loaded)
    return LoadFailed(read, logPath_);
  struct stat st {};
  const bool present = ::stat(path_.c_str(), &st) == 0;
  const std::uint64_t whole = present ? static_cast<std::uint64_t>(st.st_size) / kPacketSize : 0;

  // A tie names a queue file by the digest of its first records: the log's first
  // entry names the file it was begun for, a later one the file a rewrite put in
  // place. The entries after the last tie the file in place matches are of it.
  std::set<std::uint64_t> tied;
  for (const LogEntry& e : log.entries)
    if (e.kind == LogKind::Rewritten && e.a <= whole) tied.insert(e.a);
  std::map<std::uint64_t, std::uint64_t> digests;
  if (const QueueFileLoad digested = DigestFile(path_, tied, digests, fileDigest_);
      digested != QueueFileLoad::Loaded)
    return LoadFailed(digested, path_);
  // A tie of no records is one to an empty file (a rewrite to nothing), not to
  // the first none of any file.
  const auto matches = [&](const LogEntry& e) {
    const auto d = digests.find(e.a);
    return e.kind == LogKind::Rewritten && d != digests.end() && d->second == e.b && (e.a != 0 || whole == 0);
  };
  std::optional<std::size_t> tie;
  for (std::size_t i = log.entries.size(); i-- > 0;) {
    if (matches(log.entries[i])) {
      tie = i;
      break;
    }
  }
  // A log begun for another queue file (one restored from a backup beside a
  // later log) applies to none of its records. One of an earlier version has
  // no tie at all, and is read as it was.
  foreignLog_ = !tie && !log.entries.empty() && log.entries.front().kind == LogKind::Rewritten;
  const std::size_t first = tie ? *tie + 1 : 0;
  // A tie that matches no file after that one announced a rewrite whose file
  // never came: what follows it is of that file.
  std::size_t end = log.entries.size();
  for (std::size_t i = first; i < end; ++i)
    if (log.entries[i].kind == LogKind::Rewritten) end = i;
  if (foreignLog_) end = first;

  bool rewrite = log.damaged || !tie || end != log.entries.size() || first != 1;
  struct Moved {
    std::uint64_t before;
    std::size_t order;  // of its entry
  };
  std::vector<bool> left(whole);
  std::unordered_map<std::uint64_t, Moved> moved;
  std::unordered_map<std::uint64_t, std::uint64_t> progress;
  for (std::size_t i = first; i < end; ++i) {
    const LogEntry& e = log.entries[i];
    if (e.a >= whole) {
      rewrite = true;  // a record the file lost
      continue;
    }
    if (e.kind == LogKind::Done) {
      left[e.a] = true;
      moved.erase(e.a);
      progress.erase(e.a);
    } else if (e.kind == LogKind::Progress) {
      if (!left[e.a]) progress[e.a] = e.b;
    } else if (!left[e.a]) {
      if (e.b > whole) rewrite = true;
      moved[e.a] = Moved{std::min(e.b, whole), i};
    }
  }

  std::vector<FileRecord> sound;
  QueueFileRejects found;
  std::uint64_t records = 0;
  const QueueFileLoad read = ReadQueueFile(
      path_, check_, [&](std::uint64_t r) { return r < left.size() && left[r]; }, sound, found, records);
  if (read == QueueFileLoad::Unreadable || read == QueueFileLoad::NotAFile) return LoadFailed(read, path_);
  if (foreignLog_) logAtLoad_ = ReadWholeFile(logPath_);
  // The order the queue had: by place, a moved record before the one it stands
  // before, after those moved there earlier.
  std::vector<std::pair<std::tuple<std::uint64_t, int, std::size_t>, FileRecord*>> keyed;
  keyed.reserve(sound.size());
  for (FileRecord& r : sound) {
    const auto m = moved.find(r.place);
    keyed.emplace_back(m == moved.end() ? std::tuple(r.place, 1, std::size_t{0})
                                        : std::tuple(m->second.before, 0, m->second.order),
                       &r);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [key, r] : keyed) {
    std::shared_ptr<packet> message(std::move(r->packet));
    const auto begun = progress.find(r->place);
    const std::uint64_t done = begun == progress.end() ? 0 : begun->second;
    const RecordId id = places_.Add(r->place, message, done);
    std::uint64_t place = 0;
    if (std::get<1>(key) == 0) places_.Move(id, std::get<0>(key), place);
    queue.Loaded({id, std::move(message), MessageProgress::Unpack(done), 0});
  }
  left.resize(records);
  fileRecords_ = written_ = records;
  left_ = static_cast<std::uint64_t>(std::count(left.begin(), left.end(), true));
  logEntries_ = foreignLog_ ? 0 : log.entries.size();
  file_ = IdentityOf(path_);
  log_ = IdentityOf(logPath_);
  rejects_ = found;
  rejects = std::move(found);
  leftAtLoad_ = std::move(left);
  // Whatever in the log is no longer right for the file goes before anything is
  // added to it: a rewrite that never happened, records the file does not have,
  // a log without its tie.
  logToRewrite_ = !foreignLog_ && !log.entries.empty() && (rewrite || log.bytes % kLogEntrySize != 0);
  if (read == QueueFileLoad::Missing && log.bytes == 0) return {StoreStatus::Missing, 0, path_};
  return {};
}

bool FileMessageStore::ReplaceLog(std::uint64_t records, std::uint64_t digest, const std::vector<LogEntry>& entries) {
  if (entries.empty()) return RemoveLog();
  std::vector<LogEntry> all;
  all.reserve(entries.size() + 1);
  all.push_back(RewrittenEntry(records, digest));
  all.insert(all.end(), entries.begin(), entries.end());
  FileWrittenAside log(logPath_);
  const std::vector<std::uint8_t> bytes = LogBytes(all);
  if (!(log.Write(bytes) && log.Finish() && log.PutInPlace())) return false;
  logEntries_ = all.size();
  log_ = IdentityOf(logPath_);
  return true;
}

bool FileMessageStore::RemoveLog() {
  if (::unlink(logPath_.c_str()) != 0 && errno != ENOENT) return false;
  if (!SyncFolderOf(logPath_)) return false;
  logEntries_ = 0;
  log_ = {};
  return true;
}

StoreResult FileMessageStore::Open() {
  std::lock_guard files(filesLock_);
  std::lock_guard guard(lock_);
  const auto fail = [&](const std::string& path, bool setAside) {
    return StoreResult::Failed(setAside ? StoreStatus::SetAsideUnwritable : StoreStatus::Unwritable, errno, path);
  };
  if (!Writable(path_)) return fail(path_, false);
  if (Exists(logPath_) && !Writable(logPath_)) return fail(logPath_, false);

  // A log that belongs to another queue file is kept for a person to look at,
  // and this file starts without one.
  if (foreignLog_) {
    const std::string aside = ForeignLogFile(path_);
    struct stat st {};
    foreignSetAsideSize_ = ::lstat(aside.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::vector<std::uint8_t> bytes;
    if (logAtLoad_) bytes.assign(logAtLoad_->begin(), logAtLoad_->end());
    bytes.resize((bytes.size() + kLogEntrySize - 1) / kLogEntrySize * kLogEntrySize);  // whole entries
    RecordFileAppender keep(aside, kLogEntrySize);
    keep.Append(bytes);
    if (!keep.Flush()) return fail(aside, false);
    if (!RemoveLog()) {
      const int error = errno;
      TruncateRegularFile(aside, *foreignSetAsideSize_);
      errno = error;
      return fail(logPath_, false);
    }
    StderrPrintf("trelmsrv: %s was not begun for this %s (one restored from a backup, say): none of its "
                 "entries is applied; set aside in %s\n",
                 logPath_.c_str(), path_.c_str(), aside.c_str());
  }

  // The log as the load read it, without what no longer applies: it says the
  // same of this file, so this is no change to undo.
  if (logToRewrite_) {
    std::vector<LogEntry> kept;
    for (std::uint64_t r = 0; r < leftAtLoad_.size(); ++r)
      if (leftAtLoad_[r]) kept.push_back(DoneEntry(r));
    for (const auto& [place, before] : places_.Moves()) kept.push_back(MovedEntry(place, before));
    for (const RecordId id : places_.Order()) {
      std::uint64_t place = 0;
      if (const std::uint64_t done = places_.Progress(id); done != 0 && places_.Find(id, place))
        kept.push_back(ProgressEntry(place, done));
    }
    if (!ReplaceLog(written_, fileDigest_.Value(), kept)) return fail(logPath_, false);
    logToRewrite_ = false;
  }
  logExisted_ = Exists(logPath_);
  logEntriesBeforeOpen_ = logEntries_;

  if (!SetAsideRejects(path_, rejects_, setAside_)) return fail(SetAsideFile(path_), true);
  // The damaged records left the queue: the next start must not set them aside again.
  std::vector<LogEntry> rejected;
  if (!rejects_.offsets.empty() && logEntries_ == 0) rejected.push_back(RewrittenEntry(written_, fileDigest_.Value()));
  for (const std::uint64_t offset : rejects_.offsets) rejected.push_back(DoneEntry(offset / kPacketSize));
  if (!rejected.empty() && !AppendLog(logPath_, logEntries_, rejected)) {
    const int error = errno;
    UndoSetAside(path_, setAside_);
    if (logExisted_) TruncateRegularFile(logPath_, logEntries_ * kLogEntrySize);
    else ::unlink(logPath_.c_str());
    errno = error;
    return fail(logPath_, false);
  }
  logEntries_ += rejected.size();
  left_ += rejects_.offsets.size();
  log_ = IdentityOf(logPath_);
  leftAtLoad_.clear();
  opened_ = true;
  return {};
}

void FileMessageStore::Abandon() {
  std::lock_guard files(filesLock_);
  std::lock_guard guard(lock_);
  if (!opened_) return;
  opened_ = false;
  if (logExisted_) TruncateRegularFile(logPath_, logEntriesBeforeOpen_ * kLogEntrySize);
  else ::unlink(logPath_.c_str());
  logEntries_ = logEntriesBeforeOpen_;
  if (!rejects_.empty()) UndoSetAside(path_, setAside_);
  if (foreignSetAsideSize_) {
    // The foreign log back in its place, and its copy out of the set-aside file.
    if (logAtLoad_) WriteFileAtomically(logPath_, *logAtLoad_);
    const std::string aside = ForeignLogFile(path_);
    if (*foreignSetAsideSize_ == 0) ::unlink(aside.c_str());
    else TruncateRegularFile(aside, *foreignSetAsideSize_);
    foreignSetAsideSize_.reset();
  }
}

RecordId FileMessageStore::Append(std::shared_ptr<const packet> message) {
  std::lock_guard guard(lock_);
  Step(path_, StoreStep::Appending);
  const auto raw = message->raw();
  records_.insert(records_.end(), raw.begin(), raw.end());
  RecordId id = 0;
  try {
    id = places_.Add(fileRecords_, std::move(message));
  } catch (...) {
    records_.resize(records_.size() - kPacketSize);
    throw;
  }
  ++fileRecords_;
  ++changes_;
  Wake();
  return id;
}

void FileMessageStore::Acknowledge(RecordId id) {
  std::lock_guard guard(lock_);
  std::uint64_t place = 0;
  if (!places_.Find(id, place)) return;
  entries_.push_back(DoneEntry(place));
  places_.Remove(id, place);
  ++left_;
  ++changes_;
  Wake();
}

void FileMessageStore::MoveToBack(RecordId id) {
  std::lock_guard guard(lock_);
  std::uint64_t place = 0;
  if (!places_.Find(id, place)) return;
  entries_.push_back(MovedEntry(place, fileRecords_));
  places_.Move(id, fileRecords_, place);
  ++changes_;
  Wake();
}

void FileMessageStore::SetProgress(RecordId id, const MessageProgress& progress) {
  std::lock_guard guard(lock_);
  std::uint64_t place = 0;
  if (!places_.Find(id, place)) return;
  entries_.push_back(ProgressEntry(place, progress.Pack()));
  places_.SetProgress(id, progress.Pack());
  ++changes_;
  Wake();
}

StoreResult FileMessageStore::SetAside(RecordId id, std::string_view why) {
  std::shared_ptr<const packet> message;
  {
    std::lock_guard guard(lock_);
    message = places_.Message(id);
  }
  if (!message) return {};
  const bool kept = SetAsidePacket(path_, *message);
  const int error = errno;
  LogSetAsideMessage(message->number(), why, SetAsideFile(path_), kept, error);
  Acknowledge(id);
  if (!kept) return StoreResult::Failed(StoreStatus::Unwritable, error, SetAsideFile(path_));
  return {};
}

StoreResult FileMessageStore::Flush() {
  std::unique_lock guard(lock_);
  const std::uint64_t wanted = changes_;
  flushed_.wait(guard, [&] { return writtenChanges_ >= wanted || failedChanges_ >= wanted || stopping_; });
  if (writtenChanges_ >= wanted) return {};
  return StoreResult::Failed(StoreStatus::Unwritable, failedError_ != 0 ? failedError_ : EIO,
                             failedEntry_.empty() ? path_ : failedEntry_);
}

bool FileMessageStore::Recording() {
  std::lock_guard guard(lock_);
  return !logFailing_ && !filesChanged_;
}

std::size_t FileMessageStore::Unsaved() {
  std::lock_guard guard(lock_);
  return filesChanged_ ? places_.size() : places_.CountFrom(written_);
}

StoreResult FileMessageStore::Compact() {
  std::string inTheWay;
  if (Rewrite(inTheWay)) return {};
  const int error = errno;
  // The files as they are still hold the queue when everything is written to
  // them and they are the store's own.
  bool changed = false;
  {
    std::lock_guard guard(lock_);
    changed = filesChanged_;
  }
  if (!changed && Flush()) {
    std::lock_guard files(filesLock_);
    std::lock_guard guard(lock_);
    if (!Pending() && FilesIntact()) {
      LogUnrewrittenQueueFile(path_, inTheWay, error);
      return {};
    }
  }
  std::lock_guard guard(lock_);
  if (!changed && failing_) return StoreResult::Failed(StoreStatus::Unwritable, failedError_, failedEntry_);
  return StoreResult::Failed(StoreStatus::Unwritable, error, inTheWay);
}

void FileMessageStore::Wake() {
  // A writer at work looks for more before it waits again.
  if (writerIdle_) changed_.notify_one();
}

void FileMessageStore::AskRewrite() {
  rewriteAsked_ = true;
  rewrite_.notify_one();
}

bool FileMessageStore::FilesIntact() const {
  struct stat st {};
  if (written_ == 0 && !file_.known) {
    // Nothing of the store's there to lose: an append makes the file, or fails.
  } else if (::lstat(path_.c_str(), &st) != 0) {
    return false;  // deleted under the store
  } else if (!S_ISREG(st.st_mode) || (file_.known && (st.st_dev != file_.dev || st.st_ino != file_.ino)) ||
             static_cast<std::uint64_t>(st.st_size) < written_ * kPacketSize) {
    return false;
  }
  if (logEntries_ == 0) return true;
  return ::lstat(logPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (!log_.known || (st.st_dev == log_.dev && st.st_ino == log_.ino)) &&
         static_cast<std::uint64_t>(st.st_size) >= logEntries_ * kLogEntrySize;
}

void FileMessageStore::NoteChangedFiles() {
  if (!filesChanged_)
    StderrPrintf("trelmsrv: %s or %s is no longer the file the server wrote (deleted, cut short or replaced): "
                 "both are written anew from the queue the server holds\n",
                 path_.c_str(), logPath_.c_str());
  filesChanged_ = true;
  // What waits for a batch learns that none is written to them.
  failedChanges_ = changes_;
  flushed_.notify_all();
  AskRewrite();
}

void FileMessageStore::Run() {
  std::unique_lock lock(lock_);
  nextLook_ = Clock::now() + lookInterval_;
  while (!stopping_) {
    const auto now = Clock::now();
    if (now >= nextLook_) {
      nextLook_ = now + lookInterval_;
      if (opened_ && !filesChanged_ && !Pending()) {
        lock.unlock();
        std::lock_guard files(filesLock_);
        lock.lock();
        if (!filesChanged_ && !FilesIntact()) NoteChangedFiles();
      }
      continue;
    }
    const bool waitRetry = failing_ && now < retryAt_;
    if (!Pending() || filesChanged_ || waitRetry) {
      writerIdle_ = true;
      changed_.wait_until(lock, waitRetry ? std::min(nextLook_, retryAt_) : nextLook_);
      writerIdle_ = false;
      continue;
    }
    lock.unlock();
    std::lock_guard files(filesLock_);
    lock.lock();
    if (filesChanged_ || stopping_) continue;
    if (!FilesIntact()) {
      NoteChangedFiles();
      continue;
    }
    bool written = false;
    try {
      written = WriteBatch(lock);
    } catch (const std::bad_alloc&) {
      // No memory for the log's bytes: nothing was changed, and it is tried again.
      failing_ = true;
      retryAt_ = Clock::now() + kRetry;
    }
    if (written && WorthRewriting() && rewriteTriedAt_ != left_) AskRewrite();
  }
  if (Pending() && !filesChanged_) {
    lock.unlock();
    std::lock_guard files(filesLock_);
    lock.lock();
    if (FilesIntact()) WriteBatch(lock);
  }
  flushed_.notify_all();
}

void FileMessageStore::RunCompactor() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    if (!rewriteAsked_) {
      // A changed file whose rewrite failed is tried again every second.
      if (filesChanged_ && rewrites_ != 0) rewrite_.wait_until(lock, rewriteRetryAt_);
      else rewrite_.wait(lock);
      if (filesChanged_ && Clock::now() >= rewriteRetryAt_) rewriteAsked_ = true;
      continue;
    }
    rewriteAsked_ = false;
    // The writer asks after every batch while most of the file has left, also
    // while a rewrite copies: the one that ended since may have seen to it.
    if (!filesChanged_ && !WorthRewriting()) continue;
    lock.unlock();
    std::string inTheWay;
    const bool ok = Rewrite(inTheWay);
    const int error = errno;
    lock.lock();
    ++rewrites_;
    if (ok) {
      unrewritten_.clear();
    } else {
      // Said once for each cause: a changed file's rewrite is tried every second.
      const std::string cause = inTheWay + '\n' + std::to_string(error);
      if (cause != unrewritten_) {
        unrewritten_ = cause;
        if (filesChanged_) LogUnwritableQueueFile(inTheWay, error);
        else LogUnrewrittenQueueFile(path_, inTheWay, error);
      }
      rewriteTriedAt_ = left_;
      rewriteRetryAt_ = Clock::now() + kRetry;
      if (filesChanged_) {
        failedChanges_ = changes_;
        failedError_ = error != 0 ? error : EIO;
      }
    }
    changed_.notify_all();
    flushed_.notify_all();
  }
}

std::size_t FileMessageStore::EntriesNaming(std::uint64_t records) const {
  // Entries stay in their order: those up to the first that names a record
  // beyond the first `records` of the file.
  const auto beyond =
      std::find_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.a >= records; });
  return static_cast<std::size_t>(beyond - entries_.begin());
}

bool FileMessageStore::WriteBatch(std::unique_lock<std::mutex>& lock) {
  if (!Pending()) return true;
  // A batch whose records could not be written is tried again first, alone: the
  // records that came since wait behind it. Entries that name only records on
  // disk go whether or not the records do, so a "sent" mark never waits behind
  // hand-ins that a full disk holds back. A log is begun with its tie to the
  // file. Nothing here that may fail for want of memory comes after a change,
  // and a batch that fails is kept where it is, so that no record loses its
  // place in the file.
  const bool again = !writing_.empty();
  if (!again) writing_.swap(records_);  // the emptied batch of the last time keeps its room
  const std::vector<std::uint8_t>& records = writing_;
  const std::uint64_t at = written_;
  const std::uint64_t batchRecords = records.size() / kPacketSize;
  const std::size_t onDisk = EntriesNaming(written_);
  const std::size_t withBatch = EntriesNaming(written_ + batchRecords);
  const std::vector<LogEntry> entries(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(withBatch));
  const std::uint64_t logAt = logEntries_;
  const std::uint64_t upTo = changes_;
  const bool everything = records_.empty() && withBatch == entries_.size();
  RecordDigest digest = fileDigest_;
  lock.unlock();

  bool recordsWritten = true;
  int recordsError = 0;
  if (!records.empty()) {
    RecordFileAppender file(path_, kPacketSize);
    file.AppendAt(at, records);
    recordsWritten = file.Flush();
    recordsError = errno;
    if (recordsWritten) {
      for (std::size_t i = 0; i < records.size(); i += kPacketSize)
        digest.Add(std::span(records).subspan(i, kPacketSize));
      Step(path_, StoreStep::RecordsWritten);
    }
  }
  // Entries go after the records they may name, never before.
  const std::size_t entryCount = recordsWritten ? withBatch : onDisk;
  std::vector<LogEntry> out;
  if (entryCount != 0 && logAt == 0) {
    const std::uint64_t tied = recordsWritten ? at + batchRecords : at;
    out.push_back(RewrittenEntry(tied, (recordsWritten ? digest : fileDigest_).Value()));
  }
  out.insert(out.end(), entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entryCount));
  bool entriesWritten = true;
  int logError = 0;
  if (entryCount != 0) {
    entriesWritten = AppendLog(logPath_, logAt, out);
    logError = errno;
  }

  lock.lock();
  if (recordsWritten) {
    written_ += batchRecords;
    fileDigest_ = digest;
    writing_.clear();
    if (writing_.capacity() > kKeptRoom * kPacketSize) writing_.shrink_to_fit();  // after a burst
    if (!file_.known) file_ = IdentityOf(path_);
  }
  if (entriesWritten && entryCount != 0) {
    logEntries_ += out.size();
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entryCount));
    if (logAt == 0) log_ = IdentityOf(logPath_);
  }
  if (entryCount != 0) logFailing_ = !entriesWritten;
  const bool ok = recordsWritten && entriesWritten;
  if (ok) {
    if (everything) writtenChanges_ = upTo;
    if (failing_) LogQueueFileWrittenAgain(path_);
    failing_ = false;
  } else {
    failedChanges_ = upTo;
    failedError_ = !recordsWritten ? recordsError : logError;
    if (failedError_ == 0) failedError_ = EIO;
    failedEntry_ = recordsWritten ? logPath_ : path_;
    if (!failing_) LogUnwritableQueueFile(failedEntry_, failedError_);
    failing_ = true;
    retryAt_ = Clock::now() + kRetry;
  }
  flushed_.notify_all();
  return ok;
}

bool FileMessageStore::WorthRewriting() const { return left_ >= kRewriteFrom && left_ * 2 > fileRecords_; }

bool FileMessageStore::Rewrite(std::string& inTheWay) {
  std::lock_guard serial(rewriteLock_);
  std::vector<RecordId> order;
  std::vector<std::shared_ptr<const packet>> messages;
  {
    std::lock_guard files(filesLock_);
    std::lock_guard guard(lock_);
    if (!opened_) return true;
    const bool asItIs = places_.size() == fileRecords_ && !Pending() && !places_.AnyMoved() && logEntries_ == 0;
    if (asItIs && !filesChanged_ && FilesIntact()) {
      ::unlink(AsideFile(path_).c_str());  // what a rewrite cut short by a crash left
      return true;  // the file holds the queue already
    }
    order = places_.Order();
    messages.reserve(order.size());
    for (const RecordId id : order) messages.push_back(places_.Message(id));
  }

  // The queue as it stood, copied aside and flushed while batches go on reaching
  // the old file; then, in a few rounds each flushed, what came meanwhile, so that
  // the swap, which holds hand-ins, has little left to write.
  FileWrittenAside aside(path_);
  RecordDigest digest;
  RecordId next = order.empty() ? 0 : *std::max_element(order.begin(), order.end()) + 1;
  bool ok = CopyAside(messages, aside, digest) && aside.Flush();
  if (ok) Step(path_, StoreStep::RewriteCatchingUp);
  for (int round = 0; ok && round < kCatchUpRounds; ++round) {
    {
      std::lock_guard guard(lock_);
      const std::vector<RecordId> added = places_.AddedSince(next);
      if (added.size() < kLeftForTheSwap) break;
      messages.clear();
      for (const RecordId id : added) messages.push_back(places_.Message(id));
      order.insert(order.end(), added.begin(), added.end());
      next = added.back() + 1;
    }
    ok = CopyAside(messages, aside, digest) && aside.Flush();
  }
  messages = {};
  if (!ok) {
    inTheWay = aside.failedEntry().empty() ? AsideFile(path_) : aside.failedEntry();
    return false;
  }
  // Where each record copied stands in the new file, worked out before the swap.
  std::unordered_map<RecordId, std::uint64_t> newPlace;
  newPlace.reserve(order.size() + kLeftForTheSwap);
  for (std::uint64_t i = 0; i < order.size(); ++i) newPlace.emplace(order[i], i);
  Step(path_, StoreStep::RewriteCopied);
  std::lock_guard files(filesLock_);
  std::lock_guard guard(lock_);
  Step(path_, StoreStep::RewriteSwapping);
  return SwapIn(order, next, std::move(newPlace), aside, digest, inTheWay);
}

bool FileMessageStore::CopyAside(const std::vector<std::shared_ptr<const packet>>& messages,
                                 FileWrittenAside& aside, RecordDigest& digest) {
  std::vector<std::uint8_t> out;
  out.reserve(kWindow * kPacketSize);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto raw = messages[i]->raw();
    digest.Add(raw);
    out.insert(out.end(), raw.begin(), raw.end());
    if (out.size() == out.capacity() || i + 1 == messages.size()) {
      if (!aside.Write(out)) return false;
      out.clear();
    }
  }
  return true;
}

bool FileMessageStore::SwapIn(const std::vector<RecordId>& order, RecordId next,
                              std::unordered_map<RecordId, std::uint64_t> newPlace, FileWrittenAside& aside,
                              RecordDigest digest, std::string& inTheWay) {
  // Where each record stands in the new file: those copied in the order copied,
  // then those that came since.
  const std::vector<RecordId> now = places_.Order();
  std::uint64_t count = order.size();
  std::vector<std::shared_ptr<const packet>> tail;
  for (const RecordId id : places_.AddedSince(next)) {
    newPlace.emplace(id, count++);
    tail.push_back(places_.Message(id));
  }
  if (!CopyAside(tail, aside, digest) || !aside.Finish()) {
    inTheWay = aside.failedEntry().empty() ? AsideFile(path_) : aside.failedEntry();
    return false;
  }
  Step(path_, StoreStep::RewriteWritten);

  // What changed meanwhile, said of the new file: the records copied that left,
  // and those that went to the back, each before the first record after it in
  // the queue that stands in file order.
  std::vector<LogEntry> delta;
  std::uint64_t leftSince = 0;
  for (const RecordId id : order) {
    std::uint64_t place = 0;
    if (places_.Find(id, place)) continue;
    delta.push_back(DoneEntry(newPlace.at(id)));
    ++leftSince;
  }
  std::vector<std::pair<RecordId, std::uint64_t>> places;
  std::vector<std::pair<RecordId, std::uint64_t>> moves;
  places.reserve(now.size());
  std::uint64_t lowest = count;  // of the records behind, in the queue
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    const std::uint64_t place = newPlace.at(*it);
    places.emplace_back(*it, place);
    if (place < lowest) lowest = place;
    else moves.emplace_back(*it, lowest);
  }
  std::reverse(moves.begin(), moves.end());
  for (const auto& [id, before] : moves) delta.push_back(MovedEntry(newPlace.at(id), before));
  // The new file holds plain records: what the modem has done of each goes with it.
  for (const RecordId id : now)
    if (const std::uint64_t done = places_.Progress(id); done != 0)
      delta.push_back(ProgressEntry(newPlace.at(id), done));

  // The old log first: what it still owes the old file, then the tie to the new
  // one with what changed. A crash from here on finds the old file with all its
  // log, or the new one with the entries after its tie. Files changed under the
  // store have no log to tell.
  const bool tell = !filesChanged_;
  const std::uint64_t logBefore = logEntries_;
  const std::size_t owed = tell ? EntriesNaming(written_) : 0;
  std::uint64_t toldEnd = 0;
  if (tell) {
    std::vector<LogEntry> told;
    if (logBefore == 0) told.push_back(RewrittenEntry(written_, fileDigest_.Value()));
    told.insert(told.end(), entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(owed));
    told.push_back(RewrittenEntry(count, digest.Value()));
    told.insert(told.end(), delta.begin(), delta.end());
    if (!AppendLog(logPath_, logBefore, told)) {
      inTheWay = logPath_;
      return false;
    }
    toldEnd = logBefore + told.size();
    logEntries_ = toldEnd - 1 - delta.size();  // what applies to the old file
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(owed));
    if (logBefore == 0) log_ = IdentityOf(logPath_);
  }
  Step(path_, StoreStep::RewriteLogged);
  if (count != 0) {
    // Only a folder's flush that failed leaves it in place: the log's
    // replacement below flushes the folder again.
    if (!aside.PutInPlace() && !aside.placed()) {
      const int error = errno;
      // The old log's tie to a file that never came, and what follows it, go.
      if (tell && !TruncateRegularFile(logPath_, logEntries_ * kLogEntrySize)) NoteChangedFiles();
      inTheWay = aside.failedEntry();
      errno = error;
      return false;
    }
  } else if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    if (tell && !TruncateRegularFile(logPath_, logEntries_ * kLogEntrySize)) NoteChangedFiles();
    inTheWay = path_;
    errno = error;
    return false;
  }
  Step(path_, StoreStep::RewriteInPlace);

  places_.Renumber(places, moves);
  fileRecords_ = written_ = count;
  fileDigest_ = digest;
  left_ = leftSince;
  records_.clear();
  writing_.clear();
  entries_.clear();
  writtenChanges_ = changes_;
  file_ = count != 0 ? IdentityOf(path_) : FileIdentity{};
  if (failing_) LogQueueFileWrittenAgain(path_);
  failing_ = false;
  logFailing_ = false;
  filesChanged_ = false;
  // The new log: the tie to the new file and what changed; none when nothing did.
  if (!ReplaceLog(count, digest.Value(), delta)) {
    const int error = errno;
    if (tell) {
      // The old log says the same after its tie to the new file: it goes on.
      logEntries_ = toldEnd;
    } else {
      // What left meanwhile is nowhere yet: nothing goes until it is.
      logFailing_ = true;
      filesChanged_ = true;
    }
    inTheWay = logPath_;
    errno = error;
    return false;
  }
  Step(path_, StoreStep::LogRemoved);
  flushed_.notify_all();
  return true;
}

#include "server/store/set_aside.h"

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_io.h"
#include "platform/stderr_lines.h"
#include "server/store/queue_file_report.h"

namespace {

// Records copied at a time.
constexpr std::size_t kBatch = 256;

// The bytes at `offset` of the queue file, which is shorter only when something
// else cut it since it was loaded.
bool ReadBack(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  const ssize_t n = ReadAt(fd, out, offset);
  if (n >= 0 && static_cast<std::size_t>(n) != out.size()) errno = EIO;
  return n >= 0 && static_cast<std::size_t>(n) == out.size();
}

// The rejected records, read back from the queue file, into the appender.
bool CopyRejects(const std::string& queuePath, const QueueFileRejects& rejects, MessageFileAppender& out) {
  const int fd = ::open(queuePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  std::vector<packet> batch;
  batch.reserve(kBatch);
  bool ok = true;
  for (std::size_t i = 0; ok && i < rejects.offsets.size(); ++i) {
    ok = ReadBack(fd, rejects.offsets[i], batch.emplace_back().raw());
    if (ok && (batch.size() == kBatch || i + 1 == rejects.offsets.size())) {
      out.Append(batch);
      batch.clear();
    }
  }
  if (ok && rejects.tailBytes != 0) {
    packet tail;  // zero bytes after the fragment
    ok = ReadBack(fd, rejects.tailOffset, tail.raw().first(rejects.tailBytes));
    if (ok) out.Append(tail);
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

}  // namespace

std::string SetAsideFile(const std::string& queuePath) { return queuePath + ".bad"; }

bool SetAsideRejects(const std::string& queuePath, const QueueFileRejects& rejects, SetAsideMark& mark) {
  const std::string path = SetAsideFile(queuePath);
  struct stat st {};
  mark.existed = ::lstat(path.c_str(), &st) == 0;
  const auto size = mark.existed ? static_cast<std::uint64_t>(st.st_size) : 0;
  mark.size = size - size % kPacketSize;
  if (rejects.empty()) return true;
  MessageFileAppender out(path);
  const bool copied = CopyRejects(queuePath, rejects, out);
  int error = errno;
  const bool flushed = out.Flush();
  if (copied && flushed) return true;
  if (copied) error = errno;
  UndoSetAside(queuePath, mark);
  errno = error;
  return false;
}

void UndoSetAside(const std::string& queuePath, const SetAsideMark& mark) {
  const std::string path = SetAsideFile(queuePath);
  // A link or anything else that is no regular file was never appended to: left alone.
  if (mark.existed) TruncateRegularFile(path, mark.size);
  else ::unlink(path.c_str());
}

SetAsideAppender::SetAsideAppender(const std::string& queuePath, std::uint64_t limit)
    : limit_(limit), file_(SetAsideFile(queuePath)) {}

SetAsideAppender::~SetAsideAppender() { Flush(); }

SetAsideAppender::Result SetAsideAppender::Append(const packet& p) {
  std::lock_guard guard(lock_);
  // Looked at each time: a person may empty or remove the file while the server runs.
  struct stat st {};
  const std::uint64_t size = ::lstat(Path().c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (size + kPacketSize > limit_) {
    ++notKept_;
    if (!std::exchange(fullSaid_, true))
      StderrPrintf("trelmsrv: %s holds %llu bytes, its limit; messages handed in to numbers the modem cannot "
                   "take are no longer kept, only counted, until it is emptied\n",
                   Path().c_str(), static_cast<unsigned long long>(size));
    return Result::Full;
  }
  fullSaid_ = false;
  // Appends to one file from several writers (a client's hand-in, a message the
  // modem refused) take turns in the appender, each at the file's end.
  file_.Append(p);
  if (const int error = file_.AppendError(); error != 0) {
    // This record is not in the file: said with it. What was written before it
    // is flushed, and the appender is ready for the next.
    file_.Flush();
    errno = error;
    return Result::Failed;
  }
  if (file_.Unflushed() >= kGroup && !FlushLocked()) return Result::Failed;
  return Result::Kept;
}

bool SetAsideAppender::Flush() {
  std::lock_guard guard(lock_);
  return FlushLocked();
}

bool SetAsideAppender::FlushLocked() {
  const std::size_t records = file_.Unflushed();
  if (records == 0 || file_.Flush()) return true;
  const int error = errno;
  StderrPrintf("trelmsrv: %zu messages handed in to numbers the modem cannot take could not be kept in %s: %s\n",
               records, Path().c_str(), Utf8Reason(error).c_str());
  errno = error;
  return false;
}

std::size_t SetAsideAppender::Unflushed() {
  std::lock_guard guard(lock_);
  return file_.Unflushed();
}

std::uint64_t SetAsideAppender::NotKept() {
  std::lock_guard guard(lock_);
  return notKept_;
}

bool SetAsidePacket(const std::string& queuePath, const packet& p) {
  MessageFileAppender out(SetAsideFile(queuePath));
  out.Append(p);
  return out.Flush();
}

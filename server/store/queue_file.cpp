/*
 * Reads a queue file in fixed windows and sorts its records. Each whole record is counted by its
 * place in the file; those the caller says have left are passed over, and the rest are checked.
 * The sound records and the rejects reach the caller only once the whole file was read. Opening
 * looks at the path both before and after open, so only a regular file is read.
 */
#include "server/store/queue_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace {

// Records read at a time.
constexpr std::size_t kBatch = 256;

QueueFileLoad Unreadable(int fd) {
  // close may change errno, so it is saved and put back for the caller to report.
  const int error = errno;
  ::close(fd);
  errno = error;
  return QueueFileLoad::Unreadable;
}

QueueFileLoad OpenStoredFile(const std::string& path, int& fd) {
  struct stat st {};
  // lstat comes before open, so a FIFO is never opened and a link is seen as a link.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? QueueFileLoad::Missing : QueueFileLoad::Unreadable;
  if (!S_ISREG(st.st_mode)) return QueueFileLoad::NotAFile;  // a link too: the store writes these files
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  // O_NOFOLLOW makes open fail with ELOOP when a link was put in place since lstat, and that
  // counts as not a file.
  if (fd < 0) return errno == ELOOP ? QueueFileLoad::NotAFile : QueueFileLoad::Unreadable;
  if (::fstat(fd, &st) != 0) return Unreadable(fd);
  if (!S_ISREG(st.st_mode)) {  // put in its place meanwhile
    ::close(fd);
    return QueueFileLoad::NotAFile;
  }
  return QueueFileLoad::Loaded;
}

}  // namespace

QueueFileLoad ReadStoredFile(const std::string& path, std::size_t windowBytes,
                             const std::function<void(std::span<const std::uint8_t> bytes)>& window) {
  int fd = -1;
  if (const QueueFileLoad opened = OpenStoredFile(path, fd); opened != QueueFileLoad::Loaded) return opened;
  std::vector<std::uint8_t> bytes(windowBytes);
  // The first read shorter than the buffer ends the loop. A file that is a whole number of windows
  // ends with a read of 0 bytes, which is handed on as an empty span.
  for (std::uint64_t offset = 0;;) {
    const ssize_t n = ReadAt(fd, bytes, offset);
    if (n < 0) return Unreadable(fd);
    const auto read = static_cast<std::size_t>(n);
    window(std::span(bytes).first(read));
    if (read < bytes.size()) break;
    offset += read;
  }
  ::close(fd);
  return QueueFileLoad::Loaded;
}

std::optional<RecordFault> CheckMessageRecord(packet& p) {
  // The checksum is checked first, so the type of a damaged record is never trusted.
  if (!PacketVerify(p)) return RecordFault::Check;
  if (p.type() != kPacketMessage) return RecordFault::NotAMessage;
  return std::nullopt;
}

QueueFileLoad ReadQueueFile(const std::string& path, const RecordCheck& check,
                            const std::function<bool(std::uint64_t)>& left,
                            std::vector<FileRecord>& sound, QueueFileRejects& rejects, std::uint64_t& records) {
  std::vector<FileRecord> found;
  QueueFileRejects rejected;
  std::uint64_t whole = 0;
  std::uint64_t size = 0;
  const QueueFileLoad read = ReadStoredFile(path, kBatch * kPacketSize, [&](std::span<const std::uint8_t> bytes) {
    size += bytes.size();
    // whole runs on across windows, so it is the record's place in the whole file. A window is
    // kBatch whole records, so only the last window can end in a part record, and this loop leaves
    // that part uncounted.
    for (std::size_t at = 0; at + kPacketSize <= bytes.size(); at += kPacketSize, ++whole) {
      if (left(whole)) continue;
      PacketPtr p = PacketNew();
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kPacketSize, p->raw().begin());
      if (const auto fault = check(*p)) {
        rejected.offsets.push_back(whole * kPacketSize);
        ++rejected.counts[static_cast<std::size_t>(*fault)];
      } else {
        found.push_back({whole, std::move(p)});
      }
    }
  });
  if (read != QueueFileLoad::Loaded) return read;
  // For example, a file of 3 records and half a record gives whole = 3, a tail that begins at 3 ×
  // kPacketSize, and tailBytes of half a record's bytes.
  if (size % kPacketSize != 0) {
    rejected.tailOffset = whole * kPacketSize;
    rejected.tailBytes = size % kPacketSize;
    ++rejected.counts[static_cast<std::size_t>(RecordFault::CutShort)];
  }
  // The results were gathered in locals, so a failed read leaves the caller's vectors alone. sound
  // is appended to, and rejects is replaced.
  for (FileRecord& r : found) sound.push_back(std::move(r));
  rejects = std::move(rejected);
  records = whole;
  return QueueFileLoad::Loaded;
}

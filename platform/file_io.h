#pragma once
// Whole-file reads and crash-safe writes: every file the programs write is
// written aside and renamed into place, so a crash never leaves it half written,
// and its folder is flushed, so a power cut does not undo the rename.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

// What a file was when it was read: a write based on that read can tell whether
// it is still so.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // ns
  std::int64_t changed = 0;   // ns
  bool operator==(const FileStamp&) const = default;
};

// The file at `path` as it is now (followed through a link).
FileStamp StampOf(const std::string& path);

// What reading a file whole found.
enum class ReadStatus {
  Read,
  Missing,   // no such file
  NotAFile,  // a folder, a FIFO or a device in its place: refused, never opened
             // in a way that can block (a FIFO would wait for a writer)
  Failed,    // it is there but could not be read (no right, no descriptor left)
};

struct FileContents {
  ReadStatus status = ReadStatus::Missing;
  std::string bytes;  // when Read
  int error = 0;      // errno, when Failed
  FileStamp stamp;    // when Read or Missing: the file the bytes are

  // Read, or missing and so empty. A file that failed is never to be taken for
  // an empty one: a write would put that in its place.
  bool Usable() const { return status == ReadStatus::Read || status == ReadStatus::Missing; }
};

// The file's bytes, followed through a link; only a regular file is read. A file
// that changes while it is read (a person rewriting it in place) is read again,
// so the bytes are the whole of one state of it; one that keeps changing fails
// (EAGAIN).
FileContents ReadFileContents(const std::string& path);

// Why a file could not be read, in words for standard error (UTF-8).
std::string ReadFailureReason(const FileContents& read);

// The file's bytes, or nothing when it cannot be read (missing, no regular file,
// no right); errno then says why (EISDIR for a folder, EINVAL for anything else
// that is no regular file).
std::optional<std::string> ReadWholeFile(const std::string& path);

// Fills `out` from the open file `fd` at `offset`, across short reads: the count
// read, fewer than asked only where the file ends; -1, with errno set, on failure.
ssize_t ReadAt(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// The name a file is written aside under before it is renamed into place.
std::string AsideFile(const std::string& path);

// How a file written aside is made.
struct WriteAside {
  // The permissions of a file made anew, less the umask (a file that holds secrets
  // is made 0600); a file replaced keeps its own whole.
  mode_t newMode = 0644;
  // The read the bytes were made from: the file is put in place only while the
  // one there is still what that read found (or still missing), so that a change
  // made meanwhile (a person editing it) is never written over. Otherwise
  // PutInPlace fails with EAGAIN: read again and try again.
  const FileStamp* basedOn = nullptr;
};

// A file written aside and put in its place whole: its bytes go to
// AsideFile(path), which is flushed to disk and renamed over `path`, and the folder
// is flushed, so a crash leaves either the old file or the new one. Bytes are
// written as they come, so a large file needs no image of itself in memory. The
// file aside is made new: a stale one (a link included, which is removed, not
// followed) goes first, and a folder of that name fails it. The file keeps the
// permissions of the one it replaces (a new one those `how` asks for, less the
// umask). An aside file not put in place is removed.
class FileWrittenAside {
 public:
  explicit FileWrittenAside(std::string path, const WriteAside& how = {});  // makes the aside file
  ~FileWrittenAside();
  FileWrittenAside(const FileWrittenAside&) = delete;
  FileWrittenAside& operator=(const FileWrittenAside&) = delete;

  // False, with errno set, once anything failed; every later call fails too.
  // What is written goes on to the disk a megabyte at a time, so that a large
  // file's flush is short and other files' flushes never wait behind it.
  bool Write(std::span<const std::uint8_t> bytes);
  // Flushes what was written so far to disk; more may be written after it.
  bool Flush();
  // Flushes the aside file to disk and closes it.
  bool Finish();
  // Renames the finished file over the path, then flushes the folder. False when
  // either failed; only a failed folder flush leaves the new file in place. The
  // file replaced is let go when this object goes.
  bool PutInPlace();
  // The file is in place (though its folder's flush may have failed).
  bool placed() const { return placed_; }
  // After a failure: what was in the way (the file aside, the file, or its folder).
  const std::string& failedEntry() const { return failedEntry_; }

 private:
  bool Fail(int error, const std::string& entry);

  std::string path_;
  std::string aside_;
  int fd_ = -1;
  int replaced_ = -1;  // the file renamed over, until this object goes
  std::uint64_t written_ = 0;     // bytes written
  std::uint64_t writtenOut_ = 0;  // of those, the bytes sent on to the disk
  int error_ = 0;
  std::string failedEntry_;
  std::optional<FileStamp> basedOn_;
  bool made_ = false;  // the aside file is this object's to remove
  bool placed_ = false;
};

// Writes `bytes` aside and puts them in place (FileWrittenAside). On failure
// errno says why, `failedEntry` (when given) names what was in the way (the file
// aside, the file, or its folder) and false is returned: the old file is left as
// it was, except when only the folder could not be flushed (the new file is then
// in place, but a power cut may still bring the old one back).
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* failedEntry = nullptr,
                         const WriteAside& how = {});

// Opens `path` to append to it, made when missing: only a regular file, never
// through a link, and without waiting for a FIFO's reader. -1, with errno set, on
// failure (ELOOP for a link, EINVAL for anything else that is no regular file).
int OpenForAppend(const std::string& path);

// Cuts the regular file at `path` to `size` bytes, never through a link. False,
// with errno set, on failure.
bool TruncateRegularFile(const std::string& path, std::uint64_t size);

// Flushes the folder that holds `path` to disk, so that a file made, renamed or
// removed there stays so after a power cut. False, with errno set, on failure.
bool SyncFolderOf(const std::string& path);

// Joins a directory and a file name with one separator.
std::string PathJoin(std::string_view dir, std::string_view name);

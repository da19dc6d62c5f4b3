#pragma once
// What a store's operation came to: done, or what stopped it, the file in the
// way and the system's reason. One type for every operation, in place of errno
// and out parameters.
#include <string>
#include <utility>

enum class StoreStatus {
  Ok,
  Missing,             // Load: no files, nothing to load
  Unreadable,          // a file could not be read
  NotAFile,            // a FIFO, a device, a folder or a link in a file's place
  Unwritable,          // a file could not be written
  SetAsideUnwritable,  // the damaged records had nowhere to go
};

struct StoreResult {
  StoreStatus status = StoreStatus::Ok;
  int error = 0;     // errno, when it failed
  std::string path;  // the file in the way, when it failed

  static StoreResult Failed(StoreStatus status, int error, std::string path) {
    return {status, error, std::move(path)};
  }
  bool ok() const { return status == StoreStatus::Ok || status == StoreStatus::Missing; }
  explicit operator bool() const { return ok(); }
};

/*
 * Turns log entries to and from 24 bytes and reads a log file into its sound entries. An entry
 * holds the kind at byte 0, three zero bytes, a 32-bit check at bytes 4-7, then a and b as 64-bit
 * little-endian at 8 and 16. EncodeLogEntry computes the check while that field is still zero, and
 * DecodeLogEntry recomputes it. Both pass over its four bytes, so the two agree.
 */
#include "server/store/store_log.h"

#include "server/store/queue_file.h"

namespace {

constexpr std::uint8_t kCheckOffset = 4;
// Seeds the check, so that an entry of zero bytes (a power cut can leave a file
// longer than what reached it) is no entry.
constexpr std::uint32_t kCheckSeed = 0x5EC0DA7Au;

// Writes the low byte first, as many bytes as the span holds. Higher bytes are dropped, which is
// how the 32-bit check fills four.
void PutLe(std::span<std::uint8_t> out, std::uint64_t v) {
  for (std::uint8_t& b : out) {
    b = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

std::uint64_t GetLe(std::span<const std::uint8_t> in) {
  std::uint64_t v = 0;
  // Reads from the last byte down, so {0x01, 0x02} gives 0x0201.
  for (std::size_t i = in.size(); i-- > 0;) v = (v << 8) | in[i];
  return v;
}

// FNV-1a over every byte but the check's own four.
std::uint32_t Check(std::span<const std::uint8_t, kLogEntrySize> bytes) {
  std::uint32_t h = 2166136261u ^ kCheckSeed;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i >= kCheckOffset && i < kCheckOffset + 4) continue;
    h = (h ^ bytes[i]) * 16777619u;
  }
  return h;
}

}  // namespace

std::array<std::uint8_t, kLogEntrySize> EncodeLogEntry(const LogEntry& e) {
  std::array<std::uint8_t, kLogEntrySize> out{};
  out[0] = static_cast<std::uint8_t>(e.kind);
  PutLe(std::span(out).subspan(8, 8), e.a);
  PutLe(std::span(out).subspan(16, 8), e.b);
  PutLe(std::span(out).subspan(kCheckOffset, 4), Check(out));
  return out;
}

std::optional<LogEntry> DecodeLogEntry(std::span<const std::uint8_t, kLogEntrySize> bytes) {
  // A kind outside 1-4 or nonzero padding means the bytes are no entry.
  if (bytes[0] < 1 || bytes[0] > 4 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0) return std::nullopt;
  if (GetLe(bytes.subspan(kCheckOffset, 4)) != Check(bytes)) return std::nullopt;
  return LogEntry{static_cast<LogKind>(bytes[0]), GetLe(bytes.subspan(8, 8)), GetLe(bytes.subspan(16, 8))};
}

std::string StoreLogFile(const std::string& queuePath) { return queuePath + ".done"; }

std::string ForeignLogFile(const std::string& queuePath) { return StoreLogFile(queuePath) + ".bad"; }

QueueFileLoad ReadStoreLog(const std::string& path, StoreLogRead& out) {
  out = {};
  const QueueFileLoad read = ReadStoredFile(path, 256 * kLogEntrySize, [&](std::span<const std::uint8_t> bytes) {
    out.bytes += bytes.size();
    // Each whole entry of a chunk is decoded. A bad one sets damaged and is passed over, so later
    // entries still count.
    for (std::size_t at = 0; at + kLogEntrySize <= bytes.size(); at += kLogEntrySize) {
      const auto entry = DecodeLogEntry(bytes.subspan(at).first<kLogEntrySize>());
      if (entry) out.entries.push_back(*entry);
      else out.damaged = true;
    }
  });
  if (out.bytes % kLogEntrySize != 0) out.damaged = true;  // a torn last entry
  // A missing log reads as loaded, with no entries.
  return read == QueueFileLoad::Missing ? QueueFileLoad::Loaded : read;
}

void RecordDigest::Add(std::span<const std::uint8_t> record) {
  // value_ carries from record to record, so a tie's digest of m records is Add called on each of
  // the first m in order.
  for (const std::uint8_t b : record) value_ = (value_ ^ b) * 0x100000001b3ULL;
}

#pragma once
// What the modem has done of one queued message, kept with it in the store so
// that neither a refused part nor a restart sends a confirmed part again: the
// parts confirmed, the reference its parts go under, and the attempts refused.
#include <cstdint>

struct MessageProgress {
  std::uint32_t partsSent = 0;  // bit i: part i + 1 was confirmed
  std::uint8_t reference = 0;
  bool hasReference = false;    // the parts went under `reference`
  std::uint8_t attempts = 0;    // attempts the modem refused

  bool operator==(const MessageProgress&) const = default;

  std::uint64_t Pack() const {
    return std::uint64_t{partsSent} | std::uint64_t{reference} << 32 | std::uint64_t{hasReference} << 40 |
           std::uint64_t{attempts} << 48;
  }
  static MessageProgress Unpack(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint8_t>(v >> 32), ((v >> 40) & 1) != 0,
            static_cast<std::uint8_t>(v >> 48)};
  }
};

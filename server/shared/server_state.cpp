#include "server/shared/server_state.h"

#include "platform/file_io.h"
#include "server/shared/modem_number.h"
#include "server/store/file_message_store.h"
#include "server/store/queue_file.h"

namespace {

// A message to send must also have a number the modem can take, which it then
// holds without its separators; a received message's sender may be a name.
std::optional<RecordFault> CheckMessageToSend(packet& p) {
  if (const auto fault = CheckMessageRecord(p)) return fault;
  const auto number = ModemNumber(p.number());
  if (!number) return RecordFault::Number;
  PacketSetNumber(p, *number);
  return std::nullopt;
}

}  // namespace

ServerState::ServerState(const std::string& folder)
    : OutgoingStore(std::make_unique<FileMessageStore>(PathJoin(folder, kOutgoingQueueFile), CheckMessageToSend)),
      IncomingStore(std::make_unique<FileMessageStore>(PathJoin(folder, kIncomingQueueFile), CheckMessageRecord)) {}

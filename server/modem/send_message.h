#pragma once
// One queued message to the PDUs of one SMS or of a concatenated series.
#include <functional>
#include <string>

#include "server/store/message_progress.h"

class packet;

// Gives one built PDU to the modem; true when the modem accepted it.
using SendPduFn = std::function<bool(const std::string& pdu)>;
// The reference of the next concatenated message, two hex digits (MessageRefCounter::NextMessageRef).
using NextRefFn = std::function<std::string()>;
// Told of every change to a message's progress before the next part goes; false
// when it could not be recorded, and then nothing more goes.
using RecordProgressFn = std::function<bool(const MessageProgress& progress)>;

// Chooses 7-bit or UCS2, splits a long text into parts with a concatenation
// header and sends the parts the modem has not confirmed yet (`progress`) in
// order, all under the message's one reference: the one `progress` holds, or a
// new one from nextRef, recorded before its first part goes. Each part the modem
// confirms is recorded before the next goes, so that no part it took is sent
// again, neither after a refused part nor after a restart. True once every part
// is confirmed; the first part not confirmed, or not recorded, ends the attempt.
bool SendMessageParts(const packet& msg, MessageProgress& progress, const SendPduFn& sendPdu,
                      const NextRefFn& nextRef, const RecordProgressFn& record);

// The same for a message nothing was sent of, and whose progress is kept by no one.
bool SendMessageText(const packet& msg, const SendPduFn& sendPdu, const NextRefFn& nextRef);

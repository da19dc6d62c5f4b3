/*
 * Sends one packet's text as a single SMS or as a concatenated series. The coding is chosen once
 * for the whole text, the text is split into parts, and each part becomes a submit PDU handed to
 * sendPdu. For a series, the progress keeps the reference and a bitmask of confirmed parts, and
 * record is called after each change, so a later attempt sends only the parts still unconfirmed.
 */
#include "server/modem/send_message.h"

#include <vector>

#include "protocol/packet.h"
#include "sms/hex_text.h"
#include "sms/sms_coding.h"
#include "sms/tsms.h"

namespace {

bool BuildAndSend(std::string_view text, std::string_view number, std::string udh, int coding,
                  const SendPduFn& sendPdu) {
  TSMS sms;
  sms.text = std::string(text);
  sms.number = std::string(number);
  sms.udh = std::move(udh);
  sms.codingReq = coding;
  return sendPdu(sms.BuildSubmitPdu());
}

// Confirmed reads false for any part at or past this index, and such parts set no bit.
constexpr std::size_t kRecordedParts = 32;  // bits of MessageProgress::partsSent; a text has at most 17

bool Confirmed(const MessageProgress& progress, std::size_t part) {
  return part < kRecordedParts && ((progress.partsSent >> part) & 1u) != 0;
}

}  // namespace

bool SendMessageParts(const packet& msg, MessageProgress& progress, const SendPduFn& sendPdu,
                      const NextRefFn& nextRef, const RecordProgressFn& record) {
  const std::string_view text = msg.text();
  const SmsCoding rule = ChooseSmsCoding(text);
  const int coding = rule.ucs2 ? 2 : 0;
  const std::vector<std::string_view> parts = SmsParts(text, rule);
  // A single part carries no concatenation header, takes no reference and records no progress: it
  // is one PDU and its result.
  if (parts.size() == 1) return BuildAndSend(text, msg.number(), "", coding, sendPdu);

  if (!progress.hasReference) {
    // The parts left after a refusal or a restart go under the same reference,
    // so the phone joins them with those it has: the reference is kept first.
    progress.reference = static_cast<std::uint8_t>(std::stoi(nextRef(), nullptr, 16));
    progress.hasReference = true;
    if (!record(progress)) return false;
  }
  // As an example, reference 0x2A and three parts give "0500032A03", and the loop appends each
  // part's number, so part 2 goes with "0500032A0302".
  const std::string header = "050003" + ToHex(progress.reference, 2) + ToHex(static_cast<unsigned>(parts.size()), 2);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (Confirmed(progress, i)) continue;
    if (!BuildAndSend(parts[i], msg.number(), header + ToHex(static_cast<unsigned>(i + 1), 2), coding, sendPdu))
      return false;
    if (i < kRecordedParts) {
      progress.partsSent |= 1u << i;
      if (!record(progress)) return false;
    }
  }
  return true;
}

bool SendMessageText(const packet& msg, const SendPduFn& sendPdu, const NextRefFn& nextRef) {
  MessageProgress progress;
  return SendMessageParts(msg, progress, sendPdu, nextRef, [](const MessageProgress&) { return true; });
}

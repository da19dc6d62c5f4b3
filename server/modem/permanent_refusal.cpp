#include "server/modem/permanent_refusal.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/text_lines.h"
#include "server/modem/modem_lines.h"

namespace {

// The message service's causes that stay whatever the time: the network's
// (RP-Cause) and the service centre's (TP-Failure-Cause). Congestion, a
// destination out of service, a busy or failing centre and the modem's own
// errors (3xx, a PDU it misread) may pass, and are retried a bounded number of
// times instead.
constexpr int kPermanent[] = {
    1,    // unassigned number
    8,    // operator determined barring
    10,   // call barred
    21,   // short message transfer rejected
    29,   // facility rejected
    30,   // unknown subscriber
    50,   // requested facility not subscribed
    69,   // requested facility not implemented
    95,   // invalid message
    96,   // invalid mandatory information
    97,   // message type non-existent
    98,   // message not compatible with the protocol state
    99,   // information element non-existent
    111,  // protocol error
    128,  // telematic interworking not supported
    129,  // short message type 0 not supported
    130,  // cannot replace short message
    143,  // unspecified protocol identifier error
    144,  // data coding scheme not supported
    145,  // message class not supported
    159,  // unspecified data coding scheme error
    176,  // TPDU not supported
    193,  // no service centre subscription
    195,  // invalid destination address
    196,  // destination barred
    197,  // rejected as a duplicate
    198,  // validity period format not supported
    199,  // validity period not supported
};

}  // namespace

bool PermanentRefusal(std::string_view final) {
  constexpr std::string_view kPrefix = "+CMS ERROR:";
  if (!StartsWithNoCase(final, kPrefix)) return false;
  const std::string_view code = TrimSpaces(final.substr(kPrefix.size()));
  int value = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (ec != std::errc() || end != code.data() + code.size()) return false;
  return std::find(std::begin(kPermanent), std::end(kPermanent), value) != std::end(kPermanent);
}

/*
 * Says a modem trouble on standard error only after kSaidAfter failed tries in a row, and says
 * that it cleared only when the trouble had been said.
 */
#include "server/modem/modem_trouble_report.h"

#include "server/modem/port_open_report.h"

namespace {

std::string Modem(int comNumber) { return "trelmsrv: the modem on " + ComPortShown(comNumber); }

}  // namespace

void ModemTroubleReport::Failed(int comNumber, const std::string& why) {
  // With kSaidAfter at 3, the first two failures in a row return unsaid.
  if (++inARow_ < kSaidAfter) return;
  said_ = true;
  line_.Say(Modem(comNumber) + " " + trouble_ + ": " + why);
}

void ModemTroubleReport::Cleared(int comNumber) {
  inARow_ = 0;
  if (!said_) return;
  said_ = false;
  line_.Clear();
  line_.Say(Modem(comNumber) + " " + cleared_);
  line_.Clear();
}

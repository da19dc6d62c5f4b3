#pragma once
// Why the modem sends nothing, on standard error once per cause with its COM
// name and device, and when that cleared:
//   trelmsrv: the modem on COM5 (/dev/ttyUSB2) is not ready: AT+CMGF=0 answered ERROR
//   trelmsrv: the modem on COM5 (/dev/ttyUSB2) is ready again
//   trelmsrv: the modem on COM5 (/dev/ttyUSB2) refuses every send: +CMS ERROR: 331
//   trelmsrv: the modem on COM5 (/dev/ttyUSB2) sends again
// A trouble is said once it has lasted a few tries in a row: one refused send
// or one missed check is no news, a modem that never gets ready is.
#include <string>
#include <utility>

#include "platform/once_per_cause.h"

class ModemTroubleReport {
 public:
  // The tries in a row that make a trouble worth saying.
  static constexpr int kSaidAfter = 3;

  // trouble: "is not ready"; cleared: "is ready again".
  ModemTroubleReport(std::string trouble, std::string cleared)
      : trouble_(std::move(trouble)), cleared_(std::move(cleared)) {}

  // A try on COM `comNumber` failed, for `why`.
  void Failed(int comNumber, const std::string& why);
  // A try went right: said when the trouble was.
  void Cleared(int comNumber);

 private:
  const std::string trouble_;
  const std::string cleared_;
  int inARow_ = 0;
  bool said_ = false;
  OncePerCause line_;
};

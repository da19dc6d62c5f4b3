/*
 * Builds the one line said when a COM port will not open, naming its number, its registered device
 * and a short cause, and says it through OncePerCause, so a repeated cause stays silent until
 * Opened clears it.
 */
#include "server/modem/port_open_report.h"

#include <string>

#include "platform/com_port_names.h"
#include "serial/base/deva_exceptions.h"
#include "serial/base/result_codes.h"

namespace {

std::string Reason(const std::exception& failure) {
  // Known result codes get a short cause; any other failure shows the exception's own text.
  switch (XlatException(failure)) {
    case ecBadId: return "no such device";
    case ecAlreadyOpen: return "in use by another program";
    case ecAccessDenied: return "permission denied";
    default: return failure.what();
  }
}

}  // namespace

std::string ComPortShown(int comNumber) {
  const auto device = ComDevicePath(comNumber, ComRegistryFile());
  return "COM" + std::to_string(comNumber) + " (" + (device ? *device : std::string("no device registered")) + ")";
}

void PortOpenReport::Failed(int comNumber, const std::exception& failure) {
  said_.Say("trelmsrv: cannot open " + ComPortShown(comNumber) + ": " + Reason(failure));
}

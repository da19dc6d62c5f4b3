/*
 * Runs one modem look per timer tick. With no worker it searches the allowed ports and opens the
 * modem's. With a worker whose port has failed to open for goneFor, it collects every port the
 * modem is found on and moves the worker to the first of them only when its current port is not
 * among them. After either path, the port is announced once per change.
 */
#include "server/modem_search.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/com_port_names.h"
#include "platform/stderr_lines.h"
#include "server/find_modem_port.h"
#include "server/modem/modem_worker.h"
#include "server/open_modem_port.h"
#include "server/server_core.h"

std::optional<std::string> ModemSearch::Look() {
  std::optional<std::string> failure;
  try {
    LookForModem();
    lastFailure_.clear();
  } catch (const std::exception& e) {
    // Only a failure text unlike the previous one is returned; a successful look clears it, so the
    // same failure after a recovery is reported again.
    if (e.what() != lastFailure_) failure = lastFailure_ = e.what();
  }
  SayPort();
  return failure;
}

void ModemSearch::LookForModem() {
  ModemWorker* modem = core_.Modem();
  if (modem == nullptr) {
    const std::string whyNone = FindModemPort(core_, [this](int comNumber) { return OpenModemPort(core_, comNumber); });
    // Said once for each cause; the port the modem is found on says it cleared.
    if (whyNone.empty())
      noModem_.Clear();
    else
      noModem_.Say("trelmsrv: no modem found among the allowed ports: " + whyNone);
    return;
  }
  const auto failingSince = modem->PortFailingSince();
  if (!failingSince || ModemDialogue::Clock::now() - *failingSince < goneFor_) return;
  std::vector<int> found;
  // Here the callback only collects the port numbers it is given and returns true.
  FindModemPort(core_, [&](int comNumber) {
    found.push_back(comNumber);
    return true;
  });
  // Where the modem still is, its port fails for another reason: it stays there.
  if (!found.empty() && std::find(found.begin(), found.end(), modem->PortNumber()) == found.end())
    modem->UsePort(found.front());
}

void ModemSearch::SayPort() {
  const ModemWorker* modem = core_.Modem();
  const int port = modem != nullptr ? modem->PortNumber() : 0;
  if (port == 0 || port == saidPort_) return;
  saidPort_ = port;
  std::string said = "trelmsrv: the modem is on COM" + std::to_string(port);
  if (const std::optional<std::string> device = ComDevicePath(port, core_.FilePath(kRegistryFile)))
    said += " (" + *device + ")";
  StderrPrintf("%s\n", said.c_str());
}

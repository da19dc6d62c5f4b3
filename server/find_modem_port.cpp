#include "server/find_modem_port.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/message_window.h"
#include "platform/registry.h"
#include "platform/registry_devices.h"
#include "server/server_core.h"

namespace {

constexpr const char* kModemDeviceKeys[] = {
    "\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_c251&Pid_b6e4",
    "\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_ffff&Pid_b6e4",
};
constexpr const char* kSerialCommKey = "\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kDeviceMapSection = "DEVICEMAP";

// The port names of every instance of the modem's USB devices, in registry order.
std::vector<std::string> ModemPortNames(TRegistry& reg) {
  std::vector<std::string> candidates;
  for (const char* deviceKey : kModemDeviceKeys) {
    if (!reg.OpenKeyReadOnly(deviceKey)) continue;
    const std::vector<std::string> instances = reg.GetKeyNames();
    reg.CloseKey();
    for (const auto& instance : instances) {
      if (!reg.OpenKeyReadOnly(std::string(deviceKey) + "\\" + instance + "\\Device Parameters")) continue;
      if (reg.GetDataType("PortName") == RegDataType::String) candidates.push_back(reg.ReadString("PortName"));
      reg.CloseKey();
    }
  }
  return candidates;
}

// "COM12" gives 12. Anything after the first three characters that is not a
// decimal port number is refused rather than cut down to a different port.
int PortNumber(const std::string& portName) {
  const std::string digits = portName.size() > 3 ? portName.substr(3) : "";
  const bool decimal = !digits.empty() && digits.size() <= 5 &&
                       std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long number = decimal ? std::stol(digits) : -1;
  if (number < 0 || number > 0xFFFF) throw std::invalid_argument("'" + portName + "' is not COM and a port number");
  return static_cast<int>(number);
}

// The machine's own devices are there by the device tree's word; one declared
// by hand is there when its path is (a by-id link that leads nowhere is not).
class PresentDevices {
 public:
  PresentDevices() {
    for (const UsbSerialDevice& d : ListUsbSerialDevices()) listed_.insert(d.devicePath);
  }
  bool operator()(const std::string& path) const {
    std::error_code error;
    return listed_.count(path) != 0 || std::filesystem::exists(path, error);
  }

 private:
  std::set<std::string> listed_;
};

// Why none of the modem's ports was handed over, each port by its COM name and device.
std::string WhyNone(const std::vector<std::string>& modemPorts, const IniFile& config,
                    const std::map<std::string, std::vector<std::string>>& devices,
                    const std::set<std::string>& goneDevices) {
  std::vector<std::string> why;
  const auto deviceProblem = [&](const std::string& port) -> std::string {
    const auto found = devices.find(port);
    if (found == devices.end()) return "no device is registered for it";
    std::string gone;
    for (const std::string& path : found->second)
      if (goneDevices.count(path) != 0) gone += (gone.empty() ? "" : ", ") + path;
    return gone.empty() ? "" : "its device " + gone + " does not exist";
  };
  std::set<std::string> modemSet(modemPorts.begin(), modemPorts.end());
  for (const std::string& port : modemSet) {
    if (config.ReadString(kDeviceMapSection, port, "").empty()) {
      why.push_back(port + " is the modem's port, but Config.ini does not allow it (" +
                    (config.KeyExists(kDeviceMapSection, port) ? port + "= is empty" : "no " + port + "=") +
                    " under [DEVICEMAP])");
      continue;
    }
    if (const std::string problem = deviceProblem(port); !problem.empty())
      why.push_back(port + " is the modem's port, but " + problem);
  }
  bool anyAllowed = false;
  for (const auto& [port, value] : config.ReadSectionValues(kDeviceMapSection)) {
    if (value.empty() || modemSet.count(port) != 0) {
      anyAllowed = anyAllowed || !value.empty();
      continue;
    }
    anyAllowed = true;
    std::string problem = deviceProblem(port);
    if (problem.empty()) problem = "no modem's USB device (c251:b6e4, ffff:b6e4) is named " + port;
    const auto found = devices.find(port);
    const std::string shown = found != devices.end() ? port + " (" + found->second.front() + ")" : port;
    why.push_back(shown + " is allowed, but " + problem);
  }
  if (modemPorts.empty()) why.push_back("no modem's USB device (c251:b6e4, ffff:b6e4) is registered");
  if (!anyAllowed) why.push_back("Config.ini allows no port under [DEVICEMAP]");
  std::string out;
  for (const std::string& w : why) out += (out.empty() ? "" : "; ") + w;
  return out;
}

}  // namespace

std::string FindModemPort(ServerCore& core, const OpenModemPortFn& openModemPort) {
  TRegistry reg(core.FilePath(kRegistryFile));
  const IniFile config(core.FilePath(kConfigFile));
  std::vector<std::string> candidates = ModemPortNames(reg);
  const std::vector<std::string> modemPorts = candidates;
  const PresentDevices present;
  std::map<std::string, std::vector<std::string>> devices;  // COM name -> the device paths registered for it
  std::set<std::string> goneDevices;
  bool handed = false;

  if (reg.OpenKey(kSerialCommKey, false)) {
    for (const auto& name : reg.GetValueNames()) {
      const std::string portName = reg.ReadString(name);
      devices[portName].push_back(name);
      // A device that has gone (a modem back under another name) is no candidate.
      if (!present(name)) {
        goneDevices.insert(name);
        continue;
      }
      // Each candidate answers one serial port: a port name found twice among the
      // modems matches two ports of that name, not one port twice.
      const auto match = std::find(candidates.begin(), candidates.end(), portName);
      if (match != candidates.end()) {
        candidates.erase(match);
        if (!config.ReadString(kDeviceMapSection, portName, "").empty()) {
          handed = true;
          openModemPort(PortNumber(portName));
        }
      }
      ProcessWindowMessages();
    }
  }
  return handed ? "" : WhyNone(modemPorts, config, devices, goneDevices);
}

#pragma once
// The search for the GSM modem's serial port, run two seconds after start and
// again while the server looks for its modem (ModemSearch).
#include <functional>
#include <string>

class ServerCore;

// Opens the modem's port by its COM number and starts the modem worker on it
// (OpenModemPort). False when a modem port is already open: the server drives one
// modem only.
using OpenModemPortFn = std::function<bool(int comNumber)>;

// Collects the port names of the USB devices registered under the modem's two
// vendor/product ids, then walks the system's serial ports in the order the
// registry lists them. A port that is a modem's, whose device is there and that
// Config.ini allows in section DEVICEMAP (any non-empty value) is handed to
// openModemPort. Without a modem the server goes on serving clients and keeps
// their messages queued. Throws when an allowed port's name is not three
// letters and a port number; the ports after it are then not looked at.
//
// Returns "" when a port was handed over; else why none was, for the operator,
// each port by its COM name and device ("COM9 is allowed, but no device is
// registered for it; COM7 is the modem's port, but Config.ini does not allow it
// (COM7= is empty under [DEVICEMAP])").
std::string FindModemPort(ServerCore& core, const OpenModemPortFn& openModemPort);

/*
 * Reads the CONNECTION section into a ServerConfig, each key falling back to the struct's default.
 * Also builds the start-up notes about the same file: a byte-order mark, values that are not a
 * number, and logins being off.
 */
#include "server/clients/server_config.h"

#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "server/store/queue_file_report.h"

namespace {
constexpr const char* kSection = "CONNECTION";
}

ServerConfig ReadServerConfig(const std::string& configPath) {
  const IniFile ini(configPath);
  ServerConfig c;
  c.Timeout = ini.ReadInteger(kSection, "Timeout", c.Timeout);
  c.UCNT = ini.ReadInteger(kSection, "UCNT", c.UCNT);
  c.EthernetPort = ini.ReadInteger(kSection, "EthernetPort", c.EthernetPort);
  // The default goes in as 0 or 1; any nonzero number read back is true.
  c.NeedReg = ini.ReadInteger(kSection, "NeedReg", c.NeedReg ? 1 : 0) != 0;
  c.CheckMail = ini.ReadInteger(kSection, "CheckMail", c.CheckMail ? 1 : 0) != 0;
  return c;
}

std::vector<std::string> ServerConfigNotes(const std::string& configPath, const ServerConfig& config) {
  std::vector<std::string> notes;
  const FileContents read = ReadFileContents(configPath);
  if (read.status == ReadStatus::Read && read.bytes.starts_with("\xEF\xBB\xBF"))
    notes.push_back("trelmsrv: " + configPath +
                    " starts with a UTF-8 byte-order mark, which hides its first section; the settings there "
                    "keep their defaults (the file is Windows-1251, without a mark)");
  const IniFile ini(configPath);
  // A fresh ServerConfig supplies the defaults the notes quote, whatever config holds.
  const ServerConfig defaults;
  const struct {
    const char* key;
    std::int32_t def;
  } keys[] = {{"Timeout", defaults.Timeout},
              {"UCNT", defaults.UCNT},
              {"EthernetPort", defaults.EthernetPort},
              {"NeedReg", defaults.NeedReg ? 1 : 0},
              {"CheckMail", defaults.CheckMail ? 1 : 0}};
  for (const auto& k : keys) {
    if (!ini.KeyExists(kSection, k.key)) continue;
    // A number reads the same whatever the default; anything else gives the default.
    if (ini.ReadInteger(kSection, k.key, 0) == ini.ReadInteger(kSection, k.key, 1)) continue;
    notes.push_back("trelmsrv: " + configPath + ": " + k.key + "=" + Printable(ini.ReadString(kSection, k.key, "")) +
                    " is not a 32-bit number, decimal or 0x hexadecimal; its default, " + std::to_string(k.def) +
                    ", holds");
  }
  // Decided from the config passed in, not from the file read here.
  if (!config.NeedReg)
    notes.push_back("trelmsrv: clients are not asked to log in (NeedReg=1 in the [CONNECTION] section of " +
                    configPath + " asks for it)");
  return notes;
}

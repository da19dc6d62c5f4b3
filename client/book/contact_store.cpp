/*
 * Reads and writes the address book as an INI file through IniFile, building the path with
 * AddressBookPath and opening the file anew in each public function. Lookups turn section entries
 * into Contact rows through AppendMatches, which filters by name prefix with NameStartsWith.
 * ListEveryGroup serves both the full listing and name-only searches, and it deletes empty groups
 * as it goes. Writes and deletes each touch one key, and ReplaceContact combines them.
 */
#include "client/book/contact_store.h"

#include "platform/file_io.h"
#include "platform/ini_file.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Entries is taken by value so its strings can be moved into each Contact. An empty prefix keeps
// every entry; prefix "iv" keeps "Ivanov" and drops "Petrov".
void AppendMatches(Entries entries, std::string_view group, std::string_view name,
                   std::vector<Contact>& out) {
  for (auto& [number, contactName] : entries) {
    if (!NameStartsWith(contactName, name)) continue;
    out.push_back(Contact{std::move(contactName), std::move(number), std::string(group)});
  }
}

// Every group in file order, erasing those without numbers.
std::vector<Contact> ListEveryGroup(std::string_view appDir, std::string_view name) {
  IniFile ini(AddressBookPath(appDir));
  std::vector<Contact> out;
  for (const auto& group : ini.ReadSections()) {
    Entries entries = ini.ReadSectionValues(group);
    // Empty groups are removed only on this path; FindContacts with a named group leaves an empty
    // section in the file.
    if (entries.empty()) {
      ini.EraseSection(group);
      continue;
    }
    AppendMatches(std::move(entries), group, name, out);
  }
  return out;
}

}  // namespace

std::string AddressBookPath(std::string_view appDir) { return PathJoin(appDir, "ab.db"); }

std::vector<std::string> ReadGroupNames(std::string_view appDir) {
  return IniFile(AddressBookPath(appDir)).ReadSections();
}

std::vector<Contact> ReadAllContacts(std::string_view appDir) { return ListEveryGroup(appDir, {}); }

std::vector<Contact> FindContacts(std::string_view appDir, std::string_view name, std::string_view group) {
  // With no group given, the search covers the whole file and may delete empty groups.
  if (group.empty()) return ListEveryGroup(appDir, name);
  std::vector<Contact> out;
  AppendMatches(IniFile(AddressBookPath(appDir)).ReadSectionValues(group), group, name, out);
  return out;
}

std::optional<Contact> ContactWithNumber(std::string_view appDir, std::string_view group, std::string_view number) {
  const IniFile ini(AddressBookPath(appDir));
  // KeyExists is checked first, so a number stored with an empty name still yields a Contact
  // rather than nothing.
  if (!ini.KeyExists(group, number)) return std::nullopt;
  return Contact{ini.ReadString(group, number, ""), std::string(number), std::string(group)};
}

bool WriteContact(std::string_view appDir, std::string_view group, std::string_view number,
                  std::string_view name) {
  return IniFile(AddressBookPath(appDir)).WriteString(group, number, name);
}

bool DeleteContact(std::string_view appDir, std::string_view group, std::string_view number) {
  return IniFile(AddressBookPath(appDir)).DeleteKey(group, number);
}

bool ReplaceContact(std::string_view appDir, const Contact& old, const Contact& now) {
  if (!WriteContact(appDir, now.group, now.number, now.name)) return false;
  // Same section and key: the write above already replaced the name.
  if (AnsiEqualNoCase(old.group, now.group) && AnsiEqualNoCase(old.number, now.number)) return true;
  // Reached only when group or number differ without regard to case; otherwise this delete would
  // remove the entry just written.
  return DeleteContact(appDir, old.group, old.number);
}

bool NameStartsWith(std::string_view name, std::string_view prefix) {
  // This guard keeps substr within bounds: "Ann" with prefix "Anna" is false, and an empty prefix
  // is always true.
  if (name.size() < prefix.size()) return false;
  return AnsiEqualNoCase(name.substr(0, prefix.size()), prefix);
}

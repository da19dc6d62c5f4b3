#include "server/modem/message_ref.h"

#include <ctime>
#include <exception>
#include <random>

#include "platform/registry.h"
#include "sms/hex_text.h"

namespace {

constexpr int kLastRef = 255;

int Following(int ref) { return ref >= kLastRef ? 1 : ref + 1; }

}  // namespace

std::string MessageRefCounter::NextMessageRef() {
  std::minstd_rand random(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  int ref = static_cast<int>(random() % 252) + 1;
  bool saved = false;
  TRegistry reg(registryFile_);
  try {
    if (reg.OpenKey("\\SOFTWARE\\Trelm\\SMSConfig", true)) {
      unreadable_.Clear();
      if (reg.ValueExists("MessageRef")) ref = reg.ReadInteger("MessageRef");
      if (ref < 0 || ref >= kLastRef) ref = 0;
      ++ref;
      // What the file holds is behind the count while its write-backs fail.
      if (last_ && unsaved_) ref = Following(*last_);
      try {
        reg.WriteInteger("MessageRef", ref);
        reg.CloseKey();
        saved = true;
        unsaved_ = false;
        unsavable_.Clear();
      } catch (const std::exception& e) {
        unsavable_.Say("trelmsrv: cannot save MessageRef in " + registryFile_ + ": " + e.what() +
                       "; message references are counted in memory until it can be saved");
      }
    } else if (!reg.FileRead().Usable()) {
      unreadable_.Say("trelmsrv: cannot read " + registryFile_ + ": " + ReadFailureReason(reg.FileRead()) +
                      "; message references are counted in memory until it can be read");
    }
  } catch (const std::exception&) {
    // A value of another type: the reference keeps what it held; sending goes on.
  }
  // Whatever the file does, no reference repeats within a run: two long messages
  // under one reference would be joined by the phone.
  if (!saved && last_) ref = Following(*last_);
  unsaved_ = !saved;
  last_ = ref;
  return ToHex(static_cast<unsigned>(ref), 2);
}

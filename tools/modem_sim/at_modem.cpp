/*
 * AtModem turns the computer's bytes into the modem's answer bytes. Receive routes each byte to
 * command input or PDU input. A finished command line goes through Execute, and Answer frames the
 * result through Line, VendorLine, NoticeBeforeOk and Lowered, each shaped by the faults set in
 * faults_. The answer then reaches Respond, which either appends it to the current output or
 * queues it in held_ with a delay. A PDU ended by Ctrl-Z is decoded by FinishPdu and recorded in
 * sends_ before its confirmation or error is answered.
 */
#include "tools/modem_sim/at_modem.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include "tools/modem_sim/deliver_pdu.h"

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
constexpr char kBackspace = 0x08;
// Characters past this many are dropped, and the whole line is then answered ERROR instead of
// being executed.
constexpr std::size_t kMaxLine = 512;
// A service-centre address and the longest SMS-SUBMIT, in hexadecimal digits.
constexpr std::size_t kMaxPduDigits = 2 * (12 + 164);
// The largest length AT+CMGS accepts, in octets; 164 digit pairs are also the SMS-SUBMIT part of
// kMaxPduDigits.
constexpr int kMaxTpdu = 164;

}  // namespace

// Bytes from 0x20 up, including 0x7F and above, pass unchanged. For example, "AT\r" with a Ctrl-Z
// becomes "AT\\r\\x1A".
std::string VisibleText(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
      out += buf;
    } else out += c;
  }
  return out;
}

namespace {

// Blanks outside quotes dropped and letters outside quotes upper-cased, as a
// command line is read.
std::string Normalise(std::string_view line) {
  // Each quote flips the state before the test, so both quotes are kept. For example, at+cpms =
  // "sm" becomes AT+CPMS="sm", with the quoted text's case untouched.
  std::string out;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ' ') continue;
    out += quoted ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Only plain digits are read, with no sign. At most five digits keep the value within 99999, so it
// cannot overflow an int. "007" gives 7; an empty string or "-1" gives nothing.
std::optional<int> Decimal(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Empty fields are kept. "a,,b" gives {"a", "", "b"}, and an empty string gives one empty field.
std::vector<std::string_view> SplitParameters(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t comma; (comma = s.find(',')) != std::string_view::npos; s.remove_prefix(comma + 1))
    out.push_back(s.substr(0, comma));
  out.push_back(s);
  return out;
}

// One count of SimFaults: true when this send is affected.
bool Take(int& count) {
  // A count of 0 never affects a send. A positive count is used up one send at a time. A negative
  // count is never decremented, so it affects every send.
  if (count == 0) return false;
  if (count > 0) --count;
  return true;
}

std::string Describe(const DecodedSubmit& d) {
  std::string out = "to " + d.number + ", " + d.coding;
  if (d.concatenation)
    out += ", part " + std::to_string(d.concatenation->part) + " of " + std::to_string(d.concatenation->count) +
           ", reference " + std::to_string(d.concatenation->reference);
  return out + ": \"" + VisibleText(d.text) + "\"";
}

std::string CmsError(int code) { return "+CMS ERROR: " + std::to_string(code); }

// +CMS ERROR codes of the message service.
constexpr int kNotSupported = 303;
constexpr int kInvalidPdu = 304;
constexpr int kInvalidIndex = 321;

}  // namespace

// inPdu_ can change in the middle of a chunk, so "AT+CMGS=23\r" followed by digits in one write is
// split correctly between the two inputs. Output held back by Respond comes first, and this call's
// immediate bytes follow at 0 ms.
std::vector<SimOutput> AtModem::Receive(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (inPdu_) PduByte(c, out);
    else CommandByte(c, out);
  }
  std::vector<SimOutput> output = std::move(held_);
  held_.clear();
  if (!out.empty()) output.push_back({std::chrono::milliseconds(0), std::move(out)});
  return output;
}

void AtModem::CommandByte(char c, std::string& out) {
  // Control characters out of PDU input (an ESC, line noise) are no part of a command.
  if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != kBackspace) return;
  // While dozing, the bytes are only collected. At the first CR the line is logged and discarded,
  // and listening resumes with the next line.
  if (dozing_) {
    line_ += c;
    if (c != '\r') return;
    log_("< " + VisibleText(line_.substr(0, line_.size() - 1)) + "   (asleep: not heard)");
    line_.clear();
    dozing_ = false;
    return;
  }
  // Echo includes CR, LF and backspace exactly as received.
  if (echo_ && !faults_.silent) out += c;
  if (c == '\n') return;
  if (c == kBackspace) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  if (c != '\r') {
    if (line_.size() < kMaxLine) line_ += c;
    else lineTooLong_ = true;
    return;
  }
  // line_ is cleared after the move, so the next line starts empty whatever the moved-from string
  // holds.
  const std::string line = std::move(line_);
  const bool tooLong = lineTooLong_;
  line_.clear();
  lineTooLong_ = false;
  if (faults_.silent) {
    log_("< " + VisibleText(line) + "   (silent: no answer)");
    return;
  }
  // The test runs on the normalised line, so " at" and "At" count as commands.
  if (!StartsWith(Normalise(line), "AT")) {
    // Anything before a command prefix is noise on the line, as on any modem.
    if (!line.empty()) log_("< " + VisibleText(line) + "   (no AT prefix: ignored)");
    return;
  }
  log_("< " + VisibleText(line));
  std::string answer;
  if (tooLong) Answer(answer, {}, "ERROR");
  else Execute(line, answer);
  Respond(out, std::move(answer));
}

void AtModem::Respond(std::string& out, std::string answer) {
  // The delay set by the command just run is taken and reset here even when there is no answer. A
  // late delete therefore delays only its own answer, and it takes precedence over answerDelay.
  std::chrono::milliseconds late = std::exchange(late_, std::chrono::milliseconds(0));
  if (answer.empty()) return;
  if (late.count() == 0 && faults_.answerDelay.count() != 0) {
    late = faults_.answerDelay;
    log_("  (its answer comes " + std::to_string(late.count()) + " ms after the one before)");
  }
  if (late.count() == 0) {
    out += answer;
    return;
  }
  // What came before it goes now; what follows it goes after it.
  if (!out.empty()) held_.push_back({std::chrono::milliseconds(0), std::move(out)});
  out.clear();
  held_.push_back({late, std::move(answer)});
}

void AtModem::LeaveInPduInput() {
  // promptAt_ is not set here. Its default value lies long before now, so dropAfterPrompt loses no
  // digits of this input.
  inPdu_ = true;
  pduLength_ = 23;
  pdu_.clear();
  pduTooLong_ = false;
  log_("  (left in PDU input by another program)");
}

void AtModem::SetResultForm(bool verbose, bool quiet) {
  verbose_ = verbose;
  quiet_ = quiet;
  log_(std::string("  (left with results ") + (quiet ? "off: ATQ1)" : (verbose ? "in words)" : "as digits: ATV0)")));
}

void AtModem::KeepNewMessagesInPhone() {
  newToPhone_ = true;
  log_("  (new messages go to the phone's memory)");
}

void AtModem::Execute(const std::string& rawLine, std::string& out) {
  const std::string line = Normalise(rawLine);
  // CommandByte has already checked for the "AT" prefix, so at least two characters are there to
  // skip.
  const std::string_view body = std::string_view(line).substr(2);
  for (const std::string& never : faults_.unanswered)
    if (StartsWith(body, never)) return log_("  (never answered)");
  if (body.empty()) return Answer(out, {}, "OK");
  // Basic commands, several in one line ("ATQ0V1"): echo, quiet, verbose.
  if (body.find_first_not_of("EQV01") == std::string_view::npos && std::isalpha(static_cast<unsigned char>(body[0]))) {
    for (std::size_t i = 0; i < body.size();) {
      const char command = body[i++];
      if (command != 'E' && command != 'Q' && command != 'V') return Answer(out, {}, "ERROR");
      const bool on = i < body.size() && body[i] == '1';
      if (i < body.size() && (body[i] == '0' || body[i] == '1')) ++i;
      (command == 'E' ? echo_ : command == 'Q' ? quiet_ : verbose_) = on;
    }
    return Answer(out, {}, "OK");
  }
  if (StartsWith(body, "+CMEE=")) {
    if (faults_.notSupportWord) return Answer(out, {}, "ERROR");
    const auto mode = Decimal(body.substr(6));
    // Only modes 0 to 2 are accepted.
    return Answer(out, {}, mode && *mode <= 2 ? "OK" : "ERROR");
  }
  if (StartsWith(body, "+CMGF=")) {
    // PDU mode only: text mode is a mode this modem does not have.
    const std::string_view mode = body.substr(6);
    if (mode == "0" && faults_.refusePduMode) return Answer(out, {}, "ERROR");
    return Answer(out, {}, mode == "0" ? "OK" : (mode == "1" ? CmsError(kNotSupported) : "ERROR"));
  }
  if (StartsWith(body, "+CPMS=")) {
    const auto storages = SplitParameters(body.substr(6));
    if (storages.size() > 3) return Answer(out, {}, "ERROR");
    // Normalise keeps quoted case, so "sm" is refused along with any other storage.
    for (std::string_view s : storages)
      if (s != "\"SM\"") return Answer(out, {}, CmsError(kNotSupported));
    // Only a command naming all three storages moves new messages back to the SIM.
    if (storages.size() == 3 && newToPhone_) {
      newToPhone_ = false;
      log_("  (new messages go to the SIM from now on)");
    }
    // The same used and capacity figures are reported for all three storages.
    const std::string used = std::to_string(sim_.Used()) + "," + std::to_string(SimCard::kCapacity);
    return Answer(out, {"+CPMS: " + used + "," + used + "," + used}, "OK");
  }
  if (StartsWith(body, "+CMGS=")) {
    const auto length = Decimal(body.substr(6));
    if (!length || *length < 1 || *length > kMaxTpdu) return Answer(out, {}, "ERROR");
    inPdu_ = true;
    pduLength_ = *length;
    pdu_.clear();
    pduTooLong_ = false;
    droppedDigits_ = 0;
    promptAt_ = std::chrono::steady_clock::now();
    // The prompt contains a NUL, so the string is built with an explicit length of 5 bytes. No
    // final result follows the prompt; Respond treats the prompt as this command's answer.
    out += faults_.noiseBytes ? std::string("\r\n\0> ", 5) : std::string("\r\n> ");
    log_("> (prompt for the PDU)");
    VendorLine(out);
    return;
  }
  if (body == "+CMGL" || StartsWith(body, "+CMGL=")) {
    // Without a status a listing in PDU mode is of the unread messages.
    const auto stat = body == "+CMGL" ? std::optional<int>(0) : Decimal(body.substr(6));
    if (!stat || *stat > 4) return Answer(out, {}, "ERROR");
    return List(*stat, out);
  }
  // The index is checked before deleting. The message is deleted at once, and late_ delays only
  // the OK.
  if (StartsWith(body, "+CMGD=")) {
    const auto index = Decimal(body.substr(6));
    if (!index) return Answer(out, {}, "ERROR");
    if (!SimCard::ValidIndex(*index)) return Answer(out, {}, CmsError(kInvalidIndex));
    sim_.Delete(*index);
    if (faults_.lateDeletes.count() != 0) {
      log_("  (its answer comes " + std::to_string(faults_.lateDeletes.count()) + " ms late)");
      late_ = faults_.lateDeletes;
    }
    return Answer(out, {}, "OK");
  }
  // Any other command is answered ERROR.
  Answer(out, {}, "ERROR");
}

void AtModem::List(int stat, std::string& out) {
  std::vector<std::string> lines;
  const auto notice = [&] {
    auto [line, pdu] = NextPduNotice();
    lines.push_back(std::move(line));
    lines.push_back(std::move(pdu));
  };
  // The inner stat, the listed message's own status, shadows the requested stat.
  for (const StoredSms& sms : sim_.List(stat)) {
    const std::string index = std::to_string(sms.index);
    const std::string stat = std::to_string(sms.stat);
    const std::string length = std::to_string(TpduLength(sms.pdu));
    switch (faults_.headerSpacing) {
      case 1: lines.push_back("+CMGL:" + index + "," + stat + ",," + length); break;
      case 2: lines.push_back("+CMGL: " + index + ", " + stat + ", , " + length); break;
      default: lines.push_back("+CMGL: " + index + "," + stat + ",," + length); break;
    }
    // The notice goes between the header and the PDU, using the index last stored.
    if (faults_.unsolicited) lines.push_back("+CMTI: \"SM\"," + std::to_string(sim_.LastStored()));
    // listedWithNotice_ is set once and never cleared in this code, so only one listing ever
    // receives this message.
    if (faults_.directDelivery && !listedWithNotice_) {
      // A message as long as the listed one: taken for it, it would pass for whole.
      auto [line, pdu] = DirectMessage(TpduLength(sms.pdu));
      lines.push_back(std::move(line));
      lines.push_back(std::move(pdu));
      listedWithNotice_ = true;
    }
    std::string pdu = sms.pdu;
    if (faults_.lowercaseListing)
      for (char& c : pdu) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lines.push_back(std::move(pdu));
    // After each listed PDU comes a notice, alternating "+CMT" and "+CDS".
    if (faults_.directDelivery) notice();
  }
  Answer(out, lines, "OK");
}

std::pair<std::string, std::string> AtModem::NextPduNotice() {
  // exchange returns the old value and flips it. cmtNext_ starts true, so the first notice is a
  // "+CMT" and later notices alternate.
  if (std::exchange(cmtNext_, !cmtNext_)) return DirectMessage(0);
  std::string pdu(kSimStatusReport);
  return {"+CDS: " + std::to_string(TpduLength(pdu)), std::move(pdu)};
}

// With length 0 the fixed text is kept. Otherwise, runs of 1 to 160 'x' are tried until the TPDU
// length matches; if none matches, the last one built (160 'x') is used.
std::pair<std::string, std::string> AtModem::DirectMessage(int length) {
  const SmsTime time{2026, 3, 12, 9, 0, 0, 12};
  std::string pdu = BuildDeliverPdu({"+79167770000", "Delivered straight", time});
  // Every length a listed message has is that of some run of 7-bit letters.
  for (std::size_t n = 1; n <= 160 && length != 0 && TpduLength(pdu) != length; ++n)
    pdu = BuildDeliverPdu({"+79167770000", std::string(n, 'x'), time});
  return {"+CMT: ," + std::to_string(TpduLength(pdu)), std::move(pdu)};
}

void AtModem::PduByte(char c, std::string& out) {
  // PDU digits are echoed, but Ctrl-Z and ESC are not.
  if (c != kCtrlZ && c != kEsc && echo_ && !faults_.silent) out += c;
  if (c == kCtrlZ || c == kEsc) {
    inPdu_ = false;
    std::string answer;
    if (c == kCtrlZ) {
      FinishPdu(answer);
    } else {
      log_("< " + VisibleText(pdu_) + "<ESC>   (cancelled)");
      if (!faults_.silent) Answer(answer, {}, "OK");
    }
    return Respond(out, std::move(answer));
  }
  if (c == '\r' || c == '\n') return;
  // Digits within dropAfterPrompt of the prompt are counted but never stored. FinishPdu reports
  // the count.
  if (faults_.dropAfterPrompt.count() != 0 && std::chrono::steady_clock::now() - promptAt_ < faults_.dropAfterPrompt) {
    ++droppedDigits_;
    return;
  }
  // Digits past the cap are dropped, and the whole PDU is refused at Ctrl-Z.
  if (pdu_.size() < kMaxPduDigits) pdu_ += c;
  else pduTooLong_ = true;
}

void AtModem::FinishPdu(std::string& out) {
  // A silent modem records no send in sends_.
  if (faults_.silent) {
    log_("< " + VisibleText(pdu_) + "<Ctrl-Z>   (silent: no answer)");
    return;
  }
  log_("< " + VisibleText(pdu_) + "<Ctrl-Z>");
  if (droppedDigits_ != 0)
    log_("  (" + std::to_string(droppedDigits_) + " digits lost: they came right after the prompt)");
  SimSend send;
  send.pdu = pdu_;
  send.length = pduLength_;
  // An over-long PDU is not decoded. Its problem text alone makes it refused with a 304 error.
  send.decoded = pduTooLong_ ? DecodedSubmit{"longer than any SMS-SUBMIT", "", "", "", std::nullopt}
                             : DecodeSubmitPdu(pdu_, pduLength_);
  if (!send.decoded.problem.empty()) {
    log_("  refused: " + send.decoded.problem);
    send.result = CmsError(kInvalidPdu);
  } else {
    log_("  " + Describe(send.decoded));
    if (faults_.directDelivery) {
      const auto [notice, pdu] = NextPduNotice();
      out += "\r\n" + notice + "\r\n" + pdu + "\r\n";
      log_("> " + notice);
      log_("> " + pdu);
    }
    if (Take(faults_.noticeSends)) {
      const std::string notice = "+CMTI: \"SM\"," + std::to_string(sim_.LastStored());
      out += "\r\n" + notice + "\r\n";
      log_("> " + notice);
    }
    // sendsBeforeErrors counts down only while errors are still due. With 2 and 1, two sends are
    // confirmed and the third gets the error.
    if (faults_.sendsBeforeErrors > 0 && faults_.cmsErrorSends != 0) {
      --faults_.sendsBeforeErrors;
      send.result = "+CMGS: " + std::to_string(nextReference_);
      // References wrap from 255 back to 0.
      nextReference_ = (nextReference_ + 1) % 256;
    } else if (Take(faults_.cmsErrorSends)) {
      send.result = CmsError(faults_.cmsError);
    } else {
      send.result = "+CMGS: " + std::to_string(nextReference_);
      nextReference_ = (nextReference_ + 1) % 256;
    }
  }
  const bool sent = StartsWith(send.result, "+CMGS:");
  sends_.push_back(send);
  // This case is framed as an information line with no final result and no OK.
  if (sent && faults_.noOkAfterConfirmation) {
    out += "\r\n";
    Line(out, Lowered(send.result), false);
    log_("> " + send.result + "   (no OK after it)");
  } else if (sent) {
    Answer(out, {send.result}, "OK");
  } else {
    Answer(out, {}, send.result);
  }
}

std::string AtModem::Lowered(std::string line) const {
  if (faults_.lowercaseAnswers)
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line;
}

void AtModem::Answer(std::string& out, const std::vector<std::string>& lines, const std::string& givenResult) {
  // A maker's word in place of ERROR, when the modem is given to it.
  std::string result = givenResult == "ERROR" && faults_.notSupportWord ? "COMMAND NOT SUPPORT" : givenResult;
  if (!lines.empty()) {
    if (verbose_) out += "\r\n";
    for (const auto& line : lines) {
      VendorLine(out);
      // A listing's PDU lines stay as they are.
      Line(out, line.starts_with('+') ? Lowered(line) : line, false);
      log_("> " + line);
    }
  }
  // Information lines are still written when results are off; only the final result is withheld.
  if (quiet_) return log_("  (" + result + " not said: results are off)");
  if (result == "OK") NoticeBeforeOk(out);
  VendorLine(out);
  if (!verbose_) {
    // V.250's digits, each ended by CR alone.
    const std::string digit = result == "OK" ? "0" : (result == "ERROR" ? "4" : result);
    out += digit + "\r";
    return log_("> " + digit + "   (" + result + " as a digit)");
  }
  Line(out, Lowered(result), true);
  log_("> " + result);
}

// For a final result in verbose mode, one noise byte goes before its leading CR LF and another
// right before its text. In digit mode a line gets no leading CR LF and no noise.
void AtModem::Line(std::string& out, const std::string& line, bool final) {
  const auto noise = [&] {
    if (!faults_.noiseBytes) return;
    out += noiseNul_ ? '\0' : '\xFF';
    noiseNul_ = !noiseNul_;
  };
  if (final) {
    noise();
    out += "\r\n";
  }
  if (!verbose_) return void(out += line + "\r\n");
  noise();
  out += line + "\r\n";
}

void AtModem::VendorLine(std::string& out) {
  if (!faults_.vendorLines) return;
  static const char* const kLines[] = {"^RSSI:12", "^BOOT:20131123,0,0,0,6",
                                       "^DSFLOWRPT:00000A3B,00000000,00000000,00000000,00000000,00000000,00000000"};
  // The three lines rotate across every call on this modem, not per answer.
  const char* line = kLines[vendorNext_];
  vendorNext_ = (vendorNext_ + 1) % 3;
  out += std::string("\r\n") + line + "\r\n";
  log_(std::string("> ") + line);
}

void AtModem::NoticeBeforeOk(std::string& out) {
  if (!faults_.unsolicited) return;
  // ringNext_ starts true, so "RING" comes before the first OK and "+CMTI" before the next.
  const std::string notice = ringNext_ ? "RING" : "+CMTI: \"SM\"," + std::to_string(sim_.LastStored());
  ringNext_ = !ringNext_;
  out += "\r\n" + notice + "\r\n";
  log_("> " + notice);
}

/*
 * Drives TSMS::ParsePdu on public and hand-built PDUs and checks the parsed positions and the
 * getters GetNumber, GetTimestamp and GetText. Deliver assembles an SMS-DELIVER from its fields,
 * so each case varies only the octets under test. Failures surface as the Ansi error text, an
 * empty number or an ESmsTimestampError.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/date_time.h"
#include "sms/septets.h"
#include "sms/tsms.h"

namespace {

const std::string kSender = "0B919761214365F7";  // +79161234567
const std::string kStamp = "90302141503200";     // 12.03.2009 14:05:23, zone 00

// An SMS-DELIVER without a service-centre address.
std::string Deliver(const std::string& fo, const std::string& dcs, const std::string& stamp,
                    const std::string& udl, const std::string& ud) {
  // Layout: zero service-centre length, first octet, sender, protocol identifier 00, coding
  // scheme, stamp, user data length, user data.
  return "00" + fo + kSender + "00" + dcs + stamp + udl + ud;
}

std::string Stamp(int y, int mo, int d, int h, int mi, int s) {
  return DateTimeToStr(DateTime{y, mo, d, h, mi, s});
}

// tpduLen counts octets after the service-centre field: the first vector has 24 octets behind a
// one-octet empty field, giving 23; the second has 38 octets behind an eight-octet field, giving
// 30.
TEST(ParsePdu, PublicVectors) {
  struct Vector {
    const char* name;
    std::string pdu;
    std::string number;
    std::string text;
    std::string stamp;
    int tpduLen;
  };
  const Vector vectors[] = {
      {"submit-hellohello", "0011000B916407281553F80000AA0AE8329BFD4697D9EC37", "+46708251358", "hellohello", "", 23},
      {"deliver-how-are-you", "07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07",
       "+31641600986", "How are you?", Stamp(2002, 8, 26, 19, 37, 41), 30},
      {"submit-ucs2", "038121431100048121430008FF1A005A006B006F00750161006B0061002000730069007200E9006E", "1234",
       "Zkou?ka sir?n", "", 36},
  };
  for (const auto& v : vectors) {
    // Some modems list PDUs in lowercase hexadecimal: the same message.
    std::string lower = v.pdu;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& pdu : {v.pdu, lower}) {
      TSMS sms;
      sms.ParsePdu(pdu);
      EXPECT_EQ(sms.tpduLen, v.tpduLen) << v.name << " " << pdu;
      EXPECT_EQ(sms.GetNumber(), v.number) << v.name << " " << pdu;
      EXPECT_EQ(sms.GetTimestamp(), v.stamp) << v.name << " " << pdu;
      EXPECT_EQ(sms.GetText(), v.text) << v.name << " " << pdu;
    }
  }
}

// Positions are 1-based hex-digit indexes: with smscLen 0 the first octet is digits 3-4, and a
// submit then has the reference at 5-6 and the address length at 7-8, so its type octet starts at
// 9. addrLen 12 is eleven digits rounded up to even, without the type octet.
TEST(ParsePdu, ReadsHeaderFields) {
  TSMS sms;
  sms.ParsePdu("0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
  EXPECT_EQ(sms.smscLen, 0);
  EXPECT_EQ(sms.firstPos, 3);
  EXPECT_TRUE(sms.isSubmit);
  EXPECT_FALSE(sms.udhi);
  EXPECT_EQ(sms.vpLen, 2);
  EXPECT_EQ(sms.addrPos, 9);
  EXPECT_EQ(sms.addrLen, 12);
  EXPECT_EQ(sms.mr, "00");
  EXPECT_EQ(sms.coding, 0);

  TSMS deliver;
  // First octet 44 sets the header bit with message type 00, a deliver, which has no reference, so
  // its type octet starts at 7; coding scheme 08 reads as coding 2.
  deliver.ParsePdu(Deliver("44", "08", kStamp, "00", ""));
  EXPECT_FALSE(deliver.isSubmit);
  EXPECT_TRUE(deliver.udhi);
  EXPECT_EQ(deliver.vpLen, 0);
  EXPECT_EQ(deliver.addrPos, 7);
  EXPECT_EQ(deliver.coding, 2);
}

// Bits 3-4 of the first octet pick the validity period format, and vpLen is in digits: 01 has
// none, 11 a one-octet relative period, and 09 enhanced and 19 absolute seven octets each.
TEST(ParsePdu, ValidityPeriodFormats) {
  const std::pair<std::string, int> cases[] = {{"01", 0}, {"11", 2}, {"09", 14}, {"19", 14}};
  for (const auto& [fo, vpLen] : cases) {
    TSMS sms;
    // The two adjacent literals join; reference 00 and a five-digit address of type 81 follow the
    // first octet.
    sms.ParsePdu("00" + fo + "00" "0581214365");
    EXPECT_EQ(sms.vpLen, vpLen) << fo;
  }
}

// With nothing to parse each length reads as 0, so positions take their deliver defaults and
// tpduLen is zero octets minus the length octet, -1.
TEST(ParsePdu, FieldsThatAreNotHexCountAsZero) {
  TSMS sms;
  sms.ParsePdu("");
  EXPECT_EQ(sms.smscLen, 0);
  EXPECT_EQ(sms.tpduLen, -1);
  EXPECT_EQ(sms.firstPos, 3);
  EXPECT_FALSE(sms.isSubmit);
  EXPECT_EQ(sms.addrPos, 7);
  EXPECT_EQ(sms.addrLen, 0);
  EXPECT_EQ(sms.mr, "");
  EXPECT_EQ(sms.GetNumber(), "");
  EXPECT_EQ(sms.GetText(), Ansi("Ошибка"));

  TSMS junk;
  // ZZ counts as an empty service centre, 11 still makes a submit, the reference is copied as the
  // raw digits XX and the non-hex YY gives an address length of 0.
  junk.ParsePdu("ZZ11XXYY");
  EXPECT_EQ(junk.smscLen, 0);
  EXPECT_TRUE(junk.isSubmit);
  EXPECT_EQ(junk.mr, "XX");
  EXPECT_EQ(junk.addrLen, 0);
}

TEST(GetTimestamp, FormatsTheServiceCentreStamp) {
  const std::pair<std::string, std::string> cases[] = {
      {kStamp, Stamp(2009, 3, 12, 14, 5, 23)},
      {"90302100000000", DateToStr(DateTime{2009, 3, 12})},  // midnight: the date alone
      {"80209221000021", Stamp(2008, 2, 29, 12, 0, 0)},      // leap day; the zone is ignored
  };
  for (const auto& [stamp, text] : cases) {
    TSMS sms;
    // The same 7-bit "Hi" follows every stamp, so only the stamp digits differ between cases.
    sms.ParsePdu(Deliver("04", "00", stamp, "02", "C834"));
    EXPECT_EQ(sms.GetTimestamp(), text) << stamp;
  }
  EXPECT_EQ(Stamp(2009, 3, 12, 14, 5, 23), "12.03.2009 14:05:23");
}

TEST(GetTimestamp, RejectsStampsThatAreNoDate) {
  // Impossible dates throw: the twenty-ninth of February in a non-leap year, an F digit, all nines
  // and all zeros; "0004" ends before any stamp.
  for (const std::string stamp : {"90209221000000", "9030214150F200", "99999999999999", "00000000000000"}) {
    TSMS sms;
    sms.ParsePdu(Deliver("04", "00", stamp, "", ""));
    EXPECT_THROW(sms.GetTimestamp(), ESmsTimestampError) << stamp;
  }
  TSMS shortPdu;
  shortPdu.ParsePdu("0004");
  EXPECT_THROW(shortPdu.GetTimestamp(), ESmsTimestampError);
}

TEST(GetText, ReadsEachCodingAndHeader) {
  struct Case {
    const char* name;
    std::string pdu;
    std::string text;
    std::string udh;
  };
  // For 7-bit with UDHL 5 the six header octets are 48 bits, padded to 49, seven septets, so
  // length 09 leaves two characters; in UCS2 the length counts octets, so 0A leaves four octets,
  // two characters, after the header. A length past the data reads only what is there, and a
  // shorter one stops early.
  const Case cases[] = {
      {"7-bit", Deliver("04", "00", kStamp, "02", "C834"), "Hi", ""},
      {"7-bit with UDHL 5: text from the eighth septet", Deliver("44", "00", kStamp, "09", "0500032A0201D069"), "hi",
       "0500032A0201"},
      {"ucs2", Deliver("04", "08", kStamp, "0C", "041F04400438"), Ansi("При"), ""},
      {"ucs2 with UDHL 5", Deliver("44", "08", kStamp, "0A", "0500032A020100680069"), "hi", "0500032A0201"},
      // A seven-octet header (16-bit reference) puts the text on an odd octet.
      {"ucs2 with UDHL 6", Deliver("44", "08", kStamp, "0B", "0608040001020100680069"), "hi", "06080400010201"},
      {"8-bit", Deliver("04", "04", kStamp, "02", "4869"), "Hi", ""},
      // A header directly followed by the data, as other senders write it.
      {"8-bit with header", Deliver("44", "04", kStamp, "08", "0500032A02016869"), "hi", "0500032A0201"},
      // Our own builder leaves one zero octet after the header.
      {"8-bit part as built here", Deliver("44", "04", kStamp, "09", "0500032A0201006869"), "hi", "0500032A0201"},
      {"flash class 0", Deliver("04", "10", kStamp, "02", "C834"), "Hi", ""},
      {"reserved coding", Deliver("04", "0C", kStamp, "02", "C834"), Ansi("Ошибка"), ""},
      {"length not hex", Deliver("04", "00", kStamp, "XX", "C834"), Ansi("Ошибка"), ""},
      {"header length not hex", Deliver("44", "00", kStamp, "09", "XX"), Ansi("Ошибка"), ""},
      {"ucs2 data not hex", Deliver("04", "08", kStamp, "02", "00GG"), Ansi("Ошибка"), ""},
      {"8-bit data not hex", Deliver("04", "04", kStamp, "02", "4G"), Ansi("Ошибка"), ""},
      {"line breaks", Deliver("04", "00", kStamp, "03", "61850D"), "a\r\n6", ""},
      {"octets beyond the length", Deliver("04", "00", kStamp, "01", "C834"), "H", ""},
      {"truncated user data", Deliver("04", "00", kStamp, "A0", "C834"), "Hi", ""},
  };
  for (const auto& c : cases) {
    TSMS sms;
    sms.ParsePdu(c.pdu);
    EXPECT_EQ(sms.GetText(), c.text) << c.name;
    // udh holds the header GetText copied out, and stays empty when the header bit is clear.
    EXPECT_EQ(sms.udh, c.udh) << c.name;
  }
}

// The coding comes from the data coding scheme's coding group: bits 2-3 give it
// in the general groups only. A compressed or reserved coding is said, never
// shown as the bytes it is made of.
TEST(GetText, ReadsTheCodingByTheCodingGroup) {
  // Each kind decides both the user data sent and the text expected.
  enum Kind { k7Bit, k8Bit, kUcs2, kReserved, kCompressed };
  struct Case {
    const char* dcs;
    Kind kind;
  };
  const Case cases[] = {
      {"00", k7Bit},      {"04", k8Bit},       {"08", kUcs2},       {"0C", kReserved},   {"10", k7Bit},
      {"11", k7Bit},      {"18", kUcs2},       {"20", kCompressed}, {"28", kCompressed}, {"3C", kCompressed},
      {"40", k7Bit},      {"48", kUcs2},       {"60", kCompressed}, {"80", kReserved},   {"B4", kReserved},
      // Message waiting: discard and store in 7-bit, store in UCS2, whatever bits 2-3 hold.
      {"C0", k7Bit},      {"C8", k7Bit},       {"D0", k7Bit},       {"DB", k7Bit},       {"E0", kUcs2},
      {"E4", kUcs2},      {"EF", kUcs2},
      // Data coding and message class: 7-bit or 8-bit by bit 2.
      {"F0", k7Bit},      {"F1", k7Bit},       {"F4", k8Bit},       {"F7", k8Bit},
  };
  const std::string error = Ansi("Ошибка");
  for (const Case& c : cases) {
    std::string pdu;
    std::string text = "Hi";
    // 8-bit and UCS2 kinds send "Hi" as octets or units, the rest send it packed as septets, so a
    // misread coding shows as wrong text.
    switch (c.kind) {
      case k8Bit: pdu = Deliver("04", c.dcs, kStamp, "02", "4869"); break;
      case kUcs2: pdu = Deliver("04", c.dcs, kStamp, "04", "00480069"); break;
      // Reserved takes the default 7-bit data with the error text expected; compressed also takes
      // the default and gets its own text after the switch.
      case kReserved: text = error; [[fallthrough]];
      default: pdu = Deliver("04", c.dcs, kStamp, "02", "C834"); break;
    }
    if (c.kind == kCompressed) text = Ansi("Ошибка: сжатый текст");
    TSMS sms;
    sms.ParsePdu(pdu);
    EXPECT_EQ(sms.GetText(), text) << c.dcs;
  }
}

// A received character comes as itself where Windows-1251 has it, else as "?",
// never as the letter that shares its byte in another code page.
TEST(GetText, ReceivedCharactersComeAsThemselvesOrAsQuestionMarks) {
  struct Case {
    std::string codes;  // 7-bit codes
    std::string text;   // in UTF-8
  };
  const Case cases[] = {
      {"M\x7Eller \x05 \x7F \x7D \x01" "5 \x03 \x5B \x60", "M?ller ? ? ? ?5 ? ? ?"},
      {"\x10\x12\x13\x14\x15\x16\x17\x18\x19\x1A", "??????????"},  // Greek capitals
      {"\x1B\x65 \x5F \x24", "€ § ¤"},
      {"\x1B\x3C\x1B\x3E\x1B\x28\x1B\x29\x1B\x2F\x1B\x40\x1B\x14\x1B\x3D", "[]{}\\|^~"},
      {std::string("\x00\x02\x11!", 4), "@$_!"},
  };
  for (const Case& c : cases) {
    // The length is the septet count, so an escape pair counts two; it is written as two uppercase
    // hex digits.
    const std::string ud = PackSeptets(c.codes);
    char udl[3];
    std::snprintf(udl, sizeof udl, "%02X", static_cast<unsigned>(c.codes.size()));
    TSMS sms;
    sms.ParsePdu(Deliver("04", "00", kStamp, udl, ud));
    // Ansi turns the UTF-8 expectation into the bytes GetText returns.
    EXPECT_EQ(sms.GetText(), Ansi(c.text)) << c.text;
  }
  // The same in UCS2: « » © ° € as themselves, Latin, Greek and an emoji as "?".
  TSMS ucs2;
  // Length 14 is 20 octets, ten UTF-16 units; the surrogate pair D83D DE00 yields a single "?", so
  // ten units give nine characters.
  ucs2.ParsePdu(Deliver("04", "08", kStamp, "14", "00AB00BB00A900B020AC00FC0394D83DDE000041"));
  EXPECT_EQ(ucs2.GetText(), Ansi("«»©°€???A"));
}

// Broken PDUs, as a sender or a faulty SIM may hand them over: each getter gives
// its failure value, and nothing reads beyond the text.
TEST(ParsePdu, BrokenPdusFailCleanly) {
  // Header-bit cases end with an empty text and a readable stamp; a cut address keeps what was
  // read, "+" from type 91 alone; an odd digit count loses the last septet, giving "hellohell".
  const std::string error = Ansi("Ошибка");
  struct Case {
    const char* name;
    std::string pdu;
    std::string number;
    bool stampThrows;
    std::string text;
  };
  const Case cases[] = {
      {"service centre longer than the pdu", "FF", "", true, error},
      {"address longer than the pdu", "0044FF", "", true, error},
      {"address cut short", "00440B91", "+", true, error},
      {"first octet only", "0004", "", true, error},
      {"alphanumeric sender without digits", "00040AD0", "", true, error},
      {"header longer than the pdu", Deliver("44", "00", kStamp, "A0", "FF"), "+79161234567", false, ""},
      {"ucs2 header longer than the pdu", Deliver("44", "08", kStamp, "0B", "FF0001"), "+79161234567", false, ""},
      {"length beyond the data", "0011000B916407281553F80000AAFFE8329BFD4697D9EC37", "+46708251358", false, "hellohello"},
      {"odd digit count", "0011000B916407281553F80000AA0AE8329BFD4697D9EC3", "+46708251358", false, "hellohell"},
  };
  for (const auto& c : cases) {
    TSMS sms;
    sms.ParsePdu(c.pdu);
    EXPECT_EQ(sms.GetNumber(), c.number) << c.name;
    if (c.stampThrows) EXPECT_THROW(sms.GetTimestamp(), ESmsTimestampError) << c.name;
    else EXPECT_NO_THROW(sms.GetTimestamp()) << c.name;
    EXPECT_EQ(sms.GetText(), c.text) << c.name;
  }
}

// GetText changes the object: it copies the header into udh and overwrites its twelve digits in
// pdu with zeros, leaving udl at 9.
TEST(GetText, ZeroesTheHeaderInThePdu) {
  TSMS sms;
  sms.ParsePdu(Deliver("44", "00", kStamp, "09", "0500032A0201D069"));
  EXPECT_EQ(sms.GetText(), "hi");
  EXPECT_EQ(sms.udl, 9);
  EXPECT_EQ(sms.pdu, Deliver("44", "00", kStamp, "09", "000000000000D069"));
}

// A lone \r, a lone \n and the pair \n\r each become \r\n, and an existing \r\n stays, so "\r\n\n"
// holds two breaks.
TEST(NormalizeLineBreaks, MakesEveryBreakCrLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\rb", "a\r\nb"},     {"a\nb", "a\r\nb"},         {"a\n\rb", "a\r\nb"},   {"a\r\nb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},   {"\r\r", "\r\n\r\n"},       {"\r\n\n", "\r\n\r\n"}, {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TSMS::NormalizeLineBreaks(in), out);
}

}  // namespace

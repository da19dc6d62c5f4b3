#include "sms/gsm_alphabet.h"

#include <optional>

#include "platform/codepage.h"
#include "sms/tsms.h"

// The GSM 7-bit default alphabet as Unicode code points. Code 27 (the escape)
// stands for no character; the zero byte encodes to it.
const char16_t kGsmAlphabet[128] = {
    u'@',   0x00A3, u'$',   0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // 0
    0x00F2, 0x00C7, u'\n', 0x00D8, 0x00F8, u'\r', 0x00C5, 0x00E5,  // 8
    0x0394, u'_',   0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // 16
    0x03A3, 0x0398, 0x039E, 0x0000, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // 24
    u' ',   u'!',   u'"',   u'#',   0x00A4, u'%',   u'&',   u'\'',  // 32
    u'(',   u')',   u'*',   u'+',   u',',   u'-',   u'.',   u'/',    // 40
    u'0',   u'1',   u'2',   u'3',   u'4',   u'5',   u'6',   u'7',    // 48
    u'8',   u'9',   u':',   u';',   u'<',   u'=',   u'>',   u'?',    // 56
    0x00A1, u'A',   u'B',   u'C',   u'D',   u'E',   u'F',   u'G',    // 64
    u'H',   u'I',   u'J',   u'K',   u'L',   u'M',   u'N',   u'O',    // 72
    u'P',   u'Q',   u'R',   u'S',   u'T',   u'U',   u'V',   u'W',    // 80
    u'X',   u'Y',   u'Z',   0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,  // 88
    0x00BF, u'a',   u'b',   u'c',   u'd',   u'e',   u'f',   u'g',    // 96
    u'h',   u'i',   u'j',   u'k',   u'l',   u'm',   u'n',   u'o',    // 104
    u'p',   u'q',   u'r',   u's',   u't',   u'u',   u'v',   u'w',    // 112
    u'x',   u'y',   u'z',   0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,  // 120
};

namespace {

constexpr std::uint8_t kQuestionMark = 63;

struct Pair {
  std::uint8_t code;
  std::uint8_t byte;
};

// Escape + code -> byte when decoding; the same bytes encode to escape + code,
// all but the euro's (0x88 in the system's code page), which goes in UCS2.
constexpr Pair kExtension[] = {
    {10, 0x0C}, {20, '^'}, {40, '{'}, {41, '}'}, {47, 0x5C},
    {60, '['},  {61, '~'}, {62, ']'}, {64, 0x7C}, {101, 0x88},
};

// The byte of the system's code page for a character of the alphabet; "?" for
// one the code page lacks, never a letter that only shares its byte.
char AnsiOf(char16_t unit) {
  std::uint8_t byte = '?';
  if (!UnicodeToCp1251(unit, byte)) byte = '?';
  return static_cast<char>(byte);
}

std::uint8_t ExtensionByte(std::uint8_t code) {
  for (const Pair& p : kExtension)
    if (p.code == code) return p.byte;
  return 0x00;
}

std::optional<std::uint8_t> ExtensionCode(std::uint8_t ch) {
  for (const Pair& p : kExtension)
    if (p.byte == ch && p.code != 101) return p.code;
  return std::nullopt;
}

std::optional<std::uint8_t> TableCode(std::uint8_t ch) {
  // Bytes above 0x7F never match the table, even where Latin-1 would.
  if (ch < 0x80) {
    for (std::uint8_t code = 0; code < 128; ++code)
      if (kGsmAlphabet[code] == ch) return code;
  }
  return std::nullopt;
}

}  // namespace

std::uint8_t GsmCharMap(std::uint8_t ch) {
  if (const auto code = TableCode(ch)) return *code;
  return ExtensionCode(ch).value_or(kQuestionMark);
}

bool GsmEscaped(std::uint8_t ch) { return !TableCode(ch) && ExtensionCode(ch); }

bool GsmHasPlace(std::uint8_t ch) {
  // The zero byte's entry is the escape, which stands for no character.
  if (const auto code = TableCode(ch)) return *code != kGsmEscape;
  return ExtensionCode(ch).has_value();
}

std::string GsmConvert(std::string_view s, bool encode) {
  std::string out;
  out.reserve(s.size());
  if (encode) {
    for (char c : s) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (GsmEscaped(byte)) out += static_cast<char>(kGsmEscape);
      out += static_cast<char>(GsmCharMap(byte));
    }
    return out;
  }
  bool escaped = false;
  for (char c : s) {
    const auto code = static_cast<std::uint8_t>(c);
    if (escaped) {
      escaped = false;
      out += static_cast<char>(ExtensionByte(code));
    } else if (code == kGsmEscape) {
      escaped = true;
    } else {
      // Codes come from septets; anything wider is not a character of the alphabet.
      out += code < 128 ? AnsiOf(kGsmAlphabet[code]) : '?';
    }
  }
  return out;
}

int TSMS::DetectCoding(std::u16string_view text) {
  for (char16_t unit : text) {
    std::uint8_t byte = '?';
    UnicodeToCp1251(unit, byte);
    if (byte >= 0xC0) return 2;
  }
  return 0;
}

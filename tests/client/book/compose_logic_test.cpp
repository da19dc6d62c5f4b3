// Recipients, input checks and the part counter of the compose and contact dialogs.
#include <gtest/gtest.h>

#include "client/book/input_checks.h"
#include "client/book/part_counter.h"
#include "client/book/recipients.h"
#include "platform/codepage.h"

namespace {

using Numbers = std::vector<std::string>;

// Stray commas and blanks make no recipient: every entry is a number.
TEST(SplitRecipients, CutsAtEveryCommaKeepingRepeatsAndDroppingEmptyEntries) {
  // Each case pairs a typed recipients line with the exact list expected. The vectors are compared
  // element by element, so order and repeats both count. Blanks around an entry are trimmed, as "
  // 111 , 222\t" shows, but a blank inside one is kept.
  struct Case { const char* text; Numbers numbers; };
  const Case cases[] = {
      {"+79161234567", {"+79161234567"}},
      {"111,222", {"111", "222"}},
      {"111,111", {"111", "111"}},
      {"+79161234567,,89161234567,", {"+79161234567", "89161234567"}},
      {",111,", {"111"}},
      {" 111 , 222\t,  ,", {"111", "222"}},
      {"1 2", {"1 2"}},  // a blank inside stays, for the check to refuse
      {"", {}},
      {" , ,", {}},
  };
  // The typed text goes into the failure message, so a failing case can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(SplitRecipients(c.text), c.numbers) << c.text;
}

// AddRecipient appends only what the list does not already contain, and reports whether it did.
// Containment is checked as text, not as whole entries, so "1234567" is refused because it is part
// of "+79161234567".
TEST(AddRecipient, SkipsNumbersAlreadyContainedAndSeparatesWithComma) {
  std::string r;
  EXPECT_TRUE(AddRecipient(r, "+79161234567"));
  EXPECT_EQ(r, "+79161234567");
  EXPECT_FALSE(AddRecipient(r, "1234567"));  // inside the longer number
  EXPECT_FALSE(AddRecipient(r, "+79161234567"));
  // A new number follows the last one after a bare comma, with no blank.
  EXPECT_TRUE(AddRecipient(r, "8800"));
  EXPECT_EQ(r, "+79161234567,8800");
}

// The "12a" case with an empty name gets the bad-number warning, not the empty-field one, which
// fixes the order of the checks. Line breaks are refused in the name and in the group. A group may
// not start or end with a blank or tab, while quotes and brackets pass as typed.
TEST(CheckContactInput, NumberCharactersFirstThenEmptyFieldsThenWhatTheBookCannotHold) {
  const std::string badNumber = "Номер телефона задан неверно!";
  const std::string emptyField = "Поля \"имя абонента\" и \"номер телефона\" не должны быть пустыми";
  const std::string nameBreak = "Поле \"имя абонента\" не должно содержать переводов строки";
  const std::string groupBreak = "Поле \"группа\" не должно содержать переводов строки";
  const std::string groupBlank = "Поле \"группа\" не должно начинаться или кончаться пробелом";
  // An empty warning means the input is expected to pass.
  struct Case { std::string name, number, group, warning; };
  const Case cases[] = {
      {"Ann", "+7 916", "", badNumber},
      {"Ann", "916-12", "", badNumber},
      {"Ann", "916,12", "", badNumber},
      {"", "12a", "", badNumber},  // the character test comes first
      {"Ann", "", "", emptyField},
      {"", "123", "", emptyField},
      {"Ann", "12+3", "", ""},  // a plus may stand anywhere
      {"Иван", "+79161234567", "Друзья", ""},
      {"Подделка\r\n+7666=x", "1", "", nameBreak},
      {"a\nb", "1", "", nameBreak},
      {"Ann", "1", "Коллеги\n+7777=Чужой", groupBreak},
      {"Ann", "1", "  Друзья  ", groupBlank},
      {"Ann", "1", "Друзья\t", groupBlank},
      {"  \"Ann\"  ", "1", "Г]руппа", ""},  // the book holds these as typed
      {"Ann", "1", "[Скобки]", ""},
  };
  for (const auto& c : cases) {
    // The name and group are Russian literals, so Ansi puts them into the code page the check
    // works in. The number is ASCII and passes unchanged.
    const auto w = CheckContactInput(Ansi(c.name), c.number, Ansi(c.group));
    // No warning is compared as the empty string, and the warning text is brought back to UTF-8 to
    // match the literals.
    EXPECT_EQ(w ? AnsiToUtf8(w->text) : "", c.warning) << c.name << " / " << c.number << " / " << c.group;
  }
}

// The message is checked first, so "12 3" with an empty message still gets the empty-message
// warning. Blanks, line breaks, a tab and the 0xA0 byte do not make a message, but a lone "."
// does. "," and " , " split to no recipients, and ",,x" leaves "x", which fails the character
// test.
TEST(CheckComposeInput, MessageThenRecipientsThenTheirCharacters) {
  struct Case { std::string message, recipients, warning; };
  const Case cases[] = {
      {"", "", "Невозможно отправить пустое сообщение"},
      {"", "12 3", "Невозможно отправить пустое сообщение"},
      {"   \r\n\r\n", "111", "Невозможно отправить пустое сообщение"},
      {" \t\xA0", "111", "Невозможно отправить пустое сообщение"},
      {" .\r\n", "111", ""},
      {"hi", "", "Не определён список получателей"},
      {"hi", "111 222", "Номер телефона задан неверно!"},
      {"hi", "111;222", "Номер телефона задан неверно!"},
      {"hi", ",,x", "Номер телефона задан неверно!"},
      {"hi", "111, 222", ""},
      {"hi", "111,,222,", ""},
      {"hi", ",", "Не определён список получателей"},
      {"hi", " , ", "Не определён список получателей"},
  };
  for (const auto& c : cases) {
    const auto w = CheckComposeInput(c.message, c.recipients);
    EXPECT_EQ(w ? AnsiToUtf8(w->text) : "", c.warning) << c.recipients;
    if (w) {
      // Every warning from this check carries the same caption, whichever case produced it.
      EXPECT_EQ(AnsiToUtf8(w->caption), "Предупреждение");
    }
  }
}

// Characters outside Windows-1251 are named as U+ followed by at least four hex digits. The verb
// follows CodePageUse: Send says "отправить" and Save says "сохранить".
TEST(CodePageWarning, NamesTheCharactersByCodeAndSaysWhy) {
  EXPECT_EQ(AnsiToUtf8(CodePageWarning(U"\U0001F600\u4F60\u597D", CodePageUse::Send).text),
            "Невозможно отправить символы U+1F600, U+4F60, U+597D: их нет в кодировке Windows-1251");
  EXPECT_EQ(AnsiToUtf8(CodePageWarning(U"\u00E9", CodePageUse::Save).text),
            "Невозможно сохранить символы U+00E9: их нет в кодировке Windows-1251");
  // This string holds eleven characters. Only the first ten are named, and "и другие" stands for
  // the rest.
  const std::u32string many = U"\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05\u4E06\u4E07\u4E08\u4E09\u4E0A";
  EXPECT_EQ(AnsiToUtf8(CodePageWarning(many, CodePageUse::Send).text),
            "Невозможно отправить символы U+4E00, U+4E01, U+4E02, U+4E03, U+4E04, U+4E05, U+4E06, U+4E07, "
            "U+4E08, U+4E09 и другие: их нет в кодировке Windows-1251");
  EXPECT_EQ(AnsiToUtf8(CodePageWarning(many, CodePageUse::Save).caption), "Предупреждение");
}

// With 7-bit text, 160 characters fit one part and each part after that holds 153, so 306 makes
// two parts and 307 makes three. One Cyrillic letter switches the count to 70 for one part, then
// 63 per part: 126 makes two parts and 127 makes three. The letter "ё" also forces that count, so
// 160 characters need three parts. Each "[" takes two septets, so 80 of them fill 160 and 81 make
// two parts, while "Знаков" still counts characters.
TEST(PartCounterText, CountsPartsByTheSharedCodingRule) {
  const std::string cyr = Ansi("ж");
  const std::string yo = Ansi("ё");  // 0xB8: no place in the 7-bit alphabet either
  struct Case { std::string text; const char* shown; };
  const Case cases[] = {
      {"", "Сообщений: 1  Знаков: 0"},
      {std::string(160, 'a'), "Сообщений: 1  Знаков: 160"},
      {std::string(161, 'a'), "Сообщений: 2  Знаков: 161"},
      {std::string(306, 'a'), "Сообщений: 2  Знаков: 306"},
      {std::string(307, 'a'), "Сообщений: 3  Знаков: 307"},
      {cyr + std::string(69, 'a'), "Сообщений: 1  Знаков: 70"},
      {cyr + std::string(70, 'a'), "Сообщений: 2  Знаков: 71"},
      {cyr + std::string(125, 'a'), "Сообщений: 2  Знаков: 126"},
      {cyr + std::string(126, 'a'), "Сообщений: 3  Знаков: 127"},
      {yo + std::string(159, 'a'), "Сообщений: 3  Знаков: 160"},
      {std::string(80, '['), "Сообщений: 1  Знаков: 80"},  // two septets each
      {std::string(81, '['), "Сообщений: 2  Знаков: 81"},
      {"a\r\nb", "Сообщений: 1  Знаков: 4"},
  };
  // The texts are long runs of one letter, so the failure message shows the length instead.
  for (const auto& c : cases) EXPECT_EQ(AnsiToUtf8(PartCounterText(c.text)), c.shown) << c.text.size();
}

}  // namespace

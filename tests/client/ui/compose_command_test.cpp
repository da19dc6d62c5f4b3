// The compose command against a loopback server that plays the server's part.
#include "tests/client/ui/command_dialogs_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <optional>
#include <set>

#include "client/book/qt/compose_form.h"
#include "client/book/qt/progress_form.h"
#include "client/ui/main_form.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "protocol/message_file.h"
#include "tests/client/core/loopback_server.h"
#include "tests/support/message_box_answers.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"

namespace {

// Uses the ContactCommands fixture, where the command finds no connection: it shows only the
// warning below and opens no compose dialog, which NoDialogExpected records.
TEST_F(ContactCommands, ComposeWhileNotConnectedOnlyWarns) {
  NoDialogExpected none;
  form->actComposeExecute();
  // Lets queued events run, so that a dialog posted by the command would appear before none.shown
  // is checked.
  QApplication::processEvents();
  EXPECT_FALSE(none.shown);
  EXPECT_EQ(answers.TextsUtf8(), (Texts{"Вы не подключены к серверу"}));
  // The caption is held in the code page and is converted to UTF-8 before the comparison.
  EXPECT_EQ(AnsiToUtf8(answers.Asked()[0].caption), "Предупреждение");
}

TEST_F(Compose, TwoRecipientsGiveTwoPacketsWithOneDateAppendedToTheOutbox) {
  const packet old = MakePacket(kPacketMessage, "+70000000000", "old", "01.01.2026 10:00:00");
  // An earlier entry already in outbox.db shows that sending adds to the file and does not replace
  // it.
  ASSERT_TRUE(WriteMessageFile(PathJoin(dir.path(), "outbox.db"), std::span(&old, 1)));
  // One command with two comma-separated numbers yields one packet per number, received in the
  // order typed.
  ASSERT_TRUE(Run("+79161234567,8800", "abc"));
  const auto first = peer.Receive();
  const auto second = peer.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->number(), "+79161234567");
  EXPECT_EQ(second->number(), "8800");
  EXPECT_EQ(first->type(), kPacketMessage);
  EXPECT_EQ(first->text(), "abc");
  // Equal dates show that one date stamps every packet of the job, and the next check rules out
  // both dates simply being empty.
  EXPECT_EQ(first->date(), second->date());
  EXPECT_FALSE(first->date().empty());
  // The outbox holds the old entry first, then the two new packets exactly as the server received
  // them.
  EXPECT_EQ(Outbox(), (std::vector<packet>{old, *first, *second}));
  EXPECT_TRUE(answers.Asked().empty());
}

// Stray commas and blanks around the numbers make no recipients.
TEST_F(Compose, StrayCommasAndBlanksSendToTheTypedNumbersOnly) {
  // The first run has a doubled comma and a trailing one, and the second has blanks around and
  // between the commas. Together they leave four recipients.
  ASSERT_TRUE(Run("+79161234567,,89161234567,", "x"));
  ASSERT_TRUE(Run(" 111 , ,222 ", "y"));
  std::vector<std::string> numbers;
  for (int i = 0; i < 4; ++i) {
    const auto p = peer.Receive();
    ASSERT_TRUE(p);
    numbers.emplace_back(p->number());
  }
  EXPECT_EQ(numbers, (Texts{"+79161234567", "89161234567", "111", "222"}));
  // Quiet confirms that no fifth packet followed the four expected ones.
  EXPECT_TRUE(peer.Quiet());
  EXPECT_EQ(Outbox().size(), 4u);
  EXPECT_TRUE(answers.Asked().empty());
}

// A refused compose is told before the dialog closes: the dialog stays open
// with everything typed, and nothing is sent or stored.
TEST_F(Compose, RefusedComposeKeepsTheTypedTextAndCancelledSendsNothing) {
  // send false cancels the dialog. warning is the single message expected, or nullptr when none
  // is.
  struct Case { QString recipients, text; bool send; const char* warning; };
  // A cancelled dialog warns of nothing. A blank is not a separator, so "111 222" is one bad
  // number. Empty text is refused. An empty recipient field and one of only commas and blanks both
  // leave no recipients.
  const Case cases[] = {
      {"111,222", "abc", false, nullptr},
      {"111 222", "Длинный текст\nв две строки", true, "Номер телефона задан неверно!"},
      {"111", "", true, "Невозможно отправить пустое сообщение"},
      {"", "abc", true, "Не определён список получателей"},
      {",, ,", "abc", true, "Не определён список получателей"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipients.toStdString());
    MessageBoxAnswers asked;
    std::optional<QStringList> kept;
    ASSERT_TRUE(Run(c.recipients, c.text, c.send, &kept));
    EXPECT_EQ(asked.TextsUtf8(), c.warning ? Texts{c.warning} : Texts{});
    if (c.warning) {
      // Only refusals are checked here, because a cancelled dialog has no open fields to compare.
      EXPECT_EQ(kept, (QStringList{c.recipients, c.text}));
    }
  }
  EXPECT_TRUE(peer.Quiet());
  // outbox.db is never even created, because no case reached sending.
  EXPECT_FALSE(ReadWholeFile(PathJoin(dir.path(), "outbox.db")));
}

// What Windows-1251 lacks would go as "?": the characters are named and the
// first one selected, and the dialog stays open for the user to change them.
TEST_F(Compose, CharactersOutsideTheCodePageAreNamedBeforeSending) {
  std::optional<QStringList> kept;
  QString selected;
  // The text holds U+1F600 twice and two CJK characters, none of which exist in Windows-1251.
  ASSERT_TRUE(Run("111", "Привет 😀 你好 😀", true, &kept, &selected));
  // Each missing code point is named once, in order of first appearance, so the repeated emoji is
  // listed once before U+4F60 and U+597D.
  EXPECT_EQ(answers.TextsUtf8(),
            Texts{"Невозможно отправить символы U+1F600, U+4F60, U+597D: их нет в кодировке Windows-1251"});
  EXPECT_EQ(kept, (QStringList{"111", "Привет 😀 你好 😀"}));
  // The selection covers the first offending character, which is the emoji at its first position.
  EXPECT_EQ(selected, "😀");
  EXPECT_TRUE(peer.Quiet());
  EXPECT_FALSE(ReadWholeFile(PathJoin(dir.path(), "outbox.db")));
}

TEST_F(Compose, PickerAddsContactsToTheRecipients) {
  // With true the dialog is accepted after the lambda fills it. The picker shows one entry, and
  // adding all of it makes 8800 the only recipient.
  DialogDriver<TComposeForm> driver(
      [&](TComposeForm& f) {
        EXPECT_EQ(f.ContactsList->topLevelItemCount(), 1);
        f.MessageText->setPlainText("hi");
        f.pmAddAllClick();
      },
      true);
  form->actComposeExecute();
  const auto p = peer.Receive();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->number(), "8800");
}

TEST_F(Compose, TheProgressWindowTurnsTheEventLoopAndTheMainWindowTakesNoInput) {
  form->show();
  std::set<int> shown;
  bool closable = true;
  QTimer watch;  // runs whenever the event loop turns
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // The progress window exists only during the job, so ticks before and after it return at once.
    auto* progress = FindTopLevel<TProgressForm>();
    if (!progress) return;
    // The click goes in only once, on the first tick that sees the progress window.
    if (shown.empty()) ClickAsUser(form->qmOutBox);  // no other command starts meanwhile
    // Collects every value the bar showed. With three recipients these run from 0 to 3, one step
    // per packet.
    shown.insert(progress->ProgressBar->value());
    // A single tick during which a modal window is active makes closable false for the rest of the
    // run.
    closable = closable && QApplication::activeModalWidget() == nullptr;
  });
  watch.start(0);
  ASSERT_TRUE(Run("1,2,3", "abc"));
  EXPECT_EQ(shown, (std::set<int>{0, 1, 2, 3}));
  EXPECT_TRUE(closable) << "no modal window keeps the main window from closing";
  EXPECT_FALSE(form->PanelMessageBox->isVisible()) << "the click during the job did nothing";
  EXPECT_EQ(FindTopLevel<TProgressForm>(), nullptr);
  ClickAsUser(form->qmOutBox);
  EXPECT_TRUE(form->PanelMessageBox->isVisible()) << "the main window takes input again";
}

TEST_F(Compose, ClosingTheMainWindowDuringAJobStopsItAfterThePacketInHand) {
  form->show();
  bool closed = false;
  QObject::connect(form.get(), &TMainForm::Closed, [&] { closed = true; });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* progress = FindTopLevel<TProgressForm>();
    // Closes once the bar reaches 3, which is after three of the ten packets. The closed flag
    // keeps it from closing a second time.
    if (progress && progress->ProgressBar->value() == 3 && !closed) form->close();
  });
  watch.start(0);
  ASSERT_TRUE(Run("1,2,3,4,5,6,7,8,9,10", "abc"));
  EXPECT_TRUE(closed);
  std::vector<packet> arrived;
  while (const auto p = peer.Receive()) arrived.push_back(*p);
  // Exactly three arrived: the job stopped after the packet it held when the close came, and no
  // fourth packet was sent.
  EXPECT_EQ(arrived.size(), 3u);
  EXPECT_EQ(Outbox(), arrived) << "the sent list holds exactly what was handed over";
  EXPECT_TRUE(answers.Asked().empty()) << "the program ends without a word";
}

}  // namespace

// The compose dialog on its own: part counter, text limit and the contact picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "client/book/contact_store.h"
#include "client/book/qt/compose_form.h"
#include "client/book/qt/report_list.h"
#include "platform/codepage.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace {

// Row order follows the order the contacts are written in: Row 0 is "+79161234567", Row 1
// "1234567", Row 2 "+79250000000" and Row 3 "8800". "1234567" is part of the first number, for the
// duplicate tests.
class ComposeFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteContact(dir.path(), Ansi("Друзья"), "+79161234567", Ansi("Иван"));
    WriteContact(dir.path(), Ansi("Друзья"), "1234567", Ansi("Короткий"));
    WriteContact(dir.path(), "Work", "+79250000000", "Ann");
    WriteContact(dir.path(), "Work", "8800", "Bob");
    // The picker reads the store when LoadPicker runs, so it must come after the contacts are
    // written.
    form.LoadPicker();
  }
  QTreeWidgetItem* Row(int i) { return form.ContactsList->Row(i); }

  TempDir dir;
  // The form is built with dir.path(), which works because members are initialized in declaration
  // order and dir comes first.
  TComposeForm form{nullptr, dir.path()};
};

TEST_F(ComposeFormTest, CounterStartsEmptyAndFollowsTheText) {
  // Before any text is set, the counter shows only the part count. After a set, even of empty
  // text, it shows "1" and "0", as the last case shows.
  EXPECT_EQ(form.CounterLabel->text(), "Сообщений: 0");
  struct Case { QString text; QString shown; std::string sent; };
  const Case cases[] = {
      {QString(160, 'a'), "Сообщений: 1  Знаков: 160", std::string(160, 'a')},
      {QString(161, 'a'), "Сообщений: 2  Знаков: 161", std::string(161, 'a')},
      {"ж" + QString(70, 'a'), "Сообщений: 2  Знаков: 71", Ansi("ж") + std::string(70, 'a')},
      {"a\nb", "Сообщений: 1  Знаков: 4", "a\r\nb"},
      // A character the code page lacks counts the one byte it would take.
      {QString::fromUtf8("\xF0\x9F\x98\x80") + "a", "Сообщений: 1  Знаков: 2", "?a"},
      {"", "Сообщений: 1  Знаков: 0", ""},
  };
  for (const auto& c : cases) {
    form.MessageText->setPlainText(c.text);
    EXPECT_EQ(form.CounterLabel->text(), c.shown) << c.text.toStdString();
    // MessageAnsi gives the bytes that would be sent, in the code page, with "?" for characters
    // the code page lacks.
    EXPECT_EQ(form.MessageAnsi(), c.sent);
  }
}

// An SMS has no use for a tab: Tab moves on to the next field, as in the rest
// of the dialog.
TEST_F(ComposeFormTest, TabInTheMessageMovesOnAndTypesNothing) {
  form.show();
  form.activateWindow();
  // Focus and key handling need the form to be the active window, so the test waits until it is.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &form; }));
  form.MessageText->setFocus();
  form.MessageText->setPlainText("abc");
  // The event carries "\t" as its text, as a real key press would, so an editor that took tabs
  // would type it.
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
  QApplication::sendEvent(form.MessageText, &tab);
  EXPECT_EQ(form.MessageText->toPlainText(), "abc");
  EXPECT_NE(QApplication::focusWidget(), form.MessageText);
}

// Enter in a one-line field does that field's job and never confirms the
// dialog: the message goes only by "Отправить" (or Ctrl+Enter).
TEST_F(ComposeFormTest, EnterInAOneLineFieldSendsNothing) {
  int confirmations = 0;
  // The check counts each attempt to confirm the dialog. Returning true would let a confirmation
  // through, so a nonzero count would expose one.
  form.SetCheck([&] {
    ++confirmations;
    return true;
  });
  form.show();
  form.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &form; }));
  form.RecepientsEdit->setText("111");
  form.MessageText->setPlainText("Текст не дописан");
  // A selected picker row gives Enter in the picker something to add.
  Row(0)->setSelected(true);
  for (QWidget* field : std::initializer_list<QWidget*>{form.RecepientsEdit, form.NameToSearch,
                                                        form.GroupToSearch->lineEdit(), form.ContactsList}) {
    SCOPED_TRACE(field->objectName().toStdString());
    field->setFocus();
    // Return and keypad Enter are both sent to each field, one after the other.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent enter(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
      QApplication::sendEvent(field, &enter);
    }
    EXPECT_EQ(confirmations, 0);
    EXPECT_TRUE(form.isVisible());
  }
  // Both presses in the picker ask to add the same number, but it is added once because the second
  // press finds it already contained.
  EXPECT_EQ(form.RecepientsEdit->text(), "111,+79161234567") << "Enter in the picker adds the selected contact";
  EXPECT_FALSE(form.btnSend->isDefault());
  // Send is not the default button, so Enter cannot confirm the dialog; Ctrl+Return is its
  // shortcut.
  EXPECT_EQ(form.btnSend->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));

  form.RecepientsEdit->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(form.RecepientsEdit, &enter);
  EXPECT_EQ(QApplication::focusWidget(), form.MessageText) << "the recipients line moves on to the message";
  form.btnSend->setFocus();
  QApplication::sendEvent(form.btnSend, &enter);
  // This press reaches the check, which confirms that the earlier presses were kept from it and
  // not lost.
  EXPECT_EQ(confirmations, 1) << "Enter on the focused button presses it";
}

// What is cut to fit is said beside the counter, for as long as the last
// change was cut.
TEST_F(ComposeFormTest, TextNeverGrowsPastOnePacketAndACutIsTold) {
  // isVisibleTo is taken relative to the form, so the cut notice can be checked without showing
  // the dialog.
  const auto told = [&] { return form.LimitLabel->isVisibleTo(&form); };
  EXPECT_FALSE(told());
  form.MessageText->setPlainText(QString(1030, 'a'));
  // 1030 characters are cut to the 1024-byte limit.
  EXPECT_EQ(form.MessageAnsi().size(), 1024u);
  EXPECT_TRUE(told());
  EXPECT_EQ(form.LimitLabel->text(), "Текст обрезан до 1024 знаков");

  // A change that fits hides the notice.
  form.MessageText->setPlainText(QString(1023, 'b'));
  EXPECT_FALSE(told());
  QTextCursor cursor = form.MessageText->textCursor();
  cursor.movePosition(QTextCursor::Start);
  // The line break would make 1025 bytes, so the whole insertion is refused and the text stays at
  // 1023 "b".
  cursor.insertText("\n");  // a line break takes two bytes: it no longer fits
  EXPECT_EQ(form.MessageAnsi(), std::string(1023, 'b'));
  EXPECT_TRUE(told());
  cursor.insertText("c");
  // One more byte brings the text to exactly 1024, which is allowed, so the notice goes away.
  EXPECT_EQ(form.MessageAnsi(), "c" + std::string(1023, 'b'));
  // 1024 7-bit characters need 7 parts, since 6 parts hold 918 and 7 hold 1071.
  EXPECT_EQ(form.CounterLabel->text(), "Сообщений: 7  Знаков: 1024");
  EXPECT_FALSE(told());
  EXPECT_GT(form.LimitLabel->x(), form.CounterLabel->geometry().right()) << "beside the counter, not over it";
}

TEST_F(ComposeFormTest, PickerListsEveryContactWithCheckBoxes) {
  ASSERT_EQ(form.ContactsList->RowCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Row(i)->checkState(0), Qt::Unchecked);
  // The group list holds the two groups the contacts belong to, and its filter starts empty.
  EXPECT_EQ(form.GroupToSearch->count(), 2);
  EXPECT_EQ(form.GroupToSearch->currentText(), "");
}

TEST_F(ComposeFormTest, AddingCheckedSkipsNumbersAlreadyContained) {
  Row(0)->setCheckState(0, Qt::Checked);  // +79161234567
  Row(1)->setCheckState(0, Qt::Checked);  // 1234567, inside the first
  Row(3)->setCheckState(0, Qt::Checked);  // 8800
  form.pmAddCheckedClick();
  EXPECT_EQ(form.RecepientsEdit->text(), "+79161234567,8800");
  EXPECT_EQ(Row(0)->checkState(0), Qt::Checked);  // the checks stay
  // A second click finds every checked number already present and adds nothing.
  form.pmAddCheckedClick();
  EXPECT_EQ(form.RecepientsEdit->text(), "+79161234567,8800");
}

TEST_F(ComposeFormTest, AddingAllTakesOnlyTheFilteredRows) {
  form.RecepientsEdit->setText("111");
  // The filter "work" keeps the "Work" group's two rows, so it ignores case. Adding all appends
  // those rows in list order after "111".
  form.GroupToSearch->setEditText("work");
  ASSERT_EQ(form.ContactsList->RowCount(), 2);
  EXPECT_EQ(Row(0)->checkState(0), Qt::Unchecked);
  form.pmAddAllClick();
  EXPECT_EQ(form.RecepientsEdit->text(), "111,+79250000000,8800");

  form.GroupToSearch->setEditText("");
  // "ив" matches "Иван" with a capital letter, so the name filter ignores case for Cyrillic too.
  form.NameToSearch->setText("ив");
  ASSERT_EQ(form.ContactsList->RowCount(), 1);
  EXPECT_EQ(Row(0)->text(0), "Иван");
}

TEST_F(ComposeFormTest, FilteringTurnsNoEventLoopAKeystrokeCouldReenterFrom) {
  bool ran = false;
  // The queued call stands for a keystroke waiting in the queue. Had filtering run the event loop,
  // the call would already have run when the filter finished.
  QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);  // as a waiting keystroke
  form.NameToSearch->setText("ив");
  EXPECT_FALSE(ran);
  ASSERT_EQ(form.ContactsList->RowCount(), 1);
  EXPECT_EQ(Row(0)->text(0), "Иван");
  // Delivering posted events afterwards shows that the call was queued and only waiting.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(ran);
}

TEST_F(ComposeFormTest, AddingOneTakesTheSelectedRowOnly) {
  // With no row selected, adding does nothing. The second add with Row 2 selected is skipped as a
  // duplicate.
  form.pmAddClick();
  EXPECT_EQ(form.RecepientsEdit->text(), "");
  Row(2)->setSelected(true);
  form.pmAddClick();
  form.pmAddClick();
  EXPECT_EQ(form.RecepientsEdit->text(), "+79250000000");
}

TEST(ComposeFormLayout, SearchLabelsShowTheirWholeTextWhateverTheFont) {
  const QFont before = QApplication::font();
  for (const int points : {8, 10, 13}) {
    SCOPED_TRACE(points);
    QFont font = before;
    font.setPointSize(points);
    // A new form is built after each font change, so its layout is worked out for that font.
    QApplication::setFont(font);
    TempDir dir;
    TComposeForm form(nullptr, dir.path());
    for (const QLabel* label : form.ContactsSearchPanel->findChildren<QLabel*>()) {
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
      if (const QWidget* field = label->buddy()) {
        // A label with a buddy field must end before that field starts.
        EXPECT_LT(label->geometry().right(), field->x());
      }
    }
    EXPECT_LT(form.NameToSearch->geometry().right(), form.GroupLabel->x());
    EXPECT_GT(form.NameToSearch->width(), 50);
    EXPECT_LE(form.GroupToSearch->geometry().right(), form.ContactsSearchPanel->width());
  }
  // The application font is put back, so the tests that follow see the usual font.
  QApplication::setFont(before);
}

}  // namespace

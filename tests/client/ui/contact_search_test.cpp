// The contacts view's search panel and keyboard.
#include "tests/client/ui/command_dialogs_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "client/book/contact_store.h"
#include "platform/codepage.h"
#include "tests/support/qt_print.h"

namespace {

TEST_F(ContactCommands, SearchPanelTakes51PixelsAndFiltersByNameAcrossGroups) {
  // Both contacts are written to the file after the form has loaded, so the list shows them only
  // once a filter rereads the book.
  WriteContact(dir.path(), "Work", "7", Ansi("ивлев"));
  WriteContact(dir.path(), "Work", "8", Ansi("Игорь"));
  form->resize(800, 600);
  form->show();
  QApplication::processEvents();
  const int fullHeight = form->ContactsList->height();

  form->actSearchExecute();
  QApplication::processEvents();
  EXPECT_FALSE(form->ContactsSearchPanel->isHidden());
  // In the 800×600 window, the panel takes exactly 51 pixels from the list's height.
  EXPECT_EQ(form->ContactsList->height(), fullHeight - 51);
  EXPECT_EQ(form->GroupToSearch->count(), 2);
  EXPECT_EQ(form->ContactsList->RowCount(), 2);  // not filtered until a field changes

  form->NameToSearch->setText("ИВ");
  // "ИВ" matches Иван and ивлев regardless of case, but not Игорь, and it searches both groups.
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"Иван|+79161234567|Друзья", "ивлев|7|Work"}));
  form->GroupToSearch->setEditText("work");
  // The group filter matches Work regardless of case, and the row shows the group as typed in the
  // filter.
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"ивлев|7|work"}));

  form->actSearchExecute();
  QApplication::processEvents();
  EXPECT_TRUE(form->ContactsSearchPanel->isHidden());
  EXPECT_EQ(form->ContactsList->height(), fullHeight);
  // Closing the panel lists all four contacts, including the two written earlier.
  EXPECT_EQ(form->ContactsList->RowCount(), 4);
  EXPECT_EQ(form->NameToSearch->text(), "ИВ");  // the fields keep their texts
}

// The contacts list from the keyboard: the row Tab or an arrow makes current is
// the selected one, Enter edits it, Delete asks to remove it; "Поиск" takes
// the focus to the search.
TEST_F(ContactCommands, TheKeyboardReachesTheContactsAndTheSearch) {
  form->show();
  form->activateWindow();
  // The focus checks need the window to be active first, so the test waits for activation.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.get(); }));
  form->actSearchExecute();
  EXPECT_EQ(QApplication::focusWidget(), form->NameToSearch);
  form->NameToSearch->setText("Bo");
  ASSERT_EQ(Rows(form->ContactsList), Texts{"Bob|8800|Work"});

  // Focus that arrives by Tab makes the current row, here the only one, the selected row.
  form->ContactsList->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), form->ContactsList);
  const auto press = [&](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form->ContactsList, &event);
  };
  EXPECT_EQ(form->ContactsList->Selected(), form->ContactsList->Row(0)) << "the current row is the selected one";
  press(Qt::Key_Down);
  // Down on the last row leaves the selection where it was.
  EXPECT_EQ(form->ContactsList->Selected(), form->ContactsList->Row(0));

  QString edited;
  {
    // The braces end the driver's scope once the edit dialog has closed, before Delete is pressed.
    DialogDriver<TEditForm> driver([&](TEditForm& f) { edited = f.NameEdit->text(); }, false);
    press(Qt::Key_Return);
  }
  EXPECT_EQ(edited, "Bob");

  // The removal question is answered Ok, so Delete removes Bob from both the list and the file.
  answers.SetAnswer(MbResult::Ok);
  press(Qt::Key_Delete);
  EXPECT_EQ(answers.TextsUtf8(), Texts{"Удалить запись \"Bob\" из списка контактов"});
  EXPECT_EQ(form->ContactsList->RowCount(), 0);
  EXPECT_EQ(StoredRows(dir.path()), Texts{"Иван|+79161234567|Друзья"});
}

}  // namespace

// The contacts view's search panel and keyboard.
#include "tests/client/ui/command_dialogs_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "client/book/contact_store.h"
#include "platform/codepage.h"
#include "tests/support/qt_print.h"

namespace {

TEST_F(ContactCommands, SearchPanelTakes51PixelsAndFiltersByNameAcrossGroups) {
  WriteContact(dir.path(), "Work", "7", Ansi("ивлев"));
  WriteContact(dir.path(), "Work", "8", Ansi("Игорь"));
  form->resize(800, 600);
  form->show();
  QApplication::processEvents();
  const int fullHeight = form->ContactsList->height();

  form->actSearchExecute();
  QApplication::processEvents();
  EXPECT_FALSE(form->ContactsSearchPanel->isHidden());
  EXPECT_EQ(form->ContactsList->height(), fullHeight - 51);
  EXPECT_EQ(form->GroupToSearch->count(), 2);
  EXPECT_EQ(form->ContactsList->RowCount(), 2);  // not filtered until a field changes

  form->NameToSearch->setText("ИВ");
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"Иван|+79161234567|Друзья", "ивлев|7|Work"}));
  form->GroupToSearch->setEditText("work");
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"ивлев|7|work"}));

  form->actSearchExecute();
  QApplication::processEvents();
  EXPECT_TRUE(form->ContactsSearchPanel->isHidden());
  EXPECT_EQ(form->ContactsList->height(), fullHeight);
  EXPECT_EQ(form->ContactsList->RowCount(), 4);
  EXPECT_EQ(form->NameToSearch->text(), "ИВ");  // the fields keep their texts
}

}  // namespace

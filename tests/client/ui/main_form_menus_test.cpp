// The main window's menus, quick menu and views, and the texts it shows whole.
#include "tests/client/ui/main_form_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/qt/message_box_qt.h"
#include "platform/qt/qt_russian.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"

namespace {

// This is the text colour a highlighted quick-menu button gets. Every other button is black.
const QColor kBlue(0, 0, 255);

// Reads the ButtonText palette role, which is where the highlight is set.
QColor TextColour(const QToolButton* button) { return button->palette().color(QPalette::ButtonText); }

// The captions as they read: a mnemonic's "&" only underlines its letter.
QStringList MenuTexts(const QWidget* menu) {
  // Separators become "-" so their positions are checked too. A caption such as "Вы&ход" reads
  // "Выход".
  QStringList texts;
  for (const QAction* a : menu->actions())
    texts << (a->isSeparator() ? QStringLiteral("-") : QString(a->text()).remove(u'&'));
  return texts;
}

// Each case picks a view different from the one before, so the highlight really has to move. The
// first case starts from contacts, which is the view shown at start.
TEST_F(MainFormTest, MenuAndQuickMenuChooseTheSameViewAndHighlight) {
  struct Case {
    const char* name;
    std::function<void()> choose;
    QToolButton* TMainForm::*button;
    bool contacts;
  };
  const std::vector<Case> cases = {
      {"sent, menu", [&] { form->mmOutBox->trigger(); }, &TMainForm::qmOutBox, false},
      {"contacts, button", [&] { form->qmContacts->click(); }, &TMainForm::qmContacts, true},
      {"received, button", [&] { form->qmInBox->click(); }, &TMainForm::qmInBox, false},
      {"sent, button", [&] { form->qmOutBox->click(); }, &TMainForm::qmOutBox, false},
      {"received, menu", [&] { form->mmInBox->trigger(); }, &TMainForm::qmInBox, false},
      {"contacts, menu", [&] { form->mmContacts->trigger(); }, &TMainForm::qmContacts, true},
  };
  form->show();
  EXPECT_TRUE(form->PanelContacts->isVisible());
  EXPECT_FALSE(form->PanelMessageBox->isVisible());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.choose();
    for (QToolButton* b : {form->qmCompose, form->qmOutBox, form->qmInBox, form->qmContacts, form->qmOptions})
      EXPECT_EQ(TextColour(b), b == form.get()->*c.button ? kBlue : QColor(Qt::black)) << b->text().toStdString();
    // The contacts panel and the message panel are shown one at a time, never both.
    EXPECT_EQ(form->PanelContacts->isVisible(), c.contacts);
    EXPECT_EQ(form->PanelMessageBox->isVisible(), !c.contacts);
  }
  // The reset turns all five buttons black, whichever one was highlighted.
  form->ResetQuickMenuHighlight();
  for (QToolButton* b : {form->qmCompose, form->qmOutBox, form->qmInBox, form->qmContacts, form->qmOptions})
    EXPECT_EQ(TextColour(b), QColor(Qt::black));
}

TEST_F(MainFormTest, MenusAreBuiltWithTheirSeparatorsAndContactCommands) {
  EXPECT_EQ(MenuTexts(form->MainMenu), (QStringList{"Файл", "Сервис"}));
  EXPECT_EQ(MenuTexts(form->mmFile), (QStringList{"Принятые", "Отправленные", "Контакты", "-", "Выход"}));
  EXPECT_EQ(MenuTexts(form->mmServices), (QStringList{"Подключиться к серверу", "Считать сообщения",
                                                      "Написать сообщение", "-", "Список контактов", "-",
                                                      "Настройки"}));
  EXPECT_EQ(MenuTexts(form->mmContactsList), (QStringList{"Добавить", "Редактировать", "Удалить", "-", "Поиск"}));
  EXPECT_EQ(MenuTexts(form->PopupMenu), (QStringList{"Добавить", "Редактировать", "Удалить"}));
  EXPECT_EQ(form->windowTitle(), "Trelm SMS Клиент");
  EXPECT_EQ(form->minimumSize(), QSize(696, 478));
  // isVisibleTo checks relative to the form, so the search panel counts as hidden even before the
  // window is shown.
  EXPECT_FALSE(form->ContactsSearchPanel->isVisibleTo(form.get()));
}

// Every menu and item can be reached from the keyboard: each has a letter of
// its own in its menu, F10 opens the first menu, "Выход" has the usual keys.
TEST_F(MainFormTest, MenusAreReachableFromTheKeyboard) {
  const std::vector<const QWidget*> menus{form->MainMenu, form->mmFile, form->mmServices, form->mmContactsList};
  for (const QWidget* menu : menus) {
    std::set<QString> letters;
    for (const QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      // mnemonic() yields Alt plus the letter after "&", or an empty sequence when the caption has
      // none.
      const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
      EXPECT_FALSE(mnemonic.isEmpty()) << a->text().toStdString();
      // Letters are compared in lower case. set::insert returns false on a repeat, so two items
      // sharing a letter in one menu fail here.
      EXPECT_TRUE(letters.insert(mnemonic.toString().toLower()).second) << a->text().toStdString();
    }
  }
  // QKeySequence::Quit is the platform's usual key for leaving.
  EXPECT_EQ(form->mmClose->shortcut(), QKeySequence(QKeySequence::Quit));
  EXPECT_EQ(form->ContactAdd->text(), "Добавить") << "tool buttons read as before";
  EXPECT_EQ(form->qmOptions->text(), "Настройки");

  form->show();
  QAction* f10 = nullptr;
  // The last action bound to F10 is the one kept. Each action the window itself holds is searched,
  // not the menus.
  for (QAction* a : form->actions())
    if (a->shortcut() == QKeySequence(Qt::Key_F10)) f10 = a;
  ASSERT_NE(f10, nullptr);
  f10->trigger();
  // F10 makes the menu bar's first menu, "Файл", the active one.
  EXPECT_EQ(form->MainMenu->activeAction(), form->mmFile->menuAction());
  // Closes the popup so that no open menu outlives the test.
  form->mmFile->close();
}

// The status line shows a long address whole when the window has the room,
// and a box is never narrower than its caption.
TEST_F(MainFormTest, TheStatusLineAndANarrowBoxShowTheirWholeText) {
  form->resize(1200, 600);
  form->show();
  QApplication::processEvents();
  QFont bold = form->StatusPanel->font();
  bold.setBold(true);
  const QString line = "Подключен к " + QString(60, u'x');
  // The status line is measured in bold, with 5 pixels of margin. "Подключен к " plus 60 "x"
  // stands in for a long address, and a 1200-pixel-wide window gives it room.
  EXPECT_GE(form->StatusPanel->width(), QFontMetrics(bold).horizontalAdvance(line) + 5);

  // Clears the answering handler, keeping the old one to restore, so real Qt boxes appear even
  // offscreen.
  const MessageBoxHandler answered = SetMessageBoxHandler({});
  InstallQtMessageBoxes(/*dialogsWhenOffscreen=*/true);
  int boxWidth = 0;
  int captionWidth = 0;
  // Measures the box when it turns modal, then clicks OK so that the MessageBox call below
  // returns.
  const auto watcher = OnNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    captionWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
    boxWidth = box->width();
    box->button(QMessageBox::Ok)->click();
  });
  // The text is short, so the caption alone must set the box's width.
  MessageBox(Ansi("IP адрес не задан!"), Ansi("Предупреждение"), MbButtons::Ok, MbIcon::Warning);
  SetMessageBoxHandler(answered);
  EXPECT_GT(captionWidth, 0);
  EXPECT_GE(boxWidth, captionWidth + 100) << "room for the caption beside the title bar's icon and buttons";
}

TEST(QtTexts, ButtonsAndEditMenusAreInRussian) {
  // The loaded translations decide every text checked below.
  ASSERT_TRUE(LoadQtRussianTexts()) << "Qt's translations are installed by tools/setup.sh";
  QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Ok | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Нет");
  QLineEdit edit;
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text().remove('&').section('\t', 0, 0);
  EXPECT_TRUE(texts.contains("Копировать")) << texts.join(", ").toStdString();
  EXPECT_TRUE(texts.contains("Вставить")) << texts.join(", ").toStdString();
}

}  // namespace

// Adding, editing and removing contacts: what the list shows and ab.db holds.
#include "tests/client/ui/command_dialogs_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <optional>
#include <sys/stat.h>

#include "client/book/contact_store.h"
#include "client/book/qt/edit_form.h"
#include "client/ui/main_form.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "tests/support/message_box_answers.h"
#include "tests/support/qt_print.h"

namespace {

TEST_F(ContactCommands, StartsWithEveryContactListed) {
  // The fixture's book holds two contacts in two groups. Each row reads name|number|group.
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"Иван|+79161234567|Друзья", "Bob|8800|Work"}));
}

TEST_F(ContactCommands, AddWithoutGroupAndEditClearingTheGroupShareOneSection) {
  QString caption;
  // true accepts the dialog after the lambda fills it, as the added row checked below bears out.
  DialogDriver<TEditForm> driver(
      [&](TEditForm& f) {
        caption = f.windowTitle();
        EXPECT_EQ(f.NameEdit->text(), "");
        EXPECT_EQ(f.GroupSelect->count(), 2);  // every group of the book
        f.NameEdit->setText("Ann");
        f.NumEdit->setText("111");
      },
      true);
  form->actContactAddExecute();
  EXPECT_EQ(caption, "Создать новый");
  // A contact added with an empty group field is placed in a group named нет.
  EXPECT_EQ(Rows(form->ContactsList).back(), "Ann|111|нет");

  Select(0);
  DialogDriver<TEditForm> edit(
      [&](TEditForm& f) {
        caption = f.windowTitle();
        EXPECT_EQ(f.NameEdit->text(), "Иван");
        EXPECT_EQ(f.NumEdit->text(), "+79161234567");
        EXPECT_EQ(f.GroupSelect->currentText(), "Друзья");
        // There are three groups now: Друзья, Work, and the нет created when Ann was added.
        EXPECT_EQ(f.GroupSelect->count(), 3);
        // Clearing the group field moves Иван into the no-group section, where Ann already is.
        f.GroupSelect->setEditText("");
      },
      true);
  form->actContactEditExecute();
  EXPECT_EQ(caption, "Редактировать");
  EXPECT_EQ(Rows(form->ContactsList),
            (Texts{"Иван|+79161234567|Нет", "Bob|8800|Work", "Ann|111|нет"}));
  // The old group stays in the file, empty, until a full listing erases it.
  EXPECT_EQ(StoredGroups(dir.path()), (Texts{"Друзья", "Work", "нет"}));
  // Reading the stored rows lists the whole book. This places Иван after Ann in the нет section
  // and drops the emptied Друзья, as the next check shows.
  EXPECT_EQ(StoredRows(dir.path()), (Texts{"Bob|8800|Work", "Ann|111|нет", "Иван|+79161234567|нет"}));
  EXPECT_EQ(StoredGroups(dir.path()), (Texts{"Work", "нет"}));
  EXPECT_TRUE(answers.Asked().empty());
}

TEST_F(ContactCommands, DoubleClickAndABareAreaClickEditTheSelectedContact) {
  Select(1);
  QString shown;
  // false closes the dialog without saving; only the name it shows matters here.
  DialogDriver<TEditForm> byDoubleClick([&](TEditForm& f) { shown = f.NameEdit->text(); }, false);
  // The signal is emitted directly for row 1, as a double click on Bob would emit it.
  emit form->ContactsList->itemDoubleClicked(form->ContactsList->Row(1), 0);
  EXPECT_EQ(shown, "Bob");

  // A point where the client area has no child of its own.
  shown.clear();
  DialogDriver<TEditForm> byBareArea([&](TEditForm& f) { shown = f.NameEdit->text(); }, false);
  // (-1, -1) lies outside every child of the central widget, so the release goes to the central
  // widget itself.
  const QPointF bare(-1, -1);
  QMouseEvent release(QEvent::MouseButtonRelease, bare, bare, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form->centralWidget(), &release);
  EXPECT_EQ(shown, "Bob");
}

// The book holds one contact per number in a group: writing the number again
// would silently put the new contact in the place of the one who has it.
TEST_F(ContactCommands, ANumberTakenInTheGroupIsRefusedAndTheContactWhoHasItKept) {
  struct Case {
    const char* name;
    // The main-form command the case runs, either add or edit.
    void (TMainForm::*command)();
    int row;  // the row edited
    QString contact, number, group;
    const char* warning;  // nullptr: saved
  };
  // "work" matches Work regardless of case, so Bob's 8800 blocks Robert. Иван cannot take 8800 in
  // Work. Bob may keep 8800 while renamed and regrouped as WORK. 8800 is still free in Друзья.
  const Case cases[] = {
      {"add, group in another case", &TMainForm::actContactAddExecute, -1, "Robert", "8800", "work",
       "Номер 8800 в группе \"work\" уже записан за абонентом \"Bob\""},
      {"edit to another's number", &TMainForm::actContactEditExecute, 0, "Иван", "8800", "Work",
       "Номер 8800 в группе \"Work\" уже записан за абонентом \"Bob\""},
      {"edit keeping its own number", &TMainForm::actContactEditExecute, 1, "Robert", "8800", "WORK", nullptr},
      {"add, same number in another group", &TMainForm::actContactAddExecute, -1, "Боб", "8800", "Друзья", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Texts rowsBefore = Rows(form->ContactsList);
    const Texts storedBefore = StoredRows(dir.path());
    MessageBoxAnswers asked;
    std::optional<QStringList> kept;
    if (c.row >= 0) Select(c.row);
    // kept receives the fields that were still in the dialog when it was refused.
    ASSERT_TRUE(RunEdit(c.command, c.contact, c.number, c.group, true, &kept));
    if (!c.warning) {
      EXPECT_TRUE(asked.Asked().empty());
      continue;
    }
    EXPECT_EQ(asked.TextsUtf8(), Texts{c.warning});
    EXPECT_EQ(kept, (QStringList{c.contact, c.number, c.group})) << "the dialog stays open with what was typed";
    EXPECT_EQ(Rows(form->ContactsList), rowsBefore);
    EXPECT_EQ(StoredRows(dir.path()), storedBefore);
  }
  // The list shows WORK as typed, while the file keeps the existing spelling Work and files Боб in
  // the Друзья section after Иван.
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"Иван|+79161234567|Друзья", "Robert|8800|WORK", "Боб|8800|Друзья"}));
  EXPECT_EQ(StoredRows(dir.path()), (Texts{"Иван|+79161234567|Друзья", "Боб|8800|Друзья", "Robert|8800|Work"}));
}

// A new group whose name begins an existing one is saved as typed: the field
// offers the existing groups but Enter never takes one in place of the text.
TEST_F(ContactCommands, AGroupTypedAsThePrefixOfAnotherIsSavedAsTyped) {
  // Together with the fixture's Work, these give each typed text a longer group that it begins:
  // Клиенты, Склад and Work.
  WriteContact(dir.path(), Ansi("Клиенты"), "1", Ansi("Анна"));
  WriteContact(dir.path(), Ansi("Склад"), "2", Ansi("Петр"));
  for (const QString& typed : {QStringLiteral("Клиент"), QStringLiteral("Скл"), QStringLiteral("wo")}) {
    SCOPED_TRACE(typed.toStdString());
    bool closedByEnter = false;
    const auto watcher = OnNextDialog([&](QWidget* w) {
      auto* dialog = qobject_cast<TEditForm*>(w);
      ASSERT_NE(dialog, nullptr);
      dialog->NameEdit->setText("Новый " + typed);
      dialog->NumEdit->setText("300");
      QLineEdit* group = dialog->GroupSelect->lineEdit();
      group->setFocus();
      // Each character goes in as its own key press, so the field's completion reacts as it would
      // to real typing.
      for (const QChar c : typed) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(group, &key);
      }
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      QApplication::sendEvent(group, &enter);
      // A dialog that Enter alone closed counts as applied. Otherwise it is rejected, so the
      // command still returns.
      closedByEnter = !dialog->isVisible();
      if (!closedByEnter) dialog->reject();
    });
    form->actContactAddExecute();
    EXPECT_TRUE(closedByEnter) << "Enter applies the dialog";
    // The new row holds the typed prefix, not the longer group that the field offered.
    EXPECT_EQ(Rows(form->ContactsList).back(), ("Новый " + typed + "|300|" + typed).toStdString());
  }
  // New groups follow the existing ones, in the order they were added.
  EXPECT_EQ(StoredGroups(dir.path()), (Texts{"Друзья", "Work", "Клиенты", "Склад", "Клиент", "Скл", "wo"}));
}

TEST_F(ContactCommands, BadNumbersAndEmptyFieldsAreRefusedAndNothingChanges) {
  struct Case { QString name, number; const char* warning; };
  // A blank, a dash or a comma inside a number is refused, and so is an empty name or an empty
  // number.
  const Case cases[] = {
      {"Ann", "+7 916", "Номер телефона задан неверно!"},
      {"Ann", "916-12", "Номер телефона задан неверно!"},
      {"Ann", "916,12", "Номер телефона задан неверно!"},
      {"Ann", "", "Поля \"имя абонента\" и \"номер телефона\" не должны быть пустыми"},
      {"", "123", "Поля \"имя абонента\" и \"номер телефона\" не должны быть пустыми"},
  };
  const std::string before = ReadWholeFile(AddressBookPath(dir.path())).value_or("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number.toStdString());
    MessageBoxAnswers asked;
    std::optional<QStringList> kept;
    // Each case is tried as an add and then as an edit of Bob, and both are refused, so every case
    // yields the same warning twice.
    ASSERT_TRUE(RunEdit(&TMainForm::actContactAddExecute, c.name, c.number, "G", true, &kept));
    EXPECT_EQ(kept, (QStringList{c.name, c.number, "G"})) << "the dialog stays open with what was typed";
    Select(1);
    ASSERT_TRUE(RunEdit(&TMainForm::actContactEditExecute, c.name, c.number, "G", true, &kept));
    EXPECT_EQ(kept, (QStringList{c.name, c.number, "G"}));
    EXPECT_EQ(asked.TextsUtf8(), (Texts{c.warning, c.warning}));
  }
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"Иван|+79161234567|Друзья", "Bob|8800|Work"}));
  // The file's bytes match those read before the first attempt.
  EXPECT_EQ(ReadWholeFile(AddressBookPath(dir.path())).value_or(""), before);
}

// Whatever the dialog accepts reads back byte for byte after a restart; what
// ab.db could not give back as typed is refused in the dialog, before anything
// is written, and the dialog keeps it.
TEST_F(ContactCommands, EveryAcceptedNameAndGroupReadsBackAfterARestart) {
  struct Accepted { QString name, number, group; };
  // Names and groups carrying quotes, brackets, '=', ';', a tab, and blanks at the ends of a name
  // must all survive the round trip through the file.
  const Accepted accepted[] = {
      {"\"Рога и копыта\"", "101", "Г]руппа"},
      {"Иван", "102", "Г]руппа"},  // the second contact of that group
      {"  Маша  ", "103", "[Скобки]"},
      {"'одинарные'", "104", "\"В кавычках\""},
      {"a=b;c [x]", "105", ";не комментарий"},
      {"\"\"", "106", "Друзья"},
      {"Фёдор\tТаб \"", "107", "=Равно"},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name.toStdString());
    ASSERT_TRUE(RunEdit(&TMainForm::actContactAddExecute, c.name, c.number, c.group));
  }

  struct Refused { QString name, group; const char* warning; };
  // These are refused: line breaks in either field, blanks at the ends of a group (though not of a
  // name), and characters outside Windows-1251, which are named by code point.
  const Refused refused[] = {
      {"Подделка\n+7666=Злодей", "", "Поле \"имя абонента\" не должно содержать переводов строки"},
      {"Ann", "Коллеги\r\n+7777=Чужой", "Поле \"группа\" не должно содержать переводов строки"},
      {"Ann", "  Друзья  ", "Поле \"группа\" не должно начинаться или кончаться пробелом"},
      {"Маша 😀", "", "Невозможно сохранить символы U+1F600: их нет в кодировке Windows-1251"},
      {"Ann", "Группа 你好", "Невозможно сохранить символы U+4F60, U+597D: их нет в кодировке Windows-1251"},
  };
  const std::string before = *ReadWholeFile(AddressBookPath(dir.path()));
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name.toStdString() + " / " + c.group.toStdString());
    MessageBoxAnswers asked;
    std::optional<QStringList> kept;
    ASSERT_TRUE(RunEdit(&TMainForm::actContactAddExecute, c.name, "200", c.group, true, &kept));
    EXPECT_EQ(kept, (QStringList{c.name, "200", c.group}));
    EXPECT_EQ(asked.TextsUtf8(), Texts{c.warning});
  }
  EXPECT_EQ(*ReadWholeFile(AddressBookPath(dir.path())), before) << "nothing refused was written";

  // Rows come grouped by section in file order. Иван and the "\"\"" contact share Друзья, Bob
  // comes with Work, and the other accepted contacts follow in the order they were added.
  Texts expected{"Иван|+79161234567|Друзья", "\"\"|106|Друзья", "Bob|8800|Work"};
  const Texts groups{"Друзья", "Work", "Г]руппа", "[Скобки]", "\"В кавычках\"", ";не комментарий", "=Равно"};
  for (const auto& c : accepted)
    if (c.group != "Друзья") expected.push_back((c.name + "|" + c.number + "|" + c.group).toStdString());
  form.reset();  // a restart
  // A new form on the same client and directory reads everything back from the file.
  form = std::make_unique<TMainForm>(client, dir.path());
  EXPECT_EQ(Rows(form->ContactsList), expected);
  EXPECT_EQ(StoredGroups(dir.path()), groups);
  // Opening the search panel fills the group box from the stored groups.
  form->actSearchExecute();
  QStringList listed;
  for (int i = 0; i < form->GroupToSearch->count(); ++i) listed << form->GroupToSearch->itemText(i);
  EXPECT_EQ(listed.join('|').toStdString(), "Друзья|Work|Г]руппа|[Скобки]|\"В кавычках\"|;не комментарий|=Равно");
  form->GroupToSearch->setEditText("Г]руппа");
  // Only the two contacts of that group remain listed.
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"\"Рога и копыта\"|101|Г]руппа", "Иван|102|Г]руппа"}));

  // Edited, a contact leaves its odd group whole, and the new one holds it.
  form->GroupToSearch->setEditText("");
  // Row 5 is Маша: she comes after the two Друзья rows, Bob, and the two Г]руппа rows.
  ASSERT_EQ(Rows(form->ContactsList)[5], "  Маша  |103|[Скобки]");
  Select(5);
  ASSERT_TRUE(RunEdit(&TMainForm::actContactEditExecute, "  Маша  ", "103", "\"В кавычках\""));
  form.reset();
  form = std::make_unique<TMainForm>(client, dir.path());
  EXPECT_THAT(Rows(form->ContactsList), ::testing::Contains("  Маша  |103|\"В кавычках\""));
  // Маша was the only member of [Скобки], so once she moved, the listing after the restart no
  // longer holds that group.
  EXPECT_THAT(StoredGroups(dir.path()), ::testing::Not(::testing::Contains("[Скобки]")));
  EXPECT_TRUE(answers.Asked().empty());
}

TEST_F(ContactCommands, AnUnwritableBookIsReportedAndTheListShowsOnlyWhatIsStored) {
  // The file cannot be replaced while its side copy is blocked by a directory.
  ASSERT_EQ(::mkdir((AddressBookPath(dir.path()) + ".tmp").c_str(), 0700), 0);
  // Both commands still return normally, and each one shows the write warning instead.
  ASSERT_TRUE(RunEdit(&TMainForm::actContactAddExecute, "Ann", "111", "G"));
  Select(0);
  ASSERT_TRUE(RunEdit(&TMainForm::actContactEditExecute, "Ivan", "222", "G"));
  const std::string warning = "Не удалось записать файл " + AnsiToUtf8(AddressBookPath(dir.path()));
  EXPECT_EQ(answers.TextsUtf8(), (Texts{warning, warning}));
  // Neither the added Ann nor the renamed Ivan appears, because neither reached the file.
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"Иван|+79161234567|Друзья", "Bob|8800|Work"}));
  EXPECT_EQ(StoredRows(dir.path()), (Texts{"Иван|+79161234567|Друзья", "Bob|8800|Work"}));
}

TEST_F(ContactCommands, CancelAndNoSelectionChangeNothing) {
  // false cancels the dialog, so nothing is added.
  EXPECT_TRUE(RunEdit(&TMainForm::actContactAddExecute, "Ann", "111", "", false));
  form->ContactsList->clearSelection();
  NoDialogExpected none;
  form->actContactEditExecute();
  // With no selection, both edit and remove return without showing a dialog or asking a question.
  form->actContactRemoveExecute();
  QApplication::processEvents();
  EXPECT_FALSE(none.shown);
  EXPECT_TRUE(answers.Asked().empty());
  EXPECT_EQ(StoredRows(dir.path()), (Texts{"Иван|+79161234567|Друзья", "Bob|8800|Work"}));
}

TEST_F(ContactCommands, RemoveAsksFirstAndLeavesTheEmptyGroupUntilAFullListing) {
  Select(1);
  // Answering No leaves Bob in the list.
  answers.SetAnswer(MbResult::No);
  form->actContactRemoveExecute();
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(answers.TextsUtf8()[0], "Удалить запись \"Bob\" из списка контактов");
  EXPECT_EQ(answers.Asked()[0].buttons, MbButtons::OkNo);
  EXPECT_EQ(form->ContactsList->RowCount(), 2);

  answers.SetAnswer(MbResult::Ok);
  form->actContactRemoveExecute();
  EXPECT_EQ(Rows(form->ContactsList), (Texts{"Иван|+79161234567|Друзья"}));
  // Work remains in the file even though Bob was its only contact.
  EXPECT_EQ(StoredGroups(dir.path()), (Texts{"Друзья", "Work"}));
  form->actSearchExecute();
  form->actSearchExecute();  // closing the panel lists everything again
  // The full listing made on closing the panel erases the emptied Work.
  EXPECT_EQ(StoredGroups(dir.path()), (Texts{"Друзья"}));
}

}  // namespace

#pragma once
// The main window's contact commands and compose, driven as a user would: the
// dialogs are filled and closed by the test, message boxes answered by it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/book/contact_store.h"
#include "client/book/qt/compose_form.h"
#include "client/book/qt/edit_form.h"
#include "client/book/qt/report_list.h"
#include "client/ui/main_form.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "protocol/message_file.h"
#include "tests/client/core/loopback_server.h"
#include "tests/support/message_box_answers.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

using Texts = std::vector<std::string>;

// Runs `act` on the next modal dialog once it shows, then closes it with `accept`.
// Records whether a dialog of type D showed; any other is closed and counts as
// none. A dialog whose check refuses what was typed stays open: `kept` then
// sees it, and it is cancelled. Nothing is left pending once the driver is gone.
template <class D>
class DialogDriver {
 public:
  DialogDriver(std::function<void(D&)> act, bool accept, std::function<void(D&)> kept = {})
      : watcher_(OnNextDialog([this, act = std::move(act), accept, kept = std::move(kept)](QWidget* modal) {
          auto* dialog = qobject_cast<D*>(modal);
          if (!dialog) {
            modal->close();
            return;
          }
          shown = true;
          if (act) act(*dialog);
          if (!accept) return dialog->reject();
          dialog->accept();
          if (!dialog->isVisible()) return;
          keptOpen = true;
          if (kept) kept(*dialog);
          dialog->reject();
        })) {}
  bool shown = false;
  bool keptOpen = false;

 private:
  std::unique_ptr<QTimer> watcher_;
};

// Closes any modal dialog that shows: for commands that must not open one.
class NoDialogExpected {
 public:
  NoDialogExpected()
      : watcher_(OnNextDialog([this](QWidget* modal) {
          shown = true;
          modal->close();
        })) {}
  bool shown = false;

 private:
  std::unique_ptr<QTimer> watcher_;
};

inline std::vector<std::string> Rows(const TReportList* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->RowCount(); ++i) {
    const QTreeWidgetItem* r = list->Row(i);
    out.push_back((r->text(0) + "|" + r->text(1) + "|" + r->text(2)).toStdString());
  }
  return out;
}

inline std::vector<std::string> StoredRows(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& c : ReadAllContacts(dir)) out.push_back(AnsiToUtf8(c.name + "|" + c.number + "|" + c.group));
  return out;
}

inline std::vector<std::string> StoredGroups(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& g : ReadGroupNames(dir)) out.push_back(AnsiToUtf8(g));
  return out;
}

inline void WriteConfig(const std::string& dir, std::int32_t port) {
  WriteFileAtomically(PathJoin(dir, "Config.ini"),
                      "[CONNECTION]\r\nServerIP=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n");
}

class ContactCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteContact(dir.path(), Ansi("Друзья"), "+79161234567", Ansi("Иван"));
    WriteContact(dir.path(), "Work", "8800", "Bob");
    WriteConfig(dir.path(), refusing.port());
    form = std::make_unique<TMainForm>(client, dir.path());
  }
  void TearDown() override { form.reset(); }

  // Runs a contact dialog command, filling the dialog with these texts. When
  // its check refuses them, `kept` gets what the dialog still holds.
  bool RunEdit(void (TMainForm::*command)(), const QString& name, const QString& number, const QString& group,
               bool accept = true, std::optional<QStringList>* kept = nullptr) {
    DialogDriver<TEditForm> driver(
        [&](TEditForm& f) {
          f.NameEdit->setText(name);
          f.NumEdit->setText(number);
          f.GroupSelect->setEditText(group);
        },
        accept,
        [&](TEditForm& f) {
          if (kept) *kept = QStringList{f.NameEdit->text(), f.NumEdit->text(), f.GroupSelect->currentText()};
        });
    if (kept) kept->reset();
    (form.get()->*command)();
    return driver.shown;
  }
  void Select(int row) { form->ContactsList->setCurrentItem(form->ContactsList->Row(row)); }

  TempDir dir;
  MessageBoxAnswers answers;
  RefusingPort refusing;
  stream_client client;
  std::unique_ptr<TMainForm> form;
};

// Compose with a connection to a loopback server that plays the server's part.
class Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteContact(dir.path(), "Work", "8800", "Bob");
    WriteConfig(dir.path(), server.port());
    form = std::make_unique<TMainForm>(client, dir.path());
    peer = server.Accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(WaitUntil([&] { return client.connected(); }));
  }
  void TearDown() override { form.reset(); }

  // When the dialog's check refuses what was typed, `kept` gets what the
  // dialog still holds (recipients, text) and `selected` the message's selection.
  bool Run(const QString& recipients, const QString& text, bool send = true,
           std::optional<QStringList>* kept = nullptr, QString* selected = nullptr) {
    DialogDriver<TComposeForm> driver(
        [&](TComposeForm& f) {
          f.RecepientsEdit->setText(recipients);
          f.MessageText->setPlainText(text);
        },
        send,
        [&](TComposeForm& f) {
          if (kept) *kept = QStringList{f.RecepientsEdit->text(), f.MessageText->toPlainText()};
          if (selected) *selected = f.MessageText->textCursor().selectedText();
        });
    if (kept) kept->reset();
    form->actComposeExecute();
    return driver.shown;
  }
  std::vector<packet> Outbox() { return ReadMessageFile(PathJoin(dir.path(), "outbox.db")); }

  TempDir dir;
  MessageBoxAnswers answers;
  LoopbackServer server;
  stream_client client;
  std::unique_ptr<TMainForm> form;
  LoopbackPeer peer;
};

// Closing the main window, whatever box, dialog or job is up, and the boxes
// that wait on it.
#include "tests/client/ui/main_form_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/book/qt/compose_form.h"
#include "client/core/client_config.h"
#include "client/ui/access_form.h"
#include "client/ui/config_form.h"
#include "client/ui/program_entry.h"
#include "platform/qt/message_box_qt.h"
#include "tests/client/core/loopback_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace {

TEST_F(MainFormTest, ClosingTheWindowDisconnectsWithoutAMessage) {
  bool closed = false;
  QObject::connect(form.get(), &TMainForm::Closed, [&] { closed = true; });
  form->show();
  form->mmClose->trigger();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(client.connected());
  EXPECT_TRUE(peer.WaitClosedByClient());
  QApplication::processEvents();
  EXPECT_TRUE(boxes.Asked().empty()) << "the program ends without reporting its own close";
}

TEST_F(MainFormTest, ClosingWhileTheLoginDialogIsOpenEndsCleanly) {
  ASSERT_TRUE(peer.Send(MakePacket(kPacketLogin)));
  ASSERT_TRUE(WaitUntil([] { return FindTopLevel<TAccessForm>() != nullptr; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window stays usable";
  form->close();
  EXPECT_TRUE(peer.WaitClosedByClient());
  form.reset();  // joins the receive thread, which no longer waits for the dialog
  EXPECT_TRUE(boxes.Asked().empty());
}

// The visible message box with this text, or nullptr.
QMessageBox* FindBox(const QString& text) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text) return box;
  return nullptr;
}

// Two boxes up at once: the receive thread's, and one of a command raised while
// the first is the active window. Each waits for its own answer: answering the
// first leaves the second up, and the window takes input once both are done.
class TwoBoxes : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    answered = SetMessageBoxHandler({});
    InstallClientMessageBoxes(*form, /*dialogsWhenOffscreen=*/true);
    form->show();
  }
  void TearDown() override {
    MainFormTest::TearDown();
    SetMessageBoxHandler(answered);
  }
  // The server goes away; its box is up and the active window.
  void ServerGoes() {
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return (gone = FindBox(kGone)) != nullptr; }));
    gone->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == gone; }));
  }
  // Answers the server's box first, then, once it is gone, the command's box,
  // which must still be up. True once both are answered.
  bool AnswerBoth(const QString& commandText) {
    if (!goneAnswered) {
      if (!gone) {
        ADD_FAILURE() << "the server's box went before it was answered";
        return true;
      }
      command = FindBox(commandText);
      if (!command) return false;
      EXPECT_EQ(command->parentWidget(), form.get()) << "a box belongs to the main window, never to a box";
      gone->button(QMessageBox::Ok)->click();
      goneAnswered = true;
      return false;
    }
    if (gone) return false;  // goes a turn later
    if (!command) {
      ADD_FAILURE() << "the command's box went with the other one, unanswered";
      return true;
    }
    EXPECT_TRUE(command->isVisible()) << "the command's box stays until answered";
    command->button(QMessageBox::Ok)->click();
    return true;
  }
  // Starts the command and calls `step` every few milliseconds, also while the
  // command waits, until it returns true. Then nothing is left up, the window
  // takes input and closes.
  void Drive(const std::function<void()>& command, const std::function<bool()>& step) {
    bool done = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] { done = done || step(); });
    driver.start(5);
    command();
    ASSERT_TRUE(WaitUntil([&] { return done; }));
    driver.stop();
    EXPECT_EQ(FindTopLevel<QMessageBox>(), nullptr);
    ClickAsUser(form->qmOutBox);
    EXPECT_TRUE(form->PanelMessageBox->isVisible()) << "the window takes input again";
    EXPECT_TRUE(form->close());
    form.reset();
  }

  const QString kGone = QStringLiteral("Сервер сбросил соединение");
  MessageBoxHandler answered;
  QPointer<QMessageBox> gone;
  QPointer<QMessageBox> command;
  bool goneAnswered = false;
};

TEST_F(TwoBoxes, TheLostConnectionAndTheJobsPacketsNotSent) {
  bool accepted = false;
  Drive([&] { form->actCompose->trigger(); },
        [&] {
          if (auto* compose = FindTopLevel<TComposeForm>(); compose && !accepted) {
            compose->RecepientsEdit->setText("1,2,3");
            compose->MessageText->setPlainText("abc");
            ServerGoes();  // while the dialog is open: the job's packets find no connection
            accepted = true;
            compose->accept();
            return false;
          }
          return accepted && AnswerBoth(QStringLiteral("Не отправлено сообщений: 3 из 3"));
        });
  EXPECT_FALSE(std::filesystem::exists(File("outbox.db"))) << "nothing listed as sent";
}

TEST_F(TwoBoxes, TheLostConnectionAndANewPortTheServerRefuses) {
  ServerGoes();
  RefusingPort refusing;
  bool saved = false;
  Drive([&] { form->actOptions->trigger(); },
        [&] {
          if (auto* settings = FindTopLevel<TConfigForm>(); settings && !saved) {
            saved = true;
            settings->RemotePort->setText(QString::number(refusing.port()));
            settings->btnSave->click();
            return false;
          }
          return saved && AnswerBoth(QStringLiteral("Сервер не отвечает"));
        });
}

// The box a command raises while the server's box is the active window.
TEST_F(TwoBoxes, TheLostConnectionAndAConnectTheServerRefuses) {
  ServerGoes();
  RefusingPort refusing;
  client.port = refusing.port();
  Drive([&] { form->actConnect->trigger(); }, [&] { return AnswerBoth(QStringLiteral("Сервер не отвечает")); });
}

// Whatever takes a command's box away, the command's wait ends with it.
TEST_F(MainFormTest, ACommandsWaitEndsWhenItsBoxIsGone) {
  form->show();
  auto* box = new QMessageBox(QMessageBox::Warning, "caption", "text", QMessageBox::Ok, form.get());
  QTimer::singleShot(10, box, [box] { delete box; });
  EXPECT_EQ(form->Windows().Run(*box), QDialog::Rejected);
  ClickAsUser(form->qmOutBox);
  EXPECT_TRUE(form->PanelMessageBox->isVisible()) << "the window takes input again";
}

TEST_F(MainFormTest, ClosingWhileABoxForTheReceiveThreadIsOpenEndsTheProgram) {
  const MessageBoxHandler answered = SetMessageBoxHandler({});
  InstallQtMessageBoxes(/*dialogsWhenOffscreen=*/true);
  form->show();
  peer.Close();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (box = FindTopLevel<QMessageBox>()) != nullptr; }));
  EXPECT_EQ(box->text(), "Сервер сбросил соединение");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box blocks no window";

  bool closed = false;
  QObject::connect(form.get(), &TMainForm::Closed, [&] { closed = true; });
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(closed);
  form.reset();  // the receive thread, still waiting for the box, is let go and joined
  delete box;
  SetMessageBoxHandler(answered);
}

// Every box and dialog a command of the main window raises keeps the main window
// from starting anything else, but never from closing, which ends the command
// and the program.
TEST(MainFormClose, ABoxOrDialogOfACommandNeverKeepsTheMainWindowOpen) {
  struct Case {
    const char* name;
    QAction* TMainForm::*command;
    const char* shows;  // the text of the box, or the dialog's caption
    const char* caption;
  };
  const std::vector<Case> cases = {
      {"connect", &TMainForm::actConnect, "Сервер не отвечает", "127.0.0.1"},
      {"compose", &TMainForm::actCompose, "Вы не подключены к серверу", "Предупреждение"},
      {"mail check", &TMainForm::PerformMailCheck, "Подключение к серверу не установлено", "Предупреждение"},
      {"settings", &TMainForm::actOptions, "", "Настройки"},
  };
  const MessageBoxHandler answered = SetMessageBoxHandler({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RefusingPort refusing;
    ASSERT_TRUE(WriteClientConfig(dir.path(), ClientConfig{"127.0.0.1", refusing.port()}));
    stream_client client;
    TMainForm form(client, dir.path());
    ASSERT_TRUE(WaitUntil([&] { return !form.ConnectPending(); }));
    InstallClientMessageBoxes(form, /*dialogsWhenOffscreen=*/true);
    form.show();
    bool closed = false;
    QObject::connect(&form, &TMainForm::Closed, [&] { closed = true; });
    bool shown = false;
    const auto watcher = OnNextDialog([&](QWidget* dialog) {
      shown = true;
      auto* box = qobject_cast<QMessageBox*>(dialog);
      EXPECT_EQ(box ? box->text() : QString(), c.shows);
      EXPECT_EQ(dialog->windowTitle(), c.caption);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing keeps the main window from closing";
      ClickAsUser(form.qmOutBox);
      EXPECT_FALSE(form.PanelMessageBox->isVisible()) << "the main window takes no input meanwhile";
      EXPECT_TRUE(form.close());
    });
    (form.*c.command)->trigger();  // returns once the close has ended it, or at once for a connect
    EXPECT_TRUE(WaitUntil([&] { return closed; }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(FindTopLevel<QDialog>(), nullptr) << "nothing is left up";
  }
  SetMessageBoxHandler(answered);
}

TEST_F(MainFormTest, WindowGoingAwayReleasesAThreadWaitingToReportTheServerGone) {
  peer.Close();
  // The receive thread now waits for the user-interface thread to show its
  // message; the window goes without ever serving it.
  form.reset();
  EXPECT_TRUE(boxes.Asked().empty());
  EXPECT_FALSE(client.connected());
}

}  // namespace

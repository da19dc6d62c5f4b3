// The main window's connection: at start, by the connect command, and as the
// status line shows it.
#include "tests/client/ui/main_form_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/core/client_config.h"
#include "client/ui/config_form.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "protocol/message_file.h"
#include "tests/client/core/loopback_server.h"
#include "tests/support/message_box_answers.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace {

// Records where the window connects and reaches no network: nothing here
// depends on what listens at 8099 on this machine.
class RecordingClient : public stream_client {
 public:
  std::unique_ptr<PendingConnect> BeginConnect(std::string_view address) override {
    attempts.emplace_back(std::string(address), port);
    return nullptr;
  }
  std::vector<std::pair<std::string, std::int32_t>> attempts;
};

// That the start connects at all is every MainFormTest's set-up.
TEST(MainFormStart, WithoutConfigConnectsTo127001Port8099) {
  TempDir dir;
  MessageBoxAnswers boxes;
  RecordingClient client;
  TMainForm form(client, dir.path());
  ASSERT_FALSE(form.ConnectPending());
  EXPECT_EQ(client.attempts, (std::vector<std::pair<std::string, std::int32_t>>{{"127.0.0.1", 8099}}));
  EXPECT_EQ(form.GetServerIP(), "127.0.0.1");
  EXPECT_EQ(form.CurrentStatusLine().text, "Не подключен");
  EXPECT_TRUE(boxes.Asked().empty()) << "no message box at start";
  EXPECT_FALSE(std::filesystem::exists(ClientConfigPath(dir.path()))) << "start writes no settings";
}

TEST(MainFormStart, ServerDownShowsOnlyTheStatusLine) {
  TempDir dir;
  MessageBoxAnswers boxes;
  RefusingPort refusing;
  ASSERT_TRUE(WriteClientConfig(dir.path(), ClientConfig{"127.0.0.1", refusing.port()}));
  stream_client client;
  TMainForm form(client, dir.path());
  ASSERT_TRUE(WaitUntil([&] { return !form.ConnectPending(); }));
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(form.CurrentStatusLine().text, "Не подключен");
  EXPECT_TRUE(boxes.Asked().empty());
}

// A main window's server whose queue is full: a connect to it gets no answer.
class MainFormBesideASilentServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteClientConfig(dir.path(), ClientConfig{"127.0.0.1", silent.port()})); }

  TempDir dir;
  MessageBoxAnswers boxes;
  SilentListener silent;
  stream_client client;
};

// The server's answer is awaited in the event loop: the window shows and takes
// input meanwhile, and the connect ends as it did, once the limit is up.
TEST_F(MainFormBesideASilentServer, TheConnectHoldsNothingAndIsGivenUpAfterTheLimit) {
  client.connectTimeout = std::chrono::seconds(1);
  TMainForm form(client, dir.path());
  form.show();
  EXPECT_TRUE(form.ConnectPending()) << "the window is there before the server answers";
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (form.ConnectPending()) ++ticks;
  });
  tick.start(1);
  ASSERT_TRUE(WaitUntil([&] { return ticks > 0; }));
  ClickAsUser(form.qmOutBox);
  EXPECT_TRUE(form.PanelMessageBox->isVisible()) << "the window takes input while the connect waits";

  // The connect command joins the connect under way, whose failure it tells.
  form.actConnect->trigger();
  EXPECT_TRUE(form.ConnectPending());
  ASSERT_TRUE(WaitUntil([&] { return !form.ConnectPending(); }));
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(form.CurrentStatusLine().text, "Не подключен");
  EXPECT_TRUE(Paints(form.StatusPanel, QColor(255, 0, 0)));
  EXPECT_EQ(boxes.TextsUtf8(), std::vector<std::string>{"Сервер не отвечает"});

  client.connectTimeout = std::chrono::milliseconds(200);
  form.actConnect->trigger();  // a connect of its own, with the same wait and warning
  EXPECT_TRUE(form.ConnectPending()) << "the command returns at once";
  ASSERT_TRUE(WaitUntil([&] { return boxes.Asked().size() == 2; }));
  EXPECT_EQ(boxes.TextsUtf8()[1], "Сервер не отвечает");
  EXPECT_EQ(form.CurrentStatusLine().text, "Не подключен");
}

TEST_F(MainFormBesideASilentServer, AConnectThatWaitsIsNoReasonToStayOpen) {
  client.connectTimeout = std::chrono::minutes(10);
  TMainForm form(client, dir.path());
  bool closed = false;
  QObject::connect(&form, &TMainForm::Closed, [&] { closed = true; });
  form.show();
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form.ConnectPending()) << "the connect was given up";
  QApplication::processEvents();
  EXPECT_TRUE(boxes.Asked().empty());
}

TEST(StatusLine, TextsAndColoursOfBothStates) {
  const StatusLine on = ConnectionStatusLine(true, "10.0.0.1");
  EXPECT_EQ(on.text, "Подключен к 10.0.0.1");
  EXPECT_EQ(on.colour, QColor(0, 128, 0));
  const StatusLine off = ConnectionStatusLine(false, "10.0.0.1");
  EXPECT_EQ(off.text, "Не подключен");
  EXPECT_EQ(off.colour, QColor(255, 0, 0));
}

TEST_F(MainFormTest, StatusLineTurnsRedOnceTheLostConnectionIsReported) {
  EXPECT_EQ(form->CurrentStatusLine().text, "Подключен к 127.0.0.1");
  EXPECT_TRUE(Paints(form->StatusPanel, QColor(0, 128, 0)));

  peer.Close();
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(boxes.TextsUtf8(), std::vector<std::string>{"Сервер сбросил соединение"});
  EXPECT_EQ(boxes.Asked()[0].caption, "127.0.0.1");
  EXPECT_EQ(form->CurrentStatusLine().text, "Не подключен");
  EXPECT_TRUE(Paints(form->StatusPanel, QColor(255, 0, 0)));
  EXPECT_FALSE(Paints(form->StatusPanel, QColor(0, 128, 0)));
}

// What the status line last painted: what the user sees while a box is up.
class PaintedStatus : public QObject {
 public:
  explicit PaintedStatus(TMainForm& form) : form_(form) { form.StatusPanel->installEventFilter(this); }
  ~PaintedStatus() override { form_.StatusPanel->removeEventFilter(this); }
  std::string Last() const {
    std::lock_guard guard(lock_);
    return last_;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      std::lock_guard guard(lock_);
      last_ = form_.CurrentStatusLine().text.toStdString();
    }
    return false;
  }

 private:
  TMainForm& form_;
  mutable std::mutex lock_;
  std::string last_;
};

// While "Сервер сбросил соединение" or "Сервер не отвечает" is up, the status
// line already shows the connection as it is, not as it was painted before.
TEST_F(MainFormTest, TheStatusLineShowsTheLostConnectionWhileTheBoxIsUp) {
  form->show();
  const PaintedStatus painted(*form);
  ASSERT_TRUE(WaitUntil([&] { return painted.Last() == "Подключен к 127.0.0.1"; }));

  // The receive thread's box: the test holds it up until the window has painted.
  std::mutex lock;
  std::condition_variable answered;
  bool up = false;
  bool done = false;
  const MessageBoxHandler before = SetMessageBoxHandler([&](const MessageBoxRequest&) {
    std::unique_lock guard(lock);
    up = true;
    answered.wait(guard, [&] { return done; });
    return MbResult::Ok;
  });
  peer.Close();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(lock);
    return up;
  }));
  EXPECT_TRUE(WaitUntil([&] { return painted.Last() == "Не подключен"; })) << painted.Last();
  {
    std::lock_guard guard(lock);
    done = true;
  }
  answered.notify_all();

  // The settings' reconnect that fails: the old connection is closed first.
  ASSERT_TRUE(WaitUntil([&] { return !client.connected(); }));
  form->actConnect->trigger();
  LoopbackPeer again = server.Accept();
  ASSERT_TRUE(again.valid());
  ASSERT_TRUE(WaitUntil([&] { return painted.Last() == "Подключен к 127.0.0.1"; }));
  RefusingPort refusing;
  std::string shownWithTheBox;
  SetMessageBoxHandler([&](const MessageBoxRequest& box) {
    if (box.text == Ansi("Сервер не отвечает")) {
      QApplication::processEvents();  // what the box's own event loop paints
      shownWithTheBox = painted.Last();
    }
    return MbResult::Ok;
  });
  const auto settings = OnNextOfType<TConfigForm>([&](TConfigForm* dialog) {
    dialog->RemotePort->setText(QString::number(refusing.port()));
    dialog->btnSave->click();
  });
  form->actOptions->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !shownWithTheBox.empty(); }));
  EXPECT_EQ(shownWithTheBox, "Не подключен");
  SetMessageBoxHandler(before);
}

TEST_F(MainFormTest, ConnectCommandDoesNothingWhileConnectedAndReconnectsAfterwards) {
  form->actConnect->trigger();
  EXPECT_FALSE(server.Pending()) << "no second connection";
  EXPECT_TRUE(peer.Quiet());

  peer.Close();
  ASSERT_TRUE(WaitForBoxes(1));
  form->actConnect->trigger();
  LoopbackPeer again = server.Accept();
  ASSERT_TRUE(again.valid());
  ASSERT_TRUE(WaitUntil([&] { return client.connected(); }));
  EXPECT_EQ(form->CurrentStatusLine().text, "Подключен к 127.0.0.1");
  // The new connection has its receive thread.
  ASSERT_TRUE(again.Send(MakePacket(kPacketMessage, "+7", "after reconnect")));
  EXPECT_TRUE(WaitUntil([&] { return ReadMessageFile(File("inbox.db")).size() == 1; }));
}

TEST_F(MainFormTest, ConnectCommandWithTheServerDownSaysSo) {
  peer.Close();
  ASSERT_TRUE(WaitForBoxes(1));
  RefusingPort refusing;
  client.port = refusing.port();
  form->actConnect->trigger();
  ASSERT_TRUE(WaitForBoxes(2));
  ASSERT_EQ(boxes.Asked().size(), 2u);
  EXPECT_EQ(boxes.TextsUtf8()[1], "Сервер не отвечает");
  EXPECT_EQ(boxes.Asked()[1].caption, "127.0.0.1");
  EXPECT_EQ(form->CurrentStatusLine().text, "Не подключен");
}

}  // namespace

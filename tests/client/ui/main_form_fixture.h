#pragma once
// The main window connected to a loopback server that plays the server's part,
// with every message box answered, and what its tests look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>

#include "client/core/client_config.h"
#include "client/ui/main_form.h"
#include "platform/file_io.h"
#include "tests/client/core/loopback_server.h"
#include "tests/support/message_box_answers.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

inline bool Paints(QWidget* widget, const QColor& colour) {
  const QImage image = widget->grab().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
  return false;
}

// A main window connected to a loopback server, with message boxes answered.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteClientConfig(dir.path(), ClientConfig{"127.0.0.1", server.port()}));
    form = std::make_unique<TMainForm>(client, dir.path());
    peer = server.Accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(WaitUntil([&] { return client.connected(); }));
  }
  void TearDown() override { form.reset(); }

  bool WaitForBoxes(std::size_t count) {
    return WaitUntil([&] { return boxes.Asked().size() >= count; });
  }
  std::string File(const char* name) const { return PathJoin(dir.path(), name); }
  // The server accepts the login: the user's requests go from then on.
  void ExpectAFetchOnceTheLoginIsAccepted() {
    ASSERT_TRUE(peer.Send(MakePacket(kPacketLoginAccepted)));
    ASSERT_TRUE(WaitUntil([&] { return !client.LoginPending(); }));
    form->PerformMailCheck->trigger();
    const auto request = peer.Receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type(), kPacketFetch);
  }

  TempDir dir;
  LoopbackServer server;
  MessageBoxAnswers boxes;
  stream_client client;
  std::unique_ptr<TMainForm> form;
  LoopbackPeer peer;
};

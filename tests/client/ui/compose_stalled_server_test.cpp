// Compose to a server that stops reading: every packet waits in the event loop.
#include "tests/client/ui/command_dialogs_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <sys/socket.h>

#include "client/book/qt/compose_form.h"
#include "client/ui/main_form.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"

namespace {

// The server takes the connection, then stops reading: once the connection's
// small buffers are full, each packet waits for it.
class ComposeToAStalledServer : public Compose {
 protected:
  explicit ComposeToAStalledServer(std::chrono::milliseconds sendLimit = std::chrono::milliseconds(200)) {
    client.sendTimeout = sendLimit;
  }
  void SetUp() override {
    Compose::SetUp();
    const int small = 4096;
    ASSERT_EQ(::setsockopt(client.socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::setsockopt(peer.socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    // Tells when a packet waits for the connection, through the window's own wait.
    client.sendWait = [this, windowsWait = client.sendWait](int socket, SteadyTime deadline) {
      waiting = true;
      const bool writable = windowsWait(socket, deadline);
      waiting = false;
      return writable;
    };
  }
  static QString Numbers(int count) {
    QStringList numbers;
    for (int i = 0; i < count; ++i) numbers << QString::number(79000000000LL + i);
    return numbers.join(',');
  }
  std::vector<packet> Arrived() {
    std::vector<packet> arrived;
    while (const auto p = peer.Receive()) arrived.push_back(*p);
    return arrived;
  }

  bool waiting = false;
};

// While a packet waits, the event loop turns (the windows paint, a timer fires),
// but no window takes input: a window the receive thread shows (the login
// dialog) would put its answer in the middle of the packet. The job ends as it
// did: the packet fails once the limit is up, and so do the rest.
TEST_F(ComposeToAStalledServer, APacketWaitsInTheEventLoopAndOnlyWhatWasSentIsRecorded) {
  QDialog other;  // stands in for a window of the receive thread
  auto* button = new QPushButton(QStringLiteral("Вход"), &other);
  bool clicked = false;
  QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
  other.show();
  int ticksWhileWaiting = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!waiting) return;
    if (ticksWhileWaiting++ == 0) ClickAsUser(button);
  });
  tick.start(1);
  constexpr int kRecipients = 300;
  // The compose dialog is filled once it shows, whichever window is active.
  QTimer fill;
  QObject::connect(&fill, &QTimer::timeout, [&] {
    auto* compose = FindTopLevel<TComposeForm>();
    if (!compose) return;
    fill.stop();
    compose->RecepientsEdit->setText(Numbers(kRecipients));
    compose->MessageText->setPlainText("abc");
    compose->accept();
  });
  fill.start(5);
  form->actComposeExecute();
  EXPECT_FALSE(fill.isActive());
  EXPECT_GT(ticksWhileWaiting, 0);
  EXPECT_FALSE(clicked) << "the click while the packet waited did nothing";
  EXPECT_FALSE(client.connected());

  // The server reads again: what reaches it is exactly what the sent list holds.
  const auto arrived = Arrived();
  const auto recorded = Outbox();
  EXPECT_EQ(recorded, arrived);
  ASSERT_LT(recorded.size(), static_cast<std::size_t>(kRecipients));
  const std::string told = "Не отправлено сообщений: " + std::to_string(kRecipients - recorded.size()) + " из 300";
  EXPECT_THAT(answers.TextsUtf8(), ::testing::Contains(told));
}

// A limit the test would never wait out.
class ComposeToAServerThatNeverReads : public ComposeToAStalledServer {
 protected:
  ComposeToAServerThatNeverReads() : ComposeToAStalledServer(std::chrono::minutes(10)) {}
};

TEST_F(ComposeToAServerThatNeverReads, ClosingWhileAPacketWaitsEndsTheJobAtOnce) {
  form->show();
  bool closed = false;
  QObject::connect(form.get(), &TMainForm::Closed, [&] { closed = true; });
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (waiting && !closed) form->close();
  });
  tick.start(1);
  ASSERT_TRUE(Run(Numbers(300), "abc"));
  EXPECT_TRUE(closed);
  EXPECT_EQ(Outbox(), Arrived()) << "the packet in hand was not handed over, nor recorded";
  EXPECT_FALSE(Outbox().empty());
  EXPECT_TRUE(answers.Asked().empty()) << "the program ends without a word";
}

}  // namespace

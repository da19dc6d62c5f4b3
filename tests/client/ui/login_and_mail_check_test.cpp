// The login the server asks for, and the request for received messages.
#include "tests/client/ui/main_form_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>
#include <vector>

#include "client/ui/access_form.h"
#include "platform/codepage.h"
#include "tests/client/core/loopback_server.h"
#include "tests/client/ui/log_in_driver.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"

namespace {

// The name typed is 25 characters: "Администратор" 13, "_" 1, "отдела" 6, "_" 1, "1234" 4. The
// reply must carry only its first 24, so the final "4" is dropped.
TEST_F(MainFormTest, LoginDialogSendsTheTypedNameCutTo24AndThePassword) {
  ASSERT_TRUE(peer.Send(MakePacket(kPacketLogin)));
  TAccessForm* dialog = nullptr;
  // The assignment inside the predicate keeps the dialog that was found, so the lines below can
  // drive it once WaitUntil stops polling.
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindTopLevel<TAccessForm>()) != nullptr; }));
  EXPECT_EQ(dialog->windowTitle(), "Авторизация");
  // With no close button, the dialog can only be confirmed or put away.
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog->UserPassword->echoMode(), QLineEdit::Password);

  dialog->UserName->setText(QStringLiteral("Администратор_отдела_1234"));  // 25 characters
  EXPECT_EQ(dialog->UserName->text().size(), 25);
  dialog->UserPassword->setText(QStringLiteral("пароль"));
  dialog->OKButton->click();

  const auto answer = peer.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type(), kPacketLogin);
  // The name travels in the packet's number field in the Ansi code page, cut to 24 characters
  // ("…123"). The password travels whole in the text field.
  EXPECT_EQ(answer->number(), Ansi("Администратор_отдела_123"));
  EXPECT_EQ(answer->text(), Ansi("пароль"));
  EXPECT_TRUE(PacketVerify(*answer));
  // Confirming takes the dialog down. Without that, no later request could offer it again.
  EXPECT_TRUE(WaitUntil([] { return FindTopLevel<TAccessForm>() == nullptr; }));

  // No box appears anywhere on the path from login to fetch.
  ExpectAFetchOnceTheLoginIsAccepted();
  EXPECT_TRUE(boxes.Asked().empty());
}

// The server ends the connection on anything but the login it asked for: until
// it has accepted one, a request says so and offers the login again.
TEST_F(MainFormTest, BeforeTheLoginIsAcceptedNothingGoesAndTheLoginIsOfferedAgain) {
  ASSERT_TRUE(peer.Send(MakePacket(kPacketLogin)));
  TAccessForm* dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindTopLevel<TAccessForm>()) != nullptr; }));
  // close() returns false because the dialog refuses the request. It stays up, as the next line
  // checks.
  EXPECT_FALSE(dialog->close()) << "a close box, should a window manager draw one, does nothing";
  EXPECT_TRUE(dialog->isVisible());

  // While it is up, a request brings it to the front.
  boxes.SetAnswer(MbResult::Yes);
  // With Yes set as the answer, this request raises one box. Since the dialog is already up, it
  // shows no second dialog, and the first stays visible.
  form->PerformMailCheck->trigger();
  EXPECT_TRUE(dialog->isVisible());
  dialog->reject();  // Escape puts it away unanswered
  ASSERT_TRUE(WaitUntil([] { return FindTopLevel<TAccessForm>() == nullptr; }));

  const std::string needed = "Сервер требует авторизации. Войти?";
  // With No as the answer, each request below stops at its box.
  boxes.SetAnswer(MbResult::No);
  bool composeShown = false;
  {
    // The watcher closes any dialog that shows, so a compose dialog would be recorded here rather
    // than hang the test.
    const auto watcher = OnNextDialog([&](QWidget* w) {
      composeShown = true;
      w->close();
    });
    form->actCompose->trigger();
    form->PerformMailCheck->trigger();
    // Lets any dialog queued by the two triggers appear while the watcher still lives.
    QApplication::processEvents();
  }
  EXPECT_FALSE(composeShown) << "no compose dialog before the login";
  // There are three boxes: one from the request above and one each from compose and mail check.
  EXPECT_EQ(boxes.TextsUtf8(), (std::vector<std::string>{needed, needed, needed}));
  EXPECT_EQ(boxes.Asked().back().buttons, MbButtons::YesNo);
  EXPECT_TRUE(peer.Quiet()) << "nothing went to the server";
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(form->CurrentStatusLine().text, "Подключен к 127.0.0.1");

  // Yes: the login dialog again, whose answer goes on the same connection.
  boxes.SetAnswer(MbResult::Yes);
  {
    // The watcher fills in the name and password and clicks OK when the dialog appears. It lives
    // only for this trigger.
    const auto watcher = LogInOnNextDialog("ivan", "Secret1");
    form->PerformMailCheck->trigger();
  }
  const auto answer = peer.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type(), kPacketLogin);
  EXPECT_EQ(answer->number(), "ivan");
  EXPECT_TRUE(peer.Quiet()) << "the request that offered the login went no further";

  ExpectAFetchOnceTheLoginIsAccepted();
  // That makes four boxes: the three checked above plus the one just answered Yes.
  EXPECT_EQ(boxes.Asked().size(), 4u);
}

TEST_F(MainFormTest, LoginDialogClosedWithoutConfirmingSendsNothing) {
  ASSERT_TRUE(peer.Send(MakePacket(kPacketLogin)));
  TAccessForm* dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindTopLevel<TAccessForm>()) != nullptr; }));
  dialog->UserName->setText(QStringLiteral("user"));
  dialog->reject();  // what the close keystroke does
  // The next packet is read only after the dialog is over.
  ASSERT_TRUE(peer.Send(MakePacket(kPacketLoginRefused)));
  // The refusal's box shows that the receive thread went past the rejected dialog. The reply was
  // never sent, and the connection stays open.
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_TRUE(peer.Quiet());
  EXPECT_TRUE(client.connected());
}

TEST_F(MainFormTest, RefusalThenTheLostConnectionAreBothReported) {
  ASSERT_TRUE(peer.Send(MakePacket(kPacketLoginRefused)));
  ASSERT_TRUE(WaitForBoxes(1));
  peer.Close();
  ASSERT_TRUE(WaitForBoxes(2));
  // The two boxes come in order: the refusal first, then the lost connection, each with the server
  // address as caption.
  EXPECT_EQ(boxes.TextsUtf8(), (std::vector<std::string>{"Отказ в регистрации", "Сервер сбросил соединение"}));
  for (const auto& box : boxes.Asked()) EXPECT_EQ(box.caption, "127.0.0.1");
  EXPECT_EQ(form->CurrentStatusLine().text, "Не подключен");
}

// The fetch request carries "REQUEST", a date and no body, and raises no box.
TEST_F(MainFormTest, MailCheckSendsRequestWhenConnectedAndWarnsWhenNot) {
  form->PerformMailCheck->trigger();
  const auto request = peer.Receive();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->type(), kPacketFetch);
  EXPECT_EQ(request->number(), "REQUEST");
  EXPECT_FALSE(request->date().empty());
  EXPECT_EQ(request->length(), 0);
  EXPECT_TRUE(boxes.Asked().empty());

  peer.Close();
  ASSERT_TRUE(WaitForBoxes(1));
  form->PerformMailCheck->trigger();
  // Exactly two, because the trigger itself raises the warning at once, after the lost-connection
  // box.
  ASSERT_EQ(boxes.Asked().size(), 2u);
  EXPECT_EQ(boxes.TextsUtf8()[1], "Подключение к серверу не установлено");
  EXPECT_EQ(boxes.Asked()[1].caption, Ansi("Предупреждение"));
}

}  // namespace

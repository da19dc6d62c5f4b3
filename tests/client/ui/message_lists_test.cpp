// The sent and received lists: what inbox.db and outbox.db hold, as rows.
#include "tests/client/ui/main_form_fixture.h"

#include <gtest/gtest.h>

#include <QTextDocument>
#include <QTreeView>
#include <string>
#include <vector>

#include "client/core/client_config.h"
#include "client/ui/load_mailbox.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "protocol/message_file.h"
#include "tests/client/core/loopback_server.h"
#include "tests/support/message_box_answers.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"

namespace {

// Each row of a list as "number|date|text".
std::vector<std::string> Rows(const QTreeView* list) {
  std::vector<std::string> rows;
  const QAbstractItemModel* model = list->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList texts;
    for (int c = 0; c < model->columnCount(); ++c) texts << model->index(r, c).data().toString();
    rows.push_back(texts.join('|').toStdString());
  }
  return rows;
}

// The fixture's peer sends two message packets, and the test waits until inbox.db holds both
// records before opening the list; opening it sooner could list only the first.
TEST_F(MainFormTest, ReceivedMessagesAreStoredInOrderAndListed) {
  // The text goes out in the ANSI code page through Ansi, and the list is expected to show it as
  // UTF-8 "первое", so the list converts on display.
  ASSERT_TRUE(peer.Send(MakePacket(kPacketMessage, "+79001112233", Ansi("первое"), "09.12.2026 10:00:00")));
  ASSERT_TRUE(peer.Send(MakePacket(kPacketMessage, "+79004445566", "second", "09.12.2026 10:05:00")));
  ASSERT_TRUE(WaitUntil([&] { return ReadMessageFile(File("inbox.db")).size() == 2; }));

  // Triggering the inbox action sets the panel caption, with its leading space, and lists inbox.db
  // in file order, first record first.
  form->mmInBox->trigger();
  EXPECT_EQ(form->PanelMBCaption->text(), " Принятые");
  EXPECT_EQ(Rows(form->MessageTable),
            (std::vector<std::string>{"+79001112233|09.12.2026 10:00:00|первое", "+79004445566|09.12.2026 10:05:00|second"}));
}

// The list's model shows the rows the file holds, in its order, leaving out the
// damaged records and the torn tail; its columns keep their headings and widths
// from one list to the next.
TEST(LoadMailbox, ShowsEverySoundWholeRecordAndLeavesOutTheDamagedAndThePartialTail) {
  TempDir dir;
  MessageBoxAnswers boxes;
  RefusingPort refusing;
  ASSERT_TRUE(WriteClientConfig(dir.path(), ClientConfig{"127.0.0.1", refusing.port()}));
  packet damaged = MakePacket(kPacketMessage, "+9", "damaged", "d9");
  // Raising the checksum by one makes the record fail verification, so it stands for a damaged
  // record among sound ones.
  damaged.set_checksum(damaged.checksum() + 1);
  const std::vector<packet> records = {MakePacket(kPacketMessage, "+1", Ansi("первое"), "d1"), damaged,
                                       MakePacket(kPacketMessage, "+2", "two", "d2"), damaged};
  std::string bytes;
  // Records go in raw at kPacketSize bytes each, with the damaged copy second and fourth; the 100
  // 'x' bytes after them are fewer than the 1076 of a record, so they form a torn tail.
  for (const packet& p : records) bytes.append(reinterpret_cast<const char*>(p.raw().data()), kPacketSize);
  bytes.append(100, 'x');
  // The file is written byte by byte rather than through WriteMessageFile so that broken records
  // and a partial tail can be put in it.
  ASSERT_TRUE(WriteFileAtomically(dir.File("outbox.db"), bytes));
  const packet received = MakePacket(kPacketMessage, "+3", "three", "d3");
  ASSERT_TRUE(WriteMessageFile(dir.File("inbox.db"), std::span(&received, 1)));

  stream_client client;
  TMainForm form(client, dir.path());
  // Of the four whole records only the first and third verify, so two rows are expected: "+1" and
  // "+2".
  form.qmOutBoxClick();
  EXPECT_EQ(Rows(form.MessageTable), (std::vector<std::string>{"+1|d1|первое", "+2|d2|two"}));
  const QAbstractItemModel* model = form.MessageTable->model();
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "номер абонента");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "дата и время");
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "текст сообщения");

  // Loading inbox.db replaces the outbox rows; the widths 120 and 130 are checked after this
  // second load, so they must outlast the change of list.
  form.qmInBoxClick();
  EXPECT_EQ(Rows(form.MessageTable), std::vector<std::string>{"+3|d3|three"});
  EXPECT_EQ(form.MessageTable->columnWidth(0), 120);
  EXPECT_EQ(form.MessageTable->columnWidth(1), 130);

  // A missing file gives an empty list rather than an error, and the rows of the previous load are
  // cleared.
  LoadMailbox(dir.File("missing.db"), form.MessageTable);
  EXPECT_TRUE(Rows(form.MessageTable).empty());
}

// A message the column cuts, or shows the first line of, is read whole in the
// tool tip of its text cell, line breaks kept and any "<" as typed.
TEST(LoadMailbox, TheTextCellsToolTipShowsTheWholeText) {
  TempDir dir;
  MessageBoxAnswers boxes;
  RefusingPort refusing;
  ASSERT_TRUE(WriteClientConfig(dir.path(), ClientConfig{"127.0.0.1", refusing.port()}));
  // Each ANSI "слово " is 6 bytes, so the loop stops at 170 words, 1020 bytes, just under the
  // 1024-byte text field: a text the column cuts.
  std::string longText;
  while (longText.size() + 6 <= 1024) longText += Ansi("слово ");
  const std::vector<packet> records = {
      MakePacket(kPacketMessage, "+1", longText, "d1"),
      MakePacket(kPacketMessage, "+2", Ansi("Первая строка\r\nвторая <b>не жирная</b>\r\n\r\n  конец"), "d2"),
      MakePacket(kPacketMessage, "+3", "", "d3")};
  ASSERT_TRUE(WriteMessageFile(dir.File("outbox.db"), records));

  stream_client client;
  TMainForm form(client, dir.path());
  form.qmOutBoxClick();
  const QAbstractItemModel* model = form.MessageTable->model();
  // The tool tip is parsed as HTML and read back as plain text, with non-breaking spaces turned to
  // plain ones, so the check sees what a reader sees: "\r\n" as a line break, leading spaces kept
  // and "<b>" shown as typed rather than as bold.
  const auto shown = [&](int row) {
    QTextDocument tip;
    tip.setHtml(model->index(row, 2).data(Qt::ToolTipRole).toString());
    return tip.toPlainText().replace(QChar::Nbsp, u' ').toStdString();
  };
  // The tool tip is compared with the UTF-8 form of the stored ANSI text, so it is converted like
  // the cell.
  EXPECT_EQ(shown(0), AnsiToUtf8(longText));
  EXPECT_EQ(shown(1), "Первая строка\nвторая <b>не жирная</b>\n\n  конец");
  EXPECT_FALSE(model->index(2, 2).data(Qt::ToolTipRole).isValid()) << "an empty text has none";
  EXPECT_FALSE(model->index(1, 0).data(Qt::ToolTipRole).isValid()) << "only the text cell has one";
  // The cell's display text keeps the "\r\n" pairs and the markup as stored; only the tool tip is
  // reworked.
  EXPECT_EQ(model->index(1, 2).data().toString(), "Первая строка\r\nвторая <b>не жирная</b>\r\n\r\n  конец")
      << "the column shows what it showed";
  EXPECT_EQ(model->columnCount(), 3);
}

}  // namespace

// One queue's store: what leaves the queue and what goes to its back is what a
// restart finds, whatever state a crash left the files in; the queue file is
// written anew when most of it is done and at the close; a store that cannot
// write says so and goes on trying.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <map>
#include <sys/resource.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "protocol/message_file.h"
#include "server/store/file_message_store.h"
#include "server/store/store_log.h"
#include "tests/server/queue_crash.h"
#include "tests/support/captured_stderr.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// A store of inbox.db with the queue it loaded.
struct Opened {
  std::unique_ptr<FileMessageStore> store;
  std::unique_ptr<PacketQueue> queue;
  QueueFileRejects rejects;
};

class MessageStoreTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir.File(name); }
  std::string QueuePath() const { return Path("inbox.db"); }

  Opened Load(bool open = true) {
    Opened o{std::make_unique<FileMessageStore>(QueuePath(), CheckMessageRecord), nullptr, {}};
    o.queue = std::make_unique<PacketQueue>(*o.store);
    const StoreResult loaded = o.store->Load(*o.queue, o.rejects);
    EXPECT_TRUE(loaded) << loaded.path << ": " << loaded.error;
    if (open) {
      const StoreResult opened = o.store->Open();
      EXPECT_TRUE(opened) << opened.path << ": " << opened.error;
    }
    return o;
  }

  // The queue a new store loads, by the numbers of its messages ("m12" is 12).
  std::vector<int> Reloaded() {
    Opened o = Load(false);
    return Numbers(*o.queue);
  }

  static std::vector<int> Numbers(const PacketQueue& queue) {
    std::vector<int> out;
    for (const QueuedPacket& p : queue) out.push_back(std::stoi(std::string(p->text().substr(1))));
    return out;
  }

  void WriteRecords(const std::vector<int>& numbers) {
    std::vector<packet> records;
    for (int n : numbers) records.push_back(CrashMessage(n));
    ASSERT_TRUE(WriteMessageFile(QueuePath(), records));
  }

  static std::string LogBytes(const std::vector<LogEntry>& entries) {
    std::string bytes;
    for (const LogEntry& e : entries) {
      const auto encoded = EncodeLogEntry(e);
      bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    return bytes;
  }

  static std::uint64_t DigestOf(const std::vector<int>& numbers) {
    RecordDigest digest;
    for (int n : numbers) digest.Add(CrashMessage(n).raw());
    return digest.Value();
  }

  TempDir dir;
};

TEST(StoreLog, EntriesRoundTripAndAnythingElseIsNoEntry) {
  for (const LogEntry& e : {DoneEntry(0), DoneEntry(123456789012ULL), MovedEntry(7, 9), RewrittenEntry(3, ~0ULL)}) {
    const auto bytes = EncodeLogEntry(e);
    EXPECT_EQ(DecodeLogEntry(bytes), e);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      auto changed = bytes;
      changed[i] ^= 0x10;
      EXPECT_FALSE(DecodeLogEntry(changed)) << "byte " << i;
    }
  }
  EXPECT_FALSE(DecodeLogEntry(std::array<std::uint8_t, kLogEntrySize>{}));
}

// What the threads do to a queue, and the queue a restart finds, before and after
// the close has compacted the file.
TEST_F(MessageStoreTest, WhatLeftAndWhatWentToTheBackIsWhatARestartFinds) {
  enum Op { Append, Ack, Move };
  struct Case {
    const char* what;
    std::vector<std::pair<Op, int>> ops;
    std::vector<int> queue;
  };
  const Case cases[] = {
      {"sent and failed", {{Append, 1}, {Append, 2}, {Append, 3}, {Append, 4}, {Append, 5}, {Ack, 1}, {Move, 3}},
       {2, 4, 5, 3}},
      {"hand-ins behind a failed one, then it fails again",
       {{Append, 1}, {Append, 2}, {Append, 3}, {Move, 1}, {Append, 4}, {Move, 2}, {Ack, 3}}, {1, 4, 2}},
      {"moved twice with nothing in between", {{Append, 1}, {Append, 2}, {Move, 1}, {Move, 1}, {Append, 3}, {Move, 2}},
       {1, 3, 2}},
      {"all sent", {{Append, 1}, {Append, 2}, {Ack, 1}, {Ack, 2}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(QueuePath());
    fs::remove(Path("inbox.db.done"));
    {
      Opened o = Load();
      std::map<int, RecordId> ids;
      for (const auto& [op, n] : c.ops) {
        if (op == Append) ids[n] = o.store->Append(CrashMessage(n));
        if (op == Ack) o.store->Acknowledge(ids[n]);
        if (op == Move) o.store->MoveToBack(ids[n]);
      }
      ASSERT_TRUE(o.store->Flush());
    }  // gone without a close, as in a crash
    EXPECT_EQ(Reloaded(), c.queue);

    {
      Opened o = Load();
      ASSERT_TRUE(o.store->Compact());
    }
    std::vector<int> inFile;
    for (const packet& p : ReadMessageFile(QueuePath())) inFile.push_back(std::stoi(std::string(p.text().substr(1))));
    EXPECT_EQ(inFile, c.queue) << "the file holds exactly the queue";
    EXPECT_EQ(fs::exists(QueuePath()), !c.queue.empty());
    EXPECT_FALSE(fs::exists(Path("inbox.db.done")));
    EXPECT_EQ(Reloaded(), c.queue);
  }
}

// Each state a crash, a power cut or a person can leave the files in. The start
// finds the queue they mean, and what it adds afterwards is read right too.
TEST_F(MessageStoreTest, TheStartCopesWithEveryStateACrashLeaves) {
  struct Case {
    const char* what;
    std::vector<int> records;  // in inbox.db; none: no file
    std::string log;           // inbox.db.done's bytes
    std::vector<int> aside;    // in inbox.db.tmp; none: no file
    std::vector<int> queue;
  };
  const std::string zeros(2 * kLogEntrySize, '\0');
  const std::string garbage(kLogEntrySize, 'x');
  const Case cases[] = {
      {"no log: every record is queued", {0, 1, 2}, "", {}, {0, 1, 2}},
      {"a torn last entry", {0, 1, 2}, LogBytes({DoneEntry(0)}) + "torn", {}, {1, 2}},
      {"a damaged entry between sound ones", {0, 1, 2}, LogBytes({DoneEntry(0)}) + garbage + LogBytes({DoneEntry(2)}),
       {}, {1}},
      {"zeros after the entries", {0, 1, 2}, LogBytes({DoneEntry(1)}) + zeros, {}, {0, 2}},
      {"entries ahead of the file", {0, 1, 2}, LogBytes({DoneEntry(3), MovedEntry(4, 9)}), {}, {0, 1, 2}},
      {"a move to a place past the file", {0, 1, 2}, LogBytes({MovedEntry(0, 9)}), {}, {1, 2, 0}},
      {"a rewrite written aside and logged, not in place",
       {0, 1, 2, 3, 4},
       LogBytes({DoneEntry(0), DoneEntry(1), MovedEntry(2, 5), RewrittenEntry(3, DigestOf({3, 4, 2}))}),
       {3, 4, 2},
       {3, 4, 2}},
      {"a rewrite in place, its log not removed yet",
       {3, 4, 2}, LogBytes({DoneEntry(0), DoneEntry(1), MovedEntry(2, 5), RewrittenEntry(3, DigestOf({3, 4, 2}))}),
       {}, {3, 4, 2}},
      {"a rewrite to nothing, the file removed", {},
       LogBytes({DoneEntry(0), DoneEntry(1), RewrittenEntry(0, DigestOf({}))}), {}, {}},
      {"a rewrite to nothing logged, the file not removed yet", {0, 1, 2},
       LogBytes({RewrittenEntry(3, DigestOf({0, 1, 2})), DoneEntry(0), RewrittenEntry(0, DigestOf({}))}), {}, {1, 2}},
      {"a rewrite aside cut short", {0, 1, 2}, LogBytes({DoneEntry(0)}), {1}, {1, 2}},
      {"a log tied to this file", {0, 1, 2}, LogBytes({RewrittenEntry(3, DigestOf({0, 1, 2})), DoneEntry(1)}), {},
       {0, 2}},
      {"a log tied to the first records of this file, which grew since", {0, 1, 2, 3},
       LogBytes({RewrittenEntry(2, DigestOf({0, 1})), DoneEntry(3)}), {}, {0, 1, 2}},
      {"a log tied to another file", {0, 1, 2}, LogBytes({RewrittenEntry(3, DigestOf({5, 6, 7})), DoneEntry(0)}), {},
       {0, 1, 2}},
      {"a rewrite with what changed while it was copied, logged, not in place", {0, 1, 2, 3, 4},
       LogBytes({RewrittenEntry(5, DigestOf({0, 1, 2, 3, 4})), DoneEntry(0), DoneEntry(1),
                 RewrittenEntry(4, DigestOf({3, 4, 2, 9})), DoneEntry(1), MovedEntry(0, 4)}),
       {3, 4, 2, 9}, {2, 3, 4}},
      {"a rewrite with what changed while it was copied, in place", {3, 4, 2, 9},
       LogBytes({RewrittenEntry(5, DigestOf({0, 1, 2, 3, 4})), DoneEntry(0), DoneEntry(1),
                 RewrittenEntry(4, DigestOf({3, 4, 2, 9})), DoneEntry(1), MovedEntry(0, 4)}),
       {}, {2, 9, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"inbox.db", "inbox.db.done", "inbox.db.tmp"}) fs::remove(Path(name));
    if (!c.records.empty()) WriteRecords(c.records);
    if (!c.log.empty()) {
      ASSERT_TRUE(WriteFileAtomically(Path("inbox.db.done"), c.log));
    }
    if (!c.aside.empty()) {
      std::vector<packet> aside;
      for (int n : c.aside) aside.push_back(CrashMessage(n));
      ASSERT_TRUE(WriteMessageFile(Path("inbox.db.tmp.x"), aside));
      fs::rename(Path("inbox.db.tmp.x"), Path("inbox.db.tmp"));
    }
    EXPECT_EQ(Reloaded(), c.queue);

    // Taken over and used, then gone as in a crash: what it added reads right.
    {
      Opened o = Load();
      EXPECT_EQ(Numbers(*o.queue), c.queue);
      std::map<int, RecordId> ids;
      for (const QueuedPacket& p : *o.queue) ids[std::stoi(std::string(p->text().substr(1)))] = p.id;
      for (int n : {7, 8, 9}) ids[n] = o.store->Append(CrashMessage(n));
      o.store->Acknowledge(ids[8]);
      if (!c.queue.empty()) o.store->MoveToBack(ids[c.queue.front()]);
      ASSERT_TRUE(o.store->Flush());
    }
    std::vector<int> after(c.queue.empty() ? c.queue.begin() : c.queue.begin() + 1, c.queue.end());
    after.insert(after.end(), {7, 9});
    if (!c.queue.empty()) after.push_back(c.queue.front());
    EXPECT_EQ(Reloaded(), after);
  }
}

// Most of a long file done: it is written anew, without its done records, while
// the store goes on taking records in.
TEST_F(MessageStoreTest, AFileMostlyDoneIsWrittenAnew) {
  constexpr int kRecords = 2 * static_cast<int>(FileMessageStore::kRewriteFrom) + 100;
  Opened o = Load();
  std::vector<RecordId> ids;
  for (int i = 0; i < kRecords; ++i) ids.push_back(o.store->Append(CrashMessage(i)));
  ASSERT_TRUE(o.store->Flush());
  constexpr int kDone = kRecords / 2 + 1;
  for (int i = 0; i < kDone; ++i) o.store->Acknowledge(ids[static_cast<std::size_t>(i)]);
  o.store->MoveToBack(ids[kDone]);
  ASSERT_TRUE(o.store->Flush());
  const auto live = static_cast<std::uintmax_t>(kRecords - kDone);
  ASSERT_TRUE(WaitUntil([&] {
    return fs::exists(QueuePath()) && fs::file_size(QueuePath()) == live * kPacketSize &&
           !fs::exists(Path("inbox.db.done"));
  }));

  // The ids still name the same records in the new file.
  o.store->Acknowledge(ids[kDone + 1]);
  o.store->Append(CrashMessage(kRecords));
  ASSERT_TRUE(o.store->Flush());
  std::vector<int> expected;
  for (int i = kDone + 2; i < kRecords; ++i) expected.push_back(i);
  expected.push_back(kDone);
  expected.push_back(kRecords);
  EXPECT_EQ(Reloaded(), expected);
}

// A queue file that cannot be written: Flush says so at once, the store keeps
// what it took and writes it once it can.
TEST_F(MessageStoreTest, AStoreThatCannotWriteSaysSoAndWritesOnceItCan) {
  Opened o = Load();
  fs::create_directory(QueuePath());
  o.store->Append(CrashMessage(1));
  const StoreResult flushed = o.store->Flush();
  EXPECT_FALSE(flushed);
  EXPECT_EQ(flushed.error, EISDIR);
  fs::remove(QueuePath());
  o.store->Append(CrashMessage(2));
  EXPECT_TRUE(o.store->Flush());
  EXPECT_EQ(ReadMessageFile(QueuePath()).size(), 2u);
}

// Under a file-size limit (or a full disk) the hand-ins wait in memory, but what
// left the queue is recorded all the same: a restart must not send it again.
TEST_F(MessageStoreTest, WhatLeftIsRecordedWhileHandInsCannotBeWritten) {
  Opened o = Load();
  std::vector<RecordId> ids;
  for (int i = 1; i <= 3; ++i) ids.push_back(o.store->Append(CrashMessage(i)));
  ASSERT_TRUE(o.store->Flush());

  const sighandler_t before = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  limit.rlim_cur = 3 * kPacketSize;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  o.store->Append(CrashMessage(4));
  o.store->Acknowledge(ids[0]);  // sent
  const StoreResult flushed = o.store->Flush();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, before);

  EXPECT_FALSE(flushed);
  EXPECT_EQ(flushed.error, EFBIG);
  EXPECT_TRUE(o.store->Recording());
  EXPECT_EQ(Reloaded(), (std::vector<int>{2, 3}));  // a crash now: 1 is not sent again
  ASSERT_TRUE(WaitUntil([&] { return o.store->Flush().ok(); }));
  EXPECT_EQ(Reloaded(), (std::vector<int>{2, 3, 4}));
}

// While the log cannot be written the store says a message sent now could not be
// recorded, and once it can, that it can.
TEST_F(MessageStoreTest, ALogThatCannotBeWrittenStopsTheRecording) {
  Opened o = Load();
  const RecordId id = o.store->Append(CrashMessage(1));
  o.store->Append(CrashMessage(2));
  ASSERT_TRUE(o.store->Flush());
  EXPECT_TRUE(o.store->Recording());
  fs::create_directory(Path("inbox.db.done"));
  o.store->Acknowledge(id);
  EXPECT_FALSE(o.store->Flush());
  EXPECT_FALSE(o.store->Recording());
  fs::remove(Path("inbox.db.done"));
  ASSERT_TRUE(WaitUntil([&] { return o.store->Recording(); }));
  EXPECT_TRUE(o.store->Flush());
  EXPECT_EQ(Reloaded(), (std::vector<int>{2}));
}

// A log begun for another queue file (an inbox.db restored from a backup, the
// later log left beside it) is applied to none of its records: it is set aside,
// with a line, and the file's records are all queued.
TEST_F(MessageStoreTest, ALogOfAnotherQueueFileIsSetAsideNotApplied) {
  {
    Opened o = Load();
    std::vector<RecordId> ids;
    for (int i = 0; i < 100; ++i) ids.push_back(o.store->Append(CrashMessage(i)));
    for (int i = 0; i < 50; ++i) o.store->Acknowledge(ids[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(o.store->Flush());
  }
  const std::optional<std::string> log = ReadWholeFile(Path("inbox.db.done"));
  ASSERT_TRUE(log);
  std::vector<int> backup;
  for (int i = 500; i < 600; ++i) backup.push_back(i);
  WriteRecords(backup);

  testing::internal::CaptureStderr();
  {
    Opened o = Load();
    EXPECT_EQ(Numbers(*o.queue), backup);
  }
  const std::string said = CapturedStderr();
  EXPECT_NE(said.find(Path("inbox.db.done") + " was not begun for this " + QueuePath()), std::string::npos) << said;
  EXPECT_EQ(ReadWholeFile(Path("inbox.db.done.bad")), log);
  EXPECT_EQ(Reloaded(), backup);
}

// The queue file or its log changed under a running store: it says so, writes
// both anew from the queue it holds, and goes on; a restart finds every message
// once, nothing that left, and what came afterwards.
TEST_F(MessageStoreTest, FilesChangedUnderARunningStoreAreWrittenAnewFromMemory) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"the queue file deleted", [this] { fs::remove(QueuePath()); }},
      {"the queue file cut short", [this] { fs::resize_file(QueuePath(), kPacketSize); }},
      {"the queue file emptied", [this] { fs::resize_file(QueuePath(), 0); }},
      {"the queue file replaced by a link",
       [this] {
         fs::remove(QueuePath());
         fs::create_symlink(Path("elsewhere"), QueuePath());
       }},
      {"the queue file replaced by a FIFO",
       [this] {
         fs::remove(QueuePath());
         ASSERT_EQ(::mkfifo(QueuePath().c_str(), 0600), 0);
       }},
      {"the log deleted", [this] { fs::remove(Path("inbox.db.done")); }},
      {"the log cut short", [this] { fs::resize_file(Path("inbox.db.done"), kLogEntrySize); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"inbox.db", "inbox.db.done", "elsewhere"}) fs::remove(Path(name));
    testing::internal::CaptureStderr();
    {
      Opened o = Load();
      o.store->set_look_interval(std::chrono::milliseconds(20));
      std::vector<RecordId> ids;
      for (int i = 1; i <= 5; ++i) ids.push_back(o.store->Append(CrashMessage(i)));
      o.store->Acknowledge(ids[0]);
      ASSERT_TRUE(o.store->Flush());
      c.change();
      // Seen by the store's look while idle: the file is written anew without
      // the message that left.
      ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        return fs::is_regular_file(fs::symlink_status(QueuePath())) &&
               fs::file_size(QueuePath(), ec) == 4 * kPacketSize;
      }));
      o.store->Acknowledge(ids[1]);
      o.store->Append(CrashMessage(6));
      ASSERT_TRUE(WaitUntil([&] { return o.store->Flush().ok(); }));
      EXPECT_TRUE(o.store->Recording());
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(QueuePath())));
      EXPECT_EQ(Reloaded(), (std::vector<int>{3, 4, 5, 6}));  // a crash now
      ASSERT_TRUE(o.store->Compact());
    }
    const std::string said = CapturedStderr();
    EXPECT_NE(said.find("is no longer the file the server wrote"), std::string::npos) << said;
    EXPECT_EQ(Reloaded(), (std::vector<int>{3, 4, 5, 6}));
  }
}

// A folder in place of the log: nothing can record what leaves the queue until
// it goes, and the store says so by Recording().
TEST_F(MessageStoreTest, AFolderInPlaceOfTheLogStopsTheRecordingUntilItGoes) {
  Opened o = Load();
  o.store->set_look_interval(std::chrono::milliseconds(20));
  std::vector<RecordId> ids;
  for (int i = 1; i <= 3; ++i) ids.push_back(o.store->Append(CrashMessage(i)));
  o.store->Acknowledge(ids[0]);
  ASSERT_TRUE(o.store->Flush());
  fs::remove(Path("inbox.db.done"));
  fs::create_directory(Path("inbox.db.done"));
  ASSERT_TRUE(WaitUntil([&] { return !o.store->Recording(); }));
  fs::remove(Path("inbox.db.done"));
  ASSERT_TRUE(WaitUntil([&] { return o.store->Recording(); }));
  o.store->Acknowledge(ids[1]);
  ASSERT_TRUE(o.store->Flush());
  EXPECT_EQ(Reloaded(), (std::vector<int>{3}));
}

// A rewrite copies the queue while hand-ins go on reaching the disk, then in a
// round what came meanwhile; what changed after that (records taken in, sent,
// gone to the back) is in the new files. At every step of it, files a crash would
// leave read as the queue.
TEST_F(MessageStoreTest, HandInsReachTheDiskWhileARewriteCopiesAndEveryStepReadsRight) {
  constexpr int kRecords = 3000;
  constexpr int kSent = 100;     // too few to ask for a rewrite of its own
  constexpr int kRound = 1500;  // enough for a round of their own before the swap
  const StoreStep steps[] = {StoreStep::RewriteCatchingUp, StoreStep::RewriteCopied, StoreStep::RewriteWritten,
                             StoreStep::RewriteLogged,     StoreStep::RewriteInPlace, StoreStep::LogRemoved};
  std::map<StoreStep, std::string> snapshots;
  for (const StoreStep s : steps) snapshots[s] = dir.File("at step " + std::to_string(static_cast<int>(s)));
  std::vector<RecordId> ids;
  FileMessageStore* store = nullptr;
  bool duringCopy = false;
  bool duringRound = false;
  std::uintmax_t copiedBeforeTheSwap = 0;
  SetStoreStepHook([&](const std::string& path, StoreStep step) {
    if (path != QueuePath() || !snapshots.contains(step) || fs::exists(snapshots[step])) return;
    // The rewrite holds no lock at these two: what happens now must reach the disk.
    if (step == StoreStep::RewriteCatchingUp) {
      for (int i = 1; i <= kRound; ++i) ids.push_back(store->Append(CrashMessage(kRecords + i)));
      duringCopy = store->Flush().ok();
    }
    if (step == StoreStep::RewriteCopied) {
      copiedBeforeTheSwap = fs::file_size(AsideFile(QueuePath()));
      ids.push_back(store->Append(CrashMessage(kRecords)));
      store->Acknowledge(ids[kRecords - 1]);
      store->MoveToBack(ids[kRecords - 2]);
      duringRound = store->Flush().ok();
    }
    fs::create_directory(snapshots[step]);
    for (const char* name : {"inbox.db", "inbox.db.done"})
      if (fs::exists(Path(name))) fs::copy_file(Path(name), snapshots[step] + "/" + name);
  });
  {
    Opened o = Load();
    store = o.store.get();
    for (int i = 0; i < kRecords; ++i) ids.push_back(o.store->Append(CrashMessage(i)));
    for (int i = 0; i < kSent; ++i) o.store->Acknowledge(ids[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(o.store->Flush());
    ASSERT_TRUE(o.store->Compact());
  }
  SetStoreStepHook({});
  EXPECT_TRUE(duringCopy);
  EXPECT_TRUE(duringRound);
  // The round's records were in the file aside before the swap, not left to it.
  EXPECT_EQ(copiedBeforeTheSwap, static_cast<std::uintmax_t>(kRecords - kSent + kRound) * kPacketSize);
  // The queue once the round's records came, and at the end.
  std::vector<int> caughtUp;
  for (int i = kSent; i < kRecords; ++i) caughtUp.push_back(i);
  for (int i = 1; i <= kRound; ++i) caughtUp.push_back(kRecords + i);
  std::vector<int> expected = caughtUp;
  std::erase_if(expected, [](int n) { return n == kRecords - 1 || n == kRecords - 2; });
  expected.push_back(kRecords);
  expected.push_back(kRecords - 2);
  EXPECT_EQ(Reloaded(), expected);
  for (const StoreStep s : steps) {
    SCOPED_TRACE("a crash at step " + std::to_string(static_cast<int>(s)));
    ASSERT_TRUE(fs::exists(snapshots[s]));
    for (const char* name : {"inbox.db", "inbox.db.done"}) {
      fs::remove(Path(name));
      if (fs::exists(snapshots[s] + "/" + name)) fs::copy_file(snapshots[s] + "/" + name, Path(name));
    }
    EXPECT_EQ(Reloaded(), s == StoreStep::RewriteCatchingUp ? caughtUp : expected);
  }
}

// What the modem has done of a message stays with it: across a restart, a move
// to the back and a rewrite of the file.
TEST_F(MessageStoreTest, AMessagesProgressIsKeptAcrossRestartsAndRewrites) {
  MessageProgress progress;
  progress.partsSent = 0b101;
  progress.reference = 0xB8;
  progress.hasReference = true;
  progress.attempts = 2;
  const auto progressOf = [&](int number) {
    Opened o = Load(false);
    for (const QueuedPacket& p : *o.queue)
      if (p->text() == CrashMessage(number).text()) return p.progress;
    return MessageProgress{};
  };
  {
    Opened o = Load();
    std::vector<RecordId> ids;
    for (int i = 1; i <= 3; ++i) ids.push_back(o.store->Append(CrashMessage(i)));
    o.store->SetProgress(ids[1], progress);
    o.store->MoveToBack(ids[1]);
    o.store->Acknowledge(ids[0]);
    ASSERT_TRUE(o.store->Flush());
  }
  EXPECT_EQ(Reloaded(), (std::vector<int>{3, 2}));
  EXPECT_EQ(progressOf(2), progress);
  EXPECT_EQ(progressOf(3), MessageProgress{});
  {
    Opened o = Load();
    ASSERT_TRUE(o.store->Compact());
  }
  EXPECT_EQ(Reloaded(), (std::vector<int>{3, 2}));
  EXPECT_EQ(progressOf(2), progress);
}

}  // namespace

/*
 * Checks how serial port dispatchers open, fail, release and are counted. PortOnPty maps COM3 to a
 * pseudo-terminal and COM4 to a path never made, through a registry file set before each test and
 * cleared after it. The tests check the codes a failed open returns and the closed state it
 * leaves, that repeated InitPort and DonePort cycles leave no descriptor or thread behind, what a
 * released dispatcher returns, and how dispatcher handles take slots in the shared port list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <thread>

#include "platform/com_port_names.h"
#include "platform/errno_map.h"
#include "serial/base/result_codes.h"
#include "serial/dispatch/port_list.h"
#include "tests/serial/dispatch/port_io.h"
#include "tests/serial/dispatch/test_dispatcher.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

class PortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry file must be set before any open, since port names are resolved through it;
    // TearDown sets it back to "" so that later tests do not see it.
    SetComRegistryFile(registry);
    RegisterComPort(registry, 3, pty.DevicePath());
    RegisterComPort(registry, 4, dir.File("unplugged"));
  }
  void TearDown() override { SetComRegistryFile(""); }

  static void ExpectClosed(TTestDispatcher& d) {
    EXPECT_LT(d.ComHandle, 0);
    EXPECT_EQ(d.InRing, nullptr);
    EXPECT_EQ(d.OutRing, nullptr);
    EXPECT_EQ(d.GeneralEvent, nullptr);  // the events go with a failed open too
  }

  // Members are built in declaration order, so dir must come before registry, whose initializer
  // calls dir.File.
  TempDir dir;
  std::string registry = dir.File("registry.reg");
  PseudoTerminal pty;
};

TEST_F(PortOnPty, OpenErrorsGiveTheirCodesAndLeaveThePortClosed) {
  TTestDispatcher holder;
  // The holder keeps COM3 open for the whole loop, which is what makes its third case a sharing
  // violation.
  ASSERT_EQ(holder.Open(4096, 4096, "\\\\.\\COM3"), 0);
  const std::pair<const char*, std::int32_t> cases[] = {
      {"\\\\.\\COM9", -kSysFileNotFound},      // no such port
      {"\\\\.\\COM4", -kSysFileNotFound},      // its device is gone
      {"\\\\.\\COM3", -kSysSharingViolation},  // in use
  };
  for (const auto& [name, code] : cases) {
    TTestDispatcher d;
    EXPECT_EQ(d.Open(4096, 4096, name), code) << name;
    ExpectClosed(d);
  }

  // A device that fails to set its state shows that a failure after the device has been reached
  // still returns the negated code and leaves everything closed.
  auto fake = std::make_unique<FakeCommDevice>();
  fake->FailSetState(kSysInvalidParameter);
  TTestDispatcher refused(std::move(fake));
  EXPECT_EQ(refused.Open(), -kSysInvalidParameter);
  ExpectClosed(refused);
}

TEST_F(PortOnPty, RepeatedOpensAndClosesLeaveNoDescriptorOrThreadBehind) {
  const auto entries = [](const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
  };
  std::thread([] {}).join();  // a sanitizer starts a thread of its own with the first one
  // The baselines are taken only after that first thread, so the sanitizer's own thread is in both
  // counts.
  const auto descriptors = entries("/proc/self/fd");
  const auto threads = entries("/proc/self/task");
  for (int i = 0; i < 200; ++i) {
    {
      // As the port component does: a new dispatcher for each open.
      TDevaWin32Dispatcher d(nullptr);
      ASSERT_EQ(d.InitPort("\\\\.\\COM3", 115200, 0, 8, 1, 4096, 4096, kOptRaiseDtr | kOptRaiseRts), 0);
      // The dispatcher's count of four threads is awaited first; only then must the process show
      // exactly four tasks more than the baseline.
      ASSERT_TRUE(WaitUntil([&] { return d.ActiveThreads == 4; }));
      ASSERT_EQ(entries("/proc/self/task"), threads + 4) << "cycle " << i;
      pty.Send("x");
      // A byte sent on the pseudo-terminal is read back through the dispatcher, so the port is
      // really working in every cycle.
      ASSERT_EQ(ReadAll(d, 1), "x") << "cycle " << i;
      d.DonePort();
    }
    // Descriptors must be back to the baseline as soon as the dispatcher is gone; threads are only
    // awaited.
    ASSERT_EQ(entries("/proc/self/fd"), descriptors) << "cycle " << i;
    // A thread that has said it is gone may still be on its way out of the system.
    ASSERT_TRUE(WaitUntil([&] { return entries("/proc/self/task") == threads; })) << "cycle " << i;
  }
}

TEST(DispatcherRelease, AReleasedPortFailsWithItsCodesAndReleasesOnce) {
  TTestDispatcher d(std::make_unique<FakeCommDevice>());
  ASSERT_EQ(d.Open(), 0);
  d.Receive("left over");
  // The second DonePort must do nothing; after release the "left over" bytes are no longer
  // readable, and every call below returns an empty or zero answer.
  d.DonePort();
  d.DonePort();
  char c;
  std::string block(4, 0);
  EXPECT_EQ(d.GetChar(c), ecBufferIsEmpty);
  EXPECT_EQ(d.PeekBlock(block), ecBufferIsEmpty);
  EXPECT_EQ(d.PutString("AT\r"), ecOutputBufferTooSmall);
  EXPECT_FALSE(d.CharReady());
  EXPECT_EQ(d.InBuffUsed(), 0u);
  EXPECT_EQ(d.InBuffFree(), 0u);
  EXPECT_EQ(d.OutBuffFree(), 0u);
  EXPECT_EQ(d.ComHandle, -1);
}

TEST(DispatcherRelease, ACloseDuringAWaitLeavesTheRingsToWhoeverEndsIt) {
  TTestDispatcher d(std::make_unique<FakeCommDevice>());
  ASSERT_EQ(d.Open(), 0);
  // EventBusy stands for a wait in progress, so DonePort closes the device but only marks
  // ClosePending and keeps the rings.
  d.EventBusy = true;
  d.DonePort();
  EXPECT_TRUE(d.ClosePending);
  EXPECT_EQ(d.ComHandle, -1);  // the device is closed at once
  EXPECT_NE(d.InRing, nullptr);
  d.ReleaseBeforeDestroy();  // what the destructor does first
  EXPECT_EQ(d.InRing, nullptr);
  EXPECT_EQ(d.OutRing, nullptr);
}

// Lets GetTComRecPtr accept a slot only when it holds a TTestDispatcher.
bool IsTestDispatcher(const TDevaBaseDispatcher* d) {
  return dynamic_cast<const TTestDispatcher*>(d) != nullptr;
}

TEST(PortList, HandlesAreSlotsAndTrailingEmptySlotsGo) {
  const auto size = [] {
    LockPortList();
    const std::size_t n = PortList().size();
    UnlockPortList();
    return n;
  };
  // Other dispatchers may already hold slots, so handles are counted from the current size: a
  // takes base, b base+1 and c base+2.
  const auto base = static_cast<std::int32_t>(size());
  auto a = std::make_unique<TTestDispatcher>();
  auto b = std::make_unique<TTestDispatcher>();
  auto c = std::make_unique<TTestDispatcher>(std::make_unique<FakeCommDevice>());
  EXPECT_EQ(a->DispatcherHandle, base);
  EXPECT_EQ(c->DispatcherHandle, base + 2);
  ASSERT_EQ(c->Open(), 0);
  EXPECT_EQ(GetTComRecPtr(c->ComHandle, IsTestDispatcher), c.get());
  // Freeing b empties a slot in the middle without shrinking the list; d then takes that lowest
  // free slot, base+1. Freeing c drops the trailing slot, so the size falls to base+2.
  b.reset();
  EXPECT_EQ(size(), static_cast<std::size_t>(base + 3));  // a slot in the middle stays
  TTestDispatcher d;
  EXPECT_EQ(d.DispatcherHandle, base + 1);  // and is taken first
  c.reset();
  EXPECT_EQ(size(), static_cast<std::size_t>(base + 2));
  EXPECT_EQ(GetTComRecPtr(-1, IsTestDispatcher), nullptr);
}

}  // namespace

/*
 * Runs a real ServerCore in a temporary directory on a port the system picks, for tests that talk
 * to it over loopback. StartServer must come before any other helper, since each of them goes
 * through core. The queue helpers hold QueueLock for the whole batch or scan, so the running
 * server never sees a half-appended batch.
 */
#pragma once
// A real server on a loopback port in a temporary program directory.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "server/server_core.h"
#include "tests/server/loopback_client.h"
#include "tests/support/message_box_answers.h"
#include "tests/support/temp_dir.h"

class ServerFixture : public ::testing::Test {
 protected:
  ServerConfig Config() const {
    ServerConfig c;
    c.EthernetPort = kAnyPort;
    return c;
  }

  // ASSERT_TRUE here leaves only this helper, not the test, so a failed start returns with port as
  // it was.
  void StartServer(const ServerConfig& c) {
    core = std::make_unique<ServerCore>(dir.path());
    core->set_close_wait_ms(0);
    core->set_queue_limit(queueLimit);
    ASSERT_TRUE(core->Start(c));
    port = core->ListeningPort();
    ASSERT_NE(port, 0);
  }

  std::size_t Outgoing() { return core->state().OutgoingCount(); }
  std::size_t Incoming() { return core->state().IncomingCount(); }

  void QueueIncoming(const std::vector<packet>& packets) {
    std::lock_guard guard(core->state().QueueLock);
    for (const packet& p : packets) {
      PacketPtr q = PacketNew();
      *q = p;
      core->state().IncomingQueue.Append(std::move(q));
    }
  }

  std::vector<std::string> OutgoingTexts() {
    std::lock_guard guard(core->state().QueueLock);
    std::vector<std::string> out;
    for (const QueuedPacket& p : core->state().OutgoingQueue) out.emplace_back(p->text());
    return out;
  }

  TempDir dir;
  MessageBoxAnswers boxes;
  std::size_t queueLimit = kQueueLimit;  // for the next StartServer
  int port = 0;  // the server's, once started
  std::unique_ptr<ServerCore> core;
};

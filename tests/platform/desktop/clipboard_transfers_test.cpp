#include "platform/desktop/clipboard_transfers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace murvel::desktop {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const std::string> bytesOf(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return std::make_shared<const std::string>(std::move(s));
}

// Serves as the owner's event loop does, until nothing is pending or `limit` has passed.
bool serveUntilIdle(ClipboardTransfers& transfers, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (transfers.pending() > 0 && std::chrono::steady_clock::now() < end) {
    pollfd p{transfers.fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    transfers.serve();
  }
  return transfers.pending() == 0;
}

std::string readToEnd(int fd) {
  std::string out;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
  return out;
}

// The default disposition, as a process that never set one has: a write into a pipe
// without a reader would end it.
class ClipboardTransfersTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::sigaction(SIGPIPE, nullptr, &before_);
    ::signal(SIGPIPE, SIG_DFL);
  }
  void TearDown() override { ::sigaction(SIGPIPE, &before_, nullptr); }
  struct sigaction before_ {};
};

TEST_F(ClipboardTransfersTest, EveryByteReachesAReaderAsItTakesThem) {
  int connection[2];
  ASSERT_EQ(::pipe2(connection, O_CLOEXEC), 0);
  ClipboardTransfers transfers(connection[0]);
  // The owner's connection wakes the loop as well.
  ASSERT_EQ(::write(connection[1], "x", 1), 1);
  pollfd woken{transfers.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&woken, 1, 10'000), 1);

  const auto bytes = bytesOf(3 << 20);  // many times what a pipe holds
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  std::string received;
  std::thread reader([&] { received = readToEnd(pipe[0]); });
  std::optional<bool> complete;
  transfers.start(pipe[1], bytes, [&](bool ok) { complete = ok; });
  EXPECT_TRUE(serveUntilIdle(transfers));
  reader.join();
  ::close(pipe[0]);
  EXPECT_EQ(complete, std::optional<bool>(true));
  EXPECT_TRUE(received == *bytes) << received.size() << " of " << bytes->size() << " bytes";
  ::close(connection[0]);
  ::close(connection[1]);
}

TEST_F(ClipboardTransfersTest, AReaderThatStopsEarlyEndsOnlyItsOwnTransfer) {
  // Gone before the first byte, or after ten of them (as `wl-paste | head -c 10`).
  for (const bool readsFirst : {false, true}) {
    ClipboardTransfers transfers;
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    std::optional<bool> complete;
    if (!readsFirst) ::close(pipe[0]);
    transfers.start(pipe[1], bytesOf(1 << 20), [&](bool ok) { complete = ok; });
    if (readsFirst) {
      char ten[10];
      EXPECT_EQ(::read(pipe[0], ten, sizeof ten), 10);
      ::close(pipe[0]);
    }
    EXPECT_TRUE(serveUntilIdle(transfers)) << readsFirst;
    EXPECT_EQ(complete, std::optional<bool>(false)) << readsFirst;
    // Still here, and still serving.
    int next[2];
    ASSERT_EQ(::pipe2(next, O_CLOEXEC), 0);
    transfers.start(next[1], bytesOf(100), [&](bool ok) { complete = ok; });
    EXPECT_EQ(complete, std::optional<bool>(true));
    EXPECT_EQ(readToEnd(next[0]).size(), 100u);
    ::close(next[0]);
  }
}

TEST_F(ClipboardTransfersTest, AStalledReaderIsDroppedAtItsDeadlineWhileOthersAreServed) {
  ClipboardTransfers transfers(-1, {100ms, 60s});
  int stalled[2];
  ASSERT_EQ(::pipe2(stalled, O_CLOEXEC), 0);
  std::optional<bool> stalledComplete;
  // Returns at once although nobody reads.
  transfers.start(stalled[1], bytesOf(1 << 20), [&](bool ok) { stalledComplete = ok; });
  transfers.serve();
  EXPECT_EQ(transfers.pending(), 1u);
  EXPECT_FALSE(stalledComplete.has_value());

  // Another reader is served meanwhile.
  int other[2];
  ASSERT_EQ(::pipe2(other, O_CLOEXEC), 0);
  std::string received;
  std::thread reader([&] { received = readToEnd(other[0]); });
  std::optional<bool> otherComplete;
  transfers.start(other[1], bytesOf(1 << 20), [&](bool ok) { otherComplete = ok; });
  EXPECT_TRUE(serveUntilIdle(transfers));
  reader.join();
  ::close(other[0]);
  EXPECT_EQ(otherComplete, std::optional<bool>(true));
  EXPECT_EQ(received.size(), size_t{1} << 20);

  // The stalled one was dropped: its reader finds the end after what the pipe held.
  EXPECT_EQ(stalledComplete, std::optional<bool>(false));
  EXPECT_LT(readToEnd(stalled[0]).size(), size_t{1} << 20);
  ::close(stalled[0]);
}

TEST_F(ClipboardTransfersTest, AReaderThatTakesTooLongIsDroppedAtTheWholeDeadline) {
  // A reader that takes a byte now and then never stalls, yet ends with the whole deadline.
  ClipboardTransfers transfers(-1, {60s, 300ms});
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  std::optional<bool> complete;
  transfers.start(pipe[1], bytesOf(4 << 20), [&](bool ok) { complete = ok; });
  std::atomic<bool> stop = false;
  std::thread reader([&] {
    char chunk[512];
    while (!stop && ::read(pipe[0], chunk, sizeof chunk) > 0) std::this_thread::sleep_for(20ms);
  });
  EXPECT_TRUE(serveUntilIdle(transfers));
  stop = true;
  reader.join();
  ::close(pipe[0]);
  EXPECT_EQ(complete, std::optional<bool>(false));
}

}  // namespace
}  // namespace murvel::desktop

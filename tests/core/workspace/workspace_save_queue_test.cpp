#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/workspace/workspace_save_queue.h"
#include "core/workspace/workspace_store.h"
#include "temp_dir.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;

// A workspace that tells the saves apart: its dictionary holds `n` words.
MurvelWorkspaceData numbered(std::size_t n) {
  MurvelWorkspaceData w;
  for (std::size_t i = 0; i < n; ++i) w.dictionary.push_back({Uuid::random(), "wort" + std::to_string(i), "Wort"});
  return w;
}

class WorkspaceSaveQueueTest : public TempDirTest {
protected:
  fs::path file() const { return dir_ / "Murvel" / "workspace-v2.json"; }
  std::size_t storedCount() { return countOf(MurvelStore(file()).load()); }
  static std::size_t countOf(const MurvelWorkspaceData& w) {
    return static_cast<std::size_t>(
        std::count_if(w.dictionary.begin(), w.dictionary.end(),
                      [](const DictionaryEntry& e) { return e.spoken.starts_with("wort"); }));
  }
};

// While one write runs, later saves replace each other: the burst costs one more write,
// and what reaches the file last is the newest save.
TEST_F(WorkspaceSaveQueueTest, BurstWhileWritingIsCoalescedAndTheNewestWinsInOrder) {
  MurvelStore store(file());
  std::promise<void> firstStarted;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::uint64_t> written;
  {
    WorkspaceSaveQueue queue(store, [&](std::uint64_t number, bool ok) {
      EXPECT_TRUE(ok);
      std::lock_guard lock(mutex);
      written.push_back(number);
      if (number == 1) {
        firstStarted.set_value();
        released.wait();
      }
    });
    EXPECT_EQ(queue.submit(numbered(1)), 1u);
    firstStarted.get_future().wait();
    for (std::size_t n = 2; n <= 20; ++n) EXPECT_EQ(queue.submit(numbered(n)), n);
    EXPECT_EQ(queue.durable(), 0u);  // the first write is not reported yet
    release.set_value();
    EXPECT_TRUE(queue.flush());
    EXPECT_EQ(queue.durable(), 20u);
    EXPECT_EQ(storedCount(), 20u);
  }
  EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 20}));
}

// The end of the queue writes what still waits.
TEST_F(WorkspaceSaveQueueTest, DestructionWritesTheWaitingSave) {
  MurvelStore store(file());
  {
    WorkspaceSaveQueue queue(store);
    for (std::size_t n = 1; n <= 5; ++n) queue.submit(numbered(n));
  }
  EXPECT_EQ(storedCount(), 5u);
}

// A write that fails is no acknowledgement; the next one that succeeds is.
TEST_F(WorkspaceSaveQueueTest, FlushReportsAFailedWrite) {
  setLogSink([](std::string_view, const LogFields&) {});
  MurvelStore store(file());
  WorkspaceSaveQueue queue(store);
  EXPECT_TRUE(queue.flush()) << "nothing queued";
  std::ofstream(dir_ / "Murvel") << "a file where the folder belongs";
  queue.submit(numbered(1));
  EXPECT_FALSE(queue.flush());
  EXPECT_EQ(queue.durable(), 0u);
  fs::remove(dir_ / "Murvel");
  queue.submit(numbered(2));
  EXPECT_TRUE(queue.flush());
  EXPECT_EQ(queue.durable(), 2u);
  EXPECT_EQ(storedCount(), 2u);
  setLogSink({});
}

// A process killed at any moment leaves a whole file holding at least every save it had
// seen acknowledged.
TEST_F(WorkspaceSaveQueueTest, AcknowledgedSavesSurviveKillNine) {
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(dir_ / "Murvel");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      MurvelStore store(file());
      WorkspaceSaveQueue queue(store);
      for (std::uint32_t n = 1;; ++n) {
        queue.submit(numbered(n));
        // Every other save is left unacknowledged, so that kills land in both states.
        if (n % 2 == 0 && queue.flush() && ::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(1);
      }
    }
    ::close(fds[1]);
    std::uint32_t acknowledged = 0;
    std::uint32_t n = 0;
    // Let it run into the middle of its writes, then kill it.
    while (acknowledged < 6u + static_cast<std::uint32_t>(round) * 3u && ::read(fds[0], &n, sizeof n) == sizeof n)
      acknowledged = n;
    ::kill(child, SIGKILL);
    while (::read(fds[0], &n, sizeof n) == sizeof n) acknowledged = n;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    MurvelStore reader(file());
    const std::size_t stored = countOf(reader.load());
    EXPECT_FALSE(reader.hasUnreadableFile()) << "round " << round;
    EXPECT_GE(stored, acknowledged) << "round " << round;
  }
}

}  // namespace
}  // namespace murvel

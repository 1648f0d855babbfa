/*
 * Checks how dictations pass from a process that only appends to one that loads and merges. A
 * store made with store(false) writes one file per dictation into the pending folder. Loading the
 * other kind takes them into the history file, records their names there, then deletes them.
 * Further tests cover unreadable files, which are set aside under dated names, and real child
 * processes killed in the middle of this work.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "kit/core/store/keyboard_copies.h"
#include "store_fixture.h"

namespace quorvin::testing {
namespace {

using namespace std::chrono_literals;

// Builds the same name as the store does, so both must change together. It depends on the id
// alone, which is why appending a dictation again replaces its file.
fs::path pendingFile(const fs::path& historyFolder, const Dictation& d) {
  return historyFolder / "pending" / ("pending-" + d.id.str() + ".json");
}

TEST_F(StoreTest, AppendPendingWithoutLoading) {
  // This store plays the extension: it appends without ever having loaded, and the main file must
  // not come into being through it.
  auto ext = store(false);
  Dictation d = dictation("Aus der Tastatur", now_);
  ext->appendPending(d);
  EXPECT_TRUE(fs::exists(pendingFile(historyFolder(), d)));
  EXPECT_FALSE(fs::exists(mainFile()));
  auto last = readJson(historyFolder() / "keyboard-last.json");
  EXPECT_EQ(last["text"], "Aus der Tastatur");
  d.text = "zweite Fassung";
  ext->appendPending(d);
  EXPECT_EQ(ext->pendingDictations().size(), 1u);
  EXPECT_EQ(ext->pendingDictations()[0].text, "zweite Fassung");

  auto app = store();
  QuorvinData loaded = app->load();
  ASSERT_EQ(loaded.dictations.size(), 1u);
  EXPECT_EQ(loaded.dictations[0].text, "zweite Fassung");
  EXPECT_FALSE(fs::exists(pendingFile(historyFolder(), d)));
  EXPECT_TRUE(app->pendingDictations().empty());
  // Names stay in this list only between writing the history and deleting the files, so it is
  // empty after a complete merge.
  EXPECT_TRUE(readJson(historyFile())["mergedPending"].empty());
}

TEST_F(StoreTest, PendingReplacesOnlyUnpolishedDictations) {
  auto app = store();
  QuorvinData d;
  // Both ids are already stored when their pending versions arrive. The stored rough one is still
  // unpolished and is replaced in place; the finished one wins over its pending version, whose
  // file is deleted all the same.
  Dictation rough = dictation("roh", now_);
  rough.unpolished = true;
  Dictation done = dictation("fertig", now_);
  d.add(rough);
  d.add(done);
  app->save(d);
  auto ext = store(false);
  Dictation better = rough;
  better.text = "verbessert";
  better.unpolished = std::nullopt;
  Dictation other = done;
  other.text = "anders";
  ext->appendPending(better);
  ext->appendPending(other);
  auto again = store();
  QuorvinData loaded = again->load();
  ASSERT_EQ(loaded.dictations.size(), 2u);
  EXPECT_EQ(loaded.dictations[0].text, "verbessert");
  EXPECT_EQ(loaded.dictations[1].text, "fertig");
  EXPECT_TRUE(again->pendingDictations().empty());
}

TEST_F(StoreTest, HistoryOffDropsPendingButKeepsKeyboardCopy) {
  auto app = store();
  QuorvinData d;
  d.settings.historyEnabled = false;
  app->save(d);
  auto ext = store(false);
  // The appending store has not loaded the settings, so it writes the keyboard copy although
  // history is off. The next load removes that copy along with the pending file.
  ext->appendPending(dictation("geheim", now_));
  EXPECT_TRUE(fs::exists(historyFolder() / "keyboard-last.json"));
  auto again = store();
  EXPECT_TRUE(again->load().dictations.empty());
  EXPECT_TRUE(storefilesEmpty(historyFolder() / "pending"));
  EXPECT_FALSE(fs::exists(historyFolder() / "keyboard-last.json"));
}

TEST_F(StoreTest, UndecodablePendingFiles) {
  // The first file is not JSON and is set aside whole. The second is valid JSON but has no text,
  // so it cannot become a Dictation.
  put(historyFolder() / "pending" / "pending-AAAAAAAA-0000-0000-0000-000000000000.json", "{");
  put(historyFolder() / "pending" / "pending-BBBBBBBB-0000-0000-0000-000000000000.json", R"({"noText": true})");
  auto app = store();
  QuorvinData d = app->load();
  EXPECT_TRUE(d.dictations.empty());
  EXPECT_TRUE(fs::exists(historyFolder() /
                         "history.pending-AAAAAAAA-0000-0000-0000-000000000000.unreadable-1773144000.json"));
  auto h = readJson(historyFile());
  // The object that could not be decoded is kept as it was in the history file, although the
  // loaded data does not show it.
  ASSERT_EQ(h["dictations"].size(), 1u);
  EXPECT_EQ(h["dictations"][0]["noText"], true);
  EXPECT_TRUE(storefilesEmpty(historyFolder() / "pending"));
}

TEST_F(StoreTest, SetAsideNamesAndExpiry) {
  auto app = store();
  // Each round has the store forget its state and meet a broken main file again. The clock gives
  // the same second each time, so the second and third copies need the counters 1 and 2 to avoid
  // overwriting the first.
  for (int i = 0; i < 3; ++i) {
    put(mainFile(), "not json");
    app->invalidate();
    app->load();
  }
  for (const char* name : {"murvel.unreadable-1773144000.json", "murvel.1.unreadable-1773144000.json",
                           "murvel.2.unreadable-1773144000.json"})
    EXPECT_TRUE(fs::exists(historyFolder() / name)) << name;

  // History copies expire after seven days; copies of the main file never do.
  std::int64_t now = 1773144000;
  // 604800 seconds are exactly seven days and still within the limit; one second more and the copy
  // is deleted on load.
  put(historyFolder() / ("history.unreadable-" + std::to_string(now - 604800) + ".json"), "x");
  put(historyFolder() / ("history.unreadable-" + std::to_string(now - 604801) + ".json"), "x");
  // The part after the dash is no number, so no age can be read from it; the copy must stay.
  put(historyFolder() / "murvel.unreadable-abc.json", "x");
  // A copy an older layout left beside the main file moves into the history folder.
  put(folder_ / "murvel.unreadable-5.json", "x");
  auto fresh = store();
  fresh->load();
  EXPECT_TRUE(fs::exists(historyFolder() / ("history.unreadable-" + std::to_string(now - 604800) + ".json")));
  EXPECT_FALSE(fs::exists(historyFolder() / ("history.unreadable-" + std::to_string(now - 604801) + ".json")));
  EXPECT_TRUE(fs::exists(historyFolder() / "murvel.unreadable-abc.json"));
  EXPECT_TRUE(fs::exists(historyFolder() / "murvel.unreadable-5.json"));
  EXPECT_FALSE(fs::exists(folder_ / "murvel.unreadable-5.json"));
}

// A process that merges was killed after recording the merged names but before
// deleting the files: the next load deletes them without merging them again.
TEST_F(StoreTest, MergedButNotDeletedFilesAreOnlyDeleted) {
  auto ext = store(false);
  Dictation d = dictation("einmal", now_);
  ext->appendPending(d);
  auto app = store();
  QuorvinData loaded = app->load();
  ASSERT_EQ(loaded.dictations.size(), 1u);
  // Put the state back to "written, not yet deleted".
  put(pendingFile(historyFolder(), d), kitjson::encode(d.toJson()));
  auto h = readJson(historyFile());
  // The finished merge has already emptied this list, so the name is put back by hand to match the
  // file restored above.
  h["mergedPending"] = {"pending-" + d.id.str() + ".json"};
  put(historyFile(), kitjson::encode(h));
  auto next = store();
  EXPECT_EQ(next->load().dictations.size(), 1u);
  EXPECT_FALSE(fs::exists(pendingFile(historyFolder(), d)));
}

// The roles of the crash test below, run as child processes of this binary.
TEST(StoreCrashHelper, Writer) {
  const char* folder = std::getenv("QUORVIN_CRASH_FOLDER");
  // In a normal run the variable is not set. Without the skip the endless loop below would never
  // let the test program finish.
  if (!folder) GTEST_SKIP() << "child role of the crash test";
  QuorvinStore ext(fs::path(folder) / "murvel.json", nullptr, false, false);
  for (int i = 0;; ++i) {
    Dictation d(Uuid::random(), "Diktat " + std::to_string(i), std::nullopt, std::nullopt, Goal::insert,
                std::chrono::system_clock::now(), std::nullopt, 1, DictationOrigin::keyboard, std::nullopt);
    // The id is reported only after appendPending has returned. In the other order a kill between
    // the two could report a dictation that was never written.
    ext.appendPending(d);
    std::string line = d.id.str() + "\n";
    // Writes to the descriptor directly, so a killed process leaves no reported ids behind in a
    // stream buffer.
    if (::write(1, line.data(), line.size()) < 0) return;
  }
}

TEST(StoreCrashHelper, Merger) {
  const char* folder = std::getenv("QUORVIN_CRASH_FOLDER");
  if (!folder) GTEST_SKIP() << "child role of the crash test";
  for (;;) {
    QuorvinStore app(fs::path(folder) / "murvel.json", nullptr, true, false);
    // A failed load just leads to the next attempt with a new store; the parent judges the result
    // at the end.
    try {
      app.load();
    } catch (const std::exception&) {
    }
  }
}

// Starts this same binary again with a filter that selects one role, and passes the folder through
// the environment. A negative descriptor sends the child's output to /dev/null. If exec fails the
// child leaves at once with 127 instead of running on as a copy of the parent.
pid_t spawn(const char* role, const fs::path& folder, int stdoutFd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    else ::dup2(::open("/dev/null", O_WRONLY), 1);
    ::setenv("QUORVIN_CRASH_FOLDER", folder.c_str(), 1);
    std::string filter = std::string("--gtest_filter=StoreCrashHelper.") + role;
    ::execl("/proc/self/exe", "quorvin_core_tests", filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// SIGKILL cannot be caught, so the child gets no chance to tidy up. Waiting ensures that it is
// gone before the test goes on.
void killAndWait(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Writers and mergers killed at random points lose no dictation and duplicate none.
TEST_F(StoreTest, KilledWritersAndMergersKeepEveryDictationOnce) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The parent closes its own write end right afterwards. If it stayed open, the reader would
  // never see the end of the data and join would hang.
  pid_t writer = spawn("Writer", folder_, pipeFds[1]);
  ::close(pipeFds[1]);
  std::mt19937 random(12345);
  std::string received;
  // Drains the pipe while the writer runs, since a full pipe would block it. The thread alone
  // touches received until join returns.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });
  for (int round = 0; round < 8; ++round) {
    pid_t merger = spawn("Merger", folder_, -1);
    // Waits 60 to 199 ms. The fixed seed repeats the delays, though not where exactly the kill
    // strikes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + random() % 140));
    killAndWait(merger);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
  killAndWait(writer);
  reader.join();
  ::close(pipeFds[0]);

  std::vector<std::string> reported;
  std::istringstream lines(received);
  for (std::string line; std::getline(lines, line);)
    if (Uuid::parse(line)) reported.push_back(line);  // the child also prints test headers
  // With hardly any reports the checks below would pass without proving much.
  ASSERT_GT(reported.size(), 10u) << "the writer did not get going";

  // The real clock: the children stamped their dictations with it.
  QuorvinStore finalStore(mainFile(), nullptr, true, false);
  // This last load merges whatever the killed processes left in the pending folder.
  QuorvinData d = finalStore.load();
  std::map<std::string, int> seen;
  for (const Dictation& x : d.dictations) ++seen[x.id.str()];
  // A count above one would be a dictation merged twice; a reported id without an entry would be
  // one lost.
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
  for (const std::string& id : reported) EXPECT_EQ(seen.count(id), 1u) << id;
  // At most the one dictation in flight when the writer died may exist unreported.
  EXPECT_LE(seen.size(), reported.size() + 1);
  EXPECT_TRUE(finalStore.pendingDictations().empty());
}

}  // namespace
}  // namespace quorvin::testing

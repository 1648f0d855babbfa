#include "platform/desktop/clipboard_reading.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "kit/core/foundation/system_log.h"

namespace murvel::desktop {
namespace {

using namespace std::chrono_literals;

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    quorvin::SystemLog::setSink([this](const quorvin::LogEntry& e) { lines.push_back(e.message); });
  }
  ~LogCapture() { quorvin::SystemLog::setSink(nullptr); }
};

// An owner that has written its whole answer into the pipe and closed it.
int answered(const std::string& bytes) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
  ::fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20);
  const bool written = ::write(pipe[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(pipe[1]);
  if (!written) {
    ::close(pipe[0]);
    return -1;
  }
  return pipe[0];
}

TEST(ClipboardReading, TextTypesComeFirstInTheOwnersOrder) {
  EXPECT_EQ(textTypesFirst({"image/png", "text/html", "application/x-qt-image", "UTF8_STRING", "text/plain", "STRING",
                            "image/bmp", "TEXT"}),
            (std::vector<std::string>{"text/html", "UTF8_STRING", "text/plain", "STRING", "TEXT", "image/png",
                                      "application/x-qt-image", "image/bmp"}));
}

TEST(ClipboardReading, TypesThatDoNotFitAreLeftOutWholeAndNamedInTheLog) {
  LogCapture log;
  const std::map<std::string, std::string> owner = {
      {"text/plain", std::string(800, 't')},  {"image/png", std::string(1200, 'p')},
      {"text/html", std::string(800, 'h')},   {"application/x-small", std::string(100, 's')},
      {"application/x-empty", std::string()},
  };
  SnapshotReader reader(std::chrono::steady_clock::now() + 60s, {1000, 1500});
  for (const std::string type :
       {"text/plain", "image/png", "text/html", "application/x-small", "application/x-empty"}) {
    reader.take(type, [&] { return answered(owner.at(type)); });
  }
  const ClipboardSnapshot snapshot = reader.finish();
  ASSERT_EQ(snapshot.size(), 1u);
  // Over the cap of a type (image/png), over what the item has left (text/html).
  EXPECT_EQ(snapshot[0], (ClipboardItem{{"text/plain", owner.at("text/plain")},
                                        {"application/x-small", owner.at("application/x-small")},
                                        {"application/x-empty", ""}}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "clipboard.snapshot_incomplete kept=3 too_large=image/png,text/html");
}

TEST(ClipboardReading, AnOwnerThatDoesNotAnswerGivesNoSnapshot) {
  LogCapture log;
  // One owner keeps its pipe open and writes nothing; the next type comes after the budget.
  int silent[2];
  ASSERT_EQ(::pipe2(silent, O_CLOEXEC), 0);
  SnapshotReader reader(std::chrono::steady_clock::now() + 200ms);
  reader.take("text/plain", [&] { return silent[0]; });
  bool asked = false;
  reader.take("UTF8_STRING", [&] {
    asked = true;
    return answered("spät");
  });
  reader.take("text/html", [] { return -1; });
  EXPECT_FALSE(asked) << "no type is begun after the budget";
  // Not a snapshot of one item without types: restoring that would wipe the clipboard.
  EXPECT_TRUE(reader.finish().empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "clipboard.snapshot_incomplete kept=0 out_of_time=text/plain,UTF8_STRING,text/html");
  ::close(silent[1]);
}

TEST(ClipboardReading, RefusedTypesAreLeftOutAndTheLogShowsOnlyVisibleNames) {
  LogCapture log;
  SnapshotReader reader(std::chrono::steady_clock::now() + 60s);
  reader.take("text/plain", [] { return answered("Geheimnis"); });
  reader.take("x-evil\nname, with spaces", [] { return -1; });
  const ClipboardSnapshot snapshot = reader.finish();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0], (ClipboardItem{{"text/plain", "Geheimnis"}}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "clipboard.snapshot_incomplete kept=1 unreadable=x-evil?name??with?spaces");

  // Everything read: nothing to say.
  log.lines.clear();
  SnapshotReader whole(std::chrono::steady_clock::now() + 60s);
  whole.take("text/plain", [] { return answered("ganz"); });
  EXPECT_EQ(whole.finish().size(), 1u);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace murvel::desktop

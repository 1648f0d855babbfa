/*
 * Checks the ring of recent diagnostics lines, the log entries sent out beside it, the naming of
 * exception types and the replaceable log locations. Each test runs with a sink that copies log
 * entries into a vector, so what reaches the ring can be compared with what reaches the system
 * log. The ring is reached through static calls and outlives a single test, so the tests look at
 * the newest lines or write enough notes to push older ones out.
 */
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/system_log.h"

namespace quorvin {
namespace {

class DiagnosticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SystemLog::setSink([this](const LogEntry& e) { logged_.push_back(e); });
  }
  void TearDown() override {
    // The sink lambda captured this fixture, so it has to be replaced before the fixture is
    // destroyed. The level goes back to debug because one test raises it to error.
    SystemLog::setSink(nullptr);
    SystemLog::setMinimumLevel(LogLevel::debug);
  }
  // The message of a ring line ("HH:MM:SS message").
  static std::string messageOf(const std::string& line) { return line.substr(9); }
  std::vector<LogEntry> logged_;
};

TEST_F(DiagnosticsTest, RingKeepsTheLastEighty) {
  // 81 notes are one more than the ring holds, so "Test: 1" drops out and "Test: 2" becomes the
  // oldest line.
  for (int i = 1; i <= 81; ++i) Diagnostics::note("Test: " + std::to_string(i));
  auto all = Diagnostics::recentEvents(1000);
  ASSERT_EQ(all.size(), 80u);
  EXPECT_EQ(messageOf(all.front()), "Test: 2");
  EXPECT_EQ(messageOf(all.back()), "Test: 81");
  auto ten = Diagnostics::recentEvents(10);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(messageOf(ten.front()), "Test: 72");
  EXPECT_TRUE(Diagnostics::recentEvents(0).empty());
  for (int i = 1; i <= 200; ++i) Diagnostics::note("Mehr: " + std::to_string(i));
  all = Diagnostics::recentEvents(1000);
  ASSERT_EQ(all.size(), 80u);
  // 200 notes minus the 80 kept leaves number 121 as the oldest.
  EXPECT_EQ(messageOf(all.front()), "Mehr: 121");
}

TEST_F(DiagnosticsTest, LineFormAndLogEntry) {
  Diagnostics::note("");
  std::string line = Diagnostics::recentEvents(1).back();
  EXPECT_TRUE(std::regex_match(line, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] "))) << line;
  Diagnostics::note("Speicher: gesichert");
  ASSERT_FALSE(logged_.empty());
  const LogEntry& e = logged_.back();
  EXPECT_EQ(e.subsystem, AppConfig::logSubsystem());
  EXPECT_EQ(e.category, "diagnostics");
  EXPECT_EQ(e.level, LogLevel::info);
  EXPECT_EQ(e.message, "Speicher: gesichert");
}

TEST_F(DiagnosticsTest, SharedNotesSkipTheRing) {
  Diagnostics::note("Test: vorher");
  Diagnostics::noteShared("Tastatur: nur im Log");
  EXPECT_EQ(messageOf(Diagnostics::recentEvents(1).back()), "Test: vorher");
  EXPECT_EQ(logged_.back().message, "Tastatur: nur im Log");
}

TEST_F(DiagnosticsTest, DisabledInfoLevelStillFillsTheRing) {
  SystemLog::setMinimumLevel(LogLevel::error);
  Diagnostics::note("Test: leise");
  // The level filter stops the log entry before the sink, yet the ring line is still written.
  EXPECT_TRUE(logged_.empty());
  EXPECT_EQ(messageOf(Diagnostics::recentEvents(1).back()), "Test: leise");
}

struct LocalFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(DiagnosticsTest, ErrorTypeNamesTheDynamicType) {
  LocalFailure f("secret message");
  // The reference has the base type, so the expected name can come only from the object's dynamic
  // type.
  const std::exception& e = f;
  EXPECT_EQ(Diagnostics::errorType(e), "quorvin::(anonymous namespace)::LocalFailure");
  EXPECT_EQ(Diagnostics::errorType(std::make_exception_ptr(std::out_of_range("x"))), "std::out_of_range");
}

TEST_F(DiagnosticsTest, LocationsDefaultAndReplaced) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/dev/null/no-such-place", 1);  // a container that can never be made
  EXPECT_EQ(Diagnostics::sharedLogURL(), std::nullopt);
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(Diagnostics::fileURL().filename(), "diagnostics.log");
  Diagnostics::setSharedLogURL(std::filesystem::path("/tmp/x/keyboard.log"));
  Diagnostics::setFileURL("/tmp/x/diag.log");
  EXPECT_EQ(Diagnostics::sharedLogURL(), std::filesystem::path("/tmp/x/keyboard.log"));
  {
    // The Locked variant takes the caller's held lock as an argument instead of acquiring it.
    std::unique_lock lock(Diagnostics::urlLock());
    EXPECT_EQ(Diagnostics::fileURLLocked(lock), "/tmp/x/diag.log");
  }
}

}  // namespace
}  // namespace quorvin

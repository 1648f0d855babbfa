// The core library's events in the application: the journal gets them with their fields,
// the problem report's diagnostic log by name.
#include "app/engine/core_log_sink.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/uuid.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/system_log.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

TEST(CoreLogSink, EventsReachTheJournalWithTheirFieldsAndTheDiagnosticLogByName) {
  const fs::path folder = fs::temp_directory_path() / ("murvel-core-log-" + Uuid::random().str());
  std::vector<quorvin::LogEntry> journal;
  quorvin::SystemLog::setSink([&](const quorvin::LogEntry& e) { journal.push_back(e); });
  {
    MacDiagnosticLog diagnostics(MacDiagnosticLog::Options{folder, {"app_tests"}, {}});
    MacDiagnosticLog* current = nullptr;
    setLogSink(coreLogSink([&] { return current; }));
    logEvent("llm.model.loaded");  // before there is a diagnostic log: the journal only
    current = &diagnostics;
    logEvent("sync.setAside", {{"file", "Murvel-Sync.json"}, {"errno", "5"}});
    logEvent("workspace.saveFailed");
    setLogSink({});
    const auto lines = diagnostics.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with(" sync.setAside")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" workspace.saveFailed")) << lines[2];
  }
  quorvin::SystemLog::setSink(nullptr);
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].message, "llm.model.loaded");
  EXPECT_EQ(journal[1].message, "sync.setAside file=Murvel-Sync.json errno=5");
  EXPECT_EQ(journal[1].subsystem, quorvin::AppConfig::logSubsystem());
  EXPECT_EQ(journal[1].category, "core");
  EXPECT_EQ(journal[1].level, quorvin::LogLevel::info);
  EXPECT_EQ(journal[2].message, "workspace.saveFailed");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace murvel

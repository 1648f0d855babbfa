#include "core/log.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

TEST(CoreLog, EventsGoToTheInstalledSinkElseToStandardError) {
  std::vector<std::pair<std::string, LogFields>> seen;
  setLogSink([&](std::string_view event, const LogFields& fields) { seen.emplace_back(event, fields); });
  logEvent("workspace.saveFailed", {{"errno", "28"}});
  setLogSink([](std::string_view, const LogFields&) { throw std::runtime_error("broken sink"); });
  EXPECT_NO_THROW(logEvent("ignored"));
  setLogSink({});
  ::testing::internal::CaptureStderr();
  logEvent("sync.setAside", {{"file", "murvel-sync-v1.unreadable-1.json"}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "murvel: sync.setAside file=murvel-sync-v1.unreadable-1.json\n");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "workspace.saveFailed");
  EXPECT_EQ(seen[0].second, (LogFields{{"errno", "28"}}));
}

}  // namespace
}  // namespace murvel

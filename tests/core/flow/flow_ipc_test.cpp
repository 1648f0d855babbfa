#include <cmath>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "core/flow/flow_ipc.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

FlowTime at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

class FlowStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("flow-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  MurvelFlowIPCStore store() const {
    return MurvelFlowIPCStore(dir_, [] { return at(2024, 1, 10, 9); });
  }
  void put(const fs::path& p, const std::string& text) const { std::ofstream(p) << text; }
  fs::path dir_;
};

MurvelFlowState sample() {
  MurvelFlowState s;
  s.isFlowArmed = true;
  s.heartbeatAt = at(2024, 1, 10, 8, 59, 58);
  s.phase = MurvelFlowPhase::ready;
  s.requestID = "r-1";
  s.activeModeID = "mail";
  s.activeModeName = "E-Mail";
  s.modes = {{"standard", "Standard", false}, {"mail", "E-Mail", true}};
  s.liveLevel = 0.25f;
  s.resultText = "Hallo Welt";
  s.asrLatencyMs = 412;
  s.updatedAt = at(2024, 1, 10, 9);
  return s;
}

TEST_F(FlowStoreTest, DefaultStateWithoutAFile) {
  auto s = store().readState();
  EXPECT_FALSE(s.isFlowArmed);
  EXPECT_EQ(s.heartbeatAt, distantPast());
  EXPECT_EQ(formatFlowTime(s.heartbeatAt), "0001-01-01T00:00:00Z");
  EXPECT_EQ(s.phase, MurvelFlowPhase::idle);
  EXPECT_EQ(s.requestID, "");
  EXPECT_EQ(s.activeModeID, "standard");
  EXPECT_EQ(s.activeModeName, "Standard");
  EXPECT_TRUE(s.modes.empty());
  EXPECT_EQ(s.liveLevel, 0.0f);
  EXPECT_FALSE(s.resultText || s.asrLatencyMs || s.errorMessage);
  EXPECT_EQ(s.updatedAt, at(2024, 1, 10, 9));
  EXPECT_FALSE(store().readCommand());
}

TEST_F(FlowStoreTest, StateRoundTripsAndLeavesOutAbsentFields) {
  auto st = store();
  st.writeState(sample(), false);
  EXPECT_EQ(st.readState(), sample());
  MurvelFlowState bare = sample();
  bare.resultText.reset();
  bare.asrLatencyMs.reset();
  st.writeState(bare, false);
  auto text = *readFile(st.stateURL());
  EXPECT_EQ(text.find("resultText"), std::string::npos);
  EXPECT_EQ(text.find("asrLatencyMs"), std::string::npos);
  EXPECT_EQ(text.find("errorMessage"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
  EXPECT_NE(text.find("\"heartbeatAt\":\"2024-01-10T08:59:58Z\""), std::string::npos);
  EXPECT_EQ(st.readState(), bare);
  auto j = nlohmann::json::parse(text);
  j["resultText"] = nullptr;
  j["asrLatencyMs"] = nullptr;
  j["extra"] = 1;
  put(st.stateURL(), j.dump());
  EXPECT_EQ(st.readState(), bare);
}

TEST_F(FlowStoreTest, MalformedStatesReadAsTheDefault) {
  auto st = store();
  auto good = sample().toJson();
  std::vector<nlohmann::json> bad;
  auto with = [&](const char* key, nlohmann::json v) {
    auto j = good;
    j[key] = std::move(v);
    bad.push_back(j);
  };
  with("phase", "paused");
  with("heartbeatAt", "2024-01-10T08:59:58.250Z");
  with("updatedAt", "2024-01-10 09:00:00");
  with("asrLatencyMs", 1.5);
  with("liveLevel", "laut");
  with("liveLevel", 1e300);  // no float holds it
  auto noModes = good;
  noModes.erase("modes");
  bad.push_back(noModes);
  for (const auto& j : bad) {
    put(st.stateURL(), j.dump());
    EXPECT_EQ(st.readState().activeModeID, "standard") << j.dump();
  }
  put(st.stateURL(), "{nicht json");
  EXPECT_FALSE(st.readState().isFlowArmed);
}

TEST_F(FlowStoreTest, NonFiniteLevelWritesNothing) {
  auto st = store();
  st.writeState(sample(), false);
  auto before = *readFile(st.stateURL());
  auto s = sample();
  s.liveLevel = std::nanf("");
  st.writeState(s, true);
  s.liveLevel = INFINITY;
  st.writeState(s, true);
  EXPECT_EQ(*readFile(st.stateURL()), before);
}

TEST_F(FlowStoreTest, CommandSlot) {
  auto st = store();
  MurvelFlowCommand first{MurvelFlowCommand::Kind::start, "r-1", std::nullopt, at(2024, 1, 10, 9)};
  MurvelFlowCommand second{MurvelFlowCommand::Kind::selectMode, "r-2", "mail", at(2024, 1, 10, 9, 0, 5)};
  st.writeCommand(first, false);
  EXPECT_EQ(st.readCommand(), first);
  EXPECT_EQ((*readFile(st.commandURL())).find("modeID"), std::string::npos);
  st.writeCommand(second, false);
  EXPECT_EQ(st.readCommand(), second);
  EXPECT_EQ(st.readCommand(), second);
  put(st.commandURL(), R"({"kind":"pause","requestID":"r","createdAt":"2024-01-10T09:00:00Z"})");
  EXPECT_FALSE(st.readCommand());
  put(st.commandURL(), R"({"kind":"stop","requestID":"r","createdAt":"2024-01-10T10:00:00+01:00"})");
  EXPECT_EQ(st.readCommand()->createdAt, at(2024, 1, 10, 9));
}

TEST(FlowState, SessionLiveness) {
  MurvelFlowState s;
  s.isFlowArmed = true;
  s.heartbeatAt = at(2024, 1, 10, 9);
  EXPECT_TRUE(s.isSessionLive(at(2024, 1, 10, 9, 0, 10), 10));
  EXPECT_FALSE(s.isSessionLive(at(2024, 1, 10, 9, 0, 11), 10.5));
  EXPECT_TRUE(s.isSessionLive(at(2024, 1, 10, 9, 0, 10), 10.5));
  EXPECT_TRUE(s.isSessionLive(at(2024, 1, 10, 8), 10));  // heartbeat in the future
  s.isFlowArmed = false;
  EXPECT_FALSE(s.isSessionLive(at(2024, 1, 10, 9), 1e9));
}

TEST(FlowTime, InternetFormOnly) {
  EXPECT_EQ(parseFlowTime("2024-01-10T09:00:00Z"), at(2024, 1, 10, 9));
  EXPECT_EQ(parseFlowTime("0001-01-01T00:00:00Z"), distantPast());
  for (const char* bad : {"2024-01-10T09:00:00", "2024-01-10T09:00:00.5Z", "2024-02-30T09:00:00Z", "2024-01-10",
                          "2024-01-10T25:00:00Z", "9999999999"})
    EXPECT_FALSE(parseFlowTime(bad)) << bad;
  EXPECT_EQ(formatFlowTime(at(2262, 12, 31, 23, 59, 59)), "2262-12-31T23:59:59Z");
}

TEST(FlowNotification, Names) {
  EXPECT_EQ(MurvelFlowNotification::commandPosted(), "app.murvel.Murvel.v2.flow.command");
  EXPECT_EQ(MurvelFlowNotification::stateUpdated(), "app.murvel.Murvel.v2.flow.state");
  EXPECT_EQ(MurvelFlowNotification::appGroupID(), "group.app.murvel.Murvel");
}

TEST(FlowFallback, OwnFolderOnly) {
  fs::path runtime = fs::temp_directory_path() / ("flow-runtime-" + std::to_string(::getpid()));
  fs::remove_all(runtime);
  fs::create_directories(runtime);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto made = MurvelFlowIPCStore::fallbackDirectory();
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, runtime / "MurvelFlowIPC");
  struct stat st;
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A symbolic link planted in its place is refused.
  fs::remove_all(*made);
  fs::create_directories(runtime / "elsewhere");
  fs::create_directory_symlink(runtime / "elsewhere", *made);
  EXPECT_FALSE(MurvelFlowIPCStore::fallbackDirectory());
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(runtime);
}

}  // namespace
}  // namespace murvel

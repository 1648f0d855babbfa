// The system shortcuts through the real executable and the private session bus: the
// switches reach the running instance's state, and --latest-dictation reads the saved
// workspace without one.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/services/user_defaults.h"
#include "app/shell/bus_service.h"
#include "app/shell/shortcuts_adaptor.h"
#include "app/state/meeting_state.h"
#include "app/state/dictation_state.h"
#include "app/state/murvel_app_state.h"
#include "base/uuid.h"
#include "core/workspace/workspace_store.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/instance_state.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the executable with one switch in `home`, pumping this process's events (which
// serve the bus) until it ends; gives the exit code and what it printed.
std::pair<int, std::string> runSwitch(const fs::path& home, const std::string& option) {
  int out[2];
  if (pipe(out) != 0) return {-1, {}};
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    std::string exe = MURVEL_BINARY_DIR "/bin/murvel";
    std::string arg = option;
    char* argv[] = {exe.data(), arg.data(), nullptr};
    execv(exe.c_str(), argv);
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  testing::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15s);
  std::string printed;
  std::array<char, 4096> buffer;
  ssize_t n;
  while ((n = read(out[0], buffer.data(), buffer.size())) > 0) printed.append(buffer.data(), static_cast<size_t>(n));
  close(out[0]);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

class ShortcutsTest : public ::testing::Test {
protected:
  void SetUp() override {
    systemtest::guiApplication();
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run in scripts/test-env)";
    home = fs::temp_directory_path() / ("murvel-shortcuts-" + Uuid::random().str());
    fs::create_directories(home / "data" / "Murvel");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path home;
};

TEST_F(ShortcutsTest, SwitchesToggleTheRunningInstance) {
  systemtest::InstanceState instance(home);
  MurvelAppState& state = instance.state;
  testing::FakeDictationServices& fakes = instance.fakes;
  UserDefaults(home / "defaults.json").set(MeetingState::kMeetingConsentKey, true);

  MurvelBusService bus;
  new ShortcutsAdaptor(bus.object(), *instance.shortcuts);
  ASSERT_EQ(bus.claim(), MurvelBusService::Claim::owned);
  state.bootstrapIfNeeded();

  EXPECT_EQ(runSwitch(home, "--toggle-meeting").first, 0);
  EXPECT_TRUE(testing::waitUntil([&] { return state.meetings().isRecordingMeeting(); }, 2s));
  EXPECT_EQ(runSwitch(home, "--toggle-meeting").first, 0);
  EXPECT_TRUE(testing::waitUntil([&] { return !state.meetings().isRecordingMeeting(); }, 2s));

  EXPECT_EQ(runSwitch(home, "--start-dictation").first, 0);
  EXPECT_TRUE(testing::waitUntil([&] { return state.hud().phase() == DictationPhase::recording(true); }, 2s));
  // While the dictation is being transcribed the shortcut changes nothing.
  fakes.audio->nextStop = {std::vector<float>(16000, 0.5f), 1.0, 0.5f};
  fakes.speech->say("hallo", 10, 60000);
  state.dictation().stopAndProcessDictation();
  instance.scheduler->advance(500ms);
  ASSERT_EQ(state.hud().phase(), DictationPhase::transcribing());
  EXPECT_EQ(runSwitch(home, "--start-dictation").first, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(state.hud().phase(), DictationPhase::transcribing());
}

TEST_F(ShortcutsTest, WithoutAnInstanceTheTogglesFail) {
  EXPECT_EQ(runSwitch(home, "--toggle-meeting").first, 1);
}

TEST_F(ShortcutsTest, LatestDictationReadsTheSavedWorkspace) {
  EXPECT_EQ(runSwitch(home, "--latest-dictation"), (std::pair<int, std::string>{0, "\n"}));
  MurvelWorkspaceData workspace;
  for (const char* text : {"Neuestes Diktat.", "Älteres Diktat."}) {
    DictationRecord r;
    r.id = Uuid::random();
    r.rawText = text;
    r.finalText = text;
    workspace.history.push_back(r);
  }
  ASSERT_TRUE(MurvelStore(home / "data" / "Murvel" / "workspace-v2.json").save(workspace));
  EXPECT_EQ(runSwitch(home, "--latest-dictation"), (std::pair<int, std::string>{0, "Neuestes Diktat.\n"}));
  EXPECT_EQ(shortcuts::latestDictation(home / "data" / "Murvel" / "workspace-v2.json"), "Neuestes Diktat.");
}

// The running instance answers from its history in memory, not from the file (which
// may lag behind a save, and which takes long to parse).
TEST_F(ShortcutsTest, TheRunningInstanceAnswersLatestDictationFromMemory) {
  const fs::path file = home / "data" / "Murvel" / "workspace-v2.json";
  MurvelWorkspaceData saved;
  DictationRecord old;
  old.id = Uuid::random();
  old.rawText = old.finalText = "Aus der Datei.";
  saved.history.push_back(old);
  ASSERT_TRUE(MurvelStore(file).save(saved));
  systemtest::InstanceState instance(home, file);
  MurvelAppState& state = instance.state;
  DictationRecord fresh;
  fresh.id = Uuid::random();
  fresh.rawText = fresh.finalText = "Gerade diktiert.";
  state.workspaceHolder().setSavesSuspended(true);  // the file keeps the old record
  state.mutableWorkspace().insertDictation(fresh);

  MurvelBusService bus;
  auto* adaptor = new ShortcutsAdaptor(bus.object(), *instance.shortcuts);
  adaptor->answerLatestFrom(&state);
  ASSERT_EQ(bus.claim(), MurvelBusService::Claim::owned);
  QDBusMessage call = QDBusMessage::createMethodCall(MurvelBusService::kServiceName, MurvelBusService::kObjectPath,
                                                     QString::fromLatin1(ShortcutsAdaptor::kInterface),
                                                     QStringLiteral("LatestDictation"));
  QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
  ASSERT_TRUE(testing::waitUntil([&] { return pending.isFinished(); }, 10s));
  const QDBusMessage reply = pending.reply();
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(reply.arguments().value(0).toString().toStdString(), "Gerade diktiert.");
  EXPECT_EQ(shortcuts::latestDictation(file), "Aus der Datei.");
}

}  // namespace
}  // namespace murvel

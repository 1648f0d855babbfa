// One instance per session, through the real executable: a second start brings the first
// one's studio window to the front, hands it its page and HUD switches, and ends; a start
// with those switches alone is the instance; a test-mode process runs beside it without
// taking the bus name.
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/bus_service.h"
#include "app/shell/launch_switches.h"
#include "app/state/murvel_app_state.h"
#include "platform/x11/active_window.h"
#include "platform/x11/session.h"
#include "system/desktop/test_window_process.h"
#include "system/instance_state.h"
#include "system/x11_tools.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;

class Murvel {
public:
  Murvel(const fs::path& home, std::vector<std::string> args, const std::string& logName) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
      setenv("HF_HUB_CACHE", (home / "hub").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      unsetenv("QT_QUICK_BACKEND");
      int log = ::open((home / logName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
      }
      std::string exe = MURVEL_BINARY_DIR "/bin/murvel";
      std::vector<char*> argv{exe.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Murvel() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!waitFor(10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  int pid() const { return pid_; }
  // The exit code once the process ended within `timeout`.
  std::optional<int> waitFor(std::chrono::milliseconds timeout) {
    int status = 0;
    if (!waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

private:
  pid_t pid_ = -1;
};

std::optional<uint> nameOwnerPid() {
  auto* bus = QDBusConnection::sessionBus().interface();
  if (!bus || !bus->isServiceRegistered(MurvelBusService::kServiceName)) return std::nullopt;
  auto pid = bus->servicePid(MurvelBusService::kServiceName);
  return pid.isValid() ? std::optional<uint>(pid.value()) : std::nullopt;
}

std::optional<int> activePid() {
  auto reader = x11::ActiveWindowReader::open();
  if (!reader) return std::nullopt;
  auto w = reader->activeWindow();
  return w ? w->pid : std::nullopt;
}

// The HUD window "Murvel HUD" is mapped on the display.
bool hudShown() {
  return systemtest::run(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Murvel HUD")})
      .contains(QStringLiteral("IsViewable"));
}

// A process that is still ending may write into the home while it goes: its removal is
// best effort.
void removeHome(const fs::path& home) {
  std::error_code ec;
  fs::remove_all(home, ec);
}

TEST(SingleInstance, ASecondStartRaisesTheFirstAndEnds) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run in scripts/test-env)";
  testing::guiApp();
  const fs::path home = fs::temp_directory_path() / ("murvel-single-" + std::to_string(getpid()));
  removeHome(home);
  fs::create_directories(home);

  Murvel first(home, {}, "first.log");
  ASSERT_TRUE(waitUntil([&] { return nameOwnerPid() == std::optional<uint>(first.pid()); }, 30s))
      << "the first start owns the bus name";
  ASSERT_TRUE(waitUntil([&] { return activePid() == first.pid(); }, 30s)) << "its studio window is shown";

  // Another window in front, then a second plain start.
  testing::TestWindowProcess other("Vorne");
  ASSERT_TRUE(other.waitForLine("READY", 10s));
  ASSERT_TRUE(waitUntil([&] { return activePid() == other.pid(); }, 10s));
  Murvel second(home, {}, "second.log");
  EXPECT_EQ(second.waitFor(20s), std::optional<int>(0)) << "the second start ends";
  EXPECT_TRUE(waitUntil([&] { return activePid() == first.pid(); }, 10s)) << "the first one's window comes to the front";
  EXPECT_EQ(nameOwnerPid(), std::optional<uint>(first.pid()));

  // A test mode runs beside the instance and leaves the name alone.
  const fs::path qa = home / "qa";
  Murvel render(home, {"--render-qa-dir=" + qa.string()}, "render.log");
  EXPECT_EQ(render.waitFor(60s), std::optional<int>(0));
  EXPECT_TRUE(fs::exists(qa / "studio-overview.png"));
  EXPECT_EQ(nameOwnerPid(), std::optional<uint>(first.pid()));
  removeHome(home);
}

TEST(SingleInstance, PageAndHudSwitchesAreOrdinaryStarts) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run in scripts/test-env)";
  testing::guiApp();
  const fs::path home = fs::temp_directory_path() / ("murvel-single-switches-" + std::to_string(getpid()));
  removeHome(home);
  fs::create_directories(home);

  // Alone, a page switch starts the instance itself.
  Murvel first(home, {"--tab=Snippets"}, "first.log");
  ASSERT_TRUE(waitUntil([&] { return nameOwnerPid() == std::optional<uint>(first.pid()); }, 30s))
      << "a start with a page switch owns the bus name";
  ASSERT_TRUE(waitUntil([&] { return activePid() == first.pid(); }, 30s));
  ASSERT_FALSE(hudShown());

  // Beside it, the HUD switch shows the demonstration in the first one and ends.
  Murvel second(home, {"--preview-hud"}, "second.log");
  EXPECT_EQ(second.waitFor(20s), std::optional<int>(0)) << "the second start ends";
  EXPECT_TRUE(waitUntil(hudShown, 10s)) << "the first instance shows the HUD demonstration";
  EXPECT_EQ(nameOwnerPid(), std::optional<uint>(first.pid()));
  removeHome(home);
}

// The running instance's side, in this process: what a second start of the executable
// asks for reaches the state.
TEST(SingleInstance, ASecondStartHandsItsSwitchesToTheInstance) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run in scripts/test-env)";
  testing::guiApp();
  const fs::path home = fs::temp_directory_path() / ("murvel-single-handover-" + std::to_string(getpid()));
  removeHome(home);
  fs::create_directories(home);
  {
    systemtest::InstanceState instance(home);
    MurvelAppState& state = instance.state;
    MurvelBusService bus;
    ASSERT_EQ(bus.claim(), MurvelBusService::Claim::owned);
    acceptHandOvers(bus, state);
    int activations = 0;
    QObject::connect(&bus, &MurvelBusService::activateRequested, [&] { ++activations; });
    ASSERT_EQ(state.navigation().selectedTab(), SidebarTab::overview);

    Murvel second(home, {"--tab=EINSTELLUNGEN", "--preview-hud"}, "second.log");
    EXPECT_EQ(second.waitFor(20s), std::optional<int>(0));
    EXPECT_EQ(state.navigation().selectedTab(), SidebarTab::settings);
    EXPECT_TRUE(state.hud().demoPinned());
    EXPECT_EQ(activations, 1);

    // A page name that matches no page changes nothing there, and the window still comes.
    Murvel third(home, {"--tab=settings"}, "third.log");
    EXPECT_EQ(third.waitFor(20s), std::optional<int>(0));
    EXPECT_EQ(state.navigation().selectedTab(), SidebarTab::settings);
    EXPECT_TRUE(state.hud().demoPinned()) << "no HUD switch, no toggle";
    EXPECT_EQ(activations, 2);
  }
  removeHome(home);
}

}  // namespace
}  // namespace murvel

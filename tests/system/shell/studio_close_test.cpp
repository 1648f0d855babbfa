// Closing the studio window of the real application: with a tray icon the application
// stays (hotkey and tray still work); without a tray host it ends, since nothing would
// be left to reach it.
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The X window of the studio, by its title and the process id.
QString studioWindowId(qint64 pid) {
  QProcess search;
  search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid),
                                           QStringLiteral("--name"), QStringLiteral("^Murvel$")});
  search.waitForFinished(5000);
  return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

// Asks the window manager to close the window, as its close button does.
bool closeWindow(const QString& id) {
  return QProcess::execute(QStringLiteral("xdotool"),
                           {QStringLiteral("windowactivate"), id, QStringLiteral("sleep"), QStringLiteral("0.5"),
                            QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")}) == 0;
}

struct Application {
  fs::path home = fs::temp_directory_path() / ("murvel-close-" + Uuid::random().str());
  QProcess process;
  Application() {
    fs::create_directories(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((home / "cache").string()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(MURVEL_BINARY_DIR "/bin/murvel"), {});
  }
  ~Application() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
      }
    }
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  bool running() const { return process.state() == QProcess::Running; }
};

struct TrayHost {
  QProcess process;
  TrayHost() {
    process.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                             QStringLiteral("right"), QStringLiteral("--widthtype"),
                                             QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
                                             QStringLiteral("--height"), QStringLiteral("24")});
    process.waitForStarted(5000);
    // Let it take the tray selection before the application looks for one.
    testing::waitUntil([] { return false; }, 500ms);
  }
  ~TrayHost() {
    process.terminate();
    if (!process.waitForFinished(2000)) process.kill();
    process.waitForFinished();
  }
};

class StudioClose : public ::testing::Test {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs scripts/test-env (an X display)";
    systemtest::guiApplication();
  }
};

TEST_F(StudioClose, WithoutATrayTheApplicationEnds) {
  Application app;
  ASSERT_TRUE(app.process.waitForStarted(5000));
  QString window;
  ASSERT_TRUE(testing::waitUntil([&] { return !(window = studioWindowId(app.process.processId())).isEmpty(); }, 20s));
  ASSERT_TRUE(closeWindow(window));
  EXPECT_TRUE(testing::waitUntil([&] { return !app.running(); }, 10s));
  EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.process.exitCode(), 0);
}

TEST_F(StudioClose, WithATrayIconTheApplicationStays) {
  TrayHost tray;
  ASSERT_EQ(tray.process.state(), QProcess::Running) << "trayer is not installed";
  Application app;
  ASSERT_TRUE(app.process.waitForStarted(5000));
  QString window;
  ASSERT_TRUE(testing::waitUntil([&] { return !(window = studioWindowId(app.process.processId())).isEmpty(); }, 20s));
  ASSERT_TRUE(closeWindow(window));
  EXPECT_FALSE(testing::waitUntil([&] { return !app.running(); }, 3s));
  // A logout's SIGTERM still ends it cleanly.
  app.process.terminate();
  EXPECT_TRUE(app.process.waitForFinished(10000));
  EXPECT_EQ(app.process.exitCode(), 0);
}

}  // namespace
}  // namespace murvel

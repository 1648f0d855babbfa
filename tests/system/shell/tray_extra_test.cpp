// The tray extra under Xvfb with an XEmbed tray host (trayer): the icon appears in the
// tray and a click on it opens the panel next to it; another click puts it away.
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/services/diagnostic_log.h"
#include "app/shell/tray_extra.h"
#include "app/state/meeting_state.h"
#include "app/state/dictation_state.h"
#include "app/state/murvel_app_state.h"
#include "app/ui/ui_types.h"
#include "base/uuid.h"
#include "fakes/fake_dictation_services.h"
#include "fakes/manual_state_scheduler.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "fakes/desktop_state_parts.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct TrayHost {
  QProcess process;
  TrayHost() {
    process.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                             QStringLiteral("right"), QStringLiteral("--widthtype"),
                                             QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
                                             QStringLiteral("--height"), QStringLiteral("24")});
  }
  ~TrayHost() {
    process.terminate();
    if (!process.waitForFinished(2000)) {
      process.kill();
      process.waitForFinished();
    }
  }
};

bool clickAt(const QPoint& p) {
  return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()),
                                                       QString::number(p.y()), QStringLiteral("click"),
                                                       QStringLiteral("1")}) == 0;
}

bool hasItem(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return true;
  for (QQuickItem* child : item->childItems())
    if (hasItem(child, name)) return true;
  return false;
}

TEST(TrayExtra, IconInTheTrayOpensThePanelAtIt) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs scripts/test-env (an X display)";
  systemtest::guiApplication();
  TrayHost host;
  ASSERT_TRUE(host.process.waitForStarted(5000)) << "trayer is not installed";
  ASSERT_TRUE(testing::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));

  const fs::path folder = fs::temp_directory_path() / ("murvel-tray-" + Uuid::random().str());
  fs::create_directories(folder);
  {
    auto scheduler = std::make_shared<testing::ManualStateScheduler>();
    MacDiagnosticLog log(MacDiagnosticLog::Options{folder / "log", {"system_tests"}, {}});
    MurvelAppState::Options options;
    options.workspaceFile = folder / "workspace-v2.json";
    options.archiveFolder = folder / "AudioArchive";
    options.diagnosticLog = &log;
    options.userDefaultsFile = folder / "defaults.json";
    MurvelAppState state(testing::FakeDictationServices(*scheduler).roles(), scheduler, testing::withDesktopParts(options));
    QQmlEngine engine;
    registerUiTypes(engine);
    TrayExtra tray(engine, state);
    ASSERT_TRUE(tray.popup());
    EXPECT_TRUE(tray.isShown());

    // The icon's place, once the tray (at the top right) has embedded it.
    QRect icon;
    ASSERT_TRUE(testing::waitUntil([&] { return (icon = tray.iconGeometry()).isValid() && icon.x() > 640; }, 10s))
        << icon.x() << "," << icon.y();
    ASSERT_TRUE(clickAt(icon.center()));
    ASSERT_TRUE(testing::waitUntil([&] { return tray.popup()->isVisible(); }, 5s));
    testing::waitUntil([] { return false; }, 300ms);
    QQuickWindow* popup = tray.popup();
    EXPECT_EQ(popup->width(), 290);
    EXPECT_GT(popup->height(), 200);
    // Under the tray at the top of the screen, within it.
    EXPECT_GE(popup->y(), icon.y() + icon.height());
    EXPECT_LE(popup->x() + popup->width(), 1280);
    EXPECT_TRUE(hasItem(popup->contentItem(), QStringLiteral("trayPanel")));
    // For a look by eye.
    fs::create_directories(MURVEL_BINARY_DIR "/ui-shots");
    popup->grabWindow().save(QStringLiteral(MURVEL_BINARY_DIR "/ui-shots/tray-popup.png"));
    ASSERT_TRUE(clickAt(icon.center()));
    EXPECT_TRUE(testing::waitUntil([&] { return !tray.popup()->isVisible(); }, 5s));

    // The symbol follows the phase: another one while recording.
    const QImage idle = tray.icon().pixmap(22, 22).toImage();
    state.dictation().startDictation(true);
    ASSERT_TRUE(state.hud().phase().isRecording());
    const QImage recording = tray.icon().pixmap(22, 22).toImage();
    EXPECT_FALSE(recording.isNull());
    EXPECT_NE(recording, idle);
    state.dictation().cancelDictation();
    EXPECT_EQ(tray.icon().pixmap(22, 22).toImage(), idle);

    // A meeting (a shortcut starts it with no window open) shows as a recording too.
    state.meetings().confirmMeetingConsent();
    ASSERT_TRUE(state.meetings().isRecordingMeeting());
    EXPECT_EQ(tray.icon().pixmap(22, 22).toImage(), recording);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Murvel · Meeting-Aufnahme läuft"));
    state.meetings().stopMeetingRecording();
    EXPECT_EQ(tray.icon().pixmap(22, 22).toImage(), idle);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Murvel"));
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Autostart runs before the panel: the icon appears once a tray host starts, without a
// restart of the application.
TEST(TrayExtra, ATrayHostStartedLaterGetsTheIcon) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs scripts/test-env (an X display)";
  systemtest::guiApplication();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "another tray host runs";
  const fs::path folder = fs::temp_directory_path() / ("murvel-tray-late-" + Uuid::random().str());
  fs::create_directories(folder);
  {
    auto scheduler = std::make_shared<testing::ManualStateScheduler>();
    MacDiagnosticLog log(MacDiagnosticLog::Options{folder / "log", {"system_tests"}, {}});
    MurvelAppState::Options options;
    options.workspaceFile = folder / "workspace-v2.json";
    options.archiveFolder = folder / "AudioArchive";
    options.diagnosticLog = &log;
    MurvelAppState state(testing::FakeDictationServices(*scheduler).roles(), scheduler, testing::withDesktopParts(options));
    QQmlEngine engine;
    registerUiTypes(engine);
    TrayExtra tray(engine, state);
    EXPECT_FALSE(tray.isShown());

    TrayHost host;
    ASSERT_TRUE(host.process.waitForStarted(5000)) << "trayer is not installed (Debian package trayer)";
    QRect icon;
    EXPECT_TRUE(testing::waitUntil([&] { return (icon = tray.iconGeometry()).isValid() && icon.x() > 640; }, 15s))
        << icon.x() << "," << icon.y();
    EXPECT_TRUE(tray.isShown());
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace murvel

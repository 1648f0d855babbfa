// The HUD in its helper process, on the X display (the same window GNOME's XWayland
// shows): it appears without taking the focus from the field the user types in, follows
// the application's model, hands a click on the pill back to the application, and goes
// when hidden and when the application lets go of it.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <signal.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/ui/hud_helper.h"
#include "app/ui/hud_model.h"
#include "gui_application.h"
#include "x11_tools.h"

namespace murvel {
namespace {

using systemtest::activeWindow;
using systemtest::run;
using systemtest::spin;

bool waitFor(const std::function<bool()>& condition, int ms = 8000) { return systemtest::waitFor(condition, ms); }

// The helper's mapped windows.
QStringList visibleWindowsOf(qint64 pid) {
  const QString out = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--pid"), QString::number(pid)});
  return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

TEST(HudHelper, ShowsWithoutTakingTheFocusAndHandsClicksBack) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test-env)";
  systemtest::guiApplication();
  QLineEdit field;
  field.setWindowTitle(QStringLiteral("target"));
  field.resize(400, 40);
  field.move(100, 100);
  field.show();
  field.activateWindow();
  field.setFocus();
  const quint64 fieldWindow = field.winId();
  ASSERT_TRUE(waitFor([&] { return activeWindow() == fieldWindow && field.hasFocus(); }))
      << "the text field did not get the focus to begin with";

  HudModel model;
  model.setContext({"target", "Standard", false, ""});
  model.setPhase(DictationPhase::recording(false));
  qint64 pid = 0;
  {
    HudHelperLink link(&model, QStringLiteral(MURVEL_BINARY_DIR "/bin/murvel"));
    int shown = 0;
    QObject::connect(&link, &HudHelperLink::shown, [&] { ++shown; });
    ASSERT_TRUE(link.show(HudPlacement::bottomCenter));
    pid = link.helperPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return shown > 0; })) << "the helper's HUD did not appear";
    QStringList windows;
    ASSERT_TRUE(waitFor([&] { return !(windows = visibleWindowsOf(pid)).isEmpty(); }));
    spin(300);
    EXPECT_EQ(activeWindow(), fieldWindow) << "the HUD took the focus";
    EXPECT_TRUE(field.hasFocus());
    const QString hints = run(QStringLiteral("xprop"), {QStringLiteral("-id"), windows.first(), QStringLiteral("WM_HINTS")});
    EXPECT_TRUE(hints.contains(QStringLiteral("Client accepts input or input focus: False"))) << hints.toStdString();

    // Typing goes on into the field while the HUD follows the model.
    for (int i = 0; i < 5; ++i) {
      model.setSpectrumBars(QList<float>(28, 0.2f * static_cast<float>(i)));
      spin(30);
    }
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                    QStringLiteral("hallo")});
    EXPECT_TRUE(waitFor([&] { return field.text() == QStringLiteral("hallo"); }, 3000)) << field.text().toStdString();

    // A click on the result's pill reaches the application's model; the field keeps the focus.
    model.setPhase(DictationPhase::done("Hallo Welt", 900, true));
    spin(500);
    int overview = 0;
    QObject::connect(&model, &HudModel::openOverviewRequested, [&] { ++overview; });
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), windows.first(),
                                    QStringLiteral("202"), QStringLiteral("37"), QStringLiteral("click"),
                                    QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return overview == 1; }, 3000)) << "the click did not come back";
    spin(200);
    EXPECT_EQ(activeWindow(), fieldWindow) << "the click on the HUD took the focus";

    link.hide();
    EXPECT_TRUE(waitFor([&] { return visibleWindowsOf(pid).isEmpty(); }, 3000)) << "the HUD stayed";
    EXPECT_EQ(activeWindow(), fieldWindow);
  }
  // Let go of, the helper ends.
  EXPECT_TRUE(waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 3000));
}

// A helper that does not end when its socket closes is ended a moment later, and letting
// go of it never waits for that (the application's window would stand still).
TEST(HudHelper, LettingGoOfAHelperThatHangsDoesNotWait) {
  systemtest::guiApplication();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.filePath(QStringLiteral("hanging-helper"));
  {
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 120\n");
  }
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  HudModel model;
  qint64 pid = 0;
  std::chrono::milliseconds letGo{};
  {
    auto link = std::make_unique<HudHelperLink>(&model, program);
    ASSERT_TRUE(link->show(HudPlacement::bottomCenter));
    pid = link->helperPid();
    ASSERT_GT(pid, 0);
    const auto before = std::chrono::steady_clock::now();
    link.reset();
    letGo = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  }
  std::printf("letting go of a hanging helper took %lld ms\n", static_cast<long long>(letGo.count()));
  // Waiting for the helper took a whole second before (its grace time).
  EXPECT_LT(letGo.count(), 900);
  EXPECT_TRUE(waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 10000)) << "the helper was not ended";
}

}  // namespace
}  // namespace murvel

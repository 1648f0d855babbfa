#include "app/shell/app_main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "app/engine/diagnostic_log.h"
#include "app/shell/launch_switches.h"
#include "app/shell/tray_extra.h"
#include "app/state/desktop_dictation_services.h"
#include "app/state/murvel_app_state.h"
#include "app/ui/floating_hud_controller.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/hud_model.h"
#include "app/ui/ui_types.h"

namespace murvel {

namespace {

std::vector<std::string> commandLine(const QCoreApplication& app) {
  std::vector<std::string> out;
  for (const QString& a : app.arguments()) out.push_back(a.toStdString());
  return out;
}

// No update framework on Linux (the package manager updates): the product's page.
void checkForUpdates() {
  MacDiagnosticLog::shared().record("updater.check_requested");
  QDesktopServices::openUrl(QUrl(QStringLiteral("https://murvel.app")));
}

QString argumentValue(const QStringList& args, const QString& prefix) {
  for (const QString& a : args)
    if (a.startsWith(prefix)) return a.mid(prefix.size());
  return {};
}

}  // namespace

int runApplication(int argc, char** argv) {
  QApplication::setApplicationName("Murvel");
  QApplication::setOrganizationName(QString());
  QApplication app(argc, argv);
  QQuickStyle::setStyle("Basic");
  // Before the state and any view exist.
  MurvelTheme::registerBundledFonts();

  // A logout's SIGTERM ends through aboutToQuit, like a quit from the menu.
  installTerminationSignalHandlers();

  auto services = std::make_unique<DesktopDictationServices>();
  DesktopDictationServices* desktop = services.get();
  MurvelAppState state(std::move(services), std::make_shared<QtStateScheduler>());
  QQmlApplicationEngine engine;
  registerUiTypes(engine);
  // The HUD: its window is built now and stays hidden until the state shows it; the state
  // drives the model and answers its requests.
  HudModel hud;
  FloatingHUDController hudController(&engine, &hud);
  desktop->setHudController(&hudController);
  state.setHudModel(&hud);
  const LaunchSwitches switches = parseLaunchSwitches(commandLine(app));
  applyLaunchSwitches(switches, state);
  engine.setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  engine.load(QUrl(QStringLiteral("qrc:/Murvel/Views/studio/StudioWindow.qml")));
  if (engine.rootObjects().isEmpty()) {
    std::fprintf(stderr, "murvel: the studio window could not be loaded\n");
    return 1;
  }
  // A click on the HUD's result or on the tray panel brings the studio window to the front.
  auto* studio = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (studio) {
    QObject::connect(&state, &MurvelAppState::activateStudioRequested, studio, [studio] {
      studio->show();
      studio->raise();
      studio->requestActivate();
    });
  }
  TrayExtra tray(engine, state);
  QObject::connect(&tray, &TrayExtra::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  QObject::connect(&tray, &TrayExtra::updateCheckRequested, &app, [] { checkForUpdates(); });
  // Closing the studio window leaves the application in the tray; without a tray nothing
  // would be left to reach it, so it ends.
  app.setQuitOnLastWindowClosed(false);
  if (studio) {
    QObject::connect(studio, &QQuickWindow::visibleChanged, &app, [studio, &tray](bool visible) {
      if (!visible && !studio->isVisible() && !tray.isShown()) QCoreApplication::quit();
    });
  }

  const QString qaDir = argumentValue(app.arguments(), "--render-qa-dir=");
  if (!qaDir.isEmpty()) {
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QDir().mkpath(qaDir);
    int rc = 0;
    QTimer::singleShot(300, &app, [&] {
      QImage image = window->grabWindow();
      if (image.isNull() || !image.save(QDir(qaDir).filePath("studio-overview.png"))) rc = 1;
      app.exit(rc);
    });
    return app.exec() == 0 ? rc : 1;
  }
  return app.exec();
}

}  // namespace murvel

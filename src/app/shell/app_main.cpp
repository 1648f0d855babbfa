#include "app/shell/app_main.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "app/state/murvel_app_state.h"

namespace murvel {

namespace {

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

  MurvelAppState state;
  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty("appState", &state);
  engine.load(QUrl("qrc:/murvel/qml/StudioWindow.qml"));
  if (engine.rootObjects().isEmpty()) {
    std::fprintf(stderr, "murvel: the studio window could not be loaded\n");
    return 1;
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

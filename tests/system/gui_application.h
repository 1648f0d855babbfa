// The one QApplication of the system-test process, for the tests that need a GUI in
// process: on the X display when there is one, else offscreen.
#pragma once

#include <QApplication>
#include <QQuickStyle>

#include "app/ui/fonts.h"

namespace murvel::systemtest {

inline QApplication* guiApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  static int argc = 1;
  static char name[] = "system_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
  } else {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  auto* app = new QApplication(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  registerBundledFonts();
  return app;
}

}  // namespace murvel::systemtest

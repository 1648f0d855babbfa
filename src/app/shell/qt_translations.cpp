#include "app/shell/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "core/log.h"

namespace murvel {

bool installGermanQtTexts(QCoreApplication& app) {
  const QLocale german(QLocale::German, QLocale::Germany);
  QLocale::setDefault(german);
  // qt_de is the catalogue of every Qt module (base, declarative, ...); it lives as long as
  // the application.
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(german, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
    logEvent("app.qt_translations_missing", {{"folder", folder.toStdString()}});
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace murvel

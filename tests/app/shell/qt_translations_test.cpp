#include "app/shell/qt_translations.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

#include "app/ui/ui_test_support.h"

namespace murvel {
namespace {

// The file dialogs take their buttons and dates from Qt: with the catalogue in place they
// read "Abbrechen" and "Speichern", not "Cancel" and "Save".
TEST(QtTranslations, QtsOwnTextsAndDatesAreGerman) {
  uitest::ensureGuiApplication();
  ASSERT_TRUE(installGermanQtTexts(*QCoreApplication::instance()))
      << "Qt's German catalogue is missing: install the Debian package qt6-translations-l10n";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Speichern"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Open"), QStringLiteral("Öffnen"));
  EXPECT_EQ(QLocale().toString(QDate(2026, 3, 2), QStringLiteral("dddd, d. MMMM")), QStringLiteral("Montag, 2. März"));
  QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace murvel

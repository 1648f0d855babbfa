/*
 * Makes the C++ types, the geometry functions and the symbol images usable from QML. Type
 * registration holds for the whole process and runs once, while the import path and the image
 * provider belong to an engine and are set up for each one passed in. The geometry methods convert
 * QML values to C++ ones, call the plain functions and return maps that QML can read.
 */
#include "app/ui/ui_types.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QSequentialIterable>

#include <optional>
#include <vector>

#include "app/ui/fonts.h"
#include "app/ui/hud_model.h"
#include "app/ui/level_geometry.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/symbol_images.h"

// The generated registration of the "Murvel.Views" module (the windows and pages).
void qml_register_types_Murvel_Views();

namespace murvel {

namespace {

// An empty list gives an empty vector, which is not the same as no levels. An item that is not a
// number counts as 0.
std::optional<std::vector<float>> levelsFrom(const QVariant& value) {
  QVariant v = value;
  // A JavaScript array can arrive wrapped in a QJSValue; unwrapped, it becomes the list tested
  // below.
  if (v.userType() == qMetaTypeId<QJSValue>()) v = v.value<QJSValue>().toVariant();
  if (!v.isValid() || v.isNull() || !v.canConvert<QVariantList>()) return std::nullopt;
  std::vector<float> out;
  for (const QVariant& item : v.value<QVariantList>()) out.push_back(item.toFloat());
  return out;
}

}  // namespace

QVariantMap DesignForQml::levelMark(qreal diameter, bool recording, const QVariant& levels) const {
  const LevelMarkGeometry g = levelMarkGeometry(diameter, recording, levelsFrom(levels));
  QVariantList heights;
  for (double h : g.barHeights) heights << h;
  return {{QStringLiteral("barWidth"), g.barWidth}, {QStringLiteral("barHeights"), heights}};
}

QVariantMap DesignForQml::waveformBar(qreal value) const {
  // The qualifier reaches the free function, which the member of the same name hides here.
  const WaveformBar b = murvel::waveformBar(static_cast<float>(value));
  return {{QStringLiteral("height"), b.height}, {QStringLiteral("active"), b.active}};
}

void registerUiTypes(QQmlEngine& engine) {
  // The initialiser of a static local runs once, so a second engine skips the registrations.
  static const bool registered = [] {
    constexpr auto uri = "Murvel";
    qmlRegisterUncreatableType<MurvelTheme>(uri, 1, 0, "Theme", QStringLiteral("Theme has attached properties only"));
    qmlRegisterUncreatableType<MurvelThemeAttached>(uri, 1, 0, "ThemeAttached", QStringLiteral("attached only"));
    qmlRegisterUncreatableType<OnBlackPalette>(uri, 1, 0, "OnBlackPalette", QStringLiteral("Theme.onBlack"));
    qmlRegisterUncreatableType<HudModel>(uri, 1, 0, "HudModel", QStringLiteral("set by the application state"));
    // The factory runs once per engine, and that engine owns the object it returns.
    qmlRegisterSingletonType<FontsForQml>(uri, 1, 0, "Fonts", [](QQmlEngine*, QJSEngine*) -> QObject* {
      return new FontsForQml;
    });
    qmlRegisterSingletonType<DesignForQml>(uri, 1, 0, "Design", [](QQmlEngine*, QJSEngine*) -> QObject* {
      return new DesignForQml;
    });
    return true;
  }();
  (void)registered;
  // Keeps the module's registration in a binary that links this library statically; the
  // engine runs it on the first "import Murvel.Views", found under qrc:/Murvel/Views.
  volatile auto viewsRegistration = &qml_register_types_Murvel_Views;
  (void)viewsRegistration;
  engine.addImportPath(QStringLiteral("qrc:/"));
  // The check keeps a repeated call for the same engine from replacing its provider. The engine
  // takes ownership of the new one.
  if (!engine.imageProvider(QStringLiteral("symbol")))
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

}  // namespace murvel

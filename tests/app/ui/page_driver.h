// Helpers for the page tests: a page slot shown offscreen on the harness's state, and
// the items of its popups (menus, dialogs), which live in the window's overlay rather
// than under the page.
#pragma once

#include <QMetaProperty>
#include <QQuickItem>
#include <QStringList>
#include <QTest>

#include <map>
#include <memory>

#include "app/state/state_fixture.h"
#include "app/ui/ui_test_support.h"

namespace murvel::testing {

// The state's feature a view's property of that name is handed, as the studio window
// hands it.
inline QString featureOf(const QString& property) {
  static const std::map<QString, QString> renamed{
      {"settingsState", "settings"}, {"speechModel", "parakeet"}, {"languageModel", "llm"}};
  auto it = renamed.find(property);
  return it == renamed.end() ? property : it->second;
}

// Hands a view model every feature of the state it has a property for.
inline void handFeatures(QObject& model, MurvelAppState& state) {
  const QMetaObject* meta = model.metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (!property.isWritable() || !(property.metaType().flags() & QMetaType::PointerToQObject)) continue;
    const QByteArray feature = featureOf(QString::fromLatin1(property.name())).toLatin1();
    if (state.metaObject()->indexOfProperty(feature.constData()) >= 0)
      property.write(&model, state.property(feature.constData()));
  }
}

// What each slot (and the sidebar) takes of the state.
inline const QStringList& slotInputs(const QString& slot) {
  static const std::map<QString, QStringList> inputs{
      {"SettingsSlot", {"settingsState", "readiness", "sync", "hud", "desktop", "navigation", "updater"}},
      {"ModelsSlot", {"settingsState", "readiness", "speechModel", "languageModel"}},
      {"OverviewSlot", {"settingsState", "dictation", "hud", "readiness", "desktop"}},
      {"FilesSlot", {"meetings", "fileJobs"}},
      {"ModesSlot", {"settingsState"}},
      {"DictionarySlot", {"settingsState"}},
      {"SnippetsSlot", {"settingsState"}},
      {"OnboardingSlot", {"settingsState", "readiness", "hud", "dictation", "desktop", "speechModel", "languageModel"}},
      {"StudioSidebar", {"navigation", "hud", "settingsState", "dictation", "readiness"}},
  };
  static const QStringList none;
  auto it = inputs.find(slot);
  EXPECT_NE(it, inputs.end()) << slot.toStdString();
  return it == inputs.end() ? none : it->second;
}

// The features a slot is handed, as initial properties of a slot made on its own.
inline QVariantMap slotFeatures(MurvelAppState& state, const QString& slot) {
  QVariantMap features;
  for (const QString& property : slotInputs(slot))
    features[property] = state.property(featureOf(property).toLatin1().constData());
  return features;
}

// The slot of a tab at the studio window's page width, on a white surface; taller when a
// test needs rows below the first screen.
inline std::unique_ptr<uitest::QmlScene> showSlot(MurvelAppState& state, const char* slot, int height = 700) {
  QString bindings;
  for (const QString& property : slotInputs(QLatin1String(slot)))
    bindings += QStringLiteral("; %1: surface.appState.%2").arg(property, featureOf(property));
  auto scene = std::make_unique<uitest::QmlScene>(
      QStringLiteral("import QtQuick\nimport Murvel.Views\n"
                     "Rectangle { id: surface; width: 860; height: %2; color: \"white\"\n"
                     "  required property MurvelAppState appState\n"
                     "  %1 { objectName: \"slot\"; anchors.fill: parent%3 } }")
          .arg(QLatin1String(slot))
          .arg(height)
          .arg(bindings),
      QVariantMap{{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

// An item anywhere in the window, popups included; the first visible one.
inline QQuickItem* findInWindow(uitest::QmlScene& scene, const QString& name) {
  if (!scene.window()) return nullptr;
  QList<QQuickItem*> found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (child->objectName() == name) found << child;
      walk(child);
    }
  };
  walk(scene.window()->contentItem());
  for (QQuickItem* item : found) {
    bool visible = true;
    for (QQuickItem* i = item; i; i = i->parentItem()) visible = visible && i->isVisible();
    if (visible) return item;
  }
  return nullptr;
}

inline bool clickInWindow(uitest::QmlScene& scene, const QString& name) {
  QQuickItem* item = findInWindow(scene, name);
  if (!item) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  scene.settle(50);
  return true;
}

// Replaces a field's whole text by typing, as a user who selected everything first.
inline bool retype(uitest::QmlScene& scene, const QString& path, const QString& text) {
  QQuickItem* input = scene.find(path);
  if (!input) return false;
  QMetaObject::invokeMethod(input, "selectAll");
  return scene.type(path, text);
}

}  // namespace murvel::testing

// The GNOME rows of the settings page's general section, shown only in a GNOME Wayland
// session: the custom shortcut Murvel creates on request, and the opt-in for pasting
// through GNOME's own remote-desktop interface with its warning. The texts come from
// gnome_settings_texts.h; the desktop side from GnomeDesktopSetup.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/services/gnome_desktop_setup.h"

namespace murvel {

class GnomeSettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool rowsVisible READ rowsVisible CONSTANT)
  Q_PROPERTY(QString shortcutSubtitle READ shortcutSubtitle NOTIFY shortcutChanged)
  Q_PROPERTY(QString shortcutButtonTitle READ shortcutButtonTitle NOTIFY shortcutChanged)
  Q_PROPERTY(bool shortcutButtonEnabled READ shortcutButtonEnabled NOTIFY shortcutChanged)
  Q_PROPERTY(bool mutterRemoteDesktop READ mutterRemoteDesktop WRITE setMutterRemoteDesktop NOTIFY mutterChanged)
  Q_PROPERTY(QString mutterSubtitle READ mutterSubtitle NOTIFY mutterChanged)

public:
  // The system's desktop unless `setup` is given (tests).
  explicit GnomeSettingsModel(QObject* parent = nullptr) : GnomeSettingsModel(nullptr, parent) {}
  GnomeSettingsModel(GnomeDesktopSetup* setup, QObject* parent);

  bool rowsVisible() const { return visible_; }
  QString shortcutSubtitle() const;
  QString shortcutButtonTitle() const;
  bool shortcutButtonEnabled() const;
  bool mutterRemoteDesktop() const { return mutter_; }
  void setMutterRemoteDesktop(bool on);
  QString mutterSubtitle() const;

  Q_INVOKABLE void createShortcut();

signals:
  void shortcutChanged();
  void mutterChanged();

private:
  GnomeDesktopSetup& setup_;
  bool visible_ = false;
  GnomeShortcutState shortcut_ = GnomeShortcutState::absent;
  bool mutter_ = false;
};

}  // namespace murvel

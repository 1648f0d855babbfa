/*
 * Decides once, at construction, whether the GNOME rows show, and caches the shortcut state and
 * the opt-in for QML. The two setters act through setup_, store what it answers and then signal. A
 * setup passed in is held by reference, so it must outlive the model.
 */
#include "app/ui/settings/gnome_settings_model.h"

#include "app/ui/settings/gnome_settings_texts.h"

namespace murvel {

GnomeSettingsModel::GnomeSettingsModel(GnomeDesktopSetup* setup, QObject* parent)
    : QObject(parent), setup_(setup ? *setup : GnomeDesktopSetup::system()) {
  visible_ = settingstexts::gnomeRowsVisible(setup_.session());
  // Elsewhere nothing of GNOME's is read.
  if (!visible_) return;
  shortcut_ = setup_.findShortcut();
  mutter_ = setup_.mutterOptIn();
}

QString GnomeSettingsModel::shortcutSubtitle() const {
  return QString::fromStdString(settingstexts::gnomeShortcutRow(shortcut_).subtitle);
}

QString GnomeSettingsModel::shortcutButtonTitle() const {
  return QString::fromStdString(settingstexts::gnomeShortcutRow(shortcut_).buttonTitle);
}

bool GnomeSettingsModel::shortcutButtonEnabled() const { return settingstexts::gnomeShortcutRow(shortcut_).buttonEnabled; }

void GnomeSettingsModel::createShortcut() {
  if (!visible_ || !shortcutButtonEnabled()) return;
  shortcut_ = setup_.createShortcut();
  emit shortcutChanged();
}

void GnomeSettingsModel::setMutterRemoteDesktop(bool on) {
  if (!visible_ || on == mutter_) return;
  setup_.setMutterOptIn(on);
  // Read back rather than assumed, so the switch shows what is really stored.
  mutter_ = setup_.mutterOptIn();
  emit mutterChanged();
}

// Switched on in a run that started without it, true != false adds the restart notice.
QString GnomeSettingsModel::mutterSubtitle() const {
  // The back ends are chosen once, at start.
  return QString::fromStdString(settingstexts::mutterOptInSubtitle(mutter_ != setup_.mutterInUse()));
}

}  // namespace murvel

#include "app/ui/settings/settings_page_model.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QVariantMap>

#include "app/services/diagnostic_log.h"
#include "app/services/updater.h"
#include "app/ui/settings/settings_texts.h"

namespace murvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QVariantMap chip(const QString& title, bool selected) {
  return {{QStringLiteral("title"), title}, {QStringLiteral("selected"), selected}};
}

template <class E>
int indexOf(const std::vector<E>& list, const E& value) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return static_cast<int>(i);
  return -1;
}

template <class E>
const E* at(const std::vector<E>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(index)];
}

}  // namespace

void SettingsPageModel::stateAttached(MurvelAppState& s) {
  connect(&s, &MurvelAppState::workspaceChanged, this, &SettingsPageModel::settingsChanged);
  connect(&s, &MurvelAppState::workspaceChanged, this, &SettingsPageModel::devicesChanged);
  connect(&s, &MurvelAppState::availableInputDevicesChanged, this, &SettingsPageModel::devicesChanged);
  connect(&s.settings(), &SettingsState::launchAtLoginEnabledChanged, this, &SettingsPageModel::launchAtLoginChanged);
  connect(&s.settings(), &SettingsState::desktopSetupChanged, this, &SettingsPageModel::desktopChanged);
  // The compositor lines come and go with the hotkey's back end.
  connect(&s.settings(), &SettingsState::desktopSetupChanged, this, &SettingsPageModel::settingsChanged);
  connect(&s, &MurvelAppState::serviceStatusChanged, this, &SettingsPageModel::statusChanged);
  connect(&s, &MurvelAppState::serviceStatusChanged, this, &SettingsPageModel::advancedChanged);
  connect(&s, &MurvelAppState::hudDemoPinnedChanged, this, &SettingsPageModel::hudPreviewChanged);
  for (auto signal : {&SyncState::syncStatusTextChanged, &SyncState::syncDestinationLabelChanged,
                      &SyncState::isSyncingChanged, &SyncState::isTransferringChanged})
    connect(&s.sync(), signal, this, &SettingsPageModel::syncChanged);
  connect(&s.sync(), &SyncState::syncExportPanelRequested, this, &SettingsPageModel::exportPanelRequested);
  connect(&s.sync(), &SyncState::syncImportPanelRequested, this, &SettingsPageModel::importPanelRequested);
}

const MurvelSettings& SettingsPageModel::settings() const {
  static const MurvelSettings none;
  return hasState() ? state().workspace().settings : none;
}

template <class F>
void SettingsPageModel::edit(F&& change) {
  if (!hasState()) return;
  state().settings().updateSettings(change);
}

void SettingsPageModel::writeSwitch(bool MurvelSettings::*field, bool on) {
  if (!hasState() || settings().*field == on) return;
  edit([&](MurvelSettings& s) { s.*field = on; });
}

// ---- Allgemein

QVariantList SettingsPageModel::hotkeyChips() const {
  QVariantList list;
  for (HotkeyChoice c : allCases<HotkeyChoice>()) list << chip(q(badge(c)), c == settings().hotkey);
  return list;
}

QString SettingsPageModel::compositorBindingText() const {
  if (!hasState()) return {};
  return q(settingstexts::compositorBindingText(state().platformServices().compositorBindingLines(settings().hotkey)));
}

void SettingsPageModel::copyCompositorBinding() {
  const QString text = compositorBindingText();
  if (!text.isEmpty()) state().outputServices().setClipboardText(text.toStdString());
}

bool SettingsPageModel::waylandSession() const {
  return hasState() && state().settings().waylandBackends().has_value();
}

bool SettingsPageModel::evdevHotkey() const { return hasState() && state().settings().evdevHotkeyOptedIn(); }

void SettingsPageModel::setEvdevHotkey(bool on) {
  if (!hasState()) return;
  state().settings().setEvdevHotkeyOptedIn(on);
}

QString SettingsPageModel::evdevHotkeyStatus() const {
  if (!hasState()) return {};
  const auto backends = state().settings().waylandBackends();
  if (!backends) return {};
  return q(settingstexts::evdevHotkeyStatus(state().settings().evdevHotkeyOptedIn(), backends->hotkey));
}

QString SettingsPageModel::hotkeyCaption() const { return q(settingstexts::hotkeyCaption(settings().hotkey)); }

void SettingsPageModel::chooseHotkey(int index) {
  // The selected chip runs the command as well: it reinstalls the key monitor.
  if (auto* c = at(allCases<HotkeyChoice>(), index); c && hasState()) state().settings().updateHotkey(*c);
}

QStringList SettingsPageModel::microphoneTitles() const {
  QStringList titles;
  if (!hasState()) return titles;
  for (const auto& e : settingstexts::microphoneEntries(state().availableInputDevices())) titles << q(e.title);
  return titles;
}

int SettingsPageModel::microphoneIndex() const {
  if (!hasState()) return 0;
  return settingstexts::microphoneIndex(settingstexts::microphoneEntries(state().availableInputDevices()),
                                        settings().preferredInputDeviceUID);
}

void SettingsPageModel::refreshDevices() {
  if (hasState()) state().refreshInputDevices();
}

void SettingsPageModel::chooseMicrophone(int index) {
  if (!hasState()) return;
  const auto entries = settingstexts::microphoneEntries(state().availableInputDevices());
  const auto* entry = at(entries, index);
  if (!entry) return;
  edit([&](MurvelSettings& s) { s.preferredInputDeviceUID = settingstexts::storedDevice(entry->value); });
}

bool SettingsPageModel::launchAtLogin() const { return hasState() && state().settings().launchAtLoginEnabled(); }

void SettingsPageModel::setLaunchAtLogin(bool on) {
  if (!hasState()) return;
  state().settings().setLaunchAtLoginEnabled(on);
  // A refused change shows what the desktop will really do.
  emit launchAtLoginChanged();
}

bool SettingsPageModel::microphoneAuthorized() const { return hasState() && state().microphoneAuthorized(); }
bool SettingsPageModel::accessibilityAuthorized() const { return hasState() && state().accessibilityAuthorized(); }

void SettingsPageModel::openMicrophoneSettings() {
  if (hasState()) state().platformServices().openMicrophoneSettings();
}

void SettingsPageModel::grantAccessibility() {
  if (!hasState()) return;
  if (QObject* permissions = state().permissionsObject()) {
    QMetaObject::invokeMethod(permissions, "promptAccessibility");
    QMetaObject::invokeMethod(permissions, "openAccessibilitySettings");
  }
  state().platformServices().refreshPermissions();
  emit statusChanged();
}

// ---- Diktat

QStringList SettingsPageModel::languageTitles() const {
  QStringList titles;
  for (LanguagePreference l : allCases<LanguagePreference>()) titles << q(title(l));
  return titles;
}

int SettingsPageModel::languageIndex() const { return indexOf(allCases<LanguagePreference>(), settings().language); }

void SettingsPageModel::chooseLanguage(int index) {
  if (auto* l = at(allCases<LanguagePreference>(), index)) edit([&](MurvelSettings& s) { s.language = *l; });
}

QStringList SettingsPageModel::outputLanguageTitles() const {
  QStringList titles;
  for (const auto& o : OutputLanguagePreference::allOptions()) titles << q(o.title());
  return titles;
}

int SettingsPageModel::outputLanguageIndex() const {
  return indexOf(OutputLanguagePreference::allOptions(), settings().outputLanguage);
}

void SettingsPageModel::chooseOutputLanguage(int index) {
  if (auto* o = at(OutputLanguagePreference::allOptions(), index))
    edit([&](MurvelSettings& s) { s.outputLanguage = *o; });
}

QString SettingsPageModel::hudPreviewTitle() const {
  return q(settingstexts::hudPreviewTitle(hasState() && state().hudDemoPinned()));
}

void SettingsPageModel::toggleHudPreview() {
  if (hasState()) state().toggleHUDPreview();
}

QVariantList SettingsPageModel::hudPositionChips() const {
  static const char* titles[] = {"Unten", "Oben"};
  QVariantList list;
  const auto& cases = allCases<HUDPosition>();
  for (std::size_t i = 0; i < cases.size(); ++i)
    list << chip(QString::fromUtf8(titles[i]), cases[i] == settings().hudPosition);
  return list;
}

void SettingsPageModel::chooseHudPosition(int index) {
  // A HUD already on screen stays where it is; the next one takes the new place.
  if (auto* p = at(allCases<HUDPosition>(), index)) edit([&](MurvelSettings& s) { s.hudPosition = *p; });
}

// ---- Datenschutz

QVariantList SettingsPageModel::retentionChips() const {
  QVariantList list;
  for (AudioRetentionPolicy p : allCases<AudioRetentionPolicy>()) list << chip(q(title(p)), p == settings().audioRetention);
  return list;
}

QString SettingsPageModel::retentionSubtitle() const {
  return q(settingstexts::retentionSubtitle(settings().audioRetention));
}

void SettingsPageModel::chooseRetention(int index) {
  // Also for the selected chip: the command purges what the policy no longer keeps.
  if (auto* p = at(allCases<AudioRetentionPolicy>(), index); p && hasState())
    state().settings().updateAudioRetention(*p);
}

// ---- Synchronisation

QString SettingsPageModel::syncDestinationLabel() const {
  return hasState() ? state().sync().syncDestinationLabelText() : QString();
}
QString SettingsPageModel::syncStatusText() const {
  return hasState() ? state().sync().syncStatusTextValue() : QString();
}
bool SettingsPageModel::isSyncing() const { return hasState() && state().sync().isSyncing(); }
QString SettingsPageModel::syncButtonTitle() const { return q(settingstexts::syncButtonTitle(isSyncing())); }
QString SettingsPageModel::proposedFolder() const {
  return hasState() ? state().sync().syncProposedFolder() : QString();
}

QString SettingsPageModel::proposedFolderText() const {
  const QString folder = proposedFolder();
  return folder.isEmpty() ? QString() : q(settingstexts::proposedFolderText(folder.toStdString()));
}

bool SettingsPageModel::isTransferring() const { return hasState() && state().sync().isTransferring(); }

void SettingsPageModel::exportBundle() {
  if (hasState()) state().sync().exportSyncBundle();
}

void SettingsPageModel::exportBundleTo(const QUrl& file) {
  if (hasState()) state().sync().exportSyncBundleTo(file);
}

void SettingsPageModel::importBundleFrom(const QUrl& file) {
  if (hasState()) state().sync().importSyncBundleFrom(file);
}
QUrl SettingsPageModel::proposedExportFile(const QString& fileName) const {
  // Only the name part: a name with folders in it is not ours to follow.
  return QUrl::fromLocalFile(QDir::home().filePath(QFileInfo(fileName).fileName()));
}

void SettingsPageModel::importBundle() {
  if (hasState()) state().sync().importSyncBundle();
}
void SettingsPageModel::syncNow() {
  if (hasState() && !state().sync().isSyncing()) state().sync().syncNow(false);
}
void SettingsPageModel::confirmProposedFolder() {
  const QString folder = proposedFolder();
  if (hasState() && !folder.isEmpty()) state().sync().confirmSyncFolder(folder);
}

// ---- Hilfe & Support

QString SettingsPageModel::problemReportSubtitle() const {
  return q(settingstexts::problemReportSubtitle(MacDiagnosticLog::supportEmail()));
}

void SettingsPageModel::checkForUpdates() {
  if (hasState()) state().updater().checkForUpdates();
}

void SettingsPageModel::openProblemReport() {
  if (hasState()) state().sync().openDiagnosticSheet(false);
}

// ---- Erweitert

void SettingsPageModel::setShowAdvanced(bool open) {
  if (open == showAdvanced_) return;
  showAdvanced_ = open;
  emit advancedChanged();
}

QString SettingsPageModel::advancedSymbol() const { return q(settingstexts::advancedSymbol(showAdvanced_)); }

bool SettingsPageModel::speechPackMissing() const {
  return hasState() && state().speechStatusKind() != SpeechStatusForQml::Ready;
}

bool SettingsPageModel::advancedGroupVisible() const {
  return settingstexts::advancedGroupVisible(showAdvanced_, !speechPackMissing());
}

void SettingsPageModel::openSpeechQuality() {
  if (hasState()) state().setSelectedTab(SidebarTab::models);
}

void SettingsPageModel::restartOnboarding() {
  // Only the flag: the stored onboarding setting stays until the wizard ends again.
  if (hasState()) state().setShowOnboarding(true);
}

}  // namespace murvel
